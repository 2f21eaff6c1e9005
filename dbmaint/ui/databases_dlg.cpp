/*
 * Lists the server's company databases with their numbers of connected users and lets an
 * administrator delete, rename or archive one. The rows are filled once, when the dialog opens;
 * each carries an index into m_names, through which RowName gives the actions the exact UTF-8 name
 * behind the label. A rename begins in the list control, which passes the finished label edit to
 * RenameDatabase and lets its answer decide whether the new label stays. Delete, rename and
 * archive first call CurrentSession, because the session globals may lag behind the server.
 */
#include "dbmaint/ui/databases_dlg.h"

#include "app/not_connected.h"
#include "app/window_title.h"
#include "common/codepage.h"
#include "common/format.h"
#include "common/scrambler.h"
#include "dbmaint/archive.h"
#include "dbmaint/db_admin.h"
#include "dbmaint/tools.h"
#include "dbmaint/ui/ui_texts.h"
#include "platform/win/clock.h"
#include "server/server_backend.h"
#include "server/server_settings.h"
#include "server/session.h"
#include "server/sql_state.h"
#include "server/unfinished_closing.h"

#include <unistd.h>

#include <memory>
#include <stdexcept>

using namespace dbmaintui;

namespace {

// The session as maintenance acts on it. Its company is the one its connection is in, read
// from the server now: a rename made since (here or from another workstation) must not make
// an action hit another database. Connection failures pass on.
SessionPlace CurrentSession() {
    // The sync comes first because the title and the database name used below depend on it. The
    // connection and the database name go out as addresses of the globals, so a callee that closes
    // or replaces the session does so for the whole program; RenameDatabase counts on this when it
    // tests g_pConnection afterwards.
    SyncSessionCompany();
    ShowSessionInTitle();
    SessionPlace s;
    s.connection = &g_pConnection;
    s.database = &g_strDatabase;
    s.server = U(g_strServer);
    s.userPosition = g_nUserPosition;
    s.userCode = g_nUserCode;
    return s;
}

// Archive progress into the note of the list.
class NoteProgress : public MaintenanceProgress {
public:
    explicit NoteProgress(CStatic& note) : m_note(note) {}
    void Status(const std::string& utf8) override {
        // The archive runs inside the button handler, so no paint message is handled meanwhile;
        // UpdateWindow draws the new text at once.
        m_note.SetWindowText(A(utf8));
        m_note.UpdateWindow();
    }

private:
    // Held by reference: the control must outlive this object.
    CStatic& m_note;
};

// Picks the words by the tool and by whether starting it or waiting for it failed. Whatever is not
// the dump gets the compression texts.
const char* ArchiveToolText(const ToolRunError& e) {
    if (e.tool() == Tool::kDump)
        return e.waiting() ? "Грешка при изчакване на данни." : "Грешка при стартиране на командата за четене на данни.";
    return e.waiting() ? "Грешка при изчакване на съединяването на таблиците." : "Грешка при компресиране на таблиците.";
}

}  // namespace

// ---- CEditListCtrl ----

IMPLEMENT_DYNAMIC(CEditListCtrl, CListCtrl)

BEGIN_MESSAGE_MAP(CEditListCtrl, CListCtrl)
    ON_NOTIFY_REFLECT(LVN_ENDLABELEDIT, &CEditListCtrl::OnEndLabelEdit)
END_MESSAGE_MAP()

BOOL CEditListCtrl::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_CHAR) {
        if (pMsg->wParam == 0x27) {
            pMsg->wParam = 0;
            MessageBeep(MB_ICONERROR);
        }
        return TRUE;
    }
    return CListCtrl::PreTranslateMessage(pMsg);
}

// Reflected from the control when a label edit ends. A result of 0 makes the list drop the typed
// text and nonzero makes it keep it, so 0 is set before anything can return early.
void CEditListCtrl::OnEndLabelEdit(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(pNMHDR);
    *pResult = 0;
    // A cancelled edit arrives with a null text.
    if (!info->item.pszText) return;
    // The cast is made only after the runtime class check; under another kind of parent the edit
    // is refused.
    auto* dlg = GetParent() && GetParent()->IsKindOf(RUNTIME_CLASS(DatabasesDlg)) ? static_cast<DatabasesDlg*>(GetParent())
                                                                                  : nullptr;
    if (dlg) *pResult = dlg->RenameDatabase(info->item.iItem, info->item.pszText);
}

// ---- DatabasesDlg ----

IMPLEMENT_DYNAMIC(DatabasesDlg, CDialog)

BEGIN_MESSAGE_MAP(DatabasesDlg, CDialog)
    ON_BN_CLICKED(1017, &DatabasesDlg::OnDelete)
END_MESSAGE_MAP()

DatabasesDlg::DatabasesDlg(CWnd* pParent) : CDialog(IDD, pParent) {}

DatabasesDlg::~DatabasesDlg() = default;

// Runs within CDialog::OnInitDialog, so the control members are usable only after that call.
void DatabasesDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, 1015, m_list);
    DDX_Control(pDX, 1021, m_stNote);
    DDX_Control(pDX, IDOK, m_btnArchive);
    DDX_Control(pDX, 1017, m_btnDelete);
}

// Gives an empty string for a row or an index out of range. Deleting a row leaves m_names as it
// is, so the indexes of the other rows stay right: with rows 0, 1, 2, once row 1 is deleted the
// new row 1 still carries index 2 and yields m_names[2].
std::string DatabasesDlg::RowName(int nItem) const {
    if (nItem < 0 || nItem >= m_list.GetItemCount()) return std::string();
    DWORD_PTR index = m_list.GetItemData(nItem);
    return index < m_names.size() ? m_names[index] : std::string();
}

// Returns -1 when nothing is selected; with several rows selected the first one counts.
int DatabasesDlg::FirstSelectedRow() const {
    POSITION pos = m_list.GetFirstSelectedItemPosition();
    return pos ? m_list.GetNextSelectedItem(pos) : -1;
}

void DatabasesDlg::SetNote(const std::string& utf8) {
    m_stNote.SetWindowText(A(utf8));
    m_stNote.UpdateWindow();
}

BOOL DatabasesDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The button state is only a hint to the user; OnDelete tests the position again.
    m_btnDelete.EnableWindow(g_nUserPosition == 1);
    if (!g_pConnection) {
        ShowNotConnected(this, MB_ICONWARNING);
        // EndDialog during initialisation closes the modal dialog before its loop shows it, so a
        // caller sees only the message box.
        EndDialog(IDCANCEL);
        return TRUE;
    }
    if (g_nUserPosition != 1) {
        Box(this, "Управлението на базите данни е само за администратори.", kWarnCaption);
        EndDialog(IDCANCEL);
        return TRUE;
    }
    try {
        // Shown before the server is asked, so that the window and its note are visible while the
        // rows load.
        ShowWindow(SW_SHOW);
        SetNote("* - За изтриване и преименуване бр. потреб. трябва да е 0.");
        UpdateWindow();
        m_list.SetExtendedStyle(m_list.GetStyle() | 0x200);
        m_list.InsertColumn(0, A("БД"), LVCFMT_LEFT, 180);
        m_list.InsertColumn(1, A("Бр. потреб."), LVCFMT_RIGHT, 70);
        // Done before the list is read, while no transaction of this method is open on the
        // connection.
        if (const std::string note = RepairUnfinishedClosings(*g_pConnection); !note.empty()) Box(this, note, "Бази данни");
        // The own-session mark goes to the database the connection is in.
        const std::string own = SyncSessionCompany();
        ShowSessionInTitle();
        // pqxx allows one transaction object at a time on a connection, so this one opens after
        // the calls above. The list and the count of each row are read through it.
        pqxx::nontransaction t(*g_pConnection);
        pqxx::result rows;
        GetCompanyDatabaseList(&rows, &t);
        for (const auto& row : rows) {
            const std::string name = row["datname"].as<std::string>();
            // The name is stored first, so its index is the size less one. The row number comes
            // from InsertItem and may differ from that index.
            m_names.push_back(name);
            const int item = m_list.InsertItem(m_list.GetItemCount(), A(SpellFor1251(name)));
            m_list.SetItemData(item, m_names.size() - 1);
            pqxx::result count;
            QueryActiveUsers(&count, &t, name.c_str());
            std::string text = "0";
            if (!count.empty()) {
                // For the session's own database our connection is taken out of the count and
                // shown apart: 3 connected gives "2  (+1)", while another database with 3 gives
                // "3". The number before the brackets is thus the one that the note wants to be 0.
                const long n = count[0][0].as<long>();
                if (name == own)
                    FormatString(text, "%ld  (+1)", n - 1);
                else
                    FormatString(text, "%ld", n);
            }
            m_list.SetItemText(item, 1, text);
        }
        UpdateWindow();
    } catch (const pqxx::sql_error& e) {
        // The pqxx exceptions and ToolRunError derive from std::exception, so here and in OnOK
        // their handlers must stand before the general one. Rows added before a failure stay in
        // the list.
        Box(this, SqlErrorText(e.what(), e.query()), kSqlCaption);
    } catch (const pqxx::broken_connection& e) {
        Box(this, ConnectionFailureText(e, U(g_strServer)), kNetCaption);
    } catch (const std::exception& e) {
        Box(this, std::string("Възникна системна грешка: ") + e.what(), kSystemCaption);
    } catch (...) {
        Box(this, kSystemError, kSystemCaption);
    }
    return TRUE;
}

void DatabasesDlg::OnCancel() { CDialog::OnCancel(); }

void DatabasesDlg::OnDelete() {
    if (g_nUserPosition != 1) return;
    const int row = FirstSelectedRow();
    if (row < 0) return;
    const std::string name = RowName(row);
    std::unique_ptr<CTextScrambler> first(NewFirstScrambler());
    try {
        // Inside the try because reading the company from the server can itself throw a connection
        // failure.
        SessionPlace session = CurrentSession();
        // Not even asked about a company the user does not administer.
        RequireAdministrator(session, name, first.get());
        if (MessageBox(A("Да изтрия ли Базата данни \"" + SpellFor1251(name) + "\"?"), A("Изтриване"), MB_OKCANCEL | MB_ICONQUESTION) !=
            IDOK)
            return;
        if (MessageBox(A("Внимание, всички данни ще бъдат безвъзвратно изтрити!\n\nДа продължа ли?"), A("Изтриване"),
                       MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
            return;
        // Throws on failure, so the row goes only after the database has. True means that the
        // session was closed with it, and the user is told to log in again.
        const bool closed = DeleteCompanyDatabase(session, name, first.get());
        m_list.DeleteItem(row);
        if (closed)
            Box(this, "За да продължите работа използвайте функцията \"Достъп\".", "Изтриването приключи");
    } catch (const NotAdministrator& e) {
        Box(this, e.what(), kWarnCaption);
    } catch (const pqxx::sql_error& e) {
        Box(this,
            std::string("Грешка при Изтриването: ") + e.what() +
                "\nПроверете дали няма свързани други потребители и опитайте отново.",
            kSqlCaption);
    } catch (const pqxx::broken_connection& e) {
        Box(this, ConnectionFailureText(e, U(g_strServer)), kNetCaption);
    } catch (...) {
        Box(this, kSystemError, kSystemCaption);
    }
    // The deletion may have closed the session, so the title is refreshed after success and
    // failure alike.
    ShowSessionInTitle();
}

// Called from the label edit, so the return value is also the list's decision. It stays 0 on each
// path except a completed rename.
int DatabasesDlg::RenameDatabase(int nItem, const std::string& newTextAnsi) {
    if (g_nUserPosition != 1) return 0;
    const std::string oldName = RowName(nItem);
    // The label shows the name spelled for Windows-1251; the edit comes back in that spelling.
    // Confirmed as shown is no rename; a character outside Windows-1251 that the edit keeps is
    // refused by the name rule with its reason, never dropped on the way.
    const std::string newName = UnspellFrom1251(U(newTextAnsi));
    if (oldName.empty() || newName == oldName) return 0;
    std::unique_ptr<CTextScrambler> first(NewFirstScrambler());
    // Declared outside the try because the reopening below needs it. When CurrentSession throws,
    // it is still as declared here, which is why its connection pointer is tested there.
    SessionPlace session;
    int result = 0;
    try {
        session = CurrentSession();
        switch (RenameCompanyDatabase(session, oldName, newName, first.get())) {
            case RenameOutcome::kRenamed:
                // The stored name is replaced in place, so the row's index stays valid and the
                // next action on it uses the new name.
                m_names[m_list.GetItemData(nItem)] = newName;
                result = 1;
                break;
            case RenameOutcome::kNoSession:
                MessageBeep(MB_ICONERROR);
                break;
            case RenameOutcome::kUnchanged:
                break;
        }
    } catch (const NotAdministrator& e) {
        Box(this, e.what(), kWarnCaption);
    } catch (const std::invalid_argument& e) {
        Box(this, e.what(), kWarnCaption);  // the name rule's reason
    } catch (const pqxx::sql_error& e) {
        // A name already taken is told from other SQL failures by its state code, not by the
        // message text, which depends on the server's language.
        if (HasSqlState(e, sqlstate::kDuplicateDatabase))
            Box(this, "Базата данни вече съществува!", kWarnCaption);
        else
            Box(this,
                std::string("Грешка при преименуването: ") + e.what() +
                    "\nПроверете дали няма свързани други потребители и опитайте отново.",
                kSqlCaption);
    } catch (const pqxx::broken_connection& e) {
        Box(this, ConnectionFailureText(e, U(g_strServer)), kNetCaption);
    } catch (...) {
        Box(this, kSystemError, kSystemCaption);
    }
    // A failed rename of the session's database closed the session: open again on the company
    // under the name it still has.
    if (!g_pConnection && session.connection) ReopenSessionIfClosed(session, first.get());
    AdoptSessionConnection(g_pConnection);
    // Writes the label from the new name again, in the same spelling as the rows filled at the
    // start, in place of the raw typed text.
    if (result == 1) m_list.SetItemText(nItem, 0, A(SpellFor1251(newName)));
    ShowSessionInTitle();
    return result;
}

// Checks the rights, then asks for a file, then archives. No path here ends the dialog, so the
// note and the list stay visible afterwards.
void DatabasesDlg::OnOK() {
    const int row = FirstSelectedRow();
    if (row < 0) return;
    const std::string dbname = RowName(row);
    if (dbname.empty()) return;
    std::unique_ptr<CTextScrambler> first(NewFirstScrambler());
    try {
        CWaitCursor wait;
        // The archive holds every user's password digest: only for the company's administrators.
        RequireAdministrator(CurrentSession(), dbname, first.get());
    } catch (const NotAdministrator& e) {
        Box(this, e.what(), kWarnCaption);
        return;
    } catch (const pqxx::broken_connection& e) {
        Box(this, ConnectionFailureText(e, U(g_strServer)), kNetCaption);
        return;
    } catch (const std::exception& e) {
        Box(this, std::string("Системна грешка: ") + e.what(), kSystemCaption);
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::string proposal = A(ArchiveFileName(dbname, now));
    // Existing archives show too, so that the user sees which names are taken.
    CFileDialog fileDlg(FALSE, "sql", proposal.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        "Database files (*.sql;*.sql.gz)|*.sql;*.sql.gz||", this);
    if (fileDlg.DoModal() != IDOK) return;
    const std::string chosen = fileDlg.GetPathName();  // the file system's own spelling
    if (chosen.empty()) return;
    const std::string archive = ArchivePathFor(chosen);
    // The file dialog asks about overwriting the name chosen in it, whereas this tests the path
    // that ArchivePathFor makes from it. An existing archive is refused outright.
    if (access(archive.c_str(), F_OK) == 0) {
        Box(this, "Архивът \"" + archive + "\" вече съществува. Изберете друго име.", kWarnCaption);
        return;
    }
    // Only a warning: the user may go on with a name that the restore will not accept.
    if (const std::string problem = ArchiveNameProblem(archive); !problem.empty()) {
        if (MessageBox(A(problem + "\n\nТози архив ще може да бъде зареден само след като файлът му бъде "
                                   "преименуван. Да архивирам ли въпреки това?"),
                       A("Архивиране"), MB_OKCANCEL | MB_ICONWARNING) != IDOK)
            return;
    }

    m_btnDelete.EnableWindow(FALSE);
    m_btnArchive.EnableWindow(FALSE);
    SetNote("Архивиране...");
    CWaitCursor wait;
    NoteProgress progress(m_stNote);
    bool done = false, toolFailure = false;
    try {
        ToolContext ctx = LoadToolContext(U(g_strServer), first.get());
        // The open connection is handed over only when it is in the database being archived; for
        // another one the archive gets null.
        pqxx::connection* conn = g_pConnection && dbname == g_strDatabase ? g_pConnection : nullptr;
        ArchiveDatabase(ctx, conn, dbname, chosen, first.get(), &progress);
        done = true;
    } catch (const pqxx::sql_error& e) {
        Box(this, SqlErrorText(e.what(), e.query()), kSqlCaption);
    } catch (const pqxx::broken_connection& e) {
        Box(this, ConnectionFailureText(e, U(g_strServer)), kNetCaption);
    } catch (const ToolRunError& e) {
        toolFailure = true;
        Box(this, ArchiveToolText(e), kWarnCaption);
    } catch (const std::exception& e) {
        Box(this, std::string("Системна грешка: ") + e.what(), kSystemCaption);
    } catch (...) {
        Box(this, kSystemError, kSystemCaption);
    }
    // Other failures get this closing box after their own; a tool failure does not, as its text
    // already speaks of the archiving. Success shows no box.
    if (!done && !toolFailure) Box(this, "Възникна грешка при архивирането", kWarnCaption);
}

void RunDatabasesDialog() {
    DatabasesDlg dlg;
    dlg.DoModal();
}
