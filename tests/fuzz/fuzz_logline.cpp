// Arbitrary bytes as a log line, read as the 8-bit text of a log file and as
// text: every reader must give the same answer for both, the convenience
// readers must agree with the field readers, and a valid line rebuilt from its
// values must read back to the same values. Any sanitizer report, exception
// other than the documented one or broken invariant is a finding.
//
// The first byte chooses the layout (bits 0-2, including layouts that do not
// exist) and the sums of a rebuilt line (bits 3-4); the second the count of
// fields read; the rest is the line. The line is also read as UTF-16, where
// characters beyond Latin-1 must count as nothing but ordinary characters.
#include <QByteArray>
#include <QString>
#include <QVector>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "logdata/LogLine.h"

using namespace za;

namespace {

#define CHECK(cond) do { if (!(cond)) { fprintf(stderr, "broken: %s\n", #cond); abort(); } } while (0)

bool Same(const TLogRecordTime& a, const TLogRecordTime& b) {
    return a.minute == b.minute && a.hour == b.hour && a.day == b.day && a.month == b.month && a.year == b.year;
}

bool IsZero(const TLogRecordTime& t) { return Same(t, TLogRecordTime()); }

struct TRead {
    bool ok = false;
    TLogRecordTime t;
    std::vector<int> counts;
    bool dateOk = false;
    TLogRecordTime date;
    bool valid = false;
};

template <typename View>
TRead Read(int layout, int n, View line) {
    TRead r;
    // Filled with noise, so that a count left unwritten shows.
    r.counts.assign(size_t(n > 0 ? n : 0), 0x5A5A5A5A);
    r.t = {7, 7, 7, 7, 7};
    r.ok = ReadLineFields(layout, n, line, r.t, n > 0 ? r.counts.data() : nullptr);
    r.date = {7, 7, 7, 7, 7};
    r.dateOk = ReadLineDate(layout, line, r.date);
    r.valid = IsValidLine(layout, n, line);
    return r;
}

bool Same(const TRead& a, const TRead& b) {
    return a.ok == b.ok && Same(a.t, b.t) && a.counts == b.counts && a.dateOk == b.dateOk && Same(a.date, b.date) &&
           a.valid == b.valid;
}

// What one reading must satisfy on its own.
void CheckRead(int layout, int n, const TRead& r) {
    if (!r.ok) {
        CHECK(IsZero(r.t));
        for (int c : r.counts) CHECK(c == 0);
        if (n >= 0) CHECK(!r.valid);
    } else {
        CHECK(layout == 0 || layout == 1);
        CHECK(n >= 0);
        if (layout == 0) CHECK(r.t.minute == 0);
        // The time stamp alone reads wherever the whole line does.
        CHECK(r.dateOk && Same(r.date, r.t));
    }
    if (!r.dateOk) CHECK(IsZero(r.date));
    if (layout != 0 && layout != 1) CHECK(r.dateOk && IsZero(r.date));
    if (n >= 0) CHECK(r.valid == (r.ok && InValidRanges(r.t, r.counts.data(), n)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const int kLayouts[8] = {0, 1, 0, 1, 0, 1, 2, -1};
    const int layout = kLayouts[data[0] & 7];
    const bool addSumLog = data[0] & 0x08;
    const bool addSumDay = data[0] & 0x10;
    // Mostly few fields; now and then more than any buffer on the stack holds.
    const int n = data[1] < 192 ? data[1] % 12 : (data[1] - 192) * 2 - 4;
    const char* p = reinterpret_cast<const char*>(data + 2);
    const int len = int(size - 2);

    const QByteArray bytes(p, len);
    const QString text = QString::fromLatin1(bytes);
    const TRead fromBytes = Read(layout, n, QByteArrayView(bytes));
    const TRead fromText = Read(layout, n, QStringView(text));
    CHECK(Same(fromBytes, fromText));
    CheckRead(layout, n, fromBytes);
    CHECK(IsValidLine(layout, n, text) == fromBytes.valid);

    // The readers that never fail, or fail with EConvertError only. ParseLine
    // reads a negative count of fields as none.
    const TRead asParsed = n < 0 ? Read(layout, 0, QByteArrayView(bytes)) : fromBytes;
    CHECK(asParsed.valid == fromBytes.valid);   // and so does the validity test
    TLogRecordTime t{7, 7, 7, 7, 7};
    QVector<int> counts{1, 2, 3};
    ParseLine(layout, n, text, t, counts);
    CHECK(counts.size() == (n > 0 ? n : 0));
    CHECK(Same(t, asParsed.t));
    CHECK(std::equal(counts.begin(), counts.end(), asParsed.counts.begin()));
    TLogRecordTime d{7, 7, 7, 7, 7};
    bool threw = false;
    try {
        ParseLineDate(layout, text, d);
    } catch (const EConvertError&) {
        threw = true;
    }
    CHECK(threw == !fromBytes.dateOk);
    if (!threw) CHECK(Same(d, fromBytes.date));

    // The same bytes as UTF-16 code units: one beyond Latin-1 is neither a digit,
    // a blank, a sign nor a separator, just like 0xFF.
    if (len >= 2) {
        QString wide(len / 2, QChar());
        QByteArray narrow(len / 2, '\0');
        for (int i = 0; i < len / 2; ++i) {
            const char16_t c = char16_t(uint8_t(p[2 * i]) | (uint8_t(p[2 * i + 1]) << 8));
            wide[i] = QChar(c);
            narrow[i] = char(c > 0xFF ? 0xFF : c);
        }
        CHECK(Same(Read(layout, n, QStringView(wide)), Read(layout, n, QByteArrayView(narrow))));
    }

    // A valid line, written again from its values, reads back to them.
    if (fromBytes.ok && fromBytes.valid) {
        int recordSum = 0;
        for (int c : fromBytes.counts) recordSum += c;
        const int daySum = recordSum + 12345;
        const QString rebuilt = BuildLogLine(layout, fromBytes.t, fromBytes.counts.data(), n, addSumLog, recordSum,
                                             addSumDay, daySum);
        const int extra = (addSumLog ? 1 : 0) + (addSumDay ? 1 : 0);
        const TRead again = Read(layout, n + extra, QStringView(rebuilt));
        const bool sumsInRange = (!addSumLog || recordSum <= 99999) && (!addSumDay || daySum <= 99999);
        CHECK(again.ok && again.valid == sumsInRange);
        CHECK(Same(again.t, fromBytes.t));
        CHECK(std::equal(fromBytes.counts.begin(), fromBytes.counts.end(), again.counts.begin()));
        int k = n;
        if (addSumLog) CHECK(again.counts[size_t(k++)] == recordSum);
        if (addSumDay) CHECK(again.counts[size_t(k++)] == daySum);
        // And as the file holds it.
        CHECK(Same(Read(layout, n + extra, QByteArrayView(rebuilt.toLatin1())), again));
        CHECK(IsValidLine(layout, n, rebuilt));
    }
    return 0;
}
