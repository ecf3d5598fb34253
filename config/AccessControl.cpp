/*
 * Decides whether a fixed list of actions is enabled, and whether the data view is shown, from
 * whether the entered password matches the master password. The results go out through the two
 * callbacks. SetPassword stores the text and then calls Apply, which reports each listed action
 * and then the view. SetLogDataVisible reports only the view. A callback that is not set when a
 * change happens misses that change until Apply runs again.
 */
#include "AccessControl.h"

namespace za {

const std::array<TSwitchedAction, 12>& TAccessControl::SwitchedActions() {
    // Function-local static: it is built once, on the first call, and every later call returns the
    // same array.
    static const std::array<TSwitchedAction, 12> actions{{
        {"aSettings", "&Settings"},
        {"aSerialPort", "Serial &port (RS232)"},
        {"aCloseApp", "&Close application"},
        {"aIniFile", "New inifile"},
        {"aOpenLogFile", "&Open Log File"},
        {"aKundeTaellerSetup", "&Setup"},
        {"aICCSetup", "ICC Setup"},
        {"aLocalSetup", "Lokal RF Setup"},
        {"aSetClock", "Set Clock"},
        {"aTestModeOn", "Set Test Mode On"},
        {"aTestModeOff", "Set Test Mode Off"},
        {"aClearFifoAndCounts", "Clear FIFO and Counts"},
    }};
    return actions;
}

bool TAccessControl::IsSwitched(const QString& actionName) {
    for (const TSwitchedAction& a : SwitchedActions())
        if (actionName == QLatin1String(a.name)) return true;
    return false;
}

bool TAccessControl::IsMaster() const {
    // QString's == compares UTF-16 code units exactly: case-sensitive, and a
    // null text equals an empty one.
    return enteredPassword_ == masterPassword_;
}

void TAccessControl::SetPassword(const QString& text) {
    enteredPassword_ = text;
    Apply();
}

void TAccessControl::SetLogDataVisible(bool flag) {
    logDataVisible_ = flag;
    ApplyView();
}

bool TAccessControl::ActionEnabled(const QString& actionName) const {
    // Example: "aSettings" at user level is switched and not master, so false; a name not in the
    // list gives true at either level.
    return !IsSwitched(actionName) || IsMaster();
}

void TAccessControl::Apply() const {
    const bool master = IsMaster();
    if (OnActionEnabled)
        for (const TSwitchedAction& a : SwitchedActions()) OnActionEnabled(QLatin1String(a.name), master);
    ApplyView();
}

void TAccessControl::ApplyView() const {
    // At master level the view is shown even when the log-data flag is false.
    if (OnDataViewVisible) OnDataViewVisible(DataViewVisible());
}

} // namespace za
