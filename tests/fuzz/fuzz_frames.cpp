// Arbitrary bytes through the receive path and on into the record path: buffer,
// frame test, dispatch, then the real record handler with its log store, log
// files, spool, settings file and event log in a temporary folder. Other
// handlers read more payload than any frame has or fail; message boxes let
// data events in, as a modal box's loop does; the clock jumps back and forth
// across log file rollovers; the log folder may appear only halfway through.
// Any sanitizer report or broken invariant is a finding.
//
// The first byte chooses the record settings: bits 0-2 the channel count (0
// means 8), bit 3 the line layout, bits 4-7 the record sum, the day sum,
// duplicate filtering and the inactive window. The second byte: bits 0-5 the
// size of the pieces the rest arrives in, bit 6 clock jumps, bit 7 a log
// folder that is missing until halfway.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include "config/Clock.h"
#include "config/DateTime.h"
#include "config/IniFile.h"
#include "link/CounterLink.h"
#include "logdata/EventLog.h"
#include "logdata/LogStore.h"
#include "logdata/RecordHandler.h"
#include "logdata/Spool.h"

using namespace za;

namespace {

#define CHECK(cond) do { if (!(cond)) { fprintf(stderr, "broken: %s\n", #cond); abort(); } } while (0)

QString g_root;                    // made once; emptied for every input
const uint8_t* g_rest = nullptr;   // input not yet fed, for nested data events
size_t g_restSize = 0;
TCounterLink* g_link = nullptr;

// The next few input bytes arrive while a frame is being handled.
void NestedDataEvent() {
    if (!g_link || !g_link->Dispatching() || g_restSize == 0) return;
    TRxTxBuffer& rx = *g_link->RxBuffer();
    const int frame = rx.FrameLength();
    const size_t n = g_restSize < 7 ? g_restSize : 7;
    const uint8_t* p = g_rest;
    g_rest += n;
    g_restSize -= n;
    g_link->ReceiveFrom(p, int(n));
    // The frame being handled stays where it is.
    CHECK(rx.FrameLength() == frame);
}

// Every box is closed at once; while it is open the line's data event comes in.
class TSilentChannel : public TMessageChannel {
public:
    void ShowBox(TBoxKind, const QString&) override { NestedDataEvent(); }
    void Beep() override {}
};

class THandlers : public TCounterHandlers {
public:
    THandlers(TCounterLink& link, TRecordHandler& records) : link_(link), records_(records) {}

    void HandleLogRecord(const TLogRecordData& record) override {
        const TRxTxBuffer& rx = *link_.RxBuffer();
        CHECK(rx.FrameLength() >= 5 && rx.Count >= rx.FrameLength());
        CHECK(record.channelCount == link_.ChannelCount());
        ++Records;
        if (record.complete) ++Complete;
        const int acks = Acks;
        records_.HandleLogRecord(record);
        // Nothing here can keep a record from its file or the spool, so each one
        // is answered, and only once.
        CHECK(Acks == acks + 1);
    }
    void HandleAlarm() override { ReadAll(); }
    void ApplyRfSetup() override { ReadAll(); }
    void SetInputSetup(const QVector<uint8_t>& b) override { CHECK(b.size() == link_.ChannelCount()); }

    int Records = 0;    // dispatched
    int Complete = 0;   // dispatched with every count
    int Acks = 0;

private:
    void ReadAll() {
        TRxTxBuffer& rx = *link_.RxBuffer();
        const int frameEnd = rx.FrameLength() - 2;
        CHECK(rx.FrameLength() >= 5 && rx.Count >= rx.FrameLength());
        const uint8_t first = rx.PayloadRemaining() > 0 ? rx.Data[3] : 0;
        // More reads of every kind than the payload can satisfy.
        for (int i = 0; i < 300; ++i) {
            switch ((first + i) % 3) {
            case 0: rx.ReadByte(); break;
            case 1: rx.ReadWord(); break;
            default: rx.ReadString(); break;
            }
            CHECK(rx.ReadPos <= frameEnd);
            CHECK(rx.PayloadRemaining() >= 0);
        }
        if (first == 0xAA) NestedDataEvent();
        if (first == 0xEE) throw std::runtime_error("handler failed");
    }
    TCounterLink& link_;
    TRecordHandler& records_;
};

void CheckFront(const TRxTxBuffer& rx) {
    CHECK(rx.Count >= 0 && rx.Count <= TRxTxBuffer::kSize);
    CHECK(rx.Count == 0 || rx.Data[0] == 0x02);
}

QList<QByteArray> FileLines(const QString& name) {
    QList<QByteArray> lines;
    if (QFileInfo::exists(name)) CHECK(TLogStore::ReadFileLines(name, lines));
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // A memory-backed folder where there is one: every stored line is flushed to disk.
    const QString base = QDir("/dev/shm").exists() ? QString("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + "/fuzz_frames-XXXXXX");
    CHECK(dir.isValid());
    g_root = dir.filePath("run");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t options = data[0];
    const uint8_t delivery = data[1];
    const int channels = (options & 7) ? (options & 7) : 8;
    const int layout = (options >> 3) & 1;
    const bool clockJumps = delivery & 0x40;
    bool folderMissing = delivery & 0x80;

    // Each input starts from nothing: no log files, spool, settings or event log.
    CHECK(QDir(g_root).removeRecursively());
    CHECK(QDir().mkpath(g_root));
    const QString logFolder = g_root + "/logs";
    if (!folderMissing) CHECK(QDir().mkdir(logFolder));

    TFixedClock clock;
    TSilentChannel channel;
    TEventLog log(&channel, &clock);
    for (bool& b : log.BoxSwitch) b = true;
    log.SetFileName(g_root + "/events.log");
    TIniFile ini(g_root + "/app.ini");
    TLogData logData(&log);
    TLogStore& store = logData.Store();
    QStringList names;
    for (int i = 0; i < channels; ++i) names << QString("Counter %1").arg(i + 1);
    logData.Channels().SetChannels(names, {});
    logData.Channels().SetLogLineFormat(layout);
    TSpool spool(g_root + "/app.spool");

    TRecordSettings settings;
    settings.NumberOfChannels = channels;
    settings.LogLineFormat = layout;
    settings.AddSumLog = options & 0x10;
    settings.AddSumDay = options & 0x20;
    settings.FilterDuplicates = options & 0x40;
    settings.InactiveTimeEnable = options & 0x80;
    settings.InactiveStartTime = EncodeTime(6, 0, 0);
    settings.InactiveStopTime = EncodeTime(12, 30, 0);
    settings.LogFilePath = logFolder;
    settings.LogFilePrefix = "LOG";
    settings.LogFileCode = "YYYY-MM-DD";
    settings.LogFileExt = "LOG";
    TRecordHandler records(log, ini, store, spool, clock, settings);

    TCounterLink link(nullptr, &clock);
    THandlers handlers(link, records);
    records.SendAck = [&] {
        ++handlers.Acks;
        link.SendAck();
    };
    link.SetHandlers(&handlers);
    link.SetChannelCount(channels);

    // Every line the store took, with the log file it belongs to.
    QHash<QString, QSet<QByteArray>> taken;
    store.OnChanged = [&](TStoreChange change, int index) {
        if (change == TStoreChange::Added) taken[records.CurrentLogFileName()].insert(store.RawLine(index));
    };

    records.ResetLogDataWatchdog();
    records.StartLogFile();
    link.SetRunning(true);
    g_link = &link;

    // Pauses of the line now and then, so that cut frames are dropped too.
    qint64 now = 0;
    link.RxBuffer()->MonotonicMs = [&now] { return now; };
    const size_t piece = delivery % 64 + 1;
    g_rest = data + 2;
    g_restSize = size - 2;
    const size_t half = g_restSize / 2;
    for (int k = 0; g_restSize > 0; ++k) {
        if (folderMissing && g_restSize <= half) {
            CHECK(QDir().mkdir(logFolder));
            folderMissing = false;
        }
        if (clockJumps && k % 3 == 2) clock.AdvanceMs(7 * 3600 * 1000LL);
        if (clockJumps && k % 8 == 7) clock.AdvanceMs(-20 * 3600 * 1000LL);
        if (clockJumps) records.CheckLogDataWatchdog();

        const size_t n = g_restSize < piece ? g_restSize : piece;
        const uint8_t* p = g_rest;
        g_rest += n;
        g_restSize -= n;
        if (n % 7 == 0) now += 1000;
        link.ReceiveFrom(p, int(n));
        CheckFront(*link.RxBuffer());
        // Passes with no new bytes, as the re-announce gives them.
        for (int i = 0; i < 512 && link.RxBuffer()->Count > 0; ++i) {
            const int before = link.RxBuffer()->Count;
            link.ReceiveFrom(nullptr, 0);
            CheckFront(*link.RxBuffer());
            if (link.RxBuffer()->Count == before) break;
        }
        if (n % 5 == 0) link.RxBuffer()->TimeoutTick();
        if (k % 4 == 3) records.FlushChecksum();
        // The event loop between data events: the link's next pass, the checksum write.
        if (k % 6 == 5) QCoreApplication::processEvents();
    }
    g_link = nullptr;

    // The stored checksum is that of the lines held.
    const bool pending = records.ChecksumPending();
    records.FlushChecksum();
    if (pending) CHECK(ini.ReadInteger("SETUP", "CHKS", -1) == records.LogDataChecksum());

    CHECK(handlers.Acks == handlers.Records);
    CHECK(store.LineCount() <= handlers.Complete);
    for (int i = 0; i < store.LineCount(); ++i) CHECK(store.IsValidLine(i));

    // No line the store took is lost: it is in its log file or waits in the spool.
    QHash<QString, QSet<QByteArray>> kept;
    for (const TSpoolEntry& e : spool.Read()) kept[e.logFile].insert(e.line);
    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
        QSet<QByteArray>& lines = kept[it.key()];
        for (const QByteArray& l : FileLines(it.key())) lines.insert(l);
        for (const QByteArray& l : it.value()) CHECK(lines.contains(l));
    }
    // With the folder there all along nothing is spooled, and the current file
    // holds exactly the store's lines.
    if (!(delivery & 0x80)) {
        CHECK(spool.Empty());
        const QString current = records.CurrentLogFileName();
        if (QFileInfo::exists(current)) {
            QFile f(current);
            CHECK(f.open(QIODevice::ReadOnly));
            CHECK(f.readAll() == TLogStore::JoinLines(store.RawLines()));
        } else {
            CHECK(store.LineCount() == 0);
        }
    }
    return 0;
}
