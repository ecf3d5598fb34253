// Mail in the whole program: the finished log file goes out at the first tick,
// a stalled SMTP server holds back neither the Ack of a record nor the
// shutdown, and the test mail dialog sends to the chosen address.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPixmap>
#include <QDir>
#include <QJsonArray>
#include <QPushButton>
#include <QTimer>
#include <csignal>

#include "app/TestMailToDlg.h"
#include "config/Clock.h"
#include "config/Settings.h"
#include "export/MailScheduler.h"
#include "logdata/EventLog.h"
#include "support/AppProcess.h"
#include "support/Simulator.h"
#include "support/SmtpServer.h"
#include "support/TestSupport.h"

namespace {

using zt::IniValue;
using zt::TAppProcess;
using zt::WriteIni;

QString MailSection(int port, const QString& extra) {
    return "[MAIL]\r\nSERVER=127.0.0.1\r\nPORT=" + QString::number(port) +
           "\r\nFROM=logger@shop.example\r\nSUBJECT=Counts\r\nBODY=Monthly file\r\nADDRESS0=a@shop.example\r\n" + extra;
}

TEST(EndToEndMail, FinishedLogFileIsMailedAtTheFirstTickAndTheNameSaved) {
    zt::TScratchDir dir;
    const QString folder = dir.Path();
    QDir().mkpath(folder + "/spool");
    zt::TSmtpServer server;
    const int port = server.Start(folder + "/spool");
    ASSERT_GT(port, 0);
    const QByteArray march = "00,14,31,03,2011,   12,    0,    5\r\n";
    zt::WriteAll(folder + "/LOG2011-03.LOG", march);
    // Stopped over the month's end: the March file waits to be mailed.
    WriteIni(folder, "OLDLOGFILENAME=" + folder + "/LOG2011-03.LOG\r\n" + MailSection(port, "ENABLE0=1\r\n"));
    zt::TSimulator sim;
    ASSERT_FALSE(sim.Start({"--link", folder + "/counter.tty"}).isEmpty());
    TAppProcess app(folder, "2011-04-01T10:00:00");

    ASSERT_TRUE(server.WaitFor("MAIL ", 1, 15000)) << app.Stderr().toStdString();
    const QJsonObject m = zt::TSmtpServer::ParseMail(server.Mails()[0]["file"].toString());
    EXPECT_EQ(m["body"].toString(), "Monthly file");
    const QJsonArray atts = m["attachments"].toArray();
    ASSERT_EQ(atts.size(), 1);
    EXPECT_EQ(atts[0]["filename"].toString(), "LOG2011-03.LOG");
    EXPECT_EQ(QByteArray::fromBase64(atts[0]["data"].toString().toLatin1()), march);
    const QString ini = folder + "/zentrellapp.ini";
    EXPECT_TRUE(zt::WaitUntil([&] { return IniValue(ini, "OLDLOGFILENAME") == folder + "/LOG2011-04.LOG"; }));

    app.Signal(SIGTERM);
    ASSERT_TRUE(app.WaitForExit(10000));
    const QString log = zt::ReadAll(folder + "/zentrellapp.log");
    EXPECT_TRUE(log.contains("Message - Mail: New log file name (a@shop.example)")) << log.toStdString();
    EXPECT_EQ(server.Count("MAIL "), 1);
}

// A server that stalls in any phase of the mail: a record that comes
// meanwhile is acknowledged while the mail still waits (libcurl waits on its
// own for the answers to the message and to QUIT), and a session end stops
// the mail and runs the whole shutdown. A mail stopped at QUIT has gone out.
struct TStallCase {
    const char* name;
    const char* stall;      // smtp_server.py --stall mode
    const char* marker;     // the server's line that shows the phase
    bool sent;
};

void PrintTo(const TStallCase& c, std::ostream* os) { *os << c.name; }

class EndToEndMailStall : public ::testing::TestWithParam<TStallCase> {};

TEST_P(EndToEndMailStall, RecordIsAcknowledgedWhileTheMailWaitsAndTheShutdownEndsIt) {
    const TStallCase& c = GetParam();
    zt::TScratchDir dir;
    const QString folder = dir.Path();
    zt::TSmtpServer server;
    const int port = server.Start(folder, {"--stall", c.stall});
    ASSERT_GT(port, 0);
    WriteIni(folder, MailSection(port, "ENABLE0=2\r\n"));   // hourly: due at the first tick
    zt::TSimulator sim;
    ASSERT_FALSE(sim.Start({"--link", folder + "/counter.tty"}).isEmpty());
    TAppProcess app(folder, "2011-03-31T14:05:00");
    ASSERT_TRUE(sim.WaitForEvent("PORT open", 10000).startsWith("PORT open")) << app.Stderr().toStdString();
    const QString eventLog = folder + "/zentrellapp.log";
    auto mailEntries = [&] { return zt::ReadAll(eventLog).count(" - Mail: "); };

    ASSERT_TRUE(server.WaitFor(c.marker, 1, 30000)) << app.Stderr().toStdString();
    ASSERT_TRUE(sim.Command("record 14 31 3 2011 12 0 5"));
    ASSERT_TRUE(zt::WaitUntil([&] { return sim.AckedCount() == 1; }, 30000)) << sim.Events().join("\n").toStdString();
    // The Ack came while the mail had not ended: it has left no entry yet.
    EXPECT_EQ(mailEntries(), 0) << zt::ReadAll(eventLog).toStdString();
    EXPECT_EQ(zt::ReadAll(folder + "/LOG2011-03.LOG"), "14,31,03,2011,   12,    0,    5\r\n");

    app.Signal(SIGTERM);
    ASSERT_TRUE(app.WaitForExit(30000)) << "the mail held back the shutdown";
    const QString log = zt::ReadAll(eventLog);
    EXPECT_EQ(mailEntries(), 1) << log.toStdString();
    const QString hour = IniValue(folder + "/zentrellapp.ini", "HOUR");
    if (c.sent) {
        EXPECT_TRUE(log.contains("Message - Mail: Hour (a@shop.example)")) << log.toStdString();
        EXPECT_GT(hour.toDouble(), 40000.0) << hour.toStdString();
    } else {
        EXPECT_TRUE(log.contains("Error - Mail: Session ended before the mail was sent (MailTo:a@shop.example - "))
            << log.toStdString();
        // Not sent, so still due: the stamp stays at "never".
        EXPECT_EQ(hour.toDouble(), 0.0);
    }
    EXPECT_TRUE(zt::ReadLines(eventLog).last().endsWith("Message - Program ended normally")) << log.toStdString();
    EXPECT_EQ(server.Count("CONNECT"), 1);
}

INSTANTIATE_TEST_SUITE_P(Phases, EndToEndMailStall,
                         ::testing::Values(TStallCase{"ServerNeverGreets", "greet", "CONNECT", false},
                                           TStallCase{"ServerNeverAnswersTheMessage", "data", "BODY", false},
                                           TStallCase{"ServerNeverAnswersQuit", "quit", "QUIT", true}),
                         [](const ::testing::TestParamInfo<TStallCase>& info) { return std::string(info.param.name); });

class TestMailDialog : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(dir.File("spool"));
        log.SetFileName(dir.File("e.log"));
        unsaved.MailAddress[0] = "";
        unsaved.MailAddress[1] = "b@shop.example";
        unsaved.MailAddress[3] = "d@shop.example";
        unsaved.MailServer = "127.0.0.1";
        unsaved.MailFrom = "tech@shop.example";
        unsaved.MailSubject = "Probe";
    }
    zt::TScratchDir dir;
    zt::TRecordingChannel boxes;
    za::TFixedClock clock;
    za::TEventLog log{&boxes, &clock};
    za::TSettings saved;   // what the scheduler would mail with: not used here
    za::TMailScheduler mail{log, saved, clock};
    za::TSettings unsaved;
    zt::TSmtpServer server;
};

TEST_F(TestMailDialog, OffersTheShownAddressesAndSendsToTheTypedOne) {
    unsaved.MailPort = server.Start(dir.File("spool"));
    ASSERT_GT(unsaved.MailPort, 0);
    za::TTestMailToDlg dlg;
    QStringList offered;
    // The real modal loop: a person picks the list, types an address and presses OK.
    QTimer::singleShot(100, &dlg, [&] {
        for (int i = 0; i < dlg.cbMailTo->count(); ++i) offered << dlg.cbMailTo->itemText(i);
        dlg.cbMailTo->setEditText("typed@shop.example");
        // ZA_SCREENSHOT_DIR=<folder>: a picture of the dialog as the user sees it.
        if (!qEnvironmentVariableIsEmpty("ZA_SCREENSHOT_DIR"))
            dlg.grab().save(qEnvironmentVariable("ZA_SCREENSHOT_DIR") + "/screenshot-testmailto.png");
        dlg.btOk->click();
    });
    EXPECT_TRUE(za::SendTestMail(dlg, mail, unsaved));
    EXPECT_EQ(offered, QStringList({"b@shop.example", "d@shop.example"}));
    EXPECT_EQ(dlg.windowTitle(), "Test Mail To");
    ASSERT_TRUE(server.WaitFor("MAIL "));
    const QJsonObject envelope = server.Mails()[0];
    EXPECT_EQ(envelope["rcpt_tos"].toArray().at(0).toString(), "typed@shop.example");
    const QJsonObject m = zt::TSmtpServer::ParseMail(envelope["file"].toString());
    EXPECT_EQ(m["body"].toString(), "This is a test of ZentrellApp SMTP settings");
    EXPECT_EQ(m["subject"].toString(), "Probe");
    EXPECT_TRUE(boxes.boxes.isEmpty());

    // Cancel sends nothing.
    const bool sent = za::SendTestMail(dlg, mail, unsaved, [](za::TTestMailToDlg&) { return false; });
    EXPECT_FALSE(sent);
    EXPECT_EQ(server.Count("CONNECT"), 1);
}

TEST_F(TestMailDialog, FailureShowsTheEntryInAnErrorBox) {
    unsaved.MailPort = zt::ClosedPort();
    za::TTestMailToDlg dlg;
    EXPECT_FALSE(za::SendTestMail(dlg, mail, unsaved, [](za::TTestMailToDlg& d) {
        d.cbMailTo->setCurrentIndex(0);
        return true;
    }));
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].kind, za::TBoxKind::Error);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("Mail: ")) << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(boxes.boxes[0].text.endsWith("(MailTo:b@shop.example)")) << boxes.boxes[0].text.toStdString();
}

} // namespace
