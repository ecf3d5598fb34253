// Caption files and window state with real widgets on the offscreen platform:
// the component rules on a small window, the dump and its reload, the main
// window's texts at start-up, window states in and out of the settings file,
// and the states of the real program over a restart.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolTip>
#include <QHelpEvent>
#include <QApplication>
#include <QVBoxLayout>
#include <csignal>

#include "app/AboutDlg.h"
#include "app/AppCore.h"
#include "app/Captions.h"
#include "app/ComportSetupDlg.h"
#include "app/MainForm.h"
#include "app/SmartForm.h"
#include "config/Clock.h"
#include "config/IniFile.h"
#include "logdata/EventLog.h"
#include "logdata/BoxQueue.h"
#include "logdata/Channels.h"
#include "support/AppOptions.h"
#include "support/AppProcess.h"
#include "support/TestSupport.h"
#include "view/DataFrame.h"

using namespace za;

// gtest calls a PrintTo overload for the value's type when it reports a failed comparison; this
// one shows a QString in quotes instead of its raw bytes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// A list prints on one line with " | " between entries, so {"A", "B"} shows as A | B.
void PrintTo(const QStringList& l, std::ostream* os) { *os << l.join(" | ").toStdString(); }

namespace {

// One control of each kind, named as a designer would.
class TFixtureForm : public QMainWindow, public TSmartForm {
public:
    // className names both the caption-file section and the settings section of this window. A
    // second window built with "TOtherForm" has the same controls but its own sections.
    explicit TFixtureForm(const QString& className = "TFixtureForm") : TSmartForm(this, TBorderStyle::Sizeable, className) {
        setWindowTitle("Fixture");
        auto* central = new QWidget(this);
        // Object names are the caption keys: "edName" gives edName_CAPTION and edName_HINT in the
        // window's section.
        central->setObjectName("paClient");
        auto* layout = new QVBoxLayout(central);
        edName = new QLineEdit("typed", central);
        edName->setObjectName("edName");
        btGo = new QPushButton("Go", central);
        btGo->setObjectName("btGo");
        btEmpty = new QPushButton(central);
        btEmpty->setObjectName("btEmpty");
        laInfo = new QLabel("Info", central);
        laInfo->setObjectName("laInfo");
        cbMode = new QComboBox(central);
        cbMode->setObjectName("cbMode");
        cbMode->addItems({"Alpha", "Beta"});
        // Two lines give the keys meNotes_ITEM0 and meNotes_ITEM1; a load can replace these lines
        // but not add a third.
        meNotes = new QPlainTextEdit("line one\nline two", central);
        meNotes->setObjectName("meNotes");
        tabs = new QTabWidget(central);
        // The tab's text is keyed by its page's name (tsOne_CAPTION), not by the tab widget's
        // name.
        tabs->setObjectName("PageControl1");
        auto* page = new QWidget;
        page->setObjectName("tsOne");
        tabs->addTab(page, "One");
        // The casts give the initializer list a single element type; without them the pointer
        // types differ and no list can be deduced.
        for (QWidget* w : {static_cast<QWidget*>(edName), static_cast<QWidget*>(btGo), static_cast<QWidget*>(btEmpty),
                           static_cast<QWidget*>(laInfo), static_cast<QWidget*>(cbMode),
                           static_cast<QWidget*>(meNotes), static_cast<QWidget*>(tabs)})
            layout->addWidget(w);
        setCentralWidget(central);
        mnFile = menuBar()->addMenu("&File");
        mnFile->setObjectName("mnFile");
        aOpen = new QAction("&Open", this);
        aOpen->setObjectName("aOpen");
        mnFile->addAction(aOpen);
        mnFile->addSeparator();
        // A label in the status bar counts as a status panel: a load leaves it as it is and a dump
        // writes no key for it.
        paStatus = new QLabel("31-03-2011 14:05:09 : Message - Program startet", this);
        paStatus->setObjectName("paStatus");
        statusBar()->addWidget(paStatus);
        // 400 by 300 is the size the window keeps when its settings section is missing.
        resize(400, 300);
    }
    QLineEdit* edName;
    QPushButton* btGo;
    QPushButton* btEmpty;
    QLabel* laInfo;
    QComboBox* cbMode;
    QPlainTextEdit* meNotes;
    QTabWidget* tabs;
    QMenu* mnFile;
    QAction* aOpen;
    QLabel* paStatus;
};

// Boxes of the caption loading recorded for the test's lifetime.
struct TChannelScope {
    // Collects every box the caption and state code reports while the scope lives, so a test can
    // require that none came.
    zt::TRecordingChannel boxes;
    // The channel is static for all smart forms. The destructor clears it so no later test reports
    // into this destroyed recorder.
    TChannelScope() { TSmartForm::SetMessageChannel(&boxes); }
    ~TChannelScope() { TSmartForm::SetMessageChannel(nullptr); }
};

// An absent key gives "<missing>", so a key dumped with an empty value ("") can be told apart from
// one never written.
QString Section(const QString& file, const QString& section, const QString& key) {
    TIniFile ini(file);
    return ini.ValueExists(section, key) ? ini.ReadString(section, key, QString()) : QStringLiteral("<missing>");
}

// The file mixes keys that must take effect with keys the rules must ignore. The [TOtherForm] line
// checks that only the window's own class section is read.
TEST(Captions, LoadFollowsTheComponentRules) {
    TChannelScope scope;
    zt::TScratchDir dir;
    zt::WriteAll(dir.File("da.cap"), "[TFixtureForm]\r\n"
                                     "FORM_CAPTION=Vindue\r\n"
                                     "edName_CAPTION=not loaded\r\n"
                                     "edName_HINT=Navn\r\n"
                                     "btGo_CAPTION=\r\n"
                                     "btEmpty_CAPTION=never read\r\n"
                                     "laInfo_CAPTION=Oplysning\r\n"
                                     "cbMode_ITEM1_CAPTION=Beta-da\r\n"
                                     "cbMode_ITEM2_CAPTION=cannot add\r\n"
                                     "meNotes_ITEM0_CAPTION=linje et\r\n"
                                     "meNotes_ITEM2_CAPTION=cannot add\r\n"
                                     "mnFile_CAPTION=&Fil\r\n"
                                     "aOpen_CAPTION=&Aabn\r\n"
                                     "aOpen_HINT=Aabner en fil\r\n"
                                     "tsOne_CAPTION=Een\r\n"
                                     "paStatus_CAPTION=a stale status line\r\n"
                                     "[TOtherForm]\r\n"
                                     "laInfo_CAPTION=wrong section\r\n");
    // The window must exist before the load, since LoadCaptionsAll applies texts to the windows
    // registered at that moment.
    TFixtureForm f;
    TIniFile captions(dir.File("da.cap"));
    LoadCaptionsAll(&captions);

    EXPECT_EQ(f.windowTitle(), "Vindue");
    EXPECT_EQ(f.edName->text(), "typed");          // an edit's text is never loaded
    EXPECT_EQ(f.edName->toolTip(), "Navn");
    EXPECT_EQ(f.btGo->text(), "");                  // an empty value is a text
    EXPECT_EQ(f.btEmpty->text(), "");               // no caption at load: not read
    EXPECT_EQ(f.laInfo->text(), "Oplysning");
    // ITEM2 would be a third entry in a two-entry combo box; the load cannot add it, so the count
    // stays 2.
    EXPECT_EQ(f.cbMode->count(), 2);
    EXPECT_EQ(f.cbMode->itemText(0), "Alpha");
    EXPECT_EQ(f.cbMode->itemText(1), "Beta-da");
    // ITEM0 replaces the first line, the second line is kept, and ITEM2 is dropped because it
    // would add a line.
    EXPECT_EQ(f.meNotes->toPlainText(), "linje et\nline two");
    EXPECT_EQ(f.mnFile->title(), "&Fil");
    EXPECT_EQ(f.aOpen->text(), "&Aabn");
    EXPECT_EQ(f.aOpen->statusTip(), "Aabner en fil");
    EXPECT_EQ(f.tabs->tabText(0), "Een");
    EXPECT_EQ(f.paStatus->text(), "31-03-2011 14:05:09 : Message - Program startet");   // a status panel, not a text
    // With a caption file given, a load that ignores keys still reports nothing.
    EXPECT_TRUE(scope.boxes.boxes.isEmpty());
}

TEST(Captions, DumpWritesEveryTextAndItsReloadChangesNothing) {
    TChannelScope scope;
    zt::TScratchDir dir;
    const QString first = dir.File("first.cap");
    const QString second = dir.File("second.cap");
    {
        TFixtureForm f;
        // Selecting index 1 makes the dump write the current text "Beta" as cbMode_TEXT_CAPTION.
        f.cbMode->setCurrentIndex(1);
        f.btGo->setToolTip("Starts it");
        TIniFile out(first);
        // The block ends this window before the next one is made, so each dump holds a single
        // TFixtureForm section.
        SaveCaptionsAll(&out);
    }
    const QString S = "TFixtureForm";
    EXPECT_EQ(Section(first, S, "FORM_CAPTION"), "Fixture");
    EXPECT_EQ(Section(first, S, "edName_CAPTION"), "typed");      // dumped, though never loaded
    EXPECT_EQ(Section(first, S, "btEmpty_CAPTION"), "");          // dumped also when empty
    EXPECT_EQ(Section(first, S, "btGo_HINT"), "Starts it");
    EXPECT_EQ(Section(first, S, "cbMode_TEXT_CAPTION"), "Beta");
    EXPECT_EQ(Section(first, S, "cbMode_ITEM0_CAPTION"), "Alpha");
    EXPECT_EQ(Section(first, S, "meNotes_ITEM1_CAPTION"), "line two");
    // The memo has two lines, so ITEM2 must not appear in the dump.
    EXPECT_EQ(Section(first, S, "meNotes_ITEM2_CAPTION"), "<missing>");
    EXPECT_EQ(Section(first, S, "mnFile_CAPTION"), "&File");
    EXPECT_EQ(Section(first, S, "aOpen_CAPTION"), "&Open");
    EXPECT_EQ(Section(first, S, "tsOne_CAPTION"), "One");
    EXPECT_EQ(Section(first, S, "paStatus_CAPTION"), "<missing>");
    // Qt's own insides are not components.
    EXPECT_FALSE(zt::ReadAll(first).contains("qt_"));

    // Loading the dump into a fresh window and dumping again gives the same file.
    {
        TFixtureForm f;
        // This repeats the first window's set-up, so any difference between the two dumps can come
        // only from the load.
        f.cbMode->setCurrentIndex(1);
        f.btGo->setToolTip("Starts it");
        TIniFile in(first);
        LoadCaptionsAll(&in);
        EXPECT_EQ(f.edName->text(), "typed");
        TIniFile out(second);
        SaveCaptionsAll(&out);
    }
    // The files are compared whole, so a changed key, a changed value or a changed key order all
    // fail here.
    EXPECT_EQ(zt::ReadAll(first), zt::ReadAll(second));
}

TEST(Captions, WithoutCaptionFileEachWindowAndFrameSaysSo) {
    TChannelScope scope;
    zt::TScratchDir dir;
    TFixtureForm f;
    TEventLog log(&scope.boxes);
    TChannelSet channels;
    // An included frame gets its own section and reports on its own. That is why two boxes and two
    // beeps are expected below.
    auto* frame = new TDataFrame(&f, channels, &log);
    f.IncludeFrame(frame);
    // A null file stands for a missing caption file: one box and one beep for each window and for
    // each frame.
    LoadCaptionsAll(nullptr);
    EXPECT_EQ(scope.boxes.Texts(), QStringList({"TFixtureForm: No Caption File", "TDataFrame: No Caption File"}));
    EXPECT_EQ(scope.boxes.beeps, 2);
}

TEST(Captions, DumpCaptionsWritesDefaultCapInTheWorkingFolderAndSaysSoInABoxOnly) {
    TChannelScope scope;
    zt::TScratchDir dir;
    const QString cwd = QDir::currentPath();
    // DumpCaptions writes default.cap in the current folder, so the test works inside the scratch
    // folder and goes back afterwards.
    ASSERT_TRUE(QDir::setCurrent(dir.Path()));
    zt::TRecordingChannel boxes;
    TEventLog log(&boxes);
    zt::WriteAll(dir.File("events.log"), "");
    log.SetFileName(dir.File("events.log"));
    QString status;
    log.OnStatus = [&](const QString& line, int) { status = line; };
    // default.cap already exists with an unrelated section and a stale FORM_CAPTION. The dump must
    // keep [Kept] and rewrite only the window's own keys.
    zt::WriteAll(dir.File("default.cap"), "[Kept]\r\nA=1\r\n[TFixtureForm]\r\nFORM_CAPTION=old\r\n");
    {
        TFixtureForm f;
        // The window is created inside a block so that it is registered during the dump and gone
        // before the checks.
        EXPECT_TRUE(DumpCaptions(log, "Tekster gemt"));
    }
    QDir::setCurrent(cwd);
    EXPECT_EQ(Section(dir.File("default.cap"), "TFixtureForm", "FORM_CAPTION"), "Fixture");
    EXPECT_EQ(Section(dir.File("default.cap"), "Kept", "A"), "1");
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].kind, TBoxKind::Information);
    EXPECT_EQ(boxes.boxes[0].text, "Tekster gemt");
    // The message goes only to the box: the status callback never fires and the empty event log
    // file stays empty.
    EXPECT_TRUE(status.isEmpty());
    EXPECT_EQ(zt::ReadAll(dir.File("events.log")), "");
}

// ---- window state -----------------------------------------------------------

TEST(WindowState, MaximisedWindowWritesItsNormalBoundsAndOpensThereInNormalState) {
    zt::TScratchDir dir;
    TIniFile ini(dir.File("zentrellapp.ini"));
    {
        TFixtureForm f;
        // These are the normal bounds. The maximised geometry set afterwards must not replace them
        // in the settings file.
        f.move(50, 60);
        f.resize(420, 330);
        f.show();
        ASSERT_TRUE(zt::WaitUntil([&] { return f.isVisible(); }));
        f.showMaximized();
        // showMaximized takes effect later, so the test waits for the width to change before it
        // saves.
        ASSERT_TRUE(zt::WaitUntil([&] { return f.width() != 420; }));
        // Saving while maximised writes the normal bounds with WINSTATE=2. The six keys must
        // follow the section header in this order.
        SaveWindowStateAll(&ini);
    }
    const QStringList lines = zt::ReadLines(dir.File("zentrellapp.ini"));
    const int at = lines.indexOf("[TFixtureForm]");
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines.mid(at + 1, 6),
              QStringList({"WIDTH=420", "HEIGHT=330", "TOP=60", "LEFT=50", "WINSTATE=2", "SHOWHINT=1"}));

    TFixtureForm again;
    // The state is loaded before show(), and the window then opens in normal state at 50,60 with
    // size 420 by 330.
    LoadWindowStateAll(&ini);
    again.show();
    ASSERT_TRUE(zt::WaitUntil([&] { return again.isVisible(); }));
    EXPECT_FALSE(again.isMaximized());
    EXPECT_EQ(again.pos(), QPoint(50, 60));
    EXPECT_EQ(again.size(), QSize(420, 330));
}

TEST(WindowState, MissingSectionMovesToTenTenAndFixedDialogsKeepTheirSize) {
    zt::TScratchDir dir;
    // Only TComportSetupDlg has a section. TFixtureForm's section is missing, and the dialog's
    // saved size of 999 by 888 must be ignored.
    zt::WriteAll(dir.File("zentrellapp.ini"), "[TComportSetupDlg]\r\nWIDTH=999\r\nHEIGHT=888\r\nTOP=40\r\nLEFT=30\r\n"
                                              "SHOWHINT=0\r\n");
    TIniFile ini(dir.File("zentrellapp.ini"));
    TFixtureForm f;
    TComportSetupDlg dlg;
    // adjustSize gives the dialog its designed size before the load, so the size can be compared
    // after it.
    dlg.adjustSize();
    const QSize designed = dlg.size();
    LoadWindowStateAll(&ini);

    EXPECT_EQ(f.pos(), QPoint(10, 10));
    EXPECT_EQ(f.size(), QSize(400, 300));
    EXPECT_EQ(dlg.pos(), QPoint(30, 40));
    EXPECT_EQ(dlg.size(), designed);
    // SHOWHINT=0 switches hints off for the dialog only. The fixture window, which has no section,
    // keeps hints on.
    EXPECT_FALSE(dlg.ShowHint);
    EXPECT_TRUE(f.ShowHint);
}

TEST(WindowState, WinstateOneMinimisesAndAMinimisedWindowKeepsItsNormalBounds) {
    zt::TScratchDir dir;
    zt::WriteAll(dir.File("zentrellapp.ini"),
                 "[TFixtureForm]\r\nWIDTH=500\r\nHEIGHT=350\r\nTOP=70\r\nLEFT=80\r\nWINSTATE=1\r\n");
    TIniFile ini(dir.File("zentrellapp.ini"));
    TFixtureForm f;
    LoadWindowStateAll(&ini);
    // WINSTATE=1 minimises the window at load.
    EXPECT_TRUE(f.isMinimized());
    // Saving while minimised still writes the normal bounds that were loaded (500 wide, top 70)
    // and WINSTATE=1.
    SaveWindowStateAll(&ini);
    EXPECT_EQ(Section(ini.FileName(), "TFixtureForm", "WIDTH"), "500");
    EXPECT_EQ(Section(ini.FileName(), "TFixtureForm", "TOP"), "70");
    EXPECT_EQ(Section(ini.FileName(), "TFixtureForm", "WINSTATE"), "1");
}

TEST(WindowState, WindowSavedOffEveryScreenComesBackAtTenTen) {
    zt::TScratchDir dir;
    // Top -9000 and left 30000 lie off any screen, so the window is moved to 10,10 but keeps its
    // saved size of 500 by 350.
    zt::WriteAll(dir.File("zentrellapp.ini"), "[TFixtureForm]\r\nWIDTH=500\r\nHEIGHT=350\r\nTOP=-9000\r\nLEFT=30000\r\n");
    TIniFile ini(dir.File("zentrellapp.ini"));
    TFixtureForm f;
    LoadWindowStateAll(&ini);
    EXPECT_EQ(f.pos(), QPoint(10, 10));
    EXPECT_EQ(f.size(), QSize(500, 350));
}

TEST(WindowState, HintSwitchOffHidesTheToolTipsOfThatWindowOnly) {
    TFixtureForm f;
    TFixtureForm other("TOtherForm");
    f.btGo->setToolTip("Starts it");
    other.btGo->setToolTip("Other tip");
    f.show();
    other.show();
    ASSERT_TRUE(zt::WaitUntil([&] { return f.isVisible() && other.isVisible(); }));
    // Sends the same ToolTip help event a hovering mouse would, then reads what QToolTip shows.
    // The tip is hidden first so an earlier tip cannot be read.
    auto tipOf = [](QWidget* w) {
        QToolTip::hideText();
        QHelpEvent e(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w, &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // ShowHint belongs to one window: switching it off on f must leave the other window's tips
    // working.
    f.ShowHint = false;
    EXPECT_EQ(tipOf(f.btGo), "");
    EXPECT_EQ(tipOf(other.btGo), "Other tip");
    f.ShowHint = true;
    EXPECT_EQ(tipOf(f.btGo), "Starts it");
    QToolTip::hideText();
}

// ---- the main window --------------------------------------------------------

struct TRun {
    zt::TScratchDir dir;
    // By default a run uses its own scratch folder. The restart test points two runs at one folder
    // so the second reads what the first saved.
    QString folder = dir.Path();   // another run's folder for a restart
    zt::TRecordingChannel boxes;
    // A fixed clock makes the log file's name and the time stamps the same on every run.
    TFixedClock clock{QDateTime(QDate(2011, 3, 31), QTime(14, 5, 9))};
    std::unique_ptr<TAppCore> core;
    std::unique_ptr<TMainForm> form;

    // The form is built on the core, so it is destroyed first; the static caption channel is then
    // cleared.
    ~TRun() {
        form.reset();
        core.reset();
        TSmartForm::SetMessageChannel(nullptr);
    }
    void Start(const QString& iniExtra) {
        // The settings file is written only when absent, so a second run in the same folder reads
        // the states the first run saved. iniExtra adds keys to [SETUP], such as LNGFILE.
        if (!QFile::exists(folder + "/zentrellapp.ini"))
            zt::WriteAll(folder + "/zentrellapp.ini",
                         ("[SETUP]\r\nCOMPORT=1\r\nCOMPORT_DEVICE=" + folder + "/none\r\nLOGFILEPATH=" + folder +
                          "\r\nLOGFILEPREFIX=LOG\r\nLOGFILECODE=YYYY-MM\r\nLOGFILEEXT=.LOG\r\n" + iniExtra)
                             .toLatin1());
        const TAppOptions o = zt::AppOptions(folder, &clock, &boxes);
        core = std::make_unique<TAppCore>(o);
        ASSERT_TRUE(core->Start());
        // The form is made after Start and before CompleteStartup, the order the checks below
        // depend on.
        form = std::make_unique<TMainForm>(*core);
        core->CompleteStartup();
        // Refreshes the log view now rather than later, so its memo already holds the log file's
        // lines.
        form->frLogData()->FlushRefresh();
    }
    void Dump(const QString& file) {
        TIniFile out(file);
        SaveCaptionsAll(&out);
    }
};

// Find returns non-null only for a window registered as a smart form, so a false result means the
// main window would take part in no caption or state pass.
bool MainFormIsSmart(TMainForm* form) { return TSmartForm::Find(form) != nullptr; }

// Lines that differ between two files, as "old -> new" (a missing line is "").
QStringList ChangedLines(const QString& before, const QString& after) {
    // Lines are compared at the same index, so an inserted line reports every later line as
    // changed; for example, [x,y] against [x,z] gives "y -> z".
    const QStringList a = zt::ReadLines(before), b = zt::ReadLines(after);
    QStringList changed;
    for (int i = 0; i < qMax(a.size(), b.size()); ++i)
        if (a.value(i) != b.value(i)) changed << a.value(i) + " -> " + b.value(i);
    return changed;
}

TEST(MainFormCaptions, ADumpReloadsUnchangedAndOneKeyChangesTheFileMenuOnly) {
    zt::TScratchDir out;
    {
        TRun plain;
        plain.Start("");
        ASSERT_TRUE(MainFormIsSmart(plain.form.get()));
        plain.Dump(out.File("plain.cap"));
    }
    {
        // Every window of the program: loading a dump changes nothing.
        TRun reload;
        // The second run loads the first run's dump as its caption file, so every window and frame
        // of the program goes through a load.
        reload.Start("LNGFILE=" + out.File("plain.cap") + "\r\n");
        reload.Dump(out.File("reload.cap"));
        EXPECT_EQ(ChangedLines(out.File("plain.cap"), out.File("reload.cap")).join("\n").toStdString(), "");
        // At most one box is allowed; any box texts are printed if the check fails.
        EXPECT_TRUE(reload.boxes.boxes.size() <= 1) << reload.boxes.Texts().join("\n").toStdString();
    }
    TRun run;
    // A single translated key in its own folder: the dumps must differ on that line only.
    zt::WriteAll(run.dir.File("fil.cap"), "[TMainForm]\r\nFile1_CAPTION=&Fil\r\n");
    run.Start("LNGFILE=" + run.dir.File("fil.cap") + "\r\n");
    run.Dump(out.File("fil.cap"));
    EXPECT_EQ(ChangedLines(out.File("plain.cap"), out.File("fil.cap")).join("\n").toStdString(),
              "File1_CAPTION=&File -> File1_CAPTION=&Fil");
}

TEST(MainFormCaptions, FormCaptionWinsOverTheBrandAndTheLogFileWinsOverTheMemoLines) {
    TRun run;
    const QString log = run.dir.File("LOG2011-03.LOG");
    // The name follows the settings: prefix LOG, the clock's year and month, and extension .LOG.
    zt::WriteAll(log, "12,31, 3,2011,    1,    2,    3\r\n13,31, 3,2011,    4,    5,    6\r\n");
    zt::WriteAll(run.dir.File("da.cap"), "[TMainForm]\r\nFORM_CAPTION=Taeller\r\n"
                                         "[TDataFrame]\r\nLogData_ITEM0_CAPTION=from the caption file\r\n");
    // APPINFO would set the title, but FORM_CAPTION from the caption file must win over it.
    run.Start("APPINFO=VT\r\nLNGFILE=" + run.dir.File("da.cap") + "\r\n");
    EXPECT_EQ(run.form->windowTitle(), "Taeller");
    const QString shown = run.form->frLogData()->findChild<QPlainTextEdit*>("LogData")->toPlainText();
    // The memo's lines come from the log file; the caption file's ITEM0 for them is not applied.
    EXPECT_FALSE(shown.contains("from the caption file"));
    EXPECT_TRUE(shown.contains("12,31, 3,2011"));

    run.Dump(run.dir.File("dump.cap"));
    // A dump writes the memo's lines as they are shown, one ITEM key for each log line.
    EXPECT_EQ(Section(run.dir.File("dump.cap"), "TDataFrame", "LogData_ITEM0_CAPTION"), "12,31, 3,2011,    1,    2,    3");
    EXPECT_EQ(Section(run.dir.File("dump.cap"), "TDataFrame", "LogData_ITEM1_CAPTION"), "13,31, 3,2011,    4,    5,    6");
}

TEST(MainFormState, MaximisedMainWindowComesBackAtItsNormalBoundsAfterARestart) {
    zt::TScratchDir dir;
    {
        TRun first;
        first.folder = dir.Path();
        first.Start("");
        first.form->move(50, 60);
        first.form->resize(900, 600);
        // ShowAtStart applies the loaded state, so the window is shown the way a real start shows
        // it.
        first.form->ShowAtStart();
        ASSERT_TRUE(zt::WaitUntil([&] { return first.form->isVisible(); }));
        first.form->showMaximized();
        ASSERT_TRUE(zt::WaitUntil([&] { return first.form->width() != 900; }));
        // Shutdown saves the window states of the main window and of every dialog in one pass.
        first.core->RequestShutdown();
        first.core->Shutdown();
    }
    const QString ini = dir.File("zentrellapp.ini");
    const QStringList lines = zt::ReadLines(ini);
    const int at = lines.indexOf("[TMainForm]");
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines.mid(at + 1, 6),
              QStringList({"WIDTH=900", "HEIGHT=600", "TOP=60", "LEFT=50", "WINSTATE=2", "SHOWHINT=1"}));
    // Each dialog has its section too, written with the main window's.
    EXPECT_NE(Section(ini, "TSetupDlg", "TOP"), "<missing>");
    EXPECT_NE(Section(ini, "TGunneboSetupDlg", "TOP"), "<missing>");

    TRun second;
    second.folder = dir.Path();
    // The settings file already exists, so Start keeps it and the second run reads the saved
    // states.
    second.Start("");
    second.form->ShowAtStart();
    ASSERT_TRUE(zt::WaitUntil([&] { return second.form->isVisible(); }));
    EXPECT_FALSE(second.form->isMaximized());
    EXPECT_EQ(second.form->pos(), QPoint(50, 60));
    EXPECT_EQ(second.form->size(), QSize(900, 600));
}

// ---- the real program over a restart -----------------------------------------

TEST(WindowStateProgram, StatesSurviveARestart) {
    zt::TScratchDir dir;
    const QString folder = dir.Path();
    // No SHOWHINT for the main window: finding it after the runs shows the
    // program wrote the section rather than keeping what was there.
    zt::WriteIni(folder, "HIDEONSTART=1\r\n[TComportSetupDlg]\r\nWIDTH=999\r\nHEIGHT=888\r\nTOP=40\r\nLEFT=30\r\n"
                         "[TMainForm]\r\nWIDTH=700\r\nHEIGHT=520\r\nTOP=33\r\nLEFT=44\r\nWINSTATE=1\r\n");
    for (int run = 0; run < 2; ++run) {
        // Starts the real program on the folder, with its clock set to a fixed time.
        zt::TAppProcess app(folder, "2011-03-31T14:05:09");
        // The ready step names the log file after the states were restored.
        ASSERT_TRUE(zt::WaitUntil(
            [&] { return zt::ReadAll(folder + "/zentrellapp.log").count("New file name:") == run + 1; }, 10000));
        // SIGTERM must end the program normally, which includes saving the states; the next check
        // confirms it from the log.
        app.Signal(SIGTERM);
        ASSERT_TRUE(app.WaitForExit(10000)) << app.Stderr().toStdString();
        ASSERT_TRUE(zt::ReadAll(folder + "/zentrellapp.log").contains("Program ended normally"));
    }
    const QString ini = folder + "/zentrellapp.ini";
    // A fixed dialog: its position comes back, its size stays the designed one.
    EXPECT_EQ(Section(ini, "TComportSetupDlg", "TOP"), "40");
    EXPECT_EQ(Section(ini, "TComportSetupDlg", "LEFT"), "30");
    // A fixed dialog writes its designed size, so the 999 by 888 from the file does not survive.
    EXPECT_NE(Section(ini, "TComportSetupDlg", "WIDTH"), "999");
    EXPECT_NE(Section(ini, "TComportSetupDlg", "HEIGHT"), "888");
    // No section at the first start: top 10, left 10.
    EXPECT_EQ(Section(ini, "TAboutDlg", "TOP"), "10");
    EXPECT_EQ(Section(ini, "TAboutDlg", "LEFT"), "10");
    // Minimised twice over: its normal bounds are kept all the way.
    EXPECT_EQ(Section(ini, "TMainForm", "WIDTH"), "700");
    EXPECT_EQ(Section(ini, "TMainForm", "HEIGHT"), "520");
    EXPECT_EQ(Section(ini, "TMainForm", "TOP"), "33");
    EXPECT_EQ(Section(ini, "TMainForm", "LEFT"), "44");
    // With HIDEONSTART the main window stays minimised over both runs, so its normal bounds 700 by
    // 520 at 44,33 are kept.
    EXPECT_EQ(Section(ini, "TMainForm", "WINSTATE"), "1");
    // SHOWHINT was absent at first, so finding it shows the program wrote the section itself.
    EXPECT_EQ(Section(ini, "TMainForm", "SHOWHINT"), "1");
}

} // namespace
