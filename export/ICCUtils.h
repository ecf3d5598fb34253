#pragma once
// ICC export: people counts by hour of day and weekday (24 x 7), kept across
// restarts in "icc.dat" and handed to an outside system as "icc.csv" after
// every record. A collector that removes "icc.csv" starts a new period: the
// table is cleared at the next record. Failures are passed over silently.
#include <QByteArray>
#include <QString>
#include <QVector>

namespace za {

class TIniFile;

struct TIccDate {
    int day = 0, month = 0, year = 0;   // day 0: unset
    bool IsSet() const { return day != 0; }
};

class TICCUtils {
public:
    // exeFolder: the default folder of both files.
    explicit TICCUtils(QString exeFolder = QString());

    static constexpr int kHours = 24;
    static constexpr int kDays = 7;   // column 0 = Sunday .. 6 = Saturday

    bool Enabled = false;
    QString Door = QStringLiteral("Door 1");
    QString Shop = QStringLiteral("Shop zzz");
    QString FilePath;   // ends with a separator; the setup dialog may change it
    TIccDate StartDate, EndDate;
    qint32 HourTable[kHours][kDays] = {};

    void ReadSettings(const TIniFile& ini);
    void WriteSettings(TIniFile& ini);   // only when enabled; throws EIniWriteError

    void AddRecord(int hour, int day, int month, int year, const QVector<int>& counts);

    void ResetTable();
    void LoadTable();
    bool SaveTable() const;
    bool WriteCsv() const;
    QByteArray CsvText() const;

    QString Folder() const;   // FilePath, or the default folder when it is empty
    QString DatFileName() const { return Folder() + "icc.dat"; }
    QString CsvFileName() const { return Folder() + "icc.csv"; }
    static QString HourLabel(int row);

private:
    QString exeFolder_;
};

} // namespace za
