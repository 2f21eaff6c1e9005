// Archive of a company database into one gzip-compressed plain SQL file of data-only dumps, and
// its restore into a new company database built from the schema script. No window code here.
//
// Failures throw: pqxx exceptions from the server; pqxx::sql_error(message, statement text) for
// a tool or a load that ended with an error (message = the first bytes of its output, UTF-8);
// ToolRunError when a tool cannot be started or waited for; ArchiveRefused and DumpFormError for
// an archive a restore does not take; std::runtime_error for file errors. Texts in Bulgarian.
#pragma once
#include "dbmaint/tools.h"
#include "platform/win/wintypes.h"

#include <pqxx/pqxx>

#include <memory>
#include <stdexcept>
#include <string>

class CTextScrambler;

// Progress texts (UTF-8) of a running archive or restore.
class MaintenanceProgress {
public:
    virtual ~MaintenanceProgress() = default;
    virtual void Status(const std::string& utf8) = 0;
};

// "%s_%s.sql" of the database name and the moment as "%d.%m.%Y-%H_%M_%S". A '/' of the name
// becomes '_', so the proposal stays one file name. The name is cut (at a whole character) so
// that the database a restore of the archive makes gets a name a company may have.
std::string ArchiveFileName(const std::string& dbname, const SYSTEMTIME& moment);

// The archive a chosen save path makes: path + ".gz"; a chosen "x.sql.gz" (an existing archive
// picked in the dialog) stands for "x.sql".
std::string ArchivePathFor(const std::string& chosenPath);

// Why an archive at this path (the .gz) could not be restored under the name it would give, in
// Bulgarian; "" when it could.
std::string ArchiveNameProblem(const std::string& archivePath);

// Archives database dbname into ArchivePathFor(chosenPath) (never over an existing one): every
// table of the schema, taken from the catalog and read in one snapshot by one pg_dump, piped
// into gzip. A table another session holds locked makes the dump give up after
// ctx.lockWaitTimeout seconds, naming it. chosenPath, the name the user chose and agreed to
// replace, is removed only once the archive is complete, and only when it is not the archive's
// own name: no other file is ever removed. When the dump fails because the service account
// may not read some tables, the error names them; conn is used to find them (it stays open), or
// null to open a connection of its own. On failure no archive file of this run remains and the
// work files are removed.
void ArchiveDatabase(const ToolContext& ctx, pqxx::connection* conn, const std::string& dbname,
                     const std::string& chosenPath, CTextScrambler* pFirst, MaintenanceProgress* progress);

// The database an archive restores into: the file name without its folder and its last 7
// characters (".sql.gz"). "" when nothing usable remains ("", "." or "..").
std::string ArchiveDatabaseName(const std::string& archivePath);

// A restore refused for what the archive or its name is, with the reason in Bulgarian.
// Thrown by Check before anything changes; the form of the archive's SQL is refused as
// DumpFormError (dbmaint/dump_reader.h), also by Load when the file changed meanwhile.
class ArchiveRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One restore. Check looks at the archive and its name; Prepare creates a database of a
// temporary name from template0 with the schema script; Load fills it from the archive and
// only then gives it the archive's name. Whatever fails, the object drops the temporary
// database again when it goes; one that a killed restore left behind is dropped by the next
// Prepare. A database that existed before is never touched.
//
// The temporary database is named kRestoreNamePrefix and 12 hex digits, which no company name
// may start with; it carries a mark of the run inside it, and the run holds an advisory lock on
// its name from before it is created until it has its final name, on a connection to the server
// database of its workstation's settings. Only a database of that exact name form, owned by the
// service account, marked, and whose lock no session holds in any database of the server, counts
// as left over: a restore still running is never taken for a dead one, whatever server database
// each workstation uses.
class ArchiveRestore {
public:
    ArchiveRestore(const ToolContext& ctx, const std::string& archivePath, CTextScrambler* pFirst,
                   CTextScrambler* pSecond);
    ~ArchiveRestore();
    ArchiveRestore(const ArchiveRestore&) = delete;
    ArchiveRestore& operator=(const ArchiveRestore&) = delete;

    const std::string& DatabaseName() const { return m_dbname; }
    // The database being filled; "" before Prepare created it.
    const std::string& TemporaryName() const { return m_tempName; }
    bool Created() const { return m_created; }
    bool Done() const { return m_done; }

    // Before anything changes: the name the archive gives must follow the name rule of company
    // databases, and no database may have it (pqxx::sql_error, as the server words it); the file
    // must be there, gzip, and hold a whole dump of our form (ArchiveRefused, DumpFormError).
    void Check(MaintenanceProgress* progress = nullptr);
    // Checks first when Check has not run. Drops what killed restores left, prepares the server,
    // creates the temporary database and runs the schema script on it, without the foreign key
    // from user_menus to users.
    void Prepare();
    // Streams the archive through gzip into the temporary database: only the statements of
    // our form, loaded by this process over its own connection, in one transaction that commits
    // only when the archive ended as a whole dump. Puts the foreign key back and renames the
    // database to its name. Nothing decompressed is written to disk.
    void Load(MaintenanceProgress* progress);
    // Removes the work files and, unless the restore is done, drops the database it created.
    // Never throws; the destructor calls it.
    void Finish();

private:
    ToolContext m_ctx;
    std::string m_archivePath;
    std::string m_dbname;
    std::string m_tempName;
    CTextScrambler* m_pFirst;
    CTextScrambler* m_pSecond;
    std::unique_ptr<pqxx::connection> m_conn;    // to the temporary database
    std::unique_ptr<pqxx::connection> m_server;  // holds the restore's lock
    bool m_checked = false;
    bool m_created = false;
    bool m_done = false;
    bool m_finished = false;
};
