/*
 * Builds the shared Ok/Cancel row that dialogs add at their bottom.
 */
#include "DialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace za {

QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& btOk, QPushButton*& btCancel) {
    btOk = new QPushButton(QStringLiteral("&Ok"), dialog);
    btOk->setObjectName(QStringLiteral("btOk"));
    // As the default button, Ok is pressed by Enter from most fields of the dialog.
    btOk->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("&Cancel"), dialog);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    QObject::connect(btOk, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(btCancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(btOk);
    row->addWidget(btCancel);
    return row;
}

} // namespace za
