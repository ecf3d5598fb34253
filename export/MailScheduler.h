#pragma once
// Mails log files to the six recipients: a finished log file, and the current
// one at every new hour, day, week and month. Polled by the application's
// one-second tick; runs on the clock it is given, so tests can step it over
// period boundaries. No widgets.
#include <QString>
#include <functional>
#include "SmtpMail.h"
#include "config/DateTime.h"

namespace za {

class TClock;
class TEventLog;
struct TSettings;

// Event bits of MAIL/ENABLE<i>.
enum : int {
    MailOnNewLogFile = 1,
    MailEveryHour = 2,
    MailEveryDay = 4,
    MailEveryWeek = 8,
    MailEveryMonth = 16,
};

// Week of the year for the weekly mail: 1 on 1 January, one more at every
// Monday after it (not the ISO week).
int WeekNumber(TDateTime date);

// The server fields of the settings dialog, saved or not, for a test mail.
struct TMailSettings {
    QString Server;
    int Port = 25;
    QString UserName;
    QString Password;
    QString From;
    QString Subject;
};

class TMailScheduler {
public:
    // settings: the program's settings (mail keys, TIME stamps, OLDLOGFILENAME);
    // all three must outlive the scheduler.
    TMailScheduler(TEventLog& log, TSettings& settings, const TClock& clock);

    // The current log file name, and the program's SaveSettings.
    std::function<QString()> CurrentLogFileName;
    std::function<void()> SaveSettings;

    // The five checks in their order; stops early when the session ends during
    // a mail, and waits for the next tick while a test mail is on its way.
    void RunChecks();
    void CheckNewLogFileMail();
    void CheckHourMail();
    void CheckDayMail();
    void CheckWeekMail();
    void CheckMonthMail();

    // Addresses of the slots that have the bit, in slot order, joined by ", ".
    QString RecipientList(int bit) const;

    bool SendLogFileMail(const QString& recipients, const QString& attachment);
    // One session; a failure is logged ("Mail: ..."), never thrown. True when sent.
    bool SendMail(const TSMTPInfo& info);
    // The test mail with the dialog's unsaved fields to one address; nothing is saved.
    bool SendTestMail(const TMailSettings& fields, const QString& mailTo);

    // The session ends: a running mail stops and no new one starts.
    void Abort() { client_.Abort(); }
    bool Aborted() const { return client_.Aborted(); }
    bool Sending() const { return client_.Busy(); }

    // MAIL/TLS and MAIL/CAFILE come from the settings; the time-outs may be
    // shortened (tests).
    TSmtpOptions Options() const;
    void SetTimeouts(int responseMs, int sessionMs);

private:
    struct TPeriod;
    void CheckPeriod(const TPeriod& p);

    TEventLog& log_;
    TSettings& settings_;
    const TClock& clock_;
    TSmtpClient client_;
    int responseTimeoutMs_ = 15000;
    int sessionTimeoutMs_ = 30000;
};

} // namespace za
