// The local RF setup dialog against the counter simulator: the real serial
// port on a pseudo-terminal, the real link and real widgets.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "link/ComPort.h"
#include "link/CounterLink.h"
#include "logdata/EventLog.h"
#include "setup/CounterSetupRf.h"
#include "setup/LokalSetupDlg.h"
#include "support/Simulator.h"
#include "support/TestSupport.h"

using namespace za;

// Same PrintTo as in the other setup tests, so QString values print quoted in failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// TRouting is the handler set the link calls. When an RF-setup reply arrives, ApplyRfSetup passes
// the link's current receive buffer to the shared state that the dialog reads.
class TRouting : public TCounterHandlers {
public:
    TRouting(TRfSetupState& s, TCounterLink& l) : state(s), link(l) {}
    void ApplyRfSetup() override { state.ApplyRfSetup(*link.RxBuffer()); }
    TRfSetupState& state;
    TCounterLink& link;
};


// Member order matters: port comes before link, which takes its address; state and link come
// before routing; boxes come before the log and the dialog that report into it.
class RfSetup : public ::testing::Test {
protected:
    RfSetup() { log.SetFileName(scratch.File("events.log")); }
    // The default values follow the dialog's field order: id number, home id, R number, R count
    // and RF channel. The simulator's "rf" status later reports them comma-separated in the same
    // order.
    void StartSim(const QString& rf = "1234 4660 2 3 1") {
        const QString path = sim.Start();
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(sim.Command("rf " + rf));
        // The port opens on the simulator's pseudo-terminal; the wait ensures the simulator has
        // seen it open before the link starts.
        port.DeviceOverride = path;
        QString err;
        ASSERT_TRUE(port.SetOpen(true, &err)) << err.toStdString();
        ASSERT_TRUE(zt::WaitUntil([&] { return sim.Status().contains("port=open"); }));
        // Handlers must be set before the link runs, so that the first reply already reaches
        // state.
        link.SetHandlers(&routing);
        link.SetRunning(true);
    }
    QStringList Received(const QString& name) {
        sim.Status();   // a round trip: everything the simulator printed before is in
        QStringList out;
        for (const QByteArray& f : sim.ReceivedFrames(name)) out << zt::TSimulator::ToHex(f);
        return out;
    }
    QStringList Sent() {
        sim.Status();
        QStringList out;
        for (const QByteArray& b : sim.SentBytes()) out << zt::TSimulator::ToHex(b);
        return out;
    }
    // The status line is split into space-separated key=value parts; an absent key gives an empty
    // string.
    QString StatusValue(const QString& key) {
        for (const QString& part : sim.Status().split(' '))
            if (part.startsWith(key + '=')) return part.mid(key.size() + 1);
        return QString();
    }
    static QVector<int> Fields(const TLokalSetupDlg& d) {
        return {d.IdNumber(), d.HomeId(), d.RNumber(), d.RCount(), d.RfChannel()};
    }
    // The four fields and OK must share one enabled state, and the channel box stays enabled
    // either way; the function returns the shared state.
    static bool Unlocked(const TLokalSetupDlg& d) {
        const bool fields = d.neIDNummer->isEnabled();
        EXPECT_EQ(d.neHomeID->isEnabled(), fields);
        EXPECT_EQ(d.nsRNr->isEnabled(), fields);
        EXPECT_EQ(d.nsRAntal->isEnabled(), fields);
        EXPECT_EQ(d.btOk->isEnabled(), fields);
        EXPECT_TRUE(d.nsRFKanalNr->isEnabled());
        return fields;
    }

    zt::TScratchDir scratch;
    zt::TSimulator sim;
    TComPort port;
    TCounterLink link{&port, nullptr};
    TRfSetupState state;
    TRouting routing{state, link};
    zt::TRecordingChannel boxes;
    TEventLog log{&boxes};
    // The action is passed to aLocalSetupExecute; it is disabled while the dialog is open and
    // enabled again afterwards.
    QAction action{"Lokal RF Setup"};
    TLokalSetupDlg dialog{state, link, &boxes};
};

TEST_F(RfSetup, ReadFillsTheFieldsAndOkWritesThemBackAndCloses) {
    StartSim();
    bool shown = false;
    zt::WhenShown(dialog, [&] {
        shown = true;
        EXPECT_FALSE(action.isEnabled());
        // The fields hold what the counter answered to the read made on opening.
        EXPECT_EQ(Fields(dialog), QVector<int>({1234, 4660, 2, 3, 1}));
        EXPECT_FALSE(Unlocked(dialog));
        // The password field masks input, showing one asterisk per typed digit.
        QTest::keyClicks(dialog.edPassword, "618204");
        EXPECT_EQ(dialog.edPassword->displayText(), "******");
        QTest::mouseClick(dialog.btOk, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible()) << "closes on the counter's Ack";
    });
    aLocalSetupExecute(dialog, log, &action);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(action.isEnabled());
    // A successful run opens no message box.
    EXPECT_TRUE(boxes.boxes.isEmpty());
    EXPECT_EQ(Received("ReadRfSetup"), QStringList{"02 05 19 DD 03"});
    // The read reply appears among the bytes the simulator sent, and exactly one write frame
    // follows OK.
    EXPECT_TRUE(Sent().contains("02 0C 1B D2 04 34 12 02 03 01 B2 03"));
    EXPECT_EQ(Received("WriteRfSetup"), QStringList{"02 0C 1A D2 04 34 12 02 03 01 B3 03"});
    EXPECT_EQ(StatusValue("rf"), "1234,4660,2,3,1");
}

TEST_F(RfSetup, WordsAreUnsignedAndAChannelZeroIsShownAsItIs) {
    // 40000 and 65535 lie above the signed 16-bit range, yet they must appear as typed; channel 0
    // is shown even though this password's channel minimum is 1.
    StartSim("40000 65535 0 4 0");
    zt::WhenShown(dialog, [&] {
        EXPECT_EQ(Fields(dialog), QVector<int>({40000, 65535, 0, 4, 0}));
        // Written back unchanged with the password that forbids choosing 0.
        QTest::keyClicks(dialog.edPassword, "917350");
        QTest::mouseClick(dialog.btOk, Qt::LeftButton);
    });
    aLocalSetupExecute(dialog, log, &action);
    EXPECT_EQ(StatusValue("rf"), "40000,65535,0,4,0");
}

TEST_F(RfSetup, FeaturePasswordsUnlockAndEveryOpeningStartsLocked) {
    StartSim("1234 4660 2 3 2");
    const struct {
        const char* text;
        bool unlocked;
        int rfMin;
    } cases[] = {
        {"618204", true, 0}, {"917350", true, 1}, {"61820", false, 1},
        {"6182041", false, 1}, {"", false, 1}, {"917350 ", false, 1},
    };
    zt::WhenShown(dialog, [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            dialog.edPassword->setText(c.text);
            EXPECT_EQ(Unlocked(dialog), c.unlocked);
            EXPECT_EQ(dialog.nsRFKanalNr->minimum(), c.rfMin);
        }
        // Typed: one deleted character locks again.
        dialog.edPassword->clear();
        QTest::keyClicks(dialog.edPassword, "618204");
        EXPECT_TRUE(Unlocked(dialog));
        // Channel 0 is only selectable while 618204 is entered.
        dialog.nsRFKanalNr->setValue(0);
        EXPECT_EQ(dialog.RfChannel(), 0);
        QTest::keyClick(dialog.edPassword, Qt::Key_Backspace);
        EXPECT_FALSE(Unlocked(dialog));
        QTest::keyClicks(dialog.edPassword, "4");
        EXPECT_TRUE(Unlocked(dialog));
    });
    aLocalSetupExecute(dialog, log, &action);
    // This opening closed without OK, so no write was sent.
    EXPECT_TRUE(Received("WriteRfSetup").isEmpty());

    // Unlocked when it was closed; locked and empty when it opens again.
    zt::WhenShown(dialog, [&] {
        EXPECT_EQ(dialog.edPassword->text(), "");
        EXPECT_FALSE(Unlocked(dialog));
        EXPECT_EQ(dialog.nsRFKanalNr->minimum(), 1);
    });
    aLocalSetupExecute(dialog, log, &action);
    EXPECT_EQ(Received("ReadRfSetup").size(), 2) << "each opening reads afresh";
}

TEST_F(RfSetup, NakBeepsAndKeepsTheEntriesAndCancelSendsNothing) {
    StartSim();
    zt::WhenShown(dialog, [&] {
        QTest::keyClicks(dialog.edPassword, "618204");
        dialog.SetIdNumber(4321);
        dialog.SetRfChannel(0);
        // From here the simulator answers the write with a Nak.
        ASSERT_TRUE(sim.Command("mode nak"));
        QTest::mouseClick(dialog.btOk, Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
        // The Nak gives one beep, keeps the dialog open and leaves the entered values, including
        // channel 0, in place.
        EXPECT_EQ(boxes.beeps, 1);
        EXPECT_EQ(Fields(dialog), QVector<int>({4321, 4660, 2, 3, 0}));
        QTest::mouseClick(dialog.btCancel, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
    });
    aLocalSetupExecute(dialog, log, &action);
    // The single write frame shows that Cancel sent nothing after the rejected write.
    EXPECT_EQ(Received("WriteRfSetup"), QStringList{"02 0C 1A E1 10 34 12 02 03 00 99 03"});
    EXPECT_EQ(StatusValue("rf"), "1234,4660,2,3,1") << "a Nak'ed write leaves the counter as it was";
}

TEST_F(RfSetup, NoAnswerReportsAndDoesNotOpen) {
    // Both a silent counter and a closed port must end in the same error box, with the dialog
    // never shown and the action enabled again.
    for (bool portOpen : {true, false}) {
        SCOPED_TRACE(portOpen ? "silent counter" : "port closed");
        boxes.boxes.clear();
        StartSim();
        ASSERT_TRUE(sim.Command("mode silent"));
        if (!portOpen) port.SetOpen(false);
        bool shown = false;
        zt::WhenShown(dialog, [&] { shown = true; });
        aLocalSetupExecute(dialog, log, &action);
        EXPECT_FALSE(shown);
        EXPECT_TRUE(action.isEnabled());
        EXPECT_EQ(boxes.Texts(), QStringList{"Could not read RF-setup in People Counter"});
        ASSERT_FALSE(boxes.boxes.isEmpty());
        EXPECT_EQ(boxes.boxes[0].kind, TBoxKind::Error);
        // The port is closed and the simulator stopped, so the next round's StartSim begins fresh.
        port.SetOpen(false);
        sim.Stop();
    }
}

// Not a check: with ZA_SCREENSHOT_DIR set (under a real X server) the dialog
// is photographed from the screen for the documentation.
TEST_F(RfSetup, Screenshot) {
    const QString dir = qEnvironmentVariable("ZA_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "ZA_SCREENSHOT_DIR not set";
    StartSim();
    zt::WhenShown(dialog, [&] {
        // The second password unlocks the fields, so the picture shows them enabled.
        QTest::keyClicks(dialog.edPassword, "917350");
        dialog.move(20, 20);
        zt::WaitUntil([] { return false; }, 500);
        const QRect r = dialog.frameGeometry();
        EXPECT_TRUE(QGuiApplication::primaryScreen()
                        ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                        .save(dir + "/screenshot-rf-setup.png"));
    });
    aLocalSetupExecute(dialog, log, &action);
}

} // namespace
