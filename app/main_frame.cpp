/*
 * Sets up the main window, runs the menu commands and decides which of them are enabled. The
 * screens are reached through Screens(), and a command whose entry is not set does nothing. Longer
 * actions hold one of theApp's busy flags while they run, and protocol screens stay open as child
 * frames; IsCommandEnabled looks at both, so the gated commands wait until the current work is
 * over.
 */
#include "app/main_frame.h"

#include "app/about_dlg.h"
#include "app/child_frame.h"
#include "app/not_connected.h"
#include "app/protocols_app.h"
#include "app/resource_ids.h"
#include "app/screens.h"
#include "server/session.h"

IMPLEMENT_DYNAMIC(CMainFrame, CMDIFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CMDIFrameWnd)
ON_WM_INITMENUPOPUP()
ON_COMMAND(ID_FILE_LOGIN, &CMainFrame::OnLogin)
ON_COMMAND(ID_CONVERT_OLD_COMPANY, &CMainFrame::OnConvertOldCompany)
ON_COMMAND(ID_ACCEPT_PROTOCOL, &CMainFrame::OnAcceptProtocol)
ON_COMMAND(ID_CREATE_PROTOCOL, &CMainFrame::OnCreateProtocol)
ON_COMMAND(ID_ANNUAL_CLOSING, &CMainFrame::OnAnnualClosing)
ON_COMMAND(ID_APP_ABOUT, &CMainFrame::OnAppAbout)
ON_COMMAND(ID_MANAGE_DATABASES, &CMainFrame::OnManageDatabases)
ON_COMMAND(ID_LOAD_ARCHIVE, &CMainFrame::OnLoadArchive)
ON_UPDATE_COMMAND_UI(ID_MANAGE_DATABASES, &CMainFrame::OnUpdateGatedCommand)
ON_UPDATE_COMMAND_UI(ID_CREATE_PROTOCOL, &CMainFrame::OnUpdateGatedCommand)
ON_UPDATE_COMMAND_UI(ID_ACCEPT_PROTOCOL, &CMainFrame::OnUpdateGatedCommand)
ON_UPDATE_COMMAND_UI(ID_LOAD_ARCHIVE, &CMainFrame::OnUpdateGatedCommand)
ON_UPDATE_COMMAND_UI(ID_ANNUAL_CLOSING, &CMainFrame::OnUpdateGatedCommand)
ON_UPDATE_COMMAND_UI(ID_CONVERT_OLD_COMPANY, &CMainFrame::OnUpdateGatedCommand)
ON_UPDATE_COMMAND_UI(ID_FILE_LOGIN, &CMainFrame::OnUpdateGatedCommand)
END_MESSAGE_MAP()

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    // The base class goes first, so that the changes below are made to its settings and not
    // overwritten by them.
    if (!CMDIFrameWnd::PreCreateWindow(cs)) return FALSE;
    // The title never carries document names.
    cs.style &= ~FWS_ADDTOTITLE;
    cs.lpszName = mfc::Utf8ToAnsiText("Програмен продукт Тавик Про");
    return TRUE;
}

HWND CMainFrame::FindChildFrame(int nViewId) {
    for (CMDIChildWnd* child : GetMDIChildFrames()) {
        // The class check makes the cast below valid.
        if (!child->IsKindOf(RUNTIME_CLASS(CChildFrame))) continue;
        auto* frame = static_cast<CChildFrame*>(child);
        // 0 marks a frame whose screen is not set yet, so a search for 0 finds nothing.
        if (frame->m_nViewId != 0 && frame->m_nViewId == nViewId) return frame;
    }
    return nullptr;
}

// Null tells OpenProtocolScreen that the screen is not open and has to be created.
HWND CMainFrame::ActivateChildFrame(int nViewId) {
    HWND found = FindChildFrame(nViewId);
    if (found) found->BringWindowToTop();
    return found;
}

bool CMainFrame::IsCommandEnabled(UINT nID) {
    const bool session = g_pConnection != nullptr;
    // While a protocol screen is open or a long action runs, only the about box and exit
    // stay available.
    auto screenAndBusy = [this]() {
        // Despite its name, this returns true when neither protocol screen is open and nothing is
        // busy, that is, when the command may be enabled.
        return !(FindChildFrame(kAcceptProtocolViewId) || FindChildFrame(kCreateProtocolViewId) || theApp.AnyBusy());
    };
    switch (nID) {
        case ID_MANAGE_DATABASES:
            // Maintenance acts on whole companies: administrators only, whatever the rights say.
            if (!g_MenuRights[kRightManageDatabases] || !session || g_nUserPosition != 1) return false;
            return screenAndBusy();
        case ID_CREATE_PROTOCOL:
            if (!g_MenuRights[kRightCreateProtocol] || !session) return false;
            return screenAndBusy();
        case ID_ACCEPT_PROTOCOL:
            if (!g_MenuRights[kRightAcceptProtocol] || !session) return false;
            return screenAndBusy();
        case ID_LOAD_ARCHIVE:
            if (!g_MenuRights[kRightLoadArchive] || !session || g_nUserPosition != 1) return false;
            return screenAndBusy();
        case ID_ANNUAL_CLOSING:
            if (!session || !g_MenuRights[kRightAnnualClosing]) return false;
            return screenAndBusy();
        // These need neither a session nor a right: without a session, logging in must still be
        // possible.
        case ID_CONVERT_OLD_COMPANY:
        case ID_FILE_LOGIN:
            return screenAndBusy();
        default:
            return true;
    }
}

void CMainFrame::OnUpdateGatedCommand(CCmdUI* pCmdUI) { pCmdUI->Enable(IsCommandEnabled(pCmdUI->m_nID)); }

void CMainFrame::OnLogin() {
    // Lives until the function returns, so the flag covers the whole time the dialog is open. The
    // handlers below do the same with their own flags.
    BusyFlag busy(theApp.m_bLoginBusy);
    if (Screens().login) Screens().login();
}

void CMainFrame::OnConvertOldCompany() {
    BusyFlag busy(theApp.m_bConvertBusy);
    if (Screens().convertOldCompany) Screens().convertOldCompany();
}

void CMainFrame::OnAnnualClosing() {
    BusyFlag busy(theApp.m_bClosingBusy);
    if (Screens().annualClosing) Screens().annualClosing();
}

void CMainFrame::OnManageDatabases() {
    BusyFlag busy(theApp.m_bDatabasesBusy);
    if (Screens().manageDatabases) Screens().manageDatabases();
}

void CMainFrame::OnLoadArchive() {
    BusyFlag busy(theApp.m_bLoadArchiveBusy);
    if (Screens().loadArchive) Screens().loadArchive();
}

void CMainFrame::OnAppAbout() {
    CAboutDlg dlg;
    dlg.DoModal();
}

// No busy flag here or in OnCreateProtocol: the open child frame itself holds the other commands
// back.
void CMainFrame::OnAcceptProtocol() { OpenProtocolScreen(kAcceptProtocolViewId, Screens().acceptProtocol); }

void CMainFrame::OnCreateProtocol() { OpenProtocolScreen(kCreateProtocolViewId, Screens().createProtocol); }

void CMainFrame::OpenProtocolScreen(int nViewId, const MdiScreen& screen) {
    // Keeps each screen to a single frame: an open one is raised and no second one is made.
    if (ActivateChildFrame(nViewId)) return;
    if (!g_pConnection) {
        ShowNotConnected(this, MB_ICONINFORMATION);
        return;
    }
    if (!screen.Wired()) return;
    // A template is made for each opening and is not registered with the application, so every
    // early return below has to account for it.
    auto* pTemplate = new CMultiDocTemplate(IDR_MAINFRAME, screen.docClass, RUNTIME_CLASS(CChildFrame), screen.viewClass);
    CScreenDocument* pDoc = screen.createDocument(pTemplate);
    // No document owns the template yet, so it is deleted directly.
    if (!pDoc) {
        delete pTemplate;
        return;
    }
    CFrameWnd* pFrame = pTemplate->CreateNewFrame(pDoc, nullptr);
    if (!pFrame) {
        // The document takes its template with it.
        delete pDoc;
        return;
    }
    // Set before InitialUpdateFrame, so that FindChildFrame already knows the screen when the view
    // starts its first update.
    if (pFrame->IsKindOf(RUNTIME_CLASS(CChildFrame))) static_cast<CChildFrame*>(pFrame)->m_nViewId = nViewId;
    CWnd* pView = pFrame->GetActiveView();
    // A new frame may have no active view yet; its first pane is then the view.
    if (!pView) pView = pFrame->GetDescendantWindow(AFX_IDW_PANE_FIRST);
    // The document gets its view before the first update, and only if it is of the expected class.
    if (pView && pView->IsKindOf(screen.viewClass)) pDoc->m_pView = static_cast<CView*>(pView);
    pTemplate->InitialUpdateFrame(pFrame, pDoc, TRUE);
}
