/*
 * Lets the user gather documents into a chosen list and writes them to a protocol file when the
 * screen closes. ShowDocuments fills the available list from the database, leaving out what is
 * already chosen, and MoveRow carries rows between the two lists. The item data of each row points
 * to a DocumentKey owned by m_keys. Both lists are searched by halves, so both must stay in the
 * order of CompareDocumentKeys. Closing the frame runs SaveProtocolOnClose, which passes the
 * chosen rows to WriteProtocol and keeps the screen open when that returns false.
 */
#include "protocol_create/ui/create_protocol_view.h"

#include "app/protocols_app.h"
#include "common/codepage.h"
#include "common/dates.h"
#include "common/format.h"
#include "oldformat/file_error_text.h"
#include "platform/mfc/codepage.h"
#include "platform/win/file.h"
#include "platform/win/registry.h"
#include "protocol_create/document_list.h"
#include "protocol_create/protocol_writer.h"
#include "server/server_settings.h"
#include "server/session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Literals here and texts from the database are UTF-8, while the controls and message boxes take
// ANSI. Text read back from a control is ANSI already and must not pass through here again.
std::string A(const std::string& utf8) { return mfc::Utf8ToAnsiText(utf8); }

const char* const kLostConnectionText =
    "Загубена е връзката със сървъра на базата данни. Моля, проверете мрежовото оборудване и сървъра.";

// The items of the kind list; an item's index is its kind code.
const char* const kKindItems[] = {"Всички",
                                  "Счетоводна статия",
                                  "Фактура продажба",
                                  "Фактура покупка",
                                  "Складова разписка",
                                  "Складово искане",
                                  "Пред. сведение",
                                  "Заявка от клиент",
                                  "Дневен отчет продажби",
                                  "Постъпления банка",
                                  "Плащания банка",
                                  "ПКО в лева",
                                  "РКО в лева",
                                  "Акт за брак",
                                  "Постъпления във валута",
                                  "Плащания във валута",
                                  "Др.постъпления във валута",
                                  "Др.плащания във валута",
                                  "Данни от Настройка -> zmd"};

struct Column {
    const char* heading;
    int width;
    int format;
};
// The position of a column is the sub-item index used in ShowDocuments, and OnInitialUpdate and
// MoveRow count to 6, so a new column means changes in all three.
const Column kColumns[] = {{"Док. №", 90, LVCFMT_LEFT},  {"Дата", 77, LVCFMT_LEFT},
                           {"Час", 67, LVCFMT_LEFT},     {"Вид", 120, LVCFMT_LEFT},
                           {"Сума", 115, LVCFMT_RIGHT},  {"Потребител", 174, LVCFMT_LEFT}};

// Compares bytes, not numeric values: number "10" sorts before "9".
int CompareBytes(const CString& a, const CString& b) {
    int c = std::strcmp(a.GetString(), b.GetString());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Message and statement of a failure, for the SQL message box.
std::string SqlFailureText(const pqxx::sql_error& e) {
    std::string text;
    FormatString(text, "%s\nSQL Заявка: %s", e.what(), e.query().c_str());
    return text;
}

// Called from a catch handler: the warning for the exception being handled, on the owner.
void ShowCaughtFailure(CWnd& owner) {
    auto show = [&](const char* caption, const std::string& text) {
        owner.MessageBox(A(text), A(caption), MB_OK | MB_ICONWARNING);
    };
    // Rethrows the exception being handled to sort it by type, so a call outside a catch handler
    // would end the program. Derived types stand before their bases: sql_error and
    // broken_connection before std::exception, CFileException before CException. In the other
    // order the general message would hide the statement or the file's name.
    try {
        throw;
    } catch (const ProtocolRefusal& e) {
        show("Грешка", e.what());
    } catch (const pqxx::sql_error& e) {
        show("SQL Грешка", SqlFailureText(e));
    } catch (const pqxx::broken_connection&) {
        show("Мрежова Грешка", kLostConnectionText);
    } catch (const std::exception& e) {
        show("Системна Грешка", std::string("Възникна системна грешка: ") + e.what());
    } catch (const CFileException& e) {
        // A file failure names the file and the system's reason (disk full, no permission).
        show("Системна Грешка", std::string("Възникна системна грешка: ") + oldformat::ShownFileError(e));
    } catch (const CException& e) {
        show("Системна Грешка", std::string("Възникна системна грешка: ") + e.what());
    } catch (...) {
        show("Системна Грешка", "Възникнала е системна грешка.");
    }
}

}  // namespace

// The one order both lists share: kind, date, number, then the codes. Zero means the same
// document, which is how a duplicate is recognised; dateText takes no part.
int CompareDocumentKeys(const DocumentKey& a, const DocumentKey& b) {
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    // When either date is not valid the dates are passed over and the number decides.
    if (a.date.GetStatus() == COleDateTime::valid && b.date.GetStatus() == COleDateTime::valid) {
        int64_t da = a.date.Serial(), db = b.date.Serial();
        if (da != db) return da < db ? -1 : 1;
    }
    if (int c = CompareBytes(a.number, b.number)) return c;
    for (auto field : {&DocumentKey::stockcode, &DocumentKey::tostockcode, &DocumentKey::strcode,
                       &DocumentKey::bankaccount, &DocumentKey::doctype})
        if (int c = CompareBytes(a.*field, b.*field)) return c;
    return 0;
}

// Binary search with places counted from 1, while pos is a row counted from 0. If found, pos is
// the first equal row; if not, it is the row to insert at. With three rows and a key between the
// second and third, mid is 2, then 3, lo ends at 3 and pos is 2. An empty list gives pos 0.
bool FindDocumentPosition(CListCtrl& list, const DocumentKey& key, int& pos) {
    int lo = 1, hi = list.GetItemCount(), mid = 0;
    bool found = false;
    while (lo <= hi && !found) {
        mid = (lo + hi) / 2;
        const auto* other = reinterpret_cast<const DocumentKey*>(list.GetItemData(mid - 1));
        int c = CompareDocumentKeys(key, *other);
        if (c < 0) hi = mid - 1;
        else if (c == 0) found = true;
        else lo = mid + 1;
    }
    if (found) {
        // The search may land anywhere in a run of equal keys, so step back to its first row; mid
        // - 2 is the row before the current one.
        while (mid > 1 &&
               CompareDocumentKeys(key, *reinterpret_cast<const DocumentKey*>(list.GetItemData(mid - 2))) == 0)
            --mid;
    } else {
        mid = lo;
    }
    pos = mid - 1;
    return found;
}

IMPLEMENT_DYNCREATE(CQueryAccntExportDoc, CScreenDocument)

BOOL CQueryAccntExportDoc::CanCloseFrame(CFrameWnd* pFrame) {
    // A FALSE from the view stops the closing, so a cancelled file dialog or a refused write
    // leaves the user's choice on the screen. The class is checked first because the cast itself
    // checks nothing.
    if (m_pView && m_pView->IsKindOf(RUNTIME_CLASS(CQueryAccntExportView)) &&
        !static_cast<CQueryAccntExportView*>(m_pView)->SaveProtocolOnClose())
        return FALSE;
    return CScreenDocument::CanCloseFrame(pFrame);
}

// List 1004 holds the available documents and 1005 the chosen ones. Buttons 1009 and 1006 move one
// row or all rows to the chosen list, 1008 and 1007 move them back.
IMPLEMENT_DYNCREATE(CQueryAccntExportView, CFormView)

BEGIN_MESSAGE_MAP(CQueryAccntExportView, CFormView)
ON_BN_CLICKED(1025, &CQueryAccntExportView::OnShow)
ON_BN_CLICKED(1009, &CQueryAccntExportView::OnAdd)
ON_BN_CLICKED(1008, &CQueryAccntExportView::OnRemove)
ON_BN_CLICKED(1006, &CQueryAccntExportView::OnAddAll)
ON_BN_CLICKED(1007, &CQueryAccntExportView::OnRemoveAll)
ON_NOTIFY(NM_DBLCLK, 1004, &CQueryAccntExportView::OnDblclkAvailable)
ON_NOTIFY(NM_DBLCLK, 1005, &CQueryAccntExportView::OnDblclkChosen)
ON_NOTIFY(NM_SETFOCUS, 1004, &CQueryAccntExportView::OnSetfocusAvailable)
ON_NOTIFY(NM_SETFOCUS, 1005, &CQueryAccntExportView::OnSetfocusChosen)
ON_NOTIFY(NM_KILLFOCUS, 1004, &CQueryAccntExportView::OnKillfocusAvailable)
ON_NOTIFY(NM_KILLFOCUS, 1005, &CQueryAccntExportView::OnKillfocusChosen)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CQueryAccntExportView::CQueryAccntExportView() : CFormView(IDD) {}

CQueryAccntExportView::~CQueryAccntExportView() = default;

void CQueryAccntExportView::DoDataExchange(CDataExchange* pDX) {
    CFormView::DoDataExchange(pDX);
    DDX_Control(pDX, 1011, m_UserList);
    DDX_Control(pDX, 1012, m_KindList);
    DDX_Control(pDX, 1004, m_Available);
    DDX_Control(pDX, 1005, m_Chosen);
    // Id 1026 is used twice: here as the first button of the radio group, and below as
    // m_FromRadio, whose state ShowDocuments reads directly without another data exchange.
    DDX_Radio(pDX, 1026, m_nPeriod);
    DDX_Control(pDX, 1001, m_From);
    DDX_Control(pDX, 1014, m_To);
    DDX_Control(pDX, 1026, m_FromRadio);
}

void CQueryAccntExportView::OnInitialUpdate() {
    CWaitCursor wait;
    // The base call runs DoDataExchange, which attaches the controls; the lists and combo boxes
    // cannot be filled before it.
    CFormView::OnInitialUpdate();
    if (CFrameWnd* frame = GetParentFrame()) frame->RecalcLayout();
    ResizeParentToFit(FALSE);
    if (CDocument* doc = GetDocument()) doc->SetTitle(A("Създаване на протокол"));
    for (CListCtrl* list : {&m_Available, &m_Chosen}) {
        for (int i = 0; i < 6; ++i) list->InsertColumn(i, A(kColumns[i].heading), kColumns[i].format, kColumns[i].width);
        list->SetExtendedStyle(list->GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    }
    // The combo box has to keep this order and not sort, because the selected index is used
    // directly as the kind code.
    for (const char* item : kKindItems) m_KindList.AddString(A(item));
    FillUserCombo();
    // Comes after FillUserCombo, which sets the selections and dates that this reads.
    ShowDocuments();
}

void CQueryAccntExportView::FillUserCombo() {
    // The item for all users carries -1 and is added before the query, so it is there even when
    // the query fails or there is no connection.
    m_UserList.SetItemData(m_UserList.AddString(A("Всички")), static_cast<DWORD_PTR>(-1));
    try {
        if (g_pConnection) {
            pqxx::nontransaction tx(*g_pConnection);
            pqxx::result users = QueryUsers(tx);
            for (const auto& row : users) {
                int item = m_UserList.AddString(A(row["name"].c_str()));
                // AddString gives a negative index on failure, and then there is no item to attach
                // the code to. A NULL user code becomes 0.
                if (item >= 0) m_UserList.SetItemData(item, static_cast<DWORD_PTR>(row["usercode"].as<long>(0)));
            }
        }
    } catch (...) {
        ShowCaughtFailure(*this);
    }
    // Runs after a failed query too, so the screen still opens with the first item of each combo
    // box and today in both date fields.
    m_UserList.SetCurSel(0);
    m_KindList.SetCurSel(0);
    CString today = COleDateTime::GetCurrentTime().Format("%d.%m.%Y");
    m_From.SetWindowText(today);
    m_To.SetWindowText(today);
}

// The map owns the key under its own address, so the raw pointer in a row's item data stays good
// while the row moves between lists. It ends with FreeKey or when m_keys is cleared, and no row
// may use it after that.
DocumentKey* CQueryAccntExportView::NewKey() {
    auto key = std::make_unique<DocumentKey>();
    DocumentKey* raw = key.get();
    m_keys[raw] = std::move(key);
    return raw;
}

void CQueryAccntExportView::FreeKey(DocumentKey* key) { m_keys.erase(key); }

DocumentKey* CQueryAccntExportView::KeyOf(CListCtrl& list, int row) {
    return reinterpret_cast<DocumentKey*>(list.GetItemData(row));
}

void CQueryAccntExportView::ClearList(CListCtrl& list) {
    // The keys are freed while the rows still exist, because the pointers are read from the item
    // data. Deleting the rows first would leave the keys in m_keys until the window is destroyed.
    for (int i = 0; i < list.GetItemCount(); ++i) FreeKey(KeyOf(list, i));
    list.DeleteAllItems();
}

// Refills the available list from the chosen user, kind and period. The list is cleared first, so
// a refused date leaves it empty; the period stored by the last accepted search then stays in
// force for MoveRow.
void CQueryAccntExportView::ShowDocuments() {
    if (m_UserList.GetCurSel() < 0) return;
    long kind = m_KindList.GetCurSel();
    m_Available.SetRedraw(FALSE);
    ClearList(m_Available);
    m_Available.SetRedraw(TRUE);

    if (m_FromRadio.GetCheck() == BST_CHECKED) {
        COleDateTime from, to;
        // A date that is not one is said as such, naming the field, instead of showing nothing.
        auto refuse = [this](const char* field, const std::string& typed) {
            // The typed text comes from the control as ANSI and is turned into UTF-8 to join the
            // message, which is then converted as a whole.
            MessageBox(A(std::string("Датата \"") + AnsiToUtf8String(typed) + "\" в полето \"" + field +
                         "\" не е валидна. Въведете съществуваща дата във вида дд.мм.гггг."),
                       A("Грешка"), MB_OK | MB_ICONWARNING);
        };
        const std::string typedFrom = m_From.GetWindowText();
        std::string text = typedFrom;
        // An empty field stays empty, so that it is not parsed as a time alone.
        if (!text.empty()) text += " 00:00:00";
        if (!ParseDateTimeText(text.c_str(), from, true, false) || from.GetStatus() != COleDateTime::valid) {
            refuse("От", typedFrom);
            return;
        }
        const std::string typedTo = m_To.GetWindowText();
        text = typedTo;
        // The last second of the day makes the end inclusive: the same day in both fields covers
        // 00:00:00 to 23:59:59.
        if (!text.empty()) text += " 23:59:59";
        if (!ParseDateTimeText(text.c_str(), to, true, false) || to.GetStatus() != COleDateTime::valid) {
            refuse("до", typedTo);
            return;
        }
        // Stored only once both dates are accepted, so the two ends are always set or cleared
        // together. MoveRow uses them later, when the fields may already show something else.
        m_pPeriodFrom = std::make_unique<COleDateTime>(from);
        m_pPeriodTo = std::make_unique<COleDateTime>(to);
    } else {
        m_pPeriodFrom.reset();
        m_pPeriodTo.reset();
    }
    // Goes back through a signed type so that the -1 of the item for all users survives.
    long user = static_cast<long>(static_cast<intptr_t>(m_UserList.GetItemData(m_UserList.GetCurSel())));
    if (user < -1) return;

    m_Available.SetRedraw(FALSE);
    try {
        // A missing connection is reported through the same handler as a lost one.
        if (!g_pConnection) throw pqxx::broken_connection();
        // Declared outside the conditions because the query receives pointers into these strings;
        // without a period it receives null for both ends.
        std::string from, to;
        if (m_pPeriodFrom) from = m_pPeriodFrom->Format("%Y-%m-%d %H:%M:%S").str();
        if (m_pPeriodTo) to = m_pPeriodTo->Format("%Y-%m-%d %H:%M:%S").str();
        pqxx::nontransaction tx(*g_pConnection);
        pqxx::result rows = QueryProtocolDocuments(tx, m_pPeriodFrom ? from.c_str() : nullptr,
                                                   m_pPeriodTo ? to.c_str() : nullptr, user, kind);
        for (const auto& row : rows) {
            DocumentKey key;
            ParseDateTimeText(row["date"].c_str(), key.date, true, true);
            // The parsed date serves for sorting and display. The database's own text is kept
            // beside it, and WriteProtocol passes that on.
            key.dateText = row["date"].c_str();
            key.number = row["number"].c_str();
            key.stockcode = row["stockcode"].c_str();
            key.tostockcode = row["tostockcode"].c_str();
            key.strcode = row["strcode"].c_str();
            key.bankaccount = row["bankaccount"].c_str();
            key.doctype = row["doctype"].c_str();
            key.kind = row["kind"].as<int>(0);
            int pos = 0;
            // Keeps a document that is already chosen from appearing in both lists.
            if (FindDocumentPosition(m_Chosen, key, pos)) continue;
            // Rows are appended as the query returns them, and MoveRow later searches this list by
            // halves, so the query has to deliver them in the order of CompareDocumentKeys.
            int item = m_Available.InsertItem(m_Available.GetItemCount(), A(key.number.GetString()));
            m_Available.SetItemText(item, 1, key.date.Format("%d.%m.%Y"));
            m_Available.SetItemText(item, 2, key.date.Format("%H:%M:%S"));
            m_Available.SetItemText(item, 3, A(DocumentKindLabel(key.kind)));
            std::string sum;
            FormatString(sum, "%.2f", row["isum"].is_null() ? 0.0 : row["isum"].as<double>());
            m_Available.SetItemText(item, 4, sum);
            m_Available.SetItemText(item, 5, A(row["name"].c_str()));
            // Only a row that is really shown gets an owned key; the local one was enough for the
            // search above.
            DocumentKey* owned = NewKey();
            *owned = key;
            m_Available.SetItemData(item, reinterpret_cast<DWORD_PTR>(owned));
        }
    } catch (...) {
        ShowCaughtFailure(*this);
    }
    // Reached after a caught failure as well, otherwise the list would stay frozen.
    m_Available.SetRedraw(TRUE);
}

// Returns true when the row has left `from`, and false when `to` already holds the same key and
// the row stays. MoveRows relies on this to know whether to step forward.
bool CQueryAccntExportView::MoveRow(CListCtrl& from, CListCtrl& to, int row, bool removing) {
    DocumentKey* key = KeyOf(from, row);
    int pos = 0;
    if (FindDocumentPosition(to, *key, pos)) return false;
    // A document taken out of the choice goes back to the available list only if it belongs to the
    // period shown there. With a period of one day, a document of the day before loses its row and
    // key instead; the next search that covers it lists it again. Both ends count as inside, and a
    // document without a valid date is moved back regardless.
    if (removing && m_pPeriodFrom && m_pPeriodTo && key->date.GetStatus() == COleDateTime::valid &&
        (key->date.Serial() < m_pPeriodFrom->Serial() || key->date.Serial() > m_pPeriodTo->Serial())) {
        from.DeleteItem(row);
        FreeKey(key);
        return true;
    }
    // The row goes in at the place the search gave, which keeps `to` sorted. The texts are already
    // ANSI and are copied as they are.
    int item = to.InsertItem(pos, from.GetItemText(row, 0));
    for (int c = 1; c < 6; ++c) to.SetItemText(item, c, from.GetItemText(row, c));
    from.DeleteItem(row);
    // The key itself does not move: m_keys still owns it, so deleting the old row has not touched
    // it.
    to.SetItemData(item, reinterpret_cast<DWORD_PTR>(key));
    return true;
}

void CQueryAccntExportView::OnShow() { ShowDocuments(); }

// The selected row, or every row, from one list to the other, with both lists frozen meanwhile.
void CQueryAccntExportView::MoveRows(CListCtrl& from, CListCtrl& to, bool removing, bool all) {
    // When all rows move, `row` stays where it is after a success, because the next row slides
    // into its place. It advances only past a row that stayed, so the loop ends even if some
    // cannot move.
    int row = 0;
    if (!all) {
        // Only the first selected row is moved; without a selection nothing happens.
        row = from.GetNextItem(-1, LVNI_SELECTED);
        if (row < 0) return;
    }
    m_Available.SetRedraw(FALSE);
    m_Chosen.SetRedraw(FALSE);
    if (!all)
        MoveRow(from, to, row, removing);
    else
        while (row < from.GetItemCount())
            if (!MoveRow(from, to, row, removing)) ++row;
    m_Available.SetRedraw(TRUE);
    m_Chosen.SetRedraw(TRUE);
}

void CQueryAccntExportView::OnAdd() { MoveRows(m_Available, m_Chosen, false, false); }

void CQueryAccntExportView::OnRemove() { MoveRows(m_Chosen, m_Available, true, false); }

void CQueryAccntExportView::OnAddAll() { MoveRows(m_Available, m_Chosen, false, true); }

void CQueryAccntExportView::OnRemoveAll() { MoveRows(m_Chosen, m_Available, true, true); }

void CQueryAccntExportView::OnDblclkAvailable(NMHDR* pNMHDR, LRESULT* pResult) {
    // iItem is -1 for a double click on empty space. OnAdd then works on the selected row and does
    // not look at iItem.
    if (reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem >= 0) OnAdd();
    *pResult = 0;
}

void CQueryAccntExportView::OnDblclkChosen(NMHDR* pNMHDR, LRESULT* pResult) {
    if (reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem >= 0) OnRemove();
    *pResult = 0;
}

void CQueryAccntExportView::OnSetfocusAvailable(NMHDR*, LRESULT* pResult) {
    // Makes Enter press the add button while this list has the focus; the chosen list does the
    // same with the remove button.
    SendMessage(DM_SETDEFID, 1009);
    *pResult = 0;
}

void CQueryAccntExportView::OnSetfocusChosen(NMHDR*, LRESULT* pResult) {
    SendMessage(DM_SETDEFID, 1008);
    *pResult = 0;
}

void CQueryAccntExportView::OnKillfocusAvailable(NMHDR*, LRESULT* pResult) {
    // Takes the default role away again. The default look is held in the button's own style, so
    // that bit is cleared and the button redrawn as well.
    SendMessage(DM_SETDEFID, 0);
    if (auto* button = static_cast<CButton*>(GetDlgItem(1009)))
        button->SetButtonStyle(button->GetButtonStyle() & ~BS_DEFPUSHBUTTON, TRUE);
    *pResult = 0;
}

void CQueryAccntExportView::OnKillfocusChosen(NMHDR*, LRESULT* pResult) {
    SendMessage(DM_SETDEFID, 0);
    if (auto* button = static_cast<CButton*>(GetDlgItem(1008)))
        button->SetButtonStyle(button->GetButtonStyle() & ~BS_DEFPUSHBUTTON, TRUE);
    *pResult = 0;
}

void CQueryAccntExportView::OnDestroy() {
    // The rows go before the keys, so no item data is left pointing at a freed key. The handle
    // check covers a window destroyed before its controls were attached.
    if (m_Available.GetSafeHwnd()) m_Available.DeleteAllItems();
    if (m_Chosen.GetSafeHwnd()) m_Chosen.DeleteAllItems();
    m_keys.clear();
    CFormView::OnDestroy();
}

// TRUE lets the screen close, whether or not anything was written; FALSE keeps it open.
BOOL CQueryAccntExportView::SaveProtocolOnClose() {
    bool settings = m_KindList.GetCurSel() == kind::kSettings;
    bool admin = g_nUserPosition == 1;
    // Two cases close without asking for a file: nothing chosen and no settings export possible,
    // or the settings item selected by a user whose position is not 1. A user with position 1 can
    // write the settings with an empty chosen list.
    if ((m_Chosen.GetItemCount() == 0 && !(settings && admin)) || (settings && !admin)) return TRUE;
    CFileDialog dlg(FALSE, settings ? ".zmd" : ".zmt", nullptr, 0x2006,
                    settings ? "Tavik Pro database files (*.zmd)|*.zmd||" : "Tavik Pro protocol files (*.zmt)|*.zmt||");
    if (dlg.DoModal() != IDOK) return FALSE;
    CWaitCursor wait;
    // Lives until the function returns, so it spans the whole write and the closing of the
    // progress window.
    BusyFlag busy(theApp.m_bProtocolWriteBusy);
    CProtocolProgressDlg progress;
    progress.Create(104);
    bool done = progress.WriteProtocol(dlg.GetPathName(), m_Chosen, m_KindList.GetCurSel());
    progress.DestroyWindow();
    return done ? TRUE : FALSE;
}

namespace {
// The one message after a write whose texts outside keys arrive changed: the company's text on
// the left, what arrives on the right.
std::string ChangedTextsMessage(const std::vector<ProtocolTextChange>& changes) {
    std::string text =
        "Протоколът е записан. Тези текстове не се побират в стария формат и пристигат променени:";
    // Every change, whole: a long list scrolls in its box.
    for (const ProtocolTextChange& c : changes)
        text += "\n" + c.document + ": " + c.column + " \"" + SpellFor1251(c.from) + "\" -> \"" +
                SpellFor1251(c.to) + "\"";
    return text;
}
}  // namespace

// The result says whether the screen may close, not whether a file was written. It is false only
// when the file could not be created or the writer refused the documents, where another name or
// another choice can help. With no main window, no connection or any other failure it is true.
bool CProtocolProgressDlg::WriteProtocol(const std::string& path, CListCtrl& chosen, int kindIndex) {
    if (!AfxGetMainWnd()) return true;
    PaintText(20, 20, A("Създаване на протокол счетоводство..."));
    if (!g_pConnection) {
        MessageBox(A("Сървърът е недостъпен за работа!"), AfxGetAppName().c_str(), MB_OK);
        return true;
    }
    std::vector<ProtocolDocument> docs;
    // The documents keep the order of the rows, so a place in `docs` is also a row of the chosen
    // list.
    for (int i = 0; i < chosen.GetItemCount(); ++i) {
        const auto* key = reinterpret_cast<const DocumentKey*>(chosen.GetItemData(i));
        ProtocolDocument d;
        // The formatted date, in whole seconds, stands in only when the database's text is empty.
        d.date = key->dateText.IsEmpty() ? key->date.Format("%Y-%m-%d %H:%M:%S").str() : key->dateText.str();
        d.number = key->number.str();
        d.stockcode = key->stockcode.str();
        d.tostockcode = key->tostockcode.str();
        d.strcode = key->strcode.str();
        d.bankaccount = key->bankaccount.str();
        d.doctype = key->doctype.str();
        d.kind = key->kind;
        docs.push_back(std::move(d));
    }
    ProtocolExportOptions options;
    options.isd = g_bIsd != 0;
    try {
        // Inside the try block, so that a failure here is shown like a failure of the write.
        options.exportPassword = ExportPassword();
        // No progress object is passed, so the text painted above stands unchanged during the
        // whole write.
        ProtocolWriteResult result =
            CreateProtocolFile(*g_pConnection, path, docs, kindIndex == kind::kSettings, options);
        // By now the finished file is already under its final name; this message only informs.
        if (!result.changedTexts.empty())
            MessageBox(A(ChangedTextsMessage(result.changedTexts)), AfxGetAppName().c_str(), MB_OK | MB_ICONINFORMATION);
    } catch (const ProtocolFileCreateError& e) {
        MessageBox(A(std::string("Файлът не може да бъде създаден!\n") + e.what()), AfxGetAppName().c_str(), MB_OK);
        return false;
    } catch (const ProtocolRefusal&) {
        // The user mends the choice: the chosen list stays as it is.
        ShowCaughtFailure(*this);
        return false;
    } catch (...) {
        // After the message control falls through to the final return, and the screen closes.
        ShowCaughtFailure(*this);
    }
    return true;
}

// Registers the classes and the factory from which the screen is made later. The lambda captures
// nothing, so it can be kept after this function returns.
void WireCreateProtocolScreen(ScreenRegistry& screens) {
    screens.createProtocol.docClass = RUNTIME_CLASS(CQueryAccntExportDoc);
    screens.createProtocol.viewClass = RUNTIME_CLASS(CQueryAccntExportView);
    screens.createProtocol.createDocument = [](CMultiDocTemplate* t) -> CScreenDocument* {
        return new CQueryAccntExportDoc(t);
    };
}
