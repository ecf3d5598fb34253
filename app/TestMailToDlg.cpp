/*
 * Builds the fixed-size test-mail recipient dialog and runs one test mail through it. The
 * constructor names each child so TSmartForm can find it as a component. showEvent centres the
 * dialog each time it is shown. SendTestMail refills the combo box from the unsaved settings,
 * shows the dialog, and on OK passes the MailSettingsOf fields and the chosen or typed address to
 * the mail scheduler.
 */
#include "TestMailToDlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "DialogButtons.h"
#include "config/Settings.h"
#include "export/MailScheduler.h"

namespace za {

TTestMailToDlg::TTestMailToDlg(QWidget* parent) : QDialog(parent), TSmartForm(this, TBorderStyle::Fixed) {
    setObjectName(QStringLiteral("TestMailToDlg"));
    setWindowTitle(QStringLiteral("Test Mail To"));

    GroupBox1 = new QGroupBox(QStringLiteral("Mail To"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label1 = new QLabel(QStringLiteral("Mail To:"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    cbMailTo = new QComboBox(GroupBox1);
    cbMailTo->setObjectName(QStringLiteral("cbMailTo"));
    cbMailTo->setEditable(true);
    cbMailTo->setMinimumWidth(260);
    // Editable with NoInsert: a typed address becomes the current text without being added to the
    // list.
    cbMailTo->setInsertPolicy(QComboBox::NoInsert);
    Label1->setBuddy(cbMailTo);

    auto* groupLayout = new QHBoxLayout(GroupBox1);
    groupLayout->addWidget(Label1);
    groupLayout->addWidget(cbMailTo, 1);

    auto* top = new QVBoxLayout(this);
    top->addWidget(GroupBox1);
    top->addLayout(OkCancelRow(this, btOk, btCancel));
    // The dialog takes its layout's size and cannot be resized.
    top->setSizeConstraint(QLayout::SetFixedSize);
}

void TTestMailToDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Falls back to the primary screen while the window has none; with no screen at all it stays
    // where it is.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

TMailSettings MailSettingsOf(const TSettings& s) {
    TMailSettings m;
    m.Server = s.MailServer;
    m.Port = s.MailPort;
    m.UserName = s.MailUserName;
    m.Password = s.MailPassword;
    m.From = s.MailFrom;
    m.Subject = s.MailSubject;
    return m;
}

bool SendTestMail(TTestMailToDlg& dlg, TMailScheduler& mail, const TSettings& unsaved,
                  const TShowTestMailDlgFn& show) {
    dlg.cbMailTo->clear();
    dlg.cbMailTo->setEditText(QString());
    for (const QString& address : unsaved.MailAddress)
        if (!address.isEmpty()) dlg.cbMailTo->addItem(address);
    // addItem on an empty combo box selects the first address, so the selection and text are
    // cleared again and the field opens empty.
    dlg.cbMailTo->setCurrentIndex(-1);
    dlg.cbMailTo->setEditText(QString());
    const bool ok = show ? show(dlg) : dlg.exec() == QDialog::Accepted;
    if (!ok) return false;
    // For an editable combo box currentText is the edit text, so a typed address is sent as typed.
    return mail.SendTestMail(MailSettingsOf(unsaved), dlg.cbMailTo->currentText());
}

} // namespace za
