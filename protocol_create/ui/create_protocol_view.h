// A screen (protocol_create/ui/): uses protocol_create/, the shell (app/), server/ and
// platform/mfc.
//
// The create-protocol screen: documents of a period listed by kind and user, moved into a
// sorted list of chosen documents, written into a protocol file when the window closes.
#pragma once
#include "app/screens.h"
#include "common/oledatetime.h"
#include "protocol_create/export_common.h"

#include <map>
#include <memory>

// Identity of one listed document; owned by the view, lent to its list row as item data.
struct DocumentKey {
    COleDateTime date;
    CString dateText;  // the server's own text of the date (fractions of a second kept): the export's key
    CString number;  // UTF-8, as the database gives them
    CString stockcode;
    CString tostockcode;
    CString strcode;
    CString bankaccount;  // a money document's bank account and document type, where its key holds them
    CString doctype;
    DocumentKind kind = 0;
};

// Kind, then date, number, stock codes, partner, bank account and document type: two documents
// that differ in any field of their key are two rows.
int CompareDocumentKeys(const DocumentKey& a, const DocumentKey& b);
// Binary search of a list kept sorted by CompareDocumentKeys: true when an equal key exists
// (pos: its first row), else pos is where the key belongs.
bool FindDocumentPosition(CListCtrl& list, const DocumentKey& key, int& pos);

class CQueryAccntExportDoc : public CScreenDocument {
    DECLARE_DYNCREATE(CQueryAccntExportDoc)
public:
    explicit CQueryAccntExportDoc(CMultiDocTemplate* pTemplate = nullptr) : CScreenDocument(pTemplate) {}
    BOOL CanCloseFrame(CFrameWnd* pFrame) override;
};

class CQueryAccntExportView : public CFormView {
    DECLARE_DYNCREATE(CQueryAccntExportView)
public:
    enum { IDD = 103 };
    CQueryAccntExportView();
    ~CQueryAccntExportView() override;

    void DoDataExchange(CDataExchange* pDX) override;
    void OnInitialUpdate() override;
    void OnDestroy() override;

    // Writes the chosen documents when there is something to write; 0 keeps the window open.
    BOOL SaveProtocolOnClose();

    void FillUserCombo();
    void ShowDocuments();

    CComboBox m_UserList, m_KindList;
    CListCtrl m_Available, m_Chosen;
    int m_nPeriod = 0;  // 0: "От", 1: the whole period
    CEdit m_From, m_To;
    CButton m_FromRadio;
    std::unique_ptr<COleDateTime> m_pPeriodFrom, m_pPeriodTo;

protected:
    void OnShow();
    void OnAdd();
    void OnRemove();
    void OnAddAll();
    void OnRemoveAll();
    void OnDblclkAvailable(NMHDR* pNMHDR, LRESULT* pResult);
    void OnDblclkChosen(NMHDR* pNMHDR, LRESULT* pResult);
    void OnSetfocusAvailable(NMHDR* pNMHDR, LRESULT* pResult);
    void OnSetfocusChosen(NMHDR* pNMHDR, LRESULT* pResult);
    void OnKillfocusAvailable(NMHDR* pNMHDR, LRESULT* pResult);
    void OnKillfocusChosen(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    DocumentKey* NewKey();
    void FreeKey(DocumentKey* key);
    void ClearList(CListCtrl& list);
    static DocumentKey* KeyOf(CListCtrl& list, int row);
    // Moves row `row` of from into to (or drops it when removing a row dated outside the
    // period in force); false when the key is already in the target list.
    bool MoveRow(CListCtrl& from, CListCtrl& to, int row, bool removing);
    void MoveRows(CListCtrl& from, CListCtrl& to, bool removing, bool all);

    std::map<DocumentKey*, std::unique_ptr<DocumentKey>> m_keys;
};

// Modeless popup shown while a protocol is written.
class CProtocolProgressDlg : public CDialog {
public:
    CProtocolProgressDlg() = default;
    ~CProtocolProgressDlg() override = default;
    // False when the write was refused or failed in a way the user can mend (the screen then
    // stays open with its chosen list).
    bool WriteProtocol(const std::string& path, CListCtrl& chosen, int kindIndex);
};

// Registers the screen as the main frame's create-protocol screen.
void WireCreateProtocolScreen(ScreenRegistry& screens);
