// The Debian package as "cpack -G DEB" makes it from this build folder: the
// program in /usr/bin, a valid desktop entry and an icon where desktops look
// for them, and the libraries it needs declared as dependencies.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "support/TestSupport.h"

namespace {

// code is -1 for a timeout or a crash, so neither can pass for exit code 0.
struct TResult {
    int code = -1;
    QString out;
};

// Runs a tool to its end and returns its exit code with stdout and stderr merged. The long default
// timeout leaves room for cpack to build the package.
TResult RunTool(const QString& program, const QStringList& args, const QString& cwd = QString(), int timeoutMs = 240000) {
    QProcess p;
    // Merged so a failure message shows the tool's errors along with its output.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
    p.start(program, args);
    // On a timeout the process is killed and waited for, so no child outlives the test.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, "timed out: " + QString::fromLocal8Bit(p.readAll())};
    }
    // A crash gives -1 rather than whatever exit code Qt reports for it.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
}

TEST(Package, DebHoldsProgramDesktopEntryIconAndDependencies) {
    zt::TScratchDir out;
    // cpack runs in the build folder, which holds its configuration, and writes the package into a
    // scratch folder.
    const TResult pack = RunTool("cpack", {"-G", "DEB", "-B", out.Path()}, ZA_BUILD_DIR);
    ASSERT_EQ(pack.code, 0) << pack.out.toStdString();
    // Exactly one package must match, so the file that is inspected is not a guess.
    const QStringList debs = QDir(out.Path()).entryList({"zentrellapp_*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << pack.out.toStdString();
    const QString deb = out.File(debs[0]);

    const TResult info = RunTool("dpkg-deb", {"--info", deb});
    ASSERT_EQ(info.code, 0) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains("Package: zentrellapp"));
    // The last "Depends:" line of the control data. Each needed library is looked for inside it.
    QString depends;
    for (const QString& line : info.out.split('\n'))
        if (line.trimmed().startsWith("Depends:")) depends = line;
    for (const char* lib : {"libqt6widgets6", "libqt6serialport6", "libqt6network6", "libqcustomplot2.1-qt6",
                            "libjpeg62-turbo", "libcurl4", "qt6-qpa-plugins"})
        EXPECT_TRUE(depends.contains(lib)) << lib << " missing from: " << depends.toStdString();

    const TResult contents = RunTool("dpkg-deb", {"--contents", deb});
    ASSERT_EQ(contents.code, 0) << contents.out.toStdString();
    // The leading blank and the trailing newline make each entry match a whole path in the
    // listing, not a longer path starting with it.
    for (const char* path : {" ./usr/bin/zentrellapp", " ./usr/share/applications/zentrellapp.desktop",
                             " ./usr/share/icons/hicolor/scalable/apps/zentrellapp.svg"})
        EXPECT_TRUE(contents.out.contains(QString(path) + "\n")) << path;
    // At least one entry is an executable file owned by root.
    EXPECT_TRUE(contents.out.contains("-rwxr-xr-x root/root")) << "the program must be executable";
    // Nothing of the build or the tests goes with it.
    EXPECT_FALSE(contents.out.contains("test")) << contents.out.toStdString();
    // Neither "test" nor the counter simulator may appear anywhere in the listing.
    EXPECT_FALSE(contents.out.contains("countersim")) << contents.out.toStdString();

    // The desktop entry as installed.
    const QString root = out.File("root");
    // The package is unpacked so the desktop entry can be checked as a desktop would read it.
    ASSERT_EQ(RunTool("dpkg-deb", {"-x", deb, root}).code, 0);
    const TResult validate = RunTool("desktop-file-validate", {root + "/usr/share/applications/zentrellapp.desktop"});
    EXPECT_EQ(validate.code, 0) << validate.out.toStdString();
    // No output at all, since the validator can print hints and warnings while still exiting 0.
    EXPECT_TRUE(validate.out.trimmed().isEmpty()) << validate.out.toStdString();
    const QString entry = zt::ReadAll(root + "/usr/share/applications/zentrellapp.desktop");
    // Newlines on both sides make each key match a whole line of the entry.
    EXPECT_TRUE(entry.contains("\nExec=zentrellapp\n"));
    EXPECT_TRUE(entry.contains("\nIcon=zentrellapp\n"));
}

} // namespace
