/*
 * Hosts one data frame in a separate window and loads a chosen log file into it. The frame fills
 * the window with no margins and is handed to the TSmartForm base. ShowLogFileFromPath loads the
 * file and then brings the window to the front. The free functions build the open-dialog filter
 * and ask the user for an existing file.
 */
#include "ShowLogFile.h"
#include <QFileDialog>
#include <QVBoxLayout>
#include "DataFrame.h"

namespace za {

TShowLogFile::TShowLogFile(QWidget* parent, const TChannelSet& channels, TEventLog* log, const TClock* clock)
    : QWidget(parent, Qt::Window), TSmartForm(this) {
    setObjectName("TShowLogFile");
    setWindowTitle("Show log file");
    resize(952, 656);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frame_ = new TDataFrame(this, channels, log, clock, true);
    frame_->setObjectName("DataFrame1");
    layout->addWidget(frame_);
    IncludeFrame(frame_);
}

void TShowLogFile::ShowLogFileFromPath(const QString& path) {
    frame_->LoadFromFile(path);
    frame_->FlushRefresh();
    // raise and activateWindow bring the window forward even if it is already open.
    show();
    raise();
    activateWindow();
}

QString OpenLogFileFilter(const QString& ext) {
    // Example: "log" and ".log" both give "Log Files (*.log);;All Files (*)".
    QString e = ext.startsWith('.') ? ext.mid(1) : ext;
    return "Log Files (*." + e + ");;All Files (*)";
}

QString AskLogFileName(QWidget* parent, const QString& ext, const QString& folder) {
    QFileDialog dlg(parent);
    dlg.setObjectName("OpenLogFileDialog");
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(OpenLogFileFilter(ext));
    QString e = ext.startsWith('.') ? ext.mid(1) : ext;
    // The default suffix is added when the user types a name without one; it is skipped when the
    // extension is empty.
    if (!e.isEmpty()) dlg.setDefaultSuffix(e);
    if (!folder.isEmpty()) dlg.setDirectory(folder);
    // Cancelling, or accepting with nothing selected, returns an empty string.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}

} // namespace za
