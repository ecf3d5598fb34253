#pragma once
// The main window: a view of the application core. It owns the widgets (the
// data view, status panels, menus, tray icon, dialogs), shows what the core
// reports and hands the user's actions to it; the behaviour lives in the core.
//
// Every user command is one action object; menu entries (main menu and tray
// menu) are those same actions, so the access level switches each command in
// every place it appears at once.
#include <QMainWindow>
#include <QString>
#include <functional>
#include <optional>
#include "SmartForm.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;

namespace za {

class TAboutDlg;
class TAlarmForm;
class TAppCore;
class TComportSetupDlg;
class TDataFrame;
class TGunneboSetupDlg;
class TICCSetupDlg;
class TKundeTaellerSetup;
class TLokalSetupDlg;
class TPasswordDlg;
class TSetupDlg;
class TShowLogFile;
class TTestMailToDlg;
struct TSettings;

class TMainForm : public QMainWindow, public TSmartForm {
    Q_OBJECT
public:
    static constexpr int DesignedWidth = 955;
    static constexpr int DesignedHeight = 780;

    // The core must have started (TAppCore::Start) and must outlive the window.
    // trayAvailable: whether the desktop has a notification area (unset: ask
    // the desktop). Without one, closing the window minimises it instead of
    // hiding it, so that it can always be brought back.
    explicit TMainForm(TAppCore& core, std::optional<bool> trayAvailable = std::nullopt);
    ~TMainForm() override;

    TAppCore& Core() { return core_; }
    bool TrayAvailable() const { return trayAvailable_; }

    // At start: shown (with the splash) unless HIDEONSTART; hidden into the
    // tray with HIDEONSTART, or minimised when there is no tray.
    void ShowAtStart();
    // Shows the window; the about splash comes with it (FormShow).
    void ShowMainWindow();

    // Action handlers.
    void aEnterPasswordExecute();
    void aOpenLogFileExecute();
    void aExportToExcelExecute();
    void aSerialPortExecute();
    void aIniFileExecute();
    void aAboutExecute();
    void aCloseAppExecute();
    // Tray icon: the double-click toggles the window (with KVIK on only at the
    // master level); a single click does nothing.
    void TrayIconDblClick();
    void TrayIconClick() {}
    // Every time the window becomes visible: the about box as a two-second splash.
    void FormShow();

    void aSettingsExecute();
    void aKundeTaellerSetupExecute();
    void aLocalSetupExecute();
    void aICCSetupExecute();
    void aGunneboSetupExecute();
    void aDumpCaptionsExecute();
    // "Test SMTP settings" of the settings dialog, with its unsaved fields.
    void SendTestMail(const TSettings& unsaved);
    // Developer panel "TestMail": the current log file to recipient slot 0.
    void Button2Click();

    TDataFrame* frLogData() const { return frLogData_; }
    TShowLogFile* ShowLogFile() const { return showLogFile_; }
    TComportSetupDlg* ComportDlg() const { return comportDlg_; }
    TPasswordDlg* PasswordDlg() const { return passwordDlg_; }
    TAboutDlg* AboutDlg() const { return aboutDlg_; }
    TSetupDlg* SetupDlg() const { return setupDlg_; }
    TAlarmForm* AlarmForm() const { return alarmForm_; }
    TKundeTaellerSetup* KundeTaellerSetup() const { return kundeTaellerSetup_; }
    TICCSetupDlg* ICCSetupDlg() const { return iccSetupDlg_; }
    TLokalSetupDlg* LokalSetupDlg() const { return lokalSetupDlg_; }
    TTestMailToDlg* TestMailToDlg() const { return testMailToDlg_; }
    TGunneboSetupDlg* GunneboSetupDlg() const { return gunneboSetupDlg_; }

    QStatusBar* StatusPanel = nullptr;
    QLabel* LogFileNamePanel = nullptr;
    QLabel* paDataInfo = nullptr;
    QLabel* paComportStatus = nullptr;
    QLabel* paStatus = nullptr;
    QLabel* Logo = nullptr;              // the brand logo; source of the about box's logo, never seen here
    QGroupBox* Panel2 = nullptr;         // hidden: message texts that caption files translate
    QLabel* msg_Tekster_gemt = nullptr;
    QWidget* Panel3 = nullptr;           // hidden developer panel
    QPushButton* Button1 = nullptr;      // "Data"
    QPushButton* Button2 = nullptr;      // "TestMail"
    QPushButton* Button3 = nullptr;      // "TestCheckCP"
    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* TrayIconPopUp = nullptr;

    QMenu* File1 = nullptr;
    QMenu* mnQVX = nullptr;
    QMenu* mnDevelopment = nullptr;
    QMenu* mnICC = nullptr;
    QMenu* mnGunnebo = nullptr;

    QAction* aEnterPassword = nullptr;
    QAction* aSettings = nullptr;
    QAction* aSerialPort = nullptr;
    QAction* aOpenLogFile = nullptr;
    QAction* aExportToExcel = nullptr;
    QAction* aIniFile = nullptr;
    QAction* aAbout = nullptr;
    QAction* aCloseApp = nullptr;
    QAction* aKundeTaellerSetup = nullptr;
    QAction* aLocalSetup = nullptr;
    QAction* aSetClock = nullptr;
    QAction* aTestModeOn = nullptr;
    QAction* aTestModeOff = nullptr;
    QAction* aClearFifoAndCounts = nullptr;
    QAction* aReadFWVersion = nullptr;
    QAction* aDumpCaptions = nullptr;
    QAction* aICCSetup = nullptr;
    QAction* aGunneboSetup = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildWindow();
    void BuildActions();
    void BuildMenus();
    void BuildDialogs();
    void ApplyMenuSettings();
    void ApplyViewSettings();
    void TakeViewSettings();
    void SetComportLamp(bool open);
    void ActivateFromOtherInstance();
    void Detach();
    QAction* NewAction(const char* name, const char* caption, void (TMainForm::*handler)());
    QAction* NewAction(const char* name, const char* caption, std::function<void()> handler);
    QPixmap LogoPicture() const;

    TAppCore& core_;
    bool trayAvailable_ = true;
    TDataFrame* frLogData_ = nullptr;
    TShowLogFile* showLogFile_ = nullptr;   // top-level window, released with the main window
    TAboutDlg* aboutDlg_ = nullptr;
    TComportSetupDlg* comportDlg_ = nullptr;
    TPasswordDlg* passwordDlg_ = nullptr;
    TSetupDlg* setupDlg_ = nullptr;
    TAlarmForm* alarmForm_ = nullptr;
    TKundeTaellerSetup* kundeTaellerSetup_ = nullptr;
    TICCSetupDlg* iccSetupDlg_ = nullptr;
    TLokalSetupDlg* lokalSetupDlg_ = nullptr;
    TTestMailToDlg* testMailToDlg_ = nullptr;
    TGunneboSetupDlg* gunneboSetupDlg_ = nullptr;
};

} // namespace za
