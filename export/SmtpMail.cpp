#include "SmtpMail.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <ctime>
#include <curl/curl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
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

// Calls into libcurl now on the stack, over all transfers. libcurl must not
// be entered again from an event that is handled inside one of its callbacks.
int gCurlDepth = 0;
// Transfers started and not ended: mails go out one at a time.
int gActiveTransfers = 0;

// libcurl answers the end of the message body and QUIT in waits of its own
// (poll calls of up to a second, the progress function called between them).
// The progress function runs the event loop; this timer makes those calls
// come every few milliseconds instead of every second.
constexpr int kWakeMs = 10;
// A server that does not answer QUIT: the message was settled before it, so
// the connection is left after this long.
constexpr int kQuitGraceMs = 5000;

extern "C" void WakeSignal(int) {}

// A signal aimed at this thread every kWakeMs while armed: it ends libcurl's
// poll early, which libcurl takes as a wait that ran out. Armed only while
// libcurl runs (never while the event loop runs application code); the
// handler does nothing and restarts every call that can be restarted.
class TWakeTimer {
public:
    TWakeTimer() {
        static const int sig = [] {
            const int s = SIGRTMIN + 6;
            struct sigaction sa = {};
            sa.sa_handler = WakeSignal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            return ::sigaction(s, &sa, nullptr) == 0 ? s : -1;
        }();
        if (sig < 0) return;
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        struct sigevent ev = {};
        ev.sigev_notify = SIGEV_THREAD_ID;
        ev.sigev_signo = sig;
        ev._sigev_un._tid = ::gettid();
        ok_ = ::timer_create(CLOCK_MONOTONIC, &ev, &timer_) == 0;
    }
    ~TWakeTimer() {
        if (ok_) ::timer_delete(timer_);
    }
    TWakeTimer(const TWakeTimer&) = delete;
    TWakeTimer& operator=(const TWakeTimer&) = delete;
    void Arm(bool on) {
        if (!ok_) return;
        struct itimerspec when = {};
        if (on) when.it_value.tv_nsec = when.it_interval.tv_nsec = kWakeMs * 1000000L;
        ::timer_settime(timer_, 0, &when, nullptr);
    }

private:
    bool ok_ = false;
    timer_t timer_{};
};

// One curl transfer driven from the Qt event loop: curl tells which sockets
// to watch and when to wake it; the notifiers and the timer hand that back.
// Where curl waits on its own, its progress function keeps the event loop
// going (without user input, so no dialog opens on top of the wait).
class TTransfer {
public:
    explicit TTransfer(std::function<bool()> aborted)
        : aborted_(std::move(aborted)), multi_(curl_multi_init()), easy_(curl_easy_init()) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Action(CURL_SOCKET_TIMEOUT, 0); });
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &TTransfer::SocketCb);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &TTransfer::TimerCb);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
        if (easy_) {
            curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &TTransfer::ProgressCb);
            curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
            // The debug function tells when QUIT has gone out; it needs VERBOSE.
            curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, &TTransfer::DebugCb);
            curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, this);
            curl_easy_setopt(easy_, CURLOPT_VERBOSE, 1L);
        }
    }
    ~TTransfer() {
        stopping_ = true;
        timer_.stop();
        Release();
        InCurl([this] {
            if (added_) curl_multi_remove_handle(multi_, easy_);
            if (easy_) curl_easy_cleanup(easy_);
            if (multi_) curl_multi_cleanup(multi_);
            return 0;
        });
        // Only now, outside every notifier's own signal, are the notifiers released.
        sockets_.clear();
        retired_.clear();
    }
    TTransfer(const TTransfer&) = delete;
    TTransfer& operator=(const TTransfer&) = delete;

    bool Valid() const { return multi_ && easy_; }
    CURL* Easy() const { return easy_; }
    bool OverLimit() const { return overLimit_; }
    bool NotConnected() const { return notConnected_; }

    // Runs until the transfer ended, the session ends, the server could not
    // be reached within connectMs or hardLimitMs passed; returns curl's result.
    CURLcode Run(int connectMs, int hardLimitMs) {
        if (InCurl([this] { return curl_multi_add_handle(multi_, easy_); }) != CURLM_OK) return CURLE_FAILED_INIT;
        added_ = true;
        active_ = true;
        ++gActiveTransfers;
        // curl's own connect time-out would take in the whole SMTP handshake
        // (greeting, STARTTLS, login), which a slow link or a busy relay
        // cannot always finish in a second; that part has the response time-out.
        QTimer connectCheck;
        connectCheck.setSingleShot(true);
        QObject::connect(&connectCheck, &QTimer::timeout, [this] {
            curl_off_t connected = 0;
            curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connected);
            if (connected == 0 && !done_) notConnected_ = true;
        });
        connectCheck.start(connectMs);
        // curl bounds the session itself; this only guards against a curl that never reports back.
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [this] { overLimit_ = true; });
        limit.start(hardLimitMs);
        while (!done_ && !Stopped())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (done_) return result_;
        stopping_ = true;
        Release();
        // Removed unfinished, curl would still end the message body and wait
        // for the server's answer; without recipients it only closes.
        curl_easy_setopt(easy_, CURLOPT_MAIL_RCPT, nullptr);
        curl_easy_setopt(easy_, CURLOPT_SERVER_RESPONSE_TIMEOUT, 1L);
        return overLimit_ || notConnected_ ? CURLE_OPERATION_TIMEDOUT : CURLE_ABORTED_BY_CALLBACK;
    }

private:
    struct TWatch {
        std::unique_ptr<QSocketNotifier> read, write;
    };

    template <class F>
    auto InCurl(F call) -> decltype(call()) {
        ++gCurlDepth;
        sincePump_.start();
        wake_.Arm(true);
        auto r = call();
        wake_.Arm(false);
        --gCurlDepth;
        return r;
    }

    // No longer counted as the mail on its way.
    void Release() {
        if (!active_) return;
        active_ = false;
        --gActiveTransfers;
        if (auto* d = QAbstractEventDispatcher::instance()) d->wakeUp();
    }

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
    static int ProgressCb(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<TTransfer*>(userp)->Progress();
    }
    static int DebugCb(CURL*, curl_infotype type, char* data, size_t size, void* userp) {
        auto* self = static_cast<TTransfer*>(userp);
        if (type == CURLINFO_HEADER_OUT && size >= 4 && qstrnicmp(data, "QUIT", 4) == 0 && !self->quitSent_) {
            self->quitSent_ = true;
            self->sinceQuit_.start();
        }
        return 0;
    }

    // Non-zero ends what curl is doing: the session ends, a guard ran out, or
    // QUIT has waited long enough (curl then keeps the transfer's result).
    int Progress() {
        if (Stopped()) return 1;
        if (quitSent_ && sinceQuit_.elapsed() >= kQuitGraceMs) return 1;
        // Called as part of curl's normal work too: only a wait needs the loop.
        if (sincePump_.elapsed() < kWakeMs / 2) return 0;
        wake_.Arm(false);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        sincePump_.start();
        wake_.Arm(true);
        return Stopped() ? 1 : 0;
    }
    bool Stopped() const { return stopping_ || overLimit_ || notConnected_ || aborted_(); }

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
        if (done_ || stopping_) return;
        if (gCurlDepth > 0) {
            // Inside curl already, in a wait of this transfer or of another:
            // a socket is reported again by its notifier, a time-out is retried.
            if (s == CURL_SOCKET_TIMEOUT) timer_.start(kWakeMs);
            return;
        }
        int running = 0;
        InCurl([&] { return curl_multi_socket_action(multi_, s, ev, &running); });
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) {
                done_ = true;
                result_ = m->data.result;
            }
        }
        if (done_) {
            timer_.stop();
            Release();
        }
    }

    std::function<bool()> aborted_;
    CURLM* multi_;
    CURL* easy_;
    bool added_ = false;
    bool active_ = false;
    bool done_ = false;
    bool stopping_ = false;
    bool overLimit_ = false;
    bool notConnected_ = false;
    bool quitSent_ = false;
    CURLcode result_ = CURLE_OK;
    QTimer timer_;
    TWakeTimer wake_;
    QElapsedTimer sincePump_;
    QElapsedTimer sinceQuit_;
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

QByteArray SmtpUrl(const QString& host, int port, const TSmtpOptions& options) {
    const bool implicitTls = port == options.ImplicitTlsPort;
    QString h = host.trimmed();
    if (h.contains(':') && !h.startsWith('[')) h = "[" + h + "]";
    // The path of the URL is the name the client greets with.
    const QString self = QSysInfo::machineHostName().isEmpty() ? QStringLiteral("localhost") : QSysInfo::machineHostName();
    return QByteArray(implicitTls ? "smtps://" : "smtp://") + h.toUtf8() + ":" + QByteArray::number(port) + "/" +
           QUrl::toPercentEncoding(self);
}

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

    // One mail at a time. Another one may be on its way from a loop further
    // down (a test mail started while a scheduled one waits for its server):
    // that one ends first. From inside a wait of libcurl it cannot end first.
    if (gCurlDepth > 0) return fail("Another mail is being sent");
    if (gActiveTransfers > 0) {
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        poll.start(100);
        while (gActiveTransfers > 0 && !aborted_ && waited.elapsed() < options.SessionTimeoutMs + kQuitGraceMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (aborted_) return fail("Session ended before the mail was sent");
        if (gActiveTransfers > 0) return fail("Another mail is being sent");
    }

    // Released first, before the lists, the message and the buffer it points to.
    auto transfer = std::make_unique<TTransfer>([this] { return aborted_; });
    if (!transfer->Valid()) return fail("Could not start the mail transfer");
    CURL* easy = transfer->Easy();

    const bool implicitTls = info.Port == options.ImplicitTlsPort;
    const QByteArray url = SmtpUrl(info.Host, info.Port, options);

    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(options.ConnectTimeoutMs, options.ResponseTimeoutMs)));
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
    const CURLcode rc = transfer->Run(options.ConnectTimeoutMs, options.SessionTimeoutMs + kQuitGraceMs + 2000);
    --depth_;
    QString text;
    if (rc == CURLE_ABORTED_BY_CALLBACK && aborted_) {
        text = "Session ended before the mail was sent";
    } else if (rc != CURLE_OK && transfer->NotConnected()) {
        text = QString("Could not connect to %1 port %2 within %3 ms")
                   .arg(info.Host.trimmed())
                   .arg(info.Port)
                   .arg(options.ConnectTimeoutMs);
    } else if (rc != CURLE_OK && transfer->OverLimit()) {
        text = QString::fromUtf8(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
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
