// How long one mail to a misbehaving SMTP server holds the GUI thread, with
// the program's real time-outs. The server (tests/support/smtp_server.py,
// aiosmtpd under /usr/bin/python3) never greets, takes the message body and
// never answers it, or accepts the message and never answers QUIT.
//
// Measured while the mail runs:
//  - the longest gap between two ticks of a 5 ms QTimer (the event loop's
//    longest absence; an idle loop gives a few ms),
//  - the longest time from a LogRecord frame written to a pseudo-terminal to
//    its Ack coming back, with the real port, link and record handler on the
//    GUI thread and a counter thread on the other end that sends the next
//    record 20 ms after each Ack (the counter is not the program: a thread
//    stands in for the hardware).
//
// Usage: bench_mail [greet] [data] [quit]   (all three when none is given)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "BenchSupport.h"
#include "config/Clock.h"
#include "config/IniFile.h"
#include "config/Settings.h"
#include "export/MailScheduler.h"
#include "link/ComPort.h"
#include "link/CounterLink.h"
#include "logdata/EventLog.h"
#include "logdata/LogStore.h"
#include "logdata/RecordHandler.h"
#include "logdata/Spool.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using zb::RecordFrame;
using zb::THandlers;
using zb::TSilentBoxes;

// The counter's side of the line: one record at a time, the next 20 ms after
// the Ack of the last one.
class TCounterThread {
public:
    explicit TCounterThread(int master) : master_(master) {}
    void Start() {
        stop_ = false;
        finished_ = false;
        worst_ = 0;
        acked_ = 0;
        thread_ = std::thread([this] { Run(); });
    }
    // The record on the line when the mail ended still counts: the event loop
    // runs until its Ack is back.
    void Stop() {
        stop_ = true;
        while (!finished_) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (thread_.joinable()) thread_.join();
    }
    double WorstAckMs() const { return worst_; }
    int Acked() const { return acked_; }

private:
    void Run() {
        while (!stop_) {
            const int i = n_++;
            const QByteArray frame = RecordFrame(i % 24, 1 + i / 24 % 28, 1 + i / 672 % 12, 2012 + i / 8064, i % 50, 1, 2);
            if (::write(master_, frame.constData(), size_t(frame.size())) != frame.size()) break;
            const Clock::time_point sent = Clock::now();
            int got = 0;
            uint8_t ack[5];
            while (got < 5 && Ms(Clock::now() - sent) < 120000) {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 5) > 0) {
                    const ssize_t r = ::read(master_, ack + got, size_t(5 - got));
                    if (r > 0) got += int(r);
                }
            }
            if (got == 5) {
                worst_ = std::max<double>(worst_, Ms(Clock::now() - sent));
                ++acked_;
            }
            if (got < 5) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        finished_ = true;
    }
    int master_;
    int n_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<double> worst_{0};
    std::atomic<int> acked_{0};
};

// The longest gap between ticks of a 5 ms timer while work() runs.
struct TTicks {
    double worstMs = 0;
    QTimer timer;
    Clock::time_point last;
    TTicks() {
        timer.setInterval(5);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            worstMs = std::max(worstMs, Ms(now - last));
            last = now;
        });
    }
    void Start() {
        worstMs = 0;
        last = Clock::now();
        timer.start();
    }
    void Stop() {
        worstMs = std::max(worstMs, Ms(Clock::now() - last));
        timer.stop();
    }
};

// The test SMTP server in one of its stall modes; returns its port.
int StartServer(QProcess& p, const QString& mode, const QString& spool) {
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start("/usr/bin/python3", {QStringLiteral(ZA_SOURCE_DIR) + "/tests/support/smtp_server.py", "--spool", spool,
                                 "--stall", mode});
    if (!p.waitForStarted(5000)) return 0;
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains('\n') && t.elapsed() < 10000) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    return out.startsWith("PORT ") ? out.mid(5, out.indexOf('\n') - 5).toInt() : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList modes;
    for (int i = 1; i < argc; ++i) modes << QString::fromLocal8Bit(argv[i]);
    if (modes.isEmpty()) modes = QStringList{"greet", "data", "quit"};

    QTemporaryDir dir;
    za::TFixedClock clock(QDateTime(QDate(2011, 12, 31), QTime(12, 0)));
    TSilentBoxes boxes;
    za::TEventLog log(&boxes, &clock);
    log.SetFileName(dir.filePath("zentrellapp.log"));
    za::TIniFile ini(dir.filePath("zentrellapp.ini"));
    za::TLogData data(&log);
    za::TRecordSettings rs;
    rs.LogFilePath = dir.path();
    rs.LogFilePrefix = "LOG";
    rs.LogFileExt = ".LOG";
    za::TSpool spool(dir.filePath("zentrellapp.spool"));
    za::TRecordHandler records(log, ini, data.Store(), spool, clock, rs);
    records.StartLogFile();

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    termios tio{};
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    za::TComPort port;
    port.DeviceOverride = QString::fromLatin1(ptsname(master));
    QString err;
    if (!port.SetOpen(true, &err)) {
        std::fprintf(stderr, "bench_mail: %s\n", qPrintable(err));
        return 1;
    }
    za::TCounterLink link(&port, &clock);
    THandlers handlers;
    handlers.records = &records;
    link.SetHandlers(&handlers);
    records.SendAck = [&] { link.SendAck(); };
    link.SetRunning(true);

    za::TSettings settings;
    settings.MailServer = "127.0.0.1";
    settings.MailFrom = "logger@shop.example";
    settings.MailSubject = "Counts";
    za::TMailScheduler mail(log, settings, clock);   // the program's own time-outs

    TCounterThread counter(master);
    TTicks ticks;
    std::printf("%-44s %10s %14s %14s %8s %s\n", "case", "mail ms", "max tick gap", "max Ack ms", "Acks", "result");

    auto run = [&](const char* name, const std::function<QString()>& work) {
        counter.Start();
        ticks.Start();
        const Clock::time_point begin = Clock::now();
        const QString result = work();
        const double took = Ms(Clock::now() - begin);
        ticks.Stop();
        counter.Stop();
        std::printf("%-44s %10.0f %14.1f %14.1f %8d %s\n", name, took, ticks.worstMs, counter.WorstAckMs(),
                    counter.Acked(), qPrintable(result));
        std::fflush(stdout);
    };

    run("idle event loop, 3 s", [] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        return QString("-");
    });

    for (const QString& mode : modes) {
        QProcess server;
        const int serverPort = StartServer(server, mode, dir.path());
        if (serverPort <= 0) {
            std::fprintf(stderr, "bench_mail: the SMTP server (%s) did not start\n", qPrintable(mode));
            return 1;
        }
        const QString name = mode == "greet" ? "server never greets"
                             : mode == "data" ? "server stalls after the message body"
                                              : "server stalls at QUIT";
        run(qPrintable(name), [&] {
            za::TSMTPInfo info;
            info.Host = "127.0.0.1";
            info.Port = serverPort;
            info.From = "logger@shop.example";
            info.MailTo = "a@shop.example";
            info.Subject = "Counts";
            info.Body = "Body";
            if (mail.SendMail(info)) return QString("sent");
            // The entry the failure left in the event-log file.
            QFile f(log.FileName());
            f.open(QIODevice::ReadOnly);
            const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
            return "failed: " + QString::fromUtf8(lines.last().trimmed()).section(" - ", 1);
        });
        server.kill();
        server.waitForFinished(5000);
    }
    port.SetOpen(false);
    ::close(master);
    return 0;
}
