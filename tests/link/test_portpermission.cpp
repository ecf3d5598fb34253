// A serial device this user may not open: the open fails, and the error text
// (which goes to the event log) says which group owns the device and that the
// user must belong to it.
#include <gtest/gtest.h>

#include <QFile>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/ComPort.h"
#include "support/Pty.h"
#include "support/TestSupport.h"

using za::TComPort;

namespace {

// The open as an ordinary user ("nobody" when the tests run as root, who may
// open anything); returns the error text, or "<opened>".
QString OpenAsUnprivileged(const QString& device) {
    return zt::AsUnprivileged([&] {
        TComPort port;
        port.DeviceOverride = device;
        QString error;
        return port.SetOpen(true, &error) ? QStringLiteral("<opened>") : error;
    });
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
