/*
 * Copies both input texts into members before EndDialog, while the controls still exist.
 */
#include "app/superuser_dlg.h"

IMPLEMENT_DYNAMIC(CSuperUserDlg, CDialog)
BEGIN_MESSAGE_MAP(CSuperUserDlg, CDialog)
END_MESSAGE_MAP()

void CSuperUserDlg::OnOK() {
    GetDlgItemText(1001, m_strUser);
    GetDlgItemText(1014, m_strPassword);
    EndDialog(IDOK);
}
