#pragma once
// One SMTP session that sends one message, over libcurl. The transfer runs in
// a nested event loop on the GUI thread, so serial data, acknowledgements and
// timers go on while a slow or silent server is waited for.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace za {

class TClock;

// What a mail is made of: the scheduled mails fill it from the saved settings,
// the test mail from the settings dialog's current fields.
struct TSMTPInfo {
    QString Host;
    int Port = 25;
    QString UserName;
    QString Password;
    QString From;
    QString MailTo;        // comma-separated address list
    QString Subject;
    QString Body;
    QString Attachment;    // file path; empty or missing: no attachment
    bool IsTest = false;
};

// MAIL/TLS: try = STARTTLS when offered, certificate not checked; verify =
// STARTTLS required and the certificate checked; off = plain text.
enum class TMailTls { Try, Verify, Off };
// Parses the key's value (case-insensitive); ok is false for anything else, which gives Try.
TMailTls ParseMailTls(const QString& text, bool* ok = nullptr);

struct TSmtpOptions {
    TMailTls Tls = TMailTls::Try;
    QString CaFile;                 // MAIL/CAFILE: certificates for verify; empty: the system's store
    int ConnectTimeoutMs = 1000;    // name look-up and TCP connect
    int ResponseTimeoutMs = 15000;  // one server answer; also the whole SMTP handshake
    int SessionTimeoutMs = 30000;   // the whole session up to QUIT (a silent QUIT adds 5 s)
    int ImplicitTlsPort = 465;      // TLS from the first byte (smtps) on this port
};

// The URL libcurl is given: smtps:// on the implicit-TLS port, an IPv6
// address in brackets, the PC's name as the path (the name it greets with).
QByteArray SmtpUrl(const QString& host, int port, const TSmtpOptions& options);

// The recipient addresses of a comma-separated list, empty entries left out;
// "Name <a@b>" gives "a@b".
QStringList ParseAddressList(const QString& list);

// Sends one message per session: Date, Message-ID, From, To and Subject
// headers, the body as text part and the attachment (when the file exists)
// as file part. One mail at a time: a test mail started from a dialog while
// a scheduled mail waits for its server goes out after it.
class TSmtpClient {
public:
    explicit TSmtpClient(const TClock* clock = nullptr);

    // Sends one message. False: error holds the text for the event log (never
    // the password). The event loop runs meanwhile, also while libcurl waits
    // for an answer on its own, but without user input while it does.
    bool Send(const TSMTPInfo& info, const TSmtpOptions& options, QString* error);

    // The session is ending: a running transfer stops at once and later ones
    // fail without connecting.
    void Abort();
    bool Aborted() const { return aborted_; }
    bool Busy() const { return depth_ > 0; }

private:
    const TClock* clock_;
    bool aborted_ = false;
    int depth_ = 0;
};

} // namespace za
