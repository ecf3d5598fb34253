/*
 * Builds the local RF setup dialog over a TRfSetupState, which reads and writes the counter
 * through a TCounterLink. On every edit, RfAccessFor turns the typed password into an access
 * level. That level enables the numeric fields, sets the lowest allowed RF channel and enables Ok.
 * Refresh copies the state's values into the fields whenever the state changes, and Values
 * collects them for WriteToCounter. A failed write beeps and leaves the dialog open.
 * aLocalSetupExecute opens the dialog only after a successful read.
 */
#include "LokalSetupDlg.h"

#include <QAction>
#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "link/CounterLink.h"
#include "logdata/EventLog.h"

namespace za {

namespace {

// Held-down spin buttons repeat after 500 ms, then every 100 ms.
class TSpinRepeatStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_SpinBox_ClickAutoRepeatThreshold) return 500;
        if (hint == SH_SpinBox_ClickAutoRepeatRate) return 100;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// Turning acceleration off keeps the step at 1 while a button is held. With spin false the arrows
// are hidden, leaving a typed field.
QSpinBox* NumberField(const char* name, int lo, int hi, bool spin, QWidget* parent) {
    auto* f = new QSpinBox(parent);
    f->setObjectName(name);
    f->setRange(lo, hi);
    f->setSingleStep(1);
    f->setAccelerated(false);
    // Typed text beyond the range is corrected to the nearest bound.
    f->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    if (!spin) f->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return f;
}

QLabel* FieldLabel(const char* name, const char* text, QWidget* field, QWidget* parent) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(name);
    l->setBuddy(field);
    return l;
}

} // namespace

TLokalSetupDlg::TLokalSetupDlg(TRfSetupState& state, TCounterLink& link, TMessageChannel* channel, QWidget* parent)
    : QDialog(parent), TSmartForm(this, TBorderStyle::Fixed), state_(state), link_(link), channel_(channel) {
    setObjectName("LokalSetupDlg");
    setWindowTitle(QStringLiteral("Local RF Setup"));
    setModal(true);

    GroupBox1 = new QGroupBox(QStringLiteral("Local RF Setup"), this);
    GroupBox1->setObjectName("GroupBox1");
    auto* form = new QFormLayout(GroupBox1);
    neIDNummer = NumberField("neIDNummer", 0, 65535, false, GroupBox1);
    neHomeID = NumberField("neHomeID", 0, 65535, false, GroupBox1);
    nsRNr = NumberField("nsRNr", 0, 3, true, GroupBox1);
    nsRAntal = NumberField("nsRAntal", 0, 4, true, GroupBox1);
    nsRFKanalNr = NumberField("nsRFKanalNr", 1, 4, true, GroupBox1);
    auto* repeat = new TSpinRepeatStyle;
    // setStyle does not take ownership. Parenting the style to the dialog deletes it with the
    // dialog, and all three spin boxes share it.
    repeat->setParent(this);
    for (QSpinBox* s : {nsRNr, nsRAntal, nsRFKanalNr}) s->setStyle(repeat);
    edPassword = new QLineEdit(GroupBox1);
    edPassword->setObjectName("edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    edPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));   // "*"
    Label1 = FieldLabel("Label1", "ID Number", neIDNummer, GroupBox1);
    Label2 = FieldLabel("Label2", "HomeID", neHomeID, GroupBox1);
    Label3 = FieldLabel("Label3", "RNumber", nsRNr, GroupBox1);
    Label4 = FieldLabel("Label4", "RCount", nsRAntal, GroupBox1);
    Label5 = FieldLabel("Label5", "RF Channel", nsRFKanalNr, GroupBox1);
    Label6 = FieldLabel("Label6", "Feature Password", edPassword, GroupBox1);
    form->addRow(Label1, neIDNummer);
    form->addRow(Label2, neHomeID);
    form->addRow(Label3, nsRNr);
    form->addRow(Label4, nsRAntal);
    form->addRow(Label5, nsRFKanalNr);
    form->addRow(Label6, edPassword);

    btOk = new QPushButton(QStringLiteral("&Ok"), this);
    btOk->setObjectName("btOk");
    btCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btCancel->setObjectName("btCancel");
    btOk->setAutoDefault(false);
    btCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);

    auto* main = new QVBoxLayout(this);
    main->addWidget(GroupBox1);
    main->addLayout(buttons);
    main->setSizeConstraint(QLayout::SetFixedSize);

    connect(btOk, &QPushButton::clicked, this, &TLokalSetupDlg::btOkClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edPassword, &QLineEdit::textChanged, this, &TLokalSetupDlg::PasswordChanged);
    connect(&state_, &TRfSetupState::Changed, this, &TLokalSetupDlg::Refresh);
    // Sets access_, the enabled fields and Ok's state from the empty password before values are
    // first loaded.
    PasswordChanged();
    Refresh();
}

void TLokalSetupDlg::UpdateRfChannelMinimum() {
    // A channel 0 the counter already has is shown as 0 and may be written back
    // unchanged; choosing 0 needs the password that allows it.
    int lo = access_.RfChannelMin;
    // For example, with RfChannelMin 1 and a loaded channel 0 the minimum becomes 0. A loaded
    // channel 3 keeps it at 1.
    if (state_.RfSetupLoaded) lo = qMin(lo, state_.Values().RfChannel);
    // qBound keeps the minimum within the field's range of 0 to 4. setMinimum also raises a
    // current value that lies below it.
    nsRFKanalNr->setMinimum(qBound(0, lo, 4));
}

void TLokalSetupDlg::PasswordChanged() {
    access_ = RfAccessFor(edPassword->text());
    // The RF channel field stays enabled; the password limits only its minimum.
    for (QSpinBox* f : {neIDNummer, neHomeID, nsRNr, nsRAntal}) f->setEnabled(access_.FieldsEnabled);
    UpdateRfChannelMinimum();
    btOk->setEnabled(access_.OkEnabled);
}

void TLokalSetupDlg::Refresh() {
    const TRfSetupValues& v = state_.Values();
    // The minimum is set before the value, so a loaded channel 0 is not clamped up.
    UpdateRfChannelMinimum();
    SetIdNumber(v.IdNumber);
    SetHomeId(v.HomeId);
    SetRNumber(v.RNumber);
    SetRCount(v.RCount);
    SetRfChannel(v.RfChannel);
}

void TLokalSetupDlg::showEvent(QShowEvent* e) {
    // Every opening starts locked with an empty password field.
    edPassword->setText(QStringLiteral("*"));
    edPassword->clear();
    QDialog::showEvent(e);
}

int TLokalSetupDlg::IdNumber() const { return neIDNummer->value(); }
int TLokalSetupDlg::HomeId() const { return neHomeID->value(); }
int TLokalSetupDlg::RNumber() const { return nsRNr->value(); }
int TLokalSetupDlg::RCount() const { return nsRAntal->value(); }
int TLokalSetupDlg::RfChannel() const { return nsRFKanalNr->value(); }
void TLokalSetupDlg::SetIdNumber(int v) { neIDNummer->setValue(v); }
void TLokalSetupDlg::SetHomeId(int v) { neHomeID->setValue(v); }
void TLokalSetupDlg::SetRNumber(int v) { nsRNr->setValue(v); }
void TLokalSetupDlg::SetRCount(int v) { nsRAntal->setValue(v); }
void TLokalSetupDlg::SetRfChannel(int v) { nsRFKanalNr->setValue(v); }

TRfSetupValues TLokalSetupDlg::Values() const {
    // Text typed but not yet confirmed counts as entered.
    for (QSpinBox* f : {neIDNummer, neHomeID, nsRNr, nsRAntal, nsRFKanalNr}) f->interpretText();
    TRfSetupValues v;
    v.IdNumber = IdNumber();
    v.HomeId = HomeId();
    v.RNumber = RNumber();
    v.RCount = RCount();
    v.RfChannel = RfChannel();
    return v;
}

bool TLokalSetupDlg::ReadFromCounter() {
    if (busy_) return false;
    busy_ = true;
    const bool ok = state_.ReadFromCounter(link_);
    busy_ = false;
    return ok;
}

bool TLokalSetupDlg::WriteToCounter() {
    if (busy_) return false;
    busy_ = true;
    const bool ok = state_.WriteToCounter(link_, Values());
    busy_ = false;
    return ok;
}

void TLokalSetupDlg::btOkClick() {
    // A second click while the first write waits would share its answer.
    if (busy_ || !access_.OkEnabled) return;
    if (WriteToCounter()) {
        accept();
        return;
    }
    // Without a message channel, the application's own beep is used.
    if (channel_) channel_->Beep();
    else QApplication::beep();
}

void aLocalSetupExecute(TLokalSetupDlg& dialog, TEventLog& log, QAction* action) {
    // The action is disabled while the dialog is open. The guard covers the action's deletion
    // during exec.
    if (dialog.isVisible()) return;   // already open further down the stack
    QPointer<QAction> guard(action);
    if (guard) guard->setEnabled(false);
    if (dialog.ReadFromCounter()) dialog.exec();
    else log.LogForced(QStringLiteral("Could not read RF-setup in People Counter"), 2, false, true);
    if (guard) guard->setEnabled(true);
}

} // namespace za
