#pragma once
// The "&Ok" / "&Cancel" row at the bottom right of a dialog.
class QDialog;
class QHBoxLayout;
class QPushButton;

namespace za {

// Makes btOk ("&Ok", the default button, accepts) and btCancel ("&Cancel",
// rejects) as children of dialog and returns the row that holds them.
QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& btOk, QPushButton*& btCancel);

} // namespace za
