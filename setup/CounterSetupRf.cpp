/*
 * Decides from the feature-password text what the radio setup may change, and runs the counter's
 * radio setup exchanges. A read sends a request and waits; the dispatcher hands the answer frame
 * to ApplyRfSetup, which stores the values and marks them loaded. A write checks each field's
 * range before sending anything. Both exchanges refuse to start while the link is already waiting.
 */
#include "CounterSetupRf.h"

#include "link/CounterLink.h"

namespace za {

// Only two exact texts unlock the fields and OK, and they differ only in whether channel 0 may be
// chosen. Any other text, including an empty one, returns the defaults: fields locked, OK
// disabled, lowest channel 1.
TRfAccess RfAccessFor(const QString& password) {
    TRfAccess a;
    if (password == QLatin1String("618204")) {
        a.FieldsEnabled = true;
        a.RfChannelMin = 0;
        a.OkEnabled = true;
    } else if (password == QLatin1String("917350")) {
        a.FieldsEnabled = true;
        a.RfChannelMin = 1;
        a.OkEnabled = true;
    }
    return a;
}

TRfSetupState::TRfSetupState(QObject* parent) : QObject(parent) {}

void TRfSetupState::ApplyRfSetup(TRxTxBuffer& rx) {
    rx.BeginRead();
    // Both words are unsigned on the line: 40000 must stay 40000.
    values_.IdNumber = uint16_t(rx.ReadWord());
    values_.HomeId = uint16_t(rx.ReadWord());
    values_.RNumber = rx.ReadByte();
    values_.RCount = rx.ReadByte();
    values_.RfChannel = rx.ReadByte();
    RfSetupLoaded = true;
    emit Changed();
}

bool TRfSetupState::ReadFromCounter(TCounterLink& link) {
    // Another wait further down the stack would take this answer as its own.
    if (link.Waiting()) return false;
    TRxTxBuffer* tx = link.TxBuffer();
    tx->NewFrame(msg::ReadRfSetup);
    tx->EndFrame();
    link.SendFrame();
    // Cleared after sending, so WaitFor returns true only once ApplyRfSetup sets it again; after
    // 1000 ms without an answer it returns false.
    RfSetupLoaded = false;
    return link.WaitFor(RfSetupLoaded, 1000);
}

bool TRfSetupState::WriteToCounter(TCounterLink& link, const TRfSetupValues& v) {
    auto in = [](int x, int lo, int hi) { return x >= lo && x <= hi; };
    if (!in(v.IdNumber, 0, 65535) || !in(v.HomeId, 0, 65535) || !in(v.RNumber, 0, 3) || !in(v.RCount, 0, 4) ||
        !in(v.RfChannel, 0, 4) || link.Waiting())
        return false;
    TRxTxBuffer* tx = link.TxBuffer();
    tx->NewFrame(msg::WriteRfSetup);
    tx->AddWord(uint16_t(v.IdNumber));
    tx->AddWord(uint16_t(v.HomeId));
    tx->AddByte(uint8_t(v.RNumber));
    tx->AddByte(uint8_t(v.RCount));
    tx->AddByte(uint8_t(v.RfChannel));
    tx->EndFrame();
    link.SendFrame();
    // Ends on Ack or Nak, whichever comes first.
    return link.WaitForAck();
}

} // namespace za
