// Arbitrary bytes as a Gunnebo template line and the texts put into it. The
// expansion must match an independent find-and-replace over the placeholders
// in their fixed order; then the same texts go through a day of real files
// (header, a record, the next day's footer), whose line count must follow from
// the templates. Any sanitizer report, stray exception or mismatch is a finding.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>
#include "config/IniFile.h"
#include "export/GunneboUtils.h"

using namespace za;

namespace {

#define CHECK(cond) do { if (!(cond)) { fprintf(stderr, "broken: %s\n", #cond); abort(); } } while (0)

QTemporaryDir* g_dir = nullptr;

std::vector<std::string> Split(const uint8_t* data, size_t size, size_t parts) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && out.size() < parts) out.emplace_back();
        else out.back() += char(data[i]);
    }
    out.resize(parts);
    return out;
}

// What the expansion must give, written without the program's code: each
// placeholder replaced everywhere, left to right, one after the other.
bool Reference(std::string line, const std::vector<std::pair<std::string, std::string>>& fields, std::string& out) {
    for (const auto& f : fields) {
        size_t hits = 0;
        for (size_t at = line.find(f.first); at != std::string::npos; at = line.find(f.first, at + f.first.size())) ++hits;
        if (hits == 0) continue;
        if (line.size() + hits * (f.second.size() - f.first.size()) > (size_t(1) << 24)) return false;
        std::string next;
        size_t from = 0;
        for (size_t at = line.find(f.first); at != std::string::npos; at = line.find(f.first, from)) {
            next.append(line, from, at - from);
            next += f.second;
            from = at + f.first.size();
        }
        next.append(line, from, std::string::npos);
        line.swap(next);
    }
    out = line;
    return true;
}

std::string Num(long long v) { return std::to_string(v); }

int Lines(const QByteArray& text) {
    // Lines as the export reads a template: a last line without line end counts.
    if (text.isEmpty()) return 0;
    return int(text.count('\n')) + (text.endsWith('\n') ? 0 : 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    g_dir = new QTemporaryDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::vector<std::string> f = Split(data, size, 6);
    TGunneboUtils g(g_dir->path());
    g.Enabled = true;
    g.EntranceName = QString::fromUtf8(f[1].data(), int(f[1].size()));
    g.UnitAddress = QString::fromUtf8(f[2].data(), int(f[2].size()));
    g.Channel1Name = QString::fromUtf8(f[3].data(), int(f[3].size()));
    g.Channel2Name = QString::fromUtf8(f[4].data(), int(f[4].size()));
    const std::string& nums = f[5];
    auto byte = [&](size_t i) { return i < nums.size() ? int(uint8_t(nums[i])) : 0; };
    const int n = byte(0) % 6;
    QVector<int> counts;
    for (int i = 0; i < n; ++i) counts << (byte(1 + 2 * i) | (byte(2 + 2 * i) << 8)) - 1000;
    g.RecordTime = {byte(11) % 61, byte(12) % 25, byte(13) % 32, byte(14) % 13, 2000 + byte(15)};
    g.PeriodCounts = counts;
    g.DayTotals = counts;
    for (int& c : g.DayTotals) c *= 3;

    auto at = [](const QVector<int>& v, int i) { return i < v.size() ? (long long)v[i] : 0LL; };
    const QVector<int>& p = g.PeriodCounts;
    const QVector<int>& d = g.DayTotals;
    const TGunneboRecordTime& t = g.RecordTime;
    char date[32], time[16];
    snprintf(date, sizeof date, "%d-%02d-%02d", t.year, t.month, t.day);
    snprintf(time, sizeof time, "%02d:%02d", t.hour, t.minute);
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"___FIELD_DATE___", date},
        {"___FIELD_ENTRANCE_NAME___", g.EntranceName.toLocal8Bit().toStdString()},
        {"___FIELD_UNIT_ADDRESS___", g.UnitAddress.toLocal8Bit().toStdString()},
        {"___FIELD_TIME___", time},
        {"___FIELD_CHANNEL1___", g.Channel1Name.toLocal8Bit().toStdString()},
        {"___FIELD_CHANNEL2___", g.Channel2Name.toLocal8Bit().toStdString()},
        {"___FIELD_CNT1___", Num(at(p, 0))}, {"___FIELD_CNT2___", Num(at(p, 1))},
        {"___FIELD_CNT3___", Num(at(p, 2))}, {"___FIELD_CNT4___", Num(at(p, 3))},
        {"___FIELD_TOT1___", Num(at(p, 0) + at(p, 2))}, {"___FIELD_TOT2___", Num(at(p, 1) + at(p, 3))},
        {"___FIELD_DAY_CNT1___", Num(at(d, 0))}, {"___FIELD_DAY_CNT2___", Num(at(d, 1))},
        {"___FIELD_DAY_CNT3___", Num(at(d, 2))}, {"___FIELD_DAY_CNT4___", Num(at(d, 3))},
        {"___FIELD_DAY_TOT1___", Num(at(d, 0) + at(d, 2))}, {"___FIELD_DAY_TOT2___", Num(at(d, 1) + at(d, 3))},
    };

    std::string expected;
    const bool fits = Reference(f[0], fields, expected);
    try {
        const QByteArray got = g.ReplacePlaceholders(QByteArray(f[0].data(), int(f[0].size())));
        CHECK(fits);
        CHECK(got.toStdString() == expected);
    } catch (const std::runtime_error&) {
        CHECK(!fits);
        return 0;
    }

    // A day of files, when the texts keep to one line each; for one input in
    // eight (the files are flushed to disk, which is slow).
    if (byte(16) % 8 != 1) return 0;
    for (const std::string* v : {&f[1], &f[2], &f[3], &f[4]})
        if (v->find_first_of("\r\n") != std::string::npos) return 0;
    if (f[0].size() > 512) return 0;
    const QByteArray tpl(f[0].data(), int(f[0].size()));
    if (tpl.contains('\r')) return 0;
    const QString folder = g_dir->path();
    for (const char* name : {"xmlheader.xml", "xmlrecord.xml", "xmlfooter.xml"}) {
        QFile out(folder + "/" + name);
        CHECK(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(tpl);
    }
    QFile::remove(folder + "/2011-03-31_.xml");
    QFile::remove(folder + "/2011-04-01_.xml");
    g.CurrFileName.clear();
    g.XmlPath = folder;
    try {
        g.AddRecord(0, 23, 31, 3, 2011, counts);
        g.AddRecord(0, 0, 1, 4, 2011, counts);
    } catch (const std::runtime_error&) {
        return 0;   // a line grown past the bound
    }
    QFile day(folder + "/2011-03-31_.xml");
    CHECK(day.open(QIODevice::ReadOnly));
    const QByteArray text = day.readAll();
    CHECK(text.isEmpty() || text.endsWith("\r\n"));
    // Expanded values hold no line end, so each template line is one file line.
    CHECK(Lines(text) == 3 * Lines(tpl));
    return 0;
}
