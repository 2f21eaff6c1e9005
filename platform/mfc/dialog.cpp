/*
 * Runs template dialogs on Qt windows, moves values between controls and variables, and asks for
 * file names. MakeDialogHost binds a HostDialog to its CDialog and creates the controls, and
 * OnInitDialog then fills them. Enter, Escape and the close box go to DialogKey, while EndDialog
 * records the result in the window state and leaves the modal loop or hides a modeless window. An
 * event filter on the whole application sees key presses before the widgets do. In smoke mode and
 * under the test hooks nobody is waited for: dialogs are cancelled, answered by a driver, or
 * recorded as unexpected.
 */
#include "platform/mfc/dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include "platform/mfc/internal.h"

namespace mfc {

HostDialog::HostDialog(CWnd* wnd, QWidget* parent) : QDialog(parent), m_wnd(wnd) {}

// Ignoring the event keeps Qt from closing the window on its own, so it stays up until the
// dialog's handler ends it. With no wrapper bound, nothing happens.
void HostDialog::closeEvent(QCloseEvent* e) {
    // The close box cancels, as Escape does; the dialog's own handler ends it.
    e->ignore();
    CWnd* wnd = WrapperOf(this);
    if (wnd) DialogKey(wnd, false, nullptr);
}

// A right click that reaches the dialog itself opens its system menu at the pointer. Without such
// a menu, or with an empty one, Qt's own handling applies.
void HostDialog::contextMenuEvent(QContextMenuEvent* e) {
    CWnd* wnd = WrapperOf(this);
    if (wnd && wnd->m_state->sysMenu && wnd->m_state->sysMenu->m_state->menu &&
        !wnd->m_state->sysMenu->m_state->items.empty()) {
        wnd->m_state->sysMenu->m_state->menu->exec(e->globalPos());
        return;
    }
    QDialog::contextMenuEvent(e);
}

// QDialog would turn Escape into reject() and Enter into a click on the default button, going past
// OnCancel and OnOK, so both are swallowed here.
void HostDialog::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape arrive through the key router; nothing else is special here.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

namespace {

// The dialog or form that holds a widget, when the widget is one of its controls.
CWnd* HostOf(QWidget* w) {
    // The host tests come before the window test because a HostDialog is itself a window. Stopping
    // at another window keeps a popup's keys from being credited to the dialog that owns it.
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* d = dynamic_cast<HostDialog*>(p)) return WrapperOf(d);
        if (auto* f = dynamic_cast<HostForm*>(p)) return WrapperOf(f);
        if (p->isWindow()) return nullptr;
    }
    return nullptr;
}

// True for a line edit somewhere inside an item view, that is, an in-place cell editor. There
// Enter and Escape must finish or drop the edit, not end the dialog.
bool InsideItemEditor(QWidget* w) {
    if (!qobject_cast<QLineEdit*>(w)) return false;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<QAbstractItemView*>(p)) return true;
    return false;
}

// What a dialog's message loop does before a key reaches a control: Enter and Escape
// belong to the dialog, and typed characters pass the windows' PreTranslateMessage.
class KeyRouter : public QObject {
public:
    // True swallows the key, false lets it go on to the widget. Enter and Escape are settled
    // first; other keys reach the wrappers as WM_CHAR messages.
    bool eventFilter(QObject* obj, QEvent* ev) override {
        // Qt gives a key to the window object before the widget, and that first delivery is passed
        // over.
        if (ev->type() != QEvent::KeyPress || !obj->isWidgetType()) return false;
        auto* key = static_cast<QKeyEvent*>(ev);
        auto* target = static_cast<QWidget*>(obj);
        // An ignored key travels on to the parents; it was routed at its first receiver.
        if (ev == m_last && m_lastTarget && m_lastTarget != target && target->isAncestorOf(m_lastTarget)) return false;
        m_last = ev;
        m_lastTarget = target;
        const int k = key->key();
        // Shift+Enter still counts as Enter. With Ctrl or Alt held the key falls through to the
        // text test, where control characters are let pass to the control.
        if ((k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) &&
            !(key->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
            if (InsideItemEditor(target)) return false;
            CWnd* host = HostOf(target);
            if (!host) return false;
            // The handler may end the dialog, so the target is not touched after this call.
            DialogKey(host, k != Qt::Key_Escape, target);
            return true;
        }
        QString text = key->text();
        // Arrows and function keys carry no text, and Backspace, Tab and Delete carry control
        // characters; none of these is offered as WM_CHAR.
        if (m_replaying || text.isEmpty() || text.at(0).unicode() < 0x20 || text.at(0).unicode() == 0x7F) return false;
        std::string ansi = FromQt(text.left(1));
        // Asks the target's wrapper first and then those of its parents, up to the window. The
        // first one that handles the message ends the walk.
        for (QWidget* p = target; p; p = p->parentWidget()) {
            CWnd* wnd = WrapperOf(p);
            if (wnd) {
                MSG msg;
                msg.hwnd = wnd;
                msg.message = WM_CHAR;
                // Without the unsigned step, a byte such as 0xE0 would be sign-extended in wParam
                // where char is signed.
                msg.wParam = static_cast<unsigned char>(ansi[0]);
                const WPARAM original = msg.wParam;
                bool handled = false;
                Guarded([&] { handled = wnd->PreTranslateMessage(&msg) != FALSE; });
                if (handled) {
                    // A handled message has three outcomes. Zero drops the key, a changed
                    // character replaces it, and an unchanged one goes to the control as typed. If
                    // a handler turns ',' into '.', the control gets a new key press with the text
                    // "." and the typed one is dropped.
                    if (msg.wParam == 0) return true;
                    if (msg.wParam != original) {
                        QString replaced = ToQt(std::string(1, static_cast<char>(msg.wParam)));
                        QKeyEvent again(QEvent::KeyPress, 0, key->modifiers(), replaced);
                        // sendEvent passes through this same filter. The flag lets the replacement
                        // through untranslated; otherwise it would be offered to the handlers
                        // again.
                        m_replaying = true;
                        QApplication::sendEvent(target, &again);
                        m_replaying = false;
                        return true;
                    }
                    return false;
                }
            }
            if (p->isWindow()) break;
        }
        return false;
    }

private:
    // Used for comparing addresses, not for reading the event, which may be gone by then.
    const QEvent* m_last = nullptr;
    QPointer<QWidget> m_lastTarget;
    bool m_replaying = false;
};

QWidget* OwnerWidget(CWnd* parent) {
    CWnd* p = parent ? parent : AfxGetMainWnd();
    return p && p->m_state ? p->m_state->widget.data() : nullptr;
}

// Builds the window but does not show it. The state keeps a copy of the template because DDX_Radio
// later reads the control order and group marks from it.
HostDialog* MakeDialogHost(CDialog* dlg, const DialogTemplate& tmpl, QWidget* owner) {
    InstallKeyRouter();
    auto* host = new HostDialog(dlg, owner);
    Qt::WindowFlags flags = Qt::Dialog;
    if (tmpl.Has("caption")) {
        // CustomizeWindowHint switches off Qt's default title buttons, so the close box depends on
        // the "sysmenu" style.
        flags |= Qt::WindowTitleHint | Qt::CustomizeWindowHint;
        if (tmpl.Has("sysmenu")) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    } else {
        flags |= Qt::FramelessWindowHint;
    }
    host->setWindowFlags(flags);
    host->setWindowTitle(TitleText(Utf8ToQt(tmpl.caption)));
    host->setFont(DialogFont());
    host->setFixedSize(DuToPxX(tmpl.cx), DuToPxY(tmpl.cy));
    BindWindow(dlg, host, true);
    dlg->m_state->tmpl = tmpl;
    CreateControls(dlg, host, tmpl);
    return host;
}

}  // namespace

// Can be called repeatedly: one router serves the process and belongs to qApp. Before the
// application object exists nothing is installed, and a later call tries again.
void InstallKeyRouter() {
    static KeyRouter* router = nullptr;
    if (!router && qApp) {
        router = new KeyRouter;
        router->setParent(qApp);
        qApp->installEventFilter(router);
    }
}

}  // namespace mfc

using namespace mfc;

IMPLEMENT_DYNAMIC(CDialog, CWnd)
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;
CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}
CDialog::~CDialog() { DestroyWindowOf(this); }

bool CDialog::IsModalRunning() const { return m_state->modalRunning; }

std::intptr_t CDialog::DoModal() {
    const DialogTemplate* tmpl = FindDialogTemplate(m_nIDTemplate);
    if (!tmpl) return -1;
    HostDialog* host = MakeDialogHost(this, *tmpl, OwnerWidget(m_pParentWnd));
    host->setModal(true);
    WndState& s = *m_state;
    // Reset before OnInitDialog, which may itself call EndDialog; the modal loop is then never
    // entered.
    s.ended = false;
    s.result = 0;
    Guarded([&] {
        if (OnInitDialog()) {
            // The framework puts the focus on the first control that takes it.
        }
    });
    if (!s.ended && m_state->widget) {
        Hooks& hooks = TheHooks();
        if (SmokeMode()) {
            EndDialog(IDCANCEL);
        } else if (hooks.active) {
            auto it = hooks.drivers.find(m_nIDTemplate);
            if (it == hooks.drivers.end()) {
                hooks.unexpected.push_back(m_nIDTemplate);
                EndDialog(-1);
            } else {
                auto driver = it->second;
                // The timer fires once exec() is running, so the driver meets a live dialog. If it
                // returns without ending the dialog, the id is recorded and -1 ends the loop,
                // which would otherwise wait forever.
                QTimer::singleShot(0, host, [this, driver]() {
                    Guarded([&] { driver(*this); });
                    if (m_state->widget && !m_state->ended) {
                        TheHooks().leftOpen.push_back(m_nIDTemplate);
                        EndDialog(-1);
                    }
                });
                // While this is set EndDialog calls done(), which makes exec() return; otherwise
                // it merely hides the window.
                s.modalRunning = true;
                host->exec();
                s.modalRunning = false;
            }
        } else {
            s.modalRunning = true;
            host->exec();
            s.modalRunning = false;
        }
    }
    const int result = s.result;
    // OnDestroy runs while the window still exists, so a handler can still read the controls.
    if (m_state->widget) {
        Guarded([&] { OnDestroy(); });
    }
    DestroyWindowOf(this);
    return result;
}

// FALSE means a missing template. If OnInitDialog ends the dialog the result is still TRUE, but
// the window is not shown.
BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    const DialogTemplate* tmpl = FindDialogTemplate(nIDTemplate);
    if (!tmpl) return FALSE;
    HostDialog* host = MakeDialogHost(this, *tmpl, OwnerWidget(pParentWnd));
    host->setModal(false);
    m_state->ended = false;
    Guarded([&] { OnInitDialog(); });
    if (m_state->widget && !m_state->ended && tmpl->Has("visible")) {
        if (tmpl->Has("centered")) CenterWindow();
        host->show();
        UpdateWindow();
    }
    return TRUE;
}

void CDialog::EndDialog(int nResult) {
    WndState& s = *m_state;
    s.result = nResult;
    s.ended = true;
    auto* host = qobject_cast<QDialog*>(s.widget.data());
    if (!host) return;
    if (s.modalRunning) host->done(nResult);
    else host->hide();
}

// Copies the variables into the controls, so an override sets its variables before calling this
// one.
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

// A failed validation leaves the dialog open with its input intact.
void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// ---- data exchange ----

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    // The exchange runs again at later updates; a control that is already bound is left alone.
    if (rControl.m_hWnd) return;
    auto& controls = pDX->m_pDlgWnd->m_state->controls;
    auto it = controls.find(nIDC);
    if (it != controls.end()) rControl.AttachTo(it->second.get());
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value) {
    if (pDX->m_bSaveAndValidate) pDX->m_pDlgWnd->GetDlgItemText(nIDC, value);
    else pDX->m_pDlgWnd->SetDlgItemText(nIDC, value);
}

// Works by position in the template, not by id value. With radios 101, 102 and 103 followed by a
// button, a check on 102 gives 1. On loading, a value outside the group unchecks all its buttons.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    CWnd* dlg = pDX->m_pDlgWnd;
    const auto& tmpl = dlg->m_state->tmpl;
    if (!tmpl) return;
    std::vector<int> ids;
    bool inGroup = false;
    for (const ControlTemplate& c : tmpl->controls) {
        if (!inGroup) {
            if (c.id == nIDC) {
                inGroup = true;
                ids.push_back(c.id);
            }
            continue;
        }
        if (c.kind != "radio" || c.Has("group")) break;
        ids.push_back(c.id);
    }
    if (pDX->m_bSaveAndValidate) {
        value = -1;
        for (size_t i = 0; i < ids.size(); ++i) {
            auto* b = static_cast<CButton*>(dlg->GetDlgItem(ids[i]));
            if (b && b->GetCheck()) value = static_cast<int>(i);
        }
    } else {
        for (size_t i = 0; i < ids.size(); ++i) {
            auto* b = static_cast<CButton*>(dlg->GetDlgItem(ids[i]));
            if (b) b->SetCheck(static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED);
        }
    }
}

// ---- file dialogs ----

IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName, DWORD dwFlags,
                         const char* lpszFilter, CWnd* pParentWnd)
    : CDialog(0, pParentWnd),
      m_bOpenFileDialog(bOpenFileDialog),
      m_defExt(lpszDefExt ? lpszDefExt : ""),
      m_fileName(lpszFileName ? lpszFileName : ""),
      m_filter(lpszFilter ? lpszFilter : ""),
      m_flags(dwFlags) {}

namespace {
// Turns "Text|*.x;*.y||" into "Text (*.x *.y)", since Qt reads the patterns from the parentheses.
// A name that already has them is kept as it is. The empty name after the last pair ends the list.
QStringList QtFilters(const std::string& filter) {
    QStringList parts = ToQt(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString name = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        out << (name.contains('(') ? name : name + " (" + patterns + ")");
    }
    return out;
}
}  // namespace

std::intptr_t CFileDialog::DoModal() {
    FileDialogRequest request;
    request.open = m_bOpenFileDialog != FALSE;
    request.defExt = AnsiToUtf8Text(m_defExt);
    request.fileName = AnsiToUtf8Text(m_fileName);
    request.filter = AnsiToUtf8Text(m_filter);
    request.flags = m_flags;
    Hooks& hooks = TheHooks();
    if (SmokeMode()) return IDCANCEL;
    if (hooks.active) {
        hooks.fileRequests.push_back(request);
        std::optional<std::string> answer;
        // The request is recorded even when no driver is set; a missing answer counts as Cancel.
        if (hooks.fileDriver) answer = hooks.fileDriver(request);
        if (!answer) return IDCANCEL;
        m_path = *answer;
        return IDOK;
    }
    QFileDialog dlg(OwnerWidget(m_pParentWnd));
    dlg.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dlg.setFileMode(request.open && (m_flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !(m_flags & OFN_OVERWRITEPROMPT));
    QString ext = Utf8ToQt(request.defExt);
    if (ext.startsWith('.')) ext.remove(0, 1);
    dlg.setDefaultSuffix(ext);
    QStringList filters = QtFilters(m_filter);
    if (!filters.isEmpty()) dlg.setNameFilters(filters);
    if (!request.fileName.empty()) dlg.selectFile(Utf8ToQt(request.fileName));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return IDCANCEL;
    // Qt separates folders with '/' on every platform, which GetFileName relies on.
    m_path = dlg.selectedFiles().first().toStdString();
    return IDOK;
}

std::string CFileDialog::GetFileName() const {
    auto slash = m_path.find_last_of('/');
    return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

// Searches the bare name, so a dot in a folder does not count: "/a.d/file" gives an empty text and
// "/a/b.tar.gz" gives "gz".
std::string CFileDialog::GetFileExt() const {
    std::string name = GetFileName();
    auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}
