#pragma once
// "Browse directory": a drive selector coupled to a folder list. On this
// platform the drives are the mount points of the mounted file systems; the
// folder list browses from the chosen one down.
#include <QDialog>
#include <QString>
#include <QStringList>
#include "SmartForm.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace za {

// The folder mount points listed in a mounts table (the format of
// /proc/self/mounts, octal escapes such as "\040" decoded), sorted, without
// duplicates, without the kernel's own file systems and without mounts of
// single files. Empty when the table cannot be read.
QStringList MountPoints(const QString& mountsFile = QStringLiteral("/proc/self/mounts"));

// The mount point of the list that holds path (the longest one that is a
// prefix of it); "" when none does.
QString MountPointOf(const QString& path, const QStringList& mountPoints);

class TBrowseDlg : public QDialog, public TSmartForm {
    Q_OBJECT
public:
    explicit TBrowseDlg(QWidget* parent = nullptr, const QString& mountsFile = QStringLiteral("/proc/self/mounts"));

    // Re-reads the mount table into the drive selector.
    void RefreshDrives();
    // Shows path in the folder list; a path that is not an existing folder
    // shows its nearest existing parent. The drive follows.
    void SetDirectory(const QString& path);
    QString Directory() const { return directory_; }
    QString Drive() const;
    QStringList Drives() const;

    // Drives re-read, folder list at start (empty: the folder shown last, at
    // first the home folder).
    void Prepare(const QString& start);
    // Runs the dialog from start (empty: the folder shown last). On "&Ok"
    // returns true with the chosen folder in Directory().
    bool Execute(const QString& start);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QComboBox* DriveComboBox1;
    QLabel* Label2;
    QListWidget* DirectoryListBox1;
    QPushButton* btOk;
    QPushButton* btCancel;

private:
    void DriveChanged(int index);
    void ItemActivated(QListWidgetItem* item);
    void FillList();

    QString mountsFile_;
    QString directory_;
    bool syncing_ = false;
};

} // namespace za
