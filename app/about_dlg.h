/*
 * Modal about box that comes entirely from its dialog template.
 */
#pragma once
#include "app/resource_ids.h"
#include "platform/mfc/afxwin.h"

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* pParent = nullptr) : CDialog(IDD_ABOUTBOX, pParent) {}
};
