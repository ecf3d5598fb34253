// The settings dialog with real widgets offscreen on a started core with its
// settings file in a scratch folder: every control filled from the file and
// written back through "&Ok", the file-name preview and the "Path exists"
// lamp, the channel and alarm lists, "&Cancel", and the browse dialog over a
// mount table of its own.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/AppCore.h"
#include "app/BrowseDlg.h"
#include "app/FMailSetup.h"
#include "app/SetupDlg.h"
#include "config/Clock.h"
#include "config/IniFile.h"
#include "logdata/LogStore.h"
#include "logdata/RecordHandler.h"
#include "support/AppOptions.h"
#include "support/TestSupport.h"

// Put in Qt's namespace, when Qt is built with one, so googletest finds this printer for QString
// by argument-dependent lookup.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace za;

namespace {

// A started core with no main window. The dialogs are built by each test and run against it.
struct TRun {
    zt::TScratchDir dir;
    zt::TRecordingChannel boxes;
    TFixedClock clock{QDateTime(QDate(2011, 3, 31), QTime(14, 5, 9))};
    std::unique_ptr<TAppCore> core;

    ~TRun() { core.reset(); }
    QString Ini() const { return dir.File("zentrellapp.ini"); }
    // The port names a file in the scratch folder that is never created. The caller's ini
    // continues the [SETUP] section.
    void Start(const QByteArray& ini) {
        // No counter is needed: the port names a device that is not there.
        zt::WriteAll(Ini(), "[SETUP]\r\nCOMPORT_DEVICE=" + dir.File("no-port").toUtf8() + "\r\n" + ini);
        const TAppOptions o = zt::AppOptions(dir.Path(), &clock, &boxes);
        core = std::make_unique<TAppCore>(o);
        ASSERT_TRUE(core->Start());
        core->CompleteStartup();
    }
    // An empty array when the file cannot be read. It is used for byte-for-byte comparisons of the
    // ini.
    QByteArray Bytes() const {
        QFile f(Ini());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

QString Bit(const QCheckBox* cb) { return cb->isChecked() ? "1" : "0"; }

// The frame's boxes read one by one, in the order of their bit values.
QString Bits(const TFMailSetup* f) {
    // Bit values: NewLogFile 1, EveryHour 2, EveryDay 4, EveryWeek 8, EveryMonth 16. NewLogFile
    // plus EveryWeek gives "9".
    int v = 0, bit = 1;
    for (const QCheckBox* cb : {f->cbNewLogFile, f->cbEveryHour, f->cbEveryDay, f->cbEveryWeek, f->cbEveryMonth}) {
        if (cb->isChecked()) v |= bit;
        bit <<= 1;
    }
    return QString::number(v);
}

QString Cell(const QTableWidget* g, int row, int column) {
    const QTableWidgetItem* item = g->item(row, column);
    return item ? item->text() : QString("<none>");
}

// The cell must already have an item, so this is only used on rows the fill created.
void SetCell(QTableWidget* g, int row, int column, const QString& text) { g->item(row, column)->setText(text); }

// One control: its key, the value before, what the control shows after the
// fill, the user's edit, and the value "&Ok" must leave in the file.
struct TControl {
    const char* section;
    QString key;
    QString before;
    std::function<QString(TSetupDlg&)> shown;
    std::function<void(TSetupDlg&)> edit;
    QString after;
    // Null, not empty, means "shows the stored value", so a control expected to show "" can still
    // be stated.
    QString shownAs = QString();   // when the control shows other than the stored value
    QString Shown() const { return shownAs.isNull() ? before : shownAs; }
};

std::vector<TControl> Controls(const QString& existingDir) {
    // One row per control, edited in order in the single open dialog. existingDir is a real
    // folder, so the path is valid before and after the edit.
    std::vector<TControl> t = {
        {"SETUP", "HIDEONSTART", "1", [](TSetupDlg& d) { return Bit(d.cbHideOnStart); },
         [](TSetupDlg& d) { d.cbHideOnStart->click(); }, "0"},
        {"SETUP", "ADDSUMLOG", "0", [](TSetupDlg& d) { return Bit(d.cbAddSumPrLog); },
         [](TSetupDlg& d) { d.cbAddSumPrLog->click(); }, "1"},
        {"SETUP", "ADDSUMDAY", "1", [](TSetupDlg& d) { return Bit(d.cbAddSumPrDay); },
         [](TSetupDlg& d) { d.cbAddSumPrDay->click(); }, "0"},
        {"SETUP", "FILTERDUPLICATES", "0", [](TSetupDlg& d) { return Bit(d.cbFilterDuplicates); },
         [](TSetupDlg& d) { d.cbFilterDuplicates->click(); }, "1"},
        {"SETUP", "ALARMENABLE", "1", [](TSetupDlg& d) { return Bit(d.cbAlarmEnable); },
         [](TSetupDlg& d) { d.cbAlarmEnable->click(); }, "0"},
        {"SETUP", "ALARMFORMCAPTION", "Door alarm", [](TSetupDlg& d) { return d.edAlarmCaption->text(); },
         [](TSetupDlg& d) { d.edAlarmCaption->setText("Alarm!"); }, "Alarm!"},
        {"SETUP", "ALARM1TXT", "Fire door", [](TSetupDlg& d) { return Cell(d.sgAlarmTekster, 0, 1); },
         [](TSetupDlg& d) { SetCell(d.sgAlarmTekster, 0, 1, "Fire exit"); }, "Fire exit"},
        {"SETUP", "ALARM2TXT", "Back door", [](TSetupDlg& d) { return Cell(d.sgAlarmTekster, 1, 1); },
         [](TSetupDlg& d) { SetCell(d.sgAlarmTekster, 1, 1, ""); }, ""},
        {"SETUP", "ALARM3TXT", "Gate", [](TSetupDlg& d) { return Cell(d.sgAlarmTekster, 2, 1); },
         [](TSetupDlg&) {}, "Gate"},
        {"SETUP", "LOGFILEPATH", existingDir, [](TSetupDlg& d) { return d.edLogFilePath->text(); },
         [existingDir](TSetupDlg& d) { d.edLogFilePath->setText(existingDir + "/logs"); }, existingDir + "/logs"},
        {"SETUP", "LOGFILEPREFIX", "LOG", [](TSetupDlg& d) { return d.edFileNamePrefix->text(); },
         [](TSetupDlg& d) { d.edFileNamePrefix->setText("Shop"); }, "Shop"},
        {"SETUP", "LOGFILECODE", "YYYY-MM", [](TSetupDlg& d) { return d.edFileNameCode->text(); },
         [](TSetupDlg& d) { d.edFileNameCode->setText("YYYYMMDD"); }, "YYYYMMDD"},
        {"SETUP", "LOGFILESUFFIX", "_a", [](TSetupDlg& d) { return d.edFileNameSuffix->text(); },
         [](TSetupDlg& d) { d.edFileNameSuffix->setText(""); }, ""},
        {"SETUP", "LOGFILEEXT", ".LOG", [](TSetupDlg& d) { return d.edFileNameExt->text(); },
         [](TSetupDlg& d) { d.edFileNameExt->setText("txt"); }, "txt"},
        {"MAIL", "SERVER", "mail.example", [](TSetupDlg& d) { return d.edSMTPServer->text(); },
         [](TSetupDlg& d) { d.edSMTPServer->setText("127.0.0.1"); }, "127.0.0.1"},
        {"MAIL", "PORT", "2525", [](TSetupDlg& d) { return QString::number(d.nsMailPort->value()); },
         [](TSetupDlg& d) { d.nsMailPort->setValue(587); }, "587"},
        {"MAIL", "FROM", "shop@example", [](TSetupDlg& d) { return d.edSMTPFrom->text(); },
         [](TSetupDlg& d) { d.edSMTPFrom->setText("counter@example"); }, "counter@example"},
        {"MAIL", "SUBJECT", "Counts", [](TSetupDlg& d) { return d.edSMTPSubject->text(); },
         [](TSetupDlg& d) { d.edSMTPSubject->setText("Counts = today"); }, "Counts = today"},
        {"MAIL", "USERNAME", "user", [](TSetupDlg& d) { return d.edSMTPUserName->text(); },
         [](TSetupDlg& d) { d.edSMTPUserName->setText("shop"); }, "shop"},
        {"MAIL", "PASSWORD", "secret", [](TSetupDlg& d) { return d.edSMTPPassword->text(); },
         [](TSetupDlg& d) { d.edSMTPPassword->setText("s=cret"); }, "s=cret"},
        {"SETUP", "CH1_NAME", "Entrance", [](TSetupDlg& d) { return Cell(d.vleChannelNames, 0, 1); },
         [](TSetupDlg& d) { SetCell(d.vleChannelNames, 0, 1, "Main entrance"); }, "Main entrance"},
        // A name is cut at its first "=".
        {"SETUP", "CH2_NAME", "Side", [](TSetupDlg& d) { return Cell(d.vleChannelNames, 1, 1); },
         [](TSetupDlg& d) { SetCell(d.vleChannelNames, 1, 1, "Door=1"); }, "Door"},
        {"SETUP", "CH3_NAME", "Garden", [](TSetupDlg& d) { return Cell(d.vleChannelNames, 2, 1); },
         [](TSetupDlg&) {}, "Garden"},
    };
    // Each frame starts with its own bits (ENABLE0 also with one no box holds)
    // and the user flips a different box in each.
    const int before[6] = {33, 2, 4, 31, 16, 0};
    // Stored values are shown masked with 31 and then flipped once. Frame 0: 33&31=1 plus
    // EveryHour 2 gives 3, so bit 32 is not kept. Frame 3: 31 minus EveryMonth 16 gives 15. Frame
    // 5: 0 plus EveryDay gives 4.
    const int after[6] = {3, 6, 12, 15, 17, 4};
    for (int i = 0; i < 6; ++i) {
        // Frame 2's address is cleared, to show an emptied address is stored as an empty value.
        t.push_back({"MAIL", QString("ADDRESS%1").arg(i), QString("r%1@example").arg(i),
                     [i](TSetupDlg& d) { return d.MailFrame(i)->edMailAddress->text(); },
                     [i](TSetupDlg& d) { d.MailFrame(i)->edMailAddress->setText(i == 2 ? "" : QString("n%1@x").arg(i)); },
                     i == 2 ? "" : QString("n%1@x").arg(i)});
        // The after value is the whole mask read from the boxes, not the stored value changed by
        // one bit.
        t.push_back({"MAIL", QString("ENABLE%1").arg(i), QString::number(before[i]),
                     [i](TSetupDlg& d) { return Bits(d.MailFrame(i)); },
                     [i](TSetupDlg& d) {
                         TFMailSetup* f = d.MailFrame(i);
                         // Frame i flips flip[i]. The sixth entry repeats EveryDay, so frame 5
                         // (which starts at 0) turns one box on.
                         QCheckBox* flip[6] = {f->cbEveryHour, f->cbEveryDay, f->cbEveryWeek,
                                               f->cbEveryMonth, f->cbNewLogFile, f->cbEveryDay};
                         flip[i]->click();
                     },
                     QString::number(after[i]), QString::number(before[i] & 31)});
    }
    return t;
}

TEST(SetupDlg, FillAndTakeOverRoundTripOverEveryControl) {
    TRun run;
    const QString logDir = run.dir.Path();
    const auto controls = Controls(logDir);
    // Keys the dialog never shows, in both sections. They must survive the takeover unchanged.
    QByteArray ini = "BAUD=9600\r\nMASTERPASSWORD=m\r\nCH1_COLOR=255\r\n";
    QByteArray mail = "[MAIL]\r\nBODY=Hello\r\n";
    // Each control's key goes to its own section. [MAIL] follows the SETUP keys because Start puts
    // [SETUP] first.
    for (const TControl& c : controls)
        (QByteArray(c.section) == "MAIL" ? mail : ini) += (c.key + "=" + c.before + "\r\n").toUtf8();
    run.Start(ini + mail);

    TSetupDlg dlg(nullptr, &run.clock);
    int refreshed = 0;
    // Counts change notifications, so the views are shown to be told exactly once.
    run.core->OnChannelNamesChanged = [&] { ++refreshed; };
    bool shownRight = true;
    // The callback stands in for the user and returns whether to press Ok. ASSERT cannot be used
    // in a lambda returning bool, so shownRight carries the result out.
    const bool taken = ExecuteSetupDlg(dlg, *run.core, [&](TSetupDlg& d) {
        for (const TControl& c : controls) {
            EXPECT_EQ(c.shown(d), c.Shown()) << c.key.toStdString() << " after the fill";
            shownRight = shownRight && c.shown(d) == c.Shown();
            c.edit(d);
        }
        return true;
    });
    ASSERT_TRUE(taken);
    ASSERT_TRUE(shownRight);

    TIniFile after(run.Ini());
    // "<missing>" as default makes a key the takeover dropped fail, instead of reading as empty.
    for (const TControl& c : controls)
        EXPECT_EQ(after.ReadString(c.section, c.key, "<missing>"), c.after) << c.key.toStdString();
    // Keys the dialog does not show are left as they were.
    EXPECT_EQ(after.ReadString("SETUP", "BAUD", ""), "9600");
    EXPECT_EQ(after.ReadString("SETUP", "MASTERPASSWORD", ""), "m");
    EXPECT_EQ(after.ReadString("SETUP", "CH1_COLOR", ""), "255");
    EXPECT_EQ(after.ReadString("MAIL", "BODY", ""), "Hello");

    // The record path works with the new scheme and line options, the
    // channel set with the new names, and the views were told.
    TRecordHandler* records = run.core->Records();
    // Path logDir/logs, prefix Shop, YYYYMMDD at the fixed 2011-03-31 giving 20110331, no suffix,
    // and "txt" written without a dot still ending in ".txt".
    EXPECT_EQ(records->BuildCurrentLogFileName(), logDir + "/logs/Shop20110331.txt");
    EXPECT_TRUE(records->Settings().AddSumLog);
    EXPECT_FALSE(records->Settings().AddSumDay);
    EXPECT_TRUE(records->Settings().FilterDuplicates);
    // "Door=1" is stored as "Door" because a name is cut at its first "=".
    EXPECT_EQ(run.core->LogData().Channels().Names(), QStringList({"Main entrance", "Door", "Garden"}));
    // CH1_COLOR is not in the dialog but still reaches the channel set.
    EXPECT_EQ(run.core->LogData().Channels().Color(0), 255);
    // One takeover, one notification.
    EXPECT_EQ(refreshed, 1);
}

TEST(SetupDlg, CancelAndShutdownLeaveTheFileAsItWas) {
    TRun run;
    run.Start("CH1_NAME=Entrance\r\nALARM1TXT=Fire\r\n[MAIL]\r\nSERVER=mail.example\r\n");
    // The ini as written by Start, compared byte for byte after every way out.
    const QByteArray before = run.Bytes();
    TSetupDlg dlg(nullptr, &run.clock);
    // One edit of each kind: a grid cell in both grids, a line edit and a checkbox.
    auto edit = [](TSetupDlg& d) {
        SetCell(d.vleChannelNames, 0, 1, "Other");
        SetCell(d.sgAlarmTekster, 0, 1, "Water");
        d.edSMTPServer->setText("elsewhere");
        d.cbHideOnStart->click();
    };

    // The real modal dialog, left by its button on the page last used.
    QTimer::singleShot(100, &dlg, [&] {
        // Runs 100 ms into the real modal loop. It is tied to dlg, so it is dropped if the dialog
        // is gone.
        EXPECT_TRUE(dlg.isModal());
        EXPECT_EQ(dlg.PageControl1->currentIndex(), 0);   // the first page at the first opening
        edit(dlg);
        // Switching pages before Cancel shows that the page last used survives the reopening
        // below.
        dlg.PageControl1->setCurrentWidget(dlg.TabSheet1);
        dlg.btCancel->click();
    });
    // false: Cancel takes nothing over.
    EXPECT_FALSE(ExecuteSetupDlg(dlg, *run.core));
    EXPECT_EQ(run.Bytes(), before);
    EXPECT_EQ(run.core->Settings().ChannelNames[0], "Entrance");
    EXPECT_EQ(run.core->LogData().Channels().Name(0), "Entrance");

    // Reopened: the edits are gone, the page stays.
    EXPECT_FALSE(ExecuteSetupDlg(dlg, *run.core, [&](TSetupDlg& d) {
        // Opened again, the dialog is refilled from the settings, but the current page is kept.
        EXPECT_EQ(d.PageControl1->currentWidget(), d.TabSheet1);
        EXPECT_EQ(Cell(d.vleChannelNames, 0, 1), "Entrance");
        EXPECT_EQ(Cell(d.sgAlarmTekster, 0, 1), "Fire");
        EXPECT_EQ(d.edSMTPServer->text(), "mail.example");
        edit(d);
        // The close button is not an Ok, so the result is not Accepted.
        d.close();   // the window's close button
        return d.result() == QDialog::Accepted;
    }));
    EXPECT_EQ(run.Bytes(), before);

    // A session end while the dialog is open is not an "&Ok".
    EXPECT_FALSE(ExecuteSetupDlg(dlg, *run.core, [&](TSetupDlg& d) {
        edit(d);
        // A shutdown request while the callback still says "Ok" must not take the edits over.
        run.core->RequestShutdown(true);
        return true;
    }));
    EXPECT_EQ(run.Bytes(), before);
}

TEST(SetupDlg, PreviewFollowsFieldsAndClockAndLampShowsWhetherThePathIsAFolder) {
    TRun run;
    const QString dir = run.dir.Path();
    // LOGFILEEXT is given without a dot, and the preview adds one.
    run.Start(("LOGFILEPATH=" + dir + "\r\nLOGFILEPREFIX=LOG\r\nLOGFILECODE=YYYY-MM\r\nLOGFILEEXT=LOG\r\n").toUtf8());
    TSetupDlg dlg(nullptr, &run.clock);
    dlg.Fill(run.core->Settings());
    // YYYY-MM at the fixed 2011-03-31 gives 2011-03.
    EXPECT_EQ(dlg.edFileName->text(), dir + "/LOG2011-03.LOG");
    EXPECT_TRUE(dlg.ledDirectoryExists->IsLit());
    // The preview is read-only and skipped by Tab.
    EXPECT_TRUE(dlg.edFileName->isReadOnly());
    EXPECT_FALSE(dlg.edFileName->focusPolicy() & Qt::TabFocus);

    // A refill with the same texts still shows the present time.
    run.clock.Set(QDateTime(QDate(2012, 1, 2), QTime(8, 0)));
    // Only the clock changed. The refill must still recompute the name, giving 2012-01.
    dlg.Fill(run.core->Settings());
    EXPECT_EQ(dlg.edFileName->text(), dir + "/LOG2012-01.LOG");

    // Each keystroke of a time code shows the time it was typed at.
    dlg.edFileNameCode->clear();
    // Code typed key by key: "h" at 14:05 gives 14, "hh" at 14:06 still 14, "hhm" at 15:07 gives
    // 157, and "hhmm" at 15:08 gives 1508.
    struct {
        QTime at;
        const char* key;
        const char* name;
    } keys[] = {{QTime(14, 5), "h", "LOG14.LOG"},
                {QTime(14, 6), "h", "LOG14.LOG"},
                {QTime(15, 7), "m", "LOG157.LOG"},
                {QTime(15, 8), "m", "LOG1508.LOG"}};
    for (const auto& k : keys) {
        run.clock.Set(QDateTime(QDate(2012, 1, 2), k.at));
        // Each keystroke recomputes the name at the clock's time at that moment.
        QTest::keyClicks(dlg.edFileNameCode, k.key);
        EXPECT_EQ(dlg.edFileName->text(), dir + "/" + k.name) << k.key;
    }
    // The suffix goes between the code and the extension.
    dlg.edFileNameSuffix->setText("_x");
    EXPECT_EQ(dlg.edFileName->text(), dir + "/LOG1508_x.LOG");

    // The lamp: a folder, a missing folder, a file, nothing.
    zt::WriteAll(run.dir.File("plain"), "x");
    // A plain file, to show a path that exists but is not a folder leaves the lamp off.
    const struct {
        QString path;
        bool lit;
    } paths[] = {{dir + "/none", false}, {run.dir.File("plain"), false}, {"", false}, {dir + "/", true}};
    // Only the existing folder, even with a trailing "/", lights the lamp.
    for (const auto& p : paths) {
        dlg.edLogFilePath->setText(p.path);
        EXPECT_EQ(dlg.ledDirectoryExists->IsLit(), p.lit) << p.path.toStdString();
    }
    // The path ending in "/" still gives a single separator in the file name.
    EXPECT_EQ(dlg.edFileName->text(), dir + "/LOG1508_x.LOG");   // no second separator
}

TEST(SetupDlg, FiveChannelsGiveFiveRowsInBothLists) {
    TRun run;
    run.Start("NUMBER_OF_CHANNELS=5\r\nCH4_NAME=Four\r\nALARM5TXT=Five\r\n");
    TSetupDlg dlg(nullptr, &run.clock);
    // The label is set before the fill, so the key column and its header take it up.
    dlg.lblChannel->setText("Kanal");   // as a caption file would
    dlg.Fill(run.core->Settings());
    ASSERT_EQ(dlg.sgAlarmTekster->rowCount(), 5);
    ASSERT_EQ(dlg.vleChannelNames->rowCount(), 5);
    EXPECT_EQ(dlg.vleChannelNames->horizontalHeaderItem(0)->text(), "Kanal");
    for (int i = 0; i < 5; ++i) {
        // Unnamed channels default to "Counter N". Only CH4 has a name here.
        const QString name = i == 3 ? "Four" : QString("Counter %1").arg(i + 1);
        EXPECT_EQ(Cell(dlg.vleChannelNames, i, 0), QString("Kanal %1").arg(i + 1));
        EXPECT_EQ(Cell(dlg.vleChannelNames, i, 1), name);
        EXPECT_EQ(Cell(dlg.sgAlarmTekster, i, 0), name);
        // Alarm texts default to "ALARM INPUT N". Only ALARM5TXT is set.
        EXPECT_EQ(Cell(dlg.sgAlarmTekster, i, 1), i == 4 ? "Five" : QString("ALARM INPUT %1").arg(i + 1));
        // Keys and names in the alarm grid are fixed.
        EXPECT_FALSE(dlg.vleChannelNames->item(i, 0)->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(dlg.sgAlarmTekster->item(i, 0)->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(dlg.sgAlarmTekster->item(i, 1)->flags() & Qt::ItemIsEditable);
    }
    // Refilled after fewer channels: no row is left over.
    TSettings three = run.core->Settings();
    // A copy with fewer channels, to show the grids shrink on a later fill.
    three.NumberOfChannels = 3;
    dlg.Fill(three);
    EXPECT_EQ(dlg.vleChannelNames->rowCount(), 3);
    EXPECT_EQ(dlg.sgAlarmTekster->rowCount(), 3);
}

TEST(SetupDlg, CaptionFileTranslatesPagesFramesLampAndChannelKeys) {
    TRun run;
    run.Start("");
    // A caption file for the settings dialog and one shared section for the mail frame. The last
    // caption is given as UTF-8 bytes.
    zt::WriteAll(run.dir.File("da.cap"), "[TSetupDlg]\r\nFORM_CAPTION=Indstillinger\r\nTabSheet2_CAPTION=Post\r\n"
                                          "lblChannel_CAPTION=Kanal\r\nledDirectoryExists_CAPTION=Mappe findes\r\n"
                                          "[TFMailSetup]\r\ncbEveryMonth_CAPTION=M\xc3\xa5ned\r\n");
    TSetupDlg dlg(nullptr, &run.clock);
    TIniFile captions(run.dir.File("da.cap"));
    // Captions are loaded before the fill, so the channel key column uses the translated label.
    dlg.LoadCaptions(&captions);
    dlg.Fill(run.core->Settings());
    EXPECT_EQ(dlg.windowTitle(), "Indstillinger");
    EXPECT_EQ(dlg.PageControl1->tabText(dlg.PageControl1->indexOf(dlg.TabSheet2)), "Post");
    EXPECT_EQ(dlg.ledDirectoryExists->text(), "Mappe findes");
    EXPECT_EQ(dlg.vleChannelNames->horizontalHeaderItem(0)->text(), "Kanal");
    EXPECT_EQ(Cell(dlg.vleChannelNames, 2, 0), "Kanal 3");
    // All six frames read the same [TFMailSetup] section.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dlg.MailFrame(i)->cbEveryMonth->text(), QString::fromUtf8("M\xc3\xa5ned"));

    // The mail server's password shown (masked) in the dialog never goes into a dump.
    dlg.edSMTPPassword->setText("s3cret-pw");
    {
        // The dump file goes out of scope at the end of this block, before the file is read back.
        TIniFile dump(run.dir.File("dump.cap"));
        dlg.SaveCaptions(&dump);
    }
    EXPECT_FALSE(zt::ReadAll(run.dir.File("dump.cap")).contains("s3cret-pw"));
    // The dump leaves the field's own text as it was.
    EXPECT_EQ(dlg.edSMTPPassword->text(), "s3cret-pw");
}

TEST(SetupDlg, MailFramesInTwoColumnsAndTheTestMailSeesUnsavedFields) {
    TRun run;
    run.Start("[MAIL]\r\nSERVER=old\r\nADDRESS1=b@x\r\nENABLE1=1\r\n");
    const QByteArray before = run.Bytes();
    TSetupDlg dlg(nullptr, &run.clock);
    // The mail page lays its frames out in a grid.
    auto* grid = qobject_cast<QGridLayout*>(dlg.TabSheet2->layout());
    ASSERT_NE(grid, nullptr);
    // Frames FMailSetup1 to FMailSetup6 are MailFrame(0) to MailFrame(5). Frame 5, for example,
    // sits at row 2, column 0.
    for (int k = 1; k <= 6; ++k) {
        auto* f = dlg.findChild<TFMailSetup*>(QString("FMailSetup%1").arg(k));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f, dlg.MailFrame(k - 1));
        int row, column, rs, cs;
        grid->getItemPosition(grid->indexOf(f), &row, &column, &rs, &cs);
        EXPECT_EQ(column, (k - 1) % 2) << k;   // 1, 3, 5 left; 2, 4, 6 right
        EXPECT_EQ(row, (k - 1) / 2) << k;
    }

    std::vector<TSettings> asked;
    // Replaces the sending, so the test sees the settings the button would mail with.
    dlg.OnTestSmtp = [&](const TSettings& s) { asked.push_back(s); };
    // The callback answers false, so the dialog takes nothing over.
    ExecuteSetupDlg(dlg, *run.core, [&](TSetupDlg& d) {
        d.edSMTPServer->setText("127.0.0.1");
        d.nsMailPort->setValue(2525);
        d.edSMTPPassword->setText("pw");
        d.MailFrame(4)->edMailAddress->setText("e@x");
        d.btTestSMTP->click();
        return false;
    });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].MailServer, "127.0.0.1");
    EXPECT_EQ(asked[0].MailPort, 2525);
    EXPECT_EQ(asked[0].MailPassword, "pw");
    // Slot 1 comes from the file and slot 4 from the unsaved edit, both in the same settings.
    EXPECT_EQ(asked[0].MailAddress[1], "b@x");
    EXPECT_EQ(asked[0].MailAddress[4], "e@x");
    // Neither the file nor the core's settings changed.
    EXPECT_EQ(run.Bytes(), before);
    EXPECT_EQ(run.core->Settings().MailServer, "old");
}

// A mount table with what a real one holds: the root, a disk, a mount point
// with a blank (escaped), kernel file systems, a bound single file and a
// repeated entry.
struct TMounts {
    // Builds a mount table in the scratch folder. Its own mount points are real folders there, so
    // the browse dialog can list them.
    zt::TScratchDir dir;
    QString disk, spaced, table;
    TMounts() {
        disk = dir.File("disk");
        spaced = dir.File("usb stick");
        // Two subfolders under a/b, so the folder list shows children below the current folder.
        QDir().mkpath(disk + "/a/b/c");
        QDir().mkpath(disk + "/a/b/d");
        QDir().mkpath(spaced);
        // A single file that the table mounts, as a bound file would be.
        zt::WriteAll(dir.File("hosts"), "x");
        QString escaped = spaced;
        // Mount tables write a blank in a path as \040.
        escaped.replace(" ", "\\040");
        table = dir.File("mounts");
        // In order: root, proc, the disk, the blank path, sysfs, the bound file, /dev/shm, and the
        // disk again.
        zt::WriteAll(table, ("overlay / overlay rw 0 0\n"
                             "proc /proc proc rw 0 0\n"
                             "/dev/sda1 " + disk + " ext4 rw 0 0\n"
                             "/dev/sdb1 " + escaped + " vfat rw 0 0\n"
                             "sysfs " + dir.File("sysfs-here") + " sysfs rw 0 0\n"
                             "/dev/sda1 " + dir.File("hosts") + " ext4 rw 0 0\n"
                             "tmpfs /dev/shm tmpfs rw 0 0\n"
                             "/dev/sda1 " + disk + " ext4 rw 0 0\n").toUtf8());
    }
};

// The full path kept in each item, not its displayed text.
QStringList ListPaths(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->data(Qt::UserRole).toString();
    return out;
}

TEST(BrowseDlg, DrivesAreTheMountPointsAndTheFolderListBrowsesFromTheChosenOne) {
    TMounts m;
    // Only "/", the disk and the blank path (unescaped), in table order. proc, sysfs, /dev/shm,
    // the bound file and the repeated disk are left out.
    EXPECT_EQ(MountPoints(m.table), QStringList({"/", m.disk, m.spaced}));
    // A table that cannot be read gives no drives.
    EXPECT_EQ(MountPoints(m.dir.File("missing")), QStringList());
    EXPECT_TRUE(MountPoints().contains("/"));   // this machine's own table
    // The longest mount point that is a whole path prefix: disk+"/a" gives the disk, but disk+"x"
    // gives "/".
    EXPECT_EQ(MountPointOf(m.disk + "/a", {"/", m.disk}), m.disk);
    EXPECT_EQ(MountPointOf(m.disk + "x", {"/", m.disk}), "/");

    // The dialog reads the test's table instead of the machine's.
    TBrowseDlg dlg(nullptr, m.table);
    EXPECT_EQ(dlg.windowTitle(), "Browse directory");
    EXPECT_EQ(dlg.Drives(), QStringList({"/", m.disk, m.spaced}));

    // The list runs from the mount point down to the folder, then the folder's children: disk, a,
    // a/b, c, d. a/b is the current item.
    dlg.SetDirectory(m.disk + "/a/b");
    EXPECT_EQ(dlg.Drive(), m.disk);
    // Four levels from the mount point plus two children give five rows.
    EXPECT_EQ(ListPaths(dlg.DirectoryListBox1),
              QStringList({m.disk, m.disk + "/a", m.disk + "/a/b", m.disk + "/a/b/c", m.disk + "/a/b/d"}));
    EXPECT_EQ(dlg.DirectoryListBox1->currentItem()->data(Qt::UserRole).toString(), m.disk + "/a/b");

    // Opening a subfolder, then going back up through the list.
    emit dlg.DirectoryListBox1->itemActivated(dlg.DirectoryListBox1->item(4));
    // Item 4 is a/b/d. Item 1 is disk/a, one of the parents above.
    EXPECT_EQ(dlg.Directory(), m.disk + "/a/b/d");
    emit dlg.DirectoryListBox1->itemActivated(dlg.DirectoryListBox1->item(1));
    EXPECT_EQ(dlg.Directory(), m.disk + "/a");

    // Another drive: the list starts at its mount point.
    dlg.DriveComboBox1->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, so the signal a user's choice sends is emitted by
    // hand.
    emit dlg.DriveComboBox1->activated(2);
    EXPECT_EQ(dlg.Directory(), m.spaced);
    EXPECT_EQ(ListPaths(dlg.DirectoryListBox1), QStringList({m.spaced}));

    // A typed folder that is not there: its nearest existing parent.
    dlg.SetDirectory(m.disk + "/a/missing/deeper");
    // a/missing/deeper falls back to a, its nearest existing parent, on the same drive.
    EXPECT_EQ(dlg.Directory(), m.disk + "/a");
    EXPECT_EQ(dlg.Drive(), m.disk);
}

TEST(BrowseDlg, OkWritesTheChosenFolderIntoThePathCancelChangesNothing) {
    TMounts m;
    TRun run;
    // The log path does not exist, so the lamp starts off and the browse starts at the nearest
    // existing parent.
    run.Start(("LOGFILEPATH=" + m.disk + "/a/none\r\n").toUtf8());
    TSetupDlg dlg(nullptr, &run.clock);
    // The dialog's own browse dialog, over the test's mount table.
    TBrowseDlg browse(&dlg, m.table);
    QString startedAt;
    // Replaces the dialog's own browse call with the test's dialog over the test's table. It
    // returns the chosen folder and whether Ok was pressed.
    dlg.ShowBrowse = [&](const QString& start, QString& chosen) {
        browse.Prepare(start);
        startedAt = browse.Directory();
        QTimer::singleShot(50, &browse, [&] {
            // Row 2 of disk, disk/a, disk/a/b is b. It is picked without being opened, and
            // Directory still returns it.
            browse.DirectoryListBox1->setCurrentRow(2);   // "b", picked but not opened
            browse.btOk->click();
        });
        const bool ok = browse.exec() == QDialog::Accepted;
        chosen = browse.Directory();
        return ok;
    };
    // Filled first, so the path the browse starts from is the one from the settings.
    dlg.Fill(run.core->Settings());
    EXPECT_FALSE(dlg.ledDirectoryExists->IsLit());
    dlg.btBrowse->click();
    // disk/a/none does not exist, so the browse starts at disk/a.
    EXPECT_EQ(startedAt, m.disk + "/a");
    EXPECT_EQ(dlg.edLogFilePath->text(), m.disk + "/a/b");
    EXPECT_TRUE(dlg.ledDirectoryExists->IsLit());
    EXPECT_TRUE(dlg.edFileName->text().startsWith(m.disk + "/a/b/"));

    // An empty field starts where the list was left; Cancel keeps the field.
    dlg.edLogFilePath->clear();
    // The same browse dialog is reused. With the field empty it starts at disk/a/b, where the last
    // browse ended.
    dlg.ShowBrowse = [&](const QString& start, QString& chosen) {
        browse.Prepare(start);
        startedAt = browse.Directory();
        QTimer::singleShot(50, &browse, [&] { browse.btCancel->click(); });
        const bool ok = browse.exec() == QDialog::Accepted;
        chosen = browse.Directory();
        return ok;
    };
    dlg.btBrowse->click();
    EXPECT_EQ(startedAt, m.disk + "/a/b");
    // Cancel leaves the emptied field as it was.
    EXPECT_EQ(dlg.edLogFilePath->text(), "");
}

} // namespace

namespace {

// Not a check: with ZA_SCREENSHOT_DIR set (under Xvfb, QT_QPA_PLATFORM=xcb)
// it writes a picture of each page of a filled dialog and of the browse dialog.
TEST(SetupDlgPictures, EachPage) {
    // Without the variable set, the test is skipped and writes no files.
    const QString out = qEnvironmentVariable("ZA_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "ZA_SCREENSHOT_DIR not set";
    TRun run;
    // The log folder is created, so the lamp is lit in the picture.
    QDir().mkpath(run.dir.File("logs"));
    run.Start(("LOGFILEPATH=" + run.dir.File("logs") + "\r\nLOGFILEPREFIX=LOG\r\nLOGFILECODE=YYYY-MM\r\n"
               "LOGFILEEXT=.LOG\r\nHIDEONSTART=1\r\nALARMENABLE=1\r\nALARMFORMCAPTION=Door alarm\r\n"
               "ALARM1TXT=Fire exit open\r\nCH1_NAME=Entrance\r\nCH2_NAME=Side door\r\nCH3_NAME=Garden\r\n"
               "[MAIL]\r\nADDRESS0=manager@shop.example\r\nENABLE0=5\r\nADDRESS1=office@shop.example\r\n"
               "ENABLE1=8\r\nADDRESS3=counts@chain.example\r\nENABLE3=17\r\nSERVER=smtp.shop.example\r\n"
               "PORT=587\r\nFROM=counter@shop.example\r\nSUBJECT=People counts\r\nUSERNAME=counter\r\n"
               "PASSWORD=secret\r\n").toUtf8());
    TSetupDlg dlg(nullptr, &run.clock);
    dlg.Fill(run.core->Settings());
    dlg.resize(720, 520);
    dlg.show();
    for (int i = 0; i < dlg.PageControl1->count(); ++i) {
        dlg.PageControl1->setCurrentIndex(i);
        // Gives the page time to paint before it is grabbed.
        QTest::qWait(300);
        EXPECT_TRUE(dlg.grab().save(QString("%1/screenshot-settings-%2.png").arg(out).arg(i + 1)));
    }
    // The dialog's own browse dialog, started at the source folder, so it reads the machine's
    // mount table.
    TBrowseDlg* browse = dlg.BrowseDlg();
    browse->Prepare(ZA_SOURCE_DIR);
    browse->show();
    QTest::qWait(300);
    EXPECT_TRUE(browse->grab().save(out + "/screenshot-settings-browse.png"));
}

} // namespace
