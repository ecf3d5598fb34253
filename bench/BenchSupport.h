#pragma once
// What the record benchmarks share: boxes that go nowhere, the record handler
// behind the link, and a LogRecord frame as the counter sends it.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "link/CounterLink.h"
#include "logdata/EventLog.h"
#include "logdata/RecordHandler.h"

namespace zb {

class TSilentBoxes : public za::TMessageChannel {
public:
    void ShowBox(za::TBoxKind, const QString&) override {}
    void Beep() override {}
};

class THandlers : public za::TCounterHandlers {
public:
    za::TRecordHandler* records = nullptr;
    void HandleLogRecord(const za::TLogRecordData& r) override { records->HandleLogRecord(r); }
};

// A three-channel LogRecord frame.
inline QByteArray RecordFrame(int hour, int day, int month, int year, int c1, int c2, int c3) {
    QByteArray f;
    f.append(char(0x02)).append(char(16)).append(char(16));
    f.append(char(hour)).append(char(day)).append(char(month));
    f.append(char(year & 0xFF)).append(char(year >> 8));
    for (int c : {c1, c2, c3}) f.append(char(c & 0xFF)).append(char((c >> 8) & 0xFF));
    int sum = 3;
    for (char b : f) sum += uint8_t(b);
    f.append(char((256 - sum % 256) % 256)).append(char(0x03));
    return f;
}

} // namespace zb
