/*
 * Decides when log files are mailed and sends them through one SMTP client. RunChecks, called on
 * each tick, first runs the new-log-file check and then four period checks. Each period check
 * compares the clock with a stamp kept in TSettings and mails the current log file when a boundary
 * was crossed. It then moves the stamp and calls SaveSettings. An abort during a send leaves the
 * stamp or OldLogFileName unchanged, so the mail is due again at the next start; other send
 * failures are logged and count as done.
 */
#include "MailScheduler.h"

#include <cmath>

#include "config/Clock.h"
#include "config/Settings.h"
#include "logdata/EventLog.h"

namespace za {

// Example: when 1 January is a Sunday, dayOfWeek is 7 and firstMonday is 1. On 2 January days is
// 1, so mondays is 1 and the result is week 2. 1 January itself is always week 1.
int WeekNumber(TDateTime date) {
    const QDate d = ToQDate(date);
    const QDate jan1(d.year(), 1, 1);
    const int days = int(jan1.daysTo(d));                  // 0 on 1 January
    // Days from 1 January to the first Monday after it: 7 when it is a Monday, 1 when a Sunday.
    const int firstMonday = 8 - jan1.dayOfWeek();
    const int mondays = days >= firstMonday ? (days - firstMonday) / 7 + 1 : 0;
    return 1 + mondays;
}

// Holds one period check: the TSettings member with its stamp, the recipient bit, the boundary
// test and two log texts. logText is completed with the recipient list and ")".
struct TMailScheduler::TPeriod {
    TDateTime TSettings::*stamp;
    int bit;
    bool (*boundary)(TDateTime now, TDateTime stamp);
    const char* resetText;
    const char* logText;
};

// The SMTP client gets the same clock, so its Date and Message-ID headers follow a test clock too.
TMailScheduler::TMailScheduler(TEventLog& log, TSettings& settings, const TClock& clock)
    : log_(log), settings_(settings), clock_(clock), client_(&clock) {}

// Text in MAIL/TLS that is not recognised parses as Try. The time-outs are the 15 s and 30 s
// defaults unless SetTimeouts changed them.
TSmtpOptions TMailScheduler::Options() const {
    TSmtpOptions o;
    o.Tls = ParseMailTls(settings_.MailTls);
    o.CaFile = settings_.MailCaFile;
    o.ResponseTimeoutMs = responseTimeoutMs_;
    o.SessionTimeoutMs = sessionTimeoutMs_;
    return o;
}

void TMailScheduler::SetTimeouts(int responseMs, int sessionMs) {
    responseTimeoutMs_ = responseMs;
    sessionTimeoutMs_ = sessionMs;
}

QString TMailScheduler::RecipientList(int bit) const {
    // Addresses as stored: an empty one first vanishes, one after others leaves ", ".
    QString list;
    for (int i = 0; i < 6; ++i) {
        if (!(settings_.MailEnable[i] & bit)) continue;
        if (list.isEmpty()) list = settings_.MailAddress[i];
        else list += ", " + settings_.MailAddress[i];
    }
    return list;
}

void TMailScheduler::RunChecks() {
    // A test mail on its way: the checks wait for the next tick.
    if (client_.Busy()) return;
    // A session end during a mail leaves the remaining checks to the next start.
    void (TMailScheduler::*checks[])() = {&TMailScheduler::CheckNewLogFileMail, &TMailScheduler::CheckHourMail,
                                          &TMailScheduler::CheckDayMail, &TMailScheduler::CheckWeekMail,
                                          &TMailScheduler::CheckMonthMail};
    // The new-log-file check runs first, so a finished file is mailed before the period checks
    // mail the current one. Aborted is tested before each check because an abort can arrive while
    // the previous check is sending.
    for (auto check : checks) {
        if (client_.Aborted()) return;
        (this->*check)();
    }
}

void TMailScheduler::CheckNewLogFileMail() {
    const QString current = CurrentLogFileName ? CurrentLogFileName() : QString();
    // Nothing happens while the name is unchanged. When OldLogFileName is empty, as on first use,
    // the current name is only recorded and no mail is sent.
    if (settings_.OldLogFileName == current) return;
    const QString list = RecipientList(MailOnNewLogFile);
    if (!list.isEmpty() && !settings_.OldLogFileName.isEmpty()) {
        // Not mailed after all: the finished file goes out at the next start.
        if (!SendLogFileMail(list, settings_.OldLogFileName) && client_.Aborted()) return;
        log_.Log("Mail: New log file name (" + list + ")", 6);
    }
    // Also reached when no slot has the bit, or when the send failed without an abort. The
    // finished file is then not mailed again.
    settings_.OldLogFileName = current;
    if (SaveSettings) SaveSettings();
}

void TMailScheduler::CheckPeriod(const TPeriod& p) {
    const TDateTime now = clock_.NowDT();
    TDateTime& stamp = settings_.*p.stamp;
    // A stamp in the future, as after the clock was set back, is pulled to now. This also makes
    // the boundary test false this time, so the period restarts from now.
    if (stamp > now) {
        stamp = now;
        log_.Log(p.resetText, 6);
    }
    if (!p.boundary(now, stamp)) return;
    const QString list = RecipientList(p.bit);
    const QString current = CurrentLogFileName ? CurrentLogFileName() : QString();
    if (!list.isEmpty() && !current.isEmpty()) {
        // The stamp stays, so the mail is due again at the next start.
        if (!SendLogFileMail(list, current) && client_.Aborted()) return;
        log_.Log(p.logText + list + ")", 6);
    }
    // Reached after a sent mail, after a failure without an abort, or when there are no recipients
    // or no log file. In each of these cases the period is marked done.
    stamp = now;
    if (SaveSettings) SaveSettings();
}

namespace {
// Compares hour slots, not elapsed time. With TDateTime in days, 10:59 and 11:01 fall in slots one
// apart, so two minutes can be enough.
bool HourBoundary(TDateTime now, TDateTime stamp) {
    return std::trunc(now * 24) - std::trunc(stamp * 24) >= 1;
}
bool DayBoundary(TDateTime now, TDateTime stamp) { return std::trunc(now) - std::trunc(stamp) >= 1; }
bool WeekBoundary(TDateTime now, TDateTime stamp) { return WeekNumber(now) != WeekNumber(stamp); }
bool MonthBoundary(TDateTime now, TDateTime stamp) {
    return SplitDateTime(now).month != SplitDateTime(stamp).month;
}
} // namespace

void TMailScheduler::CheckHourMail() {
    CheckPeriod({&TSettings::LastHourMail, MailEveryHour, &HourBoundary,
                 "Mail: Hour - Resetting time stamp of last mail", "Mail: Hour ("});
}
void TMailScheduler::CheckDayMail() {
    CheckPeriod({&TSettings::LastDayMail, MailEveryDay, &DayBoundary,
                 "Mail: Day - Resetting time stamp of last mail", "Mail: Day ("});
}
void TMailScheduler::CheckWeekMail() {
    CheckPeriod({&TSettings::LastWeekMail, MailEveryWeek, &WeekBoundary,
                 "Mail: Week - Resetting time stamp of last mail", "Mail: Week ("});
}
void TMailScheduler::CheckMonthMail() {
    CheckPeriod({&TSettings::LastMonthMail, MailEveryMonth, &MonthBoundary,
                 "Mail: Month - Resetting time stamp of last mail", "Mail: Month ("});
}

// Server, login, sender, subject and body come from the saved settings; only the recipients and
// the attachment vary.
bool TMailScheduler::SendLogFileMail(const QString& recipients, const QString& attachment) {
    TSMTPInfo info;
    info.Host = settings_.MailServer;
    info.Port = settings_.MailPort;
    info.UserName = settings_.MailUserName;
    info.Password = settings_.MailPassword;
    info.From = settings_.MailFrom;
    info.MailTo = recipients;
    info.Subject = settings_.MailSubject;
    info.Body = settings_.MailBody;
    info.Attachment = attachment;
    info.IsTest = false;
    return SendMail(info);
}

// The failure text gets the recipients and the attachment, and its first CR LF is removed. Test
// mails are logged at level 5, scheduled ones at level 11.
bool TMailScheduler::SendMail(const TSMTPInfo& info) {
    QString error;
    if (client_.Send(info, Options(), &error)) return true;
    QString text = "Mail: " + error + " (MailTo:" + info.MailTo;
    if (!info.Attachment.isEmpty()) text += " - " + info.Attachment;
    text += ")";
    const int crlf = text.indexOf("\r\n");
    if (crlf >= 0) text.remove(crlf, 2);
    log_.Log(text, info.IsTest ? 5 : 11);
    return false;
}

// Takes the dialog's fields instead of settings_. It sends no attachment, and the body is fixed
// text.
bool TMailScheduler::SendTestMail(const TMailSettings& fields, const QString& mailTo) {
    TSMTPInfo info;
    info.Host = fields.Server;
    info.Port = fields.Port;
    info.UserName = fields.UserName;
    info.Password = fields.Password;
    info.From = fields.From;
    info.MailTo = mailTo;
    info.Subject = fields.Subject;
    info.Body = "This is a test of ZentrellApp SMTP settings";
    info.IsTest = true;
    return SendMail(info);
}

} // namespace za
