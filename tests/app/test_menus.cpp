// The main window's menus and tray icon with real widgets offscreen: the
// order of every menu, the access level on each entry, the visibility rules
// from the settings, the tray double-click, the splash, and a desktop
// without a notification area.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include <QDir>
#include <QListWidget>
#include <QTableWidget>

#include "app/AboutDlg.h"
#include "app/AppCore.h"
#include "app/MainForm.h"
#include "app/PasswordDlg.h"
#include "app/SetupDlg.h"
#include "app/SmartForm.h"
#include "config/Clock.h"
#include "config/IniFile.h"
#include "setup/CounterSetupState.h"
#include "export/GunneboUtils.h"
#include "export/ICCUtils.h"
#include "setup/GunneboSetupDlg.h"
#include "setup/ICCSetupDlg.h"
#include "setup/IndgSetupFrame.h"
#include "setup/KundeTaellerSetup.h"
#include "support/AppOptions.h"
#include "support/Simulator.h"
#include "support/SmtpServer.h"
#include "app/FMailSetup.h"
#include "app/TestMailToDlg.h"
#include <QComboBox>
#include <QJsonArray>
#include "logdata/RecordHandler.h"
#include <QSpinBox>
#include "support/TestSupport.h"
#include "view/DataFrame.h"

using namespace za;

// Lets googletest print a QString in a failed expectation as quoted UTF-8 text instead of raw
// bytes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The password the tests type to reach the master level. An upper-cased copy does not reach it
// (see the last test step below).
const char* const kMaster = "pirenvaldu3398";   // the neutral brand's default

// One started core and its main window over a scratch folder. The clock is fixed and message boxes
// are recorded instead of shown, so the tests see each box's text.
struct TMenuRun {
    zt::TScratchDir dir;
    zt::TRecordingChannel boxes;
    TFixedClock clock{QDateTime(QDate(2011, 3, 31), QTime(14, 5, 9))};
    std::unique_ptr<TAppCore> core;
    std::unique_ptr<TMainForm> form;

    // The window was built over a reference to the core, so it goes first.
    ~TMenuRun() {
        form.reset();
        core.reset();
    }
    // The caller's ini text follows COMPORT_DEVICE inside [SETUP], so its keys land there unless
    // it opens another section. The default device does not exist, so the port stays closed.
    void Start(const QByteArray& ini, bool tray = true, const QString& device = "/nonexistent/tty") {
        zt::WriteAll(dir.File("zentrellapp.ini"), "[SETUP]\r\nCOMPORT_DEVICE=" + device.toUtf8() + "\r\n" + ini);
        const TAppOptions o = zt::AppOptions(dir.Path(), &clock, &boxes);
        core = std::make_unique<TAppCore>(o);
        // A fatal assertion only leaves this void helper, so callers wrap Start in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(core->Start());
        form = std::make_unique<TMainForm>(*core, tray);
        // Called after the window exists, so whatever the startup completion does can reach the
        // form.
        core->CompleteStartup();
    }
    // "Enter &Password", typing text and pressing "&Ok" (or "&Cancel").
    QString EnterPassword(const QString& text, bool ok = true) {
        // Returns what the field held when the dialog opened, which is the last password entered
        // or "" at the first opening.
        QString shownAtOpen, maskedAfterTyping;
        // Posted before the trigger, this runs inside the password dialog's own modal loop once
        // that loop spins.
        QTimer::singleShot(0, [&] {
            TPasswordDlg* d = form->PasswordDlg();
            shownAtOpen = d->edPassword->text();
            d->edPassword->setText(text);
            maskedAfterTyping = d->edPassword->displayText();
            (ok ? d->btOk : d->btCancel)->click();
        });
        // Blocks in the dialog until the posted click closes it.
        form->aEnterPassword->trigger();
        // One '*' per typed character: "wrong" must show as "*****".
        EXPECT_EQ(maskedAfterTyping, QString(text.size(), '*'));
        return shownAtOpen;
    }
};

// "<missing>" tells an absent key apart from a key stored with an empty value.
QString IniValue(const QString& file, const QString& section, const QString& key) {
    TIniFile ini(file);
    return ini.ValueExists(section, key) ? ini.ReadString(section, key, QString()) : QStringLiteral("<missing>");
}

// Runs fn on the next modal window, from inside its own loop, once it is up.
// className: only a window of that class.
void OnModal(std::function<void(QWidget*)> fn, const QString& className = QString()) {
    // Polling is needed because the caller is stuck in the modal window's exec loop and cannot act
    // itself.
    auto* poll = new QTimer;
    poll->setInterval(5);
    // Windows that are not yet visible, or are of another class, are skipped. This lets a nested
    // OnModal wait for its own dialog while the outer one is still the active modal.
    QObject::connect(poll, &QTimer::timeout, [poll, fn, className] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        if (!className.isEmpty() && TSmartForm::ClassNameOf(w) != className) return;
        // Stopped before fn runs, so a modal opened by fn does not fire this timer a second time.
        poll->stop();
        poll->deleteLater();
        fn(w);
    });
    poll->start();
}

// A menu as names: action object names, "-" for a separator.
QStringList Entries(QMenu* menu) {
    QStringList out;
    // Separators become "-" so their positions are compared along with the entries.
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QString("-") : a->objectName());
    return out;
}

// Entries disabled at the user level. Every other visible entry is enabled at both levels.
const QStringList kMasterOnly = {"aSettings",   "aSerialPort", "aCloseApp",   "aIniFile",
                                 "aOpenLogFile", "aKundeTaellerSetup", "aICCSetup", "aLocalSetup",
                                 "aSetClock",   "aTestModeOn", "aTestModeOff", "aClearFifoAndCounts"};

} // namespace

TEST(Menus, OrderCaptionsAndTheAccessLevelOnEveryEntry) {
    TMenuRun run;
    // Every flag that adds a menu or entry is on, so all five menus and all their entries exist.
    ASSERT_NO_FATAL_FAILURE(run.Start("QVX_MENU_ENABLE=1\r\nDEV_MENU_EN=1\r\nLOCALSETUP=1\r\n"
                                      "[ICC]\r\nENABLE=1\r\n[GUNNEBO]\r\nENABLE=1\r\n"));
    TMainForm& f = *run.form;
    EXPECT_EQ(Entries(f.File1), (QStringList{"aEnterPassword", "-", "aSettings", "aSerialPort", "-", "aOpenLogFile",
                                             "aExportToExcel", "-", "aIniFile", "-", "aAbout", "-", "aCloseApp"}));
    EXPECT_EQ(Entries(f.mnQVX), (QStringList{"aKundeTaellerSetup", "aLocalSetup", "aSetClock", "aTestModeOn",
                                             "aTestModeOff", "aClearFifoAndCounts", "aReadFWVersion"}));
    EXPECT_EQ(Entries(f.mnDevelopment), QStringList{"aDumpCaptions"});
    EXPECT_EQ(Entries(f.mnICC), QStringList{"aICCSetup"});
    EXPECT_EQ(Entries(f.mnGunnebo), QStringList{"aGunneboSetup"});
    EXPECT_EQ(Entries(f.TrayIconPopUp),
              (QStringList{"aEnterPassword", "-", "aSettings", "aSerialPort", "-", "aCloseApp"}));
    // The tray's right-click menu is the TrayIconPopUp object itself, not a copy.
    EXPECT_EQ(f.TrayIcon->contextMenu(), f.TrayIconPopUp);
    EXPECT_FALSE(f.aIniFile->isVisible()) << "New inifile is never shown";

    QStringList titles;
    // A hidden menu gets " (hidden)" appended. The expected list has no such suffix, so all five
    // titles show with these flags.
    for (QAction* m : f.menuBar()->actions()) titles << m->text() + (m->isVisible() ? "" : " (hidden)");
    EXPECT_EQ(titles, (QStringList{"&File", "QVX", "Dev.", "ICC", "Gunnebo"}));
    const QStringList captions = {f.aEnterPassword->text(), f.aSerialPort->text(), f.aExportToExcel->text(),
                                  f.aKundeTaellerSetup->text(), f.aClearFifoAndCounts->text(),
                                  f.aReadFWVersion->text()};
    EXPECT_EQ(captions, (QStringList{"Enter &Password", "Serial &port (RS232)", "Export To Excel File", "&Setup",
                                     "Clear FIFO and Counts", "Read FW version"}));

    // Every entry of every menu follows the level; the window starts at the user level.
    QList<QMenu*> menus = {f.File1, f.mnQVX, f.mnDevelopment, f.mnICC, f.mnGunnebo, f.TrayIconPopUp};
    // Visible entries only are checked. At the user level, aSettings gives false||false, so it
    // must be disabled, while aAbout gives true, so it must be enabled.
    auto checkLevel = [&](bool master) {
        for (QMenu* m : menus)
            for (QAction* a : m->actions()) {
                // A hidden entry (New inifile, Lokal RF Setup here) cannot be used either way.
                if (a->isSeparator() || !a->isVisible()) continue;
                // The failure message names the menu, the entry and the level, so one broken entry
                // can be found among all six menus.
                EXPECT_EQ(a->isEnabled(), master || !kMasterOnly.contains(a->objectName()))
                    << m->objectName().toStdString() << "/" << a->objectName().toStdString() << " master=" << master;
            }
    };
    // The ini has no USERPASSWORD, so the run starts at the user level.
    EXPECT_FALSE(run.core->Access().IsMaster());
    checkLevel(false);

    // The first opening shows an empty field. From then on the dialog shows kMaster, the last
    // password entered.
    EXPECT_EQ(run.EnterPassword(kMaster), "") << "the dialog opens with the password last entered";
    EXPECT_TRUE(run.core->Access().IsMaster());
    checkLevel(true);
    // The typed "wrong" is dropped by Cancel. The dialog still opened showing kMaster.
    EXPECT_EQ(run.EnterPassword("wrong", false), kMaster);
    EXPECT_TRUE(run.core->Access().IsMaster()) << "Cancel changes nothing";
    // The comparison is case-sensitive: the upper-cased password drops the level back to user.
    EXPECT_EQ(run.EnterPassword(QString(kMaster).toUpper()), kMaster);
    checkLevel(false);
    // At most the closed port's start-up box. No box is shown for the wrong password.
    EXPECT_TRUE(run.boxes.boxes.size() <= 1) << "a wrong password is not reported";   // the port's start-up box
}

TEST(Menus, VisibilityFromTheSettings) {
    struct {
        const char* ini;
        bool qvxEnabled, localSetup, dev, icc, gunnebo;
    } cases[] = {
        {"", false, false, false, false, false},
        {"QVX_MENU_ENABLE=1\r\nLOCALSETUP=1\r\n", true, true, false, false, false},
        {"DEV_MENU_EN=1\r\n[ICC]\r\nENABLE=1\r\n", false, false, true, true, false},
        {"[GUNNEBO]\r\nENABLE=1\r\n", false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        TMenuRun run;
        // USERPASSWORD equal to kMaster starts the run at the master level. Every state checked
        // here then comes from the setting, not from the access level.
        ASSERT_NO_FATAL_FAILURE(run.Start("USERPASSWORD=" + QByteArray(kMaster) + "\r\n" + c.ini));
        TMainForm& f = *run.form;
        ASSERT_TRUE(run.core->Access().IsMaster());
        // The QVX menu title is always visible. QVX_MENU_ENABLE only enables it: with the empty
        // ini it is visible but disabled.
        EXPECT_EQ(f.mnQVX->menuAction()->isEnabled(), c.qvxEnabled);
        EXPECT_TRUE(f.mnQVX->menuAction()->isVisible());
        // Not in the counter menu at all, even at the master level.
        EXPECT_EQ(f.aLocalSetup->isVisible(), c.localSetup);
        EXPECT_EQ(f.mnDevelopment->menuAction()->isVisible(), c.dev);
        EXPECT_EQ(f.mnICC->menuAction()->isVisible(), c.icc);
        EXPECT_EQ(f.mnGunnebo->menuAction()->isVisible(), c.gunnebo);
    }
}

TEST(Menus, TrayDoubleClickFollowsTheKvikRule) {
    struct {
        bool kvik, master, toggles;
    } cases[] = {{false, false, true}, {false, true, true}, {true, false, false}, {true, true, true}};
    // With KVIK off, a double click toggles the window at both levels. With KVIK on, it toggles
    // only at the master level: case {true,false} leaves the window hidden.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kvik=" << c.kvik << " master=" << c.master);
        TMenuRun run;
        ASSERT_NO_FATAL_FAILURE(run.Start(c.kvik ? "[KVIK]\r\nENABLE=1\r\n" : ""));
        if (c.master) run.EnterPassword(kMaster);
        TMainForm& f = *run.form;
        // With a tray and no ShowAtStart call, the window starts hidden.
        ASSERT_FALSE(f.isVisible());
        f.TrayIconDblClick();
        EXPECT_EQ(f.isVisible(), c.toggles);
        if (c.toggles) {
            // Each show by double click also arms the about box as a splash.
            EXPECT_TRUE(f.AboutDlg()->SplashPending()) << "each show brings the splash";
            f.TrayIconDblClick();
            EXPECT_FALSE(f.isVisible());
        }
        // Also run where the double click did nothing, to show a single click never shows the
        // window.
        f.TrayIconClick();
        EXPECT_FALSE(f.isVisible()) << "a single click does nothing";
    }
}

TEST(Menus, WindowLayoutSplashAndAbout) {
    TMenuRun run;
    // LOGDATAVISIBLE=0 hides the data view at the user level only, as the next checks show.
    ASSERT_NO_FATAL_FAILURE(run.Start("LOGDATAVISIBLE=0\r\n"));
    TMainForm& f = *run.form;
    // A fixed size and a window with only a close button.
    EXPECT_EQ(f.size(), QSize(955, 780));
    const Qt::WindowFlags flags = f.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(f.StatusPanel->height(), 22);
    EXPECT_EQ(f.LogFileNamePanel->width(), 393);
    EXPECT_EQ(f.paStatus->width(), 344);
    EXPECT_EQ(f.msg_Tekster_gemt->text(), "Tekster gemt");
    EXPECT_FALSE(f.Panel2->isVisibleTo(&f));
    EXPECT_FALSE(f.Panel3->isVisibleTo(&f));
    EXPECT_FALSE(f.Logo->isVisibleTo(&f));
    // LOGDATAVISIBLE off: the data view only at the master level.
    EXPECT_FALSE(f.frLogData()->isVisibleTo(&f));
    // After the master password the data view appears without a restart.
    run.EnterPassword(kMaster);
    EXPECT_TRUE(f.frLogData()->isVisibleTo(&f));

    // The window and the splash both show, and the splash hides by itself within 4000 ms.
    f.ShowAtStart();
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.AboutDlg()->isVisible());
    ASSERT_TRUE(zt::WaitUntil([&] { return !f.AboutDlg()->isVisible(); }, 4000)) << "the splash closes itself";

    // "&About": modal, and nothing closes it but the user.
    bool modalAndStays = false;
    // Runs inside the about box's modal loop. It checks the box is modal and not in splash mode,
    // then reject ends the loop so trigger returns.
    QTimer::singleShot(0, [&] {
        modalAndStays = f.AboutDlg()->isVisible() && f.AboutDlg()->isModal() && !f.AboutDlg()->SplashPending();
        f.AboutDlg()->reject();
    });
    f.aAbout->trigger();
    EXPECT_TRUE(modalAndStays);
}

TEST(Menus, WithoutANotificationAreaTheWindowIsMinimisedInsteadOfHidden) {
    TMenuRun run;
    // tray=false: the window is built with no notification area.
    ASSERT_NO_FATAL_FAILURE(run.Start("HIDEONSTART=1\r\n", false));
    TMainForm& f = *run.form;
    // HIDEONSTART=1 with no tray: the window shows minimised, so it can still be reached from the
    // desktop.
    f.ShowAtStart();
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.isMinimized());
    f.showNormal();
    // The close button minimises again and asks for no shutdown.
    f.close();   // the close button
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.isMinimized());
    EXPECT_FALSE(run.core->ShutdownRequested());
    const QString log = zt::ReadAll(run.dir.File("zentrellapp.log"));
    // The missing tray is logged once, even though both the start and the close minimised the
    // window.
    EXPECT_EQ(log.count("No notification area on this desktop"), 1);

    // With a tray, HIDEONSTART keeps the window out of sight.
    TMenuRun tray;
    // The same setting with a tray hides the window and logs nothing about a notification area.
    ASSERT_NO_FATAL_FAILURE(tray.Start("HIDEONSTART=1\r\n", true));
    tray.form->ShowAtStart();
    EXPECT_FALSE(tray.form->isVisible());
    EXPECT_FALSE(zt::ReadAll(tray.dir.File("zentrellapp.log")).contains("No notification area"));
}

TEST(Menus, CounterCommandsRunFromTheirMenuEntries) {
    TMenuRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start("QVX_MENU_ENABLE=1\r\n"));
    // Drops the closed port's start-up box, so only the boxes from these entries are counted.
    run.boxes.boxes.clear();
    run.form->aReadFWVersion->trigger();   // the port is closed: the wait runs out
    EXPECT_EQ(run.boxes.Texts(), QStringList{"Could not read FW information"});
    // The box list must be unchanged: a disabled entry runs nothing when triggered.
    run.form->aSetClock->trigger();        // disabled at the user level
    EXPECT_EQ(run.boxes.Texts(), QStringList{"Could not read FW information"});
}

// Every dialog is reached from its menu entry in the running program, and
// what "&Ok" takes over reaches the settings file at the shutdown.
TEST(Menus, EachSetupEntryOpensItsDialogAndOkReachesTheSettingsFile) {
    TMenuRun run;
    // Starts at the master level with every menu present, so all setup entries can be triggered.
    ASSERT_NO_FATAL_FAILURE(run.Start("USERPASSWORD=" + QByteArray(kMaster) +
                                      "\r\nQVX_MENU_ENABLE=1\r\nLOCALSETUP=1\r\nDEV_MENU_EN=1\r\n"
                                      "[ICC]\r\nENABLE=1\r\n[GUNNEBO]\r\nENABLE=1\r\n"));
    TMainForm& f = *run.form;
    QStringList opened;
    // Records each modal's class, so the order of the dialogs is checked at the end.
    auto record = [&](QWidget* w) { opened << TSmartForm::ClassNameOf(w); };

    // No class filter here: each trigger below opens exactly one modal, and it is the first one
    // seen.
    OnModal([&](QWidget* w) {
        record(w);
        auto* d = qobject_cast<TSetupDlg*>(w);
        d->vleChannelNames->item(0, 1)->setText("Entrance");
        d->btOk->click();
    });
    // The channel name is written to the ini at once, before any shutdown, and the data view's
    // counter list is renamed too.
    f.aSettings->trigger();
    EXPECT_EQ(run.core->Settings().ChannelNames.value(0), "Entrance");
    EXPECT_EQ(IniValue(run.dir.File("zentrellapp.ini"), "SETUP", "CH1_NAME"), "Entrance");
    // The data view's counter list, found by object name.
    auto* visible = f.frLogData()->findChild<QListWidget*>("clbVisCounter");
    ASSERT_NE(visible, nullptr);
    EXPECT_EQ(visible->item(0)->text(), "Entrance") << "the data view follows the new names";

    OnModal([&](QWidget* w) {
        record(w);
        auto* d = qobject_cast<TGunneboSetupDlg*>(w);
        d->edShopName->setText("Shop9");
        d->btOk->click();
    });
    f.aGunneboSetup->trigger();
    EXPECT_EQ(run.core->Gunnebo()->ShopName, "Shop9");
    OnModal([&](QWidget* w) {
        record(w);
        auto* d = qobject_cast<TICCSetupDlg*>(w);
        d->edShopID->setText("S1");
        d->btOk->click();
    });
    f.aICCSetup->trigger();
    EXPECT_EQ(run.core->ICC()->Shop, "S1");
    EXPECT_EQ(opened, (QStringList{"TSetupDlg", "TGunneboSetupDlg", "TICCSetupDlg"}));

    // The port is closed: both counter dialogs end with their failure box.
    run.boxes.boxes.clear();
    // Neither counter dialog opens on a closed port. Each trigger returns after its failure box,
    // in the order of the calls.
    f.aKundeTaellerSetup->trigger();
    f.aLocalSetup->trigger();
    EXPECT_EQ(run.boxes.Texts(),
              (QStringList{"Could not read People Counter Setup", "Could not read RF-setup in People Counter"}));

    // "Dump Captions": default.cap in the working folder, said in a box.
    const QString cwd = QDir::currentPath();
    // Dump Captions writes default.cap into the working folder, so it is pointed at the scratch
    // folder and restored at once, leaving later tests unaffected.
    QDir::setCurrent(run.dir.Path());
    run.boxes.boxes.clear();
    f.aDumpCaptions->trigger();
    QDir::setCurrent(cwd);
    EXPECT_EQ(run.boxes.Texts(), QStringList{"Tekster gemt"});
    // The dump holds the File menu's caption under the window's class section.
    EXPECT_EQ(IniValue(run.dir.File("default.cap"), "TMainForm", "File1_CAPTION"), "&File");

    // The shop settings reach the file only at the shutdown, unlike the channel name above.
    run.core->RequestShutdown();
    run.core->Shutdown();
    EXPECT_EQ(IniValue(run.dir.File("zentrellapp.ini"), "GUNNEBO", "SHOP_NAME"), "Shop9");
    EXPECT_EQ(IniValue(run.dir.File("zentrellapp.ini"), "ICC", "SHOP"), "S1");
}

// "&Setup" through the core and the main window: the counter's answer reaches
// the dialog, which opens showing it.
TEST(Menus, CounterSetupEntryShowsWhatTheCounterAnswered) {
    zt::TSimulator sim;
    // The simulator returns the device path the program should open, or "" when it failed to
    // start.
    const QString slave = sim.Start({"--channels", "3"});
    ASSERT_FALSE(slave.isEmpty());
    // The simulator's setup answer. The same three bytes are expected back from the core below.
    ASSERT_TRUE(sim.Command("setup 01 03 05"));
    TMenuRun run;
    // COMPORT=1 with the simulator's device, so the port really opens.
    ASSERT_NO_FATAL_FAILURE(run.Start("COMPORT=1\r\nUSERPASSWORD=" + QByteArray(kMaster) + "\r\nQVX_MENU_ENABLE=1\r\n",
                                      true, slave));
    // Waiting for the port to open keeps the setup request from going to a closed port.
    ASSERT_FALSE(sim.WaitForEvent("PORT open").isEmpty());
    int frames = -1;
    OnModal([&](QWidget* w) {
        auto* d = qobject_cast<TKundeTaellerSetup*>(w);
        // -2 tells "another modal opened" apart from -1, "no modal at all".
        frames = d ? int(d->InputFrames.size()) : -2;
        w->close();
    });
    run.form->aKundeTaellerSetup->trigger();
    // One input frame per channel: the simulator runs 3 channels.
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(run.core->CounterSetup().InputBytes(), (QVector<uint8_t>{1, 3, 5}));
}

// "Test SMTP settings" in the settings dialog: the recipient dialog, then the
// mail to a real server with the fields as typed, and nothing saved.
TEST(Menus, TestSmtpButtonMailsWithTheDialogsUnsavedFields) {
    zt::TScratchDir spool;
    zt::TSmtpServer server;
    // A local SMTP server spooling to a scratch folder. Its port goes into the dialog instead of
    // the ini.
    const int port = server.Start(spool.Path());
    ASSERT_GT(port, 0);
    TMenuRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start("USERPASSWORD=" + QByteArray(kMaster) + "\r\n"));
    // A byte snapshot of the ini, to prove at the end that the test mail saved nothing.
    const QByteArray before = zt::ReadAll(run.dir.File("zentrellapp.ini")).toUtf8();
    QStringList offered;
    // Only the fields in the open dialog are changed. Slots 0 and 2 get addresses and slot 1 stays
    // empty.
    OnModal([&](QWidget* w) {
        auto* d = qobject_cast<TSetupDlg*>(w);
        d->edSMTPServer->setText("127.0.0.1");
        d->nsMailPort->setValue(port);
        d->edSMTPFrom->setText("shop@example.com");
        d->edSMTPSubject->setText("Counter test");
        d->MailFrame(0)->edMailAddress->setText("tech@example.com");
        d->MailFrame(2)->edMailAddress->setText("boss@example.com");
        // Installed before the test button is clicked, because the click opens the recipient
        // dialog and blocks in its loop.
        OnModal(
            [&](QWidget* m) {
                auto* t = qobject_cast<TTestMailToDlg*>(m);
                // The recipient list holds only the filled slots, in slot order, so the empty slot
                // 1 is left out.
                for (int i = 0; i < t->cbMailTo->count(); ++i) offered << t->cbMailTo->itemText(i);
                t->cbMailTo->setCurrentText("boss@example.com");
                t->btOk->click();
            },
            "TTestMailToDlg");
        // Returns once the recipient dialog's Ok has run. Cancel then leaves the settings dialog
        // without taking anything over.
        d->btTestSMTP->click();
        d->btCancel->click();
    }, "TSetupDlg");
    run.form->aSettings->trigger();

    // Two recipients offered, from slots 0 and 2 only.
    EXPECT_EQ(offered, (QStringList{"tech@example.com", "boss@example.com"}));
    ASSERT_TRUE(server.WaitFor("MAIL"));
    const QVector<QJsonObject> mails = server.Mails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0]["mail_from"].toString(), "shop@example.com");
    const QJsonObject parsed = zt::TSmtpServer::ParseMail(mails[0]["file"].toString());
    EXPECT_EQ(parsed["to"].toString(), "boss@example.com");
    EXPECT_EQ(parsed["subject"].toString(), "Counter test");
    EXPECT_TRUE(parsed["body"].toString().contains("This is a test of ZentrellApp SMTP settings"));
    // Byte for byte the same file: Cancel threw away the typed server, port and addresses.
    EXPECT_EQ(zt::ReadAll(run.dir.File("zentrellapp.ini")).toUtf8(), before) << "nothing is saved";
}

// The hidden developer panel's "TestMail": the current log file to slot 0.
TEST(Menus, DeveloperTestMailSendsTheCurrentLogFileToTheFirstRecipient) {
    zt::TScratchDir spool;
    zt::TSmtpServer server;
    const int port = server.Start(spool.Path());
    ASSERT_GT(port, 0);
    TMenuRun run;
    // The log folder is the scratch folder, and two recipients are set so that only the first is
    // expected to receive the mail.
    ASSERT_NO_FATAL_FAILURE(run.Start("LOGFILEPATH=" + run.dir.Path().toUtf8() + "\r\n[MAIL]\r\nSERVER=127.0.0.1\r\nPORT=" +
                                      QByteArray::number(port) + "\r\nFROM=shop@example.com\r\nADDRESS0=first@example.com\r\n"
                                      "ADDRESS1=second@example.com\r\n"));
    const QString log = run.core->Records()->CurrentLogFileName();
    // One record line written straight into the current log file. The same bytes must come back as
    // the attachment.
    zt::WriteAll(log, "14,31, 3,2011,    1,    2,    3\r\n");
    // Button2 sits on the hidden developer panel, so it is clicked directly.
    run.form->Button2->click();
    ASSERT_TRUE(server.WaitFor("MAIL"));
    const QJsonObject parsed = zt::TSmtpServer::ParseMail(server.Mails().value(0)["file"].toString());
    EXPECT_EQ(parsed["to"].toString(), "first@example.com");
    const QJsonArray files = parsed["attachments"].toArray();
    ASSERT_EQ(files.size(), 1);
    // The attachment is base64 in the parsed mail. Decoded, it must equal the file's bytes
    // exactly.
    EXPECT_EQ(QByteArray::fromBase64(files[0].toObject()["data"].toString().toLatin1()),
              "14,31, 3,2011,    1,    2,    3\r\n");
}
