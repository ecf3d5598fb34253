/*
 * Lets the user edit a shop ID, a door and an export folder for a TICCUtils object. Execute copies
 * the object's values into the fields, runs the dialog modally and copies them back on acceptance.
 * The drive combo box lists the mount points from MountPoints. Choosing a drive roots the folder
 * tree, a QFileSystemModel, at that drive. Every change of the tree's current item goes through
 * Select, which keeps selected_ and the path label in step. The model loads folders in the
 * background, so ShowSelected re-centres selected_ after each load until the event filter sees the
 * user click, scroll or type and sets userBrowsing_.
 */
#include "ICCSetupDlg.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/DialogButtons.h"
#include "export/ICCUtils.h"

namespace za {

namespace {

// The match is tested against the mount point plus a trailing separator, so a mount at /media/a
// does not claim /media/ab. With drives "/" and "/media/a", the folder /media/a/x gives /media/a
// and /media/ab gives "/". When nothing matches, the result is "/".
QString DriveOf(const QString& dir, const QStringList& drives) {
    // The mount point that holds the folder: the longest one it starts with.
    QString best = "/";
    for (const QString& d : drives) {
        // Mount points that already end in '/', such as "/", are not given a second separator.
        const QString withSep = d.endsWith('/') ? d : d + '/';
        if ((dir == d || dir.startsWith(withSep)) && d.size() > best.size()) best = d;
    }
    return best;
}

} // namespace

// Volumes that are not valid or not ready are skipped, and a root path seen twice is listed once.
// "/" is always added, so the list is never empty. After sorting, "/" comes first.
QStringList TICCSetupDlg::MountPoints() {
    QStringList out;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        if (!s.isValid() || !s.isReady()) continue;
        if (!out.contains(s.rootPath())) out << s.rootPath();
    }
    if (!out.contains("/")) out << "/";
    out.sort();
    return out;
}

TICCSetupDlg::TICCSetupDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("ICCSetupDlg");
    setWindowTitle("ICC Setup");

    auto* box = new QGroupBox(this);
    box->setObjectName("GroupBox1");
    edShopID = new QLineEdit(box);
    edShopID->setObjectName("edShopID");
    edDoor = new QLineEdit(box);
    edDoor->setObjectName("edDoor");
    auto* shopLabel = new QLabel("&Shop ID", box);
    shopLabel->setBuddy(edShopID);
    auto* doorLabel = new QLabel("&Door", box);
    doorLabel->setBuddy(edDoor);

    DriveComboBox1 = new QComboBox(box);
    DriveComboBox1->setObjectName("DriveComboBox1");
    // RefreshDrives touches only the combo box, so it can run before the model exists.
    RefreshDrives();
    auto* pathLabel = new QLabel("&File Path", box);
    pathLabel->setBuddy(DriveComboBox1);

    model_ = new QFileSystemModel(this);
    // Only folders are listed, without files and without "." and "..". QDir::Drives also lists
    // drive roots on platforms that have them.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setReadOnly(true);
    DirectoryListBox1 = new QTreeView(box);
    DirectoryListBox1->setObjectName("DirectoryListBox1");
    DirectoryListBox1->setModel(model_);
    DirectoryListBox1->setHeaderHidden(true);
    // Column 0 holds the name. Hiding the other columns leaves a plain folder list.
    for (int c = 1; c < model_->columnCount(); ++c) DirectoryListBox1->hideColumn(c);
    DirLabel = new QLabel(box);
    DirLabel->setObjectName("DirLabel");
    DirLabel->setWordWrap(true);

    auto* grid = new QGridLayout(box);
    grid->addWidget(shopLabel, 0, 0);
    grid->addWidget(doorLabel, 0, 1);
    grid->addWidget(edShopID, 1, 0);
    grid->addWidget(edDoor, 1, 1);
    grid->addWidget(pathLabel, 2, 0, 1, 2);
    grid->addWidget(DriveComboBox1, 3, 0, 1, 2);
    grid->addWidget(DirectoryListBox1, 4, 0, 1, 2);
    grid->addWidget(DirLabel, 5, 0, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(OkCancelRow(this, btOk, btCancel));

    // activated fires only on a user's choice, not on setCurrentIndex. So SetDirectory and
    // RefreshDrives change the combo box without re-rooting the tree or resetting the selection.
    connect(DriveComboBox1, QOverload<int>::of(&QComboBox::activated), this, &TICCSetupDlg::DriveChanged);
    connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Every change of the current item updates selected_, whether it comes from a
                // click or from setCurrentIndex. An invalid index keeps the last selection.
                if (current.isValid()) Select(model_->filePath(current));
            });
    // The model reads and sorts folders in the background, which moves the
    // rows: the selected folder is kept in view until the user browses.
    connect(model_, &QFileSystemModel::directoryLoaded, this, &TICCSetupDlg::ShowSelected);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &TICCSetupDlg::ShowSelected);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &TICCSetupDlg::ShowSelected);
    // Three objects are watched: the view for keys, its viewport for clicks and the wheel, and its
    // scroll bar for dragging. Any of these counts as browsing.
    DirectoryListBox1->installEventFilter(this);
    DirectoryListBox1->viewport()->installEventFilter(this);
    DirectoryListBox1->verticalScrollBar()->installEventFilter(this);
    setFixedSize(420, 460);
}

void TICCSetupDlg::RefreshDrives() {
    const QStringList drives = MountPoints();
    QStringList shown;
    for (int i = 0; i < DriveComboBox1->count(); ++i) shown << DriveComboBox1->itemText(i);
    if (shown == drives) return;
    const QString current = DriveComboBox1->currentText();
    DriveComboBox1->clear();
    DriveComboBox1->addItems(drives);
    const int at = DriveComboBox1->findText(current);
    if (at >= 0) DriveComboBox1->setCurrentIndex(at);
}

// Events are only observed. Passing them to the base class lets them reach their targets
// unchanged.
bool TICCSetupDlg::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        userBrowsing_ = true;
        break;
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

// Does nothing before a folder is selected or once the user browses. model_->index stays invalid
// until the model has loaded that path, so each later load signal tries again. Setting the current
// index only when it differs avoids re-emitting currentChanged on every model signal.
void TICCSetupDlg::ShowSelected() {
    if (selected_.isEmpty() || userBrowsing_) return;
    const QModelIndex idx = model_->index(selected_);
    if (!idx.isValid()) return;
    if (DirectoryListBox1->currentIndex() != idx) DirectoryListBox1->setCurrentIndex(idx);
    DirectoryListBox1->scrollTo(idx, QAbstractItemView::PositionAtCenter);
}

void TICCSetupDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Scrolled before the list had its size: again, now that it has one.
    QTimer::singleShot(0, this, &TICCSetupDlg::ShowSelected);
}

void TICCSetupDlg::SetShop(const QString& s) { edShopID->setText(s); }
QString TICCSetupDlg::Shop() const { return edShopID->text(); }
void TICCSetupDlg::SetDoor(const QString& s) { edDoor->setText(s); }
QString TICCSetupDlg::Door() const { return edDoor->text(); }

// selected_ keeps '/' separators; only the label shows native ones.
void TICCSetupDlg::Select(const QString& dir) {
    selected_ = dir;
    DirLabel->setText(QDir::toNativeSeparators(dir));
}

// setRootPath makes the model load and watch that drive; setRootIndex limits the view to it.
void TICCSetupDlg::ShowDrive(const QString& root) {
    model_->setRootPath(root);
    DirectoryListBox1->setRootIndex(model_->index(root));
}

void TICCSetupDlg::DriveChanged(int index) {
    // The new drive is shown from its root, even after the user has browsed.
    userBrowsing_ = false;
    const QString root = DriveComboBox1->itemText(index);
    ShowDrive(root);
    Select(root);
    DirectoryListBox1->setCurrentIndex(model_->index(root));
}

// Clearing userBrowsing_ lets ShowSelected bring the new folder into view once the model loads it.
void TICCSetupDlg::SetDirectory(const QString& dir) {
    userBrowsing_ = false;
    // An empty dir means the current working directory.
    QString path = QDir::cleanPath(QFileInfo(dir.isEmpty() ? QDir::currentPath() : dir).absoluteFilePath());
    while (!QFileInfo(path).isDir() && path != "/") path = QFileInfo(path).path();
    QStringList drives;
    for (int i = 0; i < DriveComboBox1->count(); ++i) drives << DriveComboBox1->itemText(i);
    // DriveOf matches against the combo box's entries, so the combo box must already be filled.
    const QString drive = DriveOf(path, drives);
    const int at = DriveComboBox1->findText(drive);
    if (at >= 0) DriveComboBox1->setCurrentIndex(at);
    ShowDrive(drive);
    // The index may still be invalid while the model loads. selected_ is set through Select
    // regardless, and ShowSelected moves the view to it later.
    const QModelIndex idx = model_->index(path);
    Select(path);
    DirectoryListBox1->setCurrentIndex(idx);
    DirectoryListBox1->scrollTo(idx, QAbstractItemView::PositionAtCenter);
}

QString TICCSetupDlg::Directory() const {
    // "/data" gives "/data/", while "/" stays "/". An empty selection gives "/".
    return selected_.endsWith('/') ? selected_ : selected_ + '/';
}

bool TICCSetupDlg::Execute(TICCUtils& icc, bool isMaster) {
    // A caller below the master level changes nothing.
    if (!isMaster) return false;
    // Reached again from the tray while open: the open run keeps its edits.
    if (isVisible()) {
        raise();
        activateWindow();
        return false;
    }
    // A stick plugged in since the last run is offered too.
    RefreshDrives();
    SetShop(icc.Shop);
    SetDoor(icc.Door);
    SetDirectory(icc.Folder());
    // Taken after SetDirectory, so it is the folder actually shown, which may be a substituted
    // parent.
    const QString shown = Directory();
    // exec runs a nested event loop. A second Execute arriving meanwhile takes the isVisible
    // branch above.
    if (exec() != QDialog::Accepted) return false;
    icc.Shop = Shop();
    icc.Door = Door();
    // A folder that is missing just now (a stick not plugged in) is shown as
    // its nearest parent; "&Ok" without choosing another keeps it as it was.
    if (Directory() != shown) icc.FilePath = Directory();
    return true;
}

} // namespace za
