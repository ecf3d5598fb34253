/*
 * Builds the modal password dialog: a group box with a labelled masked line edit above an
 * Ok/Cancel row made by OkCancelRow, stacked vertically and locked to its layout's size.
 */
#include "PasswordDlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "DialogButtons.h"

namespace za {

// TBorderStyle::Fixed is given to TSmartForm here, whereas the settings dialog uses the default
// border style.
TPasswordDlg::TPasswordDlg(QWidget* parent) : QDialog(parent), TSmartForm(this, TBorderStyle::Fixed) {
    setObjectName("PasswordDlg");
    setWindowTitle("Password");
    setModal(true);

    GroupBox1 = new QGroupBox("Enter password", this);
    GroupBox1->setObjectName("GroupBox1");
    Label1 = new QLabel("Password", GroupBox1);
    Label1->setObjectName("Label1");
    edPassword = new QLineEdit(GroupBox1);
    edPassword->setObjectName("edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    // Every character as "*", whatever the style's own mask character is.
    edPassword->setStyleSheet("lineedit-password-character: 42;");
    edPassword->setMinimumWidth(180);
    // The buddy ties the label to the field, so a mnemonic in a translated label text moves focus
    // to it.
    Label1->setBuddy(edPassword);
    auto* row = new QHBoxLayout(GroupBox1);
    row->addWidget(Label1);
    row->addWidget(edPassword, 1);

    QHBoxLayout* buttons = OkCancelRow(this, btOk, btCancel);
    // Only Ok is auto-default, so Enter typed in the field presses Ok, never Cancel.
    btOk->setAutoDefault(true);
    btCancel->setAutoDefault(false);

    auto* main = new QVBoxLayout(this);
    main->addWidget(GroupBox1);
    main->addLayout(buttons);
    // A fixed border: the dialog keeps its designed size.
    main->setSizeConstraint(QLayout::SetFixedSize);
    // The size hint is added and the context-help title button removed, keeping the other existing
    // window flags.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
}

} // namespace za
