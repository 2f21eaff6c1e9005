// The MDI main window: its menu is the program's only entry to its functions, and its
// menu update decides which of them are enabled.
#pragma once
#include "platform/mfc/afxwin.h"

struct MdiScreen;

class CMainFrame : public CMDIFrameWnd {
    DECLARE_DYNAMIC(CMainFrame)
public:
    CMainFrame() = default;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    // The topmost child frame showing the screen with that view id; null for none.
    HWND FindChildFrame(int nViewId);
    // The same, brought to the top of the MDI children.
    HWND ActivateChildFrame(int nViewId);

    // Whether a command's menu item is enabled now.
    bool IsCommandEnabled(UINT nID);

    void OnLogin();
    void OnConvertOldCompany();
    void OnAcceptProtocol();
    void OnCreateProtocol();
    void OnAnnualClosing();
    void OnAppAbout();
    void OnManageDatabases();
    void OnLoadArchive();

protected:
    void OnUpdateGatedCommand(CCmdUI* pCmdUI);
    void OpenProtocolScreen(int nViewId, const MdiScreen& screen);

    DECLARE_MESSAGE_MAP()
};
