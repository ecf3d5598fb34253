#pragma once
// The ICC export settings held by the export object: shop, door and the folder
// of "icc.dat" and "icc.csv". The drive selector lists the mounted file
// systems; the folder list browses the chosen one and offers only existing
// folders. Copied back only on "&Ok", without validation; from the next record.
//
// One dialog lives as long as the program: every Execute starts from the
// export object's values and from the file systems mounted now.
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
    // modally, copy back on OK. True on OK. While a run is open, another call
    // changes nothing and returns false.
    bool Execute(TICCUtils& icc, bool isMaster);
    // Fills the drive selector with the file systems mounted now.
    void RefreshDrives();

    // The mounted file systems by their mount points, sorted.
    static QStringList MountPoints();

    QLineEdit* edShopID;
    QLineEdit* edDoor;
    QComboBox* DriveComboBox1;
    QTreeView* DirectoryListBox1;
    QLabel* DirLabel;
    QPushButton* btOk;
    QPushButton* btCancel;

    // Choosing a drive: the folder list shows it, and it is the selection.
    void DriveChanged(int index);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowSelected();
    void ShowDrive(const QString& root);
    void Select(const QString& dir);

    QFileSystemModel* model_;
    QString selected_;
    bool userBrowsing_ = false;   // the list was scrolled or clicked since it was set
};

} // namespace za
