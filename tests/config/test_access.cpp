// The two access levels: which action each level enables, the data view's
// visibility, and the master password from the brand profile or the file.
#include "config/AccessControl.h"
#include "config/IniFile.h"
#include "config/Settings.h"
#include "tests/support/TestSupport.h"
#include <QStringList>
#include <gtest/gtest.h>

using namespace za;

namespace {

// Every action of the main window; true: only at the master level.
const struct {
    // Object name of the main-window action, passed to ActionEnabled and IsSwitched.
    const char* name;
    // Must agree with TAccessControl::IsSwitched; the test also checks that the count of true
    // entries (twelve here) equals the size of SwitchedActions.
    bool masterOnly;
} kActions[] = {
    {"aEnterPassword", false},  {"aSettings", true},         {"aSerialPort", true},
    {"aOpenLogFile", true},     {"aExportToExcel", false},   {"aIniFile", true},
    {"aAbout", false},          {"aCloseApp", true},         {"aKundeTaellerSetup", true},
    {"aLocalSetup", true},      {"aSetClock", true},         {"aTestModeOn", true},
    {"aTestModeOff", true},     {"aClearFifoAndCounts", true}, {"aReadFWVersion", false},
    {"aDumpCaptions", false},   {"aICCSetup", true},         {"aGunneboSetup", false},
};

// Access as the program sets it up at start, from a settings file.
struct TStarted {
    TSettings settings;
    TAccessControl access;
    // Filled by OnActionEnabled; entries from the constructor's own setup calls come first.
    QStringList switched;            // "name=0/1" in the order the callbacks came
    QVector<bool> views;

    // Follows the startup order: the brand's master password is the default when settings load,
    // the callbacks are hooked before the setters so the initial notifications are recorded, and
    // the user password is set last because it decides the starting level. An empty ini writes no
    // file, so every setting takes its default.
    explicit TStarted(const QByteArray& ini, const QString& brand = "KS") {
        zt::TScratchDir dir;
        const QString path = dir.File("z.ini");
        if (!ini.isEmpty()) zt::WriteAll(path, ini);
        TIniFile file(path);
        settings.Load(file, 0, BrandMasterPassword(brand));
        access.OnActionEnabled = [this](const QString& n, bool e) { switched << n + "=" + (e ? "1" : "0"); };
        access.OnDataViewVisible = [this](bool v) { views << v; };
        access.SetLogDataVisible(settings.LogDataVisible);
        access.SetMasterPassword(settings.MasterPassword);
        access.SetPassword(settings.UserPassword);
    }
};

} // namespace

TEST(Access, EveryActionAtBothLevels) {
    TStarted s{QByteArray()};
    // The user level comes first and the master level last, so the final callbacks recorded are
    // all "=1".
    for (const char* password : {"", "zolkarbenti4716"}) {
        s.access.SetPassword(password);
        const bool master = s.access.IsMaster();
        EXPECT_EQ(master, QString(password) == "zolkarbenti4716");
        for (const auto& a : kActions)
            EXPECT_EQ(s.access.ActionEnabled(a.name), master || !a.masterOnly) << a.name << " master=" << master;
    }
    // The switched list is exactly the master-only actions, each told its
    // state once per password, in the list's order.
    QStringList expected;
    // Built in SwitchedActions order, which is the order the callbacks must arrive in.
    for (const TSwitchedAction& a : TAccessControl::SwitchedActions()) expected << QString(a.name) + "=1";
    // Twelve is the number of master-only actions; the last twelve entries come from the master
    // password set last.
    EXPECT_EQ(s.switched.mid(s.switched.size() - 12), expected);
    // With no file the starting level is the user level, so the first notification from
    // construction disables aSettings, the first switched action.
    EXPECT_EQ(s.switched.first(), "aSettings=0");
    int masterOnly = 0;
    for (const auto& a : kActions) {
        masterOnly += a.masterOnly;
        EXPECT_EQ(TAccessControl::IsSwitched(a.name), a.masterOnly) << a.name;
    }
    // Catches the table and SwitchedActions drifting apart, since IsSwitched alone cannot see an
    // action missing from kActions.
    EXPECT_EQ(masterOnly, int(TAccessControl::SwitchedActions().size()));
}

TEST(Access, BrandDefaultPasswordIsCaseSensitiveAndTheFileOverridesIt) {
    struct {
        const char* brand;
        QByteArray ini;
        const char* entered;
        bool master;
    } cases[] = {
        {"KS", "", "zolkarbenti4716", true},
        {"KS", "", "Zolkarbenti4716", false},
        {"KS", "", "zolkarbenti4716 ", false},
        {"ks", "", "zolkarbenti4716", true},
        {"VT", "", "bryxa5820", true},
        {"", "", "pirenvaldu3398", true},
        {"KS", "", "bryxa5820", false},
        {"KS", "[SETUP]\r\nMASTERPASSWORD=Geheim\r\n", "zolkarbenti4716", false},
        {"KS", "[SETUP]\r\nMASTERPASSWORD=Geheim\r\n", "geheim", false},
        {"KS", "[SETUP]\r\nMASTERPASSWORD=Geheim\r\n", "Geheim", true},
    };
    // Each case gets a fresh start. The "ks" case shows that the brand is matched regardless of
    // case, while the entered password must match exactly, trailing space included. A file
    // MASTERPASSWORD replaces the brand default entirely.
    for (const auto& c : cases) {
        TStarted s(c.ini, c.brand);
        // None of these files sets USERPASSWORD.
        EXPECT_FALSE(s.access.IsMaster()) << "starts at the user level";
        s.access.SetPassword(c.entered);
        EXPECT_EQ(s.access.IsMaster(), c.master) << c.brand << " " << c.entered;
    }
}

TEST(Access, UserPasswordDecidesTheLevelAtStart) {
    // A stored user password equal to the KS default lifts the program to the master level at
    // start.
    EXPECT_TRUE(TStarted("[SETUP]\r\nUSERPASSWORD=zolkarbenti4716\r\n").access.IsMaster());
    // Two empty texts are equal.
    EXPECT_TRUE(TStarted("[SETUP]\r\nMASTERPASSWORD=\r\nUSERPASSWORD=\r\n").access.IsMaster());
    // The case differs, so this stays at the user level: the master-only aCloseApp is off while
    // aReadFWVersion stays on.
    const TStarted user("[SETUP]\r\nUSERPASSWORD=ZOLKARBENTI4716\r\n");
    EXPECT_FALSE(user.access.IsMaster());
    EXPECT_FALSE(user.access.ActionEnabled("aCloseApp"));
    EXPECT_TRUE(user.access.ActionEnabled("aReadFWVersion"));
}

// The view is shown when LOGDATAVISIBLE is set or the level is master.
TEST(Access, DataViewFollowsLogDataVisibleAndTheLevel) {
    TStarted s("[SETUP]\r\nLOGDATAVISIBLE=0\r\n");
    EXPECT_FALSE(s.access.DataViewVisible());
    s.access.SetPassword("zolkarbenti4716");
    EXPECT_TRUE(s.access.DataViewVisible());
    s.access.SetPassword("something else");
    EXPECT_FALSE(s.access.DataViewVisible());
    s.access.SetLogDataVisible(true);
    EXPECT_TRUE(s.access.DataViewVisible());
    // The last three notifications come from the three changes: master shows the view, leaving
    // master hides it again, and SetLogDataVisible(true) shows it at the user level.
    EXPECT_EQ(s.views.mid(s.views.size() - 3), (QVector<bool>{true, false, true}));

    TStarted shown{QByteArray()};
    EXPECT_TRUE(shown.access.DataViewVisible()) << "LOGDATAVISIBLE defaults to true";
}
