/*
 * Builds the Gunnebo export settings dialog in code: six text fields on the left, seven weekday
 * opening-hour frames in a scroll area on the right, and OK and Cancel below. Execute copies the
 * export object's values into the widgets, runs the dialog modally and copies them back only on
 * acceptance. The "..." button opens the folder chooser through the replaceable ChooseFolder hook,
 * and a non-empty result overwrites the path field. The chooser starts at the nearest existing
 * folder above the typed path and, on accept, offers to create a folder that does not exist.
 */
#include "GunneboSetupDlg.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include "app/DialogButtons.h"
#include "GunneboTimeSetup.h"
#include "export/GunneboUtils.h"

namespace za {

namespace {

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// A field with its label above it; the label is named for the caption file.
QWidget* Labelled(QWidget* parent, QLabel*& l, const char* name, const QString& label, QWidget* field,
                  QWidget* beside = nullptr) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    l = new QLabel(label, w);
    l->setObjectName(name);
    l->setBuddy(field);
    v->addWidget(l);
    if (!beside) {
        v->addWidget(field);
    } else {
        // With a widget beside it (the "..." button), the field takes all spare width in the row
        // and the button keeps its own size.
        auto* h = new QHBoxLayout;
        h->addWidget(field, 1);
        h->addWidget(beside);
        v->addLayout(h);
    }
    return w;
}

} // namespace

TGunneboSetupDlg::TGunneboSetupDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      TSmartForm(this, TBorderStyle::Fixed) {
    setObjectName("GunneboSetupDlg");
    setWindowTitle("Gunnebo Setup");

    auto* outer = new QGroupBox("Gunnebo XML setup", this);
    outer->setObjectName("GroupBox1");
    auto* settings = new QGroupBox("Settings", outer);
    settings->setObjectName("GroupBox2");
    edShopName = MakeEdit(settings, "edShopName");
    edXMLFieldEntranceName = MakeEdit(settings, "edXMLFieldEntranceName");
    edXMLFieldUnitAddress = MakeEdit(settings, "edXMLFieldUnitAddress");
    edXMLFieldChannel1 = MakeEdit(settings, "edXMLFieldChannel1");
    edXMLFieldChannel2 = MakeEdit(settings, "edXMLFieldChannel2");
    edXMLPath = MakeEdit(settings, "edXMLPath");
    Button1 = new QPushButton("...", settings);
    Button1->setObjectName("Button1");
    Button1->setFixedWidth(32);
    // With auto-default off, the button never becomes the dialog's default, so Enter in a field
    // goes to OK rather than opening the chooser.
    Button1->setAutoDefault(false);

    auto* grid = new QGridLayout(settings);
    grid->addWidget(Labelled(settings, Label1, "Label1", "Shop Name", edShopName), 0, 0, 1, 2);
    grid->addWidget(Labelled(settings, Label2, "Label2", "XML Field Entrance Name", edXMLFieldEntranceName), 1, 0);
    grid->addWidget(Labelled(settings, Label3, "Label3", "XML Field Unit Address", edXMLFieldUnitAddress), 1, 1);
    grid->addWidget(Labelled(settings, Label4, "Label4", "XML Field Channel 1", edXMLFieldChannel1), 2, 0);
    grid->addWidget(Labelled(settings, Label5, "Label5", "XML Field Channel 2", edXMLFieldChannel2), 2, 1);
    grid->addWidget(Labelled(settings, Label6, "Label6", "XML file path", edXMLPath, Button1), 3, 0, 1, 2);
    // The empty row 4 takes the spare height, which keeps the fields packed at the top of the
    // group box.
    grid->setRowStretch(4, 1);

    auto* hours = new QGroupBox("Opening Hours", outer);
    hours->setObjectName("GroupBox3");
    auto* scroll = new QScrollArea(hours);
    scroll->setObjectName("ScrollBox1");
    scroll->setWidgetResizable(true);
    // The frames are sized to the viewport's width, so only the seven days scroll, and only
    // vertically.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* days = new QWidget(scroll);
    auto* dayColumn = new QVBoxLayout(days);
    // Monday first; the names in the language of the user's locale.
    const QLocale locale = QLocale::system();
    for (int d = 0; d < 7; ++d) {
        GunneboTimeSetup[d] = new TGunneboTimeSetup(days);
        GunneboTimeSetup[d]->setObjectName(QString("GunneboTimeSetup%1").arg(d + 1));
        // QLocale numbers the days from 1 (Monday) to 7 (Sunday), so frame 0 is Monday and frame 6
        // is Sunday.
        GunneboTimeSetup[d]->SetCaption(locale.dayName(d + 1, QLocale::LongFormat));
        // The weekday frames' texts are not part of the caption file.
        dayColumn->addWidget(GunneboTimeSetup[d]);
    }
    scroll->setWidget(days);
    auto* hoursLayout = new QVBoxLayout(hours);
    hoursLayout->addWidget(scroll);

    auto* outerLayout = new QHBoxLayout(outer);
    // Stretch factors 4 and 5 split the spare width: four ninths for the settings, five ninths for
    // the hours.
    outerLayout->addWidget(settings, 4);
    outerLayout->addWidget(hours, 5);

    connect(Button1, &QPushButton::clicked, this, &TGunneboSetupDlg::Button1Click);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(outer);
    layout->addLayout(OkCancelRow(this, btOk, btCancel));

    ChooseFolder = [this](const QString& start) {
        return TFolderChooserDlg::Choose(this, "XML file path", start);
    };
    // The size stays 820 by 500; weekday frames that do not fit are reached by scrolling.
    setFixedSize(820, 500);
}

void TGunneboSetupDlg::CopyIn(const TGunneboUtils& g) {
    edShopName->setText(g.ShopName);
    edXMLFieldEntranceName->setText(g.EntranceName);
    edXMLFieldUnitAddress->setText(g.UnitAddress);
    edXMLFieldChannel1->setText(g.Channel1Name);
    edXMLFieldChannel2->setText(g.Channel2Name);
    edXMLPath->setText(g.XmlPath);
    // Frame d gets OpeningHours[d]; both are taken as Monday first, so the export's array must
    // keep that order.
    for (int d = 0; d < 7; ++d) GunneboTimeSetup[d]->SetTimes(g.OpeningHours[d]);
}

void TGunneboSetupDlg::CopyBack(TGunneboUtils& g) const {
    g.ShopName = edShopName->text();
    g.EntranceName = edXMLFieldEntranceName->text();
    g.UnitAddress = edXMLFieldUnitAddress->text();
    g.Channel1Name = edXMLFieldChannel1->text();
    g.Channel2Name = edXMLFieldChannel2->text();
    g.XmlPath = edXMLPath->text();
    // The pickers hold times of day only, so any date part in the stored values is dropped on the
    // way back.
    for (int d = 0; d < 7; ++d) g.OpeningHours[d] = GunneboTimeSetup[d]->Times();
}

bool TGunneboSetupDlg::Execute(TGunneboUtils& g) {
    // Reached again from the tray while open: the open run keeps its edits.
    if (isVisible()) {
        raise();
        activateWindow();
        return false;
    }
    CopyIn(g);
    // Cancel or closing the window returns false and leaves g untouched.
    if (exec() != QDialog::Accepted) return false;
    CopyBack(g);
    return true;
}

void TGunneboSetupDlg::Button1Click() {
    // With no hook set, no chooser is shown. An empty result (Cancel) leaves the typed path as it
    // was.
    const QString chosen = ChooseFolder ? ChooseFolder(edXMLPath->text()) : QString();
    if (!chosen.isEmpty()) edXMLPath->setText(chosen);
}

TFolderChooserDlg::TFolderChooserDlg(QWidget* parent, const QString& caption, const QString& start)
    : QFileDialog(parent, caption) {
    // Qt's own dialog: a platform one would not let a missing folder through.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    QString existing = start;
    // Walks up to the nearest existing folder: a start of /data/new/xml, where only /data exists,
    // gives /data/new and then /data. The loop stops when the parent equals the path itself, as at
    // a root.
    while (!existing.isEmpty() && !QFileInfo(existing).isDir()) {
        const QString up = QFileInfo(QDir::cleanPath(existing)).path();
        if (up == existing) break;
        existing = up;
    }
    if (!existing.isEmpty()) setDirectory(existing);
    // When the start folder is missing, its full path is put forward as the selection, so
    // accepting at once returns it and accept offers to create it.
    if (!start.isEmpty() && existing != start) selectFile(QDir::cleanPath(start));
    ConfirmCreate = [this](const QString& folder) {
        return QMessageBox::question(this, windowTitle(),
                                     QString("The folder \"%1\" does not exist.\nCreate it?")
                                         .arg(QDir::toNativeSeparators(folder))) == QMessageBox::Yes;
    };
}

void TFolderChooserDlg::accept() {
    // A missing folder is created only after ConfirmCreate agrees. Declining, an unset hook or a
    // failed mkpath keeps the dialog open. An existing folder or an empty selection goes straight
    // on to the normal accept. mkpath also creates any missing folders above it.
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        const QString folder = files.first();
        if (!QFileInfo(folder).exists()) {
            if (!ConfirmCreate || !ConfirmCreate(folder)) return;
            if (!QDir().mkpath(folder)) {
                QMessageBox::warning(this, windowTitle(),
                                     QString("Could not create the folder \"%1\".").arg(QDir::toNativeSeparators(folder)));
                return;
            }
        }
    }
    QFileDialog::accept();
}

QString TFolderChooserDlg::Choose(QWidget* parent, const QString& caption, const QString& start) {
    TFolderChooserDlg dlg(parent, caption, start);
    // Returns the first selected path on acceptance; Cancel or no selection gives an empty string.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}

} // namespace za
