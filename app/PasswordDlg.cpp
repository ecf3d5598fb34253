#include "PasswordDlg.h"
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace za {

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
    Label1->setBuddy(edPassword);
    auto* row = new QHBoxLayout(GroupBox1);
    row->addWidget(Label1);
    row->addWidget(edPassword, 1);

    btOk = new QPushButton("&Ok", this);
    btOk->setObjectName("btOk");
    btOk->setDefault(true);
    btOk->setAutoDefault(true);
    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    btCancel = new QPushButton("&Cancel", this);
    btCancel->setObjectName("btCancel");
    btCancel->setAutoDefault(false);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);

    auto* main = new QVBoxLayout(this);
    main->addWidget(GroupBox1);
    main->addLayout(buttons);
    // A fixed border: the dialog keeps its designed size.
    main->setSizeConstraint(QLayout::SetFixedSize);
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
}

void TPasswordDlg::SaveCaptions(TIniFile* file) {
    struct TBlanked {
        QLineEdit* edit;
        QString typed;
        QSignalBlocker quiet;
        explicit TBlanked(QLineEdit* e) : edit(e), typed(e->text()), quiet(e) { e->clear(); }
        ~TBlanked() { edit->setText(typed); }
    } blanked(edPassword);
    TSmartForm::SaveCaptions(file);
}

} // namespace za
