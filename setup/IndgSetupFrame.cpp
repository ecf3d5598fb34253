/*
 * Shows one counting input as a fixed-size frame. Two exclusive radio buttons choose the pulse
 * length, and two check boxes choose divide-by-one and invert. GetInputByte packs these choices
 * into three bits and SetInputByte unpacks them. User changes raise Edited. SetInputByte sets
 * setting_ around its own changes, so loading a byte does not count as an edit.
 */
#include "IndgSetupFrame.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace za {

TIndgSetupFrame::TIndgSetupFrame(QWidget* parent) : QFrame(parent) {
    setFixedSize(FrameWidth, FrameHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 4, 0);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName("GroupBox1");
    outer->addWidget(GroupBox1);
    auto* inner = new QVBoxLayout(GroupBox1);

    GroupBox2 = new QGroupBox(QStringLiteral("Pulse Length (on/off)"), GroupBox1);
    GroupBox2->setObjectName("GroupBox2");
    auto* pulses = new QVBoxLayout(GroupBox2);
    rbKortPuls = new QRadioButton(QStringLiteral("50ms/50ms"), GroupBox2);
    rbKortPuls->setObjectName("rbKortPuls");
    rbLangPuls = new QRadioButton(QStringLiteral("150ms/50ms"), GroupBox2);
    rbLangPuls->setObjectName("rbLangPuls");
    // The default matches a byte with bit 0 clear.
    rbLangPuls->setChecked(true);
    pulses->addWidget(rbKortPuls);
    pulses->addWidget(rbLangPuls);
    inner->addWidget(GroupBox2);

    cbDiv1 = new QCheckBox(QStringLiteral("Counter div by 1"), GroupBox1);
    cbDiv1->setObjectName("cbDiv1");
    cbInv = new QCheckBox(QStringLiteral("Invert input"), GroupBox1);
    cbInv->setObjectName("cbInv");
    inner->addWidget(cbDiv1);
    inner->addWidget(cbInv);
    inner->addStretch(1);

    auto edited = [this](bool) {
        if (!setting_) emit Edited();
    };
    // Only rbKortPuls is connected. Choosing either of the exclusive pair toggles rbKortPuls too,
    // so each choice gives exactly one Edited.
    connect(rbKortPuls, &QRadioButton::toggled, this, edited);
    connect(cbDiv1, &QCheckBox::toggled, this, edited);
    connect(cbInv, &QCheckBox::toggled, this, edited);
}

// For example, short pulse with invert gives 0x01 | 0x04 = 5.
uint8_t TIndgSetupFrame::GetInputByte() const {
    return uint8_t((rbKortPuls->isChecked() ? 0x01 : 0) | (cbDiv1->isChecked() ? 0x02 : 0) |
                   (cbInv->isChecked() ? 0x04 : 0));
}

void TIndgSetupFrame::SetInputByte(uint8_t byte) {
    setting_ = true;
    if (byte & 0x01) rbKortPuls->setChecked(true);
    else rbLangPuls->setChecked(true);
    cbDiv1->setChecked(byte & 0x02);
    cbInv->setChecked(byte & 0x04);
    setting_ = false;
}

void TIndgSetupFrame::SetTitle(const QString& text) { GroupBox1->setTitle(text); }

} // namespace za
