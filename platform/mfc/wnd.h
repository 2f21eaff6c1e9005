// Windows and controls. Every text that crosses this interface is Windows-1251 bytes.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "common/cstring.h"
#include "platform/mfc/cmdtarget.h"

class CFrameWnd;
class CDataExchange;

namespace mfc {
struct WndState;
struct MenuState;
}  // namespace mfc

namespace mfc {
// A text argument (Windows-1251): a C string, a std::string or a CString.
class TextArg : public std::string {
public:
    TextArg(const char* text) : std::string(text ? text : "") {}
    TextArg(const std::string& text) : std::string(text) {}
    TextArg(const CString& text) : std::string(text.str()) {}
};
}  // namespace mfc

class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    UINT GetMenuItemCount() const;
    // Command id of the item at a position; 0 for a separator, (UINT)-1 for a pop-up.
    UINT GetMenuItemID(int nPos) const;
    CMenu* GetSubMenu(int nPos) const;
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);  // returns the previous state
    UINT GetMenuState(UINT nID, UINT nFlags) const;
    BOOL AppendMenu(UINT nFlags, UINT nIDNewItem = 0, const mfc::TextArg& text = "");
    std::string GetMenuString(UINT nID, UINT nFlags) const;

    std::unique_ptr<mfc::MenuState> m_state;
};

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;  // this wrapper while its window exists
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Controls of a dialog or form by id; the object lives as long as the window.
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    CFrameWnd* GetParentFrame() const;
    CWnd* GetDescendantWindow(int nID) const;

    void SetWindowText(const mfc::TextArg& text);
    void GetWindowText(std::string& text) const;
    void GetWindowText(CString& text) const { text = GetWindowText(); }
    std::string GetWindowText() const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int nID, const mfc::TextArg& text);
    int GetDlgItemText(int nID, std::string& text) const;
    int GetDlgItemText(int nID, CString& text) const;

    BOOL ShowWindow(int nCmdShow);
    BOOL EnableWindow(BOOL bEnable = TRUE);  // returns whether it was disabled before
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    void GotoDlgCtrl(CWnd* pWndCtrl);
    DWORD GetStyle() const;
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    void BringWindowToTop();
    void MoveWindow(int x, int y, int cx, int cy, BOOL bRepaint = TRUE);

    // Repainting: UpdateWindow paints now, Invalidate later; SetRedraw(FALSE) stops painting.
    void UpdateWindow();
    void Invalidate(BOOL bErase = TRUE);
    void RedrawWindow();
    void SetRedraw(BOOL bRedraw = TRUE);

    // Draws a text on the window's client area at (x, y), clearing the area the previous
    // text took (progress windows without controls).
    void PaintText(int x, int y, const mfc::TextArg& text);

    int MessageBox(const mfc::TextArg& text, const char* caption = nullptr, UINT nType = MB_OK);
    int MessageBox(const mfc::TextArg& text, const mfc::TextArg& caption, UINT nType = MB_OK) {
        return MessageBox(text, caption.c_str(), nType);
    }

    // The window's system menu; items appended here show in its context menu (Alt+Space)
    // and reach OnSysCommand.
    CMenu* GetSystemMenu(BOOL bRevert);
    // Window icons: the platform draws minimised windows itself.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    BOOL IsIconic() const;
    CMenu* GetMenu() const;

    // Default button of a dialog or form; 0 means Enter gives IDOK.
    void SetDefID(UINT nID);
    UINT GetDefID() const;

    // The few messages the program sends: WM_COMMAND (runs the command now), WM_CLOSE,
    // DM_SETDEFID / DM_GETDEFID and BM_SETSTYLE.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX) {}

    virtual BOOL DestroyWindow();
    virtual BOOL PreTranslateMessage(MSG* pMsg) { return FALSE; }
    virtual void OnDestroy() {}
    virtual void OnSysCommand(UINT nID, LPARAM lParam);
    virtual void PostNcDestroy() {}

    // Makes this wrapper the one that answers for the window of another wrapper (a member
    // control bound by DDX_Control); its notifications reflect here first.
    void AttachTo(CWnd* pGeneric);
    void Detach();

    std::unique_ptr<mfc::WndState> m_state;

protected:
    DECLARE_MESSAGE_MAP()
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
};

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
public:
    void SetSel(int nStart, int nEnd);
    void SetLimitText(UINT nMax);
    void SetReadOnly(BOOL bReadOnly = TRUE);
};

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    int GetCheck() const;
    void SetCheck(int nCheck);
    UINT GetButtonStyle() const;
    void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE);
};

class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
public:
    int AddString(const mfc::TextArg& text);
    int InsertString(int nIndex, const mfc::TextArg& text);
    int DeleteString(UINT nIndex);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int nSelect);  // never notifies
    void GetLBText(int nIndex, std::string& text) const;
    void GetLBText(int nIndex, CString& text) const;
    int GetLBTextLen(int nIndex) const;
    int SetItemData(int nIndex, DWORD_PTR data);
    DWORD_PTR GetItemData(int nIndex) const;
    int FindStringExact(int nIndexStart, const mfc::TextArg& text) const;
};

using PFNLVCOMPARE = int (*)(LPARAM, LPARAM, LPARAM);
using POSITION = std::intptr_t;

class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    int InsertColumn(int nCol, const mfc::TextArg& heading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1);
    int GetColumnCount() const;
    int InsertItem(int nItem, const mfc::TextArg& text);
    BOOL SetItemText(int nItem, int nSubItem, const mfc::TextArg& text);
    std::string GetItemText(int nItem, int nSubItem) const;
    BOOL SetItemData(int nItem, DWORD_PTR data);
    DWORD_PTR GetItemData(int nItem) const;
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    UINT GetSelectedCount() const;
    int GetNextItem(int nItem, UINT nFlags) const;
    POSITION GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(POSITION& pos) const;
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    UINT GetItemState(int nItem, UINT nMask) const;
    BOOL EnsureVisible(int nItem, BOOL bPartialOK);
    DWORD SetExtendedStyle(DWORD dwNewStyle);
    DWORD GetExtendedStyle() const;
    // Orders the rows by their item data, as the compare function says.
    BOOL SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData);
    // Opens the label editor on column 0 of a row (the list needs the editlabels style).
    BOOL EditLabel(int nItem);
};
