#pragma once
// The Gunnebo export settings held by the export object: the shop name of the
// file name, the four texts put into the XML, the XML folder and the opening
// hours of each weekday. Values are copied in, edited, and copied back only on
// "&Ok", without validation; they apply from the next record.
//
// One dialog lives as long as the program and is executed again and again:
// every Execute starts from the export object's values, whatever was typed
// into a run that was cancelled.
#include <QDialog>
#include <QFileDialog>
#include <functional>
#include "app/SmartForm.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace za {

class TGunneboTimeSetup;
class TGunneboUtils;

// Fixed dialog border: it keeps its designed size. The seven weekday frames'
// texts come with the dialog's ([TGunneboTimeSetup]); their weekday titles are
// the locale's and never come from a caption file.
class TGunneboSetupDlg : public QDialog, public TSmartForm {
    Q_OBJECT
public:
    explicit TGunneboSetupDlg(QWidget* parent = nullptr);

    void CopyIn(const TGunneboUtils& g);
    void CopyBack(TGunneboUtils& g) const;
    // aGunneboSetupExecute: copy in, run modally, copy back on OK. True on OK.
    // While a run is open, another call changes nothing and returns false.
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
    // "Shop Name", "XML Field Entrance Name", "XML Field Unit Address",
    // "XML Field Channel 1", "XML Field Channel 2", "XML file path"
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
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

} // namespace za
