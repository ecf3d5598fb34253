// The counter menu's commands through the application core, over the real
// serial port on a pseudo-terminal to the counter simulator: the frames, the
// closing box for each kind of answer, and the records that keep coming while
// a command waits.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include "app/AppCore.h"
#include "config/Clock.h"
#include "link/ComPort.h"
#include "link/CounterCommands.h"
#include "link/CounterLink.h"
#include "support/Simulator.h"
#include "support/TestSupport.h"

using namespace za;

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

struct TCommandRun {
    zt::TScratchDir dir;
    zt::TRecordingChannel boxes;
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
        TAppOptions o;
        o.Paths = TAppPaths(dir.Path(), "zentrellapp");
        o.Clock = &clock;
        o.Boxes = &boxes;
        o.SysfsRoot = dir.File("no-sysfs");
        core = std::make_unique<TAppCore>(o);
        ASSERT_TRUE(core->Start());
        core->CompleteStartup();
        ASSERT_TRUE(core->Comport()->Open());
        ASSERT_FALSE(sim.WaitForEvent("PORT open").isEmpty());
        ASSERT_TRUE(boxes.boxes.isEmpty()) << boxes.Texts().join("|").toStdString();
    }
    TCounterCommands& Commands() { return *core->Commands(); }
    // Runs a command; returns its box text, "" when none came.
    QString Run(void (TCounterCommands::*command)(), qint64* elapsedMs = nullptr) {
        boxes.boxes.clear();
        QElapsedTimer t;
        t.start();
        (Commands().*command)();
        if (elapsedMs) *elapsedMs = t.elapsed();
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
        qint64 ms = 0;
        EXPECT_EQ(run.Run(c.run, &ms), c.failed);
        EXPECT_GE(ms, 950) << "gives the counter its second";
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
        qint64 ms = 0;
        EXPECT_EQ(run.Run(c.run, &ms), c.failed);
        EXPECT_EQ(run.boxes.boxes.value(0).kind, TBoxKind::Warning);
        EXPECT_GE(ms, 950);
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
    QTimer::singleShot(100, [&] { run.sim.Command("record 14 31 3 2011 7 8 9"); });
    EXPECT_EQ(run.Run(&TCounterCommands::aSetClockExecute), "Could not set clock");
    EXPECT_EQ(ackedWhenTheBoxCame, 1);
    EXPECT_EQ(storedWhenTheBoxCame, "14,31,03,2011,    7,    8,    9\r\n");
}

// A command asked for while another one waits goes out only after that wait
// has ended, so each box reports its own command's answer.
TEST(CounterCommands, ASecondCommandWaitsForTheFirstsAnswer) {
    TCommandRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    ASSERT_TRUE(run.sim.Command("delay 400"));
    run.sim.ClearEvents();
    // From the menu, inside the first command's wait.
    QTimer::singleShot(100, [&] {
        run.Commands().aTestModeOnExecute();
        run.Commands().aTestModeOnExecute();   // asked twice while held back: sent once
    });
    run.Commands().aSetClockExecute();
    EXPECT_EQ(run.Commands().Pending(), 1);
    ASSERT_TRUE(zt::WaitUntil([&] { return run.boxes.boxes.size() >= 2 && !run.Commands().Busy(); }, 5000));
    zt::WaitUntil([] { return false; }, 600);
    EXPECT_EQ(run.boxes.Texts(), (QStringList{"Clock set ok", "Test mode activated ok"}));

    // The second frame went out after the counter had answered the first.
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
        QTimer::singleShot(100, [&] { run.Commands().aReadFWVersionExecute(); });
        run.core->Link()->WaitForAck();   // nothing answers: a second
        sentDuringTheWait = run.sim.CountEvents("RX ReadFwInfo") > 0;
        run.sim.Command("mode ack");
    });
    ASSERT_TRUE(zt::WaitUntil([&] { return run.boxes.boxes.size() == 1; }, 5000));
    EXPECT_FALSE(sentDuringTheWait);
    EXPECT_EQ(run.boxes.boxes[0].text, "FW Info:\rVersion: 1.05\rDate: 2011-03-31");
}
