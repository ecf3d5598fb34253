// The mail scheduler on a stepped clock against a real SMTP server on
// 127.0.0.1; every message is read back with Python's email package.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <memory>

#include "config/Clock.h"
#include "config/IniFile.h"
#include "config/Settings.h"
#include "export/MailScheduler.h"
#include "logdata/EventLog.h"
#include "support/SmtpServer.h"
#include "support/TestSupport.h"

namespace {

using za::FromQDateTime;

// Builds a local date-time. Parts that are not given default to zero.
QDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// Each test gets its own scratch folder, SMTP server, fixed clock and event log. The scheduler is
// held by pointer and built in SetUp.
class MailTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The event log writes into the scratch folder, which MailEntries later reads.
        log.SetFileName(dir.File("zentrellapp.log"));
        // The test server stores every message it receives in this folder.
        QDir().mkpath(dir.File("spool"));
        settings.MailServer = "127.0.0.1";
        settings.MailFrom = "logger@shop.example";
        settings.MailSubject = "Counts";
        settings.MailBody = "Line one\nLine two";
        // The mail fields are filled first. The scheduler receives log, settings and clock, which
        // the fixture keeps alive.
        mail = std::make_unique<za::TMailScheduler>(log, settings, clock);
        // Tests change current to simulate a new log file. The scheduler reads it through this
        // callback.
        mail->CurrentLogFileName = [this] { return current; };
        // Counts the scheduler's save requests, so a test can tell how many times the stamps would
        // be written.
        mail->SaveSettings = [this] { ++saves; };
    }

    void StartServer(const QStringList& args = {}) {
        // Start returns the port the server listens on. A value of 0 or less means it did not
        // start, and the ASSERT stops the test.
        settings.MailPort = server.Start(dir.File("spool"), args);
        ASSERT_GT(settings.MailPort, 0);
    }

    // Writes the log file and returns its full path, which is what the scheduler attaches.
    QString LogFile(const QString& name, const QByteArray& content) {
        const QString path = dir.File(name);
        zt::WriteAll(path, content);
        return path;
    }

    // All four last-mail stamps get the same value.
    void SetStamps(za::TDateTime t) {
        settings.LastHourMail = settings.LastDayMail = settings.LastWeekMail = settings.LastMonthMail = t;
    }

    // "<Severity> - <text>" of every event-log file line about mail.
    QStringList MailEntries() {
        QStringList out;
        for (const QString& l : zt::ReadLines(log.FileName()))
            if (l.contains(" - Mail: ")) out << l.section(" : ", 1);
        return out;
    }

    // Waits until n messages arrived, then reads each back.
    QVector<QJsonObject> Received(int n) {
        // Waits until n lines starting with "MAIL " have appeared in the server output. On a
        // time-out it prints the whole server log. With n = 0 it reads what is there without
        // waiting.
        if (n > 0) EXPECT_TRUE(server.WaitFor("MAIL ", n)) << server.Lines().join("\n").toStdString();
        QVector<QJsonObject> out;
        for (const QJsonObject& m : server.Mails()) {
            // Each envelope names a spool file, which ParseMail turns into headers, body and
            // attachments. The envelope is then stored alongside under "envelope".
            QJsonObject parsed = zt::TSmtpServer::ParseMail(m["file"].toString());
            parsed["envelope"] = m;
            out << parsed;
        }
        return out;
    }

    zt::TScratchDir dir;
    zt::TSmtpServer server;
    zt::TRecordingChannel boxes;
    za::TFixedClock clock;
    za::TEventLog log{&boxes, &clock};
    za::TSettings settings;
    // A pointer, so the scheduler can be built in SetUp after its settings are set.
    std::unique_ptr<za::TMailScheduler> mail;
    QString current;
    int saves = 0;
};

// Turns a JSON array into a string list. A non-string element becomes an empty string.
QStringList Strings(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue& s : v.toArray()) out << s.toString();
    return out;
}

// Week 1 starts on 1 January, and every Monday starts a new week. For 2012: the 1st is a Sunday
// and gives week 1, and the 2nd is a Monday and gives week 2. Counting on, 31 December lands in
// week 54.
TEST(WeekNumber, RestartsOnFirstJanuaryAndMovesOnEveryMonday) {
    struct {
        QDate date;
        int week;
    } cases[] = {
        {QDate(1899, 12, 30), 53},   // the zero stamp
        {QDate(2011, 1, 1), 1},      // Saturday
        {QDate(2011, 1, 2), 1},      // Sunday
        {QDate(2011, 1, 3), 2},      // Monday
        {QDate(2011, 3, 31), 14},
        {QDate(2007, 1, 1), 1},      // 1 January a Monday: no extra week
        {QDate(2007, 1, 7), 1},
        {QDate(2007, 1, 8), 2},
        {QDate(2012, 1, 1), 1},      // Sunday, leap year: the Monday after starts week 2
        {QDate(2012, 1, 2), 2},
        {QDate(2012, 12, 31), 54},   // a year can reach week 54
        {QDate(2010, 12, 31), 53},
    };
    // Each date is taken at noon. On failure its ISO form is printed.
    for (const auto& c : cases)
        EXPECT_EQ(za::WeekNumber(za::FromQDateTime(QDateTime(c.date, QTime(12, 0)))), c.week)
            << c.date.toString(Qt::ISODate).toStdString();
}

// All stamps start at zero, so every period is due on the first tick.
TEST_F(MailTest, FirstRunMailsTheLogFileWithEveryHeaderAndTheAttachmentIntact) {
    StartServer();
    // Two CRLF lines. After base64 decoding they must match byte for byte.
    const QByteArray content = "00,14,31,03,2011,   12,    0,    5\r\n00,15,31,03,2011,    1,    2,    3\r\n";
    current = LogFile("LOG2011-03.LOG", content);
    settings.OldLogFileName = current;
    settings.MailAddress[0] = "a@shop.example";
    // With 2 for hour, 4 for day, 8 for week and 16 for month, 30 = 2+4+8+16.
    settings.MailEnable[0] = 30;   // hour, day, week, month
    settings.MailAddress[2] = "c@shop.example";
    settings.MailEnable[2] = za::MailEveryDay;
    clock.Set(At(2011, 3, 31, 14, 5, 9));

    mail->RunChecks();

    // One entry per period, in the order hour, day, week, month. The recipients are listed in
    // address-slot order.
    EXPECT_EQ(MailEntries(), QStringList({"Message - Mail: Hour (a@shop.example)",
                                          "Message - Mail: Day (a@shop.example, c@shop.example)",
                                          "Message - Mail: Week (a@shop.example)",
                                          "Message - Mail: Month (a@shop.example)"}));
    const QVector<QJsonObject> mails = Received(4);
    ASSERT_EQ(mails.size(), 4);
    for (const QJsonObject& m : mails) {
        EXPECT_EQ(m["from"].toString(), "logger@shop.example");
        EXPECT_EQ(m["subject"].toString(), "Counts");
        EXPECT_EQ(m["body"].toString(), "Line one\nLine two");
        EXPECT_FALSE(m["date"].toString().isEmpty());
        EXPECT_TRUE(m["message_id"].toString().startsWith("<"));
        // The number of defects the parser found in the message. Zero means it was well-formed.
        EXPECT_EQ(m["defects"].toInt(), 0);
        const QJsonArray atts = m["attachments"].toArray();
        ASSERT_EQ(atts.size(), 1);
        EXPECT_EQ(atts[0]["filename"].toString(), "LOG2011-03.LOG");
        // The attachment must keep its bytes exactly, CR included.
        EXPECT_EQ(QByteArray::fromBase64(atts[0]["data"].toString().toLatin1()), content);
        EXPECT_EQ(m["envelope"]["mail_from"].toString(), "logger@shop.example");
    }
    // One common message per event, every recipient in To and in the envelope.
    EXPECT_EQ(mails[1]["to"].toString(), "a@shop.example, c@shop.example");
    EXPECT_EQ(Strings(mails[1]["envelope"]["rcpt_tos"]), QStringList({"a@shop.example", "c@shop.example"}));
    EXPECT_EQ(Strings(mails[0]["envelope"]["rcpt_tos"]), QStringList({"a@shop.example"}));
    // Message-IDs differ.
    EXPECT_NE(mails[0]["message_id"], mails[1]["message_id"]);

    // Every stamp takes the tick's time.
    const za::TDateTime now = FromQDateTime(clock.Now());
    EXPECT_EQ(settings.LastHourMail, now);
    EXPECT_EQ(settings.LastMonthMail, now);
    // One save per mail sent.
    EXPECT_EQ(saves, 4);

    // Nothing more is due in the same hour.
    clock.AdvanceMs(60 * 1000);
    mail->RunChecks();
    EXPECT_EQ(MailEntries().size(), 4);
    EXPECT_EQ(saves, 4);
}

// Describes a single RunChecks tick, with its inputs and the entries, mails and saves it should
// produce.
struct TScheduleCase {
    const char* name;
    QDateTime stamps;               // all four
    QDateTime now;
    QString address[2];
    int enable[2];
    const char* oldName;            // file names in the scratch folder; "" = empty
    const char* currentName;
    QStringList entries;            // MailEntries() after one tick
    QStringList mailTo;             // envelope recipients per message, joined by " "
    QStringList attachments;        // attachment name per message ("" = none)
    int saves;
};

// Names the case by its name field in gtest output.
void PrintTo(const TScheduleCase& c, std::ostream* os) { *os << c.name; }

class MailSchedule : public MailTest, public ::testing::WithParamInterface<TScheduleCase> {};

TEST_P(MailSchedule, OneTick) {
    const TScheduleCase& c = GetParam();
    StartServer();
    // No LOG2011-04.LOG is made, and the missing-file case relies on that.
    LogFile("LOG2011-07.LOG", "07\r\n");
    LogFile("LOG2011-08.LOG", "08\r\n");
    LogFile("LOG2011-03.LOG", "03\r\n");
    // An empty name maps to an empty string, not to the scratch folder itself.
    auto path = [this](const char* name) { return *name ? dir.File(name) : QString(); };
    settings.OldLogFileName = path(c.oldName);
    current = path(c.currentName);
    for (int i = 0; i < 2; ++i) {
        settings.MailAddress[i] = c.address[i];
        settings.MailEnable[i] = c.enable[i];
    }
    SetStamps(FromQDateTime(c.stamps));
    clock.Set(c.now);

    mail->RunChecks();

    EXPECT_EQ(MailEntries(), c.entries);
    const QVector<QJsonObject> mails = Received(c.mailTo.size());
    ASSERT_EQ(mails.size(), c.mailTo.size());
    for (int i = 0; i < mails.size(); ++i) {
        EXPECT_EQ(Strings(mails[i]["envelope"]["rcpt_tos"]).join(' '), c.mailTo[i]) << i;
        const QJsonArray atts = mails[i]["attachments"].toArray();
        EXPECT_EQ(atts.isEmpty() ? QString() : atts[0]["filename"].toString(), c.attachments[i]) << i;
    }
    EXPECT_EQ(saves, c.saves);
    // After a tick the old name always equals the current one, whether or not a mail went.
    EXPECT_EQ(settings.OldLogFileName, current);
    // Every period whose boundary passed moves its stamp, mail or not; none is later than now.
    EXPECT_LE(settings.LastHourMail, FromQDateTime(c.now));
}

// The two recipient addresses used in the tables.
const QString A = "a@shop.example", B = "b@shop.example";
// curl's words for a server that did not answer in time.
const QString kTimeout = "timeout|timed out";

// Midnight: 6 = hour + day, and 31 March 2011 is a Thursday, so two mails go. On 1 August, a
// Monday, the log name changes: bit 1 sends A the old file, while B gets all four periods with the
// new one. A stamp a year old in the same month and week sends only hour and day. With no
// recipient bits, four saves still happen. An empty first slot is skipped, while an empty last
// slot leaves "A, " in the entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailSchedule,
    ::testing::Values(
        TScheduleCase{"MidnightSendsHourThenDay", At(2011, 3, 30, 23, 59, 30), At(2011, 3, 31, 0, 0, 0, 500),
                      {A, ""}, {6, 0}, "LOG2011-03.LOG", "LOG2011-03.LOG",
                      {"Message - Mail: Hour (" + A + ")", "Message - Mail: Day (" + A + ")"},
                      {A, A}, {"LOG2011-03.LOG", "LOG2011-03.LOG"}, 2},
        TScheduleCase{"MondayFirstOfMonthWithNewLogFile", At(2011, 7, 31, 23, 59), At(2011, 8, 1, 0, 0, 1),
                      {A, B}, {1, 30}, "LOG2011-07.LOG", "LOG2011-08.LOG",
                      {"Message - Mail: New log file name (" + A + ")", "Message - Mail: Hour (" + B + ")",
                       "Message - Mail: Day (" + B + ")", "Message - Mail: Week (" + B + ")",
                       "Message - Mail: Month (" + B + ")"},
                      {A, B, B, B, B},
                      {"LOG2011-07.LOG", "LOG2011-08.LOG", "LOG2011-08.LOG", "LOG2011-08.LOG", "LOG2011-08.LOG"}, 5},
        TScheduleCase{"StampAYearOldInTheSameMonthAndWeek", At(2010, 3, 31, 10), At(2011, 3, 31, 14, 5),
                      {A, ""}, {30, 0}, "LOG2011-03.LOG", "LOG2011-03.LOG",
                      {"Message - Mail: Hour (" + A + ")", "Message - Mail: Day (" + A + ")"},
                      {A, A}, {"LOG2011-03.LOG", "LOG2011-03.LOG"}, 2},
        TScheduleCase{"FirstStartWithoutOldLogFileName", At(2011, 3, 31, 14), At(2011, 3, 31, 14, 5),
                      {A, ""}, {1, 0}, "", "LOG2011-03.LOG", {}, {}, {}, 1},
        TScheduleCase{"NoRecipientHasTheBit", QDateTime(QDate(1899, 12, 30), QTime(0, 0)), At(2011, 3, 31, 14, 5),
                      {A, B}, {0, 0}, "LOG2011-03.LOG", "LOG2011-03.LOG", {}, {}, {}, 4},
        TScheduleCase{"EmptyAddressesAsStored", At(2011, 3, 31, 13), At(2011, 3, 31, 14, 5),
                      {"", B}, {2, 2}, "LOG2011-03.LOG", "LOG2011-03.LOG",
                      {"Message - Mail: Hour (" + B + ")"}, {B}, {"LOG2011-03.LOG"}, 1},
        TScheduleCase{"TrailingEmptyAddress", At(2011, 3, 31, 13), At(2011, 3, 31, 14, 5),
                      {A, ""}, {2, 2}, "LOG2011-03.LOG", "LOG2011-03.LOG",
                      {"Message - Mail: Hour (" + A + ", )"}, {A}, {"LOG2011-03.LOG"}, 1},
        TScheduleCase{"MissingLogFileGoesWithoutAttachment", At(2011, 3, 31, 13), At(2011, 3, 31, 14, 5),
                      {A, ""}, {2, 0}, "LOG2011-04.LOG", "LOG2011-04.LOG",
                      {"Message - Mail: Hour (" + A + ")"}, {A}, {""}, 1}),
    [](const ::testing::TestParamInfo<TScheduleCase>& info) { return std::string(info.param.name); });

// The stamp is in week 53 of 2010. Saturday the 1st starts week 1 and mails; Sunday is still week
// 1; Monday the 3rd starts week 2 and mails again.
TEST_F(MailTest, FirstJanuaryOnASaturdayAndTheMondayAfterEachGetAWeeklyMail) {
    StartServer();
    current = LogFile("LOG2011-01.LOG", "01\r\n");
    settings.OldLogFileName = current;
    settings.MailAddress[0] = A;
    settings.MailEnable[0] = za::MailEveryWeek;
    SetStamps(FromQDateTime(At(2010, 12, 31, 12)));

    // Three ticks, each one second past midnight on successive days.
    for (const QDateTime& t : {At(2011, 1, 1, 0, 0, 1), At(2011, 1, 2, 0, 0, 1), At(2011, 1, 3, 0, 0, 1)}) {
        clock.Set(t);
        mail->RunChecks();
    }
    EXPECT_EQ(MailEntries(), QStringList({"Message - Mail: Week (" + A + ")", "Message - Mail: Week (" + A + ")"}));
    EXPECT_EQ(Received(2).size(), 2);
}

TEST_F(MailTest, ClockSetBackResetsTheStampAndTheNextFullHourMailsAgain) {
    StartServer();
    current = LogFile("LOG2011-03.LOG", "03\r\n");
    settings.OldLogFileName = current;
    settings.MailAddress[0] = A;
    settings.MailEnable[0] = za::MailEveryHour;
    SetStamps(FromQDateTime(At(2011, 3, 31, 14, 30)));
    // Now is earlier than every stamp, which triggers the resets.
    clock.Set(At(2011, 3, 31, 13, 30));   // set back one hour

    mail->RunChecks();
    // Each of the four stamps is reset to now with its own message entry, and no mail goes out.
    EXPECT_EQ(MailEntries(), QStringList({"Message - Mail: Hour - Resetting time stamp of last mail",
                                          "Message - Mail: Day - Resetting time stamp of last mail",
                                          "Message - Mail: Week - Resetting time stamp of last mail",
                                          "Message - Mail: Month - Resetting time stamp of last mail"}));
    EXPECT_EQ(settings.LastHourMail, FromQDateTime(clock.Now()));
    // Resets alone request no save.
    EXPECT_EQ(saves, 0);   // a reset alone is written by the next save

    // Still in hour 13 since the reset at 13:30, so nothing is due.
    clock.Set(At(2011, 3, 31, 13, 59, 59));
    mail->RunChecks();
    EXPECT_EQ(server.Count("MAIL "), 0);
    // 200 ms past 14:00 the hour boundary has passed, so the hourly mail goes.
    clock.Set(At(2011, 3, 31, 14, 0, 0, 200));
    mail->RunChecks();
    EXPECT_EQ(MailEntries().last(), "Message - Mail: Hour (" + A + ")");
    EXPECT_EQ(Received(1).size(), 1);
}

// Failures: each is one "Mail: " entry, an error in the event-log file only
// for a scheduled mail and with an error box for a test mail. A server that
// does not answer QUIT has taken the message: that mail counts as sent.
struct TFailureCase {
    // Identifies the case in test names.
    const char* name;
    QStringList serverArgs;         // {"closed"}: no server at all
    QString user, password;
    bool isTest;
    QString errorPart;              // pattern expected in the entry; empty: the mail goes out
};

// Names the case by its name field in gtest output.
void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.name; }

class MailFailure : public MailTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(MailFailure, ReportsAtTheRightLevel) {
    const TFailureCase& c = GetParam();
    // Nothing listens on this port, so the connection itself fails.
    if (c.serverArgs == QStringList{"closed"}) settings.MailPort = zt::ClosedPort();
    else StartServer(c.serverArgs);
    // Short for the silent servers, roomy for the others.
    if (c.serverArgs.contains("--stall")) mail->SetTimeouts(1000, 2000);
    else mail->SetTimeouts(5000, 10000);
    // A scheduled mail attaches this file. A test mail goes without it.
    const QString attachment = LogFile("LOG2011-03.LOG", "03\r\n");
    za::TSMTPInfo info;
    info.Host = "127.0.0.1";
    info.Port = settings.MailPort;
    info.UserName = c.user;
    info.Password = c.password;
    info.From = "logger@shop.example";
    info.MailTo = A;
    info.Subject = "Counts";
    info.Body = "Body";
    info.Attachment = c.isTest ? QString() : attachment;
    info.IsTest = c.isTest;

    // Returns whether the server accepted the message.
    const bool sent = mail->SendMail(info);

    const QString all = zt::ReadAll(log.FileName());
    // The password text must never reach the event-log file.
    if (!c.password.isEmpty()) EXPECT_FALSE(all.contains(c.password)) << "the password reached the event log";
    if (c.errorPart.isEmpty()) {
        EXPECT_TRUE(sent);
        EXPECT_TRUE(MailEntries().isEmpty()) << MailEntries().join("\n").toStdString();
        const QVector<QJsonObject> mails = Received(1);
        ASSERT_EQ(mails.size(), 1);
        // A login happens only when both user name and password are set. A user name alone sends
        // without AUTH.
        const bool login = !c.user.isEmpty() && !c.password.isEmpty();
        EXPECT_EQ(mails[0]["envelope"]["login"].toString(), login ? c.user : QString());
        // The server prints this line once for each accepted login.
        EXPECT_EQ(server.Count("AUTH ok LOGIN"), login ? 1 : 0);
        return;
    }
    EXPECT_FALSE(sent);
    const QStringList entries = MailEntries();
    ASSERT_EQ(entries.size(), 1);
    // The entry ends with the address, followed by " - <attachment path>" only for a scheduled
    // mail.
    const QString tail = " (MailTo:" + A + (c.isTest ? QString() : " - " + attachment) + ")";
    EXPECT_TRUE(entries[0].startsWith("Error - Mail: ")) << entries[0].toStdString();
    EXPECT_TRUE(entries[0].endsWith(tail)) << entries[0].toStdString();
    EXPECT_TRUE(entries[0].contains(QRegularExpression(c.errorPart))) << entries[0].toStdString();
    // Only a test mail raises an error box, and its text starts like the entry.
    if (c.isTest) {
        ASSERT_EQ(boxes.boxes.size(), 1);
        EXPECT_EQ(boxes.boxes[0].kind, za::TBoxKind::Error);
        EXPECT_TRUE(boxes.boxes[0].text.startsWith("Mail: "));
    } else {
        EXPECT_TRUE(boxes.boxes.isEmpty());
    }
    // In every failing case the message never reached the server.
    EXPECT_EQ(server.Count("MAIL "), 0);
}

// errorPart is a regular expression: 535 for a refused login, 550 for a refused recipient,
// "connect" for a closed port, and curl's time-out words for a silent server. A server silent
// after QUIT still counts as sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailFailure,
    ::testing::Values(
        TFailureCase{"LoginAccepted", {"--auth", "logger:s3cret"}, "logger", "s3cret", false, ""},
        TFailureCase{"UserWithoutPasswordSendsWithoutLogin", {"--auth", "logger:s3cret"}, "logger", "", false, ""},
        TFailureCase{"LoginRefused", {"--auth", "logger:s3cret"}, "logger", "wrongpass", false, "535"},
        TFailureCase{"LoginRefusedInATestMail", {"--auth", "logger:s3cret"}, "logger", "wrongpass", true, "535"},
        TFailureCase{"RejectedRecipient", {"--reject", "a@shop.example"}, "", "", false, "550"},
        TFailureCase{"ClosedPort", {"closed"}, "", "", false, "connect"},
        TFailureCase{"ServerNeverGreets", {"--stall"}, "", "", false, kTimeout},
        TFailureCase{"ServerNeverAnswersTheMessage", {"--stall", "data"}, "", "", false, kTimeout},
        TFailureCase{"ServerNeverAnswersTheMessageOfATestMail", {"--stall", "data"}, "", "", true, kTimeout},
        TFailureCase{"ServerNeverAnswersQuit", {"--stall", "quit"}, "", "", false, ""}),
    [](const ::testing::TestParamInfo<TFailureCase>& info) { return std::string(info.param.name); });

// Server, port, sender and subject come from the fields passed in. The body is fixed text.
TEST_F(MailTest, TestMailGoesWithTheDialogFieldsAndWithoutAttachment) {
    StartServer();
    za::TMailSettings fields;
    fields.Server = "127.0.0.1";
    fields.Port = settings.MailPort;
    fields.From = "tech@shop.example";
    fields.Subject = "Probe";
    // If the saved server were used, the mail would fail, since this name cannot resolve.
    settings.MailServer = "unused.invalid";   // the saved settings play no part

    EXPECT_TRUE(mail->SendTestMail(fields, B));
    const QVector<QJsonObject> mails = Received(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0]["body"].toString(), "This is a test of ZentrellApp SMTP settings");
    EXPECT_EQ(mails[0]["subject"].toString(), "Probe");
    EXPECT_EQ(mails[0]["from"].toString(), "tech@shop.example");
    EXPECT_TRUE(mails[0]["attachments"].toArray().isEmpty());
    EXPECT_TRUE(boxes.boxes.isEmpty());
    // A test mail moves no stamp, so nothing is saved.
    EXPECT_EQ(saves, 0);

    // An empty address still makes the attempt, and the failure shows in a box.
    EXPECT_FALSE(mail->SendTestMail(fields, ""));
    // The refused send raises one error box, whose text ends with the empty address.
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].text.endsWith(" (MailTo:)")) << boxes.boxes[0].text.toStdString();
}

// The failure entry for this address keeps the second CRLF but loses the first, so "x@y\r\nz@w"
// becomes "x@yz@w".
TEST(MailErrorText, OnlyTheFirstLineBreakIsRemoved) {
    // The entry's text carries two line breaks here through the address list.
    zt::TScratchDir dir;
    zt::TRecordingChannel boxes;
    za::TFixedClock clock;
    za::TEventLog log(&boxes, &clock);
    log.SetFileName(dir.File("e.log"));
    za::TSettings settings;
    za::TMailScheduler mail(log, settings, clock);
    za::TSMTPInfo info;
    info.Host = "127.0.0.1";
    // A closed port makes the send fail, which writes the error entry.
    info.Port = zt::ClosedPort();
    info.MailTo = "x@y\r\nz@w\r\nq@r";
    // The result is ignored. Only the text written to the log is checked.
    mail.SendMail(info);
    const QString file = zt::ReadAll(log.FileName());
    EXPECT_TRUE(file.contains("(MailTo:x@yz@w\r\nq@r)")) << file.toStdString();
}

// TLS with a throw-away certificate: try encrypts without checking it, verify
// refuses it unless CAFILE names it, off stays in clear.
TEST_F(MailTest, StartTlsFollowsTheTlsKey) {
    QString cert, key;
    // Writes a certificate and key into the scratch folder and returns their paths.
    ASSERT_TRUE(zt::TSmtpServer::MakeCertificate(dir.Path(), &cert, &key));
    // The server offers STARTTLS with this certificate.
    StartServer({"--tls", cert, key});
    struct {
        const char* tls;
        QString caFile;
        bool sent, encrypted;
    } cases[] = {{"try", "", true, true}, {"verify", "", false, false}, {"verify", cert, true, true},
                 {"off", "", true, false}};
    // A running total, since WaitFor counts every message the server has received so far.
    int received = 0;
    for (const auto& c : cases) {
        // Changed in the settings between sends. The results show the scheduler reads the value
        // again for each mail.
        settings.MailTls = c.tls;
        settings.MailCaFile = c.caFile;
        za::TSMTPInfo info;
        info.Host = "127.0.0.1";
        info.Port = settings.MailPort;
        info.MailTo = A;
        EXPECT_EQ(mail->SendMail(info), c.sent) << c.tls << "\n" << zt::ReadAll(log.FileName()).toStdString();
        if (c.sent) {
            ASSERT_TRUE(server.WaitFor("MAIL ", ++received));
            // The server records whether that session was encrypted.
            EXPECT_EQ(server.Mails().last()["tls"].toBool(), c.encrypted) << c.tls;
        }
    }
    // Only verify without CAFILE failed, so there is a single entry, and it names the certificate.
    const QStringList entries = MailEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].contains("certificate")) << entries[0].toStdString();
}

// This server offers no STARTTLS, so verify will not fall back to sending in clear.
TEST_F(MailTest, VerifyRefusesAServerWithoutStartTls) {
    StartServer();
    settings.MailTls = "verify";
    za::TSMTPInfo info;
    info.Host = "127.0.0.1";
    info.Port = settings.MailPort;
    info.MailTo = A;
    EXPECT_FALSE(mail->SendMail(info));
    ASSERT_EQ(MailEntries().size(), 1);
    EXPECT_EQ(server.Count("MAIL "), 0);
}

// Calls f once the server has printed a line starting with marker; the
// event loop runs meanwhile (inside the mail), so the server is read.
void WhenServerSays(zt::TSmtpServer& server, const QString& marker, QObject* owner, std::function<void()> f) {
    // The timer is owned by owner and dies with it. Because the lambda holds server by reference,
    // owner must not outlive server.
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, poll, [&server, marker, poll, f] {
        // Polls every 5 ms until the marker has appeared at least once.
        if (server.Count(marker) == 0) return;
        // Stopped before f runs, because f may run a nested event loop in which this timer would
        // fire again.
        poll->stop();
        f();
    });
    poll->start(5);
}

// A session end in any phase of a mail stops it at once (with the real
// time-outs, a mail that ran on would end in a time-out entry instead). A mail
// stopped before the server took it leaves the stamps for the next start; one
// stopped while waiting for the answer to QUIT has gone out and counts.
struct TSessionEndCase {
    const char* name;
    const char* stall;          // smtp_server.py --stall mode
    const char* marker;         // the server's line that shows the phase
    bool sent;
};

void PrintTo(const TSessionEndCase& c, std::ostream* os) { *os << c.name; }

class MailSessionEnd : public MailTest, public ::testing::WithParamInterface<TSessionEndCase> {};

TEST_P(MailSessionEnd, StopsTheMailAndTheChecks) {
    const TSessionEndCase& c = GetParam();
    StartServer({"--stall", c.stall});
    current = LogFile("LOG2011-03.LOG", "03\r\n");
    settings.OldLogFileName = current;
    settings.MailAddress[0] = A;
    // All four periods are due, but the abort should stop after the first mail.
    settings.MailEnable[0] = 30;
    clock.Set(At(2011, 3, 31, 14, 5));
    QObject owner;
    // The abort comes only once the server shows the phase under test.
    WhenServerSays(server, c.marker, &owner, [this] { mail->Abort(); });

    mail->RunChecks();

    // Only the hourly mail ever connected.
    EXPECT_EQ(server.Count("CONNECT"), 1);   // the other checks did not start a mail
    // The day and month checks never ran, so their stamps stay at zero.
    EXPECT_EQ(settings.LastDayMail, 0.0);
    EXPECT_EQ(settings.LastMonthMail, 0.0);
    if (c.sent) {
        EXPECT_EQ(MailEntries(), QStringList({"Message - Mail: Hour (" + A + ")"}));
        EXPECT_EQ(settings.LastHourMail, FromQDateTime(clock.Now()));
        EXPECT_EQ(saves, 1);
    } else {
        EXPECT_EQ(MailEntries(), QStringList({"Error - Mail: Session ended before the mail was sent (MailTo:" + A +
                                              " - " + current + ")"}));
        EXPECT_EQ(settings.LastHourMail, 0.0);
        EXPECT_EQ(saves, 0);
    }
    // Later mails fail at once, without connecting.
    EXPECT_FALSE(mail->SendTestMail(za::TMailSettings{"127.0.0.1", settings.MailPort, "", "", "", ""}, A));
    // The refused test mail never opened a connection.
    EXPECT_EQ(server.Count("CONNECT"), 1);
}

// The stall mode holds the server in one phase, and the marker shows that the phase has been
// reached.
INSTANTIATE_TEST_SUITE_P(Phases, MailSessionEnd,
                         ::testing::Values(TSessionEndCase{"WaitingForTheGreeting", "greet", "CONNECT", false},
                                           TSessionEndCase{"WaitingForTheAnswerToTheMessage", "data", "BODY", false},
                                           TSessionEndCase{"WaitingForTheAnswerToQuit", "quit", "QUIT", true}),
                         [](const ::testing::TestParamInfo<TSessionEndCase>& info) {
                             return std::string(info.param.name);
                         });

// One mail at a time. A test mail asked for while a scheduled mail waits
// for its server in the event loop goes out after it; asked for from inside
// libcurl's own wait it is refused with a clear entry, as the first mail's
// transfer cannot end while the second one runs on top of it.
TEST_F(MailTest, ATestMailDuringAScheduledMailGoesAfterItOrIsRefused) {
    // A second server that only the test mail uses, so its messages are counted apart.
    zt::TSmtpServer other;
    QDir().mkpath(dir.File("spool2"));
    const int otherPort = other.Start(dir.File("spool2"));
    ASSERT_GT(otherPort, 0);
    // Short time-outs, so the stalled scheduled mail ends quickly.
    mail->SetTimeouts(1000, 2000);
    const za::TMailSettings fields{"127.0.0.1", otherPort, "", "", "tech@shop.example", "Probe"};
    za::TSMTPInfo info;
    info.Host = "127.0.0.1";
    info.MailTo = A;

    struct {
        const char* stall;
        const char* marker;
        bool testMailSent;
    } cases[] = {{"greet", "CONNECT", true}, {"data", "BODY", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stall);
        // A fresh stalled server for each case. Both share one spool folder.
        zt::TSmtpServer stalled;
        info.Port = stalled.Start(dir.File("spool"), {"--stall", c.stall});
        ASSERT_GT(info.Port, 0);
        boxes.boxes.clear();
        const int before = other.Count("MAIL ");
        bool asked = false, testMailSent = false;
        QObject owner;
        // The marker decides which wait the scheduled mail is in when the test mail is asked for.
        WhenServerSays(stalled, c.marker, &owner, [&] {
            asked = true;
            testMailSent = mail->SendTestMail(fields, B);
        });

        // The stalled server never finishes, so the scheduled mail fails with a time-out.
        EXPECT_FALSE(mail->SendMail(info));

        ASSERT_TRUE(asked);
        EXPECT_EQ(testMailSent, c.testMailSent);
        if (c.testMailSent) {
            EXPECT_TRUE(other.WaitFor("MAIL ", before + 1));
            EXPECT_TRUE(boxes.boxes.isEmpty());
        } else {
            EXPECT_EQ(other.Count("MAIL "), before);
            ASSERT_EQ(boxes.boxes.size(), 1);
            // Only the refused test mail raises a box, and its text names the second recipient.
            EXPECT_EQ(boxes.boxes[0].text, "Mail: Another mail is being sent (MailTo:" + B + ")");
        }
        // The first mail ends as it would have alone: with its server's time-out.
        const QStringList entries = MailEntries();
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_TRUE(entries.last().startsWith("Error - Mail: ")) << entries.last().toStdString();
        EXPECT_TRUE(entries.last().contains(QRegularExpression(kTimeout))) << entries.last().toStdString();
        EXPECT_TRUE(entries.last().endsWith("(MailTo:" + A + ")")) << entries.last().toStdString();
    }
}

// While a test mail waits for its server, the scheduler's checks wait for
// the next tick: nothing is mailed, no stamp moves, nothing is saved.
TEST_F(MailTest, ChecksWaitForTheNextTickWhileATestMailIsOnItsWay) {
    // With no mode, the server never greets, so the test mail waits until its time-out.
    StartServer({"--stall"});
    mail->SetTimeouts(1000, 2000);
    current = LogFile("LOG2011-03.LOG", "03\r\n");
    settings.OldLogFileName = current;
    settings.MailAddress[0] = A;
    settings.MailEnable[0] = za::MailEveryHour;
    clock.Set(At(2011, 3, 31, 14, 5));
    QObject owner;
    // The checks run from inside the test mail's wait, on the scheduler's normal tick path.
    WhenServerSays(server, "CONNECT", &owner, [this] { mail->RunChecks(); });

    // The silent server makes the test mail fail by time-out.
    EXPECT_FALSE(mail->SendTestMail(za::TMailSettings{"127.0.0.1", settings.MailPort, "", "", "", ""}, B));
    EXPECT_EQ(settings.LastHourMail, 0.0);
    EXPECT_EQ(saves, 0);
    // Only the test mail connected. The checks opened no mail of their own.
    EXPECT_EQ(server.Count("CONNECT"), 1);
}

// MAIL/TLS as read from the settings file, and the value the mail uses.
TEST(MailTlsKey, ReadCaseInsensitivelyAndABadValueGivesTryWithANote) {
    // The value is trimmed and matched without regard to case. An unknown or empty value gives Try
    // and adds one note to LoadNotes.
    struct {
        const char* line;       // in [MAIL]; "" = no TLS key
        za::TMailTls tls;
        bool note;
    } cases[] = {
        {"", za::TMailTls::Try, false},        {"TLS=try", za::TMailTls::Try, false},
        {"TLS=Verify", za::TMailTls::Verify, false}, {"TLS= OFF ", za::TMailTls::Off, false},
        {"TLS=yes", za::TMailTls::Try, true},  {"TLS=", za::TMailTls::Try, true},
    };
    for (const auto& c : cases) {
        zt::TScratchDir dir;
        zt::WriteAll(dir.File("z.ini"), QByteArray("[MAIL]\r\nSERVER=mail.shop.example\r\n") + c.line + "\r\n");
        za::TIniFile ini(dir.File("z.ini"));
        za::TSettings settings;
        settings.Load(ini, 40000.0, "");
        zt::TRecordingChannel boxes;
        za::TFixedClock clock;
        za::TEventLog log(&boxes, &clock);
        // Built const: Options can be read without changing the scheduler.
        const za::TMailScheduler mail(log, settings, clock);
        EXPECT_EQ(mail.Options().Tls, c.tls) << c.line;
        // Exactly one note mentioning the TLS key must be present when a note is expected.
        const bool noted = settings.LoadNotes.filter("MAIL TLS=").size() == 1;
        EXPECT_EQ(noted, c.note) << c.line << ": " << settings.LoadNotes.join("|").toStdString();
    }
}

// The host is trimmed. Port 465 gives smtps. An IPv6 host is put in brackets unless it already has
// them.
TEST(SmtpUrl, ImplicitTlsOnPort465AndIpv6InBrackets) {
    const za::TSmtpOptions options;
    struct {
        const char* host;
        int port;
        const char* start;
    } cases[] = {
        {"mail.shop.example", 25, "smtp://mail.shop.example:25/"},
        {" mail.shop.example ", 587, "smtp://mail.shop.example:587/"},
        {"mail.shop.example", 465, "smtps://mail.shop.example:465/"},
        {"::1", 25, "smtp://[::1]:25/"},
        {"[::1]", 465, "smtps://[::1]:465/"},
    };
    for (const auto& c : cases) {
        const QByteArray url = za::SmtpUrl(c.host, c.port, options);
        EXPECT_TRUE(url.startsWith(c.start)) << c.host << " " << c.port << ": " << url.constData();
        // The URL must go on past "host:port/", with the name used in the greeting.
        EXPECT_GT(url.size(), qstrlen(c.start)) << "no name to greet with";
    }
}

// Implicit TLS against a real server that speaks TLS from the first byte (on
// its own port here, standing in for 465): the TLS key decides only whether
// the certificate is checked.
TEST_F(MailTest, ImplicitTlsSendsEncryptedAndVerifyChecksTheCertificate) {
    QString cert, key;
    ASSERT_TRUE(zt::TSmtpServer::MakeCertificate(dir.Path(), &cert, &key));
    StartServer({"--tls", cert, key, "--implicit-tls"});
    // The client is used directly, without the scheduler, so each option set can be given per
    // send.
    za::TSmtpClient client(&clock);
    za::TSMTPInfo info;
    info.Host = "127.0.0.1";
    info.Port = settings.MailPort;
    info.From = "logger@shop.example";
    info.MailTo = A;
    struct {
        za::TMailTls tls;
        QString caFile;
        bool sent;
    } cases[] = {{za::TMailTls::Try, "", true}, {za::TMailTls::Verify, "", false},
                 {za::TMailTls::Verify, cert, true}, {za::TMailTls::Off, "", true}};
    int received = 0;
    for (const auto& c : cases) {
        za::TSmtpOptions options;
        options.Tls = c.tls;
        options.CaFile = c.caFile;
        // Naming the server's port as the implicit-TLS port makes the client speak TLS from the
        // first byte there, as it would on 465.
        options.ImplicitTlsPort = settings.MailPort;
        QString error;
        EXPECT_EQ(client.Send(info, options, &error), c.sent) << int(c.tls) << " " << error.toStdString();
        if (c.sent) {
            ASSERT_TRUE(server.WaitFor("MAIL ", ++received));
            // Every sent case is encrypted, Off included, because this port requires TLS.
            EXPECT_TRUE(server.Mails().last()["tls"].toBool()) << int(c.tls);
        } else {
            // Only a failed certificate check stops the send, and the error says so.
            EXPECT_TRUE(error.contains("certificate")) << error.toStdString();
        }
    }
}

} // namespace
