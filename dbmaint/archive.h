// Archive of a company database into one gzip-compressed plain SQL file of data-only dumps, and
// its restore into a new company database built from the schema script. No window code here.
//
// Failures throw: pqxx exceptions from the server; pqxx::sql_error(message, statement text) for
// a tool that ended with an error (message = the first bytes of its output, UTF-8);
// ToolRunError when a tool cannot be started or waited for; std::runtime_error for file errors.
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
// becomes '_', so the proposal stays one file name.
std::string ArchiveFileName(const std::string& dbname, const SYSTEMTIME& moment);

// Archives database dbname into archivePath + ".gz" (never over an existing one): every table
// of the schema, taken from the catalog and read in one snapshot by one pg_dump, piped into
// gzip. archivePath itself, the name the user chose, is removed when it exists. When the dump
// fails because the service account may not read some tables, the error names them; conn is
// used to find them (it stays open), or null to open a connection of its own. On failure no
// archive file of this run remains and the work files are removed.
void ArchiveDatabase(const ToolContext& ctx, pqxx::connection* conn, const std::string& dbname,
                     const std::string& archivePath, CTextScrambler* pFirst, MaintenanceProgress* progress);

// The database an archive restores into: the file name without its folder and its last 7
// characters (".sql.gz"). "" when nothing usable remains ("", "." or "..").
std::string ArchiveDatabaseName(const std::string& archivePath);

// A restore whose database name the server would cut.
class DatabaseNameTooLong : public std::length_error {
public:
    explicit DatabaseNameTooLong(const std::string& name)
        : std::length_error("database name longer than 63 bytes: " + name), m_name(name) {}
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

// One restore: Prepare creates a database of a temporary name with the schema script, Load
// fills it from the archive and only then gives it the archive's name. Whatever fails, the
// object drops the temporary database again when it goes; one that a killed restore left
// behind is dropped by the next Prepare. A database that existed before is never touched.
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

    // Refuses a name that exists already (pqxx::sql_error, as the server words it) or that the
    // server would cut (DatabaseNameTooLong); std::invalid_argument for a file name that gives
    // no database name. Then creates the temporary database (the server prepared first) and
    // runs the schema script on it, without the foreign key from user_menus to users.
    void Prepare();
    // Streams the archive through gzip into psql, puts the foreign key back and renames the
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
    pqxx::connection* m_conn = nullptr;  // to the temporary database
    std::unique_ptr<pqxx::connection> m_server;  // holds the restore's lock
    bool m_created = false;
    bool m_done = false;
    bool m_finished = false;
};
