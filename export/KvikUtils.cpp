/*
 * Writes KVIK transfer files. Each data line or alarm state becomes a new file, written only when
 * Enabled. The file is named from ShopId and a millisecond time stamp taken from the injected
 * clock. Folders come from the settings through FolderWithSeparator, or fall back to subfolders of
 * the executable folder. A failed write is logged once per run of failures of its kind, and the
 * next successful write of that kind clears the flag.
 */
#include "KvikUtils.h"
#include <QDir>
#include <QFileInfo>
#include "config/Clock.h"
#include "config/FileReplace.h"
#include "config/IniFile.h"
#include "logdata/EventLog.h"

namespace za {

// The result always ends in a separator, so callers append file names to it directly. For example,
// "/srv/out" becomes "/srv/out/", and "" with default "/opt/app/" stays "/opt/app/".
QString FolderWithSeparator(const QString& path, const QString& defaultFolder) {
    QString folder = path.isEmpty() ? defaultFolder : path;
    // Settings written on other systems may end a folder in a backslash.
    if (!folder.endsWith('/') && !folder.endsWith('\\')) folder += '/';
    return folder;
}

// DataLogPath and AlarmLogPath start at the defaults, so files can be written before ReadSettings
// runs.
TKvikUtils::TKvikUtils(QString exeFolder, const TClock* clock, TEventLog* log)
    : exeFolder_(exeFolder.isEmpty() ? QDir::currentPath() : std::move(exeFolder)),
      clock_(clock ? clock : &SystemClock()), log_(log) {
    DataLogPath = DefaultDataLogPath();
    AlarmLogPath = DefaultAlarmLogPath();
}

QString TKvikUtils::DefaultDataLogPath() const {
    return FolderWithSeparator(exeFolder_, exeFolder_) + "PeopleCounterDataTransfer/";
}

QString TKvikUtils::DefaultAlarmLogPath() const {
    return FolderWithSeparator(exeFolder_, exeFolder_) + "AlarmDataTransfer/";
}

void TKvikUtils::ReadSettings(const TIniFile& ini) {
    Enabled = ini.ReadBool("KVIK", "ENABLE", false);
    // A missing key takes the default through ReadString, and an empty value takes it through
    // FolderWithSeparator.
    DataLogPath = FolderWithSeparator(ini.ReadString("KVIK", "DATALOGPATH", DefaultDataLogPath()), DefaultDataLogPath());
    AlarmLogPath = FolderWithSeparator(ini.ReadString("KVIL", "ALARMLOGPATH", DefaultAlarmLogPath()), DefaultAlarmLogPath());
    ShopId = ini.ReadString("KVIK", "SHOPID", "KVIK SHOP");
}

void TKvikUtils::WriteSettings(TIniFile& ini) { (void)ini; }

// For example, shop "KVIK SHOP" at 2024-03-05 14:07:09.042 gives "KVIK SHOP
// 2024-03-05-14-07-09-042".
QString TKvikUtils::MakeFileStem(const QDateTime& t) const {
    const QDate d = t.date();
    const QTime h = t.time();
    return ShopId + ' ' +
           QString::asprintf("%04d-%02d-%02d-%02d-%02d-%02d-%03d", d.year(), d.month(), d.day(), h.hour(), h.minute(),
                             h.second(), h.msec());
}

// Gives day-month-year, the time, a space and then the state flags, e.g. "05-03-2024 14:07:09 0 1
// 0 0 0".
QString TKvikUtils::AlarmContent(const QDateTime& t, const QString& state) {
    const QDate d = t.date();
    const QTime h = t.time();
    return QString::asprintf("%02d-%02d-%4d %02d:%02d:%02d ", d.day(), d.month(), d.year(), h.hour(), h.minute(),
                             h.second()) +
           state;
}

// Returns false when the folder is missing and cannot be created; otherwise it returns the result
// of ReplaceFileContents.
bool TKvikUtils::WriteFile(const QString& folder, const QString& name, const QByteArray& bytes) {
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) return false;
    // Written beside the target under a name the collector does not take,
    // then renamed: the collector never picks up half a file.
    return ReplaceFileContents(name, bytes, nullptr);
}

// Only the first failure of a run reaches the event log. The caller resets the flag after a write
// succeeds.
void TKvikUtils::ReportFailure(const QString& text, bool& failing) {
    if (failing) return;
    failing = true;
    if (log_) log_->LogTo(text, 2, true, false, true);
}

// Disabled counts as success, so callers see no failure while the export is off. The line goes out
// as Latin-1 with no line end.
bool TKvikUtils::WriteDataFile(const QString& line) {
    if (!Enabled) return true;
    const QDateTime now = clock_->Now();
    if (!WriteFile(DataLogPath, DataLogPath + MakeFileStem(now) + ".txt", line.toLatin1())) {
        ReportFailure("Could not generate KVIK data file", dataFailing_);
        return false;
    }
    dataFailing_ = false;
    return true;
}

bool TKvikUtils::WriteAlarmFile(const QString& state) {
    if (!Enabled) return true;
    const QDateTime now = clock_->Now();
    // The same `now` is used for both the file name and the time inside the file, so the two
    // always agree.
    if (!WriteFile(AlarmLogPath, AlarmLogPath + MakeFileStem(now) + "_A.txt", AlarmContent(now, state).toLatin1())) {
        ReportFailure("Could not generate KVIK alarm file", alarmFailing_);
        return false;
    }
    alarmFailing_ = false;
    return true;
}

void TKvikUtils::ReportAlarmInput(int input) {
    (void)input;   // the state text is the same for every input
    WriteAlarmFile("1 0 0 0 0");
}
void TKvikUtils::ReportNoLogData() { WriteAlarmFile("0 1 0 0 0"); }
void TKvikUtils::ReportChecksumError() { WriteAlarmFile("0 0 1 0 0"); }
void TKvikUtils::ReportNoResponse() { WriteAlarmFile("0 0 0 1 0"); }
void TKvikUtils::ReportDuplicateFiltered() { WriteAlarmFile("0 0 0 0 1"); }
void TKvikUtils::ReportPortError() { WriteAlarmFile("1 1 0 0 0"); }

} // namespace za
