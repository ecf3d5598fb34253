// A serial device this user may not open: the open fails, and the error text
// (which goes to the event log) says which group owns the device and that the
// user must belong to it.
#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "link/ComPort.h"
#include "support/Pty.h"

using za::TComPort;

namespace {

// The open as an ordinary user ("nobody" when the tests run as root, who may
// open anything); returns the error text, or "<opened>".
QString OpenAsUnprivileged(const QString& device) {
    int fds[2];
    if (pipe(fds) != 0) return "<pipe failed>";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        TComPort port;
        port.DeviceOverride = device;
        QString error;
        const QByteArray out = (port.SetOpen(true, &error) ? QStringLiteral("<opened>") : error).toUtf8();
        if (write(fds[1], out.constData(), size_t(out.size())) < 0) _exit(3);
        _exit(0);
    }
    close(fds[1]);
    QByteArray out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, int(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(out) : "<child failed>";
}

TEST(PortPermission, DeniedOpenNamesTheOwningGroupAndTheUser) {
    zt::TPty pty;
    ASSERT_FALSE(pty.Slave().isEmpty());
    const QByteArray dev = QFile::encodeName(pty.Slave());
    const group* dialout = getgrnam("dialout");
    const gid_t gid = dialout ? dialout->gr_gid : getgid();
    const QString groupName = dialout ? "dialout" : QString::fromLocal8Bit(getgrgid(gid)->gr_name);
    if (geteuid() == 0) ASSERT_EQ(chown(dev.constData(), 0, gid), 0);
    ASSERT_EQ(chmod(dev.constData(), 0660), 0);

    const QString error = OpenAsUnprivileged(pty.Slave());
    EXPECT_TRUE(error.startsWith(pty.Slave() + ": ")) << error.toStdString();
    EXPECT_TRUE(error.contains("ermission denied")) << error.toStdString();
    EXPECT_TRUE(error.contains("group \"" + groupName + "\"")) << error.toStdString();
    EXPECT_TRUE(error.contains("must be a member")) << error.toStdString();

    // Other failures keep their own text.
    const QString missing = OpenAsUnprivileged(pty.Slave() + "-gone");
    EXPECT_FALSE(missing.contains("group")) << missing.toStdString();
    EXPECT_NE(missing, "<opened>");
}

} // namespace
