// Asks for a server account that may prepare the server for the service account.
#pragma once
#include <string>

#include "app/resource_ids.h"
#include "platform/mfc/afxwin.h"

class CSuperUserDlg : public CDialog {
    DECLARE_DYNAMIC(CSuperUserDlg)
public:
    explicit CSuperUserDlg(CWnd* pParent = nullptr) : CDialog(IDD_SUPERUSER, pParent) {}
    void OnOK() override;

    std::string m_strUser;      // Windows-1251; set by OK
    std::string m_strPassword;  // Windows-1251; set by OK

    DECLARE_MESSAGE_MAP()
};
