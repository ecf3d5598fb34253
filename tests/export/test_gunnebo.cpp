// The Gunnebo day files from real templates in a scratch folder that plays the
// program's folder.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <stdexcept>
#include "config/IniFile.h"
#include "export/GunneboUtils.h"
#include "support/AppProcess.h"
#include "support/TestSupport.h"

using namespace za;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {


class GunneboTest : public ::testing::Test {
protected:
    GunneboTest() {
        QDir().mkpath(dir.File("xml"));
        zt::WriteAll(dir.File("xmlheader.xml"), "<day date=\"___FIELD_DATE___\" at=\"___FIELD_TIME___\">\r\n"
                                                "<unit>___FIELD_ENTRANCE_NAME___|___FIELD_UNIT_ADDRESS___</unit>\n"
                                                "<ch>___FIELD_CHANNEL1___,___FIELD_CHANNEL2___</ch>\r\n"
                                                "<start>___FIELD_DAY_CNT1___</start>\r\n");
        zt::WriteAll(dir.File("xmlrecord.xml"),
                     "<r t=\"___FIELD_TIME___\" c=\"___FIELD_CNT1___ ___FIELD_CNT2___ ___FIELD_CNT3___ "
                     "___FIELD_CNT4___\" s=\"___FIELD_TOT1___ ___FIELD_TOT2___\" d=\"___FIELD_DAY_CNT1___ "
                     "___FIELD_DAY_CNT2___ ___FIELD_DAY_CNT3___ ___FIELD_DAY_CNT4___\" ds=\"___FIELD_DAY_TOT1___ "
                     "___FIELD_DAY_TOT2___\"/>\r\n");
        // The last line has no line end.
        zt::WriteAll(dir.File("xmlfooter.xml"), "<end date=\"___FIELD_DATE___\" tot=\"___FIELD_DAY_TOT1___\"/>\r\n</day>");
    }

    TGunneboUtils& Start(const QString& extra = QString()) {
        zt::WriteAll(dir.File("app.ini"), ("[GUNNEBO]\r\nENABLE=1\r\nSHOP_NAME=Shop1\r\nXMLPATH=" + dir.File("xml") +
                                           "\r\n" + extra)
                                              .toLatin1());
        g = std::make_unique<TGunneboUtils>(dir.Path(), &ini);
        g->ReadSettings(ini);
        return *g;
    }
    QString Xml(const char* date) const { return zt::ReadAll(dir.File(QString("xml/%1_Shop1.xml").arg(date))); }
    QString IniValue(const QString& key) const { return zt::IniValue(dir.File("app.ini"), key); }

    zt::TScratchDir dir;
    TIniFile ini{dir.File("app.ini")};
    std::unique_ptr<TGunneboUtils> g;
};

TEST_F(GunneboTest, DayOverMidnightWithFooterAndStateKeptInTheSettingsFile) {
    Start("XML_FIELD_NAME=Main & Co\r\nXML_FIELD_ADDRESS=A7\r\n");
    EXPECT_EQ(g->CurrFileName, "");
    g->AddRecord(0, 22, 31, 3, 2011, {1, 2, 3, 4});
    // The state follows every record, without a shutdown.
    EXPECT_EQ(IniValue("CURR_FILE_NAME"), dir.File("xml/2011-03-31_Shop1.xml"));
    EXPECT_EQ(IniValue("TOT_LEN"), "4");
    EXPECT_EQ(IniValue("TOT3"), "4");
    g->AddRecord(30, 23, 31, 3, 2011, {10, 20, 30, 40});
    EXPECT_EQ(IniValue("TOT0"), "11");
    // Stamped 00:00 of 1 April: the next day's file, and the footer of 31 March
    // with the new date and the old totals (of the two channels the new record
    // has: the arrays take its size first).
    g->AddRecord(0, 0, 1, 4, 2011, {5, 6});
    EXPECT_EQ(Xml("2011-03-31"),
              "<day date=\"2011-03-31\" at=\"22:00\">\r\n"
              "<unit>Main & Co|A7</unit>\r\n"
              "<ch>Channel 1,Channel 2</ch>\r\n"
              "<start>0</start>\r\n"
              "<r t=\"22:00\" c=\"1 2 3 4\" s=\"4 6\" d=\"1 2 3 4\" ds=\"4 6\"/>\r\n"
              "<r t=\"23:30\" c=\"10 20 30 40\" s=\"40 60\" d=\"11 22 33 44\" ds=\"44 66\"/>\r\n"
              "<end date=\"2011-04-01\" tot=\"11\"/>\r\n"
              "</day>\r\n");
    // Two channels: the counts of channels 3 and 4 are 0, the array shrinks.
    EXPECT_EQ(Xml("2011-04-01"),
              "<day date=\"2011-04-01\" at=\"00:00\">\r\n"
              "<unit>Main & Co|A7</unit>\r\n"
              "<ch>Channel 1,Channel 2</ch>\r\n"
              "<start>0</start>\r\n"
              "<r t=\"00:00\" c=\"5 6 0 0\" s=\"5 6\" d=\"5 6 0 0\" ds=\"5 6\"/>\r\n");
    EXPECT_EQ(IniValue("CURR_FILE_NAME"), dir.File("xml/2011-04-01_Shop1.xml"));
    EXPECT_EQ(IniValue("TOT_LEN"), "2");

    // A restart without shutdown continues the same file with the right totals.
    TGunneboUtils again(dir.Path(), &ini);
    again.ReadSettings(ini);
    again.AddRecord(0, 1, 1, 4, 2011, {1, 1});
    EXPECT_TRUE(Xml("2011-04-01").endsWith("<r t=\"01:00\" c=\"1 1 0 0\" s=\"1 1\" d=\"6 7 0 0\" ds=\"6 7\"/>\r\n"));
    EXPECT_EQ(Xml("2011-04-01").count("<day"), 1);
}

TEST_F(GunneboTest, OpeningHoursIncludeBothEnds) {
    // Monday 08:00-18:00 (window 2 left at its default instant 23:59:59),
    // Sunday closed but for 12:00-12:00.
    Start("DAY0FROM1=08:00\r\nDAY0TO1=18:00:00\r\nDAY6FROM1=12:00\r\nDAY6TO1=12:00\r\nDAY6FROM2=23:00\r\nDAY6TO2=22:00\r\n");
    struct Case {
        int month, day, hour, minute;   // 28 March 2011 is a Monday, the 27th a Sunday
        bool inside;
    };
    const Case cases[] = {
        {3, 28, 7, 59, false}, {3, 28, 8, 0, true}, {3, 28, 18, 0, true}, {3, 28, 18, 1, false},
        {3, 27, 12, 0, true},  {3, 27, 12, 1, false},
        {3, 27, 22, 30, false},   // a window whose From is after its To never matches
        {3, 29, 3, 0, true},      // Tuesday: the default hours cover the day
        {3, 31, 24, 0, false},    // no time of day
        {2, 30, 2, 0, false},     // no date
    };
    for (const Case& c : cases) {
        const TGunneboRecordTime t{c.minute, c.hour, c.day, c.month, 2011};
        EXPECT_EQ(g->IsInOpeningHours(t), c.inside) << c.month << "/" << c.day << " " << c.hour << ":" << c.minute;
    }

    // Outside: written with zero counts and not added to the day's totals.
    g->AddRecord(0, 8, 28, 3, 2011, {3, 4});
    g->AddRecord(0, 19, 28, 3, 2011, {5, 6});
    EXPECT_TRUE(Xml("2011-03-28").endsWith("<r t=\"08:00\" c=\"3 4 0 0\" s=\"3 4\" d=\"3 4 0 0\" ds=\"3 4\"/>\r\n"
                                           "<r t=\"19:00\" c=\"0 0 0 0\" s=\"0 0\" d=\"3 4 0 0\" ds=\"3 4\"/>\r\n"));
}

TEST_F(GunneboTest, PlaceholdersInTheirOrder) {
    Start();
    g->RecordTime = {5, 9, 1, 4, 2011};
    g->PeriodCounts = {1, 2, 3};
    g->DayTotals = {10, 20, 30};
    g->EntranceName = "<&>___FIELD_TIME___";          // searched again by the later placeholders
    g->UnitAddress = "___FIELD_ENTRANCE_NAME___";     // an earlier one: stays as it is
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"no placeholders here", "no placeholders here"},
        {"___FIELD_CNT1______FIELD_CNT1___", "11"},
        {"___FIELD_ENTRANCE_NAME___", "<&>09:05"},
        {"___FIELD_UNIT_ADDRESS___", "___FIELD_ENTRANCE_NAME___"},
        {"___FIELD_CNT4___ ___FIELD_TOT1___ ___FIELD_DAY_TOT1___ ___FIELD_DAY_TOT2___", "0 4 40 20"},
        {"___field_cnt1___ ___FIELD_DATE___", "___field_cnt1___ 2011-04-01"},
    };
    for (const Case& c : cases) EXPECT_EQ(g->ReplacePlaceholders(c.in), QByteArray(c.out)) << c.in;
}

TEST_F(GunneboTest, DeletedDayFileStartsAFreshFileWithoutFooter) {
    Start();
    g->AddRecord(0, 9, 31, 3, 2011, {1, 1});
    QFile::remove(dir.File("xml/2011-03-31_Shop1.xml"));
    g->AddRecord(0, 10, 31, 3, 2011, {2, 2});
    EXPECT_EQ(Xml("2011-03-31"), "<day date=\"2011-03-31\" at=\"10:00\">\r\n"
                                 "<unit>|</unit>\r\n"
                                 "<ch>Channel 1,Channel 2</ch>\r\n"
                                 "<start>0</start>\r\n"
                                 "<r t=\"10:00\" c=\"2 2 0 0\" s=\"2 2\" d=\"2 2 0 0\" ds=\"2 2\"/>\r\n");
}

TEST_F(GunneboTest, ChangedShopNameEndsTheFileWithinTheDay) {
    Start();
    g->AddRecord(0, 9, 31, 3, 2011, {1, 1});
    g->ShopName = "Shop2";
    g->AddRecord(0, 10, 31, 3, 2011, {2, 2});
    EXPECT_TRUE(Xml("2011-03-31").endsWith("</day>\r\n"));
    EXPECT_TRUE(QFile::exists(dir.File("xml/2011-03-31_Shop2.xml")));
}

TEST_F(GunneboTest, FailuresAreReportedAndTheDayStartsAgain) {
    Start();
    QFile::remove(dir.File("xmlheader.xml"));
    for (int i = 0; i < 2; ++i) {
        try {
            g->AddRecord(0, 9 + i, 31, 3, 2011, {1, 1});
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(QString::fromLocal8Bit(e.what()),
                      "Cannot open file \"" + dir.File("xmlheader.xml") + "\". No such file or directory");
        }
    }
    EXPECT_EQ(g->CurrFileName, dir.File("xml/2011-03-31_Shop1.xml"));
    EXPECT_EQ(g->DayTotals, QVector<int>({0, 0}));
    EXPECT_FALSE(QFile::exists(g->CurrFileName));

    // The XML folder is never created by the export.
    zt::WriteAll(dir.File("xmlheader.xml"), "<day>\r\n");
    g->XmlPath = dir.File("missing");
    EXPECT_THROW(g->AddRecord(0, 11, 31, 3, 2011, {1, 1}), std::runtime_error);
    EXPECT_FALSE(QDir(dir.File("missing")).exists());
}

// The day file is written before the state is saved, and the record is
// acknowledged after both: a program stopped in between left the state one
// record behind, and the counter sends that record again. The day files must
// then be exactly those of a run that was never stopped.
TEST_F(GunneboTest, RecordSentAgainAfterAStopBeforeItsStateWasSavedIsWrittenOnce) {
    struct TRec {
        int hour, day;
        QVector<int> counts;
    };
    struct Case {
        const char* what;
        TRec repeated, next;
    };
    const TRec first{10, 31, {1, 2}};
    const Case cases[] = {
        {"within the day", {11, 31, {10, 20}}, {12, 31, {100, 200}}},
        {"first record of the next day", {0, 1, {10, 20}}, {1, 1, {100, 200}}},
    };
    auto add = [](TGunneboUtils& u, const TRec& r) { u.AddRecord(0, r.hour, r.day, r.day == 31 ? 3 : 4, 2011, r.counts); };
    const QStringList days{"2011-03-31", "2011-04-01"};
    auto dayFile = [&](const QString& d) { return dir.File("xml/" + d + "_Shop1.xml"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Never stopped.
        Start();
        add(*g, first);
        add(*g, c.repeated);
        add(*g, c.next);
        QStringList expected;
        for (const QString& d : days) expected << zt::ReadAll(dayFile(d));
        const QString expectedTotals = IniValue("TOT0") + " " + IniValue("TOT1");
        for (const QString& d : days) QFile::remove(dayFile(d));

        // Stopped after the day file took the record, before the state did.
        Start();
        add(*g, first);
        const QByteArray stateBefore = zt::ReadAll(dir.File("app.ini")).toLatin1();
        add(*g, c.repeated);
        g.reset();
        zt::WriteAll(dir.File("app.ini"), stateBefore);
        TIniFile again(dir.File("app.ini"));
        TGunneboUtils restarted(dir.Path(), &again);
        restarted.ReadSettings(again);
        add(restarted, c.repeated);   // the counter's repeat
        add(restarted, c.next);
        for (int i = 0; i < days.size(); ++i) EXPECT_EQ(zt::ReadAll(dayFile(days[i])), expected[i]) << days[i].toStdString();
        EXPECT_EQ(IniValue("TOT0") + " " + IniValue("TOT1"), expectedTotals);
        for (const QString& d : days) QFile::remove(dayFile(d));
    }

    // Without the record's time in its lines, equal bytes need not be the
    // same record: then nothing is left out, even right after a start.
    zt::WriteAll(dir.File("xmlrecord.xml"), "<r c=\"___FIELD_CNT1___\" d=\"___FIELD_DAY_CNT1___\"/>");
    Start("TOT_LEN=1\r\nTOT0=5\r\nCURR_FILE_NAME=" + dir.File("xml/2011-03-31_Shop1.xml") + "\r\n");
    zt::WriteAll(dir.File("xml/2011-03-31_Shop1.xml"), "<day>\r\n<r c=\"0\" d=\"5\"/>\r\n");
    g->OpeningHours[3] = {EncodeTime(8, 0, 0), EncodeTime(18, 0, 0), EncodeTime(8, 0, 0), EncodeTime(18, 0, 0)};
    g->AddRecord(0, 22, 31, 3, 2011, {3});   // outside the opening hours: 0
    EXPECT_EQ(Xml("2011-03-31"), "<day>\r\n<r c=\"0\" d=\"5\"/>\r\n<r c=\"0\" d=\"5\"/>\r\n");
}

TEST_F(GunneboTest, SettingsReadAndWritten) {
    zt::WriteAll(dir.File("app.ini"), "[GUNNEBO]\r\nENABLE=0\r\nSHOP_NAME=Kept\r\n");
    TGunneboUtils off(dir.Path(), &ini);
    off.ReadSettings(ini);
    EXPECT_FALSE(off.Enabled);
    EXPECT_EQ(off.ShopName, "");
    const QString before = zt::ReadAll(dir.File("app.ini"));
    off.AddRecord(0, 9, 31, 3, 2011, {1});
    off.WriteSettings(ini);
    EXPECT_EQ(zt::ReadAll(dir.File("app.ini")), before);
    EXPECT_TRUE(QDir(dir.File("xml")).isEmpty());

    Start("DAY3TO2=bad\r\nTOT_LEN=2\r\nTOT0=7\r\nTOT1=8\r\n");
    EXPECT_EQ(g->XmlPath, dir.File("xml"));
    EXPECT_EQ(g->Channel2Name, "Channel 2");
    EXPECT_EQ(g->DayTotals, QVector<int>({7, 8}));
    EXPECT_DOUBLE_EQ(g->OpeningHours[3].To2, EncodeTime(23, 59, 59));   // unreadable: the default
    g->OpeningHours[0].From1 = EncodeTime(8, 0, 0);
    g->WriteSettings(ini);
    TIniFile back(dir.File("app.ini"));
    EXPECT_DOUBLE_EQ(back.ReadTime("GUNNEBO", "DAY0FROM1", 0), EncodeTime(8, 0, 0));
    EXPECT_TRUE(back.ValueExists("GUNNEBO", "DAY6TO2"));
    EXPECT_EQ(back.ReadString("GUNNEBO", "XMLPATH", ""), dir.File("xml"));
    EXPECT_EQ(back.ReadInteger("GUNNEBO", "TOT1", 0), 8);
}

} // namespace
