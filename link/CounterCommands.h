#pragma once
// The technician's counter commands (set the clock, test mode on and off,
// clear FIFO and counts, read the firmware version) and the "Data" test
// record. Each command sends one frame, waits up to a second for the answer
// in a nested loop (records keep being stored and acknowledged meanwhile) and
// ends with a box that says whether it worked.
//
// One conversation with the counter at a time: the counter's answers carry
// nothing that says which request they answer, so a command asked for while
// another wait runs (started from the menu inside that wait, or a setup
// dialog's wait) is held back and sent once that wait has ended. Otherwise one
// Ack would end both waits and the first box could report the second
// command's answer. Setup dialogs go through RunExclusive for the same reason.
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

namespace za {

class TClock;
class TCounterLink;

enum class TCommandBox { Information, Warning, Error };

class TCounterCommands : public QObject {
    Q_OBJECT
public:
    TCounterCommands(TCounterLink& link, const TClock& clock, QObject* parent = nullptr);
    ~TCounterCommands() override;

    // The closing box of a command (modal; may return before it is closed
    // when another box is open). Unset: no box.
    std::function<void(TCommandBox kind, const QString& text)> ShowBox;

    void aSetClockExecute();
    void aTestModeOnExecute();
    void aTestModeOffExecute();
    void aClearFifoAndCountsExecute();
    void aReadFWVersionExecute();
    // "Data": a LogRecord towards the counter for three channels with the
    // counts 1, 2 and 3, stamped with the PC's current hour; no answer awaited.
    void Button1Click();

    // Runs job now when no conversation with the counter is going on, else
    // as soon as it has ended (in the order asked). The job counts as one
    // conversation until it returns. A job held back with a non-empty key is
    // not queued again for the same key (two clicks on one menu entry during
    // a wait run it once); an empty key never matches. The commands above
    // use their action names as keys ("aSetClock", "aReadFWVersion", ...).
    void RunExclusive(std::function<void()> job, const QString& key = QString());
    // A conversation is going on: a command's wait, an exclusive job, or any
    // other wait of the link.
    bool Busy() const;
    int Pending() const { return int(pending_.size()); }

    static QString FwInfoText(const QString& version, const QString& date);

private:
    enum TAckCommand { ckSetClock, ckTestModeOn, ckTestModeOff, ckClearFifo };
    void Request(const QString& key, std::function<void()> job);
    void CommandWithAck(TAckCommand which);
    void ReadFwVersion();
    void RunPending();
    void Box(TCommandBox kind, const QString& text);

    struct TJob {
        QString key;               // "" for a job that may be queued more than once
        std::function<void()> run;
    };
    TCounterLink& link_;
    const TClock& clock_;
    std::deque<TJob> pending_;
    QTimer next_;
    bool busy_ = false;
};

} // namespace za
