/*
 * Runs a Python SMTP script as a child process and turns its standard output into lines the tests
 * can poll. It also parses saved messages with the same script, makes a certificate with openssl
 * and finds a closed port. Start clears any earlier run through Stop, then waits for the script's
 * "PORT " line. Count, WaitFor and Mails all read through Lines, which moves newly arrived output
 * from partial_ into lines_. A line is only added once its newline has arrived.
 */
#include "SmtpServer.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include "TestSupport.h"

namespace zt {

namespace {
const char* const kPython = "/usr/bin/python3";
QString Script() { return QStringLiteral(ZA_SOURCE_DIR) + "/tests/support/smtp_server.py"; }
} // namespace

TSmtpServer::~TSmtpServer() { Stop(); }

int TSmtpServer::Start(const QString& spoolDir, const QStringList& args) {
    Stop();
    // Only standard output is parsed; the script's standard error goes straight to the test's own
    // standard error.
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start(kPython, QStringList{Script(), "--spool", spoolDir} + args);
    if (!proc_.waitForStarted(5000)) return 0;
    // The wait's result is ignored: Stop has reset port_ to 0, so if no PORT line arrives in 10 s,
    // Start returns 0.
    WaitFor("PORT ", 1, 10000);
    // If several PORT lines were printed, the last one wins.
    for (const QString& l : lines_)
        if (l.startsWith("PORT ")) port_ = l.mid(5).toInt();
    return port_;
}

void TSmtpServer::Stop() {
    if (proc_.state() != QProcess::NotRunning) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
    port_ = 0;
    lines_.clear();
    partial_.clear();
}

QStringList TSmtpServer::Lines() {
    // Output is only read while the process device is open; lines already gathered are kept.
    if (proc_.isOpen()) partial_ += proc_.readAllStandardOutput();
    int nl;
    while ((nl = partial_.indexOf('\n')) >= 0) {
        // trimmed() drops a trailing CR and spaces, and blank lines are never stored.
        const QString line = QString::fromUtf8(partial_.left(nl)).trimmed();
        partial_.remove(0, nl + 1);
        if (!line.isEmpty()) lines_ << line;
    }
    return lines_;
}

int TSmtpServer::Count(const QString& prefix) {
    int n = 0;
    for (const QString& l : Lines()) n += l.startsWith(prefix) ? 1 : 0;
    return n;
}

bool TSmtpServer::WaitFor(const QString& prefix, int count, int timeoutMs) {
    // WaitUntil runs the event loop between checks, so each Count call sees freshly read output.
    return WaitUntil([&] { return Count(prefix) >= count; }, timeoutMs);
}

QVector<QJsonObject> TSmtpServer::Mails() {
    QVector<QJsonObject> out;
    for (const QString& l : Lines())
        if (l.startsWith("MAIL ")) out << QJsonDocument::fromJson(l.mid(5).toUtf8()).object();
    return out;
}

QJsonObject TSmtpServer::ParseMail(const QString& emlPath) {
    QProcess p;
    p.start(kPython, {Script(), "--parse", emlPath});
    // The wait's result is ignored; after a timeout, whatever output exists is parsed, which may
    // give an empty object.
    p.waitForFinished(15000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

bool TSmtpServer::MakeCertificate(const QString& dir, QString* cert, QString* key) {
    *cert = dir + "/cert.pem";
    *key = dir + "/key.pem";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", *key, "-out", *cert});
    // cert and key are set even when this returns false, which happens on a 30 s timeout or a
    // nonzero exit.
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// Binding to port 0 lets the kernel pick a free port; getsockname reads it back, and closing frees
// it again. Returns 0 if bind or getsockname fails.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

} // namespace zt
