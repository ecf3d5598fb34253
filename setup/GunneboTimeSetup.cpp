#include "GunneboTimeSetup.h"
#include <QFormLayout>
#include <QHBoxLayout>
#include <QTime>
#include <QTimeEdit>
#include <cmath>
#include "export/GunneboUtils.h"

namespace za {

namespace {

QTimeEdit* MakePicker(QWidget* parent, const char* name) {
    auto* p = new QTimeEdit(parent);
    p->setObjectName(name);
    p->setDisplayFormat("HH:mm:ss");
    return p;
}

QGroupBox* MakeWindow(QWidget* parent, const char* name, const QString& title, QTimeEdit*& from, QTimeEdit*& to,
                      const char* fromName, const char* toName) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    from = MakePicker(box, fromName);
    to = MakePicker(box, toName);
    auto* form = new QFormLayout(box);
    form->addRow("From", from);
    form->addRow("To", to);
    return box;
}

} // namespace

TGunneboTimeSetup::TGunneboTimeSetup(QWidget* parent) : QGroupBox(parent) {
    GroupBox1 = MakeWindow(this, "GroupBox1", "Opening Hours 1", dtpFra1, dtpTil1, "dtpFra1", "dtpTil1");
    GroupBox2 = MakeWindow(this, "GroupBox2", "Opening Hours 2", dtpFra2, dtpTil2, "dtpFra2", "dtpTil2");
    auto* row = new QHBoxLayout(this);
    row->addWidget(GroupBox1);
    row->addWidget(GroupBox2);
}

void TGunneboTimeSetup::SetPicker(QTimeEdit* picker, TDateTime value) {
    long long ms = std::llround((value - std::floor(value)) * 86400000.0);
    if (ms >= 86400000LL) ms = 86400000LL - 1;
    picker->setTime(QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime TGunneboTimeSetup::PickerValue(const QTimeEdit* picker) {
    const QTime t = picker->time();
    return EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
}

void TGunneboTimeSetup::SetTimes(const TGunneboTimes& times) {
    SetPicker(dtpFra1, times.From1);
    SetPicker(dtpTil1, times.To1);
    SetPicker(dtpFra2, times.From2);
    SetPicker(dtpTil2, times.To2);
}

TGunneboTimes TGunneboTimeSetup::Times() const {
    TGunneboTimes t;
    t.From1 = PickerValue(dtpFra1);
    t.To1 = PickerValue(dtpTil1);
    t.From2 = PickerValue(dtpFra2);
    t.To2 = PickerValue(dtpTil2);
    return t;
}

} // namespace za
