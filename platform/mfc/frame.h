// Frames, documents, views and document templates: the MDI main window with its menu, MDI
// child windows, form views on dialog templates.
#pragma once
#include <string>
#include <vector>

#include "platform/mfc/dialog.h"

class CDocument;
class CDocTemplate;
class CView;

// A size left at CW_USEDEFAULT lets the layer choose: 800 x 600, and for an MDI frame at least
// what holds the largest form (child template) the program carries.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

struct CREATESTRUCT {
    DWORD style = 0;
    std::string lpszName;  // window title, Windows-1251
    int x = 0, y = 0, cx = CW_USEDEFAULT, cy = CW_USEDEFAULT;
};

struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
};

class CFrameWnd : public CWnd {
    DECLARE_DYNAMIC(CFrameWnd)
public:
    CFrameWnd();
    ~CFrameWnd() override;

    virtual BOOL PreCreateWindow(CREATESTRUCT& cs) { return TRUE; }
    // Creates the window from resource nIDResource (menu and accelerators of that id).
    virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr);
    // Loads the accelerator table of that id: its keys run commands of this frame.
    BOOL LoadAccelTable(UINT nID);

    CView* GetActiveView() const { return m_pActiveView; }
    void SetActiveView(CView* pView) { m_pActiveView = pView; }
    virtual CDocument* GetActiveDocument();
    void RecalcLayout() {}
    void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);
    void ActivateFrame(int nCmdShow = -1);
    virtual void OnUpdateFrameTitle(BOOL bAddToTitle);

    // Framework update of a pop-up menu about to open: each ordinary item through
    // CCmdUI::DoUpdate; a pop-up entry through the first item of its submenu.
    virtual void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
    // Closing: the main frame ends the program; a child frame asks its document first.
    virtual void OnClose();
    // Destroys the window with its child frames and views, then the frame object itself
    // (frames are made with new and live as long as their windows).
    BOOL DestroyWindow() override;

    bool OnCmdMsg(UINT id, mfc::MsgKind kind, UINT code, void* args, bool probeOnly = false) override;

    BOOL m_bAutoMenuEnable = TRUE;
    DWORD m_dwStyle = 0;
    std::string m_strTitle;  // Windows-1251

protected:
    CView* m_pActiveView = nullptr;
    CMenu m_menu;
    DECLARE_MESSAGE_MAP()
};

class CMDIChildWnd;

// The MDI area scrolls when a child frame reaches beyond it.
class CMDIFrameWnd : public CFrameWnd {
    DECLARE_DYNAMIC(CMDIFrameWnd)
public:
    BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                   CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr) override;
    // The MDI child frames, the topmost first.
    std::vector<CMDIChildWnd*> GetMDIChildFrames() const;
    CMDIChildWnd* MDIGetActive() const;
    CDocument* GetActiveDocument() override;
    bool OnCmdMsg(UINT id, mfc::MsgKind kind, UINT code, void* args, bool probeOnly = false) override;
    void OnUpdateFrameTitle(BOOL bAddToTitle) override;
};

class CMDIChildWnd : public CFrameWnd {
    DECLARE_DYNCREATE(CMDIChildWnd)
public:
    BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_CHILD | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                   CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr) override;
    CMDIFrameWnd* GetMDIFrame() const { return m_pMDIFrame; }
    void MDIActivate();
    void OnClose() override;
    CDocument* GetActiveDocument() override;

private:
    CMDIFrameWnd* m_pMDIFrame = nullptr;
};

class CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)
public:
    CDocument() = default;
    ~CDocument() override;

    void SetTitle(const mfc::TextArg& title);  // caption of its frames (Windows-1251)
    const std::string& GetTitle() const { return m_strTitle; }
    virtual BOOL OnNewDocument() { return TRUE; }
    virtual BOOL CanCloseFrame(CFrameWnd* pFrame) { return TRUE; }
    virtual void OnCloseDocument();
    void AddView(CView* pView);
    void RemoveView(CView* pView);
    const std::vector<CView*>& GetViews() const { return m_views; }
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    BOOL m_bAutoDelete = TRUE;
    CDocTemplate* m_pDocTemplate = nullptr;

private:
    std::string m_strTitle;
    std::vector<CView*> m_views;
};

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    ~CView() override;
    CDocument* GetDocument() const { return m_pDocument; }
    virtual void OnInitialUpdate() {}
    // Creates the view's window inside its frame.
    virtual BOOL CreateView(CFrameWnd* pFrame, CCreateContext* pContext);
    // A view's commands go to the view, then to its document.
    bool OnCmdMsg(UINT id, mfc::MsgKind kind, UINT code, void* args, bool probeOnly = false) override;

    CDocument* m_pDocument = nullptr;
};

class CFormView : public CView {
    DECLARE_DYNAMIC(CFormView)
public:
    explicit CFormView(UINT nIDTemplate);
    BOOL CreateView(CFrameWnd* pFrame, CCreateContext* pContext) override;
    void OnInitialUpdate() override;
    // Sizes the parent frame to show the whole form.
    void ResizeParentToFit(BOOL bShrinkOnly = TRUE);
    UINT GetTemplateID() const { return m_nIDTemplate; }

protected:
    UINT m_nIDTemplate;
};

class CDocTemplate : public CCmdTarget {
    DECLARE_DYNAMIC(CDocTemplate)
public:
    CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
                 const CRuntimeClass* pViewClass);
    // A new frame of the frame class holding a new view of the view class for the document;
    // null when it cannot be made.
    virtual CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther);
    virtual void InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible = TRUE);

    UINT m_nIDResource;
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;
};

class CMultiDocTemplate : public CDocTemplate {
    DECLARE_DYNAMIC(CMultiDocTemplate)
public:
    using CDocTemplate::CDocTemplate;
};
