#pragma once
// "Dump Captions": the texts of every window into a template caption file.
#include <QString>

namespace za {

class TEventLog;

// The template's name, in the current working folder.
inline constexpr const char* kDumpCaptionsFile = "default.cap";

// Writes every window's texts into fileName (existing keys are overwritten,
// other content stays), then shows doneText (the caption of the main window's
// msg_Tekster_gemt) in an information box only. A file that cannot be written
// is reported as an error instead, and false is returned.
bool DumpCaptions(TEventLog& log, const QString& doneText, const QString& fileName = QString::fromLatin1(kDumpCaptionsFile));

} // namespace za
