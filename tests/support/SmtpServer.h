#pragma once
// A real SMTP server (aiosmtpd under Debian's python, tests/support/smtp_server.py)
// on a free port of 127.0.0.1, run as a child process for the mail tests, and
// the email package's reading of a received message.
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

namespace zt {

class TSmtpServer {
public:
    TSmtpServer() = default;
    ~TSmtpServer();
    TSmtpServer(const TSmtpServer&) = delete;
    TSmtpServer& operator=(const TSmtpServer&) = delete;

    // Starts the server; messages are saved in spoolDir. args: "--auth", "u:p",
    // "--reject", addr, "--tls", cert, key [, "--implicit-tls"], or "--stall"
    // [greet|data|quit] (never greets; takes the body and never answers it,
    // printing BODY; never answers QUIT, printing QUIT). Returns the port, 0 on failure.
    int Start(const QString& spoolDir, const QStringList& args = {});
    void Stop();
    int Port() const { return port_; }

    // Output lines so far (CONNECT, AUTH ..., MAIL {...}, BODY, QUIT); the event loop runs meanwhile.
    QStringList Lines();
    int Count(const QString& prefix);
    bool WaitFor(const QString& prefix, int count = 1, int timeoutMs = 10000);
    // The MAIL lines: mail_from, rcpt_tos, tls, login, file.
    QVector<QJsonObject> Mails();

    // A message file read back with Python's email package: from, to, subject,
    // date, message_id, body, attachments [{filename, data (base64)}].
    static QJsonObject ParseMail(const QString& emlPath);
    // A throw-away self-signed certificate for 127.0.0.1, made by openssl.
    static bool MakeCertificate(const QString& dir, QString* cert, QString* key);

private:
    QProcess proc_;
    QByteArray partial_;
    QStringList lines_;
    int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
int ClosedPort();

} // namespace zt
