// The server back end (server/, below the subsystems): uses common/, platform/win and libpqxx,
// never the shell or a window.
//
// Work on a PostgreSQL server at the level of the server: connect, check the service account,
// prepare a server and create a company database, the default administrator, the login check,
// the menu rights and the list of company databases. No window code here.
//
// A required pointer argument that is null makes a function throw the integer -1 before it
// does anything. Server failures arrive as libpqxx exceptions; each function releases what it
// opened itself before passing one on.
#pragma once
#include <pqxx/pqxx>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class CTextScrambler;
struct ServerSettings;

// Opens a connection under the service account and stores it through ppConnection, whose old
// value is overwritten, not deleted, and left unchanged on failure. A null or empty dbname
// means the server (its maintenance database); bClosing picks the closing's server connection.
// host and dbname are raw texts (quoted here).
void OpenDatabaseConnection(pqxx::connection** ppConnection, const char* host, const char* dbname,
                            CTextScrambler* pFirst, unsigned char bClosing);

// A connection under the service account with settings the caller has read; an empty dbname
// means the server.
std::unique_ptr<pqxx::connection> ConnectAsService(const ServerSettings& s, const std::string& host,
                                                   const std::string& dbname);

// Writes the service account's name and password to the outputs that are given, then proves
// that the account can connect to the server (pqxx::broken_connection when not).
void CheckServiceAccount(const char* host, CTextScrambler* pFirst, CTextScrambler* pSecond,
                         std::string* pUser = nullptr, std::string* pPassword = nullptr);
void CheckServiceAccount(const ServerSettings& s, const std::string& host, std::string* pUser,
                         std::string* pPassword);

// Makes sure the groups "Select" and "Clients", the service role and plpgsql exist, connected
// as the given account (or the preparation account when user is null), then, when newDb is
// given, creates that database as the service account, so that the service account owns it.
// Throws -1 for a null host or an account name without a password. Texts are raw.
void PrepareServerAndCreateDatabase(const char* host, const char* user, const char* password,
                                    const char* newDb, CTextScrambler* pFirst, CTextScrambler* pSecond);

// The service role exists on the server but does not take this workstation's password. The
// server keeps the password the role was created with, since every workstation that logs in
// needs it; what() says how to get it and what an administrator may do instead (Bulgarian).
class ServicePasswordMismatch : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether a failed connection says that the server refused the password (or wanted one).
bool PasswordRefused(const std::string& failure);

// What a workstation whose service password the server refuses is told: how to take the
// password of a workstation that logs in, and what a server administrator may do instead.
std::string ServicePasswordAdvice(const ServerSettings& s, const std::string& host);

// What the user is told about a failed connection: the lost-connection text, or, when the
// server refused the service password, its reason and ServicePasswordAdvice (UTF-8).
std::string ConnectionFailureText(const std::exception& e, const std::string& host);

// The two halves of the above, with settings the caller has read. PrepareServer gives a role it
// creates the configured password (one made and stored in s and the settings when there is
// none); it never changes the password of a role that exists. When it prepared the server with
// another account and the service account then cannot log in with its password, it throws
// ServicePasswordMismatch (what it prepared stays).
void PrepareServer(ServerSettings& s, const std::string& host, const char* user, const char* password);

// The explicit act of a server administrator (user and password, raw): the service role takes
// this workstation's password (one made and stored first when the settings have none), so every
// other workstation of the server then needs this password.
void ReplaceServicePassword(ServerSettings& s, const std::string& host, const std::string& user,
                            const std::string& password);
void CreateDatabase(const ServerSettings& s, const std::string& host, const std::string& name);
void DropDatabase(const ServerSettings& s, const std::string& host, const std::string& name);

// The longest database name the server keeps whole (NAMEDATALEN - 1 bytes).
constexpr std::size_t kMaxServerNameBytes = 63;

// The longest name of a company database: the closing adds its archive suffix
// (" dd.mm.yyyy-hh_mm_ss") to it within the server's 63 bytes.
constexpr std::size_t kMaxDatabaseNameBytes = kMaxServerNameBytes - 20;

// The login list's own items, which no database may be named after.
extern const char kLoginListShowItem[];    // "Покажи с бутона \"Влез\""
extern const char kLoginListCreateItem[];  // "Създай нова"
// Start of the temporary names of restores from an archive; no company name starts so.
extern const char kRestoreNamePrefix[];    // "zmt_restore_"

// The one rule for the name of a company database, whether it is created, renamed or restored
// from an archive: why it cannot take this name (UTF-8, the reason in Bulgarian), or "" when it
// can. Refused: empty; longer than kMaxDatabaseNameBytes (the closing could not keep it); a
// character outside Windows-1251 or a control character (the login list could not give it
// back); one the company database list leaves out; the login list's own items; the prefix of
// a restore's temporary database.
std::string NewDatabaseNameProblem(const std::string& name);

// A database name (UTF-8, as the server holds it) as the windows can show it, which is
// Windows-1251: every character outside it, and every control character, is written as
// "{U+XXXX}", so "Müller" never looks like "M?ller". Names of the rule above stay as they are.
std::string DatabaseNameForDisplay(const std::string& name);

// Creates a company database as the login does: checks the name (std::invalid_argument with
// the reason), prepares the server, creates the database and fills it (the schema, the default
// administrator with adminPassword, the initial data; or fill, when given). Anything that fails
// after CREATE DATABASE drops the new database again before the failure passes on.
std::unique_ptr<pqxx::connection> CreateCompanyDatabase(ServerSettings& s, const std::string& host, const char* user,
                                                        const char* password, const std::string& name,
                                                        const std::string& adminPassword,
                                                        const std::function<void(pqxx::connection&)>& fill = nullptr);

// Bounds every following statement of the transaction by the configured statement time-out, so
// a lock held elsewhere cannot freeze the window.
void LimitStatementTime(pqxx::transaction_base& t, const ServerSettings& s);

// Inserts user 200 "admin" with the digest of the default administrator's password: the given
// one, or the configured one (generated and stored first when none is).
void InsertDefaultAdmin(pqxx::transaction_base* pTrans);
void InsertDefaultAdmin(pqxx::transaction_base* pTrans, const std::string& password);

// The login row(s) (usercode, username, userposition, isd) of a user name and password. Both
// are raw UTF-8 texts and go to the server as parameters.
void QueryUserLogin(pqxx::result* pResult, pqxx::transaction_base* pTrans, const char* user,
                    const char* password, CTextScrambler* pLogin);

// Rows (id, menu_on) for the menus 11, 12, 31, 32 and 41, by ascending id.
void QueryUserMenus(pqxx::result* pResult, pqxx::transaction_base* pTrans, int32_t userCode);

// One row (datname) per company database of the transaction's server, by name.
void GetCompanyDatabaseList(pqxx::result* pResult, pqxx::transaction_base* pTrans);

// Upper-case hex MD5 of a text's bytes, as the login sends it.
std::string PasswordDigest(const std::string& password);

// Builds a new company database on its connection: the schema script, the default
// administrator and the initial data, in one read-committed transaction. A script that is not
// compiled in is skipped (the schema together with the administrator).
void FillNewCompanyDatabase(pqxx::connection* pConnection);
void FillNewCompanyDatabase(pqxx::connection* pConnection, const std::string& adminPassword);
