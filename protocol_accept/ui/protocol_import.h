// A screen (protocol_accept/ui/): uses protocol_accept/, the shell (app/), server/ and
// platform/mfc.
//
// The accept-protocol screen: an MDI child with one button that picks a protocol file and
// accepts it into the current company database, a status text and the list of documents.
#pragma once
#include "app/screens.h"
#include "platform/mfc/afxwin.h"

// The screen's document: owns the template the main frame made for it.
class CProtocolDoc : public CScreenDocument {
    DECLARE_DYNCREATE(CProtocolDoc)
public:
    explicit CProtocolDoc(CMultiDocTemplate* pTemplate = nullptr) : CScreenDocument(pTemplate) {}
};

class CProtocolImport : public CFormView {
    DECLARE_DYNCREATE(CProtocolImport)
public:
    enum { IDD = 147 };
    CProtocolImport();
    ~CProtocolImport() override;

    void DoDataExchange(CDataExchange* pDX) override;
    void OnInitialUpdate() override;
    void OnAcceptProtocol();

    CListCtrl m_list;    // 1005
    CStatic m_status;    // 1000
    CButton m_button;    // 1025

    DECLARE_MESSAGE_MAP()
};

// The entry the main frame opens for "&Приеми протокол...".
MdiScreen AcceptProtocolScreen();
