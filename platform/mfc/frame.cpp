/*
 * Builds main and child frames on Qt windows and ties them to views, documents and document
 * templates. A template creates a frame, whose LoadFrame creates the view and adds it to the
 * document; InitialUpdateFrame then fills the views and shows the frame. Commands go from the MDI
 * frame to its active child, that child's view and the view's document, then back to the frame's
 * own map and the application. Closing runs the other way: frames destroy their views, the last
 * view closes the document, and the frame object deletes itself.
 */
#include "platform/mfc/frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMdiArea>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <algorithm>

#include "platform/mfc/internal.h"
#include "platform/win/resource.h"

namespace mfc {

// The event is refused at once, and OnClose decides whether the window goes. The widget outlives
// the frame object for a while, because DestroyWindow defers its deletion, so the frame is called
// only while it is still this widget's wrapper.
void HostMainWindow::closeEvent(QCloseEvent* e) {
    e->ignore();
    CFrameWnd* frame = m_frame;
    if (WrapperOf(this) == frame) Guarded([&] { frame->OnClose(); });
}

// The title bar, system menu and close box are there for any style; the minimize and maximize
// boxes depend on it. CustomizeWindowHint keeps Qt from adding buttons of its own.
Qt::WindowFlags ChildFrameFlags(DWORD style) {
    Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// Adds the borders and title bar to the form's size and takes the larger of that and Qt's own
// hint. If the window is 210x240 around a 200x210 content area, a 300x200 form needs at least
// 310x230. This resizes the window as a side effect, so a caller that needs the old size reads it
// first.
QSize ChildFrameSizeToFit(QMdiSubWindow* sub, const QWidget* form) {
    sub->adjustSize();
    return sub->sizeHint().expandedTo(form->size() + (sub->size() - sub->contentsRect().size()));
}

void HostChildWindow::closeEvent(QCloseEvent* e) {
    e->ignore();
    CFrameWnd* frame = m_frame;
    if (WrapperOf(this) == frame) Guarded([&] { frame->OnClose(); });
}

namespace {
// Null for a null wrapper and for one whose window is gone, so callers test just the result.
QWidget* W(const CWnd* w) { return w && w->m_state ? w->m_state->widget.data() : nullptr; }

QMdiArea* AreaOf(const CMDIFrameWnd* frame) {
    auto* main = qobject_cast<QMainWindow*>(W(frame));
    return main ? qobject_cast<QMdiArea*>(main->centralWidget()) : nullptr;
}

// Stands in for a size the caller leaves open, and is the lower bound of the computed MDI frame
// size.
const QSize kDefaultFrameSize(800, 600);

// The area places a new child frame where it overlaps the others least, even when that leaves
// part of it (its close box, say) beyond the area's edge; a frame that fits is moved back
// inside, overlapping others if need be.
void KeepInsideArea(QMdiSubWindow* sub) {
    QMdiArea* area = sub->mdiArea();
    if (!area) return;
    const QSize room = area->contentsRect().size();
    QPoint pos = sub->pos();
    // The far edge is corrected first and zero wins last. In an area 800 wide, a 300-wide frame at
    // 600 moves to 500, while a 900-wide one starts at 0 so that its left edge stays visible.
    pos.setX(std::max(0, std::min(pos.x(), room.width() - sub->width())));
    pos.setY(std::max(0, std::min(pos.y(), room.height() - sub->height())));
    if (pos != sub->pos()) sub->move(pos);
}

// The size of a child frame that holds a form of that template, measured on a probe in the
// area itself, so the style's title bar and borders count.
QSize ChildFrameSizeFor(QMdiArea* area, const DialogTemplate& tmpl) {
    auto* probe = new QMdiSubWindow;
    probe->setWindowFlags(ChildFrameFlags(0));
    probe->setFont(DialogFont());
    auto* form = new QWidget;
    form->setFixedSize(DuToPxX(tmpl.cx), DuToPxY(tmpl.cy));
    probe->setWidget(form);
    area->addSubWindow(probe);
    const QSize size = ChildFrameSizeToFit(probe, form);
    // removeSubWindow does not delete the widget, so the probe is deleted here, and its form goes
    // with it as a child.
    area->removeSubWindow(probe);
    delete probe;
    return size;
}

// Large enough that the MDI area holds every form of the program whole, within the screen's
// work area; beyond that the area scrolls.
QSize DefaultMdiFrameSize(QMainWindow* main, QMdiArea* area) {
    // Width and height grow separately: forms of 400x300 and 300x500 give 400x500.
    QSize largest(0, 0);
    for (std::size_t i = 0; i < win::CountResources("DIALOG"); ++i) {
        const DialogTemplate* tmpl = nullptr;
        try {
            tmpl = FindDialogTemplate(win::ResourceAt("DIALOG", i)->id);
        } catch (const UiDataError&) {
            continue;  // a damaged template fails where it is used
        }
        if (tmpl && tmpl->Has("child")) largest = largest.expandedTo(ChildFrameSizeFor(area, *tmpl));
    }
    const int frame = 2 * area->frameWidth();
    QMenuBar* bar = main->menuBar();
    // A native menu bar takes no room inside the window. Otherwise its height depends on the
    // width, as entries may wrap; a negative answer is counted as zero below.
    const int menu = bar->isNativeMenuBar() ? 0 : bar->heightForWidth(largest.width() + frame);
    // The default size is applied first and the screen limit after it, so on a small screen the
    // screen wins. A 900x500 form with 2 pixels of border and a 22-pixel menu gives 902x524,
    // raised to 902x600.
    QSize size = (largest + QSize(frame, frame + std::max(0, menu))).expandedTo(kDefaultFrameSize);
    if (QScreen* screen = main->screen()) size = size.boundedTo(screen->availableGeometry().size());
    return size;
}
}  // namespace

}  // namespace mfc

using namespace mfc;

// ---- CFrameWnd ----

IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)
BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;
CFrameWnd::~CFrameWnd() = default;

CDocument* CFrameWnd::GetActiveDocument() { return m_pActiveView ? m_pActiveView->GetDocument() : nullptr; }

// PreCreateWindow may change the style, title and size or refuse the window, so it runs before
// anything is created. A missing icon, menu or accelerator table does not make loading fail.
BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd*, CCreateContext*) {
    CREATESTRUCT cs;
    cs.style = dwDefaultStyle;
    if (!PreCreateWindow(cs)) return FALSE;
    m_dwStyle = cs.style;
    auto* host = new HostMainWindow(this);
    BindWindow(this, host, true);
    m_state->style = cs.style;
    m_strTitle = cs.lpszName.empty() ? AfxGetAppName() : cs.lpszName;
    host->setWindowTitle(TitleText(ToQt(m_strTitle)));
    // Remembered so that the MDI frame can replace the provisional size once its area exists.
    m_state->defaultSize = cs.cx == CW_USEDEFAULT || cs.cy == CW_USEDEFAULT;
    host->resize(cs.cx == CW_USEDEFAULT ? kDefaultFrameSize.width() : cs.cx,
                 cs.cy == CW_USEDEFAULT ? kDefaultFrameSize.height() : cs.cy);
    // The frame resource's icon is the program's: its windows and dialogs show it.
    const QIcon icon = IconResource(nIDResource);
    if (!icon.isNull()) {
        host->setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
    }
    if (const MenuTemplate* menu = FindMenuTemplate(nIDResource)) {
        CFrameWnd* self = this;
        BuildMenu(
            m_menu, menu->items, host->menuBar(), nullptr,
            [self, host](UINT id) {
                // The menu belongs to the window, which can outlive the frame object; comparing
                // the wrapper first avoids calling a deleted frame.
                if (WrapperOf(host) == self) Guarded([&] { self->OnCmdMsg(id, MsgKind::Command, 0, nullptr); });
            },
            [self, host](CMenu* popup) {
                UINT index = 0;
                if (WrapperOf(host) == self) Guarded([&] { self->OnInitMenuPopup(popup, index, FALSE); });
            });
    }
    LoadAccelTable(nIDResource);
    return TRUE;
}

// Needs a bound window, since the shortcuts are its children. FALSE means there is no window or no
// entry for the id.
BOOL CFrameWnd::LoadAccelTable(UINT nID) {
    QWidget* w = W(this);
    std::vector<AccelEntry> entries = FindAccelerators(nID);
    if (!w || entries.empty()) return FALSE;
    for (const AccelEntry& e : entries) {
        auto* sc = new QShortcut(QKeySequence(QString::fromStdString(e.keys)), w);
        sc->setContext(Qt::WindowShortcut);
        CFrameWnd* self = this;
        UINT id = e.command;
        QObject::connect(sc, &QShortcut::activated, sc, [self, id]() {
            // As with a menu, a command whose update disables it does not run.
            CCmdUI state;
            state.m_nID = id;
            self->OnCmdMsg(id, MsgKind::UpdateUI, 0, &state);
            // A command without an update handler leaves m_bEnableChanged unset and therefore
            // runs.
            if (state.m_bEnableChanged && !state.m_enabled) return;
            Guarded([&] { self->OnCmdMsg(id, MsgKind::Command, 0, nullptr); });
        });
        m_state->accels.push_back(sc);
    }
    return TRUE;
}

// Brings the items up to date just before the popup opens. The loop counter lives in the CCmdUI
// itself, so an update handler acts on the item at that position.
void CFrameWnd::OnInitMenuPopup(CMenu* pPopupMenu, UINT, BOOL bSysMenu) {
    if (bSysMenu || !pPopupMenu) return;
    CCmdUI state;
    state.m_pMenu = pPopupMenu;
    const UINT count = pPopupMenu->GetMenuItemCount();
    for (state.m_nIndex = 0; state.m_nIndex < count; ++state.m_nIndex) {
        UINT id = pPopupMenu->GetMenuItemID(static_cast<int>(state.m_nIndex));
        if (id == 0) continue;  // separator
        // An item that opens a submenu has no id of its own, so the submenu's first command is
        // asked on its behalf, with m_pSubMenu set to mark the case. It is skipped when the first
        // entry is a separator or another popup.
        if (id == static_cast<UINT>(-1)) {
            CMenu* sub = pPopupMenu->GetSubMenu(static_cast<int>(state.m_nIndex));
            if (!sub) continue;
            UINT first = sub->GetMenuItemID(0);
            if (first == 0 || first == static_cast<UINT>(-1)) continue;
            state.m_nID = first;
            state.m_pSubMenu = sub;
            state.DoUpdate(this, FALSE);
        } else {
            state.m_nID = id;
            state.m_pSubMenu = nullptr;
            // The second argument lets an item without a handler be greyed. Ids from 0xF000 up are
            // exempt, as are submenus above.
            state.DoUpdate(this, m_bAutoMenuEnable && id < 0xF000);
        }
    }
}

// The first taker wins: the active view with its document, then this frame's map, then the
// application. The application is asked through the main frame alone, so a child frame does not
// reach it ahead of the main frame's own map.
bool CFrameWnd::OnCmdMsg(UINT id, MsgKind kind, UINT code, void* args, bool probeOnly) {
    if (m_pActiveView && m_pActiveView->OnCmdMsg(id, kind, code, args, probeOnly)) return true;
    if (DispatchOwnMap(id, kind, code, args, probeOnly)) return true;
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this && app->OnCmdMsg(id, kind, code, args, probeOnly)) return true;
    return false;
}

// Views are filled before the frame is shown. Those of the same document in other frames are left
// alone, and the first one found here becomes the active view.
void CFrameWnd::InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible) {
    CView* first = nullptr;
    if (pDoc) {
        for (CView* v : pDoc->GetViews())
            if (v->GetParentFrame() == this) {
                if (!first) first = v;
                v->OnInitialUpdate();
            }
    }
    if (first) SetActiveView(first);
    if (bMakeVisible) ActivateFrame();
    OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::ActivateFrame(int) {
    QWidget* w = W(this);
    if (!w) return;
    w->show();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) KeepInsideArea(sub);
    BringWindowToTop();
}

void CFrameWnd::OnUpdateFrameTitle(BOOL) {}

void CFrameWnd::OnClose() {
    // Both values are taken beforehand because DestroyWindow deletes this object; no member may be
    // used after it.
    CWinApp* app = AfxGetApp();
    const bool isMain = app && app->m_pMainWnd == this;
    DestroyWindow();
    if (isMain) {
        app->m_pMainWnd = nullptr;
        QCoreApplication::quit();
    }
}

// ---- CMDIFrameWnd ----

IMPLEMENT_DYNAMIC(CMDIFrameWnd, CFrameWnd)

BOOL CMDIFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    if (!CFrameWnd::LoadFrame(nIDResource, dwDefaultStyle, pParentWnd, pContext)) return FALSE;
    auto* main = static_cast<QMainWindow*>(W(this));
    auto* area = new QMdiArea(main);
    area->setObjectName("mdiclient");
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    main->setCentralWidget(area);
    // Runs after the area is in place, since the forms are measured inside it.
    if (m_state->defaultSize) main->resize(DefaultMdiFrameSize(main, area));
    CMDIFrameWnd* self = this;
    QObject::connect(area, &QMdiArea::subWindowActivated, area, [self, main](QMdiSubWindow*) {
        // The frame object goes before its window's children do.
        if (WrapperOf(main) == self) self->OnUpdateFrameTitle(TRUE);
    });
    return TRUE;
}

// Topmost child first: Qt lists the stacking order from the bottom up, so it is walked backwards.
// Subwindows without a child-frame wrapper, such as the measuring probe, are left out.
std::vector<CMDIChildWnd*> CMDIFrameWnd::GetMDIChildFrames() const {
    std::vector<CMDIChildWnd*> out;
    QMdiArea* area = AreaOf(this);
    if (!area) return out;
    QList<QMdiSubWindow*> subs = area->subWindowList(QMdiArea::StackingOrder);
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        CWnd* w = WrapperOf(*it);
        if (w && w->IsKindOf(RUNTIME_CLASS(CMDIChildWnd))) out.push_back(static_cast<CMDIChildWnd*>(w));
    }
    return out;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const {
    QMdiArea* area = AreaOf(this);
    if (!area) return nullptr;
    QMdiSubWindow* sub = area->activeSubWindow();
    // When Qt reports no active child, the topmost one stands in, so commands and the title still
    // have a target.
    if (!sub) {
        auto children = GetMDIChildFrames();
        return children.empty() ? nullptr : children.front();
    }
    CWnd* w = WrapperOf(sub);
    return w && w->IsKindOf(RUNTIME_CLASS(CMDIChildWnd)) ? static_cast<CMDIChildWnd*>(w) : nullptr;
}

CDocument* CMDIFrameWnd::GetActiveDocument() {
    CMDIChildWnd* child = MDIGetActive();
    return child ? child->GetActiveDocument() : nullptr;
}

// The active child comes first, so its view and document can take a command before the main frame
// does.
bool CMDIFrameWnd::OnCmdMsg(UINT id, MsgKind kind, UINT code, void* args, bool probeOnly) {
    CMDIChildWnd* child = MDIGetActive();
    if (child && child->OnCmdMsg(id, kind, code, args, probeOnly)) return true;
    return CFrameWnd::OnCmdMsg(id, kind, code, args, probeOnly);
}

void CMDIFrameWnd::OnUpdateFrameTitle(BOOL) {
    if (!(m_dwStyle & FWS_ADDTOTITLE)) return;
    QWidget* w = W(this);
    if (!w) return;
    CDocument* doc = GetActiveDocument();
    // Starts again from the frame's own title, so document names do not pile up. "App" with the
    // document "Data" gives "App - Data"; an untitled document leaves "App".
    std::string title = m_strTitle;
    if (doc && !doc->GetTitle().empty()) title += " - " + doc->GetTitle();
    w->setWindowTitle(TitleText(ToQt(title)));
}

// ---- CMDIChildWnd ----

IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)

BOOL CMDIChildWnd::LoadFrame(UINT, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    CWnd* parent = pParentWnd ? pParentWnd : AfxGetMainWnd();
    // Without a given parent the main window is used, and it must be an MDI frame.
    if (!parent || !parent->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd))) return FALSE;
    m_pMDIFrame = static_cast<CMDIFrameWnd*>(parent);
    QMdiArea* area = AreaOf(m_pMDIFrame);
    if (!area) return FALSE;
    CREATESTRUCT cs;
    cs.style = dwDefaultStyle;
    if (!PreCreateWindow(cs)) return FALSE;
    m_dwStyle = cs.style;
    auto* sub = new HostChildWindow(this);
    sub->setWindowFlags(ChildFrameFlags(cs.style));
    sub->setFont(DialogFont());
    area->addSubWindow(sub);
    BindWindow(this, sub, true);
    m_state->style = cs.style;
    if (pContext && pContext->m_pNewViewClass) {
        CObject* obj = pContext->m_pNewViewClass->CreateObject();
        auto* view = obj && obj->IsKindOf(RUNTIME_CLASS(CView)) ? static_cast<CView*>(obj) : nullptr;
        if (!view) {
            delete obj;
            // Takes down the window but not the frame object, which stays with the caller;
            // CreateNewFrame deletes it on failure.
            DestroyWindowOf(this);
            return FALSE;
        }
        // The document is attached before the view's window is created, so it is already reachable
        // while the controls are being made.
        if (pContext->m_pCurrentDoc) pContext->m_pCurrentDoc->AddView(view);
        if (!view->CreateView(this, pContext)) {
            if (pContext->m_pCurrentDoc) pContext->m_pCurrentDoc->RemoveView(view);
            delete view;
            DestroyWindowOf(this);
            return FALSE;
        }
    }
    return TRUE;
}

void CMDIChildWnd::MDIActivate() { BringWindowToTop(); }

CDocument* CMDIChildWnd::GetActiveDocument() {
    if (m_pActiveView) return m_pActiveView->GetDocument();
    // Until a view has been made active, the pane that CreateView marked with this id answers for
    // the frame.
    if (CWnd* pane = GetDescendantWindow(AFX_IDW_PANE_FIRST))
        if (pane->IsKindOf(RUNTIME_CLASS(CView))) return static_cast<CView*>(pane)->GetDocument();
    return nullptr;
}

// The document can refuse, and the frame then stays open. A frame without a document closes at
// once.
void CMDIChildWnd::OnClose() {
    CDocument* doc = GetActiveDocument();
    if (doc && !doc->CanCloseFrame(this)) return;
    DestroyWindow();
}

namespace {
// A child frame goes with its views; the document goes with its last view.
void DestroyChildFrame(CMDIChildWnd* frame) {
    // Views are collected before any is destroyed, because destroying one changes the widget tree
    // being walked. Several widgets may lead to the same wrapper, so duplicates are skipped.
    std::vector<CView*> views;
    if (QWidget* w = W(frame)) {
        for (QWidget* child : w->findChildren<QWidget*>()) {
            CWnd* wnd = WrapperOf(child);
            if (wnd && wnd->IsKindOf(RUNTIME_CLASS(CView)) &&
                std::find(views.begin(), views.end(), wnd) == views.end())
                views.push_back(static_cast<CView*>(wnd));
        }
    }
    // From here on commands no longer reach a view that is about to go.
    frame->SetActiveView(nullptr);
    for (CView* v : views) {
        v->DestroyWindow();
        CDocument* doc = v->GetDocument();
        if (doc) doc->RemoveView(v);
        // Removing the last view may have deleted the document. Clearing the pointer keeps the
        // view's destructor from calling it again.
        v->m_pDocument = nullptr;
        delete v;
    }
}
}  // namespace

// FALSE when the window is already gone. On success the object no longer exists, so frames must be
// created with new and callers must not touch them afterwards.
BOOL CFrameWnd::DestroyWindow() {
    if (!m_state->widget) return FALSE;
    if (IsKindOf(RUNTIME_CLASS(CMDIFrameWnd))) {
        // The list is a copy, so children can delete themselves while it is walked.
        for (CMDIChildWnd* child : static_cast<CMDIFrameWnd*>(this)->GetMDIChildFrames()) child->DestroyWindow();
    }
    if (IsKindOf(RUNTIME_CLASS(CMDIChildWnd))) DestroyChildFrame(static_cast<CMDIChildWnd*>(this));
    // Called while the widget is still alive, for handlers that need the window.
    OnDestroy();
    QWidget* w = m_state->widget;
    SetWrapper(w, nullptr);
    // Giving up ownership leaves the widget to deleteLater. This code may be running inside that
    // widget's own closeEvent, where deleting it at once would pull it from under Qt.
    m_state->ownsWidget = false;
    DestroyWindowOf(this);
    if (w) w->deleteLater();
    PostNcDestroy();
    // Frames live as long as their windows.
    delete this;
    return TRUE;
}

// ---- documents ----

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

CDocument::~CDocument() {
    // Views that outlive the document lose their pointer to it, so their destructors do not call
    // back.
    for (CView* v : m_views) v->m_pDocument = nullptr;
}

// Child frames take the title itself, while the MDI frame rebuilds its combined one. A document
// shown in several frames updates them all.
void CDocument::SetTitle(const TextArg& title) {
    m_strTitle = title;
    for (CView* v : m_views) {
        if (CFrameWnd* f = v->GetParentFrame()) {
            if (f->IsKindOf(RUNTIME_CLASS(CMDIChildWnd))) f->SetWindowText(title);
            if (auto* child = dynamic_cast<CMDIChildWnd*>(f))
                if (child->GetMDIFrame()) child->GetMDIFrame()->OnUpdateFrameTitle(TRUE);
        }
    }
}

void CDocument::OnCloseDocument() {
    if (m_bAutoDelete) delete this;
}

// Adding a view twice keeps one entry, so a single RemoveView is enough to release it.
void CDocument::AddView(CView* pView) {
    if (std::find(m_views.begin(), m_views.end(), pView) == m_views.end()) m_views.push_back(pView);
    pView->m_pDocument = this;
}

void CDocument::RemoveView(CView* pView) {
    auto it = std::find(m_views.begin(), m_views.end(), pView);
    if (it == m_views.end()) return;
    m_views.erase(it);
    // Must stay the last step, because closing deletes an auto-deleting document. An unknown view
    // returns earlier and cannot trigger this.
    if (m_views.empty()) OnCloseDocument();
}

// ---- views ----

IMPLEMENT_DYNAMIC(CView, CWnd)

CView::~CView() {
    // A view deleted on its own still leaves its document's list, and if it was the last one the
    // document closes.
    if (m_pDocument) {
        CDocument* doc = m_pDocument;
        m_pDocument = nullptr;
        doc->RemoveView(this);
    }
}

bool CView::OnCmdMsg(UINT id, MsgKind kind, UINT code, void* args, bool probeOnly) {
    if (DispatchOwnMap(id, kind, code, args, probeOnly)) return true;
    return m_pDocument && m_pDocument->OnCmdMsg(id, kind, code, args, probeOnly);
}

BOOL CView::CreateView(CFrameWnd* pFrame, CCreateContext*) {
    QWidget* frameWidget = W(pFrame);
    if (!frameWidget) return FALSE;
    auto* w = new HostForm(this, frameWidget);
    BindWindow(this, w, true);
    // The id is kept on both the widget and the state and marks this as the frame's first pane,
    // which GetActiveDocument looks for.
    w->setProperty("mfc_id", static_cast<int>(AFX_IDW_PANE_FIRST));
    m_state->ctrlId = static_cast<int>(AFX_IDW_PANE_FIRST);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frameWidget)) sub->setWidget(w);
    return TRUE;
}

IMPLEMENT_DYNAMIC(CFormView, CView)

CFormView::CFormView(UINT nIDTemplate) : m_nIDTemplate(nIDTemplate) {}

BOOL CFormView::CreateView(CFrameWnd* pFrame, CCreateContext* pContext) {
    // The template is looked up first, so a missing one fails before any window is made.
    const DialogTemplate* tmpl = FindDialogTemplate(m_nIDTemplate);
    if (!tmpl) return FALSE;
    if (!CView::CreateView(pFrame, pContext)) return FALSE;
    // Gives forms the same Enter, Escape and typed-character handling as dialogs.
    InstallKeyRouter();
    QWidget* w = W(this);
    w->setFont(DialogFont());
    w->setFixedSize(DuToPxX(tmpl->cx), DuToPxY(tmpl->cy));
    m_state->tmpl = *tmpl;
    CreateControls(this, w, *tmpl);
    // The controls and the fixed size are set by now, so the frame can shrink or grow around the
    // form.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(W(pFrame))) sub->adjustSize();
    return TRUE;
}

void CFormView::OnInitialUpdate() { UpdateData(FALSE); }

void CFormView::ResizeParentToFit(BOOL bShrinkOnly) {
    CFrameWnd* frame = GetParentFrame();
    auto* sub = frame ? qobject_cast<QMdiSubWindow*>(W(frame)) : nullptr;
    QWidget* w = W(this);
    if (!sub || !w) return;
    // Read before ChildFrameSizeToFit, which resizes the window while measuring.
    QSize before = sub->size();
    QSize fit = ChildFrameSizeToFit(sub, w);
    if (bShrinkOnly) fit = fit.boundedTo(before.expandedTo(fit));
    sub->resize(fit);
    // Without a sizing border the user may not resize the frame, so the fitted size is made fixed.
    if (!(frame->m_dwStyle & WS_THICKFRAME)) sub->setFixedSize(fit);
}

// ---- document templates ----

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
                           const CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource), m_pDocClass(pDocClass), m_pFrameClass(pFrameClass), m_pViewClass(pViewClass) {}

// Returns a frame whose views exist but are not yet filled or shown; InitialUpdateFrame must
// follow. Null means the class is missing or unsuitable, or loading failed.
CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd*) {
    if (!m_pFrameClass) return nullptr;
    CObject* obj = m_pFrameClass->CreateObject();
    if (!obj || !obj->IsKindOf(RUNTIME_CLASS(CFrameWnd))) {
        delete obj;
        return nullptr;
    }
    auto* frame = static_cast<CFrameWnd*>(obj);
    CCreateContext context;
    context.m_pCurrentDoc = pDoc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    // Set before loading, so the view can find the template through its document while it is being
    // created.
    if (pDoc) pDoc->m_pDocTemplate = this;
    // No parent is passed, so an MDI child goes to the main window.
    if (!frame->LoadFrame(m_nIDResource, WS_CHILD | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) {
        delete frame;
        return nullptr;
    }
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
    // A null frame is accepted, so the result of a failed CreateNewFrame can be passed on
    // directly.
    if (pFrame) pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}
