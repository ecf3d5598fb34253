// KVIK transfer files on real folders: names, contents, the INI sections, and
// what happens when a folder cannot be made.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include "config/Clock.h"
#include "config/IniFile.h"
#include "export/KvikUtils.h"
#include "logdata/EventLog.h"
#include "support/TestSupport.h"

using namespace za;

// Putting PrintTo in Qt's namespace lets gtest find it through argument-dependent lookup. Failure
// messages then show QString values as quoted text rather than as raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Members are built in declaration order, and log and kvik keep pointers to what comes before
// them. So channel and clock must come before log, and log and clock before kvik.
class KvikTest : public ::testing::Test {
protected:
    // The event log writes into the scratch folder, so a test can read back the error lines from
    // events.log.
    KvikTest() { log.SetFileName(dir.File("events.log")); }
    // The whole INI file is overwritten before each read, so keys from one case never carry into
    // the next.
    TKvikUtils& Read(const QString& ini) {
        zt::WriteAll(dir.File("app.ini"), ini.toLatin1());
        TIniFile f(dir.File("app.ini"));
        kvik.ReadSettings(f);
        return kvik;
    }
    // Hidden files are listed too, so a leftover temporary dot-file would show up in a count.
    QStringList Files(const QString& folder) const { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

    zt::TScratchDir dir;
    zt::TRecordingChannel channel;
    // File names take their stamp from this clock down to the millisecond, which gives
    // "2011-03-31-14-05-09-042".
    TFixedClock clock{QDateTime(QDate(2011, 3, 31), QTime(14, 5, 9, 42))};
    TEventLog log{&channel, &clock};
    TKvikUtils kvik{dir.Path(), &clock, &log};
};

// Every case is read into the same kvik object, so an empty INI also shows that earlier values are
// replaced by the defaults.
TEST_F(KvikTest, SettingsAndFolders) {
    struct Case {
        const char* ini;
        QString data, alarm, shop;
        bool enabled;
    };
    // The constructor's base folder, under which the default transfer folders are placed.
    const QString d = dir.Path();
    const Case cases[] = {
        {"", d + "/PeopleCounterDataTransfer/", d + "/AlarmDataTransfer/", "KVIK SHOP", false},
        // ALARMLOGPATH belongs to "KVIL"; under "KVIK" it is not read.
        {"[KVIK]\r\nENABLE=1\r\nDATALOGPATH=/x/data\r\nALARMLOGPATH=/y\r\nSHOPID=S1\r\n",
         "/x/data/", d + "/AlarmDataTransfer/", "S1", true},
        {"[KVIK]\r\nDATALOGPATH=/x/data/\r\n[KVIL]\r\nALARMLOGPATH=/y/alarms\r\n", "/x/data/", "/y/alarms/",
         "KVIK SHOP", false},
        // Present but empty: the default folder, never the file system root.
        {"[KVIK]\r\nDATALOGPATH=\r\n[KVIL]\r\nALARMLOGPATH=\r\n", d + "/PeopleCounterDataTransfer/",
         d + "/AlarmDataTransfer/", "KVIK SHOP", false},
    };
    // Each check prints the INI text on failure, so the failing row can be told apart.
    for (const Case& c : cases) {
        Read(c.ini);
        EXPECT_EQ(kvik.DataLogPath, c.data) << c.ini;
        EXPECT_EQ(kvik.AlarmLogPath, c.alarm) << c.ini;
        EXPECT_EQ(kvik.ShopId, c.shop) << c.ini;
        EXPECT_EQ(kvik.Enabled, c.enabled) << c.ini;
    }
}

// The data folder is two levels deep and does not exist yet, so the write must create every level.
TEST_F(KvikTest, DataAndAlarmFilesHoldOneLineWithoutLineEnd) {
    Read("[KVIK]\r\nENABLE=1\r\nDATALOGPATH=" + dir.File("a/b/data") + "\r\n[KVIL]\r\nALARMLOGPATH=" +
         dir.File("alarm") + "\r\n");
    // The content is written exactly as given, with no line end added.
    EXPECT_TRUE(kvik.WriteDataFile("14,31,03,2011,   12,    0,    5"));
    EXPECT_EQ(Files(dir.File("a/b/data")), QStringList({"KVIK SHOP 2011-03-31-14-05-09-042.txt"}));
    EXPECT_EQ(zt::ReadAll(dir.File("a/b/data/KVIK SHOP 2011-03-31-14-05-09-042.txt")),
              "14,31,03,2011,   12,    0,    5");

    // The same millisecond: the second file replaces the first.
    EXPECT_TRUE(kvik.WriteDataFile("15,31,03,2011,    1,    1,    1"));
    // The clock did not move, so both writes produce the same name ending in -042.
    EXPECT_EQ(Files(dir.File("a/b/data")).size(), 1);
    EXPECT_EQ(zt::ReadAll(dir.File("a/b/data/KVIK SHOP 2011-03-31-14-05-09-042.txt")),
              "15,31,03,2011,    1,    1,    1");

    // From here, alarm names end in -005, and each case advances the clock by 1 ms.
    clock.Set(QDateTime(QDate(2011, 1, 5), QTime(7, 8, 9, 5)));
    // Each case pairs a report member with the five flags that should end the alarm line. For
    // example, ReportPortError sets the first two flags and gives "1 1 0 0 0".
    struct Case {
        void (TKvikUtils::*report)();
        const char* state;
    };
    const Case cases[] = {
        {&TKvikUtils::ReportNoLogData, "0 1 0 0 0"},     {&TKvikUtils::ReportChecksumError, "0 0 1 0 0"},
        {&TKvikUtils::ReportNoResponse, "0 0 0 1 0"},    {&TKvikUtils::ReportDuplicateFiltered, "0 0 0 0 1"},
        {&TKvikUtils::ReportPortError, "1 1 0 0 0"},
    };
    // Tracks the millisecond expected in the next alarm file name, starting at the clock's 5.
    int ms = 5;
    for (const Case& c : cases) {
        (kvik.*c.report)();
        // Alarm names add "_A" before ".txt". The line opens with the clock as day-month-year and
        // time.
        EXPECT_EQ(zt::ReadAll(dir.File(QString::asprintf("alarm/KVIK SHOP 2011-01-05-07-08-09-%03d_A.txt", ms))),
                  QString("05-01-2011 07:08:09 ") + c.state);
        clock.AdvanceMs(1);
        ++ms;
    }
    // After the five reports the clock stands at millisecond 10, so this alarm lands in
    // -010_A.txt.
    kvik.ReportAlarmInput(7);
    EXPECT_EQ(zt::ReadAll(dir.File("alarm/KVIK SHOP 2011-01-05-07-08-09-010_A.txt")), "05-01-2011 07:08:09 1 0 0 0 0");
    // Six files: the five reports plus the alarm input.
    EXPECT_EQ(Files(dir.File("alarm")).size(), 6);   // no temporary file left behind
    // Every write succeeded, so nothing reached the event-log file.
    EXPECT_EQ(zt::ReadAll(dir.File("events.log")), "");
}

// With ENABLE=0, none of the three writers creates a folder.
TEST_F(KvikTest, DisabledWritesNothingAndCreatesNoFolder) {
    Read("[KVIK]\r\nENABLE=0\r\n");
    kvik.WriteDataFile("14,31,03,2011,   12,    0,    5");
    kvik.ReportAlarmInput(0);
    kvik.ReportPortError();
    // Only directories are listed, so app.ini and events.log do not count.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

// A plain file named "blocker" sits where a parent folder belongs, so creating either folder under
// it fails.
TEST_F(KvikTest, FolderThatCannotBeMadeIsReportedOncePerRunOfFailures) {
    zt::WriteAll(dir.File("blocker"), "a file where a folder should be");
    Read("[KVIK]\r\nENABLE=1\r\nDATALOGPATH=" + dir.File("blocker/data") + "\r\n[KVIL]\r\nALARMLOGPATH=" +
         dir.File("blocker/alarm") + "\r\n");
    // Two failing data writes and two failing alarm reports yield only one event-log line for each
    // kind.
    EXPECT_FALSE(kvik.WriteDataFile("x"));
    EXPECT_FALSE(kvik.WriteDataFile("y"));
    kvik.ReportNoLogData();
    kvik.ReportNoLogData();
    QStringList lines = zt::ReadLines(dir.File("events.log"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("Error - Could not generate KVIK data file")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("Error - Could not generate KVIK alarm file")) << lines[1].toStdString();
    // These failures go only to the event-log file, with no message box.
    EXPECT_TRUE(channel.boxes.isEmpty());

    // Once it works again, a new failure is reported again.
    QFile::remove(dir.File("blocker"));
    // Removing the blocker lets this write succeed, and that success re-arms the reporting.
    EXPECT_TRUE(kvik.WriteDataFile("z"));
    zt::WriteAll(dir.File("blocker2"), "");
    // Set directly, bypassing ReadSettings, and with the trailing slash that ReadSettings would
    // add.
    kvik.DataLogPath = dir.File("blocker2/data/");
    EXPECT_FALSE(kvik.WriteDataFile("z"));
    // The new failure after a success adds a third line.
    EXPECT_EQ(zt::ReadLines(dir.File("events.log")).size(), 3);
}

} // namespace
