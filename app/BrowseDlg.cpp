/*
 * Lists folder mount points from a mounts table and runs a folder-picking dialog on top of them.
 * MountPoints parses the table into the drive combo box. SetDirectory does the work of each folder
 * change: it settles on the nearest existing folder, moves the drive only when the folder leaves
 * it, and rebuilds the list. The list shows the open chain from the drive down to the folder, then
 * its subfolders, and each item carries its full path in Qt::UserRole for activation and Ok to
 * read. syncing_ marks combo box changes made by the code itself, so DriveChanged ignores them.
 */
#include "BrowseDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

#include "DialogButtons.h"

namespace za {

namespace {

// The kernel's own file systems: nowhere to keep log files.
const QSet<QString> kVirtualTypes = {
    "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs", "tracefs",
    "pstore", "bpf", "mqueue", "hugetlbfs", "configfs", "fusectl", "autofs", "binfmt_misc", "efivarfs",
    "rpc_pipefs", "nsfs", "selinuxfs",
};

// Mount tables escape blanks, tabs, new lines and backslashes as "\ooo".
QString DecodeMountField(const QByteArray& field) {
    // Works on raw bytes, so "/mnt/my\040disk" becomes "/mnt/my disk". A backslash needs three
    // octal digits after it; otherwise it is copied unchanged.
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray oct = field.mid(i + 1, 3);
            bool ok = false;
            const int v = oct.toInt(&ok, 8);
            if (ok && oct.size() == 3) {
                out += char(v);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    // The conversion runs only after every escape is decoded, so escaped bytes of a multibyte name
    // join up again before they are read as UTF-8.
    return QString::fromUtf8(out);
}

// Compares whole path components: "/home2" is not under "/home", because the prefix must be
// followed by '/'. The root holds every absolute path.
bool IsUnder(const QString& path, const QString& mountPoint) {
    if (mountPoint == QLatin1String("/")) return path.startsWith('/');
    return path == mountPoint || path.startsWith(mountPoint + '/');
}

// Relative paths resolve against the current working folder, and "." and ".." parts are collapsed.
QString Clean(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Walks up one level at a time until it reaches an existing folder. For example, "/var/log/a.txt",
// a file, gives "/var/log". The result is empty only when even the top it reaches is not a folder.
QString NearestFolder(const QString& path) {
    QString p = Clean(path);
    while (!QFileInfo(p).isDir()) {
        const QString up = QFileInfo(p).path();
        if (up == p) return QString();
        p = up;
    }
    return p;
}

} // namespace

// Each line is device, mount point, type, and then more fields. Lines with fewer than three
// fields, such as the empty one after the final newline, are skipped.
QStringList MountPoints(const QString& mountsFile) {
    QFile f(mountsFile);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // simplified() collapses runs of blanks, so split(' ') yields the fields. Escaped blanks
        // inside a field stay as "\040" until they are decoded.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3) continue;
        const QString mountPoint = DecodeMountField(fields[1]);
        const QString type = QString::fromUtf8(fields[2]);
        if (kVirtualTypes.contains(type)) continue;
        if (!mountPoint.startsWith('/')) continue;
        // Also drops real file systems mounted inside the kernel's trees, such as a tmpfs on
        // /dev/shm.
        if (IsUnder(mountPoint, "/proc") || IsUnder(mountPoint, "/sys") || IsUnder(mountPoint, "/dev")) continue;
        // Containers bind single files (/etc/hosts); only folders can hold log files.
        if (!QFileInfo(mountPoint).isDir()) continue;
        // Cleaned so that entries compare equal to Drive() texts and to paths built by Clean.
        out << QDir::cleanPath(mountPoint);
    }
    // A file system mounted twice at the same point is listed once.
    out.sort();
    out.removeDuplicates();
    return out;
}

// The longest holder wins. With "/" and "/home" listed, "/home/u" gives "/home" and "/homework"
// gives "/".
QString MountPointOf(const QString& path, const QStringList& mountPoints) {
    QString best;
    for (const QString& mp : mountPoints)
        if (IsUnder(path, mp) && mp.size() > best.size()) best = mp;
    return best;
}

// The '&' in the label captions marks Alt shortcuts, and each label's buddy receives the focus.
TBrowseDlg::TBrowseDlg(QWidget* parent, const QString& mountsFile) : QDialog(parent), TSmartForm(this, TBorderStyle::Fixed), mountsFile_(mountsFile) {
    setObjectName(QStringLiteral("BrowseDlg"));
    setWindowTitle(QStringLiteral("Browse directory"));

    GroupBox1 = new QGroupBox(QStringLiteral("Browse"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label1 = new QLabel(QStringLiteral("D&rive"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    DriveComboBox1 = new QComboBox(GroupBox1);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    DriveComboBox1->setEditable(false);
    Label1->setBuddy(DriveComboBox1);
    Label2 = new QLabel(QStringLiteral("D&irectory"), GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    DirectoryListBox1 = new QListWidget(GroupBox1);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    DirectoryListBox1->setFixedSize(320, 260);
    Label2->setBuddy(DirectoryListBox1);

    auto* group = new QVBoxLayout(GroupBox1);
    group->addWidget(Label1);
    group->addWidget(DriveComboBox1);
    group->addWidget(Label2);
    group->addWidget(DirectoryListBox1);

    auto* top = new QVBoxLayout(this);
    top->addWidget(GroupBox1);
    top->addLayout(OkCancelRow(this, btOk, btCancel));
    top->setSizeConstraint(QLayout::SetFixedSize);   // a fixed-size dialog

    connect(DriveComboBox1, qOverload<int>(&QComboBox::activated), this, &TBrowseDlg::DriveChanged);
    connect(DirectoryListBox1, &QListWidget::itemActivated, this, &TBrowseDlg::ItemActivated);
    // Runs when Ok is clicked, before exec returns, so the caller of Execute finds the highlighted
    // folder in Directory().
    connect(btOk, &QPushButton::clicked, this, [this] {
        // A folder picked in the list but not opened is the one meant.
        if (QListWidgetItem* item = DirectoryListBox1->currentItem()) SetDirectory(item->data(Qt::UserRole).toString());
        accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Fills the drive list only; no folder is shown until Prepare or SetDirectory runs.
    RefreshDrives();
}

void TBrowseDlg::RefreshDrives() {
    // Set around the refill so that DriveChanged ignores any activation meanwhile.
    syncing_ = true;
    const QString current = Drive();
    DriveComboBox1->clear();
    DriveComboBox1->addItems(MountPoints(mountsFile_));
    // When the previous drive is no longer listed, findText gives -1 and no drive is selected; the
    // next SetDirectory picks one.
    DriveComboBox1->setCurrentIndex(DriveComboBox1->findText(current));
    syncing_ = false;
}

QString TBrowseDlg::Drive() const { return DriveComboBox1->currentText(); }

QStringList TBrowseDlg::Drives() const {
    QStringList out;
    for (int i = 0; i < DriveComboBox1->count(); ++i) out << DriveComboBox1->itemText(i);
    return out;
}

void TBrowseDlg::SetDirectory(const QString& path) {
    QString folder = NearestFolder(path);
    // With no existing folder found at all, the file system root is shown instead.
    if (folder.isEmpty()) folder = QDir::rootPath();
    directory_ = folder;
    // The chosen drive stays while the folder lies on it; otherwise the
    // mount point that holds the folder becomes the drive.
    if (!IsUnder(directory_, Drive()) || Drive().isEmpty()) {
        // findText gives -1 when no listed mount point holds the folder, which clears the drive
        // selection.
        const int i = DriveComboBox1->findText(MountPointOf(directory_, Drives()));
        syncing_ = true;
        DriveComboBox1->setCurrentIndex(i);
        syncing_ = false;
    }
    FillList();
}

void TBrowseDlg::DriveChanged(int index) {
    // Activations caused by the code itself, or with no item, are ignored.
    if (syncing_ || index < 0) return;
    // The mount point itself becomes the folder, so SetDirectory keeps this drive.
    directory_ = DriveComboBox1->itemText(index);
    SetDirectory(directory_);
}

void TBrowseDlg::ItemActivated(QListWidgetItem* item) {
    if (item) SetDirectory(item->data(Qt::UserRole).toString());
}

void TBrowseDlg::FillList() {
    DirectoryListBox1->clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

    // The open folders from the drive down to the current one, then its subfolders.
    QString root = Drive();
    // When there is no drive, or the folder lies outside it, the chain starts at the folder
    // itself.
    if (root.isEmpty() || !IsUnder(directory_, root)) root = directory_;
    QStringList chain;
    // Also stops at the file system root, where path() returns the path itself.
    for (QString p = directory_;; p = QFileInfo(p).path()) {
        chain.prepend(p);
        if (p == root || QFileInfo(p).path() == p) break;
    }
    int depth = 0;
    QListWidgetItem* current = nullptr;
    for (const QString& p : chain) {
        const QString name = depth == 0 ? p : QFileInfo(p).fileName();
        // Two spaces per level. With drive "/home" and folder "/home/u/logs", the items are
        // "/home", "  u" and "    logs"; subfolders follow with six spaces.
        auto* item = new QListWidgetItem(open, QString(depth * 2, ' ') + name, DirectoryListBox1);
        item->setData(Qt::UserRole, p);
        current = item;
        ++depth;
    }
    // Hidden folders are left out, and the names are sorted without regard to case.
    const QStringList subs = QDir(directory_).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                        QDir::Name | QDir::IgnoreCase);
    for (const QString& s : subs) {
        auto* item = new QListWidgetItem(closed, QString(depth * 2, ' ') + s, DirectoryListBox1);
        item->setData(Qt::UserRole, QDir(directory_).filePath(s));
    }
    // The last chain item is the shown folder itself, so it is the one highlighted.
    DirectoryListBox1->setCurrentItem(current);
}

void TBrowseDlg::Prepare(const QString& start) {
    RefreshDrives();
    // A start of only blanks counts as none.
    if (!start.trimmed().isEmpty()) SetDirectory(start);
    else if (directory_.isEmpty()) SetDirectory(QDir::homePath());
    else SetDirectory(directory_);
}

bool TBrowseDlg::Execute(const QString& start) {
    Prepare(start);
    return exec() == QDialog::Accepted;
}

} // namespace za
