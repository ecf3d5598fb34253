#pragma once
// The Gunnebo export settings held by the export object: the shop name of the
// file name, the four texts put into the XML, the XML folder and the opening
// hours of each weekday. Values are copied in, edited, and copied back only on
// "&Ok", without validation; they apply from the next record.
#include <QDialog>
#include <QFileDialog>
#include <functional>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace za {

class TGunneboTimeSetup;
class TGunneboUtils;

class TGunneboSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit TGunneboSetupDlg(QWidget* parent = nullptr);

    void CopyIn(const TGunneboUtils& g);
    void CopyBack(TGunneboUtils& g) const;
    // aGunneboSetupExecute: copy in, run modally, copy back on OK. True on OK.
    bool Execute(TGunneboUtils& g);

    // "...": the folder chooser; returns the chosen folder or "" (Cancel).
    // Tests replace it.
    std::function<QString(const QString& start)> ChooseFolder;

    QLineEdit* edShopName;
    QLineEdit* edXMLFieldEntranceName;
    QLineEdit* edXMLFieldUnitAddress;
    QLineEdit* edXMLFieldChannel1;
    QLineEdit* edXMLFieldChannel2;
    QLineEdit* edXMLPath;
    QPushButton* Button1;   // "..."
    TGunneboTimeSetup* GunneboTimeSetup[7];   // Monday .. Sunday
    QPushButton* btOk;
    QPushButton* btCancel;

private:
    void Button1Click();
};

// A directory chooser that also takes a folder that does not exist yet and,
// after asking, creates it.
class TFolderChooserDlg : public QFileDialog {
    Q_OBJECT
public:
    TFolderChooserDlg(QWidget* parent, const QString& caption, const QString& start);
    // Asked before a missing folder is created; default: a question box.
    std::function<bool(const QString& folder)> ConfirmCreate;
    void accept() override;
    static QString Choose(QWidget* parent, const QString& caption, const QString& start);
};

// The entry the "Gunnebo Setup" action calls.
bool RunGunneboSetup(QWidget* parent, TGunneboUtils& gunnebo);

} // namespace za
