#pragma once
// The test-mail recipient dialog, and SendTestMail: the "Test SMTP settings"
// button of the settings dialog offers the recipients shown there, asks for
// one (or a typed address), and sends one test mail with the dialog's unsaved
// server fields.
#include <QDialog>
#include <functional>
#include "SmartForm.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace za {

class TMailScheduler;
struct TMailSettings;
struct TSettings;

// A fixed border, centred on the screen.
class TTestMailToDlg : public QDialog, public TSmartForm {
    Q_OBJECT
public:
    explicit TTestMailToDlg(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QComboBox* cbMailTo;
    QPushButton* btOk;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* event) override;
};

// The server fields of (unsaved) settings.
TMailSettings MailSettingsOf(const TSettings& s);

// Shows the dialog modally; true when it ended with OK. Tests pass their own.
using TShowTestMailDlgFn = std::function<bool(TTestMailToDlg& dlg)>;

// The whole test mail: fills cbMailTo with the non-empty addresses of unsaved
// in slot order, shows dlg (show, or exec() when unset), and on OK sends to
// the combo box's text. True when a mail went out; a failure is in the event
// log and its error box. Nothing is saved.
bool SendTestMail(TTestMailToDlg& dlg, TMailScheduler& mail, const TSettings& unsaved,
                  const TShowTestMailDlgFn& show = {});

} // namespace za
