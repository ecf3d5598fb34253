/*
 * Keeps a kHours by kDays table of hourly counts (rows are hours, columns are weekdays from
 * Sunday), stored one value per line in a dat file and published as a CSV table with day totals.
 * AddRecord stores a record's summed counts in its cell, then saves the table and rewrites the
 * CSV. The table starts over whenever the CSV file is missing.
 */
#include "ICCUtils.h"
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "KvikUtils.h"
#include "config/FileReplace.h"
#include "config/IniFile.h"

namespace za {

namespace {
const char* const kSection = "ICC";
} // namespace

TICCUtils::TICCUtils(QString exeFolder)
    : exeFolder_(FolderWithSeparator(exeFolder.isEmpty() ? QDir::currentPath() : exeFolder, QString())) {
    FilePath = exeFolder_;
}

QString TICCUtils::Folder() const { return FolderWithSeparator(FilePath, exeFolder_); }

void TICCUtils::ReadSettings(const TIniFile& ini) {
    Enabled = ini.ReadBool(kSection, "ENABLE", false);
    if (!Enabled) return;
    Door = ini.ReadString(kSection, "DOOR", "Door 1");
    Shop = ini.ReadString(kSection, "SHOP", "Shop zzz");
    FilePath = FolderWithSeparator(ini.ReadString(kSection, "FILEPATH", exeFolder_), exeFolder_);
    QDir().mkpath(FilePath);   // a folder that cannot be made shows at the first write, silently
    LoadTable();
}

void TICCUtils::WriteSettings(TIniFile& ini) {
    if (!Enabled) return;
    {
        TIniFile::TUpdate update(ini);
        ini.WriteString(kSection, "DOOR", Door);
        ini.WriteString(kSection, "SHOP", Shop);
        ini.WriteString(kSection, "FILEPATH", FolderWithSeparator(FilePath, exeFolder_));
        update.Commit();
    }
    SaveTable();
}

void TICCUtils::ResetTable() {
    for (auto& row : HourTable)
        for (qint32& cell : row) cell = 0;
    StartDate = TIccDate();
    EndDate = TIccDate();
}

void TICCUtils::LoadTable() {
    ResetTable();
    QFile f(DatFileName());
    if (!f.open(QIODevice::ReadOnly)) return;
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Cells read before the first line that does not read keep their values.
    for (int k = 0; k < kHours * kDays && k < lines.size(); ++k) {
        bool ok = false;
        const qint32 v = lines[k].trimmed().toInt(&ok);
        if (!ok) return;
        // Line k fills row k / kDays, column k % kDays, which is the same order SaveTable writes.
        HourTable[k / kDays][k % kDays] = v;
    }
}

bool TICCUtils::SaveTable() const {
    QByteArray bytes;
    for (int k = 0; k < kHours * kDays; ++k) bytes += QByteArray::number(HourTable[k / kDays][k % kDays]) + "\r\n";
    return ReplaceFileContents(DatFileName(), bytes, nullptr);
}

// Row r is the hour ending at r+1. Rows 13..23 use 12-hour numbers, so row 15 gives "3.00 - 4.00".
QString TICCUtils::HourLabel(int row) {
    if (row == 0) return QStringLiteral("0.00 - 1.00am");
    if (row == 12) return QStringLiteral("12.00 - 1.00pm");
    const int h = row > 12 ? row - 12 : row;
    return QStringLiteral("%1.00 - %2.00").arg(h).arg(h + 1);
}

QByteArray TICCUtils::CsvText() const {
    qint64 daySums[kDays] = {};
    qint64 total = 0;
    for (int h = 0; h < kHours; ++h)
        for (int d = 0; d < kDays; ++d) {
            daySums[d] += HourTable[h][d];
            total += HourTable[h][d];
        }
    // Cells not above 0 print blank but still count toward the day totals and the grand total.
    auto date = [](const TIccDate& t) { return QString::asprintf("%02d/%02d/%d,", t.day, t.month, t.year); };
    QString out = date(StartDate) + date(EndDate) + Door + "," + Shop + "," + QString::number(total) + ",\r\n";
    out += ",Sun,Mon,Tue,Wed,Thr,Fri,Sat\r\n";
    for (int h = 0; h < kHours; ++h) {
        out += HourLabel(h);
        for (int d = 0; d < kDays; ++d) {
            out += ',';
            if (HourTable[h][d] > 0) out += QString::number(HourTable[h][d]);
        }
        out += ",\r\n";
    }
    out += "Daily Totals,";
    for (int d = 0; d < kDays; ++d) out += QString::number(daySums[d]) + ",";
    out += "\r\n";
    return out.toLocal8Bit();
}

bool TICCUtils::WriteCsv() const {
    // Whole or not at all: a collector never finds half a table.
    return ReplaceFileContents(CsvFileName(), CsvText(), nullptr);
}

void TICCUtils::AddRecord(int hour, int day, int month, int year, const QVector<int>& counts) {
    if (!Enabled) return;
    if (!QFileInfo::exists(CsvFileName())) ResetTable();

    // The counter stamps a record with the end of the hour it counted.
    QDate date(year, month, day);
    if (!date.isValid() || hour < 0 || hour > 23) return;
    // Hour h goes to row h-1. Hour 0 covers the last hour of the previous day, so its date moves
    // back one day and it goes to row 23.
    int row = hour - 1;
    if (row < 0) {
        date = date.addDays(-1);
        row = 23;
    }
    // QDate numbers Monday 1 to Sunday 7, so %7 puts Sunday in column 0.
    const int column = date.dayOfWeek() % 7;   // Sunday = 0
    const TIccDate period{date.day(), date.month(), date.year()};
    if (!StartDate.IsSet()) StartDate = period;
    EndDate = period;

    qint64 sum = 0;
    for (int c : counts) sum += c;
    // The cell is overwritten, not added to, so a repeated record for the same hour leaves the
    // same value.
    HourTable[row][column] = qint32(sum);

    SaveTable();
    WriteCsv();
}

} // namespace za
