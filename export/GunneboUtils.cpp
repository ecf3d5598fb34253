/*
 * Writes one XML file per day by expanding three template files line by line, and keeps that day's
 * file name and running totals in the settings file. AddRecord is the entry point: it zeroes
 * counts outside the opening hours and switches files when the date changes (footer on the old
 * file, totals reset, header on the new one). It then adds the counts to DayTotals, appends the
 * record, and saves the state only if the file name or totals changed. ReadSettings restores that
 * state and sets resumed_, which lets only the first record after it skip bytes already at the end
 * of the file.
 */
#include "GunneboUtils.h"
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include "KvikUtils.h"
#include "config/FileReplace.h"
#include "config/IniFile.h"

namespace za {

namespace {

const char* const kSection = "GUNNEBO";
const char* const kTimeKeys[4] = {"FROM1", "TO1", "FROM2", "TO2"};

// Every failure leaves as std::runtime_error with local 8-bit text; AddRecord catches it only to
// save the state, then rethrows it.
[[noreturn]] void Fail(const QString& text) { throw std::runtime_error(text.toLocal8Bit().toStdString()); }

QString OpenError(const QString& name, const QString& reason) {
    return QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(name), reason);
}

QString WriteError(const QString& name, const QString& reason) {
    return QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(name), reason);
}

// Milliseconds of the day, so that equal times compare equal whatever way the
// fraction was computed (both ends of a window are included).
long long MsOfDay(TDateTime t) {
    // Keeps only the fraction and rounds it to whole milliseconds; the modulo maps a fraction that
    // rounds up to a full day, such as 0.9999999999, back to 0 instead of 86400000.
    const double frac = t - std::floor(t);
    return std::llround(frac * 86400000.0) % 86400000LL;
}

// Indexes the four fields in kTimeKeys order, so reading and writing can loop over them; any index
// above 2 gives To2.
TDateTime& TimeField(TGunneboTimes& t, int i) {
    switch (i) {
        case 0: return t.From1;
        case 1: return t.To1;
        case 2: return t.From2;
        default: return t.To2;
    }
}

int At(const QVector<int>& v, int i) { return i < v.size() ? v[i] : 0; }   // a missing channel counts 0

} // namespace

TGunneboUtils::TGunneboUtils(QString exeFolder, TIniFile* stateIni)
    : exeFolder_(exeFolder.isEmpty() ? QDir::currentPath() : std::move(exeFolder)), stateIni_(stateIni) {
    XmlPath = FolderWithSeparator(exeFolder_, exeFolder_);
}

QString TGunneboUtils::TemplatePath(const QString& name) const {
    return FolderWithSeparator(exeFolder_, exeFolder_) + name;
}

void TGunneboUtils::ReadSettings(const TIniFile& ini) {
    Enabled = ini.ReadBool(kSection, "ENABLE", false);
    // When disabled, nothing else is read, and WriteSettings writes nothing either.
    if (!Enabled) return;
    ShopName = ini.ReadString(kSection, "SHOP_NAME", "");
    EntranceName = ini.ReadString(kSection, "XML_FIELD_NAME", "");
    UnitAddress = ini.ReadString(kSection, "XML_FIELD_ADDRESS", "");
    Channel1Name = ini.ReadString(kSection, "XML_FIELD_CHANNEL1", "Channel 1");
    Channel2Name = ini.ReadString(kSection, "XML_FIELD_CHANNEL2", "Channel 2");
    XmlPath = ini.ReadString(kSection, "XMLPATH", FolderWithSeparator(exeFolder_, exeFolder_));
    // There are 28 keys DAY<d><FROM1|TO1|FROM2|TO2>, d = 0..6. For example, day 2's second field
    // is DAY2TO1, which falls back to the To1 default of 23:59:59.
    const TGunneboTimes defaults;
    for (int d = 0; d < 7; ++d)
        for (int i = 0; i < 4; ++i) {
            // A fresh copy is made for each key because TimeField needs a non-const reference.
            TGunneboTimes def = defaults;
            TimeField(OpeningHours[d], i) =
                ini.ReadTime(kSection, QString("DAY%1%2").arg(d).arg(kTimeKeys[i]), TimeField(def, i));
        }
    CurrFileName = ini.ReadString(kSection, "CURR_FILE_NAME", "");
    // A stored file name means a day file is being continued, which turns on the duplicate check
    // for the next record.
    resumed_ = !CurrFileName.isEmpty();
    // TOT_LEN is clamped to 0..1024, so a damaged count can neither go negative nor allocate
    // without bound.
    const int len = qBound(0, ini.ReadInteger(kSection, "TOT_LEN", 0), 1024);
    DayTotals.resize(len);
    for (int i = 0; i < len; ++i) DayTotals[i] = ini.ReadInteger(kSection, QString("TOT%1").arg(i), 0);
}

void TGunneboUtils::WriteSettings(TIniFile& ini) {
    if (!Enabled) return;
    TIniFile::TUpdate update(ini);
    ini.WriteString(kSection, "SHOP_NAME", ShopName);
    ini.WriteString(kSection, "XML_FIELD_NAME", EntranceName);
    ini.WriteString(kSection, "XML_FIELD_ADDRESS", UnitAddress);
    ini.WriteString(kSection, "XML_FIELD_CHANNEL1", Channel1Name);
    ini.WriteString(kSection, "XML_FIELD_CHANNEL2", Channel2Name);
    ini.WriteString(kSection, "XMLPATH", XmlPath);
    for (int d = 0; d < 7; ++d)
        for (int i = 0; i < 4; ++i)
            ini.WriteTime(kSection, QString("DAY%1%2").arg(d).arg(kTimeKeys[i]), TimeField(OpeningHours[d], i));
    ini.WriteString(kSection, "CURR_FILE_NAME", CurrFileName);
    ini.WriteInteger(kSection, "TOT_LEN", DayTotals.size());
    for (int i = 0; i < DayTotals.size(); ++i) ini.WriteInteger(kSection, QString("TOT%1").arg(i), DayTotals[i]);
    update.Commit();
}

void TGunneboUtils::SaveState() {
    if (!stateIni_) return;
    TIniFile::TUpdate update(*stateIni_);
    stateIni_->WriteString(kSection, "CURR_FILE_NAME", CurrFileName);
    stateIni_->WriteInteger(kSection, "TOT_LEN", DayTotals.size());
    for (int i = 0; i < DayTotals.size(); ++i)
        stateIni_->WriteInteger(kSection, QString("TOT%1").arg(i), DayTotals[i]);
    update.Commit();
}

QString TGunneboUtils::MakeXmlFileName(int day, int month, int year) const {
    // An empty XmlPath falls back to the program folder. %4d pads the year with spaces, not zeros,
    // so day 5 of month 3 gives <year>-03-05_<ShopName>.xml.
    return FolderWithSeparator(XmlPath, FolderWithSeparator(exeFolder_, exeFolder_)) +
           QString::asprintf("%4d-%02d-%02d", year, month, day) + "_" + ShopName + ".xml";
}

bool TGunneboUtils::IsInOpeningHours(const TGunneboRecordTime& t) const {
    const QDate date(t.year, t.month, t.day);
    if (!date.isValid() || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59) return false;
    // QDate numbers weekdays 1 (Monday) to 7, so minus 1 gives the OpeningHours index. With the
    // defaults, every valid minute is inside the first window, and the second window (23:59:59 to
    // 23:59:59) never contains a whole minute.
    const TGunneboTimes& w = OpeningHours[date.dayOfWeek() - 1];
    const long long ms = (t.hour * 3600LL + t.minute * 60LL) * 1000LL;
    return (MsOfDay(w.From1) <= ms && ms <= MsOfDay(w.To1)) || (MsOfDay(w.From2) <= ms && ms <= MsOfDay(w.To2));
}

QByteArray TGunneboUtils::ReplacePlaceholders(QByteArray line) const {
    // Reads channels 1 to 4 from both vectors, using 0 where a vector is shorter. TOT1 is channels
    // 1+3 and TOT2 is channels 2+4, summed in 64 bits: counts 2, 5, 3, 1 give TOT1 5 and TOT2 6.
    const int c1 = At(PeriodCounts, 0), c2 = At(PeriodCounts, 1), c3 = At(PeriodCounts, 2), c4 = At(PeriodCounts, 3);
    const int d1 = At(DayTotals, 0), d2 = At(DayTotals, 1), d3 = At(DayTotals, 2), d4 = At(DayTotals, 3);
    auto num = [](qint64 v) { return QByteArray::number(v); };
    // In this order over the same text: a value inserted by an earlier
    // placeholder is searched by the later ones too.
    const std::pair<const char*, QByteArray> fields[] = {
        {"___FIELD_DATE___", QString::asprintf("%d-%02d-%02d", RecordTime.year, RecordTime.month, RecordTime.day).toLatin1()},
        {"___FIELD_ENTRANCE_NAME___", EntranceName.toLocal8Bit()},
        {"___FIELD_UNIT_ADDRESS___", UnitAddress.toLocal8Bit()},
        {"___FIELD_TIME___", QString::asprintf("%02d:%02d", RecordTime.hour, RecordTime.minute).toLatin1()},
        {"___FIELD_CHANNEL1___", Channel1Name.toLocal8Bit()},
        {"___FIELD_CHANNEL2___", Channel2Name.toLocal8Bit()},
        {"___FIELD_CNT1___", num(c1)},
        {"___FIELD_CNT2___", num(c2)},
        {"___FIELD_CNT3___", num(c3)},
        {"___FIELD_CNT4___", num(c4)},
        {"___FIELD_TOT1___", num(qint64(c1) + c3)},
        {"___FIELD_TOT2___", num(qint64(c2) + c4)},
        {"___FIELD_DAY_CNT1___", num(d1)},
        {"___FIELD_DAY_CNT2___", num(d2)},
        {"___FIELD_DAY_CNT3___", num(d3)},
        {"___FIELD_DAY_CNT4___", num(d4)},
        {"___FIELD_DAY_TOT1___", num(qint64(d1) + d3)},
        {"___FIELD_DAY_TOT2___", num(qint64(d2) + d4)},
    };
    for (const auto& f : fields) {
        // Values that hold later placeholders multiply a line at each step;
        // a line that would pass 16 MB is refused rather than eating memory.
        const qsizetype keyLen = qsizetype(qstrlen(f.first));
        const qsizetype hits = line.count(f.first);
        if (hits == 0) continue;
        // Each hit changes the length by the value length minus the key length. For example, a
        // 100-byte line with two 16-byte ___FIELD_CNT1___ keys replaced by 4-byte values ends at
        // 76 bytes.
        if (line.size() + hits * (f.second.size() - keyLen) > (qsizetype(1) << 24))
            Fail(QStringLiteral("Gunnebo template line too long"));
        line.replace(f.first, f.second);
    }
    return line;
}

// Each line is emitted with a CRLF end whatever its ending in the template, so LF and CRLF
// templates give identical bytes. A read error throws with the open-error text.
QByteArray TGunneboUtils::ExpandTemplate(const QString& templateName) const {
    const QString tpl = TemplatePath(templateName);
    QFile in(tpl);
    if (!in.open(QIODevice::ReadOnly)) Fail(OpenError(tpl, in.errorString()));
    const QByteArray text = in.readAll();
    if (in.error() != QFileDevice::NoError) Fail(OpenError(tpl, in.errorString()));
    in.close();

    QByteArray out;
    int pos = 0;
    while (pos < text.size()) {
        int end = text.indexOf('\n', pos);
        // next points past the newline; when none remains, the rest is the last line. A template
        // ending in a newline gets no extra empty line, and an empty template gives empty output.
        const int next = end < 0 ? int(text.size()) : end + 1;
        if (end < 0) end = int(text.size());
        QByteArray line = text.mid(pos, end - pos);
        if (line.endsWith('\r')) line.chop(1);
        out += ReplacePlaceholders(line);
        out += "\r\n";   // also after a last line without line end
        pos = next;
    }
    return out;
}

bool TGunneboUtils::AlreadyWritten(const QString& fileName, const QByteArray& bytes) const {
    // Only the first record after a start can find its own bytes there: the
    // ones written just before the program was stopped, before its state was saved.
    if (!resumed_ || bytes.isEmpty()) return false;
    QFile f(fileName);
    // Only the file's tail is compared; a file that is shorter than bytes, or that cannot be
    // opened or seeked, counts as not written.
    if (!f.open(QIODevice::ReadOnly) || f.size() < bytes.size()) return false;
    if (!f.seek(f.size() - bytes.size())) return false;
    return f.read(bytes.size()) == bytes;
}

void TGunneboUtils::Append(const QByteArray& out) {
    QFile f(CurrFileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) Fail(OpenError(CurrFileName, f.errorString()));
    if (f.write(out) != out.size() || !f.flush()) Fail(WriteError(CurrFileName, f.errorString()));
    // On the disk before the state that counts it is saved: after a power cut
    // the settings file is never ahead of the day file.
    if (::fsync(f.handle()) != 0) Fail(WriteError(CurrFileName, QString::fromLocal8Bit(std::strerror(errno))));
    f.close();
    if (f.error() != QFileDevice::NoError) Fail(WriteError(CurrFileName, f.errorString()));
}

void TGunneboUtils::WriteHeader() {
    if (CurrFileName.isEmpty()) return;
    QString error;
    // A false return from ReplaceFileContents throws with the error text it filled in.
    if (!ReplaceFileContents(CurrFileName, ExpandTemplate("xmlheader.xml"), &error)) Fail(error);
}

void TGunneboUtils::WriteRecord() {
    // A current file missing from the disk receives no records.
    if (CurrFileName.isEmpty() || !QFileInfo::exists(CurrFileName)) return;
    const QByteArray out = ExpandTemplate("xmlrecord.xml");
    // The record's own time stamp in its lines: identical bytes at the end of
    // the file are this very record, not an earlier one that looks the same.
    if (resumed_ && TemplateMentions("xmlrecord.xml", "___FIELD_TIME___") && AlreadyWritten(CurrFileName, out)) return;
    Append(out);
}

void TGunneboUtils::WriteFooter() {
    // AddRecord calls this before CurrFileName changes, so the footer goes to the old day's file.
    if (CurrFileName.isEmpty() || !QFileInfo::exists(CurrFileName)) return;
    const QByteArray out = ExpandTemplate("xmlfooter.xml");
    // A day file takes one footer; a second would spoil the whole day's file.
    if (resumed_ && AlreadyWritten(CurrFileName, out)) return;
    Append(out);
}

bool TGunneboUtils::TemplateMentions(const QString& templateName, const char* placeholder) const {
    QFile in(TemplatePath(templateName));
    // An unreadable template counts as not mentioning the placeholder, which turns off the
    // duplicate check for records.
    return in.open(QIODevice::ReadOnly) && in.readAll().contains(placeholder);
}

void TGunneboUtils::AddRecord(int minute, int hour, int day, int month, int year, const QVector<int>& counts) {
    if (!Enabled) return;
    const QString fileBefore = CurrFileName;
    const QVector<int> totalsBefore = DayTotals;
    // The snapshots let saveIfChanged write the state only when this record changed the file name
    // or the totals.
    auto saveIfChanged = [&] {
        if (CurrFileName != fileBefore || DayTotals != totalsBefore) SaveState();
    };

    const int n = counts.size();
    // Both vectors follow this record's channel count: fewer counts truncate DayTotals, and more
    // counts add channels that start at 0.
    PeriodCounts.resize(n);   // new elements are 0, existing ones kept
    DayTotals.resize(n);
    RecordTime = {minute, hour, day, month, year};
    if (IsInOpeningHours(RecordTime)) PeriodCounts = counts;
    else PeriodCounts.fill(0);

    try {
        const QString name = MakeXmlFileName(day, month, year);
        // The old file gets its footer while CurrFileName still names it. The totals then restart
        // at 0, also when the current file has vanished from the disk.
        if (name != CurrFileName || !QFileInfo::exists(CurrFileName)) {
            WriteFooter();
            CurrFileName = name;
            DayTotals.fill(0);
            WriteHeader();
        }
        // Totals grow only after the switch, so a new day's totals start from its first record.
        for (int i = 0; i < n; ++i) DayTotals[i] += PeriodCounts[i];
        WriteRecord();
    } catch (...) {
        // resumed_ is cleared whether the record succeeds or fails, so only the first record after
        // ReadSettings is checked for duplicates.
        resumed_ = false;
        // What was done stays done; the state on disk follows it.
        try {
            // A failure while saving the state is swallowed, so the original exception is the one
            // rethrown.
            saveIfChanged();
        } catch (...) {
        }
        throw;
    }
    resumed_ = false;
    saveIfChanged();
}

} // namespace za
