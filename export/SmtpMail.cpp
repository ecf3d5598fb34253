#include "SmtpMail.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "config/Clock.h"

namespace za {

TMailTls ParseMailTls(const QString& text, bool* ok) {
    const QString t = text.trimmed().toLower();
    if (ok) *ok = true;
    if (t == "try") return TMailTls::Try;
    if (t == "verify") return TMailTls::Verify;
    if (t == "off") return TMailTls::Off;
    if (ok) *ok = false;
    return TMailTls::Try;
}

QStringList ParseAddressList(const QString& list) {
    QStringList out;
    for (QString a : list.split(',')) {
        a = a.trimmed();
        const int lt = a.indexOf('<');
        const int gt = a.indexOf('>', lt + 1);
        if (lt >= 0 && gt > lt) a = a.mid(lt + 1, gt - lt - 1).trimmed();
        if (!a.isEmpty()) out << a;
    }
    return out;
}

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A header value on one line: a CR or LF in a setting must not start a header of its own.
QByteArray OneLine(const QString& s) {
    QString t = s;
    t.replace('\r', ' ').replace('\n', ' ');
    return t.toUtf8();
}

// Non-ASCII header text as an RFC 2047 encoded word.
QByteArray HeaderText(const QString& s) {
    const QByteArray utf8 = OneLine(s);
    for (char c : utf8)
        if (uchar(c) >= 0x80) return "=?UTF-8?B?" + utf8.toBase64() + "?=";
    return utf8;
}

QByteArray BodyText(const QString& body) {
    // Line breaks of any convention go out as CR LF.
    QString t = body;
    t.replace("\r\n", "\n").replace('\r', '\n').replace('\n', "\r\n");
    return t.toUtf8();
}

QByteArray DateHeader(const QDateTime& now) {
    // RFC 5322 wants English day and month names whatever the locale.
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int offset = now.offsetFromUtc() / 60;
    const QDate d = now.date();
    const QTime t = now.time();
    return QString::asprintf("%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", days[d.dayOfWeek() - 1], d.day(),
                             months[d.month() - 1], d.year(), t.hour(), t.minute(), t.second(),
                             offset < 0 ? '-' : '+', qAbs(offset) / 60, qAbs(offset) % 60)
        .toLatin1();
}

QByteArray MessageId(const QString& from, const QDateTime& now) {
    QString domain = ParseAddressList(from).value(0).section('@', 1);
    if (domain.isEmpty()) domain = QSysInfo::machineHostName();
    if (domain.isEmpty()) domain = "localhost";
    return "<" + QByteArray::number(now.toMSecsSinceEpoch()) + "." +
           QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "@" + OneLine(domain) + ">";
}

// One curl transfer driven from the Qt event loop: curl tells which sockets
// to watch and when to wake it; the notifiers and the timer hand that back.
class TTransfer {
public:
    TTransfer() : multi_(curl_multi_init()), easy_(curl_easy_init()) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Action(CURL_SOCKET_TIMEOUT, 0); });
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &TTransfer::SocketCb);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &TTransfer::TimerCb);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    }
    ~TTransfer() {
        timer_.stop();
        if (added_) curl_multi_remove_handle(multi_, easy_);
        if (easy_) curl_easy_cleanup(easy_);
        if (multi_) curl_multi_cleanup(multi_);
        // Only now, outside every notifier's own signal, are the notifiers released.
        sockets_.clear();
        retired_.clear();
    }
    bool Valid() const { return multi_ && easy_; }
    CURL* Easy() const { return easy_; }

    // Runs until the transfer ended or aborted() is true; returns curl's result.
    template <class Pred>
    CURLcode Run(Pred aborted, int hardLimitMs) {
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return CURLE_FAILED_INIT;
        added_ = true;
        // curl bounds the session itself; this only guards against a curl that never reports back.
        QTimer limit;
        limit.setSingleShot(true);
        bool overLimit = false;
        QObject::connect(&limit, &QTimer::timeout, [&overLimit] { overLimit = true; });
        limit.start(hardLimitMs);
        while (!done_ && !aborted() && !overLimit)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (done_) return result_;
        // Removed unfinished, curl would still end the message body and wait
        // for the server's answer; without recipients it only closes.
        curl_easy_setopt(easy_, CURLOPT_MAIL_RCPT, nullptr);
        curl_easy_setopt(easy_, CURLOPT_SERVER_RESPONSE_TIMEOUT, 1L);
        return overLimit ? CURLE_OPERATION_TIMEDOUT : CURLE_ABORTED_BY_CALLBACK;
    }

private:
    struct TWatch {
        std::unique_ptr<QSocketNotifier> read, write;
    };

    static int SocketCb(CURL*, curl_socket_t s, int what, void* userp, void*) {
        static_cast<TTransfer*>(userp)->Watch(s, what);
        return 0;
    }
    static int TimerCb(CURLM*, long timeoutMs, void* userp) {
        auto* self = static_cast<TTransfer*>(userp);
        if (timeoutMs < 0) self->timer_.stop();
        else self->timer_.start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
        return 0;
    }

    void Watch(curl_socket_t s, int what) {
        auto it = sockets_.find(s);
        if (what == CURL_POLL_REMOVE) {
            if (it == sockets_.end()) return;
            Retire(it->second.read);
            Retire(it->second.write);
            sockets_.erase(it);
            return;
        }
        TWatch& w = sockets_[s];
        Want(w.read, s, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT, CURL_CSELECT_IN);
        Want(w.write, s, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT, CURL_CSELECT_OUT);
    }
    void Want(std::unique_ptr<QSocketNotifier>& n, curl_socket_t s, QSocketNotifier::Type type, bool on, int ev) {
        if (!on) {
            Retire(n);
            return;
        }
        if (n) return;
        n = std::make_unique<QSocketNotifier>(qintptr(s), type);
        QObject::connect(n.get(), &QSocketNotifier::activated, [this, s, ev] { Action(s, ev); });
        n->setEnabled(true);
    }
    void Retire(std::unique_ptr<QSocketNotifier>& n) {
        // Curl may drop a socket from inside that socket's own notifier signal.
        if (!n) return;
        n->setEnabled(false);
        n->disconnect();
        retired_.push_back(std::move(n));
    }
    void Action(curl_socket_t s, int ev) {
        if (done_) return;
        int running = 0;
        curl_multi_socket_action(multi_, s, ev, &running);
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) {
                done_ = true;
                result_ = m->data.result;
            }
        }
        if (done_) {
            timer_.stop();
            if (auto* d = QAbstractEventDispatcher::instance()) d->wakeUp();
        }
    }

    CURLM* multi_;
    CURL* easy_;
    bool added_ = false;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
    QTimer timer_;
    std::map<curl_socket_t, TWatch> sockets_;
    std::vector<std::unique_ptr<QSocketNotifier>> retired_;
};

// Server answers to commands that are not a mail (there are none here) are dropped.
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

struct TSlist {
    curl_slist* list = nullptr;
    void Add(const QByteArray& s) { list = curl_slist_append(list, s.constData()); }
    ~TSlist() { curl_slist_free_all(list); }
};

struct TMime {
    curl_mime* mime;
    explicit TMime(CURL* easy) : mime(curl_mime_init(easy)) {}
    ~TMime() { curl_mime_free(mime); }
};

} // namespace

TSmtpClient::TSmtpClient(const TClock* clock) : clock_(clock ? clock : &SystemClock()) {}

void TSmtpClient::Abort() {
    aborted_ = true;
    // A transfer sleeping in the event loop wakes up and sees the flag.
    if (auto* d = QAbstractEventDispatcher::instance()) d->wakeUp();
}

bool TSmtpClient::Send(const TSMTPInfo& info, const TSmtpOptions& options, QString* error) {
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    if (aborted_) return fail("Session ended before the mail was sent");
    GlobalInit();

    // Read the attachment now: a file that is missing or unreadable means a
    // mail without it, not a failed mail.
    QByteArray attachment;
    bool hasAttachment = false;
    if (!info.Attachment.isEmpty()) {
        QFile f(info.Attachment);
        if (QFileInfo(info.Attachment).isFile() && f.open(QIODevice::ReadOnly)) {
            attachment = f.readAll();
            hasAttachment = f.error() == QFileDevice::NoError;
        }
    }

    // Released first, before the lists, the message and the buffer it points to.
    auto transfer = std::make_unique<TTransfer>();
    if (!transfer->Valid()) return fail("Could not start the mail transfer");
    CURL* easy = transfer->Easy();

    const bool implicitTls = info.Port == 465;
    QString host = info.Host.trimmed();
    if (host.contains(':') && !host.startsWith('[')) host = "[" + host + "]";
    // The path of the URL is the name the client greets with.
    const QByteArray hello = QUrl::toPercentEncoding(QSysInfo::machineHostName().isEmpty()
                                                         ? QStringLiteral("localhost")
                                                         : QSysInfo::machineHostName());
    const QByteArray url = QByteArray(implicitTls ? "smtps://" : "smtp://") + host.toUtf8() + ":" +
                           QByteArray::number(info.Port) + "/" + hello;

    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(options.ConnectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(options.SessionTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(qMax(1, (options.ResponseTimeoutMs + 999) / 1000)));
    // A connection is never kept: each mail is one session.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);

    const bool verify = options.Tls == TMailTls::Verify;
    if (!implicitTls) {
        curl_easy_setopt(easy, CURLOPT_USE_SSL, options.Tls == TMailTls::Off  ? long(CURLUSESSL_NONE)
                                                : verify                      ? long(CURLUSESSL_ALL)
                                                                              : long(CURLUSESSL_TRY));
    }
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    const QByteArray caFile = QFile::encodeName(options.CaFile);
    if (verify && !options.CaFile.isEmpty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());

    const QByteArray user = info.UserName.toUtf8();
    const QByteArray password = info.Password.toUtf8();
    if (!info.UserName.isEmpty() && !info.Password.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(easy, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }

    // Without a recipient curl would not send a mail at all, yet report success.
    const QStringList to = ParseAddressList(info.MailTo);
    if (to.isEmpty()) return fail("No recipient address");
    const QByteArray from = ParseAddressList(info.From).value(0).toUtf8();
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, from.constData());
    TSlist rcpt;
    for (const QString& a : to) rcpt.Add(OneLine(a));
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, rcpt.list);

    const QDateTime now = clock_->Now();
    TSlist headers;
    headers.Add("Date: " + DateHeader(now));
    headers.Add("Message-ID: " + MessageId(info.From, now));
    headers.Add("From: " + OneLine(info.From));
    headers.Add("To: " + OneLine(to.join(", ")));
    headers.Add("Subject: " + HeaderText(info.Subject));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);

    TMime mime(easy);
    const QByteArray body = BodyText(info.Body);
    curl_mimepart* textPart = curl_mime_addpart(mime.mime);
    curl_mime_data(textPart, body.constData(), size_t(body.size()));
    curl_mime_type(textPart, "text/plain; charset=utf-8");
    curl_mime_encoder(textPart, "quoted-printable");
    if (hasAttachment) {
        curl_mimepart* file = curl_mime_addpart(mime.mime);
        curl_mime_data(file, attachment.constData(), size_t(attachment.size()));
        curl_mime_filename(file, QFileInfo(info.Attachment).fileName().toUtf8().constData());
        curl_mime_type(file, "application/octet-stream");
        curl_mime_encoder(file, "base64");
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime.mime);

    ++depth_;
    const CURLcode rc = transfer->Run([this] { return aborted_; }, options.SessionTimeoutMs + 2000);
    --depth_;
    QString text;
    if (rc == CURLE_ABORTED_BY_CALLBACK && aborted_) {
        text = "Session ended before the mail was sent";
    } else if (rc != CURLE_OK) {
        text = QString::fromLocal8Bit(errbuf).trimmed();
        if (text.isEmpty()) {
            // A refused login leaves the buffer empty: the server's code says why.
            long response = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response);
            text = QString::fromUtf8(curl_easy_strerror(rc));
            if (response > 0) text += QString(" (server response %1)").arg(response);
        }
    }
    transfer.reset();
    if (rc == CURLE_OK) return true;
    return fail(text);
}

} // namespace za
