/*
 * Builds one weekday frame: an outer group box holding two windows side by side, each with a From
 * and a To time picker showing HH:mm:ss. SetTimes and Times convert between the TDateTime day
 * fractions of TGunneboTimes and the pickers, keeping only the time of day.
 */
#include "GunneboTimeSetup.h"
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>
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

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setBuddy(buddy);
    return l;
}

} // namespace

TGunneboTimeSetup::TGunneboTimeSetup(QWidget* parent) : QWidget(parent) {
    gbDay = new QGroupBox(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(gbDay);

    GroupBox1 = new QGroupBox("Opening Hours 1", gbDay);
    GroupBox1->setObjectName("GroupBox1");
    dtpFra1 = MakePicker(GroupBox1, "dtpFra1");
    dtpTil1 = MakePicker(GroupBox1, "dtpTil1");
    Label1 = MakeLabel(GroupBox1, "Label1", "From", dtpFra1);
    Label2 = MakeLabel(GroupBox1, "Label2", "To", dtpTil1);
    auto* form1 = new QFormLayout(GroupBox1);
    form1->addRow(Label1, dtpFra1);
    form1->addRow(Label2, dtpTil1);

    GroupBox2 = new QGroupBox("Opening Hours 2", gbDay);
    GroupBox2->setObjectName("GroupBox2");
    dtpFra2 = MakePicker(GroupBox2, "dtpFra2");
    dtpTil2 = MakePicker(GroupBox2, "dtpTil2");
    Label3 = MakeLabel(GroupBox2, "Label3", "From", dtpFra2);
    Label4 = MakeLabel(GroupBox2, "Label4", "To", dtpTil2);
    auto* form2 = new QFormLayout(GroupBox2);
    form2->addRow(Label3, dtpFra2);
    form2->addRow(Label4, dtpTil2);

    auto* row = new QHBoxLayout(gbDay);
    row->addWidget(GroupBox1);
    row->addWidget(GroupBox2);
}

void TGunneboTimeSetup::SetCaption(const QString& caption) { gbDay->setTitle(caption); }

QString TGunneboTimeSetup::Caption() const { return gbDay->title(); }

void TGunneboTimeSetup::SetPicker(QTimeEdit* picker, TDateTime value) {
    // Only the fractional part counts, so the date is dropped. For example, 45000.75 gives 0.75 ×
    // 86,400,000 = 64,800,000 ms, which is 18:00:00. Because floor is used, a negative value such
    // as -0.25 also becomes 0.75.
    long long ms = std::llround((value - std::floor(value)) * 86400000.0);
    // Rounding can reach a full day (0.9999999999 rounds to 86,400,000 ms), which QTime does not
    // accept, so the value is clamped to 23:59:59.999.
    if (ms >= 86400000LL) ms = 86400000LL - 1;
    picker->setTime(QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime TGunneboTimeSetup::PickerValue(const QTimeEdit* picker) {
    const QTime t = picker->time();
    // Milliseconds are kept, so a value read from the pickers converts back the same way through
    // SetPicker.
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
