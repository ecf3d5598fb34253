/*
 * Translates and persists this program's windows. Each TSmartForm adds itself to a process-wide
 * list, and the *All functions walk that list to load or save captions from a caption file and
 * window geometry from an ini file. For captions, the window and its included frames are searched
 * recursively for named child objects. Each object is sorted into a kind, and its caption, hint,
 * combo items or memo lines are read or written under keys built from its object name, in a
 * section named after its class. A tracker filter per window records the last normal-state bounds,
 * so a minimized or maximized window still saves where it stood. One application-wide filter
 * suppresses tool tips for windows whose ShowHint is off.
 */
#include "SmartForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QWindowStateChangeEvent>
#include <exception>

#include "config/IniFile.h"
#include "logdata/EventLog.h"

namespace za {

namespace {

// A function-local static, so the list exists as soon as the first form constructor asks for it.
// Forms add themselves on construction and remove themselves on destruction, so it holds only live
// forms, in construction order.
QVector<TSmartForm*>& Registry() {
    static QVector<TSmartForm*> forms;
    return forms;
}

// Set by SetMessageChannel and not owned here; while null, Channel() answers with the stderr
// fallback.
TMessageChannel* g_channel = nullptr;

// ---- components ------------------------------------------------------------

enum class TKind { Edit, Combo, Memo, NonWindowed, Windowed, MenuItem, None };

bool IsSubmenu(QMenu* menu) {
    // A menu in a menu bar or in another menu is an item of it; a popup menu
    // on its own (the tray menu) is a menu as such.
    for (QObject* o : menu->menuAction()->associatedObjects())
        if (qobject_cast<QMenuBar*>(o) || qobject_cast<QMenu*>(o)) return true;
    return false;
}

// Order matters: edits, combos, memos, labels and menus are all QWidgets, so each must be tested
// before the plain QWidget case. QAction is not a widget and is tested last. Separator actions and
// stand-alone popup menus come out as None, so they are neither loaded nor saved.
TKind KindOf(QObject* o) {
    if (qobject_cast<QLineEdit*>(o)) return TKind::Edit;
    if (qobject_cast<QComboBox*>(o)) return TKind::Combo;
    if (qobject_cast<QPlainTextEdit*>(o) || qobject_cast<QTextEdit*>(o)) return TKind::Memo;
    if (qobject_cast<QLabel*>(o) || qobject_cast<QToolButton*>(o)) return TKind::NonWindowed;
    if (auto* menu = qobject_cast<QMenu*>(o)) return IsSubmenu(menu) ? TKind::MenuItem : TKind::None;
    if (qobject_cast<QWidget*>(o)) return TKind::Windowed;
    if (auto* action = qobject_cast<QAction*>(o)) return action->isSeparator() ? TKind::None : TKind::MenuItem;
    return TKind::None;
}

// Unnamed objects would give bare keys such as "_CAPTION", and objects named with the qt_ prefix,
// as Qt names its internal children, are not the program's own; both are skipped.
bool IsComponentName(const QString& name) { return !name.isEmpty() && !name.startsWith(QLatin1String("qt_")); }

// A widget of one of this program's own classes inside a window is a frame
// (or another window): it is a component, but what it holds is not.
bool IsOwnClass(const QObject* o) {
    // Relies on the meta-object's class name carrying the namespace, so only Q_OBJECT classes
    // declared in za count. A za class without Q_OBJECT reports its nearest Qt base and is walked
    // into like any widget.
    return QLatin1String(o->metaObject()->className()).startsWith(QLatin1String("za::"));
}

// Depth-first, each named child before its descendants. Registered forms, dialogs and main windows
// are skipped together with everything inside them. An unnamed child is not listed, but its
// children are still searched, so a named label inside an unnamed container is found.
void Collect(const QObject* parent, QVector<QObject*>& out) {
    for (QObject* child : parent->children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            if (TSmartForm::Find(w)) continue;   // a window of its own
            if (qobject_cast<QDialog*>(w) || qobject_cast<QMainWindow*>(w)) continue;   // a foreign window
            // Status panels show what happens, not texts to translate: a status
            // bar counts as one control without its panels.
            if (IsOwnClass(w) || qobject_cast<QStatusBar*>(w)) {
                // Listed if named but never descended into; a frame's own controls are handled
                // through IncludeFrame, under the frame's own section.
                if (IsComponentName(w->objectName())) out.push_back(w);
                continue;
            }
        }
        if (IsComponentName(child->objectName())) out.push_back(child);
        Collect(child, out);
    }
}

QVector<QObject*> Components(const QObject* owner) {
    QVector<QObject*> out;
    Collect(owner, out);
    return out;
}

// A QTabWidget keeps its pages in an internal QStackedWidget, so a page's parent is the stack and
// the stack's parent the tab widget. If the widget is not one of that tab widget's pages, indexOf
// gives -1 and the result is nullptr.
QTabWidget* TabsOfPage(QWidget* w, int* index) {
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    if (!stack) return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    if (!tabs) return nullptr;
    *index = tabs->indexOf(w);
    return *index >= 0 ? tabs : nullptr;
}

// The caption of a control; "" for a control without a text of its own.
QString CaptionOf(QObject* o) {
    // QMenu is tested before QWidget because a menu's caption is its title. A tab page's caption
    // is its tab text, and any other widget gives "".
    if (auto* a = qobject_cast<QAction*>(o)) return a->text();
    if (auto* m = qobject_cast<QMenu*>(o)) return m->title();
    if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
    // A masked edit holds a password: its text never leaves the window.
    if (auto* e = qobject_cast<QLineEdit*>(o)) return e->echoMode() == QLineEdit::Normal ? e->text() : QString();
    if (auto* w = qobject_cast<QWidget*>(o)) {
        int i = -1;
        if (QTabWidget* tabs = TabsOfPage(w, &i)) return tabs->tabText(i);
    }
    return QString();
}

// Mirrors CaptionOf except for edits: an edit's text is never set from here.
void SetCaption(QObject* o, const QString& text) {
    if (auto* a = qobject_cast<QAction*>(o)) a->setText(text);
    else if (auto* m = qobject_cast<QMenu*>(o)) m->setTitle(text);
    else if (auto* l = qobject_cast<QLabel*>(o)) l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(o)) b->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(o)) g->setTitle(text);
    else if (auto* w = qobject_cast<QWidget*>(o)) {
        int i = -1;
        if (QTabWidget* tabs = TabsOfPage(w, &i)) tabs->setTabText(i, text);
    }
}

// Actions keep their hint as a status tip, and a menu keeps it on its own action; every other
// widget uses its tool tip.
QString HintOf(QObject* o) {
    if (auto* a = qobject_cast<QAction*>(o)) return a->statusTip();
    if (auto* m = qobject_cast<QMenu*>(o)) return m->menuAction()->statusTip();
    if (auto* w = qobject_cast<QWidget*>(o)) return w->toolTip();
    return QString();
}

void SetHint(QObject* o, const QString& hint) {
    if (auto* a = qobject_cast<QAction*>(o)) a->setStatusTip(hint);
    else if (auto* m = qobject_cast<QMenu*>(o)) m->menuAction()->setStatusTip(hint);
    else if (auto* w = qobject_cast<QWidget*>(o)) w->setToolTip(hint);
}

// Lines of a memo as its owner sees them: none when empty, no empty last line
// for a text that ends with a line break.
QStringList LinesOf(QObject* o) {
    // Examples: "a\nb\n" gives ["a","b"], "\n" gives one empty line, and "" gives none.
    QString text;
    if (auto* p = qobject_cast<QPlainTextEdit*>(o)) text = p->toPlainText();
    else if (auto* t = qobject_cast<QTextEdit*>(o)) text = t->toPlainText();
    if (text.isEmpty()) return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

void SetLines(QObject* o, const QStringList& lines) {
    const QString text = lines.join(QLatin1Char('\n'));
    if (auto* p = qobject_cast<QPlainTextEdit*>(o)) {
        // Replaces the document only when the joined text differs, so an unchanged memo is left as
        // it is.
        if (p->toPlainText() != text) p->setPlainText(text);
    } else if (auto* t = qobject_cast<QTextEdit*>(o)) {
        if (t->toPlainText() != text) t->setPlainText(text);
    }
}

QString Key(const QString& name, const char* suffix) { return name + QLatin1String(suffix); }
// Example: name "cbUnit", i 2 gives "cbUnit_ITEM2_CAPTION".
QString ItemKey(const QString& name, int i) {
    return name + QStringLiteral("_ITEM") + QString::number(i) + QStringLiteral("_CAPTION");
}

// Every read passes the control's current value as its default, so a key missing from the file
// leaves that part unchanged.
void LoadComponent(TIniFile& f, const QString& section, QObject* o) {
    const QString name = o->objectName();
    const QString hintKey = Key(name, "_HINT");
    const QString captionKey = Key(name, "_CAPTION");
    switch (KindOf(o)) {
    case TKind::Edit:
        // An edit's text is the user's data: dumped for the translator, never loaded.
        SetHint(o, f.ReadString(section, hintKey, HintOf(o)));
        break;
    case TKind::Combo: {
        auto* cb = static_cast<QComboBox*>(o);
        SetHint(o, f.ReadString(section, hintKey, HintOf(o)));
        // The current text is matched against the item texts before those items are translated
        // below.
        const QString text = f.ReadString(section, Key(name, "_TEXT_CAPTION"), cb->currentText());
        if (cb->isEditable()) cb->setEditText(text);
        else cb->setCurrentText(text);
        for (int i = 0; i < cb->count(); ++i) cb->setItemText(i, f.ReadString(section, ItemKey(name, i), cb->itemText(i)));
        break;
    }
    case TKind::Memo: {
        SetHint(o, f.ReadString(section, hintKey, HintOf(o)));
        QStringList lines = LinesOf(o);
        // Only as many lines as the memo holds now are read; keys for further lines are ignored.
        for (int i = 0; i < lines.size(); ++i) lines[i] = f.ReadString(section, ItemKey(name, i), lines[i]);
        SetLines(o, lines);
        break;
    }
    case TKind::NonWindowed:
    case TKind::Windowed:
    case TKind::MenuItem: {
        // A control without a caption stays without one (a picture, a panel).
        const QString current = CaptionOf(o);
        if (!current.isEmpty()) {
            const QString text = f.ReadString(section, captionKey, current);
            if (text != current) SetCaption(o, text);
        }
        SetHint(o, f.ReadString(section, hintKey, HintOf(o)));
        break;
    }
    case TKind::None: break;
    }
}

// Writes every key, even with an empty value. An edit falls in with the captioned kinds, so its
// text is saved as _CAPTION, or "" when it is masked. A combo gets _TEXT_CAPTION and item keys but
// no _CAPTION.
void SaveComponent(TIniFile& f, const QString& section, QObject* o) {
    const QString name = o->objectName();
    switch (KindOf(o)) {
    case TKind::Combo: {
        auto* cb = static_cast<QComboBox*>(o);
        f.WriteString(section, Key(name, "_HINT"), HintOf(o));
        f.WriteString(section, Key(name, "_TEXT_CAPTION"), cb->currentText());
        for (int i = 0; i < cb->count(); ++i) f.WriteString(section, ItemKey(name, i), cb->itemText(i));
        break;
    }
    case TKind::Memo: {
        f.WriteString(section, Key(name, "_HINT"), HintOf(o));
        const QStringList lines = LinesOf(o);
        for (int i = 0; i < lines.size(); ++i) f.WriteString(section, ItemKey(name, i), lines[i]);
        break;
    }
    case TKind::Edit:
    case TKind::NonWindowed:
    case TKind::Windowed:
    case TKind::MenuItem:
        f.WriteString(section, Key(name, "_CAPTION"), CaptionOf(o));
        f.WriteString(section, Key(name, "_HINT"), HintOf(o));
        break;
    case TKind::None: break;
    }
}

void LoadComponents(TIniFile& f, const QString& section, const QObject* owner) {
    for (QObject* o : Components(owner)) {
        // Only std::exception is caught; anything else leaves the loop and the caller.
        try {
            LoadComponent(f, section, o);
        } catch (const std::exception& e) {
            // One control that cannot take its text must not stop the rest.
            TSmartForm::Channel().Beep();
            TSmartForm::Channel().ShowBox(TBoxKind::Information, QString::fromLocal8Bit(e.what()));
        }
    }
}

void SaveComponents(TIniFile& f, const QString& section, const QObject* owner) {
    // No catch here: an exception from one control ends the save of this window.
    for (QObject* o : Components(owner)) SaveComponent(f, section, o);
}

void NoCaptionFile(const QString& className) {
    TSmartForm::Channel().Beep();
    TSmartForm::Channel().ShowBox(TBoxKind::Error, className + QStringLiteral(": No Caption File"));
}

bool Normal(const QWidget* w) {
    return !(w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

TNormalBounds BoundsOf(const QWidget* w) { return {w->y(), w->x(), w->width(), w->height()}; }

// A window saved on a screen that is gone would open where nobody sees it.
bool OnSomeScreen(const QRect& r) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return true;
    for (QScreen* s : screens)
        if (s->availableVirtualGeometry().intersects(r)) return true;
    return false;
}

} // namespace

// Keeps NormalBounds and the hint switch; one per window, child of it.
class TSmartFormTracker : public QObject {
public:
    // A child of the window, and it filters the window's own events.
    explicit TSmartFormTracker(TSmartForm& form) : QObject(form.Window()), form_(form) {
        form.Window()->installEventFilter(this);
    }
    // Bounds from the last move, resize or show while the window was normal and visible.
    TNormalBounds lastNormal;
    bool haveLastNormal = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWidget* w = form_.Window();
        if (watched == w) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:   // moved or sized while hidden
                if (Normal(w) && w->isVisible()) {
                    lastNormal = BoundsOf(w);
                    haveLastNormal = true;
                }
                break;
            case QEvent::WindowStateChange: {
                const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
                const bool wasNormal = !(old & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
                // When the state changes, the window may already carry its new geometry, so the
                // bounds recorded while it was normal are used; its current bounds are used only
                // when none were recorded.
                if (wasNormal && !Normal(w)) form_.NormalBounds = haveLastNormal ? lastNormal : BoundsOf(w);
                break;
            }
            default: break;
            }
        }
        // Never eats an event; it only watches.
        return false;
    }

private:
    TSmartForm& form_;
};

namespace {

// Tool tips go to the control under the mouse, so the hint switch of a
// window is kept by one filter for the whole application.
class TToolTipGate : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target) return false;
        const TSmartForm* form = TSmartForm::Find(target->window());
        // Eats the tool tip only when the widget's top-level window is a registered form with
        // ShowHint off; tool tips in other windows pass.
        return form && !form->ShowHint;
    }
};

void InstallToolTipGate() {
    static TToolTipGate* gate = nullptr;
    // Installs once per process. Without a QApplication it returns, and the next form constructed
    // tries again; qApp then owns the gate.
    if (gate || !qApp) return;
    gate = new TToolTipGate;
    gate->setParent(qApp);
    qApp->installEventFilter(gate);
}

} // namespace

TSmartForm::TSmartForm(QWidget* self, TBorderStyle border, const QString& className)
    : self_(self), border_(border), className_(className) {
    // Starts from the widget's bounds at construction, until the tracker or LoadWindowState
    // updates it.
    NormalBounds = BoundsOf(self_);
    tracker_ = new TSmartFormTracker(*this);
    Registry().push_back(this);
    InstallToolTipGate();
}

TSmartForm::~TSmartForm() {
    Registry().removeAll(this);
    delete tracker_;
}

// Example: "za::TSetupDlg" gives "TSetupDlg"; a name without "::" is returned whole.
QString TSmartForm::ClassNameOf(const QObject* object) {
    QString name = QString::fromLatin1(object->metaObject()->className());
    const int colons = name.lastIndexOf(QLatin1String("::"));
    return colons >= 0 ? name.mid(colons + 2) : name;
}

// A className given to the constructor overrides the meta-object name as the section.
QString TSmartForm::ClassName() const { return className_.isEmpty() ? ClassNameOf(self_) : className_; }

void TSmartForm::IncludeFrame(QWidget* frame) {
    // Null and duplicate frames are ignored. Each frame gets a section named after its class, so
    // two frames of one class share one section.
    if (frame && !frames_.contains(frame)) frames_.push_back(frame);
}

QVector<TSmartForm*> TSmartForm::All() { return Registry(); }

// Linear search by window pointer; nullptr for a window that is not registered.
TSmartForm* TSmartForm::Find(const QWidget* window) {
    for (TSmartForm* f : Registry())
        if (f->self_ == window) return f;
    return nullptr;
}

void TSmartForm::SetMessageChannel(TMessageChannel* channel) { g_channel = channel; }

TMessageChannel& TSmartForm::Channel() {
    static TStderrMessageChannel fallback;
    return g_channel ? *g_channel : fallback;
}

// The window's own keys come first, then its controls, then each included frame in the order it
// was added.
void TSmartForm::SaveCaptions(TIniFile* file) {
    if (!file) return;
    const QString section = ClassName();
    file->WriteString(section, QStringLiteral("FORM_CAPTION"), self_->windowTitle());
    file->WriteString(section, QStringLiteral("FORM_HINT"), self_->toolTip());
    SaveComponents(*file, section, self_);
    for (QWidget* frame : frames_) SaveFrameCaptions(file, frame);
}

void TSmartForm::LoadCaptions(TIniFile* file) {
    if (!file) {
        // The window says so, then each of its frames.
        NoCaptionFile(ClassName());
        // With no file, each included frame reports its own missing section too.
        for (QWidget* frame : frames_) LoadFrameCaptions(nullptr, frame);
        return;
    }
    const QString section = ClassName();
    const QString caption = file->ReadString(section, QStringLiteral("FORM_CAPTION"), self_->windowTitle());
    // The title is set only when it differs from the current one.
    if (caption != self_->windowTitle()) self_->setWindowTitle(caption);
    self_->setToolTip(file->ReadString(section, QStringLiteral("FORM_HINT"), self_->toolTip()));
    LoadComponents(*file, section, self_);
    for (QWidget* frame : frames_) LoadFrameCaptions(file, frame);
}

void TSmartForm::SaveFrameCaptions(TIniFile* file, QWidget* frame) {
    if (!file || !frame) return;
    const QString section = ClassNameOf(frame);
    file->WriteString(section, QStringLiteral("FRAME_HINT"), frame->toolTip());
    SaveComponents(*file, section, frame);
}

void TSmartForm::LoadFrameCaptions(TIniFile* file, QWidget* frame) {
    // A null frame is ignored before the file is checked, so it reports nothing.
    if (!frame) return;
    const QString section = ClassNameOf(frame);
    if (!file) {
        NoCaptionFile(section);
        return;
    }
    frame->setToolTip(file->ReadString(section, QStringLiteral("FRAME_HINT"), frame->toolTip()));
    LoadComponents(*file, section, frame);
}

void TSmartForm::SaveWindowState(TIniFile* file, const QString& section) {
    if (!file) return;
    // When minimized or maximized, NormalBounds is saved: the bounds the tracker kept when the
    // window left the normal state.
    const TNormalBounds b = Normal(self_) ? BoundsOf(self_) : NormalBounds;
    const Qt::WindowStates st = self_->windowState();
    // Minimized is tested first, so a window minimized from maximized saves 1. Otherwise 2 stands
    // for maximized or full screen and 0 for normal.
    const int winState = (st & Qt::WindowMinimized) ? 1 : (st & (Qt::WindowMaximized | Qt::WindowFullScreen)) ? 2 : 0;
    TIniFile::TUpdate update(*file);
    file->WriteInteger(section, QStringLiteral("WIDTH"), b.Width);
    file->WriteInteger(section, QStringLiteral("HEIGHT"), b.Height);
    file->WriteInteger(section, QStringLiteral("TOP"), b.Top);
    file->WriteInteger(section, QStringLiteral("LEFT"), b.Left);
    file->WriteInteger(section, QStringLiteral("WINSTATE"), winState);
    file->WriteBool(section, QStringLiteral("SHOWHINT"), ShowHint);
    update.Commit();
}

void TSmartForm::LoadWindowState(TIniFile* file, const QString& section) {
    if (!file) return;
    QWidget* w = self_;
    // Not shown yet: the size it is going to be shown with, not Qt's placeholder.
    if (!w->isVisible() && !w->testAttribute(Qt::WA_Resized)) w->adjustSize();
    // Defaults of 10,10 apply when the section lacks the key.
    int top = file->ReadInteger(section, QStringLiteral("TOP"), 10);
    int left = file->ReadInteger(section, QStringLiteral("LEFT"), 10);
    int width = w->width();
    int height = w->height();
    // A fixed-size window keeps its own size; only the position is restored.
    if (Sizeable()) {
        width = file->ReadInteger(section, QStringLiteral("WIDTH"), width);
        height = file->ReadInteger(section, QStringLiteral("HEIGHT"), height);
    }
    // qMax keeps the rectangle non-empty, because an empty QRect never intersects anything. An
    // off-screen position falls back to 10,10.
    if (!OnSomeScreen(QRect(left, top, qMax(width, 1), qMax(height, 1)))) top = left = 10;
    w->move(left, top);
    if (Sizeable()) w->resize(width, height);
    NormalBounds = {w->y(), w->x(), w->width(), w->height()};
    // Seeds the tracker, so that a maximize before any move event still saves these bounds.
    tracker_->lastNormal = NormalBounds;
    tracker_->haveLastNormal = true;
    // Only a saved 1 is applied; a saved 2 leaves the window's state as it is.
    if (file->ReadInteger(section, QStringLiteral("WINSTATE"), 0) == 1)
        w->setWindowState((w->windowState() & ~Qt::WindowMaximized) | Qt::WindowMinimized);
    ShowHint = file->ReadBool(section, QStringLiteral("SHOWHINT"), ShowHint);
}

void TSmartObject::LoadCaptions(TIniFile* file) {
    // Does nothing beyond reporting a missing file.
    if (!file) NoCaptionFile(ClassName());
}

void LoadCaptionsAll(TIniFile* captionFile) {
    // A null file is passed on, so every form reports its own missing caption file.
    for (TSmartForm* f : TSmartForm::All()) f->LoadCaptions(captionFile);
}

void SaveCaptionsAll(TIniFile* captionFile) {
    if (!captionFile) return;
    // All forms are written within one TIniFile::TUpdate and committed once at the end.
    TIniFile::TUpdate update(*captionFile);
    for (TSmartForm* f : TSmartForm::All()) f->SaveCaptions(captionFile);
    update.Commit();
}

void LoadWindowStateAll(TIniFile* iniFile) {
    for (TSmartForm* f : TSmartForm::All()) f->LoadWindowState(iniFile);
}

void SaveWindowStateAll(TIniFile* iniFile) {
    if (!iniFile) return;
    TIniFile::TUpdate update(*iniFile);
    for (TSmartForm* f : TSmartForm::All()) f->SaveWindowState(iniFile);
    update.Commit();
}

} // namespace za
