#pragma once
// The two access levels. Master while the password last entered equals the
// master password (character by character, letter case counts; two empty
// texts are equal), user otherwise. The level switches a fixed list of
// actions and, with LOGDATAVISIBLE, the data view. Nothing here is saved:
// every start begins from USERPASSWORD. The windows follow the callbacks.
#include <QString>
#include <array>
#include <functional>

namespace za {

struct TSwitchedAction {
    const char* name;      // the action's object name
    const char* caption;
};

class TAccessControl {
public:
    // The actions enabled at master and disabled at user level, in the order
    // they are switched.
    static const std::array<TSwitchedAction, 12>& SwitchedActions();
    static bool IsSwitched(const QString& actionName);

    void SetMasterPassword(const QString& password) { masterPassword_ = password; }
    QString MasterPassword() const { return masterPassword_; }
    QString EnteredPassword() const { return enteredPassword_; }

    bool IsMaster() const;
    // Stores the entered text and applies the level.
    void SetPassword(const QString& text);
    // Stores the flag and applies the data view's visibility.
    void SetLogDataVisible(bool flag);
    bool LogDataVisible() const { return logDataVisible_; }
    bool DataViewVisible() const { return logDataVisible_ || IsMaster(); }

    // Whether an action is enabled at the present level (actions outside the
    // switched list always are).
    bool ActionEnabled(const QString& actionName) const;

    // Sends the present state to the callbacks again (a window created later).
    void Apply() const;

    // Called for each switched action in the list's order, then for the view.
    std::function<void(const QString& actionName, bool enabled)> OnActionEnabled;
    std::function<void(bool visible)> OnDataViewVisible;

private:
    void ApplyView() const;

    QString masterPassword_;
    QString enteredPassword_;
    bool logDataVisible_ = true;
};

} // namespace za
