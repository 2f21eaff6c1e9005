/*
 * Offers a default database name and hands back the typed text unchecked, leaving validation to
 * the caller.
 */
#include "app/dbname_dlg.h"

IMPLEMENT_DYNAMIC(CDBNameDlg, CDialog)
BEGIN_MESSAGE_MAP(CDBNameDlg, CDialog)
END_MESSAGE_MAP()

BOOL CDBNameDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(1001, "TavikPro");
    return TRUE;
}

void CDBNameDlg::OnOK() {
    GetDlgItemText(1001, m_strName);
    EndDialog(IDOK);
}
