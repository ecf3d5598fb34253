// Where the program keeps its files: beside a writable executable, in the
// folder ZENTRELLAPP_DIR names, or in the user's data folder when the
// executable's folder cannot be written (an installed program).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include "config/AppPaths.h"
#include "support/TestSupport.h"

using za::TAppPaths;

namespace {

// Contains only the given variables, so HOME and XDG settings from the test runner cannot leak in.
QProcessEnvironment Env(std::initializer_list<std::pair<QString, QString>> vars) {
    QProcessEnvironment env;
    for (const auto& v : vars) env.insert(v.first, v.second);
    return env;
}

// A scratch tree that an unprivileged user can walk: usr/bin read-only,
// home and xdg writable by everyone.
struct TFolders {
    zt::TScratchDir dir;
    QString bin = dir.File("usr/bin");
    QString home = dir.File("home");
    QString xdg = dir.File("xdg");
    TFolders() {
        for (const QString& p : {bin, home, xdg}) QDir().mkpath(p);
        // Every folder on the path must be traversable by the unprivileged user; bin at 0555 makes
        // the executable's folder unwritable.
        Chmod(dir.Path(), 0755);
        Chmod(dir.File("usr"), 0755);
        Chmod(bin, 0555);
        Chmod(home, 0777);
        Chmod(xdg, 0777);
    }
    // Restores write permission so that the scratch directory can be removed.
    ~TFolders() { Chmod(bin, 0755); }
    static void Chmod(const QString& path, mode_t mode) { ::chmod(QFile::encodeName(path).constData(), mode); }
};

TEST(AppPaths, WritableFolderAndExplicitFolderAreKept) {
    zt::TScratchDir dir;
    const QString exe = dir.File("zentrellapp");
    TAppPaths beside = TAppPaths::ForExecutable(exe, Env({{"XDG_DATA_HOME", dir.File("xdg")}}));
    // The scratch folder is writable, so files stay beside the executable.
    EXPECT_EQ(beside.Folder(), dir.Path());
    EXPECT_EQ(beside.IniPath(), dir.File("zentrellapp.ini"));
    // The user data fallback is not even created when it is not needed.
    EXPECT_FALSE(QFileInfo::exists(dir.File("xdg")));

    // ZENTRELLAPP_DIR is used even though /usr/bin is not writable; the file names come from the
    // executable name.
    TAppPaths moved = TAppPaths::ForExecutable("/usr/bin/zentrellapp", Env({{"ZENTRELLAPP_DIR", dir.File("run")}}));
    EXPECT_EQ(moved.Folder(), dir.File("run"));
    EXPECT_EQ(moved.EventLogPath(), dir.File("run/zentrellapp.log"));
}

TEST(AppPaths, UnwritableExecutableFolderMovesToTheUserDataFolderAndCreatesIt) {
    TFolders f;
    const QString exe = f.bin + "/zentrellapp";
    // The cases cover an absolute XDG_DATA_HOME that is used, an unset one that falls back to
    // HOME/.local/share, and a relative one that is ignored in favour of that same fallback.
    struct TCase {
        QProcessEnvironment env;
        QString expected;
    } cases[] = {
        {Env({{"HOME", f.home}, {"XDG_DATA_HOME", f.xdg}}), f.xdg + "/zentrellapp"},
        {Env({{"HOME", f.home}}), f.home + "/.local/share/zentrellapp"},
        {Env({{"HOME", f.home}, {"XDG_DATA_HOME", "relative/data"}}), f.home + "/.local/share/zentrellapp"},
    };
    for (const TCase& c : cases) {
        // Runs unprivileged because a privileged process could still write into the 0555 folder.
        const QString got = zt::AsUnprivileged([&] {
            const TAppPaths p = TAppPaths::ForExecutable(exe, c.env);
            // The marker records whether ForExecutable created the folder, not just whether it
            // computed the path.
            return p.IniPath() + (QFileInfo(p.Folder()).isDir() ? "|created" : "|missing");
        });
        EXPECT_EQ(got, c.expected + "/zentrellapp.ini|created") << c.expected.toStdString();
    }
    // ZENTRELLAPP_DIR still wins.
    const QString got = zt::AsUnprivileged([&] {
        return TAppPaths::ForExecutable(exe, Env({{"HOME", f.home}, {"ZENTRELLAPP_DIR", f.xdg}})).Folder();
    });
    EXPECT_EQ(got, f.xdg);
}

} // namespace
