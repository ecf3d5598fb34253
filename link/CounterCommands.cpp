/*
 * Runs commands to the counter one at a time over the shared link. Each command is a job given to
 * Request under a key. It runs at once when nothing is running and nothing is queued; otherwise it
 * waits in pending_ until the next_ timer finds the link idle. The ack-command and firmware-info
 * jobs build a frame in the link's transmit buffer, send it, wait for the counter's answer and
 * report the outcome through ShowBox.
 */
#include "CounterCommands.h"
#include "ComPort.h"
#include "CounterLink.h"
#include "OneShotTimer.h"
#include "config/Clock.h"
#include <QCoreApplication>
#include <QDateTime>

namespace za {

namespace {
// How often a held-back command looks whether the conversation has ended;
// the waits of others do not announce their end.
constexpr int kRetryMs = 20;

// Sets the flag for the scope of a job and clears it on leaving, even if the job throws.
struct TBusy {
    bool& flag;
    explicit TBusy(bool& f) : flag(f) { flag = true; }
    ~TBusy() { flag = false; }
};

struct TAckCommandText {
    const char* ok;
    const char* failed;
};
// Indexed by TAckCommand value, so the entries must stay in the enum's order.
const TAckCommandText kAckTexts[] = {
    {"Clock set ok", "Could not set clock"},
    {"Test mode activated ok", "Could not activate test mode"},
    {"Test mode deactivated ok", "Could not deactivate test mode"},
    {"Fifo and counters are reset ok", "Could not reset fifo and counters"},
};
} // namespace

TCounterCommands::TCounterCommands(TCounterLink& link, const TClock& clock, QObject* parent)
    : QObject(parent), link_(link), clock_(clock) {
    next_.setSingleShot(true);
    connect(&next_, &QTimer::timeout, this, &TCounterCommands::RunPending);
}

TCounterCommands::~TCounterCommands() = default;

// Also true while the link waits for an answer that some other caller is waiting for.
bool TCounterCommands::Busy() const { return busy_ || link_.Waiting(); }

// The parts are separated by carriage returns; version "1.2" gives "FW Info:\rVersion: 1.2\rDate:
// " followed by the date.
QString TCounterCommands::FwInfoText(const QString& version, const QString& date) {
    return QStringLiteral("FW Info:\rVersion: ") + version + QStringLiteral("\rDate: ") + date;
}

void TCounterCommands::aSetClockExecute() {
    Request(QStringLiteral("aSetClock"), [this] { CommandWithAck(ckSetClock); });
}
void TCounterCommands::aTestModeOnExecute() {
    Request(QStringLiteral("aTestModeOn"), [this] { CommandWithAck(ckTestModeOn); });
}
void TCounterCommands::aTestModeOffExecute() {
    Request(QStringLiteral("aTestModeOff"), [this] { CommandWithAck(ckTestModeOff); });
}
void TCounterCommands::aClearFifoAndCountsExecute() {
    Request(QStringLiteral("aClearFifoAndCounts"), [this] { CommandWithAck(ckClearFifo); });
}
void TCounterCommands::aReadFWVersionExecute() {
    Request(QStringLiteral("aReadFWVersion"), [this] { ReadFwVersion(); });
}

void TCounterCommands::RunExclusive(std::function<void()> job, const QString& key) { Request(key, std::move(job)); }

// Duplicates are checked only among held-back jobs. If aSetClock is running and aSetClock and
// aTestModeOn are both asked for, each is queued once, and the running one does not count. An
// empty key is never merged.
void TCounterCommands::Request(const QString& key, std::function<void()> job) {
    if (link_.WaitsAborted()) return;   // shutting down
    // A non-empty queue also holds back a new job, so jobs run in the order they were asked for.
    if (Busy() || !pending_.empty()) {
        // The same request asked for twice while held back runs once.
        if (!key.isEmpty())
            for (const TJob& j : pending_)
                if (j.key == key) return;
        pending_.push_back({key, std::move(job)});
        next_.start(kRetryMs);
        return;
    }
    {
        const TBusy busy(busy_);
        job();
    }
    // Jobs queued while this one ran start from the event loop, not from inside this call.
    if (!pending_.empty()) next_.start(0);
}

void TCounterCommands::RunPending() {
    // On shutdown, held-back jobs are dropped and never run.
    if (link_.WaitsAborted()) {
        pending_.clear();
        return;
    }
    if (pending_.empty()) return;
    if (Busy()) {
        next_.start(kRetryMs);
        return;
    }
    // Only one job runs per timer shot; the next one is rescheduled below.
    TJob job = std::move(pending_.front());
    pending_.pop_front();
    {
        const TBusy busy(busy_);
        job.run();
    }
    if (!pending_.empty()) next_.start(0);
}

void TCounterCommands::Box(TCommandBox kind, const QString& text) {
    if (link_.WaitsAborted()) return;   // nobody is there to read it any more
    if (ShowBox) ShowBox(kind, text);
}

void TCounterCommands::CommandWithAck(TAckCommand which) {
    QString error;
    int sent = 0;
    {
        TRxTxBuffer* tx = link_.TxBuffer();
        switch (which) {
        case ckSetClock: sent = link_.SendClock(&error); break;
        case ckTestModeOn:
        case ckTestModeOff:
            tx->NewFrame(msg::TestMode);
            tx->AddByte(which == ckTestModeOn ? 1 : 0);
            tx->EndFrame();
            sent = link_.SendFrame(&error);
            break;
        case ckClearFifo:
            tx->NewFrame(msg::ClearFifoAndCounts);
            tx->EndFrame();
            sent = link_.SendFrame(&error);
            break;
        }
    }
    if (sent == -3) {
        // The device refused the frame: its own error, not the command's box.
        Box(TCommandBox::Error, error);
        return;
    }
    // A closed port sent nothing; the wait then runs out and says so.
    const bool ok = link_.WaitForAck();
    // The answer is in: another command may go out while this box is open.
    busy_ = false;
    Box(ok ? TCommandBox::Information : TCommandBox::Warning,
        QString::fromLatin1(ok ? kAckTexts[which].ok : kAckTexts[which].failed));
}

void TCounterCommands::ReadFwVersion() {
    TRxTxBuffer* tx = link_.TxBuffer();
    tx->NewFrame(msg::ReadFwInfo);
    tx->EndFrame();
    QString error;
    if (link_.SendFrame(&error) == -3) {
        Box(TCommandBox::Error, error);
        return;
    }
    // WaitFor watches this flag and gives up after 1000 ms.
    link_.FwInfoReceived = false;
    const bool ok = link_.WaitFor(link_.FwInfoReceived, 1000);
    busy_ = false;
    if (ok) Box(TCommandBox::Information, FwInfoText(link_.FwVersion, link_.FwDate));
    else Box(TCommandBox::Warning, QStringLiteral("Could not read FW information"));
}

// Sends straight to the link without Request, so it does not wait for a running command or for any
// answer.
void TCounterCommands::Button1Click() {
    const QDateTime now = clock_.Now();
    TRxTxBuffer* tx = link_.TxBuffer();
    tx->NewFrame(msg::LogRecord);
    tx->AddByte(uint8_t(now.time().hour()));
    tx->AddByte(uint8_t(now.date().day()));
    tx->AddByte(uint8_t(now.date().month()));
    tx->AddWord(uint16_t(now.date().year()));
    tx->AddWord(1);
    tx->AddWord(2);
    tx->AddWord(3);
    tx->EndFrame();
    link_.SendFrame();
}

} // namespace za
