// The exports and the alarm window with the real program and the counter
// simulator on a pty: an alarm frame, a Gunnebo set-up without templates, and
// a Gunnebo day that survives a SIGKILL.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <csignal>

#include "app/AlarmForm.h"
#include "app/AppCore.h"
#include "config/Clock.h"
#include "link/ComPort.h"
#include "support/AppOptions.h"
#include "support/AppProcess.h"
#include "support/Simulator.h"
#include "support/TestSupport.h"

// PrintTo sits in Qt's namespace so that gtest finds it by argument-dependent lookup for QString
// and prints a failing value as quoted text instead of raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using zt::TAppProcess;
using zt::TSimulator;

// Reads the program's whole event log on each call, so the polling checks below always see the
// latest entries.
QString EventLog(const QString& folder) { return zt::ReadAll(folder + "/zentrellapp.log"); }

// Gives bare names of plain and hidden files, so any extra file, hidden or not, breaks the
// "exactly one file" checks.
QStringList FilesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

// Handles what is already queued, including what that queues in turn (an
// activation, the hand-back it starts, the activation that follows), without
// waiting for anything that is not there yet.
void SettleEvents() {
    // Each round delivers what is posted and then handles what that queued; the fixed count bounds
    // how many such chained hops are followed and never blocks when nothing is queued.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The settings switch alarms on, enable the KVIK export and send its alarm files to an "alarms"
// subfolder of the scratch folder.
TEST(EndToEndExports, AlarmFrameIsAcknowledgedLoggedAndWrittenForKvik) {
    zt::TScratchDir dir;
    const QString folder = dir.Path();
    zt::WriteIni(folder, "ALARMENABLE=1\r\n[KVIK]\r\nENABLE=1\r\n[KVIL]\r\nALARMLOGPATH=" + folder + "/alarms\r\n");
    TSimulator sim;
    // Start returns an empty string when the simulator could not come up.
    ASSERT_FALSE(sim.Start({"--link", folder + "/counter.tty"}).isEmpty());
    // The program starts with its clock set to 2011-03-31 14:05:09, which the alarm file name
    // below reflects.
    TAppProcess app(folder, "2011-03-31T14:05:09");
    ASSERT_TRUE(sim.WaitForEvent("PORT open", 10000).startsWith("PORT open")) << app.Stderr().toStdString();

    // The simulator counts inputs from 0, the log from 1: "alarm 0" appears as "Alarm on input:
    // 1".
    ASSERT_TRUE(sim.Command("alarm 0"));
    ASSERT_TRUE(zt::WaitUntil([&] { return sim.AckedCount() == 1; }, 10000)) << sim.Events().join("\n").toStdString();
    // The Ack goes out first, the entry and the file follow it: the program
    // may not have got to them yet when the simulator reports the Ack.
    EXPECT_TRUE(zt::WaitUntil([&] { return EventLog(folder).contains("Warning - Alarm on input: 1"); }, 10000))
        << EventLog(folder).toStdString();
    // Waits for exactly one file whose name ends in "_A.txt".
    ASSERT_TRUE(zt::WaitUntil(
        [&] {
            const QStringList files = FilesIn(folder + "/alarms");
            return files.size() == 1 && files[0].endsWith("_A.txt");
        },
        10000))
        << FilesIn(folder + "/alarms").join(" ").toStdString();
    // The wait above already required one entry, so index 0 exists.
    const QStringList alarms = FilesIn(folder + "/alarms");
    // Date, hour and minute of the start time are checked; the seconds are left open.
    EXPECT_TRUE(alarms[0].startsWith("KVIK SHOP 2011-03-31-14-05-")) << alarms[0].toStdString();
    EXPECT_TRUE(zt::ReadAll(folder + "/alarms/" + alarms[0]).endsWith(" 1 0 0 0 0"));

    // The open alarm window holds nothing up: the next record is logged.
    ASSERT_TRUE(sim.Command("record 14 31 3 2011 1 2 3"));
    ASSERT_TRUE(zt::WaitUntil([&] { return sim.AckedCount() == 2; }, 10000)) << app.Stderr().toStdString();
    // The record's fields come back zero-padded and right-aligned: month 3 becomes "03" and count
    // 1 becomes "    1", each line ending in CRLF.
    EXPECT_EQ(zt::ReadAll(folder + "/LOG2011-03.LOG"), "14,31,03,2011,    1,    2,    3\r\n");
    // Two Ack frames for one alarm and one record show that nothing was acknowledged twice.
    EXPECT_EQ(sim.ReceivedFrames("Ack").size(), 2);
    app.Signal(SIGTERM);
    EXPECT_TRUE(app.WaitForExit(10000));
}

TEST(EndToEndExports, AlarmWindowShowsTheLatestAlarmWithoutTakingTheFocus) {
    zt::TScratchDir dir;
    TSimulator sim;
    const QString slave = sim.Start();
    ASSERT_FALSE(slave.isEmpty());
    // ALARM2TXT names simulator input 1, which the log reports as input 2.
    zt::WriteAll(dir.File("zentrellapp.ini"),
                 ("[SETUP]\r\nCOMPORT=1\r\nCOMPORT_DEVICE=" + slave + "\r\nLOGFILEPATH=" + dir.Path() +
                  "\r\nALARMENABLE=1\r\nALARM2TXT=Back door\r\n")
                     .toLatin1());
    // Records boxes instead of showing them, so the test can check at the end that no box
    // appeared.
    zt::TRecordingChannel boxes;
    za::TFixedClock clock;
    const za::TAppOptions o = zt::AppOptions(dir.Path(), &clock, &boxes);
    za::TAppCore core(o);
    // Start must succeed before CompleteStartup runs.
    ASSERT_TRUE(core.Start());
    core.CompleteStartup();
    ASSERT_FALSE(sim.WaitForEvent("PORT open").isEmpty());

    // Someone types in another window.
    QWidget typing;
    auto* edit = new QLineEdit(&typing);
    typing.show();
    typing.activateWindow();
    edit->setFocus();
    // Activation is asynchronous, so the test waits until the line edit really has the keyboard.
    ASSERT_TRUE(zt::WaitUntil([&] { return QApplication::focusWidget() == edit; }, 3000));
    // The presenter creates its one alarm form at once, before any alarm, as the check that
    // follows requires.
    core.OnAlarm = za::TAlarmForm::Presenter(&typing);
    // Collects every top-level alarm form, so each case can verify that a new alarm reuses the
    // same window.
    auto forms = [] {
        QList<za::TAlarmForm*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<za::TAlarmForm*>(w)) out << f;
        return out;
    };
    ASSERT_EQ(forms().size(), 1);
    za::TAlarmForm* form = forms()[0];

    struct Case {
        int input;
        QString caption, text, title;
    };
    const Case cases[] = {
        {1, "", "Back door", "ZentrellApp - Alarm"},
        {5, "", "???", "ZentrellApp - Alarm"},   // beyond the three channels
        {0, "Door alarm", "ALARM INPUT 1", "Door alarm"},
    };
    int acked = 0;
    for (const Case& c : cases) {
        // The caption is changed in the live settings before each alarm, and the window title must
        // follow it.
        core.Settings().AlarmFormCaption = c.caption;
        ASSERT_TRUE(sim.Command(QString("alarm %1").arg(c.input)));
        ++acked;
        ASSERT_TRUE(zt::WaitUntil([&] { return sim.AckedCount() == acked; }, 5000));
        // Waiting for this case's text, not just visibility, keeps the previous alarm's still-open
        // window from passing the check.
        ASSERT_TRUE(zt::WaitUntil([&] { return form->isVisible() && form->AlarmLabel->text() == c.text; }, 5000))
            << form->AlarmLabel->text().toStdString();
        EXPECT_EQ(form->windowTitle(), c.title);
        EXPECT_EQ(forms().size(), 1);
        EXPECT_TRUE(zt::ReadAll(dir.File("zentrellapp.log")).contains(QString("Alarm on input: %1").arg(c.input + 1)));
    }
    // This platform activates every window it shows; whatever it has queued
    // is handled here, and the keyboard is back in the typing window.
    SettleEvents();
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_FALSE(form->isActiveWindow());
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_TRUE(form->btClose->isDefault());

    // A click into the window is the user's choice: it keeps the keyboard, and
    // Enter presses "&Close".
    const QPoint at = form->AlarmLabel->mapTo(form, form->AlarmLabel->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, at, form->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form->windowHandle(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, form->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form->windowHandle(), &release);
    ASSERT_TRUE(zt::WaitUntil([&] { return form->isActiveWindow(); }, 5000));
    SettleEvents();
    EXPECT_TRUE(form->isActiveWindow());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->window(), form);
    // Close is the default button, so Return from the focused widget hides the form.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(QApplication::focusWidget(), &enter);
    EXPECT_FALSE(form->isVisible());

    // Shown again: again without the keyboard.
    ASSERT_TRUE(zt::WaitUntil([&] { return QApplication::focusWidget() == edit; }, 5000));
    ASSERT_TRUE(sim.Command("alarm 1"));
    ++acked;
    ASSERT_TRUE(zt::WaitUntil([&] { return form->isVisible(); }, 5000));
    SettleEvents();
    EXPECT_EQ(QApplication::focusWidget(), edit);
    // The user's earlier click does not carry over into the new showing.
    EXPECT_FALSE(form->TakenByUser());

    // Closed, and alarms switched off: no window, but still the Ack and the entry.
    form->btClose->click();
    EXPECT_FALSE(form->isVisible());
    // Alarms off in the live settings: the alarm on input 2, logged as input 3, is still
    // acknowledged and logged, yet opens no window and no box.
    core.Settings().AlarmEnable = false;
    ASSERT_TRUE(sim.Command("alarm 2"));
    ASSERT_TRUE(zt::WaitUntil([&] { return sim.AckedCount() == acked + 1; }, 5000));
    EXPECT_TRUE(zt::WaitUntil([&] { return zt::ReadAll(dir.File("zentrellapp.log")).contains("Alarm on input: 3"); }));
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(boxes.boxes.isEmpty());
    // RequestShutdown comes first, then Shutdown performs it.
    core.RequestShutdown();
    core.Shutdown();
}

TEST(EndToEndExports, AlarmScreenshot) {
    const QString dir = qEnvironmentVariable("ZA_SCREENSHOT_DIR");
    // Runs only when a folder for the picture is given.
    if (dir.isEmpty()) GTEST_SKIP() << "ZA_SCREENSHOT_DIR not set";
    QWidget owner;
    const auto present = za::TAlarmForm::Presenter(&owner);
    present("Back door", "");
    // The form is a child of owner, so it can be found without a core.
    za::TAlarmForm* form = owner.findChild<za::TAlarmForm*>();
    ASSERT_NE(form, nullptr);
    form->move(20, 20);
    // The predicate is never true, so this is simply a 500 ms pause.
    zt::WaitUntil([] { return false; }, 500);   // let the X server paint it
    const QRect r = form->frameGeometry();
    // Window 0 with the frame geometry grabs that screen area, frame included.
    EXPECT_TRUE(QGuiApplication::primaryScreen()
                    ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                    .save(dir + "/screenshot-alarm.png"));
}

TEST(EndToEndExports, GunneboWithoutTemplatesStillLogsAndAcknowledgesEveryRecord) {
    zt::TScratchDir dir;
    const QString folder = dir.Path();
    // Templates are looked for in XMLPATH, and that folder holds none.
    zt::WriteIni(folder, "[GUNNEBO]\r\nENABLE=1\r\nXMLPATH=" + folder + "\r\n");
    TSimulator sim;
    ASSERT_FALSE(sim.Start({"--link", folder + "/counter.tty"}).isEmpty());
    TAppProcess app(folder, "2011-03-31T14:05:09");
    ASSERT_TRUE(sim.WaitForEvent("PORT open", 10000).startsWith("PORT open")) << app.Stderr().toStdString();
    // Four records for the hours 10 to 13 of the same day.
    for (int h = 10; h < 14; ++h) ASSERT_TRUE(sim.Command(QString("record %1 31 3 2011 1 2 3").arg(h)));
    ASSERT_TRUE(zt::WaitUntil([&] { return sim.AckedCount() == 4; }, 20000)) << sim.Events().join("\n").toStdString();
    EXPECT_EQ(sim.ReceivedFrames("Ack").size(), 4);   // none resent
    EXPECT_EQ(zt::ReadLines(folder + "/LOG2011-03.LOG").size(), 4);
    const QString events = EventLog(folder);
    // The missing header template is reported once, not once for each record.
    EXPECT_EQ(events.count("xmlheader.xml"), 1) << events.toStdString();
    EXPECT_TRUE(events.contains("Error - Cannot open file \"" + folder + "/xmlheader.xml\""));
    EXPECT_FALSE(app.Stderr().contains("BOX")) << app.Stderr().toStdString();
    app.Signal(SIGTERM);
    EXPECT_TRUE(app.WaitForExit(10000));
}

TEST(EndToEndExports, GunneboDayContinuesAfterAKill) {
    zt::TScratchDir dir;
    const QString folder = dir.Path();
    // Each placeholder is filled for every record; the header is written once per day file.
    zt::WriteAll(folder + "/xmlheader.xml", "<day date=\"___FIELD_DATE___\">\n");
    zt::WriteAll(folder + "/xmlrecord.xml", "<r t=\"___FIELD_TIME___\" c=\"___FIELD_CNT1___\" d=\"___FIELD_DAY_CNT1___ ___FIELD_DAY_CNT3___\"/>\n");
    zt::WriteAll(folder + "/xmlfooter.xml", "</day>\n");
    QDir().mkpath(folder + "/xml");
    // SHOP_NAME ends up in the day file name, as in "2011-03-31_S.xml".
    zt::WriteIni(folder, "[GUNNEBO]\r\nENABLE=1\r\nSHOP_NAME=S\r\nXMLPATH=" + folder + "/xml\r\n");
    const QString xml = folder + "/xml/2011-03-31_S.xml";
    TSimulator sim;
    ASSERT_FALSE(sim.Start({"--link", folder + "/counter.tty"}).isEmpty());
    {
        TAppProcess app(folder, "2011-03-31T14:05:09");
        ASSERT_TRUE(sim.WaitForEvent("PORT open", 10000).startsWith("PORT open")) << app.Stderr().toStdString();
        ASSERT_TRUE(sim.Command("record 10 31 3 2011 1 2 3"));
        ASSERT_TRUE(sim.Command("record 11 31 3 2011 10 20 30"));
        ASSERT_TRUE(zt::WaitUntil([&] { return sim.AckedCount() == 2; }, 15000)) << sim.Events().join("\n").toStdString();
        // Three lines: the header and two records.
        ASSERT_TRUE(zt::WaitUntil([&] { return zt::ReadLines(xml).size() == 3; }));
        // SIGKILL gives the program no chance to finish the day file or save its settings.
        app.Signal(SIGKILL);
        ASSERT_TRUE(app.WaitForExit(5000));
    }
    // Clearing the events makes AckedCount start again from zero for the second process.
    sim.ClearEvents();
    // Same day, ten minutes later, so the second process goes on writing the same day file.
    TAppProcess again(folder, "2011-03-31T14:15:00");
    ASSERT_TRUE(sim.WaitForEvent("PORT open", 10000).startsWith("PORT open")) << again.Stderr().toStdString();
    ASSERT_TRUE(sim.Command("record 12 31 3 2011 100 200 300"));
    ASSERT_TRUE(zt::WaitUntil([&] { return sim.AckedCount() == 1; }, 15000)) << sim.Events().join("\n").toStdString();
    ASSERT_TRUE(zt::WaitUntil([&] { return zt::ReadLines(xml).size() == 4; })) << zt::ReadAll(xml).toStdString();
    // Day totals carry over the kill: counter 1 gives 1, 1+10=11 and 111, counter 3 gives 3, 33
    // and 333; lines end in CRLF, and the header is not repeated.
    EXPECT_EQ(zt::ReadAll(xml), "<day date=\"2011-03-31\">\r\n"
                                "<r t=\"10:00\" c=\"1\" d=\"1 3\"/>\r\n"
                                "<r t=\"11:00\" c=\"10\" d=\"11 33\"/>\r\n"
                                "<r t=\"12:00\" c=\"100\" d=\"111 333\"/>\r\n");
    again.Signal(SIGTERM);
    EXPECT_TRUE(again.WaitForExit(10000));
    // After the orderly SIGTERM, TOT0 holds 1+10+100=111, the sum of all three records.
    EXPECT_EQ(zt::IniValue(folder + "/zentrellapp.ini", "TOT0"), "111");
}

} // namespace
