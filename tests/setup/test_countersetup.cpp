// The people counter setup dialog against the counter simulator: the real
// serial port on a pseudo-terminal, the real link and real widgets.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "config/Clock.h"
#include "config/IniFile.h"
#include "link/ComPort.h"
#include "link/CounterLink.h"
#include "logdata/Channels.h"
#include "logdata/EventLog.h"
#include "logdata/LogStore.h"
#include "logdata/RecordHandler.h"
#include "logdata/Spool.h"
#include "setup/CounterSetupState.h"
#include "setup/IndgSetupFrame.h"
#include "setup/KundeTaellerSetup.h"
#include "support/Simulator.h"
#include "support/TestSupport.h"

using namespace za;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// What the application core does with the setup answers.
class TRouting : public TCounterHandlers {
public:
    // Passes the counter's setup answers to the setup state. Records go to onRecord when a test
    // sets it and are dropped otherwise.
    explicit TRouting(TCounterSetupState& s) : state(s) {}
    void SetInputSetup(const QVector<uint8_t>& b) override { state.SetInputSetup(b); }
    void SetLogInterval(int m) override { state.SetLogInterval(m); }
    void SetSetupFormat(int f) override { state.SetSetupFormat(f); }
    void HandleLogRecord(const TLogRecordData& r) override {
        if (onRecord) onRecord(r);
    }
    TCounterSetupState& state;
    std::function<void(const TLogRecordData&)> onRecord;
};

// Hex text in the simulator's own format, so frames compare as strings such as "02 05 14 E2 03".
QString Hex(const QByteArray& b) { return zt::TSimulator::ToHex(b); }

// The captions a button shows while the event loop runs (a flash runs its
// own loop for a second), each change once, in order, up to the present one;
// onChange sees each new one.
class TCaptionWatch {
public:
    // The 5 ms timer fires only while an event loop runs, such as the one a flash spins. The
    // starting caption is taken at construction.
    explicit TCaptionWatch(QAbstractButton* button, std::function<void(const QString&)> onChange = {})
        : button_(button), onChange_(std::move(onChange)) {
        shown_ << button->text();
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start();
    }
    QStringList Shown() {
        // A last look, so the present caption is included even if no tick came after it changed.
        Look();
        return shown_;
    }

private:
    void Look() {
        const QString now = button_->text();
        // Only changes are kept, so a flash and its return give three entries: caption, flashed
        // caption, caption.
        if (now == shown_.last()) return;
        shown_ << now;
        // onChange runs inside a timer tick, that is inside the flash's loop, which is how a test
        // can click during a flash.
        if (onChange_) onChange_(now);
    }
    QAbstractButton* button_;
    std::function<void(const QString&)> onChange_;
    QTimer timer_;
    QStringList shown_;
};

class CounterSetup : public ::testing::Test {
protected:
    CounterSetup() { log.SetFileName(scratch.File("events.log")); }
    // The simulator gets its setup bytes before the port opens. Waiting for port=open makes sure
    // it sees the port before the link sends anything. The link then runs with three channels and
    // TRouting.
    void StartSim(const QStringList& args, const QString& setupBytes = "01 03 05") {
        const QString path = sim.Start(args);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(sim.Command("setup " + setupBytes));
        port.DeviceOverride = path;
        QString err;
        ASSERT_TRUE(port.SetOpen(true, &err)) << err.toStdString();
        ASSERT_TRUE(zt::WaitUntil([&] { return sim.Status().contains("port=open"); }));
        link.SetChannelCount(3);
        link.SetHandlers(&routing);
        link.SetRunning(true);
        state.ChannelName = [](int i) { return QStringList{"Entrance", "", "Garden"}.value(i); };
    }
    // The frames of type name the simulator received, as hex.
    QStringList Received(const QString& name) {
        sim.Status();   // a round trip: everything the simulator printed before is in
        QStringList out;
        for (const QByteArray& f : sim.ReceivedFrames(name)) out << Hex(f);
        return out;
    }
    // Status is a space-separated list of key=value pairs. Returns the text after key=, or an
    // empty string when the key is absent.
    QString StatusValue(const QString& key) {
        for (const QString& part : sim.Status().split(' '))
            if (part.startsWith(key + '=')) return part.mid(key.size() + 1);
        return QString();
    }
    zt::TSimulator sim;
    TComPort port;
    TCounterLink link{&port, nullptr};
    TCounterSetupState state;
    TRouting routing{state};
    zt::TScratchDir scratch;
    zt::TRecordingChannel boxes;
    TEventLog log{&boxes};
    // aKundeTaellerSetupExecute disables this action while the dialog is shown and enables it
    // again afterwards, as the tests check.
    QAction action{"&Setup"};
};

// Both cases read setup 01 03 05. Each frame follows the rule of the read request 02 05 14 E2 03:
// the length counts the whole frame, and 02+05+14+E2+03 = 0x100, zero modulo 256. The extended
// write carries the interval as its last data byte, 0F for 15.
TEST_F(CounterSetup, ReadShowsTheInputsAndOkWritesThemBackInBothFormats) {
    const struct {
        QStringList args;
        bool otherPage;
        const char* interval;
        const char* writeType;
        const char* written;
    } cases[] = {
        {{}, false, "60 minutes", "WriteSetup", "02 08 15 01 03 05 D5 03"},
        {{"--ext", "--interval", "15"}, true, "15 minutes", "WriteSetupExt", "02 0B 24 00 03 01 03 05 0F B1 03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writeType);
        StartSim(c.args);
        TKundeTaellerSetup dialog(state, link);
        bool shown = false;
        zt::WhenShown(dialog, [&] {
            shown = true;
            EXPECT_FALSE(action.isEnabled());
            EXPECT_EQ(dialog.PageControl1->currentWidget(), dialog.tsInputSetup);
            ASSERT_EQ(dialog.InputFrames.size(), 3);
            const QStringList titles{"Entrance", "???", "Garden"};
            for (int i = 0; i < 3; ++i) {
                TIndgSetupFrame* f = dialog.InputFrames[i];
                EXPECT_EQ(f->objectName(), "hhh" + QString::number(i));
                // The frames sit side by side 184 pixels apart from x 8: at 8, 192 and 376.
                EXPECT_EQ(f->x(), i * 184 + 8);
                EXPECT_EQ(f->y(), 8);
                EXPECT_EQ(f->GroupBox1->title(), titles[i]);
                EXPECT_TRUE(f->rbKortPuls->isChecked());
                // With setup 01 03 05, all three inputs show short pulses, only the second shows
                // div and only the third shows inverted.
                EXPECT_EQ(f->cbDiv1->isChecked(), i == 1);
                EXPECT_EQ(f->cbInv->isChecked(), i == 2);
            }
            EXPECT_TRUE(dialog.PageControl1->isTabVisible(dialog.PageControl1->indexOf(dialog.tsInputSetup)));
            EXPECT_EQ(dialog.PageControl1->isTabVisible(dialog.PageControl1->indexOf(dialog.tsOther)), c.otherPage);
            EXPECT_EQ((dialog.rbLog15->isChecked() ? dialog.rbLog15 : dialog.rbLog60)->text(), c.interval);
            QTest::mouseClick(dialog.btOk, Qt::LeftButton);
            EXPECT_FALSE(dialog.isVisible()) << "closes on the counter's Ack";
        });
        aKundeTaellerSetupExecute(dialog, log, &action);
        EXPECT_TRUE(shown);
        EXPECT_TRUE(action.isEnabled());
        EXPECT_TRUE(boxes.boxes.isEmpty());
        EXPECT_EQ(Received("ReadSetup"), QStringList{"02 05 14 E2 03"});
        EXPECT_EQ(Received(c.writeType), QStringList{c.written});
        // Closing the port and stopping the simulator lets the next case start with a fresh one.
        port.SetOpen(false);
        sim.Stop();
    }
}

TEST_F(CounterSetup, WhatTheDialogShowedIsWhatTheCounterKeeps) {
    // The user's changes turn 01 03 05 into 05 02 05: inverting the first input adds 04, and long
    // pulses on the second drop 01 from 03. After Ok the simulator's status must hold those same
    // bytes, interval 60 and format 0.
    StartSim({"--ext", "--interval", "15"});
    TKundeTaellerSetup dialog(state, link);
    QString shownSetup;
    zt::WhenShown(dialog, [&] {
        // The user's changes: channel 1 inverted, channel 2 long pulses, every hour.
        QTest::mouseClick(dialog.InputFrames[0]->cbInv, Qt::LeftButton);
        QTest::mouseClick(dialog.InputFrames[1]->rbLangPuls, Qt::LeftButton);
        dialog.PageControl1->setCurrentWidget(dialog.tsOther);
        QTest::mouseClick(dialog.rbLog60, Qt::LeftButton);
        QStringList bytes;
        for (TIndgSetupFrame* f : dialog.InputFrames)
            bytes << QString("%1").arg(f->GetInputByte(), 2, 16, QChar('0')).toUpper();
        shownSetup = bytes.join(',');
        QTest::mouseClick(dialog.btOk, Qt::LeftButton);
    });
    aKundeTaellerSetupExecute(dialog, log, &action);
    EXPECT_EQ(shownSetup, "05,02,05");
    EXPECT_EQ(StatusValue("setup"), shownSetup);
    EXPECT_EQ(StatusValue("interval"), "60");
    EXPECT_EQ(StatusValue("format"), "0");
}

TEST_F(CounterSetup, UnknownFormatAndOddIntervalAndBidirMode) {
    // Format byte 1: a layout this program cannot write; nothing goes out.
    {
        // --format 1 gives SetupFormat() 101, which the dialog will not write. Apply flashes Err
        // and neither write type reaches the simulator.
        StartSim({"--ext", "--format", "1"});
        TKundeTaellerSetup dialog(state, link);
        QStringList flashed;
        zt::WhenShown(dialog, [&] {
            EXPECT_EQ(state.SetupFormat(), 101);
            TCaptionWatch watch(dialog.btApply);
            QTest::mouseClick(dialog.btApply, Qt::LeftButton);   // returns when the flash is over
            flashed = watch.Shown();
        });
        aKundeTaellerSetupExecute(dialog, log, &action);
        EXPECT_EQ(flashed, (QStringList{"&Apply", "&Apply->Err", "&Apply"}));
        EXPECT_TRUE(Received("WriteSetupExt").isEmpty());
        EXPECT_TRUE(Received("WriteSetup").isEmpty());
        port.SetOpen(false);
        sim.Stop();
    }
    // A log interval of 30 is shown, and written, as 60.
    {
        StartSim({"--ext", "--interval", "30"});
        TKundeTaellerSetup dialog(state, link);
        zt::WhenShown(dialog, [&] {
            EXPECT_TRUE(dialog.rbLog60->isChecked());
            QTest::mouseClick(dialog.btOk, Qt::LeftButton);
        });
        aKundeTaellerSetupExecute(dialog, log, &action);
        // The 30 shows as the 60 button and goes out as 3C, which is 60; that changes the checksum
        // to 84.
        EXPECT_EQ(Received("WriteSetupExt"), QStringList{"02 0B 24 00 03 01 03 05 3C 84 03"});
        port.SetOpen(false);
        sim.Stop();
    }
    // BIDIRMODE: no input page, the inputs still go back unchanged.
    {
        StartSim({});
        // With BidirMode true the input tab is hidden, yet Ok still sends the bytes it read, 01 03
        // 05, in a plain WriteSetup frame.
        state.BidirMode = [] { return true; };
        TKundeTaellerSetup dialog(state, link);
        zt::WhenShown(dialog, [&] {
            EXPECT_FALSE(dialog.PageControl1->isTabVisible(dialog.PageControl1->indexOf(dialog.tsInputSetup)));
            QTest::mouseClick(dialog.btOk, Qt::LeftButton);
        });
        aKundeTaellerSetupExecute(dialog, log, &action);
        EXPECT_EQ(Received("WriteSetup"), QStringList{"02 08 15 01 03 05 D5 03"});
    }
}

TEST_F(CounterSetup, SecondApplyClickFallsIntoTheFlash) {
    StartSim({"--ext"});
    TKundeTaellerSetup dialog(state, link);
    QStringList flashed;
    int writesAfterSecondClick = -1;
    zt::WhenShown(dialog, [&] {
        // The second click comes during the flash. Had it been taken, its
        // write and flash would have run inside this click.
        TCaptionWatch watch(dialog.btApply, [&](const QString& caption) {
            if (caption != "&Apply->Ok") return;
            QTest::mouseClick(dialog.btApply, Qt::LeftButton);
            writesAfterSecondClick = Received("WriteSetupExt").size();
        });
        QTest::mouseClick(dialog.btApply, Qt::LeftButton);   // returns when the flash is over
        flashed = watch.Shown();
        EXPECT_TRUE(dialog.isVisible()) << "Apply keeps the dialog open";
    });
    aKundeTaellerSetupExecute(dialog, log, &action);
    EXPECT_EQ(flashed, (QStringList{"&Apply", "&Apply->Ok", "&Apply"}));
    EXPECT_EQ(writesAfterSecondClick, 1);
    EXPECT_EQ(Received("WriteSetupExt").size(), 1);
}

TEST_F(CounterSetup, NakKeepsTheDialogOpenAndReloadShowsTheCountersSetup) {
    // A Nak on Ok gives an Err flash and the dialog stays open. Reload, with the simulator now on
    // 00 06 01, shows the first input without short pulses and the second with div and inverted. A
    // silent reload flashes Err and keeps the shown values, although the simulator holds 07 07 07.
    // Cancel sends nothing, so the simulator gets one WriteSetup (the refused Ok) and three
    // ReadSetup (open plus two reloads).
    StartSim({});
    TKundeTaellerSetup dialog(state, link);
    QStringList okFlash, reloadFlash, silentReloadFlash;
    zt::WhenShown(dialog, [&] {
        ASSERT_TRUE(sim.Command("mode nak"));
        {
            TCaptionWatch watch(dialog.btOk);
            QTest::mouseClick(dialog.btOk, Qt::LeftButton);
            okFlash = watch.Shown();
        }
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_TRUE(sim.Command("mode ack"));
        ASSERT_TRUE(sim.Command("setup 00 06 01"));
        {
            TCaptionWatch watch(dialog.btReload);
            QTest::mouseClick(dialog.btReload, Qt::LeftButton);
            reloadFlash = watch.Shown();
        }
        EXPECT_FALSE(dialog.InputFrames[0]->rbKortPuls->isChecked());
        EXPECT_TRUE(dialog.InputFrames[1]->cbDiv1->isChecked() && dialog.InputFrames[1]->cbInv->isChecked());
        EXPECT_TRUE(dialog.InputFrames[2]->rbKortPuls->isChecked());
        // No answer: the dialog keeps what it showed.
        ASSERT_TRUE(sim.Command("mode silent"));
        ASSERT_TRUE(sim.Command("setup 07 07 07"));
        {
            TCaptionWatch watch(dialog.btReload);
            QTest::mouseClick(dialog.btReload, Qt::LeftButton);
            silentReloadFlash = watch.Shown();
        }
        EXPECT_FALSE(dialog.InputFrames[0]->rbKortPuls->isChecked());
        QTest::mouseClick(dialog.btCancel, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
    });
    aKundeTaellerSetupExecute(dialog, log, &action);
    EXPECT_EQ(okFlash, (QStringList{"&Ok", "&Ok->Err", "&Ok"}));
    EXPECT_EQ(reloadFlash, (QStringList{"&Reload", "&Reload->Ok", "&Reload"}));
    EXPECT_EQ(silentReloadFlash, (QStringList{"&Reload", "&Reload->Err", "&Reload"}));
    EXPECT_EQ(Received("WriteSetup").size(), 1) << "Cancel sends nothing";
    EXPECT_EQ(Received("ReadSetup").size(), 3);
}

TEST_F(CounterSetup, NoUsableAnswerReportsAndDoesNotOpen) {
    // Each case must give one error box, one added event-log line and the same line on the status
    // line, and the dialog must never show. In the wrong channel count case the counter has four
    // channels against the link's three.
    const struct {
        const char* what;
        QStringList args;
        const char* command;
    } cases[] = {
        {"silent counter", {}, "mode silent"},
        {"wrong channel count", {"--ext", "--channels", "4"}, "status"},
        {"port closed", {}, "status"},
    };
    QStringList status;
    log.OnStatus = [&](const QString& line, int) { status << line; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.boxes.clear();
        status.clear();
        // Lines already in the file are counted first; the log grows across cases, and only this
        // case's lines are compared.
        const int fileLines = zt::ReadLines(scratch.File("events.log")).size();
        StartSim(c.args, "01 03 05 00");
        ASSERT_TRUE(sim.Command(c.command));
        // The port is closed after the simulator started, so the read request cannot go out.
        if (QString(c.what) == "port closed") port.SetOpen(false);
        TKundeTaellerSetup dialog(state, link);
        bool shown = false;
        zt::WhenShown(dialog, [&] { shown = true; });
        aKundeTaellerSetupExecute(dialog, log, &action);
        EXPECT_FALSE(shown);
        EXPECT_TRUE(action.isEnabled());
        ASSERT_EQ(boxes.Texts(), QStringList{"Could not read People Counter Setup"});
        EXPECT_EQ(boxes.boxes[0].kind, TBoxKind::Error);
        // Also in the event-log file and the status line, as an error.
        const QStringList added = zt::ReadLines(scratch.File("events.log")).mid(fileLines);
        ASSERT_EQ(added.size(), 1);
        EXPECT_TRUE(added[0].endsWith(" : Error - Could not read People Counter Setup")) << added[0].toStdString();
        EXPECT_EQ(status, QStringList{added[0]});
        port.SetOpen(false);
        sim.Stop();
    }
}

TEST_F(CounterSetup, RecordsAreStoredAndAcknowledgedWhileTheDialogIsOpen) {
    // A real record handler on its own scratch files. Its Acks go out through the link, and
    // records reach it through routing.onRecord.
    zt::TScratchDir dir;
    TIniFile ini(dir.File("app.ini"));
    TChannelSet channels;
    TLogStore store(channels, &log);
    TSpool spool(dir.File("app.spool"));
    TRecordSettings settings;
    settings.LogFilePath = dir.Path();
    settings.LogFilePrefix = "LOG";
    settings.LogFileCode = "YYYY-MM";
    settings.LogFileExt = "LOG";
    TFixedClock clock(QDateTime(QDate(2011, 3, 31), QTime(15, 30)));
    TRecordHandler records(log, ini, store, spool, clock, settings);
    records.SendAck = [this] { link.SendAck(); };
    records.StartLogFile();
    routing.onRecord = [&](const TLogRecordData& r) { records.HandleLogRecord(r); };

    StartSim({});
    TKundeTaellerSetup dialog(state, link);
    zt::WhenShown(dialog, [&] {
        ASSERT_TRUE(sim.Command("record 14 31 3 2011 12 0 5"));
        EXPECT_TRUE(zt::WaitUntil([&] { return sim.AckedCount() == 1; }));
        // And one that comes during the dialog's own wait for the counter.
        ASSERT_TRUE(sim.Command("hold on"));
        ASSERT_TRUE(sim.Command("record 15 31 3 2011 1 2 3"));
        ASSERT_TRUE(sim.Command("delay 400"));
        // Released from inside the write's wait, before the late Ack.
        QTimer::singleShot(0, &dialog, [&] { sim.Command("hold off"); });
        QTest::mouseClick(dialog.btOk, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
    });
    aKundeTaellerSetupExecute(dialog, log, &action);
    // Both records are acknowledged, with no box, and both lines are in the March file in order.
    EXPECT_TRUE(zt::WaitUntil([&] { return sim.AckedCount() == 2; }));
    EXPECT_EQ(boxes.Texts(), QStringList());
    EXPECT_EQ(zt::ReadLines(dir.File("LOG2011-03.LOG")),
              QStringList({"14,31,03,2011,   12,    0,    5", "15,31,03,2011,    1,    2,    3"}));
}

// Not a check: with ZA_SCREENSHOT_DIR set (under a real X server) the dialog
// is photographed from the screen for the documentation.
TEST_F(CounterSetup, Screenshot) {
    const QString dir = qEnvironmentVariable("ZA_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "ZA_SCREENSHOT_DIR not set";
    StartSim({"--ext", "--channels", "4", "--interval", "15"}, "01 03 04 06");
    // The simulator has four channels and four setup bytes, so the link is set to four to match.
    link.SetChannelCount(4);
    state.ChannelName = [](int i) { return QStringList{"Entrance", "Side door", "Garden"}.value(i); };
    TKundeTaellerSetup dialog(state, link);
    zt::WhenShown(dialog, [&] {
        dialog.move(20, 20);
        // A condition that is never true makes this a 500 ms pause, so the window is drawn before
        // the grab.
        zt::WaitUntil([] { return false; }, 500);
        const QRect r = dialog.frameGeometry();
        EXPECT_TRUE(QGuiApplication::primaryScreen()
                        ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                        .save(dir + "/screenshot-counter-setup.png"));
    });
    aKundeTaellerSetupExecute(dialog, log, &action);
}

} // namespace
