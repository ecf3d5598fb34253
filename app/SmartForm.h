#pragma once
// Translatable texts and remembered window state for every window.
//
// A window derives from its Qt class and from TSmartForm, and hands itself to
// the TSmartForm constructor:
//
//     class TAboutDlg : public QDialog, public TSmartForm {
//         TAboutDlg(QWidget* parent) : QDialog(parent), TSmartForm(this, TBorderStyle::Fixed) { ... }
//
// Every TSmartForm is kept in one list in creation order, so the *All
// functions below reach every window, shown or not. A window's section in a
// caption file and in the settings file is its class name without the
// namespace (TMainForm, TSetupDlg); its components are its child objects,
// found by their object names.
//
// Which Qt class plays which kind of component (first match wins):
//   single-line edit   QLineEdit
//   combo box          QComboBox
//   memo               QPlainTextEdit, QTextEdit
//   non-windowed       QLabel (texts and pictures), QToolButton
//   other windowed     every other named QWidget: buttons, check and radio
//                      boxes (text), group boxes (title), pages of a
//                      QTabWidget or QStackedWidget inside one (tab text),
//                      and controls without a text of their own (panels,
//                      lists, grids, pickers, charts, frames)
//   menu item          QAction, and a QMenu that sits in a menu bar or in
//                      another menu (its title); hint = status tip
//   nothing            everything else: timers, button groups, layouts,
//                      popup menus as such, tray icons, shortcuts
// A widget's hint is its tool tip. Objects without a name, or with one of
// Qt's own internal names ("qt_..."), are not components; neither are the
// insides of other windows and of frames (widgets of this program's own
// classes), which have their own sections, and the panels of a status bar,
// which show what happens rather than texts.
#include <QRect>
#include <QString>
#include <QVector>

class QObject;
class QWidget;

namespace za {

class TIniFile;
class TMessageChannel;

// Top, left, width, height of a window in normal state, in pixels.
struct TNormalBounds {
    int Top = 0;
    int Left = 0;
    int Width = 0;
    int Height = 0;
};

// Sizeable windows get their saved size back; fixed ones keep their design size.
enum class TBorderStyle { Sizeable, Fixed };

class TSmartForm {
public:
    // self: the window itself (this). className: the section name; empty
    // takes the class name of the most derived Q_OBJECT class.
    explicit TSmartForm(QWidget* self, TBorderStyle border = TBorderStyle::Sizeable,
                        const QString& className = QString());
    virtual ~TSmartForm();
    TSmartForm(const TSmartForm&) = delete;
    TSmartForm& operator=(const TSmartForm&) = delete;

    // file may be nullptr (no caption file / no settings file).
    virtual void SaveCaptions(TIniFile* file);
    virtual void LoadCaptions(TIniFile* file);
    virtual void SaveWindowState(TIniFile* file, const QString& section);
    void SaveWindowState(TIniFile* file) { SaveWindowState(file, ClassName()); }
    virtual void LoadWindowState(TIniFile* file, const QString& section);
    void LoadWindowState(TIniFile* file) { LoadWindowState(file, ClassName()); }

    QString ClassName() const;
    QWidget* Window() const { return self_; }
    bool Sizeable() const { return border_ == TBorderStyle::Sizeable; }

    // Bounds of the window the last time it was in normal state.
    TNormalBounds NormalBounds;
    // The hint switch: false hides the tool tips of the window's controls.
    bool ShowHint = true;

    // Frames whose texts belong to this window: loaded and dumped under the
    // frame's own class name after the window's components.
    void IncludeFrame(QWidget* frame);
    QVector<QWidget*> Frames() const { return frames_; }

    void SaveFrameCaptions(TIniFile* file, QWidget* frame);
    void LoadFrameCaptions(TIniFile* file, QWidget* frame);

    // Every window, in creation order.
    static QVector<TSmartForm*> All();
    static TSmartForm* Find(const QWidget* window);

    // Where the boxes and beeps of the caption loading go (nullptr: standard error).
    static void SetMessageChannel(TMessageChannel* channel);
    static TMessageChannel& Channel();

    // Class name of any object without its namespace ("za::TDataFrame" -> "TDataFrame").
    static QString ClassNameOf(const QObject* object);

private:
    friend class TSmartFormTracker;
    void TrackNormalBounds();

    QWidget* self_;
    TBorderStyle border_;
    QString className_;
    QVector<QWidget*> frames_;
    class TSmartFormTracker* tracker_ = nullptr;
};

// The non-visual counterpart: objects that would listen to the main window's
// broadcast messages. There is no broadcast on this platform, so the hook
// never handles anything.
class TSmartObject {
public:
    virtual ~TSmartObject() = default;
    virtual bool MessageHook(const QString& message) { (void)message; return false; }
    virtual void SaveCaptions(TIniFile* file) { (void)file; }
    // Without a caption file: beep and "<class>: No Caption File".
    virtual void LoadCaptions(TIniFile* file);
    virtual QString ClassName() const { return QStringLiteral("TSmartObject"); }
};

// The whole-application operations, over every window in creation order.
void LoadCaptionsAll(TIniFile* captionFile);
void SaveCaptionsAll(TIniFile* captionFile);
void LoadWindowStateAll(TIniFile* iniFile);
void SaveWindowStateAll(TIniFile* iniFile);

} // namespace za
