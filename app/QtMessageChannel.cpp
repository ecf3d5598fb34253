#include "QtMessageChannel.h"
#include <QApplication>
#include <QMessageBox>

namespace za {

void TQtMessageChannel::ShowBox(TBoxKind kind, const QString& boxText) {
    QWidget* parent = QApplication::activeWindow();
    // Texts break their lines with a carriage return, which a label would not show.
    QString text = boxText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    switch (kind) {
    case TBoxKind::Information: QMessageBox::information(parent, "Information", text, QMessageBox::Ok); break;
    case TBoxKind::Warning: QMessageBox::warning(parent, "Warning", text, QMessageBox::Ok); break;
    case TBoxKind::Error: QMessageBox::critical(parent, "Error", text, QMessageBox::Ok); break;
    }
}

void TQtMessageChannel::Beep() { QApplication::beep(); }

} // namespace za
