#pragma once
// The counter's five radio settings as last received, the exchanges that read
// and write them, and the feature-password rule that decides what may be
// changed. The dispatcher fills it whether or not the dialog is shown.
#include <QObject>
#include <QString>
#include <cstdint>

namespace za {

class TCounterLink;
class TRxTxBuffer;

struct TRfSetupValues {
    int IdNumber = 0;     // 0..65535
    int HomeId = 0;       // 0..65535
    int RNumber = 0;      // 0..3
    int RCount = 0;       // 0..4
    int RfChannel = 0;    // 0..4
    bool operator==(const TRfSetupValues& o) const {
        return IdNumber == o.IdNumber && HomeId == o.HomeId && RNumber == o.RNumber && RCount == o.RCount &&
               RfChannel == o.RfChannel;
    }
};

// What the text of the feature-password field unlocks.
struct TRfAccess {
    bool FieldsEnabled = false;   // ID number, HomeID, RNumber, RCount
    int RfChannelMin = 1;
    bool OkEnabled = false;
};
TRfAccess RfAccessFor(const QString& password);

class TRfSetupState : public QObject {
    Q_OBJECT
public:
    explicit TRfSetupState(QObject* parent = nullptr);

    // From the dispatcher, with the RfSetupData frame at the front of rx.
    void ApplyRfSetup(TRxTxBuffer& rx);

    const TRfSetupValues& Values() const { return values_; }
    bool RfSetupLoaded = false;

    // ReadRfSetup, then up to one second for the answer.
    bool ReadFromCounter(TCounterLink& link);
    // WriteRfSetup with the given values, then up to one second for Ack or
    // Nak; true on Ack. Values outside the fields' ranges are refused unsent.
    bool WriteToCounter(TCounterLink& link, const TRfSetupValues& v);

signals:
    void Changed();   // a new answer from the counter

private:
    TRfSetupValues values_;
};

} // namespace za
