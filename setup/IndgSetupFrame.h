#pragma once
// One counting input of the counter setup: pulse length, divide by one and
// invert, shown as the input-setup byte's three bits.
#include <QFrame>
#include <cstdint>

class QCheckBox;
class QGroupBox;
class QRadioButton;

namespace za {

class TIndgSetupFrame : public QFrame {
    Q_OBJECT
public:
    static constexpr int FrameWidth = 184;
    static constexpr int FrameHeight = 160;

    explicit TIndgSetupFrame(QWidget* parent = nullptr);

    // Bit 0 short pulse, bit 1 divide by 1, bit 2 inverted; other bits 0.
    uint8_t GetInputByte() const;
    // Other bits are ignored.
    void SetInputByte(uint8_t byte);
    // The channel's name, set at run time; never a text of the caption file.
    void SetTitle(const QString& text);
    // The translatable texts and hints of the controls (not the title) from

    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QRadioButton* rbKortPuls;
    QRadioButton* rbLangPuls;
    QCheckBox* cbDiv1;
    QCheckBox* cbInv;

signals:
    // The user changed a control (not raised by SetInputByte).
    void Edited();

private:
    bool setting_ = false;
};

} // namespace za
