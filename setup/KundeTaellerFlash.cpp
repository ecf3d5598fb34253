/*
 * Appends a suffix to a button's caption and waits ms milliseconds in a nested event loop with the
 * button's signals blocked. It then restores both the caption and the earlier blocking state.
 */
#include "KundeTaellerFlash.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPointer>
#include "link/OneShotTimer.h"

namespace za {

void FlashCaption(QAbstractButton* button, const QString& suffix, int ms, const std::function<bool()>& stop) {
    if (!button) return;
    // The guard becomes null if the button is deleted during the wait. In that case nothing is
    // restored.
    QPointer<QAbstractButton> guard(button);
    const QString caption = button->text();
    // Blocking the button's signals is what holds its click handler off.
    const bool wasBlocked = button->blockSignals(true);
    button->setText(caption + suffix);
    {
        TOneShotTimer timer;
        timer.setInterval(ms);
        timer.start();
        // WaitForMoreEvents sleeps until an event arrives instead of spinning. The loop's
        // condition is checked after each wake-up.
        while (timer.Running() && !(stop && stop()))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (!guard) return;
    button->setText(caption);
    button->blockSignals(wasBlocked);
}

} // namespace za
