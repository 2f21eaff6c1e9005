/*
 * Runs the administrative SQL on company databases and decides who may delete or rename one. The
 * lower functions issue single statements, on a transaction they are given or over a short-lived
 * connection from ServiceConnection. DeleteCompanyDatabase and RenameCompanyDatabase build on them
 * and share the caller's SessionPlace: the login is checked through the session's connection
 * first, then that connection is closed if the target is the session's own database, and then the
 * statement runs. A failure can leave the session closed, which is what ReopenSessionIfClosed is
 * for.
 */
#include "dbmaint/db_admin.h"

#include "common/codepage.h"
#include "common/format.h"
#include "server/server_backend.h"
#include "server/sql_state.h"

#include <memory>

namespace {

bool Missing(const char* text) { return !text || !*text; }

// The callers' SQL has a bare %s where the literal goes, so the quotes have to come from here.
std::string Literal(const char* raw) {
    std::string text = raw;
    SqlQuote(text, true);
    return text;
}

}  // namespace

std::unique_ptr<pqxx::connection> ServiceConnection(const char* host, const char* dbname, CTextScrambler* pFirst) {
    pqxx::connection* raw = nullptr;
    OpenDatabaseConnection(&raw, host, dbname, pFirst, 0);
    return std::unique_ptr<pqxx::connection>(raw);
}

void QueryActiveUsers(pqxx::result* pResult, pqxx::transaction_base* pTrans, const char* dbname) {
    // The thrown value is a plain int, so a handler for std::exception does not catch it.
    if (!pResult || !pTrans || Missing(dbname)) throw -1;
    // People's sessions only: background workers (autovacuum) have no role. The kind of a
    // session of another role is hidden from the service account (NULL), and such a session
    // counts; where the kind shows, only client sessions do.
    std::string sql;
    // GROUP BY leaves one row per role, so two client sessions of the same role count as 1. The
    // asking session is in pg_stat_activity too: when pTrans itself is connected to dbname, its
    // own role is part of the count.
    FormatString(sql,
                 "SELECT count(*) AS active_users FROM (SELECT usesysid FROM pg_stat_activity WHERE datname = %s "
                 "AND usesysid IS NOT NULL AND coalesce(backend_type, 'client backend') = 'client backend' "
                 "GROUP BY usesysid) AS stat;",
                 Literal(dbname).c_str());
    *pResult = pTrans->exec(sql);
}

// The sort key is a boolean and true sorts above false, so DESC puts the tables that are not
// user_menus first and user_menus last; relname then orders the rest. Relkinds 'r' and 'p' are
// ordinary and partitioned tables, so views and sequences stay out.
void QueryArchiveTables(pqxx::result* pResult, pqxx::transaction_base* pTrans) {
    if (!pResult || !pTrans) throw -1;
    // From the catalog, not information_schema: that view hides the tables the account may not
    // read, and an archive without them would look complete.
    *pResult = pTrans->exec(
        "SELECT c.relname AS table_name, has_table_privilege(c.oid, 'SELECT') AS readable "
        "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') "
        "ORDER BY c.relname <> 'user_menus' DESC, c.relname;");
}

void DropUserMenusForeignKey(pqxx::transaction_base* pTrans) {
    if (!pTrans) throw -1;
    // There is no IF EXISTS, so a database without this constraint makes the statement throw.
    pTrans->exec("ALTER TABLE user_menus DROP CONSTRAINT user_menus_users_fk;");
}

void AddUserMenusForeignKey(pqxx::transaction_base* pTrans) {
    if (!pTrans) throw -1;
    // The server checks the rows already present when the key is added: a user_menus row whose
    // user_id has no matching usercode in users makes this throw. A NULL user_id passes under
    // MATCH SIMPLE.
    pTrans->exec(
        "ALTER TABLE user_menus ADD CONSTRAINT user_menus_users_fk FOREIGN KEY (user_id) REFERENCES users "
        "(usercode) MATCH SIMPLE ON UPDATE CASCADE ON DELETE CASCADE;");
}

void DropDatabase(const char* host, const char* dbname, CTextScrambler* pFirst) {
    if (Missing(host) || Missing(dbname)) throw -1;
    // The server does not drop the database a session is connected to, so this connection names no
    // database.
    auto conn = ServiceConnection(host, nullptr, pFirst);
    // DROP DATABASE cannot run inside a transaction block, so pqxx::work would not do here.
    pqxx::nontransaction t(*conn);
    std::string sql;
    FormatString(sql, "DROP DATABASE %s;", SqlQuoteIdent(dbname).c_str());
    t.exec(sql);
}

// The transaction's connection must not be to oldName, because the server refuses to rename the
// current database or one that other sessions use.
void RenameOtherDatabase(pqxx::transaction_base* pTrans, const char* oldName, const char* newName) {
    if (!pTrans || Missing(oldName) || Missing(newName)) throw -1;
    std::string sql;
    FormatString(sql, "ALTER DATABASE %s RENAME TO %s;", SqlQuoteIdent(oldName).c_str(),
                 SqlQuoteIdent(newName).c_str());
    pTrans->exec(sql);
}

void RenameCurrentDatabase(const char* host, const char* oldName, const char* newName,
                           pqxx::connection** ppConnection, CTextScrambler* pFirst) {
    // The new name is checked before the statement, not after it.
    if (Missing(host) || Missing(oldName) || Missing(newName) || !ppConnection) throw -1;
    {
        // The inner block ends the transaction and then the server-level connection before the
        // database is opened under its new name.
        auto conn = ServiceConnection(host, nullptr, pFirst);
        pqxx::nontransaction t(*conn);
        RenameOtherDatabase(&t, oldName, newName);
    }
    OpenDatabaseConnection(ppConnection, host, newName, pFirst, 0);
}

NotAdministrator::NotAdministrator(const std::string& database)
    : std::runtime_error("Нямате права на администратор в базата данни \"" + database +
                         "\". Архивиране, преименуване, изтриване и зареждане от архив са само за "
                         "администраторите на фирмата с това име и парола."),
      m_database(database) {}

std::optional<AdministratorLogin> SessionAdministrator(const SessionPlace& s) {
    // The position remembered from login only saves a query when it is not 1. The query below
    // decides, so a user who has lost the position since logging in is refused.
    if (!s.connection || !*s.connection || s.userPosition != 1) return std::nullopt;
    // A pqxx connection carries one transaction at a time, so the caller must have none open on
    // the session's connection. This one ends on return, which lets RenameCompanyDatabase start
    // its own there.
    pqxx::nontransaction t(**s.connection);
    const pqxx::result rows = t.exec_params(
        "SELECT username, spassword FROM users WHERE usercode = $1 AND userposition = 1 AND username IS NOT NULL "
        "AND spassword IS NOT NULL",
        static_cast<long>(s.userCode));
    if (rows.size() != 1) return std::nullopt;
    return AdministratorLogin{rows[0][0].as<std::string>(), rows[0][1].as<std::string>()};
}

bool IsAdministratorOf(const std::string& host, const std::string& name, const AdministratorLogin& login,
                       CTextScrambler* pFirst) {
    // Opened outside the try block, so a failed connect reaches the caller instead of reading as
    // "not an administrator". The connection closes on return and does not stand in the way of a
    // later rename or drop of that database.
    const std::unique_ptr<pqxx::connection> conn = ServiceConnection(host.c_str(), name.c_str(), pFirst);
    try {
        pqxx::nontransaction t(*conn);
        // The digest is compared without regard to case ("ab12" matches "AB12"), the user name
        // exactly.
        return !t.exec_params("SELECT 1 FROM users WHERE username = $1 AND upper(spassword) = upper($2) AND "
                              "userposition = 1",
                              login.user, login.digest)
                    .empty();
    } catch (const pqxx::sql_error& e) {
        // Not a company database: no users table of that form, or one the service account may
        // not read.
        if (HasSqlState(e, sqlstate::kUndefinedTable) || HasSqlState(e, sqlstate::kUndefinedColumn) ||
            HasSqlState(e, sqlstate::kInsufficientPrivilege))
            return false;
        throw;
    }
}

void RequireAdministrator(const SessionPlace& s, const std::string& name, CTextScrambler* pFirst) {
    const std::string own = s.database ? *s.database : std::string();
    const std::optional<AdministratorLogin> login = SessionAdministrator(s);
    if (!login) throw NotAdministrator(own);
    // The session's own database needs no second connection, since SessionAdministrator has just
    // read the same table. The exception names the database where the right is missing: own above,
    // the target here.
    if (name != own && !IsAdministratorOf(s.server, name, *login, pFirst)) throw NotAdministrator(name);
}

bool DeleteCompanyDatabase(SessionPlace& s, const std::string& name, CTextScrambler* pFirst) {
    if (!s.connection || !s.database || name.empty()) throw -1;
    // Must come before the session is closed, because the login is read over that connection.
    RequireAdministrator(s, name, pFirst);
    bool closed = false;
    if (*s.connection && name == *s.database) {
        // The server refuses to drop a database that still has sessions, so the session's own goes
        // first.
        delete *s.connection;
        *s.connection = nullptr;
        closed = true;
    }
    DropDatabase(s.server.c_str(), name.c_str(), pFirst);
    return closed;
}

RenameOutcome RenameCompanyDatabase(SessionPlace& s, const std::string& oldName, const std::string& newName,
                                    CTextScrambler* pFirst) {
    if (!s.connection || !s.database || oldName.empty()) throw -1;
    if (s.userPosition != 1) throw NotAdministrator(*s.database);
    // Tested before the name rule, so leaving an existing name as it is succeeds even if that name
    // would not be accepted as a new one.
    if (newName == oldName) return RenameOutcome::kUnchanged;
    if (const std::string problem = NewDatabaseNameProblem(newName); !problem.empty())
        throw std::invalid_argument(problem);
    // RequireAdministrator throws without a session, so this outcome has to be decided before it.
    if (!*s.connection) return RenameOutcome::kNoSession;
    RequireAdministrator(s, oldName, pFirst);
    if (oldName == *s.database) {
        // The old connection would block the rename, and RenameCurrentDatabase overwrites the
        // pointer without deleting what it held.
        delete *s.connection;
        *s.connection = nullptr;
        RenameCurrentDatabase(s.server.c_str(), oldName.c_str(), newName.c_str(), s.connection, pFirst);
        *s.database = newName;
        return RenameOutcome::kRenamed;
    }
    pqxx::nontransaction t(**s.connection);
    RenameOtherDatabase(&t, oldName.c_str(), newName.c_str());
    return RenameOutcome::kRenamed;
}

bool ReopenSessionIfClosed(SessionPlace& s, CTextScrambler* pFirst) {
    if (!s.connection) return false;
    // Looks at the pointer alone; a connection the server has dropped still counts as open.
    if (*s.connection) return true;
    if (!s.database || s.database->empty() || s.server.empty()) return false;
    pqxx::connection* conn = nullptr;
    try {
        // Connects into a local pointer, so the session's own stays null unless the connect
        // succeeds.
        OpenDatabaseConnection(&conn, s.server.c_str(), s.database->c_str(), pFirst, 0);
    } catch (...) {
        delete conn;
        return false;
    }
    *s.connection = conn;
    return true;
}
