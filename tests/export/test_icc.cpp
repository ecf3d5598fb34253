// The ICC table and its two files on a real folder.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include "config/IniFile.h"
#include "export/ICCUtils.h"
#include "support/AppProcess.h"
#include "support/TestSupport.h"

using namespace za;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class IccTest : public ::testing::Test {
protected:
    TICCUtils& Start(const QString& extra = QString()) {
        zt::WriteAll(dir.File("app.ini"), ("[ICC]\r\nENABLE=1\r\nFILEPATH=" + dir.File("icc") + "\r\n" + extra).toLatin1());
        TIniFile ini(dir.File("app.ini"));
        icc.ReadSettings(ini);
        return icc;
    }
    QStringList Csv() const { return zt::ReadLines(dir.File("icc/icc.csv")); }

    zt::TScratchDir dir;
    TICCUtils icc{dir.Path()};
};

TEST_F(IccTest, SettingsDefaultsAndDisabled) {
    zt::WriteAll(dir.File("app.ini"), "[ICC]\r\nDOOR=D\r\nFILEPATH=/nowhere\r\n");
    TIniFile ini(dir.File("app.ini"));
    icc.ReadSettings(ini);
    EXPECT_FALSE(icc.Enabled);
    EXPECT_EQ(icc.Door, "Door 1");   // nothing else is read while disabled
    EXPECT_EQ(icc.FilePath, dir.Path() + "/");
    icc.AddRecord(10, 31, 3, 2011, {1, 2, 3});
    EXPECT_FALSE(QFile::exists(dir.File("icc.csv")));

    Start("SHOP=S\r\n");
    EXPECT_EQ(icc.FilePath, dir.File("icc") + "/");
    EXPECT_EQ(icc.Shop, "S");
    EXPECT_TRUE(QDir(dir.File("icc")).exists());   // made at start
}

TEST_F(IccTest, CsvLayout) {
    Start();
    // Thursday 31 March 2011, records stamped with the end of the counted hour.
    zt::WriteAll(dir.File("icc/icc.csv"), "");   // present: the loaded table is kept
    icc.AddRecord(10, 28, 3, 2011, {100, 200, 300});   // Monday 9-10
    icc.AddRecord(14, 31, 3, 2011, {12, 0, 5});        // Thursday 13-14
    icc.AddRecord(15, 31, 3, 2011, {0, 0, 0});         // Thursday 14-15: zero cell
    icc.Door = "Door, side";                          // a comma splits the first line, as it is
    icc.AddRecord(0, 1, 4, 2011, {617, 0, 0});         // Friday 00:00 -> Thursday 23-24
    const QStringList csv = Csv();
    ASSERT_EQ(csv.size(), 27);
    EXPECT_EQ(csv[0], "28/03/2011,31/03/2011,Door, side,Shop zzz,1234,");
    EXPECT_EQ(csv[1], ",Sun,Mon,Tue,Wed,Thr,Fri,Sat");
    EXPECT_EQ(csv[2], "0.00 - 1.00am,,,,,,,,");
    EXPECT_EQ(csv[2 + 9], "9.00 - 10.00,,600,,,,,,");
    EXPECT_EQ(csv[2 + 12], "12.00 - 1.00pm,,,,,,,,");
    EXPECT_EQ(csv[2 + 13], "1.00 - 2.00,,,,,17,,,");
    EXPECT_EQ(csv[2 + 14], "2.00 - 3.00,,,,,,,,");
    EXPECT_EQ(csv[2 + 23], "11.00 - 12.00,,,,,617,,,");
    EXPECT_EQ(csv[26], "Daily Totals,0,600,0,0,634,0,0,");
    EXPECT_TRUE(zt::ReadAll(dir.File("icc/icc.csv")).endsWith(",\r\n"));

    // Only the csv and the table: no temporary file stays beside them.
    EXPECT_EQ(QDir(dir.File("icc")).entryList(QDir::Files | QDir::Hidden), QStringList({"icc.csv", "icc.dat"}));
}

TEST_F(IccTest, TableSurvivesARestartAndARemovedCsvStartsAgain) {
    Start();
    icc.AddRecord(1, 6, 3, 2011, {5, 5});       // Sunday 0-1
    icc.AddRecord(1, 13, 3, 2011, {7, 0});      // a week later: replaces, not adds
    EXPECT_EQ(icc.HourTable[0][0], 7);
    const QStringList dat = zt::ReadLines(dir.File("icc/icc.dat"));
    ASSERT_EQ(dat.size(), 168);
    EXPECT_EQ(dat[0], "7");
    EXPECT_TRUE(zt::ReadAll(dir.File("icc/icc.dat")).startsWith("7\r\n0\r\n"));

    TICCUtils again{dir.Path()};
    zt::WriteAll(dir.File("app.ini"), ("[ICC]\r\nENABLE=1\r\nFILEPATH=" + dir.File("icc") + "/\r\n").toLatin1());
    {
        TIniFile ini(dir.File("app.ini"));
        again.ReadSettings(ini);
    }
    EXPECT_EQ(again.HourTable[0][0], 7);
    EXPECT_FALSE(again.StartDate.IsSet());
    again.AddRecord(3, 14, 3, 2011, {1});       // Monday 2-3
    EXPECT_EQ(Csv()[0], "14/03/2011,14/03/2011,Door 1,Shop zzz,8,");

    // The collector took the csv: the next record clears the table first, even an impossible one.
    QFile::remove(dir.File("icc/icc.csv"));
    again.AddRecord(3, 0, 3, 2011, {1});
    EXPECT_EQ(again.HourTable[0][0], 0);
    EXPECT_FALSE(QFile::exists(dir.File("icc/icc.csv")));
    again.AddRecord(3, 31, 13, 2011, {1});     // month 13: ignored
    again.AddRecord(24, 31, 3, 2011, {1});     // hour 24: ignored
    EXPECT_FALSE(QFile::exists(dir.File("icc/icc.csv")));
}

TEST_F(IccTest, DamagedTableLoadsUpToTheFirstBadLine) {
    QDir().mkpath(dir.File("icc"));
    zt::WriteAll(dir.File("icc/icc.dat"), "1\r\n2\r\nthree\r\n4\r\n");
    Start();
    EXPECT_EQ(icc.HourTable[0][0], 1);
    EXPECT_EQ(icc.HourTable[0][1], 2);
    EXPECT_EQ(icc.HourTable[0][2], 0);
    EXPECT_EQ(icc.HourTable[0][3], 0);
}

TEST_F(IccTest, WriteSettingsOnlyWhenEnabled) {
    Start();
    icc.Shop = "New shop";
    {
        TIniFile ini(dir.File("app.ini"));
        icc.WriteSettings(ini);
    }
    EXPECT_EQ(zt::IniValue(dir.File("app.ini"), "SHOP"), "New shop");
    EXPECT_EQ(zt::IniValue(dir.File("app.ini"), "FILEPATH"), dir.File("icc") + "/");
    EXPECT_TRUE(QFile::exists(dir.File("icc/icc.dat")));
}

} // namespace
