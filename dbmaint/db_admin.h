// The administrative statements of database maintenance and the delete and rename of a company
// database together with what they mean for the session. No window code here.
//
// Database names are raw UTF-8 texts; they reach SQL only as quoted identifiers or literals.
// A required argument that is null or empty throws the integer -1 before anything runs.
#pragma once
#include <pqxx/pqxx>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class CTextScrambler;

// One row (active_users): the number of distinct roles with client sessions in the database;
// background workers without a role (autovacuum) do not count.
void QueryActiveUsers(pqxx::result* pResult, pqxx::transaction_base* pTrans, const char* dbname);

// Every table of the public schema by name, user_menus last, whether the connected account may
// read it or not (rows: table_name, readable).
void QueryArchiveTables(pqxx::result* pResult, pqxx::transaction_base* pTrans);

// The foreign key from user_menus to users, taken away while an archive loads.
void DropUserMenusForeignKey(pqxx::transaction_base* pTrans);
void AddUserMenusForeignKey(pqxx::transaction_base* pTrans);

// A connection of the service account to database dbname (null or empty: the server), closed
// when its owner goes.
std::unique_ptr<pqxx::connection> ServiceConnection(const char* host, const char* dbname, CTextScrambler* pFirst);

// Drops the database over a server-level connection of the service account.
void DropDatabase(const char* host, const char* dbname, CTextScrambler* pFirst);

// ALTER DATABASE ... RENAME TO ... on the given transaction.
void RenameOtherDatabase(pqxx::transaction_base* pTrans, const char* oldName, const char* newName);

// Renames over a server-level connection, then opens a connection to the database under its
// new name into *ppConnection (overwritten, not deleted).
void RenameCurrentDatabase(const char* host, const char* oldName, const char* newName,
                           pqxx::connection** ppConnection, CTextScrambler* pFirst);

// The parts of the session that maintenance reads and changes.
struct SessionPlace {
    pqxx::connection** connection = nullptr;  // the session's connection; *connection null = none
    std::string* database = nullptr;          // the session's database name (UTF-8)
    std::string server;                       // host (raw)
    int userPosition = 0;                     // 1 = administrator
    int32_t userCode = 0;                     // the logged-in user's code
};

// Refused: the session's user is not an administrator of that database (or of his own).
class NotAdministrator : public std::runtime_error {
public:
    explicit NotAdministrator(const std::string& database);
    const std::string& database() const { return m_database; }

private:
    std::string m_database;
};

// The login of the session's user as the session's database holds it now, when he is an
// administrator there.
struct AdministratorLogin {
    std::string user;
    std::string digest;  // spassword
};
std::optional<AdministratorLogin> SessionAdministrator(const SessionPlace& session);

// Whether the same login (user name and password digest) is an administrator of database name;
// false too when that database has no such users table. Connection failures pass on.
bool IsAdministratorOf(const std::string& host, const std::string& name, const AdministratorLogin& login,
                       CTextScrambler* pFirst);

// Maintenance of a database (archive, rename, delete, and restoring beside the session's) is
// for administrators of the session's database who, under the same login, are administrators
// of that database too. Throws NotAdministrator otherwise, also without a session, which is
// where the login is read from.
void RequireAdministrator(const SessionPlace& session, const std::string& name, CTextScrambler* pFirst);

// Deletes a company database, after RequireAdministrator. When it is the session's database,
// the session's connection is closed first and stays closed (also when the drop then fails).
// Returns whether it closed it.
bool DeleteCompanyDatabase(SessionPlace& session, const std::string& name, CTextScrambler* pFirst);

enum class RenameOutcome { kRenamed, kUnchanged, kNoSession };

// Renames a company database. The session's own database: the session is closed, the database
// renamed and the session reopened under the new name, which the session then carries. Another
// database: renamed over the session's connection. kUnchanged when the name stays the same,
// kNoSession without a session. A new name against the name rule of company databases
// (NewDatabaseNameProblem) throws std::invalid_argument with the reason, before anything
// changes; then RequireAdministrator. Failures throw; call ReopenSessionIfClosed afterwards.
RenameOutcome RenameCompanyDatabase(SessionPlace& session, const std::string& oldName, const std::string& newName,
                                    CTextScrambler* pFirst);

// Reconnects a closed session to its server and database. Never throws; false when it stays
// closed (no database name, or the connect failed).
bool ReopenSessionIfClosed(SessionPlace& session, CTextScrambler* pFirst);
