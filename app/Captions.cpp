/*
 * Writes every window's texts into a caption file in the working folder and reports the result.
 */
#include "Captions.h"

#include <QDir>

#include "SmartForm.h"
#include "config/IniFile.h"
#include "logdata/EventLog.h"

namespace za {

bool DumpCaptions(TEventLog& log, const QString& doneText, const QString& fileName) {
    TIniFile file(QDir::current().absoluteFilePath(fileName));
    // A write failure is logged with the exception's text, and nothing more is reported.
    try {
        SaveCaptionsAll(&file);
    } catch (const EIniWriteError& e) {
        log.LogTo(e.Text(), 2, false, true, true);
        return false;
    }
    log.LogForced(doneText, 3, false, true);
    return true;
}

} // namespace za
