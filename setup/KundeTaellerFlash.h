#pragma once
// Shows a short outcome on a button ("&Apply->Ok") for a while; clicks on the
// button do nothing meanwhile, so an impatient second click is not a second
// write to the counter.
#include <QString>
#include <functional>

class QAbstractButton;

namespace za {

// Runs a nested event loop for ms (received frames keep being handled);
// returns early when stop() says so (shutdown). The button may be destroyed
// meanwhile.
void FlashCaption(QAbstractButton* button, const QString& suffix, int ms,
                  const std::function<bool()>& stop = {});

} // namespace za
