// Asks for the name of a company database that is about to be created.
#pragma once
#include <string>

#include "app/resource_ids.h"
#include "platform/mfc/afxwin.h"

class CDBNameDlg : public CDialog {
    DECLARE_DYNAMIC(CDBNameDlg)
public:
    explicit CDBNameDlg(CWnd* pParent = nullptr) : CDialog(IDD_DBNAME, pParent) {}
    BOOL OnInitDialog() override;
    void OnOK() override;

    std::string m_strName;  // Windows-1251, as typed; set by OK

    DECLARE_MESSAGE_MAP()
};
