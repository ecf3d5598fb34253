#include "AlarmForm.h"
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace za {

TAlarmForm::TAlarmForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      TSmartForm(this, TBorderStyle::Fixed) {
    setObjectName("AlarmForm");
    setWindowTitle("ZentrellApp - Alarm");
    setModal(false);
    // Shown without taking the focus from whatever window has it.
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
}

void TAlarmForm::SetAlarmText(const QString& text) { AlarmLabel->setText(text); }

void TAlarmForm::SetCaption(const QString& caption) {
    if (!caption.isEmpty()) setWindowTitle(caption);
}

void TAlarmForm::ShowAlarm() {
    if (isVisible()) return;   // the new text is already on it
    returnWindow_ = QApplication::activeWindow();
    returnFocus_ = QApplication::focusWidget();
    if (returnWindow_ == this) returnWindow_ = nullptr;
    shownAt_.start();
    show();
}

void TAlarmForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !shownAt_.isValid()) return;
    const bool rightAfterShow = shownAt_.elapsed() < 1000;
    shownAt_.invalidate();
    // Activated by the platform, not by a click: the typing goes on where it was.
    if (rightAfterShow && returnWindow_) QTimer::singleShot(0, this, &TAlarmForm::GiveFocusBack);
}

void TAlarmForm::GiveFocusBack() {
    QPointer<QWidget> window = returnWindow_;
    returnWindow_ = nullptr;
    if (!window || !window->isVisible()) return;
    window->activateWindow();
    if (returnFocus_) returnFocus_->setFocus(Qt::ActiveWindowFocusReason);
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
