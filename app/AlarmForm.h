#pragma once
// The alarm window: a small fixed window that stays on top and shows the text
// of the latest alarm input. It never blocks logging and never takes the
// keyboard from someone typing in another window: it appears without being
// activated, and a second alarm only replaces the text.
#include <QDialog>
#include <QElapsedTimer>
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

    // What the core's OnAlarm needs: one window, created now as a child of
    // parent and reused for every alarm.
    static std::function<void(const QString& text, const QString& caption)> Presenter(QWidget* parent);

    QGroupBox* GroupBox1;
    QLabel* AlarmLabel;
    QPushButton* btClose;

protected:
    void changeEvent(QEvent* event) override;

private:
    void GiveFocusBack();

    // Where the keyboard was when the window appeared. Some platforms
    // activate every new window whatever it asks for; the first activation
    // right after showing is then handed back there.
    QPointer<QWidget> returnWindow_;
    QPointer<QWidget> returnFocus_;
    QElapsedTimer shownAt_;
};

} // namespace za
