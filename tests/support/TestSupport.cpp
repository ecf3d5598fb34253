/*
 * Test helpers: a channel that records boxes, a self-deleting scratch folder, byte-exact file
 * reading and writing, and an independent frame builder. It also reads spreadsheets through a
 * Python child, waits while running the event loop, runs a function in an unprivileged child
 * process and scripts modal dialogs. WaitUntil is the polling primitive that other support code
 * builds on.
 */
#include "TestSupport.h"
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zt {

void TRecordingChannel::ShowBox(za::TBoxKind kind, const QString& text) {
    boxes.push_back({kind, text});
    // The callback runs after the box is recorded, so it already sees it in boxes.
    if (whileOpen) whileOpen();
}

QStringList TRecordingChannel::Texts() const {
    QStringList out;
    for (const auto& b : boxes) out << b.text;
    return out;
}

// The folder and its contents are deleted when the TScratchDir is destroyed.
TScratchDir::TScratchDir() { dir_.setAutoRemove(true); }

QString ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    // Latin-1 maps each byte to one character, so no byte is lost or rejected when decoding.
    return QString::fromLatin1(f.readAll());
}

QStringList ReadLines(const QString& path) {
    QString all = ReadAll(path);
    // Example: "a\r\nb\n" becomes "a\nb\n", which splits to ["a","b",""], and the empty last item
    // is then dropped. An empty file gives no lines.
    all.replace("\r\n", "\n");
    QStringList lines = all.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // If the file cannot be opened, nothing is written and nothing is reported.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

QByteArray Frame(uint8_t type, const QByteArray& payload) {
    QByteArray f;
    // The length byte counts the payload plus the five framing bytes, so a 3-byte payload gives 8.
    f.append(char(0x02)).append(char(payload.size() + 5)).append(char(type)).append(payload);
    // The sum starts at 0x03 to count the ETX that is appended after the checksum.
    int sum = 0x03;
    for (char b : f) sum += uint8_t(b);
    // Example: type 0x10 with no payload gives 0x03+0x02+0x05+0x10 = 26, so the checksum is 230
    // and all five bytes sum to 256, which is 0 mod 256.
    f.append(char((256 - sum % 256) % 256)).append(char(0x03));
    return f;
}

QJsonArray ReadSpreadsheet(const QString& file) {
    static const char* kXlrd = R"(
import os, sys, json, xlrd
s = xlrd.open_workbook(sys.argv[1], logfile=open(os.devnull, "w"), encoding_override="latin-1").sheet_by_index(0)
print(json.dumps([[s.cell_value(r, c) for c in range(s.ncols)] for r in range(s.nrows)]))
)";
    static const char* kOpenpyxl = R"(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(json.dumps([[c.value for c in row] for row in ws.iter_rows()]))
)";
    QProcess p;
    // Debian's readers import only under Debian's own interpreter.
    p.start("/usr/bin/python3", {"-c", file.endsWith(".xlsx") ? kOpenpyxl : kXlrd, file});
    if (!p.waitForFinished(30000)) {
        ADD_FAILURE() << "spreadsheet reader did not finish";
        return {};
    }
    // The output is parsed even after a nonzero exit; standard error is attached to the failure
    // message.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        // A last check after the deadline lets a predicate that turns true just at the timeout
        // still count.
        if (t.elapsed() > timeoutMs) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

QString AsUnprivileged(const std::function<QString()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return "<pipe failed>";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Privileges are only dropped when running as root, with the groups and the gid changed
        // before setuid while that is still allowed. A failure exits with 2, which the parent
        // reports as "<child failed>".
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        // fn runs in a forked copy, so only its returned string reaches the parent, through the
        // pipe.
        const QByteArray out = fn().toUtf8();
        if (write(fds[1], out.constData(), size_t(out.size())) < 0) _exit(3);
        _exit(0);
    }
    // The parent closes its write end so that read sees end of file once the child exits.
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

void WhenShown(QDialog& dialog, std::function<void()> script) {
    struct TFilter : QObject {
        std::function<void()> run;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Show && run) {
                // run is moved out and cleared, so the script runs only on the first Show.
                auto once = std::move(run);
                run = nullptr;
                // The zero-delay timer runs the script after showing finishes, inside the dialog's
                // modal loop; using the dialog as context drops the call if the dialog is
                // destroyed first.
                QTimer::singleShot(0, parent(), once);
            }
            return false;
        }
    };
    auto* f = new TFilter;
    // The filter is owned by the dialog and deleted with it.
    f->setParent(&dialog);
    f->run = [&dialog, script] {
        script();
        // Rejecting a still-visible dialog makes its exec() return, so the test never hangs.
        if (dialog.isVisible()) dialog.reject();
    };
    dialog.installEventFilter(f);
}

} // namespace zt
