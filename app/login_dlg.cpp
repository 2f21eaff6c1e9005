/*
 * Connects to a database server, lists its company databases, and logs a user in to one of them or
 * creates a new one. m_pConnection belongs to the dialog until LogIn moves it into the session, so
 * a failed or cancelled attempt leaves the global session alone. m_strChosen tells ConnectServer
 * which database to open, while m_strDatabase is the name FillDatabaseList selects when it rereads
 * the list. m_strServer is the last server tried; OnOK compares the server field with it to decide
 * between connecting and logging in. Controls hold ANSI text and the server speaks UTF-8, so A and
 * U convert between them.
 */
#include "app/login_dlg.h"

#include "app/dbname_dlg.h"
#include "app/superuser_dlg.h"
#include "app/window_title.h"
#include "common/codepage.h"
#include "common/scrambler.h"
#include "platform/mfc/codepage.h"
#include "server/saved_servers.h"
#include "server/server_backend.h"
#include "server/server_settings.h"
#include "server/session.h"
#include "server/unfinished_closing.h"

#include <cstring>
#include <memory>

const char* const kShowWithLoginItem = kLoginListShowItem;
const char* const kCreateNewItem = kLoginListCreateItem;

namespace {

const char kLostConnection[] =
    "Загубена е връзката със сървъра на базата данни. Моля, проверете мрежовото оборудване и сървъра.";
const char kSystemErrorPlain[] = "Възникнала е системна грешка.";

std::string A(const std::string& utf8) { return mfc::Utf8ToAnsiText(utf8); }
std::string U(const std::string& ansi) { return mfc::AnsiToUtf8Text(ansi); }

// The text of a failure, without the new line that libpq ends it with.
std::string Reason(const std::exception& e) {
    // Trailing spaces go too, and a message made only of these ends up empty.
    std::string text = e.what();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

IMPLEMENT_DYNAMIC(CLoginDlg, CDialog)

BEGIN_MESSAGE_MAP(CLoginDlg, CDialog)
    ON_CBN_SELCHANGE(1010, &CLoginDlg::OnSelChangeDatabase)
    ON_CBN_EDITCHANGE(1013, &CLoginDlg::OnEditChangeServer)
    ON_CBN_SELCHANGE(1013, &CLoginDlg::OnSelChangeServer)
END_MESSAGE_MAP()

CLoginDlg::CLoginDlg(CWnd* pParent) : CDialog(IDD, pParent) {}

// The session is never touched here: a login installs a whole new one, anything else leaves it.
CLoginDlg::~CLoginDlg() = default;

void CLoginDlg::ReadSettings() {
    // The scrambler is needed only while the settings are read and is freed on return.
    std::unique_ptr<CTextScrambler> first(NewFirstScrambler());
    m_settings = LoadServerSettings(first.get());
}

std::string CLoginDlg::NameProblem(const std::string& name) { return NewDatabaseNameProblem(name); }

void CLoginDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, 1013, m_cbServer);
    DDX_Control(pDX, 1014, m_edUser);
    DDX_Control(pDX, 1018, m_edPassword);
    DDX_Control(pDX, 1010, m_cbDatabase);
    DDX_Control(pDX, 1021, m_stConnecting);
}

std::string CLoginDlg::ServerFieldText() const { return m_cbServer.GetWindowText(); }

CLoginDlg::Row CLoginDlg::ChosenRow() const {
    // With nothing selected the row keeps an empty name and database false, which matches neither
    // of the list's own items.
    Row row;
    const int sel = m_cbDatabase.GetCurSel();
    if (sel < 0) return row;
    // A database's row carries its name as the server holds it: the text shown is only for the eye.
    const DWORD_PTR data = m_cbDatabase.GetItemData(sel);
    // Item data is the index plus one: with three names, 1 to 3 are databases and 0 is one of the
    // list's own items. The upper bound also turns away CB_ERR, which is a huge number as a
    // DWORD_PTR.
    if (data > 0 && data <= m_dbNames.size()) {
        row.name = m_dbNames[data - 1];
        row.database = true;
        return row;
    }
    std::string text;
    m_cbDatabase.GetLBText(sel, text);
    // Back to UTF-8, because callers compare the name with the UTF-8 item constants.
    row.name = U(text);
    return row;
}

std::string CLoginDlg::ChosenDatabase() const { return ChosenRow().name; }

void CLoginDlg::ResetDatabaseList() {
    // Rows and names are cleared together: item data points into m_dbNames, so clearing only one
    // would make rows name the wrong database.
    m_cbDatabase.ResetContent();
    m_dbNames.clear();
}

BOOL CLoginDlg::OnInitDialog() {
    // Runs DoDataExchange, which attaches the control members; none of them may be used before
    // this.
    CDialog::OnInitDialog();
    ReadSettings();
    m_pServerList = std::make_unique<CSavedServerList>(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
    m_pServerList->Load();
    bool userFilled = false;
    // The first entry supplies the defaults; an empty server name there counts as having no saved
    // servers.
    if (!m_pServerList->m_RegArray.empty() && !m_pServerList->m_RegArray[0].server.empty()) {
        // Saved server names are already in the controls' encoding and go in as they are, while
        // the saved user is UTF-8 and needs A.
        for (const auto& e : m_pServerList->m_RegArray) m_cbServer.AddString(e.server);
        m_cbServer.SetCurSel(0);
        const CSavedServer& first = m_pServerList->m_RegArray[0];
        m_strServer = first.server;
        m_strDatabase = first.dbname;
        m_edUser.SetWindowText(A(first.user));
        userFilled = !first.user.empty();
        // With a session open the list can be read over g_pConnection; otherwise ConnectServer
        // makes a connection and, with bList 1, fills the list itself.
        if (g_pConnection)
            FillDatabaseList();
        else
            ConnectServer(1, 1, 0);
    } else {
        m_cbServer.AddString("127.0.0.1");
        m_cbServer.SetCurSel(0);
        m_strServer = "127.0.0.1";
        m_strDatabase = "TavikPro";
        m_edUser.SetWindowText("admin");
        // The password of the administrator whom the next new company gets; made now when this
        // installation has none yet, so what is shown is what will be stored.
        std::string adminPassword;
        try {
            adminPassword = EnsureAdminPassword(m_settings);
        } catch (const std::exception&) {
            // The settings cannot be written: creating a company will say so.
        }
        // Empty when EnsureAdminPassword threw.
        m_edPassword.SetWindowText(A(adminPassword));
        ResetDatabaseList();
        // OK with this row selected connects and lists the databases instead of logging in.
        m_cbDatabase.SetCurSel(m_cbDatabase.AddString(A(kShowWithLoginItem)));
    }
    if (userFilled) {
        GotoDlgCtrl(&m_edPassword);
    } else {
        GotoDlgCtrl(&m_edUser);
    }
    return FALSE;  // the focus is set
}

// Replaces m_pConnection with one made by the service account, records the server and optionally
// reads the list. Errors are shown here and not passed on. A return of 0 does not prove there is
// no connection: with bList 0 and no row chosen the connection is open, yet the result is 0.
int CLoginDlg::ConnectServer(int bList, int bServerOnly, int bSessionDatabase) {
    // When called from OnInitDialog the dialog is not visible yet, and a slow connection would
    // leave nothing on the screen.
    ShowWindow(SW_SHOW);
    CWaitCursor wait;
    const std::string hostAnsi = ServerFieldText();
    const std::string host = U(hostAnsi);
    m_stConnecting.ShowWindow(SW_SHOW);
    // Paints the notice now, since the connection attempt blocks the message loop.
    UpdateWindow();
    // Closed before the attempt, so that a failure leaves null and not a connection to the earlier
    // server or database.
    m_pConnection.reset();

    std::string database;
    // The create item is a list text and not a database, so it must not reach the server as a
    // name.
    if (!bServerOnly && !m_strChosen.empty() && m_strChosen != kCreateNewItem) database = m_strChosen;

    int result = 0;
    try {
        try {
            m_pConnection = ConnectAsService(m_settings, host, database);
        } catch (const pqxx::broken_connection& e) {
            // Preparation is offered only when connecting to the server alone. For a chosen
            // database the error goes on to the outer handler, which reports it.
            if (!bServerOnly || !NeedsPreparation(e.what(), m_settings)) throw;
            // The service account cannot enter this server: an administrator prepares it.
            CSuperUserDlg dlg(this);
            if (dlg.DoModal() == IDOK) {
                // The administrator's account is used only for the preparation; the dialog's own
                // connection is again made with the service account.
                const std::string user = U(dlg.m_strUser), password = U(dlg.m_strPassword);
                // Declined: as when the dialog is cancelled, the dialog goes on without a connection.
                if (PrepareServerAs(host, user, password))
                    m_pConnection = ConnectAsService(m_settings, host, std::string());
            } else if (PasswordRefused(e.what())) {
                // No administrator at hand: the way to the right password still.
                MessageBox(A("Пропадна опитът за връзка със сървъра.\n" + Reason(e) + Advice(e, host)));
            }
        }
        // An exception above skips all this, so the saved list and m_strDatabase then keep their
        // earlier values.
        CSavedServer entry = m_pServerList->TakeServer(hostAnsi);
        const std::string chosen = bSessionDatabase ? m_strChosen : ChosenDatabase();
        // The list's own items are no databases and must not be remembered as one.
        if (!chosen.empty() && chosen != kShowWithLoginItem && chosen != kCreateNewItem) {
            entry.dbname = chosen;
            m_strDatabase = chosen;
        }
        m_pServerList->InsertServer(entry);
        m_pServerList->Save();
        result = 1;
        // The show item asks for the list even when bList is 0.
        if (bList || chosen == kShowWithLoginItem)
            result = FillDatabaseList();
        else if (chosen.empty())
            result = 0;
    } catch (const std::exception& e) {
        // The server's reason under the message: a refused password reads differently from a
        // server that does not answer, and says how to get the right one.
        MessageBox(A("Пропадна опитът за връзка със сървъра.\n" + Reason(e) + Advice(e, host)));
        result = 0;
    } catch (...) {
        MessageBox(A("Пропадна опитът за връзка със сървъра."));
        result = 0;
    }
    // Both handlers fall through to here, so the notice is hidden after a failure as well.
    m_stConnecting.ShowWindow(SW_HIDE);
    UpdateWindow();
    return result;
}

int CLoginDlg::FillDatabaseList() {
    const std::string host = U(ServerFieldText());
    ResetDatabaseList();
    // The dialog's own connection goes first; the session's serves only when the dialog has none.
    pqxx::connection* conn = m_pConnection ? m_pConnection.get() : g_pConnection;
    if (!conn) return 0;
    // Set again below only if the remembered database is really in the list.
    m_strChosen.clear();
    try {
        const std::string remembered = m_strDatabase.empty() ? std::string("TavikPro") : m_strDatabase;
        bool selected = false;
        // Called before the block below because libpqxx allows one transaction at a time on a
        // connection: whatever this opens must be over before t starts.
        if (const std::string note = RepairUnfinishedClosings(*conn); !note.empty()) MessageBox(A(note));
        {
            pqxx::work t(*conn);
            LimitStatementTime(t, m_settings);
            pqxx::result rows;
            GetCompanyDatabaseList(&rows, &t);
            for (const auto& row : rows) {
                const std::string name = row["datname"].as<std::string>();
                m_dbNames.push_back(name);
                // A sorted combo box need not put the new row last, so the item data is set
                // through the index that AddString returns. The name is already in m_dbNames,
                // which makes its size this row's index plus one: 1 for the first database.
                const int index = m_cbDatabase.AddString(A(DatabaseNameForDisplay(name)));
                m_cbDatabase.SetItemData(index, m_dbNames.size());
                if (name == remembered) {
                    m_cbDatabase.SetCurSel(index);
                    selected = true;
                }
            }
        }
        m_cbDatabase.AddString(A(kCreateNewItem));
        if (selected) {
            m_strChosen = remembered;
            // The block above has already ended t. That matters because conn may point to this
            // very connection, and a transaction must not outlive its connection. conn must not be
            // used after this line.
            m_pConnection.reset();
            m_pConnection = ConnectAsService(m_settings, host, m_strChosen);
        }
        // Also the result when the remembered name is not in the list; then no row is selected and
        // m_strChosen stays empty.
        return 1;
    } catch (const pqxx::sql_error& e) {
        MessageBox(A("Списъкът с бази данни не може да бъде прочетен: ") + A(e.what()));
    } catch (const pqxx::broken_connection& e) {
        // Rows read before the connection broke are kept. An empty list gets the show item, so
        // that OK can try again.
        if (m_cbDatabase.GetCount() == 0) m_cbDatabase.SetCurSel(m_cbDatabase.AddString(A(kShowWithLoginItem)));
        // A refused password is no network fault: say how to get the right one.
        MessageBox(A(LostConnectionText(e, host)));
    } catch (const std::exception& e) {
        MessageBox(A("Възникнала е системна грешка: ") + A(e.what()));
    } catch (...) {
        MessageBox(A(kSystemErrorPlain));
    }
    return 0;
}

void CLoginDlg::OnSelChangeDatabase() {
    // Only notes the choice when a database is picked; the connection to it is made by LogIn.
    const Row row = ChosenRow();
    const std::string& text = row.name;
    if (!row.database && text == kShowWithLoginItem) return;
    // A database named like one of the list's own items is refused at "Влез".
    if (row.database && ListItemName(text)) return;
    m_strChosen = text;
    if (!row.database && text == kCreateNewItem) {
        m_strDatabase.clear();
        ReadSettings();
        // m_strChosen is the create item here, so ConnectServer names no database, leaves
        // m_strDatabase empty and does not reread the list, and the row stays selected for OK.
        // With bServerOnly 0 a refusal is only reported; the administrator is asked for later, in
        // CreateNewDatabase.
        ConnectServer(0, 0, 1);
    } else {
        // Makes a later reread of the list select this database again.
        m_strDatabase = text;
    }
}

void CLoginDlg::OnEditChangeServer() {
    // Text that again equals the last server tried resets nothing.
    if (ServerFieldText() != m_strServer) ServerChanged(1);
}

void CLoginDlg::OnSelChangeServer() { ServerChanged(0); }

void CLoginDlg::ServerChanged(int bTyped) {
    // m_strServer is deliberately not updated here: its difference from the field is what makes
    // OnOK connect to the new server before any login.
    m_strChosen.clear();
    ResetDatabaseList();
    m_cbDatabase.SetCurSel(m_cbDatabase.AddString(A(kShowWithLoginItem)));
    m_strDatabase.clear();
    std::string server;
    if (bTyped) {
        server = ServerFieldText();
    } else {
        // During CBN_SELCHANGE the edit part still shows the old text, so the name is taken from
        // the list row.
        int sel = m_cbServer.GetCurSel();
        if (sel >= 0) m_cbServer.GetLBText(sel, server);
    }
    // m_pServerList is null until OnInitDialog creates it.
    if (server.empty() || !m_pServerList) return;
    if (const CSavedServer* e = m_pServerList->FindServer(server)) {
        // FillDatabaseList will select this name once the new server's list is read.
        m_strDatabase = e->dbname;
        if (!e->user.empty()) m_edUser.SetWindowText(A(e->user));
    }
}

// The order of the tests matters: the create item, a changed server, the show item, a database
// named like a list item, and only what is left goes to LogIn. The base OnOK is not called, so the
// dialog closes only when LogIn succeeds.
void CLoginDlg::OnOK() {
    // The session stays whole until a login replaces it: a failed attempt leaves it as it was.
    ReadSettings();
    const std::string hostAnsi = ServerFieldText();
    const Row chosen = ChosenRow();
    if (!chosen.database && chosen.name == kCreateNewItem) {
        CreateNewDatabase(hostAnsi);
    } else if (hostAnsi != m_strServer) {
        // The databases of the new server are listed first, so logging in takes another OK.
        m_strChosen.clear();
        ConnectServer(1, 1, 0);
        // Set even if the connection failed, so the next OK with the same server goes by the
        // selected row.
        m_strServer = hostAnsi;
    } else if (!chosen.database && chosen.name == kShowWithLoginItem) {
        m_strChosen.clear();
        ConnectServer(1, 1, 0);
    } else if (chosen.database && ListItemName(chosen.name)) {
        // The dialog would take it for its own item and do something else.
        MessageBox(A("Базата данни \"" + SpellFor1251(chosen.name) +
                     "\" носи името на елемент от списъка и не може да бъде избрана тук. Преименувайте я от "
                     "управлението на базите данни."));
    } else {
        LogIn(hostAnsi);
    }
}

bool CLoginDlg::ListItemName(const std::string& name) {
    return name == kShowWithLoginItem || name == kCreateNewItem;
}

// Opens the chosen database with the service account, checks the user inside it, gathers the
// rights in a separate value and installs that as the session in one step. Every way out before
// InstallSession leaves the current session unchanged.
bool CLoginDlg::LogIn(const std::string& hostAnsi) {
    m_strChosen = ChosenDatabase();
    // With no row selected ConnectServer connects but returns 0, so the login stops here without a
    // message.
    if (ConnectServer(0, 0, 0) != 1 || !m_pConnection) return false;
    std::unique_ptr<CTextScrambler> login(NewLoginScrambler());
    const std::string user = U(m_edUser.GetWindowText());
    const std::string password = U(m_edPassword.GetWindowText());
    // Built apart, from nothing: no right or code of an earlier login can carry over.
    SessionValue next;
    try {
        {
            // Never committed, so nothing done through t is kept. The block also ends t before the
            // connection changes owner.
            pqxx::work t(*m_pConnection);
            LimitStatementTime(t, m_settings);
            pqxx::result rows;
            QueryUserLogin(&rows, &t, user.c_str(), password.c_str(), login.get());
            if (rows.empty()) {
                MessageBox(A("Няма такъв потребител с такава парола."));
                GotoDlgCtrl(&m_edPassword);
                return false;
            }
            const auto& row = rows[0];
            next.userCode = row["usercode"].as<int>(0);
            int position = 0;
            try {
                // The default 0 covers only NULL; text that is not a number throws. Here that also
                // becomes 0, which is not the position 1 that the main menu demands for
                // maintenance, whereas in the other columns it fails the whole login.
                position = row["userposition"].as<int>(0);
            } catch (const std::exception&) {
                position = 0;  // unreadable counts as 0
            }
            next.userPosition = position;
            // Anything but 1, NULL included, counts as 0.
            next.isd = row["isd"].as<int>(0) == 1 ? 1 : 0;
            pqxx::result menus;
            QueryUserMenus(&menus, &t, next.userCode);
            for (const auto& m : menus) {
                const int id = m["id"].as<int>(0);
                // rights[i] follows the order of kMenuRightIds. Menu ids not found there are
                // ignored, and a right without a row keeps its initial value.
                for (int i = 0; i < 5; ++i)
                    if (kMenuRightIds[i] == id) next.rights[i] = m["menu_on"].as<int>(0) == 1 ? 1 : 0;
            }
            // The company is where the connection is, whatever the list or the registry said.
            next.database = t.exec("SELECT current_database()")[0][0].as<std::string>();
        }
        // Reached only after the user was found, so a mistyped name is not remembered.
        if (!m_pServerList->m_RegArray.empty()) {
            m_pServerList->SetUserOfServer(hostAnsi, user);
            m_pServerList->Save();
        }
        // All queries are done, so the connection can change owner; m_pConnection is null
        // afterwards.
        next.connection = std::move(m_pConnection);
        next.server = hostAnsi;
        InstallSession(std::move(next));
        ShowSessionInTitle();
        EndDialog(IDOK);
        return true;
    } catch (const pqxx::broken_connection& e) {
        MessageBox(A(LostConnectionText(e, U(hostAnsi))));
    } catch (const std::exception& e) {
        MessageBox(A("Възникна следната грешка: ") + A(e.what()));
    } catch (...) {
        MessageBox(A(kSystemErrorPlain));
    }
    return false;
}

// Settles which account to use, asks for a name, creates the database and fills in its first user,
// ready for a login. It does not log in itself.
void CLoginDlg::CreateNewDatabase(const std::string& hostAnsi) {
    const std::string host = U(hostAnsi);
    std::string account, password;
    try {
        CheckServiceAccount(m_settings, host, &account, &password);
    } catch (const pqxx::broken_connection& e) {
        // A message that names the account, such as a failed password authentication, shows that
        // the server answered and refused it, so an administrator may help. Otherwise, unless
        // NeedsPreparation says so, it is reported as a lost connection.
        const bool named = !account.empty() && std::strstr(e.what(), account.c_str());
        if (!named && !NeedsPreparation(e.what(), m_settings)) {
            MessageBox(A(kLostConnection) + "\n" + A(Reason(e)));
            return;
        }
        CSuperUserDlg dlg(this);
        // On cancel the attempt goes on with whatever CheckServiceAccount filled in.
        if (dlg.DoModal() == IDOK) {
            account = U(dlg.m_strUser);
            password = U(dlg.m_strPassword);
        }
    } catch (...) {
        MessageBox(A(kSystemErrorPlain));
        return;
    }

    CDBNameDlg nameDlg(this);
    if (nameDlg.DoModal() != IDOK) return;
    const std::string newName = U(nameDlg.m_strName);
    // Refused before anything changes on the server, with the reason.
    const std::string problem = NameProblem(newName);
    if (!problem.empty()) {
        MessageBox(A(problem));
        return;
    }
    try {
        // Obtained before anything is created: if it throws, the server has not been changed.
        const std::string adminPassword = EnsureAdminPassword(m_settings);
        m_pConnection.reset();
        // An empty account becomes null. The mismatch handler below then has no account to replace
        // the password with and can only show the advice.
        const char* user = account.empty() ? nullptr : account.c_str();
        try {
            m_pConnection = CreateCompanyDatabase(m_settings, host, user, password.c_str(), newName, adminPassword);
        } catch (const ServicePasswordMismatch& e) {
            // Nothing is created yet; the role keeps its password unless the administrator says so.
            if (!user) {
                MessageBox(A(e.what()), A("Парола на служебния потребител"), MB_ICONWARNING);
                return;
            }
            if (!ConfirmPasswordReplacement(e.what())) return;
            // The password is replaced first, then the same creation is tried once more. A second
            // mismatch is thrown from inside this handler, so it reaches the outer handlers and
            // does not ask again.
            ReplaceServicePassword(m_settings, host, account, password);
            m_pConnection = CreateCompanyDatabase(m_settings, host, user, password.c_str(), newName, adminPassword);
        }
        m_strChosen = newName;
        m_strDatabase = newName;
        // The new database's first user, so that OK can log in without further typing.
        m_edUser.SetWindowText("admin");
        m_edPassword.SetWindowText(A(adminPassword));
        // Shown once in clear: the settings keep it scrambled and the field shows dots, so
        // without this nobody could note it down.
        MessageBox(A("Базата данни \"" + newName + "\" е създадена.\nПотребител: admin\nПарола: " + adminPassword +
                     "\nЗапишете паролата: тя няма да бъде показана отново."),
                   A("Нова база данни"), MB_ICONINFORMATION);
        // Opens the new database through m_strChosen and rereads the list, where m_strDatabase
        // selects its row.
        ConnectServer(1, 0, 0);
    } catch (const pqxx::sql_error& e) {
        // PostgreSQL's code for a database that already exists.
        if (e.sqlstate() == "42P04") {
            MessageBox(A("Вече има база данни с име \"" + newName + "\"."), A("SQL Грешка"), MB_ICONWARNING);
        } else {
            MessageBox(A("Грешка при създаване на базата данни. Проверете дали няма свързани потребители.") + "\n" +
                           A(Reason(e)),
                       A("SQL Грешка"), MB_ICONWARNING);
        }
    } catch (const pqxx::broken_connection& e) {
        MessageBox(A("Загубена е връзката със сървъра на базата данни или служебният потребител е грешен. Моля, "
                     "проверете мрежовото оборудване и сървъра.\n" +
                     Reason(e) + Advice(e, host)),
                   A("Мрежова Грешка"), MB_ICONWARNING);
    } catch (const std::exception& e) {
        MessageBox(A("Системна грешка: ") + A(e.what()), A("Системна Грешка"), MB_ICONWARNING);
    } catch (...) {
        MessageBox(A(kSystemErrorPlain), A("Системна Грешка"), MB_ICONWARNING);
    }
}

bool CLoginDlg::ConfirmPasswordReplacement(const std::string& advice) {
    // No is the default button, so a stray Enter does not change a password other workstations
    // depend on.
    return MessageBox(A(advice +
                        "\n\nДа смени ли администраторът сега паролата на служебния потребител на сървъра с "
                        "паролата на тази работна станция? Всички други работни станции на сървъра ще трябва да "
                        "получат новата парола, иначе няма да могат да влизат."),
                      A("Парола на служебния потребител"), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

bool CLoginDlg::PrepareServerAs(const std::string& host, const std::string& user, const std::string& password) {
    try {
        // Any failure other than a password mismatch passes to ConnectServer, whose outer handler
        // shows it.
        PrepareServer(m_settings, host, user.c_str(), password.c_str());
        return true;
    } catch (const ServicePasswordMismatch& e) {
        if (!ConfirmPasswordReplacement(e.what())) return false;
        ReplaceServicePassword(m_settings, host, user, password);
        return true;
    }
}

std::string CLoginDlg::LostConnectionText(const std::exception& e, const std::string& host) const {
    // A refused password is no network fault: the server's reason and how to get the right one.
    const std::string advice = Advice(e, host);
    if (advice.empty()) return kLostConnection;
    return "Пропадна опитът за връзка със сървъра.\n" + Reason(e) + advice;
}

std::string CLoginDlg::Advice(const std::exception& e, const std::string& host) const {
    // The type is checked as well as the text, because callers pass exceptions of any kind and
    // only a failed connection can mean a refused service password.
    if (!dynamic_cast<const pqxx::broken_connection*>(&e) || !PasswordRefused(e.what())) return std::string();
    return "\n\n" + ServicePasswordAdvice(m_settings, host);
}

void RunLoginDialog() {
    CLoginDlg dlg;
    // The result is not needed: a successful login has already installed its session, and a cancel
    // changes nothing in it.
    dlg.DoModal();
}
