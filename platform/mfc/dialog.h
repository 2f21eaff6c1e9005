// Dialogs on templates from resources/ui: modal (DoModal) and modeless (Create), dialog
// data exchange, and the file dialogs.
#pragma once
#include <string>

#include "platform/mfc/wnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
};

// Binds a member control to the template's control with that id.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value);
// The index of the checked radio button of the group that starts at nIDC (-1 for none).
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Runs the dialog modally; IDOK, IDCANCEL or the value given to EndDialog; -1 when the
    // template is missing.
    virtual std::intptr_t DoModal();
    // Creates the dialog modeless (the template's "visible" style shows it at once).
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    UINT GetTemplateID() const { return m_nIDTemplate; }
    bool IsModalRunning() const;

protected:
    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

    DECLARE_MESSAGE_MAP()
};

class CFileDialog : public CDialog {
    DECLARE_DYNAMIC(CFileDialog)
public:
    // Filter as "Text (*.x)|*.x||"; texts are Windows-1251.
    CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt = nullptr, const char* lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* lpszFilter = nullptr,
                CWnd* pParentWnd = nullptr);
    std::intptr_t DoModal() override;
    // The chosen path as the file system spells it (UTF-8 bytes), ready for opening; the
    // dialog's own texts (extension, filter) are Windows-1251.
    std::string GetPathName() const { return m_path; }
    std::string GetFileName() const;
    std::string GetFileExt() const;

    BOOL m_bOpenFileDialog;
    std::string m_defExt, m_fileName, m_filter;
    DWORD m_flags;

private:
    std::string m_path;
};
