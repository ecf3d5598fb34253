#pragma once
// "Paxor Setup": shows the counter's input setup (one frame per channel) and
// log interval as last received, and writes the user's changes back to the
// counter. The values live in TCounterSetupState, which the dispatcher keeps
// current also while this dialog is closed; the dialog follows it.
#include <QDialog>
#include <QList>
#include "app/SmartForm.h"

class QAction;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;

namespace za {

class TCounterLink;
class TCounterSetupState;
class TEventLog;
class TIndgSetupFrame;

// Fixed border: it keeps its designed size whatever the settings file says.
// The input frames are built when the counter first answers; their texts are
// not part of the caption file, and their titles are the channel names.
class TKundeTaellerSetup : public QDialog, public TSmartForm {
    Q_OBJECT
public:
    // state and link must outlive the dialog.
    TKundeTaellerSetup(TCounterSetupState& state, TCounterLink& link, QWidget* parent = nullptr);

    // Button widths follow the loaded captions.
    void LoadCaptions(TIniFile* file) override;

    bool ReadFromCounter();
    // Takes what the controls show, then writes it; false for an unknown
    // setup format (nothing sent), a Nak or no answer within one second.
    bool WriteToCounter();
    int LogInterval() const;   // 15 or 60
    TCounterSetupState& State() { return state_; }

    QTabWidget* PageControl1;
    QWidget* tsInputSetup;
    QWidget* tsOther;
    QScrollArea* ScrollBox1;
    QGroupBox* GroupBox1;      // "Log Interval"
    QRadioButton* rbLog60;
    QRadioButton* rbLog15;
    QPushButton* btOk;
    QPushButton* btCancel;
    QPushButton* btApply;
    QPushButton* btReload;
    QList<TIndgSetupFrame*> InputFrames;

private:
    void Refresh();
    void BuildInputFrames(int count);
    void TakeControls();
    void btOkClick();
    void btApplyClick();
    void btReloadClick();
    void Flash(QPushButton* button, bool ok);
    void FitButtons();

    TCounterSetupState& state_;
    TCounterLink& link_;
    QWidget* row_;             // the scroll box's content
    bool refreshing_ = false;
    bool busy_ = false;        // a read or write waits for the counter
};

// Reads the setup and, when the counter answered, shows the dialog modally;
// otherwise reports "Could not read People Counter Setup". action (may be
// null) is disabled meanwhile, so it cannot be started twice.
void aKundeTaellerSetupExecute(TKundeTaellerSetup& dialog, TEventLog& log, QAction* action = nullptr);

} // namespace za
