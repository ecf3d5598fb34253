// The counter menu's commands through the application core, over the real
// serial port on a pseudo-terminal to the counter simulator: the frames, the
// closing box for each kind of answer (the firmware box in a real message
// box), the records that keep coming while a command waits, and requests held
// back during another wait. Also the dialogs behind the counter menu and the
// password that unlocks it: their texts through a caption file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/AppCore.h"
#include "app/PasswordDlg.h"
#include "app/QtMessageChannel.h"
#include "config/Clock.h"
#include "config/IniFile.h"
#include "link/ComPort.h"
#include "link/CounterCommands.h"
#include "link/CounterLink.h"
#include "setup/CounterSetupRf.h"
#include "setup/CounterSetupState.h"
#include "setup/IndgSetupFrame.h"
#include "setup/KundeTaellerSetup.h"
#include "setup/LokalSetupDlg.h"
#include "support/AppOptions.h"
#include "support/Simulator.h"
#include "support/TestSupport.h"

using namespace za;

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

struct TCommandRun {
    zt::TScratchDir dir;
    zt::TRecordingChannel boxes;
    TMessageChannel* channel = &boxes;   // where the core's boxes go
    TFixedClock clock{QDateTime(QDate(2011, 3, 31), QTime(14, 20, 0))};
    zt::TSimulator sim;
    std::unique_ptr<TAppCore> core;

    ~TCommandRun() {
        if (core) {
            core->RequestShutdown();
            core->Shutdown();
        }
    }
    void Start() {
        const QString slave = sim.Start();
        ASSERT_FALSE(slave.isEmpty());
        zt::WriteAll(dir.File("zentrellapp.ini"),
                     ("[SETUP]\r\nCOMPORT=1\r\nCOMPORT_DEVICE=" + slave + "\r\nLOGFILEPATH=" + dir.Path() +
                      "\r\nLOGFILEPREFIX=LOG\r\nLOGFILEEXT=.LOG\r\n")
                         .toLatin1());
        const TAppOptions o = zt::AppOptions(dir.Path(), &clock, channel);
        core = std::make_unique<TAppCore>(o);
        ASSERT_TRUE(core->Start());
        core->CompleteStartup();
        ASSERT_TRUE(core->Comport()->Open());
        ASSERT_FALSE(sim.WaitForEvent("PORT open").isEmpty());
        ASSERT_TRUE(boxes.boxes.isEmpty()) << boxes.Texts().join("|").toStdString();
    }
    TCounterCommands& Commands() { return *core->Commands(); }
    // Runs a command; returns its box text, "" when none came. waited: the
    // command was still waiting for an answer after the counter had received
    // frameName (with the port closed: once its wait had begun), so it did
    // not give up before the counter could have answered.
    QString Run(void (TCounterCommands::*command)(), const QString& frameName = QString(), bool* waited = nullptr) {
        boxes.boxes.clear();
        const int before = sim.CountEvents("RX " + frameName);
        bool sawWait = false;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            const bool frameIn = !core->Comport()->Open() || sim.CountEvents("RX " + frameName) > before;
            if (frameIn && core->Link()->Waiting()) sawWait = true;
        });
        look.start();
        (Commands().*command)();
        if (waited) *waited = sawWait;
        return boxes.boxes.size() == 1 ? boxes.boxes[0].text : QString();
    }
};

struct TCommandCase {
    const char* name;
    void (TCounterCommands::*run)();
    const char* frame;   // what the counter receives, byte for byte
    const char* ok;
    const char* failed;
};

const TCommandCase kCommands[] = {
    {"SetClock", &TCounterCommands::aSetClockExecute, "02 0B 12 0B 03 1F 0E 14 00 8F 03", "Clock set ok",
     "Could not set clock"},
    {"TestMode", &TCounterCommands::aTestModeOnExecute, "02 06 23 01 D1 03", "Test mode activated ok",
     "Could not activate test mode"},
    {"TestMode", &TCounterCommands::aTestModeOffExecute, "02 06 23 00 D2 03", "Test mode deactivated ok",
     "Could not deactivate test mode"},
    {"ClearFifoAndCounts", &TCounterCommands::aClearFifoAndCountsExecute, "02 05 22 D4 03",
     "Fifo and counters are reset ok", "Could not reset fifo and counters"},
    {"ReadFwInfo", &TCounterCommands::aReadFWVersionExecute,
     "02 05 17 DF 03", "FW Info:\rVersion: 1.05\rDate: 2011-03-31", "Could not read FW information"},
};

} // namespace

TEST(CounterCommands, FramesAndBoxesOnAckNakAndSilence) {
    TCommandRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    for (const TCommandCase& c : kCommands) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run.sim.Command("mode ack"));
        const int before = run.sim.ReceivedFrames(c.name).size();
        EXPECT_EQ(run.Run(c.run), c.ok);
        EXPECT_EQ(run.boxes.boxes.value(0).kind, TBoxKind::Information);
        const auto frames = run.sim.ReceivedFrames(c.name);
        ASSERT_EQ(frames.size(), before + 1);
        EXPECT_EQ(zt::TSimulator::ToHex(frames.last()), c.frame);

        ASSERT_TRUE(run.sim.Command("mode nak"));
        EXPECT_EQ(run.Run(c.run), c.failed);
        EXPECT_EQ(run.boxes.boxes.value(0).kind, TBoxKind::Warning);

        ASSERT_TRUE(run.sim.Command("mode silent"));
        bool waited = false;
        EXPECT_EQ(run.Run(c.run, c.name, &waited), c.failed);
        EXPECT_TRUE(waited) << "gives the counter its time to answer";
    }
    // The firmware box is three lines.
    ASSERT_TRUE(run.sim.Command("mode ack"));
    ASSERT_TRUE(run.sim.Command("fw 2.10 2024-12-01"));
    EXPECT_EQ(run.Run(&TCounterCommands::aReadFWVersionExecute).split('\r'),
              (QStringList{"FW Info:", "Version: 2.10", "Date: 2024-12-01"}));
}

TEST(CounterCommands, PortClosedGivesTheFailureBoxAndNothingElse) {
    TCommandRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    run.core->Comport()->SetOpen(false);
    ASSERT_FALSE(run.sim.WaitForEvent("PORT closed").isEmpty());
    const QString logBefore = zt::ReadAll(run.dir.File("zentrellapp.log"));
    for (const TCommandCase& c : kCommands) {
        SCOPED_TRACE(c.name);
        bool waited = false;
        EXPECT_EQ(run.Run(c.run, c.name, &waited), c.failed);
        EXPECT_EQ(run.boxes.boxes.value(0).kind, TBoxKind::Warning);
        EXPECT_TRUE(waited) << "the box comes after the wait";
    }
    EXPECT_EQ(zt::ReadAll(run.dir.File("zentrellapp.log")), logBefore);
    EXPECT_FALSE(run.core->Comport()->Open()) << "no reopen attempt either";
}

TEST(CounterCommands, DataSendsATestRecordStampedWithThePcsHour) {
    TCommandRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    run.Commands().Button1Click();
    EXPECT_FALSE(run.sim.WaitForEvent("RX LogRecord").isEmpty());
    const auto frames = run.sim.ReceivedFrames("LogRecord");
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(zt::TSimulator::ToHex(frames[0]), "02 10 10 0E 1F 03 DB 07 01 00 02 00 03 00 C3 03");
    EXPECT_TRUE(run.boxes.boxes.isEmpty());
}

TEST(CounterCommands, ARecordArrivingWhileACommandWaitsIsStoredAndAcknowledged) {
    TCommandRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    ASSERT_TRUE(run.sim.Command("mode silent"));   // the command waits its whole second
    int ackedWhenTheBoxCame = -1;
    QString storedWhenTheBoxCame;
    run.boxes.whileOpen = [&] {
        ackedWhenTheBoxCame = run.sim.AckedCount();
        storedWhenTheBoxCame = zt::ReadAll(run.dir.File("LOG.LOG"));
    };
    // Queued from inside the wait.
    QTimer::singleShot(0, [&] { run.sim.Command("record 14 31 3 2011 7 8 9"); });
    EXPECT_EQ(run.Run(&TCounterCommands::aSetClockExecute), "Could not set clock");
    EXPECT_EQ(ackedWhenTheBoxCame, 1);
    EXPECT_EQ(storedWhenTheBoxCame, "14,31,03,2011,    7,    8,    9\r\n");
}

// A command asked for while another one waits goes out only after that wait
// has ended, so each box reports its own command's answer.
TEST(CounterCommands, ASecondCommandWaitsForTheFirstsAnswer) {
    TCommandRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    // The answer comes late, so it cannot be in before the wait has begun.
    ASSERT_TRUE(run.sim.Command("delay 300"));
    run.sim.ClearEvents();
    // From the menu, inside the first command's wait.
    int heldBack = -1;
    QTimer::singleShot(0, [&] {
        run.Commands().aTestModeOnExecute();
        run.Commands().aTestModeOnExecute();   // asked twice while held back: sent once
        heldBack = run.Commands().Pending();
    });
    run.Commands().aSetClockExecute();
    EXPECT_EQ(heldBack, 1);
    // Nothing left to send: no third box can come.
    ASSERT_TRUE(zt::WaitUntil([&] { return run.Commands().Pending() == 0 && !run.Commands().Busy(); }, 10000));
    EXPECT_EQ(run.boxes.Texts(), (QStringList{"Clock set ok", "Test mode activated ok"}));

    // The second frame went out after the counter had answered the first.
    run.sim.Status();   // a round trip: everything the simulator printed before is in
    QStringList order;
    for (const QString& e : run.sim.Events()) {
        if (e.startsWith("RX SetClock")) order << "SetClock";
        else if (e.startsWith("RX TestMode")) order << "TestMode";
        else if (e.startsWith("SENT 0 02 05 06 F0 03")) order << "Ack";
    }
    EXPECT_EQ(order, (QStringList{"SetClock", "Ack", "TestMode", "Ack"}));
}

// The same holds for a wait of someone else (a setup dialog reading the counter).
TEST(CounterCommands, ACommandWaitsForAnotherConversationWithTheCounter) {
    TCommandRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    ASSERT_TRUE(run.sim.Command("mode silent"));
    run.sim.ClearEvents();
    bool sentDuringTheWait = false;
    run.Commands().RunExclusive([&] {
        QTimer::singleShot(0, [&] { run.Commands().aReadFWVersionExecute(); });
        run.core->Link()->WaitForAck();   // nothing answers: a second
        sentDuringTheWait = run.sim.CountEvents("RX ReadFwInfo") > 0;
        run.sim.Command("mode ack");
    });
    ASSERT_TRUE(zt::WaitUntil([&] { return run.boxes.boxes.size() == 1; }, 5000));
    EXPECT_FALSE(sentDuringTheWait);
    EXPECT_EQ(run.boxes.boxes[0].text, "FW Info:\rVersion: 1.05\rDate: 2011-03-31");
}

// Two clicks on one menu entry during another command's wait: a request held
// back under a key is queued once; requests without a key every time.
TEST(CounterCommands, AKeyedRequestHeldBackTwiceRunsOnce) {
    TCommandRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    ASSERT_TRUE(run.sim.Command("delay 300"));
    int setupRuns = 0, plainRuns = 0, heldBack = -1;
    QTimer::singleShot(0, [&] {
        for (int click = 0; click < 2; ++click) {
            run.Commands().RunExclusive([&] { ++setupRuns; }, "aKundeTaellerSetup");
            run.Commands().RunExclusive([&] { ++plainRuns; });
        }
        heldBack = run.Commands().Pending();
    });
    run.Commands().aSetClockExecute();
    EXPECT_EQ(heldBack, 3);
    ASSERT_TRUE(zt::WaitUntil([&] { return run.Commands().Pending() == 0 && !run.Commands().Busy(); }, 10000));
    EXPECT_EQ(setupRuns, 1);
    EXPECT_EQ(plainRuns, 2);
    // Once it has run, the same key may be asked for again.
    run.Commands().RunExclusive([&] { ++setupRuns; }, "aKundeTaellerSetup");
    EXPECT_EQ(setupRuns, 2);
}

// A device that refuses the write: its own error in an error box at once, not
// the command's failure box after a wait.
TEST(CounterCommands, AWriteTheDeviceRefusesShowsTheDevicesError) {
    TCommandRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    run.sim.Stop();   // the far end of the line is gone; the port has not noticed yet
    bool waited = false;
    const QString text = run.Run(&TCounterCommands::aTestModeOnExecute, "TestMode", &waited);
    ASSERT_EQ(run.boxes.boxes.size(), 1) << run.boxes.Texts().join("|").toStdString();
    EXPECT_EQ(run.boxes.boxes[0].kind, TBoxKind::Error);
    EXPECT_TRUE(text.startsWith(run.sim.SlavePath() + ": ")) << text.toStdString();
    EXPECT_FALSE(waited);
}

// The "\r" line breaks of the firmware box are line breaks in a real box.
TEST(CounterCommands, TheFirmwareBoxShowsThreeLines) {
    TQtMessageChannel realBoxes;
    QString shown;
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    closer.start();
    TCommandRun run;
    run.channel = &realBoxes;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    run.Commands().aReadFWVersionExecute();
    ASSERT_TRUE(zt::WaitUntil([&] { return !shown.isEmpty(); }, 10000));
    EXPECT_EQ(shown.split('\n'), (QStringList{"FW Info:", "Version: 1.05", "Date: 2011-03-31"}));
}

TEST(PasswordDialog, MaskedFieldAndOkIsTheDefaultButton) {
    TPasswordDlg d;
    EXPECT_EQ(d.windowTitle(), "Password");
    EXPECT_EQ(d.edPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.btOk->text(), "&Ok");
    EXPECT_TRUE(d.btOk->isDefault());
    QString masked;
    QTimer::singleShot(0, &d, [&] {
        QTest::keyClicks(d.edPassword, "secret");
        masked = d.edPassword->displayText();
        QTest::keyClick(d.edPassword, Qt::Key_Return);   // the default button takes it
        if (d.isVisible()) d.reject();
    });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_EQ(masked, "******");
    EXPECT_EQ(d.edPassword->text(), "secret");
}

// The password dialog and the two counter setup dialogs, as they are after
// use: a dump and its reload change nothing, the dump holds no password and
// no channel name, a translated key changes its own control only, and the
// input frames' texts stay out of the caption file.
TEST(CounterDialogs, CaptionDumpReloadsUnchangedAndOneKeyChangesItsControl) {
    zt::TScratchDir dir;
    struct TBoxesOfTheCaptions {
        zt::TRecordingChannel boxes;
        TBoxesOfTheCaptions() { TSmartForm::SetMessageChannel(&boxes); }
        ~TBoxesOfTheCaptions() { TSmartForm::SetMessageChannel(nullptr); }
    } scope;
    zt::TRecordingChannel& boxes = scope.boxes;
    TCounterLink link(nullptr, nullptr);
    TCounterSetupState counter;
    counter.ChannelName = [](int i) { return QStringList{"Entrance", "", "Garden", "Back"}.value(i); };
    TRfSetupState rf;
    TPasswordDlg password;
    TKundeTaellerSetup setup(counter, link);
    TLokalSetupDlg local(rf, link, &boxes);
    counter.SetInputSetup({1, 3, 5});
    password.edPassword->setText("zolkarbenti4716");
    local.edPassword->setText("618204");

    const QStringList sections{"TPasswordDlg", "TKundeTaellerSetup", "TLokalSetupDlg"};
    auto entries = [&](const QString& file) {
        TIniFile ini(file);
        QMap<QString, QString> out;
        for (const QString& s : sections)
            for (const QString& k : ini.ReadSection(s)) out[s + "/" + k] = ini.ReadString(s, k, QString());
        return out;
    };
    auto dump = [&](const QString& name) {
        TIniFile f(dir.File(name));
        SaveCaptionsAll(&f);
        return entries(dir.File(name));
    };

    const auto first = dump("first.cap");
    EXPECT_EQ(first.value("TPasswordDlg/FORM_CAPTION"), "Password");
    EXPECT_EQ(first.value("TPasswordDlg/Label1_CAPTION"), "Password");
    EXPECT_EQ(first.value("TKundeTaellerSetup/FORM_CAPTION"), "Paxor Setup");
    EXPECT_EQ(first.value("TKundeTaellerSetup/tsOther_CAPTION"), "Other");
    EXPECT_EQ(first.value("TKundeTaellerSetup/GroupBox1_CAPTION"), "Log Interval");
    EXPECT_EQ(first.value("TLokalSetupDlg/Label6_CAPTION"), "Feature Password");
    EXPECT_EQ(first.value("TLokalSetupDlg/edPassword_CAPTION", "<missing>"), "");
    EXPECT_FALSE(TIniFile(dir.File("first.cap")).SectionExists("TIndgSetupFrame"));
    const QString text = zt::ReadAll(dir.File("first.cap"));
    for (const char* secret : {"zolkarbenti4716", "618204", "Entrance", "Garden"})
        EXPECT_FALSE(text.contains(secret)) << secret;
    EXPECT_EQ(password.edPassword->text(), "zolkarbenti4716") << "the dump leaves the field as it was";
    EXPECT_EQ(local.edPassword->text(), "618204");

    {
        TIniFile in(dir.File("first.cap"));
        LoadCaptionsAll(&in);
    }
    EXPECT_EQ(dump("reloaded.cap"), first);

    zt::WriteAll(dir.File("da.cap"), "[TPasswordDlg]\r\nbtCancel_CAPTION=&Annuller\r\n"
                                     "[TKundeTaellerSetup]\r\nbtReload_CAPTION=&Genindlaes\r\n"
                                     "[TIndgSetupFrame]\r\ncbInv_CAPTION=Inverter indgang\r\n"
                                     "GroupBox1_CAPTION=not a channel name\r\n"
                                     "[TLokalSetupDlg]\r\nLabel5_CAPTION=RF-kanal\r\n");
    {
        TIndgSetupFrame* const before = setup.InputFrames.value(0);
        TIniFile in(dir.File("da.cap"));
        LoadCaptionsAll(&in);
        EXPECT_EQ(setup.InputFrames.value(0), before);
    }
    EXPECT_EQ(password.btCancel->text(), "&Annuller");
    EXPECT_EQ(setup.btReload->text(), "&Genindlaes");
    EXPECT_EQ(local.Label5->text(), "RF-kanal");
    counter.SetInputSetup({1, 3, 5, 0});   // a fourth frame, built after the load
    ASSERT_EQ(setup.InputFrames.size(), 4);
    const QStringList titles{"Entrance", "???", "Garden", "Back"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(setup.InputFrames[i]->cbInv->text(), "Invert input");
        EXPECT_EQ(setup.InputFrames[i]->GroupBox1->title(), titles[i]);
    }
    auto expected = first;
    expected["TPasswordDlg/btCancel_CAPTION"] = "&Annuller";
    expected["TKundeTaellerSetup/btReload_CAPTION"] = "&Genindlaes";
    expected["TLokalSetupDlg/Label5_CAPTION"] = "RF-kanal";
    expected["TKundeTaellerSetup/hhh3_CAPTION"] = "";
    expected["TKundeTaellerSetup/hhh3_HINT"] = "";
    EXPECT_EQ(dump("translated.cap"), expected);
    EXPECT_TRUE(boxes.boxes.isEmpty());
}
