#pragma once
// One weekday of the Gunnebo opening hours: a group box titled with the
// weekday's name, holding two windows, each with a "From" and a "To" time of
// day.
//
// The frame's own texts ("Opening Hours 1", "From", ...) come from the caption
// file's [TGunneboTimeSetup] section like any frame's. The weekday title is set
// at run time from the locale and is the same section for all seven frames,
// so it is deliberately no caption component: its group box has no object
// name, and the frame itself has no text of its own.
#include <QWidget>
#include "config/DateTime.h"

class QGroupBox;
class QLabel;
class QTimeEdit;

namespace za {

struct TGunneboTimes;

class TGunneboTimeSetup : public QWidget {
    Q_OBJECT
public:
    explicit TGunneboTimeSetup(QWidget* parent = nullptr);

    void SetCaption(const QString& caption);
    QString Caption() const;
    void SetTimes(const TGunneboTimes& times);
    // The four picker values as times of day only.
    TGunneboTimes Times() const;

    QGroupBox* gbDay;       // the weekday (no object name, see above)
    QGroupBox* GroupBox1;   // "Opening Hours 1"
    QGroupBox* GroupBox2;   // "Opening Hours 2"
    QLabel* Label1;         // "From" of window 1
    QLabel* Label2;         // "To" of window 1
    QLabel* Label3;         // "From" of window 2
    QLabel* Label4;         // "To" of window 2
    QTimeEdit* dtpFra1;
    QTimeEdit* dtpTil1;
    QTimeEdit* dtpFra2;
    QTimeEdit* dtpTil2;

    static void SetPicker(QTimeEdit* picker, TDateTime value);
    static TDateTime PickerValue(const QTimeEdit* picker);
};

} // namespace za
