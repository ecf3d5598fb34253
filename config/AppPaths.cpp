/*
 * Chooses the folder and base name for the program's files. A set ZENTRELLAPP_DIR wins; otherwise
 * the executable's folder is used, falling back to the user data folder when that folder is not
 * writable. The constructor cleans the folder, and every path is that folder joined with "/" and a
 * name.
 */
#include "AppPaths.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <unistd.h>

namespace za {

TAppPaths::TAppPaths(QString folder, QString baseName)
    : folder_(QDir::cleanPath(std::move(folder))), baseName_(std::move(baseName)) {}

QString TAppPaths::UserDataFolder(const QProcessEnvironment& env) {
    QString base = env.value("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and is ignored, as the XDG rules say.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        QString home = env.value("HOME");
        // With HOME unset, Qt's own idea of the home directory is used.
        if (home.isEmpty()) home = QDir::homePath();
        base = home + "/.local/share";
    }
    return QDir::cleanPath(base + "/zentrellapp");
}

TAppPaths TAppPaths::ForExecutable(const QString& exePath, const QProcessEnvironment& env) {
    QString base = "zentrellapp";
    QString folder;
    if (!exePath.isEmpty()) {
        const QFileInfo exe(exePath);
        folder = exe.absolutePath();
        // completeBaseName drops only the last suffix, so "/opt/x/app.bin" gives "app". A path
        // with no name part keeps "zentrellapp".
        if (!exe.completeBaseName().isEmpty()) base = exe.completeBaseName();
    }
    const QString dir = env.value("ZENTRELLAPP_DIR");
    // A relative value is resolved against the current directory. It is returned without a
    // writability check or folder creation.
    if (!dir.isEmpty()) return TAppPaths(QFileInfo(dir).absoluteFilePath(), base);
    if (folder.isEmpty()) folder = QDir::currentPath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
        folder = UserDataFolder(env);
        QDir().mkpath(folder);
    }
    return TAppPaths(folder, base);
}

TAppPaths TAppPaths::FromEnvironment() {
    // Without an application object the path is empty, so the folder falls back to the current
    // directory.
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return ForExecutable(exe, QProcessEnvironment::systemEnvironment());
}

QString TAppPaths::ExePath() const { return folder_ + "/" + baseName_; }
// ext is appended as given, so it must carry its own dot, as in ".ini".
QString TAppPaths::WithExtension(const QString& ext) const { return ExePath() + ext; }
QString TAppPaths::FileInFolder(const QString& name) const { return folder_ + "/" + name; }

} // namespace za
