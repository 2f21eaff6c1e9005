// The login dialog "Вход" (dialog 106): connects to a server with ZMT's service account, lists
// its company databases, logs a user in to one of them or creates a new one, and remembers the
// servers used. On a successful login it hands its connection over to the session.
#pragma once
#include "platform/mfc/afxwin.h"
#include "server/server_settings.h"

#include <pqxx/pqxx>

#include <memory>
#include <string>
#include <vector>

class CSavedServerList;

// Special items of the database list (UTF-8).
extern const char* const kShowWithLoginItem;  // the server back end's kLoginListShowItem
extern const char* const kCreateNewItem;      // kLoginListCreateItem

class CLoginDlg : public CDialog {
    DECLARE_DYNAMIC(CLoginDlg)
public:
    enum { IDD = 106 };
    explicit CLoginDlg(CWnd* pParent = nullptr);
    ~CLoginDlg() override;

    // Connects the dialog to the server in the server field (to the session's or chosen
    // database unless bServerOnly), records the server in the saved list and, when asked,
    // reads the database list. 1 or 0.
    int ConnectServer(int bList, int bServerOnly, int bSessionDatabase);
    // Fills the database list and reconnects the dialog to the remembered database. 1 or 0.
    int FillDatabaseList();
    // Resets the database list after the server field changed.
    void ServerChanged(int bTyped);

    std::unique_ptr<pqxx::connection> m_pConnection;
    std::string m_strServer;    // Windows-1251, as typed
    std::string m_strDatabase;  // UTF-8
    // The database chosen in this dialog (UTF-8, as the server names it). The session keeps its
    // own until a login succeeds.
    std::string m_strChosen;
    std::unique_ptr<CSavedServerList> m_pServerList;
    // The databases of the list, as the server names them; a row's item data is its index + 1
    // (0 for the list's own items).
    std::vector<std::string> m_dbNames;

    CComboBox m_cbServer;    // 1013
    CEdit m_edUser;          // 1014
    CEdit m_edPassword;      // 1018
    CComboBox m_cbDatabase;  // 1010
    CStatic m_stConnecting;  // 1021

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    void OnSelChangeDatabase();
    void OnEditChangeServer();
    void OnSelChangeServer();

private:
    bool LogIn(const std::string& hostAnsi);
    void CreateNewDatabase(const std::string& hostAnsi);
    std::string ServerFieldText() const;  // Windows-1251
    // The chosen row of the database list: a database of the server (its name as the server
    // holds it) or one of the list's own items (its text); name "" when nothing is chosen.
    struct Row {
        std::string name;  // UTF-8
        bool database = false;
    };
    Row ChosenRow() const;
    std::string ChosenDatabase() const;  // ChosenRow().name
    void ResetDatabaseList();
    static bool ListItemName(const std::string& name);
    // The server settings, read once at the start of each user action.
    void ReadSettings();
    // Prepares the server with an administrator's account. When the service role there has
    // another workstation's password, the administrator is asked whether to replace it; false
    // when declined (nothing about the password changed).
    bool PrepareServerAs(const std::string& host, const std::string& user, const std::string& password);
    bool ConfirmPasswordReplacement(const std::string& advice);
    // For a refused service password: what this workstation can do about it ("" otherwise).
    std::string Advice(const std::exception& e, const std::string& host) const;
    // The text for a connection that failed: the lost-connection text, or for a refused
    // password the server's reason with the advice.
    std::string LostConnectionText(const std::exception& e, const std::string& host) const;
    // The new name's problem, including the names of the list's own items; "" when none.
    static std::string NameProblem(const std::string& name);

    ServerSettings m_settings;

    DECLARE_MESSAGE_MAP()
};

// Opens the login dialog modally (the main frame's "Достъп..." command).
void RunLoginDialog();
