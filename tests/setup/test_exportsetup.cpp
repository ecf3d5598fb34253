// The Gunnebo and ICC setup dialogs, real widgets offscreen, with the real
// export objects writing into a scratch folder.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include "config/IniFile.h"
#include "export/GunneboUtils.h"
#include "export/ICCUtils.h"
#include "setup/GunneboSetupDlg.h"
#include "setup/GunneboTimeSetup.h"
#include "setup/ICCSetupDlg.h"
#include "support/TestSupport.h"

using namespace za;

// Declared inside Qt's namespace so googletest finds this PrintTo through argument-dependent
// lookup for QString, and failing checks print the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Runs `edit` once the dialog's modal loop is running.
void WhileOpen(const std::function<void()>& edit) { QTimer::singleShot(0, edit); }

// With ZA_SCREENSHOT_DIR set: the dialog as the screen shows it, saved there.
void Screenshot(QDialog& dlg, const QString& file) {
    // A fixed spot keeps the grabbed rectangle on the primary screen; the wait predicate is never
    // true, so the call only runs the event loop for the full 500 ms.
    dlg.move(20, 20);
    zt::WaitUntil([] { return false; }, 500);   // let the X server paint it
    // frameGeometry includes the window frame, and grabWindow(0, ...) takes those screen
    // coordinates from the root window, so the title bar is in the picture.
    const QRect r = dlg.frameGeometry();
    EXPECT_TRUE(QGuiApplication::primaryScreen()
                    ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                    .save(qEnvironmentVariable("ZA_SCREENSHOT_DIR") + "/" + file));
}

// Members are built in declaration order, so dir exists before ini and g take paths from it; the
// constructor body then writes the templates and app.ini, and g reads its settings through ini.
class GunneboSetupTest : public ::testing::Test {
protected:
    GunneboSetupTest() {
        // The xml subfolder is the XMLPATH written below, where the export puts its day files.
        QDir().mkpath(dir.File("xml"));
        // Header and record templates carry ___FIELD_...___ placeholders that the export replaces;
        // the expected day file shows the date, entrance name, time and both counts substituted.
        zt::WriteAll(dir.File("xmlheader.xml"), "<day ___FIELD_DATE___ ___FIELD_ENTRANCE_NAME___>");
        zt::WriteAll(dir.File("xmlrecord.xml"), "<r ___FIELD_TIME___ ___FIELD_CNT1___ ___FIELD_CNT2___/>");
        zt::WriteAll(dir.File("xmlfooter.xml"), "</day>");
        // The ini uses CRLF line endings and is written as Latin-1 bytes.
        zt::WriteAll(dir.File("app.ini"), ("[GUNNEBO]\r\nENABLE=1\r\nSHOP_NAME=Shop1\r\nXMLPATH=" + dir.File("xml") +
                                           "\r\n").toLatin1());
        g.ReadSettings(ini);
    }
    zt::TScratchDir dir;
    TIniFile ini{dir.File("app.ini")};
    TGunneboUtils g{dir.Path(), &ini};
};

TEST_F(GunneboSetupTest, OkCopiesBackAndAMondayWindowZeroesAnEveningRecord) {
    TGunneboSetupDlg dlg;
    // Monday first, in the locale's language.
    EXPECT_EQ(dlg.GunneboTimeSetup[0]->Caption(), QLocale::system().dayName(1, QLocale::LongFormat));
    EXPECT_EQ(dlg.GunneboTimeSetup[6]->Caption(), QLocale::system().dayName(7, QLocale::LongFormat));
    // The edits are queued and run inside Execute's modal loop; the click on btOk ends that loop,
    // so Execute returns true.
    WhileOpen([&] {
        EXPECT_EQ(dlg.edShopName->text(), "Shop1");
        // app.ini has no DAY0TO1 key, yet the field shows 23:59:59; after WriteSettings the
        // untouched Tuesday (DAY1TO1) is stored with that same closing time.
        EXPECT_EQ(dlg.GunneboTimeSetup[0]->dtpTil1->time(), QTime(23, 59, 59));
        // The ampersand reaches the XML unescaped, as the expected day file shows.
        dlg.edXMLFieldEntranceName->setText("North & South");
        dlg.edXMLFieldChannel2->setText("");   // taken over as it is
        dlg.GunneboTimeSetup[0]->dtpFra1->setTime(QTime(8, 0));
        dlg.GunneboTimeSetup[0]->dtpTil1->setTime(QTime(18, 0));
        dlg.btOk->click();
    });
    ASSERT_TRUE(dlg.Execute(g));
    EXPECT_EQ(g.EntranceName, "North & South");
    EXPECT_EQ(g.Channel2Name, "");
    EXPECT_EQ(g.XmlPath, dir.File("xml"));

    // With Monday set to 08:00–18:00, the record at hour 18 falls on the closing time and keeps
    // its counts 4 and 5. The record at hour 19 lies after it and is written as 0 0.
    g.AddRecord(0, 18, 28, 3, 2011, {4, 5});   // Monday 18:00: inside
    g.AddRecord(0, 19, 28, 3, 2011, {6, 7});   // Monday 19:00: zero counts
    // The file name is the date plus the shop name. The header is written once before the records,
    // and no </day> footer appears yet.
    EXPECT_EQ(zt::ReadAll(dir.File("xml/2011-03-28_Shop1.xml")),
              "<day 2011-03-28 North & South>\r\n<r 18:00 4 5/>\r\n<r 19:00 0 0/>\r\n");
    g.WriteSettings(ini);
    // A fresh TIniFile reads what WriteSettings put on disk rather than what ini holds in memory.
    TIniFile back(dir.File("app.ini"));
    EXPECT_DOUBLE_EQ(back.ReadTime("GUNNEBO", "DAY0FROM1", 0), EncodeTime(8, 0, 0));
    EXPECT_DOUBLE_EQ(back.ReadTime("GUNNEBO", "DAY0TO1", 0), EncodeTime(18, 0, 0));
    EXPECT_DOUBLE_EQ(back.ReadTime("GUNNEBO", "DAY1TO1", 0), EncodeTime(23, 59, 59));
}

// The folder chooser is replaced by a lambda that answers from a list: first an empty string, as
// from a cancelled chooser, then a folder.
TEST_F(GunneboSetupTest, CancelChangesNothingAndTheFolderButtonTakesOnlyAChoice) {
    TGunneboSetupDlg dlg;
    QStringList answers{"", dir.File("chosen")};
    dlg.ChooseFolder = [&](const QString& start) {
        // The chooser starts at whatever the path field holds when the button is clicked.
        EXPECT_EQ(start, dlg.edXMLPath->text());
        return answers.takeFirst();
    };
    WhileOpen([&] {
        dlg.edShopName->setText("Other");
        dlg.GunneboTimeSetup[3]->dtpFra2->setTime(QTime(1, 2, 3));
        dlg.Button1->click();
        EXPECT_EQ(dlg.edXMLPath->text(), dir.File("xml"));   // chooser cancelled
        dlg.Button1->click();
        EXPECT_EQ(dlg.edXMLPath->text(), dir.File("chosen"));
        dlg.btCancel->click();
    });
    // The value is taken before Execute, so the check below shows that Thursday's edited second
    // window (01:02:03) never reached the object.
    const TGunneboTimes before = g.OpeningHours[3];
    EXPECT_FALSE(dlg.Execute(g));
    EXPECT_EQ(g.ShopName, "Shop1");
    EXPECT_EQ(g.XmlPath, dir.File("xml"));
    EXPECT_DOUBLE_EQ(g.OpeningHours[3].From2, before.From2);
}

// One dialog is executed several times; each run reloads its fields from g instead of keeping the
// previous run's widget contents.
TEST_F(GunneboSetupTest, OneDialogForManyRunsStartsEachFromTheObject) {
    TGunneboSetupDlg dlg;
    WhileOpen([&] {
        dlg.edShopName->setText("Cancelled");
        dlg.GunneboTimeSetup[2]->dtpFra1->setTime(QTime(5, 0));
        dlg.btCancel->click();
    });
    EXPECT_FALSE(dlg.Execute(g));
    g.EntranceName = "Changed meanwhile";
    WhileOpen([&] {
        // The object's values, not what the cancelled run left in the fields.
        EXPECT_EQ(dlg.edShopName->text(), "Shop1");
        EXPECT_EQ(dlg.edXMLFieldEntranceName->text(), "Changed meanwhile");
        // The cancelled 05:00 on Wednesday's first window is gone; 00:00 comes from the object.
        EXPECT_EQ(dlg.GunneboTimeSetup[2]->dtpFra1->time(), QTime(0, 0));
        dlg.edXMLFieldChannel1->setText("Door A");
        // Reached again while open (the tray): the run keeps what was typed.
        EXPECT_FALSE(dlg.Execute(g));
        EXPECT_EQ(dlg.edXMLFieldChannel1->text(), "Door A");
        dlg.btOk->click();
    });
    ASSERT_TRUE(dlg.Execute(g));
    EXPECT_EQ(g.Channel1Name, "Door A");
    EXPECT_EQ(g.ShopName, "Shop1");
    // OK copies back every field, including the unedited Wednesday time, which is still 0 from the
    // object.
    EXPECT_DOUBLE_EQ(g.OpeningHours[2].From1, 0);
    WhileOpen([&] {
        EXPECT_EQ(dlg.edXMLFieldChannel1->text(), "Door A");
        dlg.btCancel->click();
    });
    EXPECT_FALSE(dlg.Execute(g));
}

TEST_F(GunneboSetupTest, CaptionsReloadUnchangedTranslateByNameAndLeaveTheWeekdayFrames) {
    TGunneboSetupDlg dlg;
    // SaveCaptions writes into an ini through a TUpdate, which is committed before the file is
    // read back as text.
    auto dump = [&](const QString& file) {
        TIniFile out(file);
        TIniFile::TUpdate update(out);
        dlg.SaveCaptions(&out);
        update.Commit();
        return zt::ReadAll(file);
    };
    const QString first = dump(dir.File("first.cap"));
    EXPECT_TRUE(first.contains("Label6_CAPTION=XML file path")) << first.toStdString();
    // The per-day frames contribute no [TGunneboTimeSetup] section to the dump.
    EXPECT_FALSE(first.contains("[TGunneboTimeSetup]"));
    // The weekday titles are the locale's: a dump never carries them, so no
    // caption file can bring back stale ones.
    for (int d = 1; d <= 7; ++d) EXPECT_FALSE(first.contains(QLocale::system().dayName(d, QLocale::LongFormat)));
    {
        // The block scope closes this reader before the second dump writes its own file.
        TIniFile in(dir.File("first.cap"));
        dlg.LoadCaptions(&in);
    }
    // Loading a dump and dumping again gives identical text, so captions survive the round trip.
    EXPECT_EQ(dump(dir.File("second.cap")), first);

    // Keys are widget names plus _CAPTION. This file tries to rename a weekday frame and to set
    // frame captions through [TGunneboTimeSetup]; the checks below expect both attempts to have no
    // effect.
    zt::WriteAll(dir.File("da.cap"), "[TGunneboSetupDlg]\r\nFORM_CAPTION=Gunnebo opsaetning\r\n"
                                     "Label3_CAPTION=Enhedsadresse\r\nGunneboTimeSetup1_CAPTION=Sonntag\r\n"
                                     "[TGunneboTimeSetup]\r\nLabel1_CAPTION=Fra\r\nGroupBox2_CAPTION=Aabent 2\r\n");
    TIniFile da(dir.File("da.cap"));
    dlg.LoadCaptions(&da);
    EXPECT_EQ(dlg.windowTitle(), "Gunnebo opsaetning");
    EXPECT_EQ(dlg.Label3->text(), "Enhedsadresse");
    // Label2 has no key in the file, so it keeps its built-in English caption.
    EXPECT_EQ(dlg.Label2->text(), "XML Field Entrance Name");
    for (int d = 0; d < 7; ++d) {
        EXPECT_EQ(dlg.GunneboTimeSetup[d]->Caption(), QLocale::system().dayName(d + 1, QLocale::LongFormat));
        EXPECT_EQ(dlg.GunneboTimeSetup[d]->Label1->text(), "From");
        EXPECT_EQ(dlg.GunneboTimeSetup[d]->GroupBox2->title(), "Opening Hours 2");
    }
    // The form registered for this dialog must not be resizable.
    EXPECT_FALSE(TSmartForm::Find(&dlg)->Sizeable());
}

TEST_F(GunneboSetupTest, Screenshot) {
    // Execute's result is ignored below; the run exists only to take the picture.
    if (qEnvironmentVariableIsEmpty("ZA_SCREENSHOT_DIR")) GTEST_SKIP() << "ZA_SCREENSHOT_DIR not set";
    g.EntranceName = "Main entrance";
    g.UnitAddress = "A7";
    g.XmlPath = "/srv/gunnebo/xml";
    g.OpeningHours[0].From1 = EncodeTime(8, 0, 0);
    g.OpeningHours[0].To1 = EncodeTime(18, 0, 0);
    TGunneboSetupDlg dlg;
    WhileOpen([&] {
        Screenshot(dlg, "screenshot-gunnebo-setup.png");
        dlg.btCancel->click();
    });
    dlg.Execute(g);
}

// accept() is called without showing the dialog. The folder is missing two levels deep, so
// ConfirmCreate must be asked with the full path. Only a yes creates both levels and accepts; a no
// rejects and leaves nothing on disk.
TEST(FolderChooser, MissingFolderIsCreatedOnlyAfterYes) {
    zt::TScratchDir dir;
    for (bool yes : {false, true}) {
        TFolderChooserDlg dlg(nullptr, "XML file path", dir.File("new/sub"));
        QString asked;
        dlg.ConfirmCreate = [&](const QString& f) {
            asked = f;
            return yes;
        };
        dlg.accept();
        EXPECT_EQ(asked, dir.File("new/sub"));
        EXPECT_EQ(QFileInfo(dir.File("new/sub")).isDir(), yes);
        EXPECT_EQ(dlg.result(), yes ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }
}

// FILEPATH is written without a trailing slash, while the object and Directory() report it with
// one. No shop key is written, so Shop starts as "Shop zzz".
class IccSetupTest : public ::testing::Test {
protected:
    IccSetupTest() {
        zt::WriteAll(dir.File("app.ini"), ("[ICC]\r\nENABLE=1\r\nFILEPATH=" + dir.File("old") + "\r\n").toLatin1());
        TIniFile ini(dir.File("app.ini"));
        icc.ReadSettings(ini);
    }
    zt::TScratchDir dir;
    // Unlike the Gunnebo object, this one gets only the folder path, and the ini is read once in
    // the constructor.
    TICCUtils icc{dir.Path()};
};

TEST_F(IccSetupTest, NewFolderReceivesBothFilesAtTheNextRecord) {
    // The first record creates icc.csv in the old folder, which the assertion confirms before the
    // folder is changed.
    icc.AddRecord(10, 28, 3, 2011, {5});
    ASSERT_TRUE(QFile::exists(dir.File("old/icc.csv")));
    // The new folder is created first, because SetDirectory on a missing folder selects its
    // nearest existing parent instead.
    QDir().mkpath(dir.File("new"));
    TICCSetupDlg dlg;
    WhileOpen([&] {
        EXPECT_EQ(dlg.edShopID->text(), "Shop zzz");
        // Directory() ends in a slash while DirLabel shows the same folder without one.
        EXPECT_EQ(dlg.Directory(), dir.File("old") + "/");
        dlg.edDoor->setText("Back, door");
        dlg.SetDirectory(dir.File("new"));
        EXPECT_EQ(dlg.DirLabel->text(), dir.File("new"));
        dlg.btOk->click();
    });
    // The second argument must be true for the dialog to open; with false, Execute returns false
    // at once.
    ASSERT_TRUE(dlg.Execute(icc, true));
    EXPECT_EQ(icc.FilePath, dir.File("new") + "/");
    EXPECT_EQ(icc.Door, "Back, door");

    // The switch takes effect at the next record, which writes both icc.dat and icc.csv into the
    // new folder.
    icc.AddRecord(11, 28, 3, 2011, {7});
    EXPECT_TRUE(QFile::exists(dir.File("new/icc.dat")));
    // No csv was in the new folder: the table started again there.
    EXPECT_EQ(zt::ReadLines(dir.File("new/icc.csv")).value(0), "28/03/2011,28/03/2011,Back, door,Shop zzz,7,");
}

TEST_F(IccSetupTest, CancelAndBelowMasterChangeNothing) {
    TICCSetupDlg dlg;
    WhileOpen([&] {
        dlg.edShopID->setText("X");
        dlg.SetDirectory(dir.Path());
        dlg.btCancel->click();
    });
    EXPECT_FALSE(dlg.Execute(icc, true));
    EXPECT_FALSE(dlg.Execute(icc, false));   // returns at once, no dialog
    EXPECT_EQ(icc.Shop, "Shop zzz");
    EXPECT_EQ(icc.FilePath, dir.File("old") + "/");

    // Only existing folders: a missing one selects its nearest parent.
    dlg.SetDirectory(dir.File("old/missing/deeper"));
    // Both missing levels are skipped: the nearest existing ancestor is the old folder.
    EXPECT_EQ(dlg.Directory(), dir.File("old") + "/");
    // The root mount point is always listed, which the drive combo in the next test relies on.
    EXPECT_TRUE(TICCSetupDlg::MountPoints().contains("/"));
}

TEST_F(IccSetupTest, OneDialogForManyRunsAndTheDriveSelector) {
    TICCSetupDlg dlg;
    const int root = dlg.DriveComboBox1->findText("/");
    ASSERT_GE(root, 0);
    WhileOpen([&] {
        dlg.edShopID->setText("Cancelled");
        // Emitting activated stands in for a user choice; a programmatic index change would not
        // emit it.
        emit dlg.DriveComboBox1->activated(root);   // as when the user picks it
        EXPECT_EQ(dlg.DirLabel->text(), "/");
        EXPECT_EQ(dlg.Directory(), "/");
        dlg.btCancel->click();
    });
    // The cancelled drive choice does not reach FilePath.
    EXPECT_FALSE(dlg.Execute(icc, true));
    EXPECT_EQ(icc.FilePath, dir.File("old") + "/");
    icc.Door = "Changed meanwhile";
    WhileOpen([&] {
        EXPECT_EQ(dlg.edShopID->text(), "Shop zzz");
        EXPECT_EQ(dlg.edDoor->text(), "Changed meanwhile");
        // The second run shows the object's folder again, not the root picked in the cancelled
        // run.
        EXPECT_EQ(dlg.Directory(), dir.File("old") + "/");
        EXPECT_EQ(dlg.DirLabel->text(), dir.File("old"));
        EXPECT_FALSE(dlg.Execute(icc, true));   // again while open: nothing changes
        EXPECT_EQ(dlg.edDoor->text(), "Changed meanwhile");
        dlg.btOk->click();
    });
    ASSERT_TRUE(dlg.Execute(icc, true));
    EXPECT_EQ(icc.FilePath, dir.File("old") + "/");

    // A folder that is missing for now shows as its parent; "&Ok" without a
    // choice keeps it, a choice replaces it.
    icc.FilePath = dir.File("stick/icc") + "/";
    for (bool choose : {false, true}) {
        WhileOpen([&] {
            // Both rounds start from the stored missing path, because the first round's OK keeps
            // it unchanged.
            EXPECT_EQ(dlg.Directory(), dir.Path() + "/");
            if (choose) dlg.SetDirectory(dir.File("old"));
            dlg.btOk->click();
        });
        ASSERT_TRUE(dlg.Execute(icc, true));
        EXPECT_EQ(icc.FilePath, choose ? dir.File("old") + "/" : dir.File("stick/icc") + "/");
        // Keeping a missing path does not create it.
        if (!choose) EXPECT_FALSE(QFileInfo::exists(dir.File("stick")));
    }
}

TEST_F(IccSetupTest, Screenshot) {
    if (qEnvironmentVariableIsEmpty("ZA_SCREENSHOT_DIR")) GTEST_SKIP() << "ZA_SCREENSHOT_DIR not set";
    icc.Shop = "Shop 12";
    icc.Door = "Main door";
    // A folder whose neighbours say nothing about the machine the test ran on.
    QTemporaryDir shop("/var/tmp/shop-XXXXXX");
    // The icc subfolder must exist, or the dialog would show its parent instead.
    ASSERT_TRUE(QDir().mkpath(shop.filePath("icc")));
    icc.FilePath = shop.filePath("icc") + "/";
    TICCSetupDlg dlg;
    WhileOpen([&] {
        Screenshot(dlg, "screenshot-icc-setup.png");
        dlg.btCancel->click();
    });
    dlg.Execute(icc, true);
}

} // namespace
