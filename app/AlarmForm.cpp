#include "AlarmForm.h"
#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace za {

TAlarmForm::TAlarmForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowDoesNotAcceptFocus),
      TSmartForm(this, TBorderStyle::Fixed) {
    setObjectName("AlarmForm");
    setWindowTitle("ZentrellApp - Alarm");
    setModal(false);
    setAttribute(Qt::WA_ShowWithoutActivating);

    GroupBox1 = new QGroupBox("Alarm", this);
    GroupBox1->setObjectName("GroupBox1");
    AlarmLabel = new QLabel(GroupBox1);
    AlarmLabel->setObjectName("AlarmLabel");
    AlarmLabel->setAlignment(Qt::AlignCenter);
    AlarmLabel->setWordWrap(true);
    QFont bold = AlarmLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.5);
    AlarmLabel->setFont(bold);
    AlarmLabel->setStyleSheet("color: red;");
    auto* inner = new QVBoxLayout(GroupBox1);
    inner->addWidget(AlarmLabel);

    btClose = new QPushButton("&Close", this);
    btClose->setObjectName("btClose");
    btClose->setDefault(true);
    btClose->setAutoDefault(true);
    connect(btClose, &QPushButton::clicked, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(btClose);
    row->addStretch();
    layout->addLayout(row);
    setFixedSize(320, 150);

    // Where the keyboard is outside this window, kept up to date, so that an
    // activation nobody asked for can be handed back there.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        QWidget* outside = now && now->window() != this ? now : old && old->window() != this ? old : nullptr;
        if (!outside) return;
        returnWindow_ = outside->window();
        returnFocus_ = outside;
    });
}

void TAlarmForm::SetAlarmText(const QString& text) { AlarmLabel->setText(text); }

void TAlarmForm::SetCaption(const QString& caption) {
    if (!caption.isEmpty()) setWindowTitle(caption);
}

void TAlarmForm::SetAcceptsFocus(bool accepts) {
    // On the platform window only: changing the widget's flags would hide it.
    if (QWindow* w = windowHandle()) w->setFlag(Qt::WindowDoesNotAcceptFocus, !accepts);
}

void TAlarmForm::ShowAlarm() {
    if (isVisible()) return;   // the new text is already on it
    if (QWidget* active = QApplication::activeWindow(); active && active != this) {
        returnWindow_ = active;
        returnFocus_ = QApplication::focusWidget();
    }
    takenByUser_ = false;
    SetAcceptsFocus(false);
    show();
    // The user's click is seen on the platform window, whichever control it hits.
    if (QWindow* w = windowHandle()) {
        w->removeEventFilter(this);
        w->installEventFilter(this);
    }
}

bool TAlarmForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && !takenByUser_ &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)) {
        takenByUser_ = true;
        SetAcceptsFocus(true);
        activateWindow();
    }
    return QDialog::eventFilter(watched, event);
}

void TAlarmForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || takenByUser_) return;
    // Activated by the platform, not by the user: the typing goes on where it
    // was. After the activation is done, not inside it.
    QTimer::singleShot(0, this, &TAlarmForm::GiveFocusBack);
}

void TAlarmForm::setVisible(bool visible) {
    const bool hadKeyboard = !visible && isVisible() && isActiveWindow();
    QDialog::setVisible(visible);
    if (visible) return;
    takenByUser_ = false;
    // Closed by the user who clicked into it: back to where they were.
    if (hadKeyboard) ReturnKeyboard();
}

void TAlarmForm::GiveFocusBack() {
    if (!takenByUser_ && isActiveWindow()) ReturnKeyboard();
}

void TAlarmForm::ReturnKeyboard() {
    QPointer<QWidget> window = returnWindow_;
    if (!window || !window->isVisible()) return;
    window->activateWindow();
    if (returnFocus_ && returnFocus_->window() == window) returnFocus_->setFocus(Qt::ActiveWindowFocusReason);
}

std::function<void(const QString&, const QString&)> TAlarmForm::Presenter(QWidget* parent) {
    // Made now, with the other windows, so that it takes part in the caption
    // file and the window states from the start.
    QPointer<TAlarmForm> form(new TAlarmForm(parent));
    return [form](const QString& text, const QString& caption) {
        if (!form) return;
        form->SetAlarmText(text);
        form->SetCaption(caption);
        form->ShowAlarm();
    };
}

} // namespace za
