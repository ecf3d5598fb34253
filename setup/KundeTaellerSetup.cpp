/*
 * Builds the counter setup dialog over a TCounterSetupState and a TCounterLink. Whenever the state
 * emits Changed, Refresh copies it into the controls. Refresh sets refreshing_ so the controls'
 * own signals do not write back. User edits go straight into the state through SetInputByte and
 * SetLogIntervalChoice. Ok, Apply and Reload read or write the counter through the state, with
 * busy_ allowing one exchange at a time, and each flashes the outcome on its button.
 */
#include "KundeTaellerSetup.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "CounterSetupState.h"
#include "IndgSetupFrame.h"
#include "KundeTaellerFlash.h"
#include "link/CounterLink.h"
#include "logdata/EventLog.h"

namespace za {

namespace {
constexpr int kFlashMs = 1000;
constexpr int kVisibleFrames = 3;   // wider rows scroll sideways
}

TKundeTaellerSetup::TKundeTaellerSetup(TCounterSetupState& state, TCounterLink& link, QWidget* parent)
    : QDialog(parent), TSmartForm(this, TBorderStyle::Fixed), state_(state), link_(link) {
    setObjectName("KundeTaellerSetup");
    setWindowTitle(QStringLiteral("Paxor Setup"));
    setModal(true);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");

    tsInputSetup = new QWidget;
    tsInputSetup->setObjectName("tsInputSetup");
    auto* inputLayout = new QVBoxLayout(tsInputSetup);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    ScrollBox1 = new QScrollArea(tsInputSetup);
    ScrollBox1->setObjectName("ScrollBox1");
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBox1->setWidgetResizable(false);
    row_ = new QWidget;
    // This is a placeholder size before any frame exists; BuildInputFrames sets the real width.
    row_->resize(8, TIndgSetupFrame::FrameHeight + 16);
    ScrollBox1->setWidget(row_);
    // The width fits kVisibleFrames frames: 3 × 184 + 20 = 572 pixels. With more channels the row
    // scrolls sideways.
    ScrollBox1->setFixedSize(kVisibleFrames * TIndgSetupFrame::FrameWidth + 20, TIndgSetupFrame::FrameHeight + 40);
    inputLayout->addWidget(ScrollBox1);
    PageControl1->addTab(tsInputSetup, QStringLiteral("Input Setup"));

    tsOther = new QWidget;
    tsOther->setObjectName("tsOther");
    auto* otherLayout = new QVBoxLayout(tsOther);
    GroupBox1 = new QGroupBox(QStringLiteral("Log Interval"), tsOther);
    GroupBox1->setObjectName("GroupBox1");
    auto* intervalLayout = new QVBoxLayout(GroupBox1);
    rbLog60 = new QRadioButton(QStringLiteral("60 minutes"), GroupBox1);
    rbLog60->setObjectName("rbLog60");
    rbLog15 = new QRadioButton(QStringLiteral("15 minutes"), GroupBox1);
    rbLog15->setObjectName("rbLog15");
    rbLog60->setChecked(true);
    intervalLayout->addWidget(rbLog60);
    intervalLayout->addWidget(rbLog15);
    otherLayout->addWidget(GroupBox1, 0, Qt::AlignLeft | Qt::AlignTop);
    otherLayout->addStretch(1);
    PageControl1->addTab(tsOther, QStringLiteral("Other"));
    PageControl1->setCurrentIndex(0);

    btOk = new QPushButton(QStringLiteral("&Ok"), this);
    btOk->setObjectName("btOk");
    btCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btCancel->setObjectName("btCancel");
    btApply = new QPushButton(QStringLiteral("&Apply"), this);
    btApply->setObjectName("btApply");
    btReload = new QPushButton(QStringLiteral("&Reload"), this);
    btReload->setObjectName("btReload");
    // With auto-default off, Enter does not press one of these buttons and start a counter
    // exchange.
    for (QPushButton* b : {btOk, btCancel, btApply, btReload}) b->setAutoDefault(false);
    FitButtons();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    buttons->addWidget(btApply);
    buttons->addWidget(btReload);
    buttons->addStretch(1);

    auto* main = new QVBoxLayout(this);
    main->addWidget(PageControl1);
    main->addLayout(buttons);
    main->setSizeConstraint(QLayout::SetFixedSize);   // fixed dialog border

    connect(btOk, &QPushButton::clicked, this, &TKundeTaellerSetup::btOkClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btApply, &QPushButton::clicked, this, &TKundeTaellerSetup::btApplyClick);
    connect(btReload, &QPushButton::clicked, this, &TKundeTaellerSetup::btReloadClick);
    auto intervalEdited = [this](bool) {
        if (!refreshing_) state_.SetLogIntervalChoice(LogInterval());
    };
    // Only rbLog15 is connected, because choosing either exclusive button toggles it.
    connect(rbLog15, &QRadioButton::toggled, this, intervalEdited);
    // The dialog follows the state also when the dispatcher changes it.
    connect(&state_, &TCounterSetupState::Changed, this, &TKundeTaellerSetup::Refresh);

    Refresh();
}

void TKundeTaellerSetup::FitButtons() {
    // A flashed caption ("&Reload->Err") must not resize the row.
    for (QPushButton* b : {btOk, btCancel, btApply, btReload})
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text() + "->Err") + 24);
}

void TKundeTaellerSetup::LoadCaptions(TIniFile* file) {
    TSmartForm::LoadCaptions(file);
    // The widths are recomputed for the newly loaded captions.
    FitButtons();
}

void TKundeTaellerSetup::BuildInputFrames(int count) {
    // Frames are only ever added. Frame i sits at x = i × 184 + 8, so frame 2 is at 376.
    while (InputFrames.size() < count) {
        const int i = int(InputFrames.size());
        auto* frame = new TIndgSetupFrame(row_);
        frame->setObjectName("hhh" + QString::number(i));
        frame->move(i * TIndgSetupFrame::FrameWidth + 8, 8);
        // The lambda captures its own index i, so each frame writes only its channel's byte.
        connect(frame, &TIndgSetupFrame::Edited, this, [this, frame, i] {
            if (!refreshing_) state_.SetInputByte(i, frame->GetInputByte());
        });
        InputFrames.append(frame);
    }
    // Frames stay for the run; a smaller channel count only hides the rest.
    for (int i = 0; i < InputFrames.size(); ++i) {
        InputFrames[i]->setVisible(i < count);
        if (i < count) InputFrames[i]->SetTitle(state_.Title(i));
    }
    // The row is count × 184 + 16 pixels wide. qMax keeps it one frame wide when there are no
    // channels.
    row_->resize(qMax(count, 1) * TIndgSetupFrame::FrameWidth + 16, TIndgSetupFrame::FrameHeight + 16);
}

void TKundeTaellerSetup::Refresh() {
    refreshing_ = true;
    const int count = state_.ChannelCount();
    BuildInputFrames(count);
    for (int i = 0; i < count; ++i) InputFrames[i]->SetInputByte(state_.InputBytes()[i]);
    if (state_.LogInterval() == 15) rbLog15->setChecked(true);
    else rbLog60->setChecked(true);
    // Each tab is shown or hidden as the state decides.
    PageControl1->setTabVisible(PageControl1->indexOf(tsInputSetup), state_.InputPageVisible());
    PageControl1->setTabVisible(PageControl1->indexOf(tsOther), state_.OtherPageVisible());
    refreshing_ = false;
}

// Copies every visible frame and the interval into the state, changed or not. The loop is bounded
// by both the channel count and the frames built.
void TKundeTaellerSetup::TakeControls() {
    for (int i = 0; i < state_.ChannelCount() && i < InputFrames.size(); ++i)
        state_.SetInputByte(i, InputFrames[i]->GetInputByte());
    state_.SetLogIntervalChoice(LogInterval());
}

int TKundeTaellerSetup::LogInterval() const { return rbLog15->isChecked() ? 15 : 60; }

// busy_ stays set while the state exchanges with the counter. A click handled during that wait
// sees busy_ and returns at once.
bool TKundeTaellerSetup::ReadFromCounter() {
    if (busy_) return false;
    busy_ = true;
    const bool ok = state_.ReadFromCounter(link_);
    busy_ = false;
    return ok;
}

bool TKundeTaellerSetup::WriteToCounter() {
    if (busy_) return false;
    busy_ = true;
    TakeControls();
    const bool ok = state_.WriteToCounter(link_);
    busy_ = false;
    return ok;
}

void TKundeTaellerSetup::Flash(QPushButton* button, bool ok) {
    // The flash ends early once the link reports its waits aborted.
    FlashCaption(button, ok ? QStringLiteral("->Ok") : QStringLiteral("->Err"), kFlashMs,
                 [this] { return link_.WaitsAborted(); });
}

// A click that comes while another button's exchange still waits for the
// counter is ignored: two waits would share one answer.
void TKundeTaellerSetup::btOkClick() {
    if (busy_) return;
    // On success the dialog closes without a flash. On failure it shows "->Err" and stays open.
    if (WriteToCounter()) accept();
    else Flash(btOk, false);
}

void TKundeTaellerSetup::btApplyClick() {
    if (busy_) return;
    Flash(btApply, WriteToCounter());
}

void TKundeTaellerSetup::btReloadClick() {
    if (busy_) return;
    Flash(btReload, ReadFromCounter());
}

// While the dialog is open, the action is disabled. The QPointer guard covers the action being
// deleted during exec.
void aKundeTaellerSetupExecute(TKundeTaellerSetup& dialog, TEventLog& log, QAction* action) {
    if (dialog.isVisible()) return;   // already open further down the stack
    QPointer<QAction> guard(action);
    if (guard) guard->setEnabled(false);
    if (dialog.ReadFromCounter()) {
        dialog.exec();
    } else {
        log.LogForced(QStringLiteral("Could not read People Counter Setup"), 2, false, true);
    }
    if (guard) guard->setEnabled(true);
}

} // namespace za
