// The administrative statements of database maintenance and the delete and rename of a company
// database together with what they mean for the session. No window code here.
//
// Database names are raw UTF-8 texts; they reach SQL only as quoted identifiers or literals.
// A required argument that is null or empty throws the integer -1 before anything runs.
#pragma once
#include <pqxx/pqxx>

#include <stdexcept>
#include <string>

class CTextScrambler;

// One row (active_users): the number of distinct roles connected to the database.
void QueryActiveUsers(pqxx::result* pResult, pqxx::transaction_base* pTrans, const char* dbname);

// Every table of the public schema by name, user_menus last, whether the connected account may
// read it or not (rows: table_name, readable).
void QueryArchiveTables(pqxx::result* pResult, pqxx::transaction_base* pTrans);

// The foreign key from user_menus to users, taken away while an archive loads.
void DropUserMenusForeignKey(pqxx::transaction_base* pTrans);
void AddUserMenusForeignKey(pqxx::transaction_base* pTrans);

// Drops the database over a server-level connection of the service account.
void DropDatabase(const char* host, const char* dbname, CTextScrambler* pFirst);

// ALTER DATABASE ... RENAME TO ... on the given transaction.
void RenameOtherDatabase(pqxx::transaction_base* pTrans, const char* oldName, const char* newName);

// Renames over a server-level connection, then opens a connection to the database under its
// new name into *ppConnection (overwritten, not deleted).
void RenameCurrentDatabase(const char* host, const char* oldName, const char* newName,
                           pqxx::connection** ppConnection, CTextScrambler* pFirst);

// Thrown when a user who is not an administrator asks to delete or rename a database.
class NotAdministrator : public std::runtime_error {
public:
    NotAdministrator() : std::runtime_error("only an administrator may delete or rename a database") {}
};

// The parts of the session that deleting and renaming touch.
struct SessionPlace {
    pqxx::connection** connection = nullptr;  // the session's connection; *connection null = none
    std::string* database = nullptr;          // the session's database name (UTF-8)
    std::string server;                       // host (raw)
    int userPosition = 0;                     // 1 = administrator
};

// Deletes a company database. When it is the session's database, the session's connection is
// closed first and stays closed (also when the drop then fails). Returns whether it closed it.
bool DeleteCompanyDatabase(SessionPlace& session, const std::string& name, CTextScrambler* pFirst);

enum class RenameOutcome { kRenamed, kUnchanged, kNoSession };

// Renames a company database. The session's own database: the session is closed, the database
// renamed and the session reopened under the new name, which the session then carries. Another
// database: renamed over the session's connection. kUnchanged when the name stays the same,
// kNoSession without a session. Failures throw; call ReopenSessionIfClosed afterwards.
RenameOutcome RenameCompanyDatabase(SessionPlace& session, const std::string& oldName, const std::string& newName,
                                    CTextScrambler* pFirst);

// Reconnects a closed session to its server and database. Never throws; false when it stays
// closed (no database name, or the connect failed).
bool ReopenSessionIfClosed(SessionPlace& session, CTextScrambler* pFirst);
