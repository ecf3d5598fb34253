#pragma once
// The settings dialog: general options and alarm texts, the log file name
// scheme, the six mail recipients, the SMTP server and the channel names. It
// edits copies: Fill takes the owner's values, TakeOver hands them back, and
// only "&Ok" leads to a take-over (ExecuteSetupDlg). Created once and reused,
// so it opens on the page used last.
#include <QDialog>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <functional>

#include "SmartForm.h"
#include "config/Settings.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;
class QWidget;

namespace za {

class TAppCore;
class TBrowseDlg;
class TClock;
class TFMailSetup;

// The "Path exists" lamp: a label whose text comes first from the caption,
// with a round light in front, green when lit and red when not.
class TLedIndicator : public QLabel {
    Q_OBJECT
public:
    explicit TLedIndicator(const QString& text, QWidget* parent = nullptr);
    void SetLit(bool lit);
    bool IsLit() const { return lit_; }
protected:
    void paintEvent(QPaintEvent* event) override;
private:
    bool lit_ = false;
};

class TSetupDlg : public QDialog, public TSmartForm {
    Q_OBJECT
public:
    // clock: for the live file-name preview (nullptr: the system clock).
    explicit TSetupDlg(QWidget* parent = nullptr, const TClock* clock = nullptr);
    ~TSetupDlg() override;

    // All controls from s, in the fixed fill order; the preview and the lamp follow.
    void Fill(const TSettings& s);
    // The dialog's values into s, in the fixed take-over order. Keys the
    // dialog does not show stay as they are; nothing is checked.
    void TakeOver(TSettings& s) const;
    // The values Fill was given with the dialog's current, unsaved edits over them.
    TSettings Unsaved() const;

    // One setter and one getter per setting.
    void SetHideOnStart(bool v);
    bool HideOnStart() const;
    void SetAddSumLog(bool v);
    bool AddSumLog() const;
    void SetAddSumDay(bool v);
    bool AddSumDay() const;
    void SetFilterDuplicates(bool v);
    bool FilterDuplicates() const;
    void SetAlarmEnable(bool v);
    bool AlarmEnable() const;
    void SetAlarmCaption(const QString& v);
    QString AlarmCaption() const;
    // One grid row per channel: the channel's name (fixed) and its alarm text.
    void SetAlarmTexts(const QStringList& channelNames, const QStringList& texts);
    QString AlarmText(int channel) const;   // "" when the cell cannot be read
    int AlarmRowCount() const;

    void SetLogFilePath(const QString& v);
    QString LogFilePath() const;
    void SetLogFilePrefix(const QString& v);
    QString LogFilePrefix() const;
    void SetLogFileCode(const QString& v);
    QString LogFileCode() const;
    void SetLogFileSuffix(const QString& v);
    QString LogFileSuffix() const;
    void SetLogFileExt(const QString& v);
    QString LogFileExt() const;

    // Recipients 0 to 5.
    void SetMailAddress(int recipient, const QString& v);
    QString MailAddress(int recipient) const;
    void SetMailFlags(int recipient, int flags);
    int MailFlags(int recipient) const;
    TFMailSetup* MailFrame(int recipient) const;

    void SetSmtpServer(const QString& v);
    QString SmtpServer() const;
    void SetSmtpPort(int v);
    int SmtpPort() const;
    void SetSmtpUserName(const QString& v);
    QString SmtpUserName() const;
    void SetSmtpPassword(const QString& v);
    QString SmtpPassword() const;
    void SetSmtpFrom(const QString& v);
    QString SmtpFrom() const;
    void SetSmtpSubject(const QString& v);
    QString SmtpSubject() const;

    // Channels from index 0: the list is emptied, then one row per name.
    void SetChannelNames(const QStringList& names);
    // The row's value up to its first "=" (as the row "key=value" reads between
    // its first and second "=").
    QString ChannelName(int channel) const;
    int ChannelRowCount() const;

    // Refreshes the preview from the five fields and the clock, and the lamp.
    void UpdateFileName();
    void UpdateDirectoryExists();

    void btBrowseClick();
    void btTestSMTPClick();

    // "Test SMTP settings": receives the settings with the dialog's unsaved
    // recipients and server fields. Unset: the button does nothing.
    std::function<void(const TSettings& unsaved)> OnTestSmtp;
    // How a folder is browsed for (tests answer it): true with the chosen
    // folder. Default: the dialog's own TBrowseDlg, modal.
    std::function<bool(const QString& start, QString& chosen)> ShowBrowse;

    TBrowseDlg* BrowseDlg() const { return browseDlg_; }

    QTabWidget* PageControl1;
    // General
    QWidget* TabSheet3;
    QGroupBox* GroupBox4;
    QCheckBox* cbHideOnStart;
    QCheckBox* cbAddSumPrLog;
    QCheckBox* cbAddSumPrDay;
    QCheckBox* cbFilterDuplicates;
    QGroupBox* GroupBox5;
    QCheckBox* cbAlarmEnable;
    QLabel* lblAlarmCaption;
    QLineEdit* edAlarmCaption;
    QLabel* lblAlarmTekster;
    QTableWidget* sgAlarmTekster;
    // Log file
    QWidget* tsLogfile;
    QGroupBox* GroupBox1;
    QLabel* lblLogFilePath;
    QLineEdit* edLogFilePath;
    QPushButton* btBrowse;
    TLedIndicator* ledDirectoryExists;
    QGroupBox* GroupBox2;
    QLabel* lblFileNamePrefix;
    QLineEdit* edFileNamePrefix;
    QLabel* lblFileNameCode;
    QLineEdit* edFileNameCode;
    QLabel* lblFileNameSuffix;
    QLineEdit* edFileNameSuffix;
    QLabel* lblFileNameExt;
    QLineEdit* edFileNameExt;
    QLabel* lblFileName;
    QLineEdit* edFileName;
    // Mail settings
    QWidget* TabSheet2;
    TFMailSetup* FMailSetup1;
    TFMailSetup* FMailSetup2;
    TFMailSetup* FMailSetup3;
    TFMailSetup* FMailSetup4;
    TFMailSetup* FMailSetup5;
    TFMailSetup* FMailSetup6;
    // Server settings
    QWidget* TabSheet1;
    QGroupBox* GroupBox3;
    QLabel* lblSMTPServer;
    QLineEdit* edSMTPServer;
    QLabel* lblMailPort;
    QSpinBox* nsMailPort;
    QLabel* lblSMTPUserName;
    QLineEdit* edSMTPUserName;
    QLabel* lblSMTPPassword;
    QLineEdit* edSMTPPassword;
    QLabel* lblSMTPFrom;
    QLineEdit* edSMTPFrom;
    QLabel* lblSMTPSubject;
    QLineEdit* edSMTPSubject;
    QPushButton* btTestSMTP;
    // Channels
    QWidget* TabSheet4;
    QGroupBox* GroupBox6;
    QTableWidget* vleChannelNames;
    QLabel* lblChannel;   // hidden: column title and row key, translatable
    QLabel* lblName;      // hidden: column title, translatable

    QPushButton* btOk;
    QPushButton* btCancel;

private:
    void BuildGeneralPage();
    void BuildLogFilePage();
    void BuildMailPage();
    void BuildServerPage();
    void BuildChannelsPage();

    const TClock* clock_;
    TBrowseDlg* browseDlg_;
    TSettings filled_;
};

// The "&Settings" command on a dialog created once: fill from the core,
// show modally (showDialog, for tests; default exec), and on "&Ok" take the
// values over and let the core apply and save them (TAppCore::ApplySettings).
// "&Cancel", closing the window or a shutdown request while it was open
// changes nothing. True when the values were taken over.
using TShowSetupFn = std::function<bool(TSetupDlg& dlg)>;
bool ExecuteSetupDlg(TSetupDlg& dlg, TAppCore& core, const TShowSetupFn& showDialog = {});

} // namespace za
