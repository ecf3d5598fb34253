#pragma once
// The alarm window: a small fixed window that stays on top and shows the text
// of the latest alarm input. It never blocks logging and never takes the
// keyboard from someone typing in another window; a second alarm only
// replaces the text.
//
// It is shown without activation and refuses the keyboard focus until the
// user clicks into it; from then on it is an ordinary window ("&Close" is the
// default button, Enter presses it) until it is closed. A platform that
// activates every new window anyway (the offscreen one, some window managers)
// gets the activation handed straight back to the window that had it: any
// activation before the user's click is one the user did not ask for. No
// clock is involved, so the outcome does not depend on how busy the machine is.
#include <QDialog>
#include <QPointer>
#include <functional>
#include "SmartForm.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace za {

class TAlarmForm : public QDialog, public TSmartForm {
    Q_OBJECT
public:
    explicit TAlarmForm(QWidget* parent = nullptr);

    void SetAlarmText(const QString& text);
    // An empty caption keeps the one the window has.
    void SetCaption(const QString& caption);
    // Shows the window if it is hidden; never waits and never activates it.
    void ShowAlarm();
    // Whether the user has clicked into the window since it was shown.
    bool TakenByUser() const { return takenByUser_; }

    // What the core's OnAlarm needs: one window, created now as a child of
    // parent and reused for every alarm.
    static std::function<void(const QString& text, const QString& caption)> Presenter(QWidget* parent);

    QGroupBox* GroupBox1;
    QLabel* AlarmLabel;
    QPushButton* btClose;

    // Hiding also ends the user's hold on the keyboard.
    void setVisible(bool visible) override;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetAcceptsFocus(bool accepts);
    void GiveFocusBack();
    void ReturnKeyboard();

    bool takenByUser_ = false;
    // Where the keyboard was last outside this window.
    QPointer<QWidget> returnWindow_;
    QPointer<QWidget> returnFocus_;
};

} // namespace za
