#pragma once
// One weekday of the Gunnebo opening hours: two windows, each with a "From"
// and a "To" time of day.
#include <QGroupBox>
#include "config/DateTime.h"

class QTimeEdit;

namespace za {

struct TGunneboTimes;

class TGunneboTimeSetup : public QGroupBox {
    Q_OBJECT
public:
    explicit TGunneboTimeSetup(QWidget* parent = nullptr);

    void SetCaption(const QString& caption) { setTitle(caption); }
    void SetTimes(const TGunneboTimes& times);
    // The four picker values as times of day only.
    TGunneboTimes Times() const;

    QGroupBox* GroupBox1;   // "Opening Hours 1"
    QGroupBox* GroupBox2;   // "Opening Hours 2"
    QTimeEdit* dtpFra1;
    QTimeEdit* dtpTil1;
    QTimeEdit* dtpFra2;
    QTimeEdit* dtpTil2;

    static void SetPicker(QTimeEdit* picker, TDateTime value);
    static TDateTime PickerValue(const QTimeEdit* picker);
};

} // namespace za
