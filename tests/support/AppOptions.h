#pragma once
// The application core's options for a test: the settings file and event log
// in the test's folder, the test's clock and boxes, and no USB bridge to find.
// Only for tests that link the application.
#include <QString>
#include "app/AppCore.h"

namespace zt {

inline za::TAppOptions AppOptions(const QString& folder, const za::TClock* clock, za::TMessageChannel* boxes) {
    za::TAppOptions o;
    o.Paths = za::TAppPaths(folder, "zentrellapp");
    o.Clock = clock;
    o.Boxes = boxes;
    o.SysfsRoot = folder + "/no-sysfs";
    return o;
}

} // namespace zt
