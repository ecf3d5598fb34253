#pragma once
// The ICC export settings held by the export object: shop, door and the folder
// of "icc.dat" and "icc.csv". The drive selector lists the mounted file
// systems; the folder list browses the chosen one and offers only existing
// folders. Copied back only on "&Ok", without validation; from the next record.
#include <QDialog>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace za {

class TICCUtils;

class TICCSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit TICCSetupDlg(QWidget* parent = nullptr);

    void SetShop(const QString& s);
    QString Shop() const;
    void SetDoor(const QString& s);
    QString Door() const;
    // Selects the folder, or its nearest existing parent.
    void SetDirectory(const QString& dir);
    // The selected folder with a trailing separator.
    QString Directory() const;

    // aICCSetupExecute: nothing below the master level; otherwise copy in, run
    // modally, copy back on OK. True on OK.
    bool Execute(TICCUtils& icc, bool isMaster);

    // The mounted file systems by their mount points, sorted.
    static QStringList MountPoints();

    QLineEdit* edShopID;
    QLineEdit* edDoor;
    QComboBox* DriveComboBox1;
    QTreeView* DirectoryListBox1;
    QLabel* DirLabel;
    QPushButton* btOk;
    QPushButton* btCancel;

private:
    void DriveChanged(int index);
    void ShowDrive(const QString& root);
    void Select(const QString& dir);

    QFileSystemModel* model_;
    QString selected_;
};

// The entry the "ICC Setup" action calls; isMaster: the access level now.
bool RunICCSetup(QWidget* parent, TICCUtils& icc, bool isMaster = true);

} // namespace za
