/*
 * Implements the panel for one mail recipient: an address field and five check boxes. SetFlags and
 * Flags translate between the boxes and an int bit mask, one bit per box.
 */
#include "FMailSetup.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace za {

namespace {
// The object name lets caption files and saved states find the box.
QCheckBox* MakeBox(QWidget* parent, const char* name, const char* caption) {
    auto* cb = new QCheckBox(QString::fromUtf8(caption), parent);
    cb->setObjectName(QString::fromUtf8(name));
    return cb;
}
} // namespace

TFMailSetup::TFMailSetup(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);

    Label1 = new QLabel(QStringLiteral("Mail address"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    edMailAddress = new QLineEdit(this);
    edMailAddress->setObjectName(QStringLiteral("edMailAddress"));
    Label1->setBuddy(edMailAddress);
    cbNewLogFile = MakeBox(this, "cbNewLogFile", "New log file");
    cbEveryHour = MakeBox(this, "cbEveryHour", "Hour");
    cbEveryDay = MakeBox(this, "cbEveryDay", "Day");
    cbEveryWeek = MakeBox(this, "cbEveryWeek", "Week");
    cbEveryMonth = MakeBox(this, "cbEveryMonth", "Month");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(edMailAddress);
    auto* boxes = new QHBoxLayout;
    // The boxes sit left to right in bit order, and the stretch keeps them packed to the left.
    for (QCheckBox* cb : {cbNewLogFile, cbEveryHour, cbEveryDay, cbEveryWeek, cbEveryMonth}) boxes->addWidget(cb);
    boxes->addStretch(1);
    layout->addLayout(boxes);
}

void TFMailSetup::SetAddress(const QString& address) { edMailAddress->setText(address); }

QString TFMailSetup::Address() const { return edMailAddress->text(); }

// Bits above 16 have no box and are ignored. For example, 5 checks "New log file" and "Day".
void TFMailSetup::SetFlags(int flags) {
    cbNewLogFile->setChecked(flags & NewLogFile);
    cbEveryHour->setChecked(flags & EveryHour);
    cbEveryDay->setChecked(flags & EveryDay);
    cbEveryWeek->setChecked(flags & EveryWeek);
    cbEveryMonth->setChecked(flags & EveryMonth);
}

// Rebuilt only from the boxes, so 37 (32+4+1) set earlier reads back as 5.
int TFMailSetup::Flags() const {
    int flags = 0;
    if (cbNewLogFile->isChecked()) flags |= NewLogFile;
    if (cbEveryHour->isChecked()) flags |= EveryHour;
    if (cbEveryDay->isChecked()) flags |= EveryDay;
    if (cbEveryWeek->isChecked()) flags |= EveryWeek;
    if (cbEveryMonth->isChecked()) flags |= EveryMonth;
    return flags;
}

} // namespace za
