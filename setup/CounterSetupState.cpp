#include "CounterSetupState.h"

#include "link/CounterLink.h"

namespace za {

TCounterSetupState::TCounterSetupState(QObject* parent) : QObject(parent) {}

void TCounterSetupState::SetInputSetup(const QVector<uint8_t>& bytes) {
    bytes_.resize(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) bytes_[i] = bytes[i] & inputbit::Known;
    SetupLoaded = true;
    emit Changed();
}

void TCounterSetupState::SetLogInterval(int minutes) {
    // The counter logs every 15 or 60 minutes; anything else it sends is taken as 60.
    interval_ = minutes == 15 ? 15 : 60;
    emit Changed();
}

void TCounterSetupState::SetSetupFormat(int format) {
    format_ = format;
    if (format == 0) otherVisible_ = false;
    else if (format == 100) otherVisible_ = true;
    emit Changed();
}

bool TCounterSetupState::InputPageVisible() const { return !(BidirMode && BidirMode()); }

QString TCounterSetupState::Title(int index) const {
    const QString name = ChannelName ? ChannelName(index) : QString();
    return name.isEmpty() ? QStringLiteral("???") : name;
}

void TCounterSetupState::SetInputByte(int index, uint8_t byte) {
    if (index < 0 || index >= bytes_.size()) return;
    bytes_[index] = byte & inputbit::Known;
}

void TCounterSetupState::SetLogIntervalChoice(int minutes) { interval_ = minutes == 15 ? 15 : 60; }

bool TCounterSetupState::ReadFromCounter(TCounterLink& link) {
    // Another wait further down the stack would take this answer as its own.
    if (link.Waiting()) return false;
    TRxTxBuffer* tx = link.TxBuffer();
    tx->NewFrame(msg::ReadSetup);
    tx->EndFrame();
    link.SendFrame();
    SetupLoaded = false;
    return link.WaitFor(SetupLoaded, 1000);
}

bool TCounterSetupState::WriteToCounter(TCounterLink& link) {
    // Nothing read yet: an empty setup would clear the counter's inputs. And
    // another wait further down the stack would take the Ack as its own.
    if (bytes_.isEmpty() || link.Waiting()) return false;
    TRxTxBuffer* tx = link.TxBuffer();
    if (format_ == 0) {
        tx->NewFrame(msg::WriteSetup);
        for (uint8_t b : bytes_) tx->AddByte(b);
    } else if (format_ == 100) {
        tx->NewFrame(msg::WriteSetupExt);
        tx->AddByte(0);
        tx->AddByte(uint8_t(bytes_.size()));
        for (uint8_t b : bytes_) tx->AddByte(b);
        tx->AddByte(uint8_t(interval_));
    } else {
        // A setup layout this program does not know: writing ours could garble it.
        return false;
    }
    tx->EndFrame();
    link.SendFrame();
    return link.WaitForAck();
}

} // namespace za
