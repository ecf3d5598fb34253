/*
 * Builds the about box: a logo, a bold product name and a sunken panel holding version and date,
 * four info lines and the close button, all kept at their fitted size. The brand setters replace
 * the texts and logo after construction. ShowSplash shows it without blocking and starts a
 * single-shot timer that closes it after SplashMs. ShowModal stops that timer and runs the dialog
 * modally instead. Each time it appears, showEvent centres it on its screen.
 */
#include "AboutDlg.h"
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include "BrandProfile.h"

namespace za {

TAboutDlg::TAboutDlg(QWidget* parent) : QDialog(parent), TSmartForm(this, TBorderStyle::Fixed) {
    setObjectName("AboutDlg");
    setWindowTitle("Programinformation");
    setWindowFlag(Qt::WindowStaysOnTopHint);

    imLogo = new QLabel(this);
    imLogo->setObjectName("LogoImage");
    imLogo->setAlignment(Qt::AlignCenter);
    imLogo->setMinimumSize(64, 64);

    lbProductName = new QLabel("ZentrellApp", this);
    lbProductName->setObjectName("lbProductName");
    QFont big = lbProductName->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    lbProductName->setFont(big);

    AboutPanel = new QFrame(this);
    AboutPanel->setObjectName("AboutPanel");
    AboutPanel->setFrameShape(QFrame::Panel);
    AboutPanel->setFrameShadow(QFrame::Sunken);
    auto bold = [](QLabel* l) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    };
    Label1 = new QLabel("Version: ", AboutPanel);
    Label1->setObjectName("Label1");
    lbVersion = new QLabel(Version, AboutPanel);
    lbVersion->setObjectName("lblVersion");
    Label2 = new QLabel("Dato: ", AboutPanel);
    Label2->setObjectName("Label2");
    lbDate = new QLabel(Date, AboutPanel);
    lbDate->setObjectName("lblDato");
    for (QLabel* l : {Label1, lbVersion, Label2, lbDate}) bold(l);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(lbVersion, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(lbDate, 1, 1);
    grid->setColumnStretch(1, 1);

    auto* panel = new QVBoxLayout(AboutPanel);
    panel->addLayout(grid);
    for (int i = 0; i < 4; ++i) {
        lbInfo[i] = new QLabel(AboutPanel);
        // Names are 1-based, so index 0 becomes "laOption1", matching the caption file's keys.
        lbInfo[i]->setObjectName(QString("laOption%1").arg(i + 1));
        panel->addWidget(lbInfo[i]);
    }

    btOK = new QPushButton("Luk", AboutPanel);
    btOK->setObjectName("btLuk");
    btOK->setDefault(true);
    // Accepting ends a modal exec() with QDialog::Accepted, which ShowModal returns.
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    panel->addLayout(buttons);

    auto* main = new QVBoxLayout(this);
    main->addWidget(imLogo, 0, Qt::AlignLeft);
    main->addWidget(lbProductName);
    main->addWidget(AboutPanel);
    // A fixed border: the box is as big as its contents, never resized by hand.
    main->setSizeConstraint(QLayout::SetFixedSize);

    splashTimer_ = new QTimer(this);
    splashTimer_->setObjectName("AutoLukTimer");
    splashTimer_->setSingleShot(true);
    splashTimer_->setInterval(SplashMs);
    // The timeout hides the splash through close(); no result is returned because it is not modal.
    connect(splashTimer_, &QTimer::timeout, this, &QDialog::close);
}

void TAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the screen, wherever it was left.
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        // The frame geometry includes the title bar, so the whole window is centred; e.g. a
        // 400x300 frame on a 1920x1040 area lands with its top-left near (760,370).
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

void TAboutDlg::SetLogo(const QPixmap& logo) {
    imLogo->setPixmap(logo);
    // A null pixmap leaves the label empty rather than showing an earlier logo.
    if (logo.isNull()) imLogo->clear();
}

void TAboutDlg::SetProgramName(const QString& name) { lbProductName->setText(name); }

void TAboutDlg::SetAboutTexts(const QString& caption, const std::array<QString, 4>& info) {
    setWindowTitle(caption);
    // Every one of the four lines is overwritten; an empty string blanks that line.
    for (int i = 0; i < 4; ++i) lbInfo[i]->setText(info[i]);
}

void TAboutDlg::ApplyBrand(const TBrandProfile& profile) {
    SetProgramName(profile.title);
    SetAboutTexts(profile.aboutCaption, profile.aboutInfo);
    // With keepBuiltInLogo set, whatever logo the label already has stays.
    if (!profile.keepBuiltInLogo) SetLogo(profile.logo);
}

void TAboutDlg::ShowSplash() {
    if (isModal() && isVisible()) return;   // already open from the Help menu
    show();
    raise();
    splashTimer_->start();                 // a second splash restarts the two seconds
}

int TAboutDlg::ShowModal() {
    // Stopped before exec(), so a splash timeout still pending cannot close the modal dialog while
    // the user reads it.
    splashTimer_->stop();
    if (isVisible()) hide();               // exec() on a shown non-modal dialog would not block as modal
    return exec();
}

// True only from ShowSplash until the timeout fires or ShowModal stops the timer.
bool TAboutDlg::SplashPending() const { return splashTimer_->isActive(); }

} // namespace za
