#pragma once
// The counter's own input setup and log interval as last received, and the
// exchanges that read and write them. The dispatcher updates it whether or
// not the setup dialog is open (the hourly poll's answer lands here too); the
// dialog only shows it and writes the user's changes back into it.
#include <QObject>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>

namespace za {

class TCounterLink;

namespace inputbit {
enum : uint8_t { ShortPulse = 0x01, Div1 = 0x02, Invert = 0x04, Known = 0x07 };
}

class TCounterSetupState : public QObject {
    Q_OBJECT
public:
    explicit TCounterSetupState(QObject* parent = nullptr);

    // Display name of channel i (from 0); "" or unset gives "???".
    std::function<QString(int index)> ChannelName;
    // BIDIRMODE: the input page is not shown (the inputs are still read and written).
    std::function<bool()> BidirMode;

    // From the dispatcher.
    void SetInputSetup(const QVector<uint8_t>& bytes);
    void SetLogInterval(int minutes);
    void SetSetupFormat(int format);

    // 0 basic, 100 extended with format byte 0, 100 + f otherwise.
    int SetupFormat() const { return format_; }
    bool SetupLoaded = false;
    // One byte per channel, channel 1 first; empty before the first answer.
    const QVector<uint8_t>& InputBytes() const { return bytes_; }
    int ChannelCount() const { return int(bytes_.size()); }
    int LogInterval() const { return interval_; }       // 15 or 60
    bool OtherPageVisible() const { return otherVisible_; }
    bool InputPageVisible() const;
    QString Title(int index) const;

    // The user's changes. Only the known bits are kept.
    void SetInputByte(int index, uint8_t byte);
    void SetLogIntervalChoice(int minutes);               // 15, anything else 60

    // ReadSetup, then up to one second for the answer.
    bool ReadFromCounter(TCounterLink& link);
    // WriteSetup (format 0) or WriteSetupExt (format 100) with the bytes held
    // here, then the counter's Ack. Other formats are refused, nothing sent.
    bool WriteToCounter(TCounterLink& link);

signals:
    // Bytes, interval, format or page visibility changed from the counter's side.
    void Changed();

private:
    QVector<uint8_t> bytes_;
    int interval_ = 60;
    int format_ = 0;
    bool otherVisible_ = false;
};

} // namespace za
