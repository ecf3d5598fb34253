/*
 * Builds and runs the settings dialog: five tabs with general options and alarm texts, the
 * log-file path and name parts with a live preview, six mail-recipient frames, the SMTP server,
 * and channel names, plus a small lamp label that shows whether the log directory exists. Fill
 * copies a TSettings into the widgets and keeps that copy; TakeOver writes the widgets back;
 * Unsaved lays the widget values over the kept copy. ExecuteSetupDlg makes the full round: fill
 * from the core, show, and after Ok take the values over and let the core apply them. Browsing and
 * the SMTP test go through optional callbacks, with the built-in browse dialog as the fallback.
 */
#include "SetupDlg.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "DialogButtons.h"
#include "AppCore.h"
#include "BrowseDlg.h"
#include "FMailSetup.h"
#include "config/Clock.h"
#include "logdata/LogFileName.h"

namespace za {

namespace {

// Sets the object name and hands back the same pointer with its own type, so a widget can be
// created, named and stored in one expression.
template <class W>
W* Named(W* w, const char* name) {
    w->setObjectName(QString::fromUtf8(name));
    return w;
}

// With a buddy, an "&" mnemonic in the caption, such as "Log file &path", moves focus to that
// widget.
QLabel* Label(QWidget* parent, const char* name, const char* caption, QWidget* buddy = nullptr) {
    auto* l = Named(new QLabel(QString::fromUtf8(caption), parent), name);
    if (buddy) l->setBuddy(buddy);
    return l;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const char* caption) {
    return Named(new QCheckBox(QString::fromUtf8(caption), parent), name);
}

QLineEdit* Edit(QWidget* parent, const char* name) { return Named(new QLineEdit(parent), name); }

// A cell of a fixed column: shown like a heading, not editable.
QTableWidgetItem* FixedCell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // Enabled alone leaves out the selectable and editable flags, so the grid's edit triggers
    // never open an editor on this cell.
    item->setFlags(Qt::ItemIsEnabled);
    item->setBackground(QPalette().button());
    return item;
}

QString CellText(const QTableWidget* grid, int row, int column) {
    // A row outside the grid and a cell that has no item both give an empty string, so callers
    // need no bounds check.
    const QTableWidgetItem* item = (row >= 0 && row < grid->rowCount()) ? grid->item(row, column) : nullptr;
    return item ? item->text() : QString();
}

// Starts with two columns and no rows; the callers fill the rows. Every edit trigger is on, and
// only the flags of the fixed cells keep their column read-only.
QTableWidget* Grid(QWidget* parent, const char* name) {
    auto* g = Named(new QTableWidget(0, 2, parent), name);
    g->verticalHeader()->setVisible(false);
    g->horizontalHeader()->setStretchLastSection(true);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::AllEditTriggers);
    return g;
}

} // namespace

// The indent equals the circle's diameter plus its margins, so the text starts to the right of the
// light that paintEvent draws.
TLedIndicator::TLedIndicator(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Room for the light in front of the text.
    setIndent(fontMetrics().height() + 6);
}

// Repaints only on a real change, so repeated calls with the same state cost nothing.
void TLedIndicator::SetLit(bool lit) {
    if (lit_ == lit) return;
    lit_ = lit;
    update();
}

// The label paints its text first, then the circle is drawn over the indent. Its diameter is the
// font height minus 2, it sits at x = 2 and is centred vertically: with a font height of 16 and a
// widget height of 20 the circle is 14 across and starts at y = 3. It is green when lit and red
// otherwise.
void TLedIndicator::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int d = fontMetrics().height() - 2;
    const QRectF r(2, (height() - d) / 2.0, d, d);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(lit_ ? QColor(0, 200, 0) : QColor(220, 0, 0));
    p.drawEllipse(r);
}

// Without a clock the system clock is used; the clock only supplies the time shown in the
// file-name preview.
TSetupDlg::TSetupDlg(QWidget* parent, const TClock* clock)
    : QDialog(parent), TSmartForm(this), clock_(clock ? clock : &SystemClock()) {
    setObjectName(QStringLiteral("SetupDlg"));
    setWindowTitle(QStringLiteral("Settings"));

    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    // The build order fixes the tab order: General, Log file, Mail settings, Server settings,
    // Channels.
    BuildGeneralPage();
    BuildLogFilePage();
    BuildMailPage();
    BuildServerPage();
    BuildChannelsPage();
    // Each opening starts on the General tab unless something else changes the tab later.
    PageControl1->setCurrentIndex(0);

    auto* top = new QVBoxLayout(this);
    top->addWidget(PageControl1, 1);
    top->addLayout(OkCancelRow(this, btOk, btCancel));

    // The built-in browse dialog is a child of this dialog and is only used when no ShowBrowse
    // callback is set.
    browseDlg_ = new TBrowseDlg(this);
}

TSetupDlg::~TSetupDlg() = default;

void TSetupDlg::BuildGeneralPage() {
    TabSheet3 = Named(new QWidget, "TabSheet3");
    PageControl1->addTab(TabSheet3, QStringLiteral("General"));

    GroupBox4 = Named(new QGroupBox(QStringLiteral("Options"), TabSheet3), "GroupBox4");
    cbHideOnStart = CheckBox(GroupBox4, "cbHideOnStart", "&Hide application on start");
    cbAddSumPrLog = CheckBox(GroupBox4, "cbAddSumPrLog", "Add sum pr. log");
    cbAddSumPrDay = CheckBox(GroupBox4, "cbAddSumPrDay", "Add sum pr. day");
    cbFilterDuplicates = CheckBox(GroupBox4, "cbFilterDuplicates", "Filter duplicate logs");
    auto* options = new QVBoxLayout(GroupBox4);
    for (QCheckBox* cb : {cbHideOnStart, cbAddSumPrLog, cbAddSumPrDay, cbFilterDuplicates}) options->addWidget(cb);
    options->addStretch(1);

    GroupBox5 = Named(new QGroupBox(QStringLiteral("Alarms"), TabSheet3), "GroupBox5");
    cbAlarmEnable = CheckBox(GroupBox5, "cbAlarmEnable", "Enable alarms");
    edAlarmCaption = Edit(GroupBox5, "edAlarmCaption");
    lblAlarmCaption = Label(GroupBox5, "lblAlarmCaption", "Dialog caption:", edAlarmCaption);
    sgAlarmTekster = Grid(GroupBox5, "sgAlarmTekster");
    // The alarm grid has no column titles: each row shows its channel name in the fixed first
    // column.
    sgAlarmTekster->horizontalHeader()->setVisible(false);
    lblAlarmTekster = Label(GroupBox5, "lblAlarmTekster", "Alarm texts", sgAlarmTekster);
    auto* alarms = new QVBoxLayout(GroupBox5);
    alarms->addWidget(cbAlarmEnable);
    alarms->addWidget(lblAlarmCaption);
    alarms->addWidget(edAlarmCaption);
    alarms->addWidget(lblAlarmTekster);
    alarms->addWidget(sgAlarmTekster, 1);

    auto* page = new QHBoxLayout(TabSheet3);
    page->addWidget(GroupBox4, 1);
    // The stretch factors give the options one third of the width and the alarms two thirds.
    page->addWidget(GroupBox5, 2);
}

void TSetupDlg::BuildLogFilePage() {
    tsLogfile = Named(new QWidget, "tsLogfile");
    PageControl1->addTab(tsLogfile, QStringLiteral("Log file"));

    GroupBox1 = Named(new QGroupBox(QStringLiteral("Path"), tsLogfile), "GroupBox1");
    edLogFilePath = Edit(GroupBox1, "edLogFilePath");
    lblLogFilePath = Label(GroupBox1, "lblLogFilePath", "Log file &path", edLogFilePath);
    btBrowse = Named(new QPushButton(QStringLiteral("..."), GroupBox1), "btBrowse");
    // The button is as wide as four dots in its own font plus 16 pixels of padding.
    btBrowse->setFixedWidth(btBrowse->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    ledDirectoryExists = Named(new TLedIndicator(QStringLiteral("Path exists"), GroupBox1), "ledDirectoryExists");
    auto* path = new QGridLayout(GroupBox1);
    path->addWidget(lblLogFilePath, 0, 0, 1, 2);
    path->addWidget(edLogFilePath, 1, 0);
    path->addWidget(btBrowse, 1, 1);
    path->addWidget(ledDirectoryExists, 2, 0, 1, 2);

    GroupBox2 = Named(new QGroupBox(QStringLiteral("File Name"), tsLogfile), "GroupBox2");
    edFileNamePrefix = Edit(GroupBox2, "edFileNamePrefix");
    lblFileNamePrefix = Label(GroupBox2, "lblFileNamePrefix", "P&refix", edFileNamePrefix);
    edFileNameCode = Edit(GroupBox2, "edFileNameCode");
    lblFileNameCode = Label(GroupBox2, "lblFileNameCode", "&Code", edFileNameCode);
    edFileNameSuffix = Edit(GroupBox2, "edFileNameSuffix");
    lblFileNameSuffix = Label(GroupBox2, "lblFileNameSuffix", "&Suffix", edFileNameSuffix);
    edFileNameExt = Edit(GroupBox2, "edFileNameExt");
    lblFileNameExt = Label(GroupBox2, "lblFileNameExt", "&Extension", edFileNameExt);
    edFileName = Edit(GroupBox2, "edFileName");
    lblFileName = Label(GroupBox2, "lblFileName", "File name and path");
    // A preview only: read-only, grey, and left out of the Tab order.
    edFileName->setReadOnly(true);
    edFileName->setFocusPolicy(Qt::ClickFocus);
    QPalette grey = edFileName->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Window));
    edFileName->setPalette(grey);

    auto* name = new QGridLayout(GroupBox2);
    int column = 0;
    // Each label goes in row 0 above its edit in row 1, one column per part: prefix, code, suffix,
    // extension.
    for (auto [label, edit] : {std::pair<QLabel*, QLineEdit*>{lblFileNamePrefix, edFileNamePrefix},
                               {lblFileNameCode, edFileNameCode},
                               {lblFileNameSuffix, edFileNameSuffix},
                               {lblFileNameExt, edFileNameExt}}) {
        name->addWidget(label, 0, column);
        name->addWidget(edit, 1, column);
        ++column;
    }
    // The preview and its label span all four part columns.
    name->addWidget(lblFileName, 2, 0, 1, 4);
    name->addWidget(edFileName, 3, 0, 1, 4);

    auto* page = new QVBoxLayout(tsLogfile);
    page->addWidget(GroupBox1);
    page->addWidget(GroupBox2);
    page->addStretch(1);

    // The path is part of the file name, so a path edit refreshes both the lamp and the preview,
    // while the four name-part edits refresh only the preview.
    connect(edLogFilePath, &QLineEdit::textChanged, this, [this] {
        UpdateDirectoryExists();
        UpdateFileName();
    });
    for (QLineEdit* e : {edFileNamePrefix, edFileNameCode, edFileNameSuffix, edFileNameExt})
        connect(e, &QLineEdit::textChanged, this, &TSetupDlg::UpdateFileName);
    connect(btBrowse, &QPushButton::clicked, this, &TSetupDlg::btBrowseClick);
}

void TSetupDlg::BuildMailPage() {
    TabSheet2 = Named(new QWidget, "TabSheet2");
    PageControl1->addTab(TabSheet2, QStringLiteral("Mail settings"));
    // Pointers to the six members let the loop below store each new frame in its named member.
    TFMailSetup** frames[6] = {&FMailSetup1, &FMailSetup2, &FMailSetup3, &FMailSetup4, &FMailSetup5, &FMailSetup6};
    auto* grid = new QGridLayout(TabSheet2);
    for (int k = 0; k < 6; ++k) {
        auto* f = new TFMailSetup(TabSheet2);
        f->setObjectName(QStringLiteral("FMailSetup%1").arg(k + 1));
        *frames[k] = f;
        IncludeFrame(f);   // the frames' texts come with the dialog's
        // Odd frames down the left column, even ones down the right.
        grid->addWidget(f, k / 2, k % 2);
    }
    // The stretch on the empty row below the three frame rows keeps the frames packed at the top.
    grid->setRowStretch(3, 1);
}

void TSetupDlg::BuildServerPage() {
    TabSheet1 = Named(new QWidget, "TabSheet1");
    PageControl1->addTab(TabSheet1, QStringLiteral("Server settings"));
    GroupBox3 = Named(new QGroupBox(QStringLiteral("SMTP-server"), TabSheet1), "GroupBox3");
    edSMTPServer = Edit(GroupBox3, "edSMTPServer");
    lblSMTPServer = Label(GroupBox3, "lblSMTPServer", "Server", edSMTPServer);
    nsMailPort = Named(new QSpinBox(GroupBox3), "nsMailPort");
    // The range covers every TCP port number; values outside it are clamped by the spin box.
    nsMailPort->setRange(0, 65535);
    nsMailPort->setSingleStep(1);
    lblMailPort = Label(GroupBox3, "lblMailPort", "Port", nsMailPort);
    edSMTPUserName = Edit(GroupBox3, "edSMTPUserName");
    lblSMTPUserName = Label(GroupBox3, "lblSMTPUserName", "SMTP User Name", edSMTPUserName);
    edSMTPPassword = Edit(GroupBox3, "edSMTPPassword");
    edSMTPPassword->setEchoMode(QLineEdit::Password);
    edSMTPPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));   // "*"
    lblSMTPPassword = Label(GroupBox3, "lblSMTPPassword", "SMTP Password", edSMTPPassword);
    edSMTPFrom = Edit(GroupBox3, "edSMTPFrom");
    lblSMTPFrom = Label(GroupBox3, "lblSMTPFrom", "From", edSMTPFrom);
    edSMTPSubject = Edit(GroupBox3, "edSMTPSubject");
    lblSMTPSubject = Label(GroupBox3, "lblSMTPSubject", "Subject", edSMTPSubject);
    btTestSMTP = Named(new QPushButton(QStringLiteral("Test SMTP settings"), GroupBox3), "btTestSMTP");

    auto* form = new QFormLayout(GroupBox3);
    form->addRow(lblSMTPServer, edSMTPServer);
    form->addRow(lblMailPort, nsMailPort);
    form->addRow(lblSMTPUserName, edSMTPUserName);
    form->addRow(lblSMTPPassword, edSMTPPassword);
    form->addRow(lblSMTPFrom, edSMTPFrom);
    form->addRow(lblSMTPSubject, edSMTPSubject);
    // The stretch pushes the test button to the right edge of its form row.
    auto* test = new QHBoxLayout;
    test->addStretch(1);
    test->addWidget(btTestSMTP);
    form->addRow(test);

    auto* page = new QVBoxLayout(TabSheet1);
    page->addWidget(GroupBox3);
    page->addStretch(1);
    connect(btTestSMTP, &QPushButton::clicked, this, &TSetupDlg::btTestSMTPClick);
}

void TSetupDlg::BuildChannelsPage() {
    TabSheet4 = Named(new QWidget, "TabSheet4");
    PageControl1->addTab(TabSheet4, QStringLiteral("Channels"));
    GroupBox6 = Named(new QGroupBox(QStringLiteral("Channels"), TabSheet4), "GroupBox6");
    vleChannelNames = Grid(GroupBox6, "vleChannelNames");
    lblChannel = Label(GroupBox6, "lblChannel", "Channel");
    lblName = Label(GroupBox6, "lblName", "Name");
    // The labels are never shown; their texts only supply the grid's column titles and the channel
    // keys.
    lblChannel->hide();
    lblName->hide();
    vleChannelNames->setHorizontalHeaderLabels({lblChannel->text(), lblName->text()});
    auto* group = new QVBoxLayout(GroupBox6);
    group->addWidget(vleChannelNames);
    auto* page = new QVBoxLayout(TabSheet4);
    page->addWidget(GroupBox6);
}

// ---- setters and getters

void TSetupDlg::SetHideOnStart(bool v) { cbHideOnStart->setChecked(v); }
bool TSetupDlg::HideOnStart() const { return cbHideOnStart->isChecked(); }
void TSetupDlg::SetAddSumLog(bool v) { cbAddSumPrLog->setChecked(v); }
bool TSetupDlg::AddSumLog() const { return cbAddSumPrLog->isChecked(); }
void TSetupDlg::SetAddSumDay(bool v) { cbAddSumPrDay->setChecked(v); }
bool TSetupDlg::AddSumDay() const { return cbAddSumPrDay->isChecked(); }
void TSetupDlg::SetFilterDuplicates(bool v) { cbFilterDuplicates->setChecked(v); }
bool TSetupDlg::FilterDuplicates() const { return cbFilterDuplicates->isChecked(); }
void TSetupDlg::SetAlarmEnable(bool v) { cbAlarmEnable->setChecked(v); }
bool TSetupDlg::AlarmEnable() const { return cbAlarmEnable->isChecked(); }
void TSetupDlg::SetAlarmCaption(const QString& v) { edAlarmCaption->setText(v); }
QString TSetupDlg::AlarmCaption() const { return edAlarmCaption->text(); }

// Makes one row per channel name. Missing texts leave the cell empty and extra texts are dropped:
// with three names and one text, rows 2 and 3 have empty alarm texts.
void TSetupDlg::SetAlarmTexts(const QStringList& channelNames, const QStringList& texts) {
    sgAlarmTekster->setRowCount(int(channelNames.size()));
    for (int i = 0; i < channelNames.size(); ++i) {
        sgAlarmTekster->setItem(i, 0, FixedCell(channelNames[i]));
        sgAlarmTekster->setItem(i, 1, new QTableWidgetItem(i < texts.size() ? texts[i] : QString()));
    }
    sgAlarmTekster->resizeColumnToContents(0);
}

// The channel is a zero-based row; a channel without a row gives an empty string.
QString TSetupDlg::AlarmText(int channel) const { return CellText(sgAlarmTekster, channel, 1); }
int TSetupDlg::AlarmRowCount() const { return sgAlarmTekster->rowCount(); }

void TSetupDlg::SetLogFilePath(const QString& v) { edLogFilePath->setText(v); }
QString TSetupDlg::LogFilePath() const { return edLogFilePath->text(); }
void TSetupDlg::SetLogFilePrefix(const QString& v) { edFileNamePrefix->setText(v); }
QString TSetupDlg::LogFilePrefix() const { return edFileNamePrefix->text(); }
void TSetupDlg::SetLogFileCode(const QString& v) { edFileNameCode->setText(v); }
QString TSetupDlg::LogFileCode() const { return edFileNameCode->text(); }
void TSetupDlg::SetLogFileSuffix(const QString& v) { edFileNameSuffix->setText(v); }
QString TSetupDlg::LogFileSuffix() const { return edFileNameSuffix->text(); }
void TSetupDlg::SetLogFileExt(const QString& v) { edFileNameExt->setText(v); }
QString TSetupDlg::LogFileExt() const { return edFileNameExt->text(); }

// Recipients 0 to 5 map to FMailSetup1 to FMailSetup6; any other index gives nullptr, so the
// setters below do nothing and the getters return an empty string or 0.
TFMailSetup* TSetupDlg::MailFrame(int recipient) const {
    TFMailSetup* const frames[6] = {FMailSetup1, FMailSetup2, FMailSetup3, FMailSetup4, FMailSetup5, FMailSetup6};
    return recipient >= 0 && recipient < 6 ? frames[recipient] : nullptr;
}

void TSetupDlg::SetMailAddress(int recipient, const QString& v) {
    if (TFMailSetup* f = MailFrame(recipient)) f->SetAddress(v);
}
QString TSetupDlg::MailAddress(int recipient) const {
    const TFMailSetup* f = MailFrame(recipient);
    return f ? f->Address() : QString();
}
void TSetupDlg::SetMailFlags(int recipient, int flags) {
    if (TFMailSetup* f = MailFrame(recipient)) f->SetFlags(flags);
}
int TSetupDlg::MailFlags(int recipient) const {
    const TFMailSetup* f = MailFrame(recipient);
    return f ? f->Flags() : 0;
}

void TSetupDlg::SetSmtpServer(const QString& v) { edSMTPServer->setText(v); }
QString TSetupDlg::SmtpServer() const { return edSMTPServer->text(); }
void TSetupDlg::SetSmtpPort(int v) { nsMailPort->setValue(v); }
int TSetupDlg::SmtpPort() const { return nsMailPort->value(); }
void TSetupDlg::SetSmtpUserName(const QString& v) { edSMTPUserName->setText(v); }
QString TSetupDlg::SmtpUserName() const { return edSMTPUserName->text(); }
void TSetupDlg::SetSmtpPassword(const QString& v) { edSMTPPassword->setText(v); }
QString TSetupDlg::SmtpPassword() const { return edSMTPPassword->text(); }
void TSetupDlg::SetSmtpFrom(const QString& v) { edSMTPFrom->setText(v); }
QString TSetupDlg::SmtpFrom() const { return edSMTPFrom->text(); }
void TSetupDlg::SetSmtpSubject(const QString& v) { edSMTPSubject->setText(v); }
QString TSetupDlg::SmtpSubject() const { return edSMTPSubject->text(); }

void TSetupDlg::SetChannelNames(const QStringList& names) {
    // The titles and keys come from the hidden labels, which a caption file
    // may have translated since the last opening.
    vleChannelNames->setHorizontalHeaderLabels({lblChannel->text(), lblName->text()});
    // Clearing to zero rows first removes every old item, so no cell from an earlier opening
    // survives the resize.
    vleChannelNames->setRowCount(0);
    vleChannelNames->setRowCount(int(names.size()));
    for (int i = 0; i < names.size(); ++i) {
        // The key column shows the label text and the one-based channel number, for example
        // "Channel 1" for row 0.
        vleChannelNames->setItem(i, 0, FixedCell(lblChannel->text() + ' ' + QString::number(i + 1)));
        vleChannelNames->setItem(i, 1, new QTableWidgetItem(names[i]));
    }
    vleChannelNames->resizeColumnToContents(0);
}

QString TSetupDlg::ChannelName(int channel) const {
    const QString value = CellText(vleChannelNames, channel, 1);
    // Keeps only the text before the first "=": "Door=A" gives "Door", and a text without "="
    // comes back whole.
    return value.section('=', 0, 0);
}

int TSetupDlg::ChannelRowCount() const { return vleChannelNames->rowCount(); }

// ---- behaviour

void TSetupDlg::UpdateFileName() {
    // The preview is built from the five path and name edits and the clock's current time, so it
    // follows every keystroke.
    edFileName->setText(BuildLogFileName(LogFilePath(), LogFilePrefix(), LogFileCode(), LogFileSuffix(),
                                         LogFileExt(), clock_->Now()));
}

void TSetupDlg::UpdateDirectoryExists() {
    const QString path = LogFilePath();
    // An empty path never lights the lamp; otherwise it lights only if the path names an existing
    // directory.
    ledDirectoryExists->SetLit(!path.isEmpty() && QFileInfo(path).isDir());
}

void TSetupDlg::btBrowseClick() {
    const QString start = LogFilePath();
    QString chosen;
    bool ok;
    // A ShowBrowse callback, when set, replaces the built-in dialog and reports both the answer
    // and the chosen directory.
    if (ShowBrowse) {
        ok = ShowBrowse(start, chosen);
    } else {
        ok = browseDlg_->Execute(start);
        chosen = browseDlg_->Directory();
    }
    // Setting the path fires textChanged, which refreshes the lamp and the preview; on cancel the
    // path stays as it was.
    if (ok) SetLogFilePath(chosen);
}

void TSetupDlg::btTestSMTPClick() {
    // The callback gets the settings as they stand in the widgets, not the saved ones; with no
    // callback the button does nothing.
    if (OnTestSmtp) OnTestSmtp(Unsaved());
}

void TSetupDlg::Fill(const TSettings& s) {
    // The copy is kept so that Unsaved can start from it.
    filled_ = s;
    const int n = s.NumberOfChannels;
    // The names are cut or padded to NumberOfChannels: with 4 channels and two stored names,
    // "Counter 3" and "Counter 4" are added. The same list sizes both the alarm grid and the
    // channel grid.
    QStringList names = s.ChannelNames.mid(0, n);
    while (names.size() < n) names << QStringLiteral("Counter %1").arg(names.size() + 1);

    SetHideOnStart(s.HideOnStart);
    SetAddSumLog(s.AddSumLog);
    SetAddSumDay(s.AddSumDay);
    SetFilterDuplicates(s.FilterDuplicates);
    SetAlarmEnable(s.AlarmEnable);
    SetAlarmCaption(s.AlarmFormCaption);
    SetAlarmTexts(names, s.AlarmTexts);
    SetLogFilePath(s.LogFilePath);
    SetLogFilePrefix(s.LogFilePrefix);
    SetLogFileCode(s.LogFileCode);
    SetLogFileSuffix(s.LogFileSuffix);
    SetLogFileExt(s.LogFileExt);
    // Unchanged texts send no change, yet the preview must show the present time.
    UpdateDirectoryExists();
    UpdateFileName();
    for (int i = 0; i < 6; ++i) {
        SetMailAddress(i, s.MailAddress[i]);
        // MailEnable is handed to each frame as its flags and read back the same way in TakeOver.
        SetMailFlags(i, s.MailEnable[i]);
    }
    SetSmtpServer(s.MailServer);
    SetSmtpPort(s.MailPort);
    SetSmtpFrom(s.MailFrom);
    SetSmtpSubject(s.MailSubject);
    SetSmtpUserName(s.MailUserName);
    SetSmtpPassword(s.MailPassword);
    SetChannelNames(names);
}

// Alarm texts and channel names are rebuilt from the grids' row counts, so after Fill both lists
// have NumberOfChannels entries whatever their stored lengths were.
void TSetupDlg::TakeOver(TSettings& s) const {
    s.HideOnStart = HideOnStart();
    s.AddSumLog = AddSumLog();
    s.AddSumDay = AddSumDay();
    s.FilterDuplicates = FilterDuplicates();
    s.AlarmEnable = AlarmEnable();
    s.AlarmFormCaption = AlarmCaption();
    QStringList alarms;
    for (int i = 0; i < AlarmRowCount(); ++i) alarms << AlarmText(i);
    s.AlarmTexts = alarms;
    s.LogFilePath = LogFilePath();
    s.LogFilePrefix = LogFilePrefix();
    s.LogFileCode = LogFileCode();
    s.LogFileSuffix = LogFileSuffix();
    s.LogFileExt = LogFileExt();
    for (int i = 0; i < 6; ++i) {
        s.MailAddress[i] = MailAddress(i);
        s.MailEnable[i] = MailFlags(i);
    }
    s.MailServer = SmtpServer();
    s.MailPort = SmtpPort();
    s.MailFrom = SmtpFrom();
    s.MailSubject = SmtpSubject();
    s.MailUserName = SmtpUserName();
    s.MailPassword = SmtpPassword();
    QStringList names;
    // Names go through ChannelName, so anything from the first "=" on is dropped.
    for (int i = 0; i < ChannelRowCount(); ++i) names << ChannelName(i);
    s.ChannelNames = names;
}

TSettings TSetupDlg::Unsaved() const {
    // Starting from the copy made by Fill keeps every setting the dialog does not show, such as
    // NumberOfChannels.
    TSettings s = filled_;
    TakeOver(s);
    return s;
}

// Returns true only when the dialog was accepted and the settings were applied. A showDialog
// callback, when set, replaces exec and reports acceptance itself.
bool ExecuteSetupDlg(TSetupDlg& dlg, TAppCore& core, const TShowSetupFn& showDialog) {
    dlg.Fill(core.Settings());
    const bool accepted = showDialog ? showDialog(dlg) : dlg.exec() == QDialog::Accepted;
    // A shutdown that ended the dialog is no "&Ok".
    if (!accepted || core.ShutdownRequested()) return false;
    // The widget values are written into the core's own settings before ApplySettings, so the core
    // applies exactly what the dialog showed.
    dlg.TakeOver(core.Settings());
    core.ApplySettings();
    return true;
}

} // namespace za
