// Qt side of the window layer; included only by the layer's own sources and its tests.
#pragma once
#include <QByteArray>
#include <QDialog>
#include <QIcon>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/mfc/afxwin.h"
#include "platform/mfc/testing.h"
#include "platform/mfc/uidata.h"

class QAbstractButton;
class QLabel;
class QShortcut;

namespace mfc {

using testing::FileDialogRequest;
using testing::MessageBoxRecord;

// Windows-1251 bytes <-> Qt text.
QString ToQt(const std::string& ansi);
std::string FromQt(const QString& text);
QString Utf8ToQt(const std::string& utf8);
// A window title as given, and back: Qt takes "[*]" in a title for its "modified" mark and
// drops it, so a literal one is doubled.
QString TitleText(const QString& text);
QString TextOfTitle(const QString& title);

// A message box as the program shows it: the standard box while its text fits the screen, a
// box within the screen's work area whose text scrolls when it does not. Run box->exec(), then
// Result() is the MB_ answer (the escape answer when no button was pressed).
struct MessageBoxParts {
    std::unique_ptr<QDialog> box;
    std::vector<QAbstractButton*> buttons;  // in the order of the box type
    int escapeId = -1;                      // -1: no escape (Yes/No)
    int Result() const;
};
MessageBoxParts BuildMessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type);

struct WndState {
    QPointer<QWidget> widget;
    bool ownsWidget = false;
    QMetaObject::Connection destroyedConn;

    // A control: the dialog or form that holds it, its id, kind and template style.
    CWnd* owner = nullptr;
    int ctrlId = 0;
    std::string kind;
    DWORD style = 0;
    CWnd* generic = nullptr;   // for a bound member: the layer's own wrapper of the control
    CWnd* attached = nullptr;  // for the layer's wrapper: the member bound to it

    // A dialog or form: its template and the wrappers of its controls by id.
    std::optional<DialogTemplate> tmpl;
    std::map<int, std::unique_ptr<CWnd>> controls;
    UINT defId = 0;
    bool defIdSet = false;
    QPointer<QLabel> painted;
    std::unique_ptr<CMenu> sysMenu;

    // A dialog's run.
    bool modalRunning = false;
    bool ended = false;
    int result = 0;

    // A list control.
    std::vector<int> columnFormats;
    DWORD exStyle = 0;

    std::vector<QShortcut*> accels;

    // A frame whose size the layer chose (CW_USEDEFAULT).
    bool defaultSize = false;
};

struct MenuState {
    QPointer<QMenuBar> bar;
    QPointer<QMenu> menu;
    bool ownsMenu = false;
    struct Item {
        QPointer<QAction> action;
        UINT id = 0;  // 0 separator, (UINT)-1 pop-up
        std::unique_ptr<CMenu> sub;
    };
    std::vector<Item> items;
    std::function<void(UINT)> onCommand;
    std::function<void(CMenu*)> onPopup;  // a pop-up of this menu is about to open
};

// The wrapper that answers for a widget (null for none).
CWnd* WrapperOf(const QWidget* w);
void SetWrapper(QWidget* w, CWnd* wnd);
// Gives a wrapper its window; it owns it when asked.
void BindWindow(CWnd* wnd, QWidget* w, bool owns);
// Creates the controls of a template on a host widget and their wrappers.
void CreateControls(CWnd* host, QWidget* hostWidget, const DialogTemplate& tmpl);
void DestroyWindowOf(CWnd* wnd);
// Loads Qt's Bulgarian translations once; false when the system has none.
bool LoadQtTranslations();
// The icon resource of that id (XPM data); a null icon when there is none.
QIcon IconResource(unsigned id);

QFont DialogFont();
int DuToPxX(int du);
int DuToPxY(int du);

// Runs a handler so that nothing escapes into Qt: a leaked wait cursor is released and an
// exception is reported in a message box.
void Guarded(const std::function<void()>& fn);
void PushWaitCursor();
void PopWaitCursor();
int WaitDepth();

// Control notifications: a WM_COMMAND code, or a WM_NOTIFY code with its structure.
void NotifyCommand(QWidget* control, UINT code);
LRESULT NotifyParent(QWidget* control, UINT code, NMHDR* hdr);

// Enter and Escape of a dialog or form.
void DialogKey(CWnd* host, bool enter, QWidget* focus);
// Installs the filter that gives dialogs their keys and PreTranslateMessage its characters.
void InstallKeyRouter();
bool QuietOf(const QWidget* w);

// Menus.
void BuildMenu(CMenu& menu, const std::vector<MenuItemTemplate>& items, QMenuBar* bar, QMenu* qmenu,
               const std::function<void(UINT)>& onCommand, const std::function<void(CMenu*)>& onPopup);

// Test hooks, consulted by the layer.
struct Hooks {
    bool active = false;
    std::vector<MessageBoxRecord> boxes;
    std::vector<int> answers;
    std::map<unsigned, std::function<void(CDialog&)>> drivers;
    std::function<std::optional<std::string>(const FileDialogRequest&)> fileDriver;
    std::vector<FileDialogRequest> fileRequests;
    std::vector<unsigned> unexpected;
    std::vector<unsigned> leftOpen;
    int beeps = 0;
};
Hooks& TheHooks();
// The program runs once and quits: dialogs cancel, message boxes take their first answer.
bool SmokeMode();

class HostDialog : public QDialog {
public:
    explicit HostDialog(CWnd* wnd, QWidget* parent);
    CWnd* m_wnd;

protected:
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class HostForm : public QWidget {
public:
    explicit HostForm(CWnd* wnd, QWidget* parent) : QWidget(parent), m_wnd(wnd) {}
    CWnd* m_wnd;
};

class HostMainWindow : public QMainWindow {
public:
    explicit HostMainWindow(CFrameWnd* frame) : m_frame(frame) {}
    CFrameWnd* m_frame;

protected:
    void closeEvent(QCloseEvent* e) override;
};

// Window flags of an MDI child frame of that style.
Qt::WindowFlags ChildFrameFlags(DWORD style);
// The size at which a child frame shows the whole of its form.
QSize ChildFrameSizeToFit(QMdiSubWindow* sub, const QWidget* form);

class HostChildWindow : public QMdiSubWindow {
public:
    explicit HostChildWindow(CFrameWnd* frame) : m_frame(frame) {}
    CFrameWnd* m_frame;

protected:
    void closeEvent(QCloseEvent* e) override;
};

}  // namespace mfc
