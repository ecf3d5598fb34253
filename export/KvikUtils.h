#pragma once
// KVIK transfer files: one small text file per record and per operating event,
// dropped into two folders that an outside system collects. Each file holds one
// line without line end and is named after the shop and the PC clock to the
// millisecond. The program never reads, moves or deletes them.
#include <QDateTime>
#include <QString>

namespace za {

class TClock;
class TEventLog;
class TIniFile;

class TKvikUtils {
public:
    // exeFolder: where the default folders live; clock and log may be null
    // (system clock, no reports).
    explicit TKvikUtils(QString exeFolder = QString(), const TClock* clock = nullptr, TEventLog* log = nullptr);

    bool Enabled = false;
    QString DataLogPath;    // ends with a separator
    QString AlarmLogPath;   // ends with a separator
    QString ShopId = QStringLiteral("KVIK SHOP");

    // Both sections are only ever read: "KVIK", and "KVIL" for ALARMLOGPATH.
    void ReadSettings(const TIniFile& ini);
    void WriteSettings(TIniFile& ini);   // nothing: the sections are edited by hand

    QString MakeFileStem(const QDateTime& t) const;
    static QString AlarmContent(const QDateTime& t, const QString& state);

    // False when the file could not be written (reported).
    bool WriteDataFile(const QString& line);
    bool WriteAlarmFile(const QString& state);

    void ReportAlarmInput(int input);   // "1 0 0 0 0", whatever the input
    void ReportNoLogData();             // "0 1 0 0 0"
    void ReportChecksumError();         // "0 0 1 0 0"
    void ReportNoResponse();            // "0 0 0 1 0"
    void ReportDuplicateFiltered();     // "0 0 0 0 1"
    void ReportPortError();             // "1 1 0 0 0"

    QString DefaultDataLogPath() const;
    QString DefaultAlarmLogPath() const;

private:
    bool WriteFile(const QString& folder, const QString& name, const QByteArray& bytes);
    void ReportFailure(const QString& text, bool& failing);

    QString exeFolder_;
    const TClock* clock_;
    TEventLog* log_;
    // Set while writes of that kind keep failing: the entry is made once per
    // run of failures, not once per file.
    bool dataFailing_ = false;
    bool alarmFailing_ = false;
};

// A folder setting as a prefix for file names: a separator is added when it
// has none; an empty setting means the default folder.
QString FolderWithSeparator(const QString& path, const QString& defaultFolder);

} // namespace za
