// The database list "Управление на БД" (dialog 139): the company databases of the server with
// their connected roles; an administrator deletes a database or renames it by editing its name;
// the dialog's OK command (Enter in the list) archives the chosen one.
#pragma once
#include "platform/mfc/afxwin.h"

#include <string>
#include <vector>

// A list whose label editor takes no apostrophe (names typed here never held one), and which
// hands a finished label edit to its DatabasesDlg.
class CEditListCtrl : public CListCtrl {
    DECLARE_DYNAMIC(CEditListCtrl)
public:
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void OnEndLabelEdit(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()
};

class DatabasesDlg : public CDialog {
    DECLARE_DYNAMIC(DatabasesDlg)
public:
    enum { IDD = 139 };
    explicit DatabasesDlg(CWnd* pParent = nullptr);
    ~DatabasesDlg() override;

    // Renames the database of a row to the edited text (Windows-1251); 1 keeps the new label,
    // 0 puts the old one back.
    int RenameDatabase(int nItem, const std::string& newTextAnsi);

    CEditListCtrl m_list;   // 1015
    CStatic m_stNote;       // 1021
    CButton m_btnArchive;   // IDOK, hidden
    CButton m_btnDelete;    // 1017

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;  // the archive
    void OnCancel() override;
    void OnDelete();

    DECLARE_MESSAGE_MAP()

private:
    // The UTF-8 name behind a row: the rows keep an index into m_names, so a name that the
    // ANSI code page cannot show still reaches the server exactly.
    std::string RowName(int nItem) const;
    int FirstSelectedRow() const;
    void SetNote(const std::string& utf8);
    std::vector<std::string> m_names;
};

// Opens the database list modally (the main frame's command 130).
void RunDatabasesDialog();
