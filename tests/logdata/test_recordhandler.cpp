// The record path with the real data store, log file, settings file and event log.
#include <gtest/gtest.h>
#include <QFile>
#include <stdexcept>
#include "config/Clock.h"
#include "config/IniFile.h"
#include <QDir>
#include "link/LogRecord.h"
#include "link/RxTxBuffer.h"
#include "logdata/EventLog.h"
#include "logdata/LogStore.h"
#include "logdata/RecordHandler.h"
#include "logdata/Spool.h"
#include "support/TestSupport.h"

using namespace za;

// Defining PrintTo inside Qt's namespace lets gtest find it by argument-dependent lookup, so a
// failed QString comparison prints the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Builds a frame as STX, length, type, payload, checksum, ETX. The length byte counts the whole
// frame, the payload plus these five bytes, so kRecord's 11 bytes give 16. The checksum makes all
// bytes, ETX included, add up to zero modulo 256.
QByteArray Frame(uint8_t type, const QByteArray& payload) {
    QByteArray f;
    f += char(0x02);
    f += char(payload.size() + 5);
    f += char(type);
    f += payload;
    // Starting at 0x03 counts the ETX that is appended only after the checksum.
    uint8_t sum = 0x03;   // the sum includes ETX
    for (char c : f) sum += uint8_t(c);
    // Negating wraps the grand total to zero: a running sum of 0x1E gives 0xE2, and 0x1E + 0xE2 =
    // 0x100.
    f += char(uint8_t(-sum));
    f += char(0x03);
    return f;
}

QByteArray Hex(const char* s) { return QByteArray::fromHex(s); }

// LogRecord 14:00 31.03.2011, counts 12, 0, 5
const char* kRecord = "0E1F03DB070C0000000500";

// One call into a sink. what names the sink, and the text-file sink appends its line. values holds
// the integer arguments in order.
struct TExportCall {
    QString what;
    QVector<int> values;
};

// Members are built in declaration order, so dir, clock and channels exist before the log, ini
// file, store and spool that take them.
class RecordHandlerTest : public ::testing::Test {
protected:
    // With this prefix, code and extension, March 2011 gives LOG2011-03.LOG in the scratch folder,
    // the name LogFile() builds.
    RecordHandlerTest() {
        log.SetFileName(dir.File("events.log"));
        settings.LogFilePath = dir.Path();
        settings.LogFilePrefix = "LOG";
        settings.LogFileCode = "YYYY-MM";
        settings.LogFileExt = "LOG";
    }

    // Builds the handler with the settings as they are now and runs the end of start-up.
    TRecordHandler& Start() {
        // The store's layout is set before the handler is built. A test that changes
        // settings.LogLineFormat therefore calls Start again, and each call replaces the previous
        // handler.
        channels.SetLogLineFormat(settings.LogLineFormat);
        handler = std::make_unique<TRecordHandler>(log, ini, store, spool, clock, settings);
        // onAck runs inside the Ack, so a test can look at the files at that very moment.
        handler->SendAck = [this] {
            ++acks;
            if (onAck) onAck();
        };
        TRecordSinks sinks;
        sinks.WriteDataFile = [this](const QString& l) { calls.push_back({"kvik:" + l, {}}); };
        sinks.IccAddRecord = [this](int h, int d, int m, int y, const QVector<int>& c) {
            calls.push_back({"icc", QVector<int>{h, d, m, y} + c});
        };
        // Throws while gunneboFailures is above zero and counts it down, so the first N records
        // meet an export that cannot write its file.
        sinks.GunneboAddRecord = [this](int mi, int h, int d, int m, int y, const QVector<int>& c) {
            if (gunneboFailures > 0) {
                --gunneboFailures;
                throw std::runtime_error("Cannot write xml file");
            }
            calls.push_back({"gunnebo", QVector<int>{mi, h, d, m, y} + c});
        };
        sinks.ReportDuplicateFiltered = [this] { calls.push_back({"duplicate", {}}); };
        sinks.ReportNoLogData = [this] { calls.push_back({"nologdata", {}}); };
        sinks.ReportChecksumError = [this] { calls.push_back({"checksum", {}}); };
        handler->SetSinks(sinks);
        handler->OnError = [this](const QString& t) { errors << t; };
        handler->OnLogFileNameChanged = [this](const QString& n) { shownNames << n; };
        // StartLogFile loads the month's file, checks CHKS and writes out any spool; the checksum
        // and spool tests look at the results right after Start returns.
        handler->ResetLogDataWatchdog();
        handler->StartLogFile();
        return *handler;
    }

    // What the dispatcher does with one received frame.
    void Receive(uint8_t type, const QByteArray& payload) {
        // The whole frame goes in at once; the assert stops the test if length or checksum did not
        // yield a complete frame.
        const QByteArray f = Frame(type, payload);
        rx.ReceiveFrom(reinterpret_cast<const uint8_t*>(f.constData()), int(f.size()));
        ASSERT_TRUE(rx.FrameReady());
        TLogRecordData record;
        // The 3 is the number of counts passed to the decoder; a payload with two, as in
        // ShortPayloadIsRejectedAndAcknowledged, is rejected.
        DecodeLogRecord(rx, type == 38 ? 100 : 0, 3, record);
        handler->HandleLogRecord(record);
        // Discarding the frame leaves the buffer empty, so the next Receive sees only its own
        // frame.
        rx.Discard(rx.FrameLength());
        // Because the flush comes after HandleLogRecord, ChecksumIsWrittenAfterTheAck can find no
        // CHKS inside the Ack.
        handler->FlushChecksum();   // what the event loop does right after the Ack
    }
    void Record(const char* hex) { Receive(16, Hex(hex)); }
    // LogRecordExt subtype 0.
    void ExtRecord(int minute, int hour, int day, int month, int year, QVector<int> counts) {
        // Payload layout: subtype, a zero byte, minute, hour, day, month, year low then high byte,
        // the number of counts, then each count as two bytes low first. 2011 becomes DB 07 and a
        // count of 300 becomes 2C 01.
        QByteArray p;
        p += char(0);
        p += char(0);
        p += char(minute);
        p += char(hour);
        p += char(day);
        p += char(month);
        p += char(year & 0xFF);
        p += char(year >> 8);
        p += char(counts.size());
        for (int c : counts) {
            p += char(c & 0xFF);
            p += char((c >> 8) & 0xFF);
        }
        Receive(38, p);
    }

    // The default month matches the fixed clock, giving dir/LOG2011-03.LOG.
    QString LogFile(const char* month = "2011-03") const { return dir.File(QString("LOG%1.LOG").arg(month)); }
    QString Events() const { return zt::ReadAll(dir.File("events.log")); }
    QStringList CallNames() const {
        QStringList out;
        for (const auto& c : calls) out << c.what;
        return out;
    }

    zt::TScratchDir dir;
    zt::TRecordingChannel channel;
    // This fixed time is also the stamp in the backup name .bad-20110331-140509.
    TFixedClock clock{QDateTime(QDate(2011, 3, 31), QTime(14, 5, 9, 123))};
    TEventLog log{&channel, &clock};
    TIniFile ini{dir.File("app.ini")};
    TChannelSet channels;
    TLogStore store{channels, &log};
    TSpool spool{dir.File("app.spool")};
    TRecordSettings settings;
    // Declared after everything it refers to, so it is destroyed before them.
    std::unique_ptr<TRecordHandler> handler;
    TRxTxBuffer rx{false};
    int acks = 0;
    std::function<void()> onAck;
    int gunneboFailures = 0;
    QVector<TExportCall> calls;
    QStringList errors, shownNames;
};

// 1312 is the sum of the character codes of the stored line without CR LF. The digits, commas and
// spaces of "14,31,03,2011,   12,    0,    5" add up to exactly 1312. Counts are right-aligned in
// five columns. icc gets hour, day, month, year and the counts; gunnebo puts the minute first,
// which is 0 for a plain LogRecord.
TEST_F(RecordHandlerTest, RecordBecomesALineInTheFileWithChecksumAndExports) {
    Start();
    Record(kRecord);
    EXPECT_EQ(zt::ReadAll(LogFile()), "14,31,03,2011,   12,    0,    5\r\n");
    EXPECT_EQ(ini.ReadInteger("SETUP", "CHKS", -1), 1312);
    EXPECT_EQ(acks, 1);
    ASSERT_EQ(CallNames(), QStringList({"kvik:14,31,03,2011,   12,    0,    5", "icc", "gunnebo"}));
    EXPECT_EQ(calls[1].values, QVector<int>({14, 31, 3, 2011, 12, 0, 5}));
    EXPECT_EQ(calls[2].values, QVector<int>({0, 14, 31, 3, 2011, 12, 0, 5}));
    EXPECT_EQ(shownNames, QStringList({LogFile()}));
    EXPECT_TRUE(errors.isEmpty());
}

// Layout 0 starts with the hour and layout 1 with the minute. The third payload carries minute 07
// and hour 0x10, so its line reads "07,16,...".
TEST_F(RecordHandlerTest, LayoutsAndRecordTypes) {
    const struct {
        int layout;
        uint8_t type;
        const char* payload;
        const char* line;
    } cases[] = {
        {0, 16, kRecord, "14,31,03,2011,   12,    0,    5"},
        {1, 16, kRecord, "00,14,31,03,2011,   12,    0,    5"},
        {1, 38, "00000710" "1F03DB0703" "0C0000000500", "07,16,31,03,2011,   12,    0,    5"},
        // Another subtype: a LogRecord after the subtype byte, minute 0.
        {1, 38, "01" "0E1F03DB07" "0C0000000500", "00,14,31,03,2011,   12,    0,    5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Removing the file and calling Start again gives one line per case and a store built with
        // that case's layout.
        QFile::remove(LogFile());
        settings.LogLineFormat = c.layout;
        Start();
        Receive(c.type, Hex(c.payload));
        EXPECT_EQ(zt::ReadLines(LogFile()), QStringList({c.line}));
    }
}

// The record is for 2 March although the clock says 31 March. The line gains two fields. 17 is 12
// + 0 + 5. 57 is the day's running total: 20 and 20 from the two earlier 2 March lines plus 17,
// with the 3 March line left out.
TEST_F(RecordHandlerTest, SumFields) {
    zt::WriteAll(LogFile(), "10,02,03,2011,   10,   10,    0\r\n11,02,03,2011,   20,    0,    0\r\n"
                            "12,03,03,2011,    9,    9,    9\r\n");
    settings.AddSumLog = true;
    settings.AddSumDay = true;
    Start();
    Record("0D0203DB070C0000000500");   // 13:00 2 March, 12 + 0 + 5
    EXPECT_EQ(zt::ReadLines(LogFile()).last(), "13,02,03,2011,   12,    0,    5,   17,   57");
}

// With the window from 00:00 to 06:00, a record at exactly 06:00 is inside it and is stored with
// zero counts, while 06:01 keeps its counts. Hour 24 and minute 60 are logged as bad data with
// their text and still acknowledged, so five frames give five Acks.
TEST_F(RecordHandlerTest, InactiveWindow) {
    settings.LogLineFormat = 1;
    settings.InactiveTimeEnable = true;
    settings.InactiveStartTime = EncodeTime(0, 0, 0);
    settings.InactiveStopTime = EncodeTime(6, 0, 0);
    Start();
    ExtRecord(0, 6, 31, 3, 2011, {1, 2, 3});
    ExtRecord(1, 6, 31, 3, 2011, {1, 2, 3});
    // No time of day: outside the window, rejected as bad data, and the next frame goes on.
    ExtRecord(0, 24, 31, 3, 2011, {1, 2, 3});
    ExtRecord(60, 5, 31, 3, 2011, {1, 2, 3});
    ExtRecord(2, 6, 31, 3, 2011, {4, 5, 6});
    EXPECT_EQ(zt::ReadLines(LogFile()), QStringList({"00,06,31,03,2011,    0,    0,    0",
                                                     "01,06,31,03,2011,    1,    2,    3",
                                                     "02,06,31,03,2011,    4,    5,    6"}));
    EXPECT_TRUE(Events().contains("Bad log data (00,24,31,03,2011,    1,    2,    3)"));
    EXPECT_TRUE(Events().contains("Bad log data (60,05,31,03,2011,    1,    2,    3)"));
    EXPECT_EQ(acks, 5);

    // A window across midnight never matches.
    QFile::remove(LogFile());
    // Start 22:00 with stop 06:00: the 23:30 record keeps its counts.
    settings.InactiveStartTime = EncodeTime(22, 0, 0);
    Start();
    ExtRecord(30, 23, 31, 3, 2011, {1, 2, 3});
    EXPECT_EQ(zt::ReadLines(LogFile()), QStringList({"30,23,31,03,2011,    1,    2,    3"}));
}

// A count of FFFF reads as -1. The line stays out of the file and the store, yet it still goes to
// all three exports and is acknowledged.
TEST_F(RecordHandlerTest, InvalidCountIsNotStoredButExported) {
    Start();
    Record("0E1F03DB07FFFF00000500");
    EXPECT_FALSE(QFile::exists(LogFile()));
    EXPECT_EQ(store.LineCount(), 0);
    EXPECT_TRUE(Events().contains("Message - Bad log data (14,31,03,2011,   -1,    0,    5)"));
    EXPECT_EQ(CallNames(), QStringList({"kvik:14,31,03,2011,   -1,    0,    5", "icc", "gunnebo"}));
    EXPECT_EQ(acks, 1);
}

// Layout 2 prefixes the minute in the event text, as layout 1 does, yet stores no line.
TEST_F(RecordHandlerTest, LayoutTwoStoresNothing) {
    settings.LogLineFormat = 2;
    Start();
    Record(kRecord);
    EXPECT_EQ(store.LineCount(), 0);
    EXPECT_TRUE(Events().contains("Bad log data (00,14,31,03,2011,"));
}

// The repeated record is acknowledged but neither written nor exported; only the duplicate sink is
// called.
TEST_F(RecordHandlerTest, DuplicatesAreFiltered) {
    settings.FilterDuplicates = true;
    Start();
    Record(kRecord);
    calls.clear();
    Record(kRecord);
    EXPECT_EQ(zt::ReadLines(LogFile()).size(), 1);
    EXPECT_TRUE(Events().contains("Warning - Logdata filtered"));
    EXPECT_EQ(CallNames(), QStringList({"duplicate"}));
    EXPECT_EQ(acks, 2);

    // In layout 0 stored lines read back with minute 0, so a minute 7 record is new.
    ExtRecord(7, 14, 31, 3, 2011, {1, 1, 1});
    // The store holds the 14:00 line as minute 0, so the 14:07 record is written as a second line.
    EXPECT_EQ(zt::ReadLines(LogFile()).size(), 2);
}

// The file follows the clock, not the record's date. The 23:00 record of 31 March (0x17 = 23),
// sent at 00:10 on 1 April, lands in LOG2011-04.LOG, and the store then holds only that file's one
// line.
TEST_F(RecordHandlerTest, MonthRolloverSwitchesFileAndStore) {
    clock.Set(QDateTime(QDate(2011, 3, 31), QTime(23, 30)));
    Start();
    Record(kRecord);
    clock.Set(QDateTime(QDate(2011, 4, 1), QTime(0, 10)));
    Record("171F03DB07010002000300");   // late record of 31 March goes to the April file
    EXPECT_EQ(zt::ReadLines(LogFile()).size(), 1);
    EXPECT_EQ(zt::ReadLines(LogFile("2011-04")), QStringList({"23,31,03,2011,    1,    2,    3"}));
    EXPECT_EQ(store.LineCount(), 1);
    EXPECT_EQ(handler->CurrentLogFileName(), LogFile("2011-04"));
    EXPECT_EQ(shownNames.last(), LogFile("2011-04"));
    EXPECT_TRUE(Events().contains("Old file name: " + LogFile()));
    EXPECT_TRUE(Events().contains("New file name: " + LogFile("2011-04")));
    EXPECT_FALSE(Events().contains("checksum"));

    // Clock set back: the March file is loaded again; CHKS belonged to April.
    clock.Set(QDateTime(QDate(2011, 3, 31), QTime(23, 50)));
    // With the clock back on 31 March the March file is loaded again and its CHKS mismatch is
    // logged. The new line is still appended after the 14:00 line.
    Record("171F03DB07010002000400");
    EXPECT_TRUE(Events().contains("Error - Error on log data checksum"));
    EXPECT_EQ(zt::ReadLines(LogFile()), QStringList({"14,31,03,2011,   12,    0,    5",
                                                     "23,31,03,2011,    1,    2,    4"}));
}

// With the code NOW the file name comes from the current time, so moving the clock by 1 ms opens a
// new file that holds only the second record.
TEST_F(RecordHandlerTest, NowCodeGivesOneLinePerFile) {
    settings.LogFileCode = "NOW";
    Start();
    Record(kRecord);
    clock.AdvanceMs(1);
    Record(kRecord);
    EXPECT_EQ(store.LineCount(), 1);
    EXPECT_EQ(zt::ReadLines(handler->CurrentLogFileName()).size(), 1);
}

TEST_F(RecordHandlerTest, ChecksumAtStart) {
    // Lines written by the program with the matching CHKS: no entry at all.
    zt::WriteAll(LogFile(), "14,31,03,2011,   12,    0,    5\r\n");
    ini.WriteInteger("SETUP", "CHKS", 1312);
    Start();
    EXPECT_FALSE(Events().contains("checksum"));
    EXPECT_FALSE(CallNames().contains("checksum"));

    // A line of text inserted: checksum error, the line removed from the store,
    // and gone from the file after the next record.
    zt::WriteAll(LogFile(), "14,31,03,2011,   12,    0,    5\r\nhello\r\nworld\r\n15,31,03,2011,    1,    1,    1\r\n");
    // The second Start checks all four lines. Each text line is dropped from the store with its
    // own event, and the checksum sink is called once. The file keeps all four lines until the
    // next record rewrites it from the store.
    Start();
    EXPECT_TRUE(Events().contains("Error - Error on log data checksum"));
    EXPECT_TRUE(Events().contains("Bad logdata removed (hello)"));
    EXPECT_TRUE(Events().contains("Bad logdata removed (world)"));
    EXPECT_EQ(CallNames(), QStringList({"checksum"}));
    EXPECT_EQ(store.LineCount(), 2);
    EXPECT_EQ(zt::ReadLines(LogFile()).size(), 4);   // not rewritten by the check
    Record("101F03DB07010002000300");
    EXPECT_EQ(zt::ReadLines(LogFile()), QStringList({"14,31,03,2011,   12,    0,    5",
                                                     "15,31,03,2011,    1,    1,    1",
                                                     "16,31,03,2011,    1,    2,    3"}));
}

// A stored CHKS that no file matches: with no file, or with an empty one, the check stays silent.
TEST_F(RecordHandlerTest, EmptyOrMissingFileGivesNoChecksumEntry) {
    ini.WriteInteger("SETUP", "CHKS", 4711);
    Start();
    zt::WriteAll(LogFile(), "");
    Start();
    EXPECT_FALSE(Events().contains("checksum"));
}

// Start at 10:20 resets the watchdog, and the checks at 11:05:01 and 12:05:01 report nothing. The
// 12:30 call falls in an hour already checked, so the first warning comes with the 13:05:01 check.
TEST_F(RecordHandlerTest, Watchdog) {
    clock.Set(QDateTime(QDate(2011, 3, 31), QTime(10, 20)));
    Start();
    clock.Set(QDateTime(QDate(2011, 3, 31), QTime(11, 5, 1)));
    handler->CheckLogDataWatchdog();
    clock.Set(QDateTime(QDate(2011, 3, 31), QTime(12, 5, 1)));
    handler->CheckLogDataWatchdog();
    EXPECT_FALSE(handler->NoLogDataFlag);
    EXPECT_FALSE(Events().contains("Did not receive log data"));
    clock.Set(QDateTime(QDate(2011, 3, 31), QTime(12, 30)));
    handler->CheckLogDataWatchdog();   // checked this hour already
    clock.Set(QDateTime(QDate(2011, 3, 31), QTime(13, 5, 1)));
    handler->CheckLogDataWatchdog();
    EXPECT_TRUE(handler->NoLogDataFlag);
    EXPECT_TRUE(Events().contains("Warning - Did not receive log data"));
    EXPECT_EQ(CallNames(), QStringList({"nologdata"}));

    // A record resets the silence.
    Record(kRecord);
    // Cleared after the record's three exports, so the last expectation sees only what the
    // watchdog does.
    calls.clear();
    clock.Set(QDateTime(QDate(2011, 3, 31), QTime(14, 5, 1)));
    handler->CheckLogDataWatchdog();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(RecordHandlerTest, ShortPayloadIsRejectedAndAcknowledged) {
    Start();
    // The event shows the nine payload bytes as spaced hex.
    Record("0E1F03DB070C000000");   // two counts where three are configured
    Record(kRecord);                // the next frame is handled normally
    EXPECT_TRUE(Events().contains("Bad log data (0E 1F 03 DB 07 0C 00 00 00)"));
    EXPECT_EQ(zt::ReadLines(LogFile()), QStringList({"14,31,03,2011,   12,    0,    5"}));
    EXPECT_EQ(CallNames().size(), 3);   // only the full record was exported
    EXPECT_EQ(acks, 2);
    // A type 38 payload with only the subtype byte is rejected and acknowledged as well, and the
    // store keeps its one line.
    Receive(38, Hex("00"));             // only the subtype
    EXPECT_EQ(acks, 3);
    EXPECT_EQ(store.LineCount(), 1);
}

TEST_F(RecordHandlerTest, ExportFailureIsAcknowledgedAndReportedOncePerText) {
    Start();
    // The first three Gunnebo exports throw. Each line is still written and acknowledged,
    // LastLogDataTime still moves, and the icc export that runs before Gunnebo still happens. The
    // repeated error text is logged once, with no message box and no OnError call.
    gunneboFailures = 3;
    Record("0E1F03DB070C0000000500");
    Record("0F1F03DB070C0000000500");
    Record("101F03DB070C0000000500");
    // Every record is in the log file, acknowledged and seen by the watchdog.
    EXPECT_EQ(acks, 3);
    EXPECT_EQ(zt::ReadLines(LogFile()).size(), 3);
    EXPECT_EQ(handler->LastLogDataTime, clock.Now());
    EXPECT_EQ(CallNames().count("icc"), 3);   // the exports before it still ran
    // One entry in the file and on the status line, no box.
    EXPECT_EQ(Events().count("Error - Cannot write xml file"), 1);
    EXPECT_TRUE(channel.boxes.isEmpty());
    EXPECT_TRUE(errors.isEmpty());

    // Once it worked again, the next failure is a new entry.
    Record("111F03DB070C0000000500");
    // The 0x11 record exported fine, which clears the remembered failure, so the next failure is a
    // second entry.
    gunneboFailures = 1;
    Record("121F03DB070C0000000500");
    EXPECT_EQ(Events().count("Error - Cannot write xml file"), 2);
    EXPECT_EQ(acks, 5);
}

TEST_F(RecordHandlerTest, TestDataOnlyUnderADebugger) {
    settings.TestData = true;
    Start();
    zt::WriteAll(dir.File("status"), "Name:\tzentrellapp\nTracerPid:\t0\n");
    // RunsUnderDebugger reads the status file on every call: TracerPid 0 means not traced, a
    // non-zero pid means traced. Untraced, the record is stored as sent. Traced, with TestData
    // set, the hour 15 is kept but every count is at most 9.
    handler->SetProcStatusPath(dir.File("status"));
    EXPECT_FALSE(handler->RunsUnderDebugger());
    Record("0E1F03DB07E8030000E803");   // counts 1000, 0, 1000
    zt::WriteAll(dir.File("status"), "Name:\tzentrellapp\nTracerPid:\t4711\n");
    EXPECT_TRUE(handler->RunsUnderDebugger());
    Record("0F1F03DB07E8030000E803");
    const QStringList lines = zt::ReadLines(LogFile());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "14,31,03,2011, 1000,    0, 1000");
    TLogRecordTime t;
    QVector<int> counts;
    store.ParseLine(lines[1], t, counts);
    EXPECT_EQ(t.hour, 15);
    for (int c : counts) EXPECT_LE(c, 9);
}

TEST_F(RecordHandlerTest, ChecksumIsWrittenAfterTheAck) {
    Start();
    int chksAtAck = -1;
    // Reading CHKS inside the Ack gives the -1 default, so the settings file is written only by
    // FlushChecksum after the Ack.
    onAck = [&] { chksAtAck = ini.ReadInteger("SETUP", "CHKS", -1); };
    Record(kRecord);
    EXPECT_EQ(chksAtAck, -1);   // nothing of the settings file on the way to the Ack
    EXPECT_EQ(ini.ReadInteger("SETUP", "CHKS", -1), 1312);
}

TEST_F(RecordHandlerTest, ChecksumThatLagsOneLineBehindIsNoError) {
    // Killed after the last line reached the file and before its CHKS was written.
    zt::WriteAll(LogFile(), "14,31,03,2011,   12,    0,    5\r\n15,31,03,2011,    1,    1,    1\r\n");
    // CHKS 1312 covers only the first line. One line missing from the sum counts as a stop between
    // the file write and the CHKS write, not as an error, and FlushChecksum then stores the full
    // sum. With three lines and the same CHKS the gap is two lines, and it is reported.
    ini.WriteInteger("SETUP", "CHKS", 1312);
    Start();
    handler->FlushChecksum();
    EXPECT_FALSE(Events().contains("checksum"));
    EXPECT_FALSE(CallNames().contains("checksum"));
    EXPECT_EQ(ini.ReadInteger("SETUP", "CHKS", -1), store.CharCodeSum());

    // Two lines behind is a real change.
    zt::WriteAll(LogFile(), "14,31,03,2011,   12,    0,    5\r\n15,31,03,2011,    1,    1,    1\r\n"
                            "16,31,03,2011,    1,    1,    1\r\n");
    ini.WriteInteger("SETUP", "CHKS", 1312);
    Start();
    EXPECT_TRUE(Events().contains("Error on log data checksum"));
}

TEST_F(RecordHandlerTest, ChangedLayoutRemovesBadLinesInOnePassAndKeepsTheFileBeside) {
    QByteArray month;
    // 30 days of 24 hours make 720 layout-0 lines, and all of them are invalid under layout 1.
    // They leave the store in a single Deleted change with 720 events. The first save writes only
    // the new line and keeps the loaded bytes in a copy named after the clock's 14:05:09.
    for (int d = 1; d <= 30; ++d)
        for (int h = 0; h < 24; ++h) month += QString::asprintf("%02d,%02d,03,2011,    1,    2,    3\r\n", h, d).toLatin1();
    zt::WriteAll(LogFile(), month);
    int deletions = 0;
    // Counts only Deleted notifications; the int argument is ignored.
    store.OnChanged = [&](TStoreChange c, int) { deletions += c == TStoreChange::Deleted; };
    settings.LogLineFormat = 1;   // every stored line is now invalid
    Start();
    EXPECT_EQ(store.LineCount(), 0);
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(Events().count("Bad logdata removed ("), 720);
    ExtRecord(7, 14, 31, 3, 2011, {1, 2, 3});
    EXPECT_EQ(zt::ReadLines(LogFile()), QStringList({"07,14,31,03,2011,    1,    2,    3"}));
    const QString backup = LogFile() + ".bad-20110331-140509";
    EXPECT_EQ(zt::ReadAll(backup).toLatin1(), month);
    EXPECT_TRUE(Events().contains("kept as " + backup));
    // Only the first save after the load keeps a copy.
    ExtRecord(8, 14, 31, 3, 2011, {1, 2, 3});
    // The second save makes no further copy.
    EXPECT_EQ(QDir(dir.Path()).entryList({"*.bad-*"}).size(), 1);
}

TEST_F(RecordHandlerTest, FileThatCannotBeReadIsNeverSavedOver) {
    // Something that exists at the name but cannot be read as a file (a folder
    // stands in for a network share that hiccups: root reads every plain file).
    QDir().mkpath(LogFile());
    // A folder at the file's path: LoadPending stays set, the record goes to the spool and is
    // acknowledged, and the folder is not replaced.
    Start();
    EXPECT_TRUE(handler->LoadPending());
    Record(kRecord);
    EXPECT_EQ(acks, 1);   // the line is safe in the spool
    EXPECT_TRUE(QFileInfo(LogFile()).isDir());
    EXPECT_TRUE(Events().contains("Error - Could not save logdata"));
    EXPECT_EQ(spool.Read().size(), 1);

    // The file can be read again: its lines come first, then the new ones.
    QDir().rmdir(LogFile());
    zt::WriteAll(LogFile(), "10,31,03,2011,    1,    1,    1\r\n11,31,03,2011,    2,    2,    2\r\n");
    // Now a file is there. This record loads it first, then appends the spooled 14:00 line and the
    // new 15:00 line, empties the spool and clears LoadPending.
    Record("0F1F03DB07010002000300");
    EXPECT_EQ(zt::ReadLines(LogFile()), QStringList({"10,31,03,2011,    1,    1,    1",
                                                     "11,31,03,2011,    2,    2,    2",
                                                     "14,31,03,2011,   12,    0,    5",
                                                     "15,31,03,2011,    1,    2,    3"}));
    EXPECT_TRUE(spool.Empty());
    EXPECT_FALSE(handler->LoadPending());
}

TEST_F(RecordHandlerTest, AcknowledgedRecordsSurviveAMissingFolderAndARestart) {
    // The folder does not exist, so both records go to the spool and are acknowledged.
    settings.LogFilePath = dir.File("gone");
    Start();
    Record(kRecord);
    Record("0F1F03DB07010002000300");
    EXPECT_EQ(acks, 2);
    EXPECT_EQ(spool.Read().size(), 2);

    // The program is restarted once the folder is back: the lines reach the file.
    handler.reset();
    // Clearing the store as well leaves only the file and the spool, as a restarted program would
    // find them; StartLogFile then writes the spool into the file and logs where.
    store.Clear();
    QDir().mkpath(dir.File("gone"));
    Start();
    const QString file = dir.File("gone/LOG2011-03.LOG");
    EXPECT_EQ(zt::ReadLines(file), QStringList({"14,31,03,2011,   12,    0,    5", "15,31,03,2011,    1,    2,    3"}));
    EXPECT_EQ(store.LineCount(), 2);
    EXPECT_TRUE(spool.Empty());
    EXPECT_TRUE(Events().contains("Spooled logdata written to " + file));
}

TEST_F(RecordHandlerTest, SpoolFromAnEarlierMonthIsMergedIntoItsOwnFile) {
    // The March record is spooled while the folder is missing. After the folder appears and the
    // clock reaches April, the next record (hour 0, 1 April) goes to the April file, and the
    // spooled line goes into the March file.
    settings.LogFilePath = dir.File("gone");
    clock.Set(QDateTime(QDate(2011, 3, 31), QTime(23, 30)));
    Start();
    Record(kRecord);
    QDir().mkpath(dir.File("gone"));
    clock.Set(QDateTime(QDate(2011, 4, 1), QTime(0, 10)));
    Record("000104DB07010002000300");   // 00:00 1 April
    EXPECT_EQ(zt::ReadLines(dir.File("gone/LOG2011-03.LOG")), QStringList({"14,31,03,2011,   12,    0,    5"}));
    EXPECT_EQ(zt::ReadLines(dir.File("gone/LOG2011-04.LOG")).size(), 1);
    EXPECT_TRUE(spool.Empty());
}

TEST_F(RecordHandlerTest, RecordIsNotAcknowledgedWhenNeitherFileNorSpoolTakeIt) {
    // Neither the missing log folder nor a spool in a folder that does not exist takes the record,
    // so no Ack is sent. The second identical Record stands for the counter's resend, which adds
    // nothing, and the event is logged once.
    settings.LogFilePath = dir.File("gone");
    Start();
    TSpool nowhere(dir.File("no/such/folder/app.spool"));
    // Replaces the handler from Start. This one gets no sinks, no OnError and no watchdog reset.
    handler = std::make_unique<TRecordHandler>(log, ini, store, nowhere, clock, settings);
    handler->SendAck = [this] { ++acks; };
    handler->StartLogFile();
    calls.clear();
    Record(kRecord);
    Record(kRecord);
    EXPECT_EQ(acks, 0);
    EXPECT_EQ(store.LineCount(), 0);   // the counter's repeat is not a second copy
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(Events().count("the record is not acknowledged"), 1);
}

} // namespace
