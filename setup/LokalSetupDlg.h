#pragma once
// "Local RF Setup": the counter's five radio settings. The identity fields and
// "&Ok" are unlocked only by a feature password typed into the dialog; it
// opens locked every time. The values live in TRfSetupState, which the
// dispatcher fills; the dialog shows them and writes what the user entered.
#include <QDialog>
#include "CounterSetupRf.h"
#include "app/SmartForm.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace za {

class TCounterLink;
class TEventLog;
class TMessageChannel;

// Fixed border: it keeps its designed size whatever the settings file says.
class TLokalSetupDlg : public QDialog, public TSmartForm {
    Q_OBJECT
public:
    // state and link must outlive the dialog; beeps go to channel (null: the
    // toolkit's own beep).
    TLokalSetupDlg(TRfSetupState& state, TCounterLink& link, TMessageChannel* channel, QWidget* parent = nullptr);

    bool ReadFromCounter();
    bool WriteToCounter();   // the values as the fields show them
    TRfSetupState& State() { return state_; }

    int IdNumber() const;
    int HomeId() const;
    int RNumber() const;
    int RCount() const;
    int RfChannel() const;
    void SetIdNumber(int v);
    void SetHomeId(int v);
    void SetRNumber(int v);
    void SetRCount(int v);
    void SetRfChannel(int v);
    TRfSetupValues Values() const;

    // Object names (the caption file's keys): GroupBox1 "Local RF Setup",
    // Label1 to Label6 for the fields in this order, the fields and buttons
    // by their own names.
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QSpinBox* neIDNummer;
    QSpinBox* neHomeID;
    QSpinBox* nsRNr;
    QSpinBox* nsRAntal;
    QSpinBox* nsRFKanalNr;
    QLineEdit* edPassword;
    QPushButton* btOk;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Refresh();
    void PasswordChanged();
    void UpdateRfChannelMinimum();
    void btOkClick();

    TRfSetupState& state_;
    TCounterLink& link_;
    TMessageChannel* channel_;
    TRfAccess access_;
    bool busy_ = false;
};

// Reads the radio settings and, when the counter answered, shows the dialog
// modally; otherwise reports "Could not read RF-setup in People Counter".
// action (may be null) is disabled meanwhile.
void aLocalSetupExecute(TLokalSetupDlg& dialog, TEventLog& log, QAction* action = nullptr);

} // namespace za
