/*
 * Builds the main window around the application core: a data view in the client area, a status
 * bar, menus, a tray icon and the dialogs, all created in the constructor. The core talks back
 * through callbacks the constructor installs (status line, log file name, port lamp, alarms,
 * caption and window-state loading), and the destructor clears each of them through Detach so the
 * core never reaches a destroyed window. Actions carry object names, and the core's access control
 * finds them by those names to enable or disable them. Closing the window hides or minimises it
 * unless the core has requested shutdown.
 */
#include "MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "AboutDlg.h"
#include "AlarmForm.h"
#include "AppCore.h"
#include "BrowseDlg.h"
#include "Captions.h"
#include "ComportSetupDlg.h"
#include "PasswordDlg.h"
#include "SetupDlg.h"
#include "TestMailToDlg.h"
#include "export/GunneboUtils.h"
#include "export/ICCUtils.h"
#include "export/KvikUtils.h"
#include "export/MailScheduler.h"
#include "logdata/BoxQueue.h"
#include "logdata/RecordHandler.h"
#include "setup/GunneboSetupDlg.h"
#include "setup/ICCSetupDlg.h"
#include "setup/KundeTaellerSetup.h"
#include "setup/LokalSetupDlg.h"
#include "link/ComPort.h"
#include "link/CounterCommands.h"
#include "link/PortSupervisor.h"
#include "logdata/EventLog.h"
#include "logdata/LogStore.h"
#include "view/DataFrame.h"
#include "view/ShowLogFile.h"

namespace za {

namespace {

// Drawn in code, so the window has a logo even when the brand supplies none; the constructor
// replaces it unless the brand keeps it.
QPixmap BuiltInLogo() {
    QPixmap pm(160, 40);
    pm.fill(QColor(0, 70, 140));
    QPainter p(&pm);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPointSize(13);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, "ZentrellApp");
    return pm;
}

// The tray icon reuses this picture through windowIcon().
QIcon ApplicationIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 70, 140));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(pm.rect().adjusted(1, 1, -1, -1), 6, 6);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(22);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, "Z");
    return QIcon(pm);
}

// Sunken frames give the status bar its separated panels.
QLabel* SunkenPanel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return l;
}

} // namespace

// When trayAvailable is given, it overrides the desktop's own answer, which decides whether
// closing hides the window or minimises it.
TMainForm::TMainForm(TAppCore& core, std::optional<bool> trayAvailable)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowCloseButtonHint),
      TSmartForm(this),
      core_(core),
      trayAvailable_(trayAvailable ? *trayAvailable : QSystemTrayIcon::isSystemTrayAvailable()) {
    setObjectName("MainForm");
    // Caption boxes queue with the other boxes; the texts and states of every
    // window come and go with the core's start-up and shutdown.
    TSmartForm::SetMessageChannel(core_.Boxes());
    core_.OnLoadCaptions = LoadCaptionsAll;
    core_.OnLoadWindowStates = LoadWindowStateAll;
    core_.OnSaveWindowStates = SaveWindowStateAll;
    // The icon must be set before BuildMenus, which creates the tray icon from windowIcon(). The
    // Apply calls below need the data view, menus and actions built just before them.
    setWindowIcon(ApplicationIcon());
    BuildWindow();
    BuildActions();
    BuildMenus();
    const TBrandProfile& profile = core_.Brand();
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(profile.title);
    setWindowTitle(profile.caption);
    // A brand that keeps the built-in logo leaves the drawn picture in place.
    if (!profile.keepBuiltInLogo) Logo->setPixmap(profile.logo);
    ApplyViewSettings();
    ApplyMenuSettings();

    core_.OnStatus = [this](const QString& line) { paStatus->setText(line); };
    // Picks up the status line reported before the window existed.
    paStatus->setText(core_.LastStatus());
    core_.OnLogFileName = [this](const QString& name) { LogFileNamePanel->setText(name); };
    core_.OnPortLamp = [this](bool open) { SetComportLamp(open); };
    core_.OnActivateRequested = [this] { ActivateFromOtherInstance(); };
    core_.OnBeforeSave = [this] { TakeViewSettings(); };
    core_.OnShutdownRequested = [this] {
        if (TrayIcon) TrayIcon->hide();
    };
    core_.OnChannelNamesChanged = [this] {
        frLogData_->RefreshChannelNames();
        if (showLogFile_) showLogFile_->DataFrame1()->RefreshChannelNames();
    };
    // Actions are direct children of this window, named in NewAction, so the core can reach them
    // by object name alone.
    core_.Access().OnActionEnabled = [this](const QString& name, bool enabled) {
        if (auto* a = findChild<QAction*>(name, Qt::FindDirectChildrenOnly)) a->setEnabled(enabled);
    };
    core_.Access().OnDataViewVisible = [this](bool visible) { frLogData_->setVisible(visible); };
    // Runs only after both hooks are set, so the present access state reaches the actions and the
    // data view.
    core_.Access().Apply();
    // The lamp starts from the port's present state; a missing port counts as closed.
    SetComportLamp(core_.Comport() && core_.Comport()->Open());

    TrayIcon->setToolTip(profile.title);
    TrayIcon->setIcon(windowIcon());
    // Without a tray the icon is never shown, and closing minimises the window instead of hiding
    // it.
    if (trayAvailable_) {
        TrayIcon->show();
    } else if (core_.EventLog()) {
        core_.EventLog()->Log("No notification area on this desktop: closing the main window minimises it "
                              "instead of hiding it",
                              6);
    }

    IncludeFrame(frLogData_);
    // Built last, after the window, menus and callbacks they rely on.
    BuildDialogs();
}

TMainForm::~TMainForm() {
    // The callbacks go first, so nothing from the core reaches widgets while they are being torn
    // down.
    Detach();
    // The log file viewer has no parent, so Qt would not delete it with this window.
    delete showLogFile_;
}

void TMainForm::BuildDialogs() {
    // Every window exists from the start, in this order, so that caption
    // files and saved states reach each one and a dump lists them alike.
    setupDlg_ = new TSetupDlg(this, &core_.Clock());
    setupDlg_->OnTestSmtp = [this](const TSettings& unsaved) { SendTestMail(unsaved); };

    alarmForm_ = new TAlarmForm(this);
    // The callback checks the guarded pointer, so an alarm raised after the form is gone does
    // nothing.
    QPointer<TAlarmForm> alarm(alarmForm_);
    core_.OnAlarm = [alarm](const QString& text, const QString& caption) {
        if (!alarm) return;
        alarm->SetAlarmText(text);
        alarm->SetCaption(caption);
        alarm->ShowAlarm();
    };

    showLogFile_ = new TShowLogFile(nullptr, core_.LogData().Channels(), core_.EventLog(), &core_.Clock());
    // Closing the viewer only hides it; the same window is reused for the next log file.
    showLogFile_->setAttribute(Qt::WA_DeleteOnClose, false);
    aboutDlg_ = new TAboutDlg(this);
    aboutDlg_->ApplyBrand(core_.Brand());
    aboutDlg_->SetLogo(LogoPicture());
    // Both counter dialogs need a link and stay null without one; their handlers check for that.
    if (core_.Link()) kundeTaellerSetup_ = new TKundeTaellerSetup(core_.CounterSetup(), *core_.Link(), this);
    passwordDlg_ = new TPasswordDlg(this);
    iccSetupDlg_ = new TICCSetupDlg(this);
    if (core_.Link())
        lokalSetupDlg_ = new TLokalSetupDlg(core_.RfSetup(), *core_.Link(), core_.Boxes(), this);
    testMailToDlg_ = new TTestMailToDlg(this);
    comportDlg_ = new TComportSetupDlg(this);
    comportDlg_->SysfsRoot = core_.Options().SysfsRoot;
    gunneboSetupDlg_ = new TGunneboSetupDlg(this);
}

void TMainForm::Detach() {
    // The core outlives the window: it must not call into released widgets.
    core_.OnStatus = nullptr;
    core_.OnLogFileName = nullptr;
    core_.OnPortLamp = nullptr;
    core_.OnActivateRequested = nullptr;
    core_.OnBeforeSave = nullptr;
    core_.OnShutdownRequested = nullptr;
    core_.OnChannelNamesChanged = nullptr;
    core_.OnAlarm = nullptr;
    core_.OnLoadCaptions = nullptr;
    core_.OnLoadWindowStates = nullptr;
    core_.OnSaveWindowStates = nullptr;
    core_.Access().OnActionEnabled = nullptr;
    core_.Access().OnDataViewVisible = nullptr;
    // Caption boxes stop going to the core's box queue.
    TSmartForm::SetMessageChannel(nullptr);
}

void TMainForm::BuildWindow() {
    // Client area: the data view inside a 5-pixel border.
    auto* Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    auto* layout = new QVBoxLayout(Panel1);
    layout->setContentsMargins(5, 5, 5, 5);
    frLogData_ = new TDataFrame(Panel1, core_.LogData().Store(), core_.EventLog(), &core_.Clock());
    frLogData_->setObjectName("frLogData");
    frLogData_->SetTestDataButtonVisible(false);
    layout->addWidget(frLogData_, 1);
    setCentralWidget(Panel1);

    // Held, not shown: the about box takes its picture from here.
    Logo = new QLabel(this);
    Logo->setObjectName("Logo");
    Logo->setPixmap(BuiltInLogo());
    Logo->hide();

    Panel2 = new QGroupBox("Diverse tekster", Panel1);
    Panel2->setObjectName("Panel2");
    // Never shown: its text is the message aDumpCaptionsExecute reports, so a caption file can
    // translate it.
    msg_Tekster_gemt = new QLabel("Tekster gemt", Panel2);
    msg_Tekster_gemt->setObjectName("msg_Tekster_gemt");
    msg_Tekster_gemt->hide();
    Panel2->hide();

    // The developer panel: part of the window so its buttons can be reached
    // from a debugger or a test, but never shown.
    Panel3 = new QWidget(Panel1);
    Panel3->setObjectName("Panel3");
    auto* tools = new QHBoxLayout(Panel3);
    Button1 = new QPushButton("Data", Panel3);
    Button1->setObjectName("Button1");
    Button2 = new QPushButton("TestMail", Panel3);
    Button2->setObjectName("Button2");
    Button3 = new QPushButton("TestCheckCP", Panel3);
    Button3->setObjectName("Button3");
    tools->addWidget(Button1);
    tools->addWidget(Button2);
    tools->addWidget(Button3);
    Panel3->hide();
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (core_.Commands()) core_.Commands()->Button1Click();
    });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] {
        if (core_.Supervisor()) core_.Supervisor()->ManualPollRequest = true;
    });

    // Panels from left to right: log file name, data info taking the spare width, the port lamp
    // and the status line.
    StatusPanel = statusBar();
    StatusPanel->setObjectName("StatusPanel");
    StatusPanel->setFixedHeight(22);
    LogFileNamePanel = SunkenPanel(StatusPanel, "LogFileNamePanel");
    LogFileNamePanel->setFixedWidth(393);
    paDataInfo = SunkenPanel(StatusPanel, "paDataInfo");
    paComportStatus = SunkenPanel(StatusPanel, "paComportStatus");
    paComportStatus->setFixedWidth(8);
    // Without auto-fill the label would not paint its Window colour, and the lamp would stay
    // blank.
    paComportStatus->setAutoFillBackground(true);
    paStatus = SunkenPanel(StatusPanel, "paStatus");
    paStatus->setFixedWidth(344);
    StatusPanel->addWidget(LogFileNamePanel);
    StatusPanel->addWidget(paDataInfo, 1);
    StatusPanel->addWidget(paComportStatus);
    StatusPanel->addWidget(paStatus);
    SetComportLamp(false);

    resize(DesignedWidth, DesignedHeight);
}

// Wraps the member function in a closure and hands it to the std::function overload.
QAction* TMainForm::NewAction(const char* name, const char* caption, void (TMainForm::*handler)()) {
    return NewAction(name, caption, [this, handler] { (this->*handler)(); });
}

QAction* TMainForm::NewAction(const char* name, const char* caption, std::function<void()> handler) {
    auto* a = new QAction(QString::fromLatin1(caption), this);
    a->setObjectName(name);
    // The handler is moved into the slot; the checked flag of triggered is ignored.
    connect(a, &QAction::triggered, this, [h = std::move(handler)] { h(); });
    return a;
}

void TMainForm::BuildActions() {
    // Counter traffic of others waits for a running command, and the other way round.
    // A second click while the first is held back runs the dialog once.
    auto counterDialog = [this](void (TMainForm::*run)(), const char* key) {
        return [this, run, key] {
            if (!core_.Commands()) return;
            core_.Commands()->RunExclusive([this, run] { (this->*run)(); }, QString::fromLatin1(key));
        };
    };
    // Forwards straight to a TCounterCommands member, without the exclusive wrapper.
    auto command = [this](void (TCounterCommands::*run)()) {
        return [this, run] {
            if (core_.Commands()) (core_.Commands()->*run)();
        };
    };

    aEnterPassword = NewAction("aEnterPassword", "Enter &Password", &TMainForm::aEnterPasswordExecute);
    aSettings = NewAction("aSettings", "&Settings", &TMainForm::aSettingsExecute);
    aSerialPort = NewAction("aSerialPort", "Serial &port (RS232)", &TMainForm::aSerialPortExecute);
    aOpenLogFile = NewAction("aOpenLogFile", "&Open Log File", &TMainForm::aOpenLogFileExecute);
    aExportToExcel = NewAction("aExportToExcel", "Export To Excel File", &TMainForm::aExportToExcelExecute);
    aIniFile = NewAction("aIniFile", "New inifile", &TMainForm::aIniFileExecute);
    // Stays in the File menu but hidden; the core's access control can still reach it by name.
    aIniFile->setVisible(false);
    aAbout = NewAction("aAbout", "&About", &TMainForm::aAboutExecute);
    aCloseApp = NewAction("aCloseApp", "&Close application", &TMainForm::aCloseAppExecute);
    aKundeTaellerSetup = NewAction("aKundeTaellerSetup", "&Setup", counterDialog(&TMainForm::aKundeTaellerSetupExecute, "aKundeTaellerSetup"));
    aLocalSetup = NewAction("aLocalSetup", "Lokal RF Setup", counterDialog(&TMainForm::aLocalSetupExecute, "aLocalSetup"));
    aSetClock = NewAction("aSetClock", "Set Clock", command(&TCounterCommands::aSetClockExecute));
    aTestModeOn = NewAction("aTestModeOn", "Set Test Mode On", command(&TCounterCommands::aTestModeOnExecute));
    aTestModeOff = NewAction("aTestModeOff", "Set Test Mode Off", command(&TCounterCommands::aTestModeOffExecute));
    aClearFifoAndCounts = NewAction("aClearFifoAndCounts", "Clear FIFO and Counts",
                                    command(&TCounterCommands::aClearFifoAndCountsExecute));
    aReadFWVersion = NewAction("aReadFWVersion", "Read FW version", command(&TCounterCommands::aReadFWVersionExecute));
    aDumpCaptions = NewAction("aDumpCaptions", "Dump Captions", &TMainForm::aDumpCaptionsExecute);
    aICCSetup = NewAction("aICCSetup", "ICC Setup", &TMainForm::aICCSetupExecute);
    aGunneboSetup = NewAction("aGunneboSetup", "Gunnebo Setup", &TMainForm::aGunneboSetupExecute);
}

void TMainForm::BuildMenus() {
    File1 = menuBar()->addMenu("&File");
    File1->setObjectName("File1");
    File1->addAction(aEnterPassword);
    File1->addSeparator();
    File1->addAction(aSettings);
    File1->addAction(aSerialPort);
    File1->addSeparator();
    File1->addAction(aOpenLogFile);
    File1->addAction(aExportToExcel);
    File1->addSeparator();
    File1->addAction(aIniFile);
    File1->addSeparator();
    File1->addAction(aAbout);
    File1->addSeparator();
    File1->addAction(aCloseApp);

    mnQVX = menuBar()->addMenu("QVX");
    mnQVX->setObjectName("mnQVX");
    for (QAction* a : {aKundeTaellerSetup, aLocalSetup, aSetClock, aTestModeOn, aTestModeOff, aClearFifoAndCounts,
                       aReadFWVersion})
        mnQVX->addAction(a);

    mnDevelopment = menuBar()->addMenu("Dev.");
    mnDevelopment->setObjectName("mnDevelopment");
    mnDevelopment->addAction(aDumpCaptions);
    mnICC = menuBar()->addMenu("ICC");
    mnICC->setObjectName("mnICC");
    mnICC->addAction(aICCSetup);
    mnGunnebo = menuBar()->addMenu("Gunnebo");
    mnGunnebo->setObjectName("mnGunnebo");
    mnGunnebo->addAction(aGunneboSetup);

    // Shares the QAction objects with the File menu, so enabling or disabling one affects both
    // menus.
    TrayIconPopUp = new QMenu(this);
    TrayIconPopUp->setObjectName("TrayIconPopUp");
    TrayIconPopUp->addAction(aEnterPassword);
    TrayIconPopUp->addSeparator();
    TrayIconPopUp->addAction(aSettings);
    TrayIconPopUp->addAction(aSerialPort);
    TrayIconPopUp->addSeparator();
    TrayIconPopUp->addAction(aCloseApp);

    // The right button opens the popup menu at the mouse position.
    TrayIcon = new QSystemTrayIcon(windowIcon(), this);
    TrayIcon->setObjectName("TrayIcon");
    TrayIcon->setContextMenu(TrayIconPopUp);
    // Double click toggles the window and a single click goes to TrayIconClick; the context menu
    // opens by itself.
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick) TrayIconDblClick();
        else if (r == QSystemTrayIcon::Trigger) TrayIconClick();
    });
}

void TMainForm::ApplyMenuSettings() {
    const TSettings& s = core_.Settings();
    // Both the menu and its menu bar entry are disabled, so it can neither be opened nor be used
    // through its entries.
    mnQVX->setEnabled(s.QvxMenuEnable);
    mnQVX->menuAction()->setEnabled(s.QvxMenuEnable);
    aLocalSetup->setVisible(s.LocalSetup);
    mnDevelopment->menuAction()->setVisible(s.DevMenuEn);
    // These menus appear only when their module exists and is enabled.
    mnICC->menuAction()->setVisible(core_.ICC() && core_.ICC()->Enabled);
    mnGunnebo->menuAction()->setVisible(core_.Gunnebo() && core_.Gunnebo()->Enabled);
}

void TMainForm::ApplyViewSettings() {
    const TSettings& s = core_.Settings();
    // ShowCounter first: it creates the check lists the selected sums need.
    frLogData_->SetDataToShow(s.DataToShow);
    frLogData_->SetShowPer(s.ShowPer);
    frLogData_->SetShowCounter(s.ShowCounter);
    frLogData_->SetSelSumEnable1(s.SelSumEnable1);
    frLogData_->SetSelSumEnable2(s.SelSumEnable2);
    frLogData_->SetStart(s.GraphStart);
    frLogData_->SetEnd(s.GraphEnd);
    // The data view writes its information line into paDataInfo in the status bar.
    frLogData_->SetStatusPanel(paDataInfo, false);
}

// The counterpart of ApplyViewSettings. It runs through OnBeforeSave, so saved settings carry the
// view as it is now.
void TMainForm::TakeViewSettings() {
    TSettings& s = core_.Settings();
    s.DataToShow = frLogData_->DataToShow();
    s.ShowPer = frLogData_->ShowPer();
    s.ShowCounter = frLogData_->ShowCounter();
    s.SelSumEnable1 = frLogData_->SelSumEnable1();
    s.SelSumEnable2 = frLogData_->SelSumEnable2();
    s.GraphStart = frLogData_->Start();
    s.GraphEnd = frLogData_->End();
}

// Gives the built-in or branded picture, whichever the constructor left in Logo.
QPixmap TMainForm::LogoPicture() const { return Logo ? Logo->pixmap() : QPixmap(); }

// With HideOnStart set and a tray present, nothing is shown; only the tray icon appears.
void TMainForm::ShowAtStart() {
    if (!core_.Settings().HideOnStart) {
        // A window saved minimised comes back minimised.
        if (windowState() & Qt::WindowMinimized) showMinimized();
        else ShowMainWindow();
    } else if (!trayAvailable_) {
        // Nowhere to hide to: start as a button on the task bar instead.
        showMinimized();
    }
}

void TMainForm::ShowMainWindow() {
    // showNormal brings back a hidden or minimised window; raise and activate put it in front.
    showNormal();
    raise();
    activateWindow();
}

// The splash shows the current logo and brand each time the window appears.
void TMainForm::FormShow() {
    if (!aboutDlg_) return;
    aboutDlg_->SetLogo(LogoPicture());
    aboutDlg_->ApplyBrand(core_.Brand());
    aboutDlg_->ShowSplash();
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A restore from the task bar is reported by changeEvent.
    if (!event->spontaneous() && !isMinimized()) FormShow();
}

void TMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    const auto* e = static_cast<QWindowStateChangeEvent*>(event);
    // Only a restore from minimised to a visible window brings up the splash.
    if ((e->oldState() & Qt::WindowMinimized) && !isMinimized() && isVisible()) FormShow();
}

void TMainForm::TrayIconDblClick() {
    // With the KVIK transfer on, only a technician may bring the window up.
    if (core_.Kvik() && core_.Kvik()->Enabled && !core_.Access().IsMaster()) return;
    // A visible window hides to the tray; a hidden or minimised one comes back.
    if (isVisible() && !isMinimized()) hide();
    else ShowMainWindow();
}

void TMainForm::ActivateFromOtherInstance() {
    // A minimised window is restored in place; otherwise it is shown and brought forward.
    if (isMinimized()) showNormal();
    else ShowMainWindow();
    raise();
    activateWindow();
}

void TMainForm::SetComportLamp(bool open) {
    if (!paComportStatus) return;
    QPalette pal = paComportStatus->palette();
    // Green for open, red for closed.
    pal.setColor(QPalette::Window, open ? QColor(0, 255, 0) : QColor(255, 0, 0));
    paComportStatus->setPalette(pal);
    paComportStatus->setToolTip(open ? "Port open" : "Port closed");
}

void TMainForm::aEnterPasswordExecute() {
    if (core_.ShutdownRequested()) return;
    // The dialog starts with the password entered last; only Ok replaces it.
    passwordDlg_->edPassword->setText(core_.Access().EnteredPassword());
    if (passwordDlg_->exec() == QDialog::Accepted) core_.Access().SetPassword(passwordDlg_->edPassword->text());
}

void TMainForm::aOpenLogFileExecute() {
    const QString name = AskLogFileName(this, core_.Settings().LogFileExt);
    // An empty name means the question was cancelled.
    if (name.isEmpty()) return;
    showLogFile_->ShowLogFileFromPath(name);
}

void TMainForm::aExportToExcelExecute() { frLogData_->ExportAll(); }

void TMainForm::aSerialPortExecute() {
    // No port or a shutdown in progress: the command does nothing.
    if (!core_.Comport() || core_.ShutdownRequested()) return;
    RunSerialPortDialog(
        *comportDlg_, *core_.Comport(), [this] { return core_.SaveSettings(); },
        [this](const QString& text, int level) {
            if (core_.EventLog()) core_.EventLog()->Log(text, level);
        },
        [this] { core_.Kvik()->ReportPortError(); }, core_.Supervisor());
    // The lamp follows the port whether the dialog opened a new one, reopened the old one or left
    // it closed.
    SetComportLamp(core_.Comport()->Open());
}

void TMainForm::aIniFileExecute() { core_.NewIniFile(); }

void TMainForm::aSettingsExecute() {
    // No second run while the dialog is already up, for example from the tray menu.
    if (core_.ShutdownRequested() || setupDlg_->isVisible()) return;
    ExecuteSetupDlg(*setupDlg_, core_);
}

void TMainForm::SendTestMail(const TSettings& unsaved) {
    // The unsaved settings from the setup dialog are what the test mail uses.
    if (!core_.Mail() || testMailToDlg_->isVisible()) return;
    za::SendTestMail(*testMailToDlg_, *core_.Mail(), unsaved);
}

void TMainForm::Button2Click() {
    if (!core_.Mail() || !core_.Records()) return;
    // Sends the current log file to the first mail address.
    core_.Mail()->SendLogFileMail(core_.Settings().MailAddress[0], core_.Records()->CurrentLogFileName());
}

void TMainForm::aKundeTaellerSetupExecute() {
    // Without a link the dialog was never built, so the command does nothing.
    if (!kundeTaellerSetup_ || core_.ShutdownRequested()) return;
    za::aKundeTaellerSetupExecute(*kundeTaellerSetup_, *core_.EventLog(), aKundeTaellerSetup);
}

void TMainForm::aLocalSetupExecute() {
    // Without a link the dialog was never built, so the command does nothing.
    if (!lokalSetupDlg_ || core_.ShutdownRequested()) return;
    za::aLocalSetupExecute(*lokalSetupDlg_, *core_.EventLog(), aLocalSetup);
}

void TMainForm::aICCSetupExecute() {
    // Master access is passed on to the dialog.
    if (!core_.ICC() || core_.ShutdownRequested() || iccSetupDlg_->isVisible()) return;
    iccSetupDlg_->Execute(*core_.ICC(), core_.Access().IsMaster());
}

void TMainForm::aGunneboSetupExecute() {
    if (!core_.Gunnebo() || core_.ShutdownRequested() || gunneboSetupDlg_->isVisible()) return;
    // Runs only when the module exists and no copy of the dialog is already shown.
    gunneboSetupDlg_->Execute(*core_.Gunnebo());
}

void TMainForm::aDumpCaptionsExecute() {
    // The message is itself a translatable text of this window.
    if (core_.EventLog()) DumpCaptions(*core_.EventLog(), msg_Tekster_gemt->text());
}

void TMainForm::aAboutExecute() {
    // The texts of the last show of the window; no auto-close.
    if (aboutDlg_) aboutDlg_->ShowModal();
}

// Closing goes through the core, which sets the shutdown flag that closeEvent checks.
void TMainForm::aCloseAppExecute() { core_.RequestShutdown(false); }

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!core_.ShutdownRequested()) {
        // The close button never ends the program; logging goes on in the tray,
        // or on the task bar where there is no tray to bring the window back from.
        event->ignore();
        if (trayAvailable_) hide();
        else showMinimized();
        return;
    }
    // Once shutdown has been requested, the window really closes.
    event->accept();
}

} // namespace za
