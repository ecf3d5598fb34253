#pragma once
// "Enter &Password": one masked field; "&Ok" (the default button) takes the
// text, "&Cancel" changes nothing.
#include <QDialog>
#include "SmartForm.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace za {

// Fixed border: it keeps its designed size whatever the settings file says.
class TPasswordDlg : public QDialog, public TSmartForm {
    Q_OBJECT
public:
    explicit TPasswordDlg(QWidget* parent = nullptr);

    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edPassword = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;
};

} // namespace za
