#pragma once
// Gunnebo XML export: one XML file per day, built line by line from three
// template files beside the program (header, record, footer) with fixed
// placeholders replaced. Counts are taken only inside the opening hours of the
// record's weekday. The day's file name and running totals are kept in the
// settings file with every record that changes them, so that a restart, even
// after a crash, continues the same file with the right totals.
//
// The day file is written (and flushed to the disk) before the state is
// saved, and the record is acknowledged to the counter only after both. A
// program stopped in between leaves the state one record behind the file,
// and the counter sends that record again: the first record after a start
// whose footer or record lines already end the file, byte for byte, is not
// written a second time, so the day file holds it once with the right totals.
//
// AddRecord reports a failure by throwing std::runtime_error with the text.
#include <QByteArray>
#include <QString>
#include <QVector>
#include "config/DateTime.h"

namespace za {

class TIniFile;

struct TGunneboTimes {
    // Times of day as fractions of a day; both ends of each window included.
    TDateTime From1 = 0;
    TDateTime To1 = EncodeTime(23, 59, 59);
    TDateTime From2 = EncodeTime(23, 59, 59);
    TDateTime To2 = EncodeTime(23, 59, 59);
};

struct TGunneboRecordTime {
    int minute = 0, hour = 0, day = 0, month = 0, year = 0;
};

class TGunneboUtils {
public:
    // exeFolder: where the templates are and the default XML folder. stateIni:
    // receives CURR_FILE_NAME and the TOT keys whenever a record changes them
    // (may be null, then only WriteSettings writes them).
    explicit TGunneboUtils(QString exeFolder = QString(), TIniFile* stateIni = nullptr);

    bool Enabled = false;
    QString ShopName;
    QString EntranceName;
    QString UnitAddress;
    QString Channel1Name = QStringLiteral("Channel 1");
    QString Channel2Name = QStringLiteral("Channel 2");
    QString XmlPath;                   // as set; a separator is added where it is used
    TGunneboTimes OpeningHours[7];     // 0 = Monday .. 6 = Sunday
    QString CurrFileName;
    QVector<int> DayTotals;
    QVector<int> PeriodCounts;
    TGunneboRecordTime RecordTime;

    void ReadSettings(const TIniFile& ini);
    void WriteSettings(TIniFile& ini);   // only when enabled; throws EIniWriteError

    void AddRecord(int minute, int hour, int day, int month, int year, const QVector<int>& counts);

    QString MakeXmlFileName(int day, int month, int year) const;
    bool IsInOpeningHours(const TGunneboRecordTime& t) const;
    // One template line with every placeholder replaced, in the fixed order.
    QByteArray ReplacePlaceholders(QByteArray line) const;
    QString TemplatePath(const QString& name) const;

private:
    QByteArray ExpandTemplate(const QString& templateName) const;
    bool TemplateMentions(const QString& templateName, const char* placeholder) const;
    bool AlreadyWritten(const QString& fileName, const QByteArray& bytes) const;
    void Append(const QByteArray& bytes);   // to the day file, on the disk when it returns
    void WriteHeader();
    void WriteRecord();
    void WriteFooter();
    void SaveState();

    QString exeFolder_;
    TIniFile* stateIni_;
    bool resumed_ = false;   // the state came from the settings file; no record since
};

} // namespace za
