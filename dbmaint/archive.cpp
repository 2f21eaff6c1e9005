#include "dbmaint/archive.h"

#include "common/codepage.h"
#include "common/dates.h"
#include "common/format.h"
#include "common/resbuf.h"
#include "dbmaint/db_admin.h"
#include "dbmaint/dump_reader.h"
#include "platform/win/clock.h"
#include "server/server_backend.h"
#include "server/server_settings.h"
#include "server/sql_state.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libpq-fe.h>
#include <pqxx/largeobject>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kMomentPattern[] = "%d.%m.%Y-%H_%M_%S";
const char kMomentExample[] = "_16.12.2026-00_45_00";  // what the proposal adds to the name

std::string Moment(const SYSTEMTIME& st) {
    std::string out;
    FormatDate(st, kMomentPattern, out);
    return out;
}

// A file descriptor closed with its owner.
struct OwnedFd {
    int fd = -1;
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// After a failed dump: the tables the service account may not read, named in one error. A
// failure to find out leaves the tool's own text to be shown.
void ThrowForUnreadableTables(const ToolContext& ctx, pqxx::connection* conn, const std::string& dbname,
                              CTextScrambler* pFirst) {
    std::vector<std::string> unreadable;
    try {
        std::unique_ptr<pqxx::connection> own;
        if (!conn) {
            own = ServiceConnection(ctx.host.c_str(), dbname.c_str(), pFirst);
            conn = own.get();
        }
        pqxx::nontransaction t(*conn);
        pqxx::result rows;
        QueryArchiveTables(&rows, &t);
        for (const auto& row : rows)
            if (!row["readable"].as<bool>()) unreadable.push_back(row["table_name"].as<std::string>());
    } catch (...) {
        return;
    }
    if (unreadable.empty()) return;
    std::string names;
    for (const auto& name : unreadable) names += (names.empty() ? "" : ", ") + name;
    throw pqxx::sql_error("Служебният потребител няма право да чете таблиците: " + names,
                          "Грешка при четене на данните.");
}

// What the dump reads, held for it: every table of the schema locked for reading in a
// transaction of our own, and that transaction's snapshot, which the dump takes over. The locks
// are taken here, over a connection that sees the server's error codes, so that a table another
// session keeps locked past the wait is known by its code (in whatever language the server
// answers) and named; tables the service account may not read are named before anything is
// locked. The snapshot lives as long as the object.
class DumpSnapshot {
public:
    DumpSnapshot(const ToolContext& ctx, pqxx::connection* conn, const std::string& dbname, CTextScrambler* pFirst)
        : m_conn(ServiceConnection(ctx.host.c_str(), dbname.c_str(), pFirst)),
          m_tables(Tables(*m_conn)),
          m_t(*m_conn) {
        for (const auto& row : m_tables)
            if (!row["readable"].as<bool>()) ThrowForUnreadableTables(ctx, conn, dbname, pFirst);
        // Nothing in the transaction reads before the locks are had: its snapshot, taken by the
        // export, sees no change that a lock would have kept out.
        m_t.exec("SET LOCAL lock_timeout = " + std::to_string(ctx.lockWaitTimeout * 1000UL));
        for (const auto& row : m_tables) {
            const std::string table = row["table_name"].as<std::string>();
            try {
                m_t.exec("LOCK TABLE public." + SqlQuoteIdent(table) + " IN ACCESS SHARE MODE;");
            } catch (const pqxx::sql_error& e) {
                if (HasSqlState(e, sqlstate::kLockNotAvailable))
                    throw pqxx::sql_error("Таблицата public." + table +
                                              " е заключена от друга връзка към базата данни и архивът не я получи за " +
                                              std::to_string(ctx.lockWaitTimeout) +
                                              " секунди. Архивирането е прекратено; опитайте отново по-късно.",
                                          "Грешка при четене на данните.", sqlstate::kLockNotAvailable);
                if (HasSqlState(e, sqlstate::kInsufficientPrivilege)) ThrowForUnreadableTables(ctx, conn, dbname, pFirst);
                throw;
            }
        }
        m_id = m_t.exec("SELECT pg_catalog.pg_export_snapshot()")[0][0].as<std::string>();
    }
    const std::string& Id() const { return m_id; }

private:
    static pqxx::result Tables(pqxx::connection& conn) {
        pqxx::nontransaction t(conn);
        pqxx::result tables;
        QueryArchiveTables(&tables, &t);
        return tables;
    }

    std::unique_ptr<pqxx::connection> m_conn;
    pqxx::result m_tables;
    pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> m_t;
    std::string m_id;
};

void Report(MaintenanceProgress* progress, const char* text) {
    if (progress) progress->Status(text);
}

// Removes the archive of a run that did not complete, on every way out.
struct ArchiveCleanup {
    std::string archivePath;  // set once this run created it
    bool done = false;
    ~ArchiveCleanup() {
        if (!done) RemoveQuietly(archivePath);
    }
};

}  // namespace

std::string ArchiveFileName(const std::string& dbname, const SYSTEMTIME& moment) {
    std::string name = dbname;
    for (char& c : name)
        if (c == '/') c = '_';
    // The restore names its database after the file less ".sql.gz": name and moment must fit
    // a company name.
    const std::size_t room = kMaxDatabaseNameBytes - (sizeof kMomentExample - 1);
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    std::string out;
    FormatString(out, "%s_%s.sql", name.c_str(), Moment(moment).c_str());
    return out;
}

std::string ArchivePathFor(const std::string& chosenPath) {
    return (EndsWith(chosenPath, ".sql.gz") ? chosenPath.substr(0, chosenPath.size() - 3) : chosenPath) + ".gz";
}

std::string ArchiveNameProblem(const std::string& archivePath) {
    const std::string name = ArchiveDatabaseName(archivePath);
    const std::string problem = NewDatabaseNameProblem(name);
    if (problem.empty()) return problem;
    std::string file = archivePath.substr(archivePath.find_last_of('/') + 1);
    return "Зареждането от архив дава на базата данни името на файла без последните 7 знака (\".sql.gz\"): \"" +
           name + "\" за файла \"" + file + "\". " + problem;
}

void ArchiveDatabase(const ToolContext& ctx, pqxx::connection* conn, const std::string& dbname,
                     const std::string& chosenPathIn, CTextScrambler* pFirst, MaintenanceProgress* progress) {
    if (dbname.empty() || chosenPathIn.empty()) throw -1;
    const std::string chosenPath = fs::absolute(chosenPathIn).string();
    const std::string packedPath = ArchivePathFor(chosenPath);

    ToolLogin login(ctx);
    const ToolOutputFile outputFile(ctx);
    const std::string& output = outputFile.Path();
    ArchiveCleanup cleanup;

    // An existing archive is never overwritten, and nothing else is removed before it exists.
    OwnedFd archive;
    archive.fd = ::open(packedPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (archive.fd < 0)
        throw pqxx::sql_error(errno == EEXIST ? "Архивът вече съществува: " + packedPath
                                              : "Файлова грешка: " + packedPath + ": " + std::strerror(errno),
                              "Грешка при компресиране.");
    cleanup.archivePath = packedPath;

    // One pg_dump takes every table of the schema from the catalog and reads them all in the one
    // snapshot they were locked for, so rows committed meanwhile are in none of the tables or in
    // all; it orders them so that users comes before user_menus. Its output goes through a pipe
    // straight into gzip: nothing uncompressed reaches the disk.
    DWORD dumpCode = 0, compressCode = 0;
    {
        const DumpSnapshot snapshot(ctx, conn, dbname, pFirst);
        ToolPipe pipe;
        RunningTool dump(Tool::kDump, ctx, &login,
                         {ctx.pgDump, "--no-password", "--dbname=" + ctx.ToolConnString(dbname), "--encoding=UTF8",
                          "--format=p", "--data-only", "--schema=public", "--snapshot=" + snapshot.Id(),
                          "--lock-wait-timeout=" + std::to_string(ctx.lockWaitTimeout * 1000UL)},
                         output, -1, pipe.WriteEnd());
        RunningTool gzip(Tool::kCompress, ctx, nullptr, {ctx.gzip, "-c"}, output, pipe.ReadEnd(), archive.fd);
        pipe.Close();
        Report(progress, "Компресиране на архива...");
        dumpCode = dump.Wait();
        compressCode = gzip.Wait();
    }
    // A failing gzip takes pg_dump down with a broken pipe; name the cause.
    if (compressCode != 0) throw pqxx::sql_error("Файлова грешка: " + ReadToolOutput(output), "Грешка при компресиране.");
    if (dumpCode != 0) {
        const std::string text = ReadToolOutput(output);
        ThrowForUnreadableTables(ctx, conn, dbname, pFirst);
        throw pqxx::sql_error(text, "Грешка при четене на данните.");
    }
    const int fd = archive.fd;
    archive.fd = -1;
    // A backup is worth the wait for the disk.
    const bool synced = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced)
        throw std::runtime_error("архивът " + packedPath + " не може да бъде записан: " + std::strerror(errno));
    cleanup.done = true;
    // The user agreed to replace the file at the chosen name; a chosen .sql.gz is the archive
    // itself, and then nothing else goes (a sibling .sql is the user's own).
    if (chosenPath != packedPath) RemoveQuietly(chosenPath);
    Report(progress, "Архивирането приключи");
}

std::string ArchiveDatabaseName(const std::string& archivePath) {
    std::string name = archivePath;
    std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    name = name.size() > 7 ? name.substr(0, name.size() - 7) : std::string();
    if (name == "." || name == "..") name.clear();
    return name;
}

namespace {

constexpr std::size_t kRestoreSuffixDigits = 12;
const char kMarkSchema[] = "zmt_restore_run";  // inside the temporary database, gone before its rename
constexpr int32_t kRestoreLockClass = 0x7A6D7472;  // "zmtr"

bool TemporaryRestoreName(const std::string& name) {
    const std::size_t prefix = std::strlen(kRestoreNamePrefix);
    return name.size() == prefix + kRestoreSuffixDigits && name.compare(0, prefix, kRestoreNamePrefix) == 0 &&
           name.find_first_not_of("0123456789abcdef", prefix) == std::string::npos;
}

// A name of that form for a new restore: random, so runs on several machines do not meet.
std::string NewTemporaryRestoreName() {
    unsigned char bytes[kRestoreSuffixDigits / 2];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes))
        throw std::runtime_error("не може да се прочете /dev/urandom");
    static const char kHex[] = "0123456789abcdef";
    std::string name = kRestoreNamePrefix;
    for (unsigned char b : bytes) {
        name += kHex[b >> 4];
        name += kHex[b & 15];
    }
    return name;
}

std::string RestoreLock(pqxx::transaction_base& t, const char* function, const std::string& tempName) {
    return std::string("SELECT ") + function + "(" + std::to_string(kRestoreLockClass) + ", hashtext(" +
           t.quote(tempName) + "))";
}

// Whether a database carries the mark a restore of ours put into it when it created it.
bool CarriesRestoreMark(const ToolContext& ctx, CTextScrambler* pFirst, const std::string& name) {
    try {
        const std::unique_ptr<pqxx::connection> conn = ServiceConnection(ctx.host.c_str(), name.c_str(), pFirst);
        pqxx::nontransaction t(*conn);
        const auto rows = t.exec(std::string("SELECT name FROM ") + kMarkSchema + ".mark");
        return rows.size() == 1 && rows[0][0].as<std::string>() == name;
    } catch (const std::exception&) {
        return false;
    }
}

// Whether a restore is still filling that temporary database: its run holds its lock. Advisory
// locks belong to the database of the session that takes them, and each workstation takes its
// lock on a connection to its own server database: look for it in every database.
bool RestoreAlive(pqxx::transaction_base& t, const std::string& tempName) {
    return !t.exec("SELECT 1 FROM pg_catalog.pg_locks WHERE locktype = 'advisory' AND granted AND objsubid = 2 AND "
                   "classid::bigint = " + std::to_string(kRestoreLockClass) +
                   " AND objid::bigint = (hashtext(" + t.quote(tempName) +
                   ")::bigint + 4294967296) % 4294967296 AND pid <> pg_backend_pid()")
                .empty();
}

// Drops the databases that killed restores left behind, and only those: of the exact name
// form, owned by the service account, marked inside, and with their run's lock free in every
// database of the server. The lock is taken here too, so that two restores on the same server
// database do not both take one leftover for theirs.
void DropRestoreLeftovers(const ToolContext& ctx, CTextScrambler* pFirst, pqxx::connection& server) {
    pqxx::nontransaction t(server);
    const auto rows = t.exec(
        "SELECT datname FROM pg_catalog.pg_database WHERE NOT datistemplate AND datdba = "
        "(SELECT oid FROM pg_catalog.pg_roles WHERE rolname = current_user)");
    for (const auto& row : rows) {
        const std::string name = row[0].as<std::string>();
        if (!TemporaryRestoreName(name)) continue;
        if (!t.exec(RestoreLock(t, "pg_try_advisory_lock", name))[0][0].as<bool>()) continue;
        if (!RestoreAlive(t, name) && CarriesRestoreMark(ctx, pFirst, name)) {
            try {
                // Sessions of the dead run may linger on it until the server notices.
                t.exec("DROP DATABASE " + SqlQuoteIdent(name) + " WITH (FORCE);");
            } catch (const pqxx::sql_error&) {
                // the next restore tries again
            }
        }
        t.exec(RestoreLock(t, "pg_advisory_unlock", name));
    }
}

bool DatabaseExists(pqxx::connection& server, const std::string& name) {
    pqxx::nontransaction t(server);
    return !t.exec("SELECT 1 FROM pg_database WHERE datname = " + t.quote(name)).empty();
}

void ThrowExists(const std::string& name) {
    throw pqxx::sql_error("database " + SqlQuoteIdent(name) + " already exists", "", sqlstate::kDuplicateDatabase);
}

// Decompresses the archive with gzip into the reader, which sees the whole stream and its end.
// Refused when gzip finds the file damaged.
void StreamArchive(const ToolContext& ctx, const std::string& path, DumpReader& reader) {
    const ToolOutputFile outputFile(ctx);
    const std::string& output = outputFile.Path();
    ToolPipe pipe;
    RunningTool unpack(Tool::kDecompress, ctx, nullptr, {ctx.gzip, "-dc", "--", path}, output, -1, pipe.WriteEnd());
    pipe.CloseWriteEnd();
    std::vector<char> buffer(256 * 1024);
    auto next = [&]() {
        for (;;) {
            const ssize_t n = ::read(pipe.ReadEnd(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::runtime_error(std::string("архивът не може да бъде прочетен: ") + std::strerror(errno));
            return static_cast<std::size_t>(n);
        }
    };
    auto damaged = [&] {
        return ArchiveRefused("Архивът \"" + path + "\" е повреден (gzip: " + ReadToolOutput(output) + ").");
    };
    try {
        while (const std::size_t n = next()) reader.Feed(buffer.data(), n);
    } catch (const DumpFormError&) {
        // A damaged file reads as garbage before gzip says so at its end: its word comes first.
        while (next()) {
        }
        if (unpack.Wait() != 0) throw damaged();
        throw;
    }
    if (unpack.Wait() != 0) throw damaged();
    reader.Finish();
}

// libpq's own connection under a transaction: COPY data goes to the server as it comes, in
// pieces, and the server's count of the rows it copied comes back.
struct RawConnection : pqxx::largeobject {
    static PGconn* Of(const pqxx::dbtransaction& t) { return raw_connection(t); }
};

// "line N" of the server's context of a COPY error, as a line of the archive; "" without one.
std::string ArchiveLineOfCopyError(const PGresult* result, long headerLine) {
    const char* context = PQresultErrorField(result, PG_DIAG_CONTEXT);
    if (!context) return std::string();
    const char* at = std::strstr(context, ", line ");
    if (!at) return std::string();
    const long line = std::strtol(at + 7, nullptr, 10);
    return line > 0 ? "\nред " + std::to_string(headerLine + line) + " на архива" : std::string();
}

// Loads what the reader hands on into the temporary database, and only into its tables of
// public: the names come from its catalogue, the statements are our own. Each block's rows
// must be the rows the server copied.
class ArchiveLoader : public DumpSink {
public:
    explicit ArchiveLoader(pqxx::dbtransaction& t) : m_t(t), m_raw(RawConnection::Of(t)) {
        for (const auto& row : t.exec("SELECT c.relname, c.relkind FROM pg_catalog.pg_class c JOIN "
                                      "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = "
                                      "'public' AND c.relkind IN ('r', 'p', 'S')"))
            (row[1].as<std::string>() == "S" ? m_sequences : m_tables).insert(row[0].as<std::string>());
    }
    void BeginCopy(const std::string& table, const std::vector<std::string>& columns, long line) override {
        if (!m_tables.count(table)) throw DumpFormError(line, "таблица " + table + " не е от базата данни на фирма");
        m_statement = "COPY public." + SqlQuoteIdent(table);
        for (std::size_t i = 0; i < columns.size(); ++i)
            m_statement += (i ? ", " : " (") + SqlQuoteIdent(columns[i]) + (i + 1 == columns.size() ? ")" : "");
        m_statement += " FROM STDIN";
        m_table = table;
        m_headerLine = line;
        PGresult* result = PQexec(m_raw, m_statement.c_str());
        const bool started = PQresultStatus(result) == PGRES_COPY_IN;
        const std::string error = started ? std::string() : ErrorOf(result);
        const std::string code = started ? std::string() : CodeOf(result);
        PQclear(result);
        if (!started) {
            Drain();
            throw pqxx::sql_error(error, m_statement, code.c_str());
        }
        m_copying = true;
    }
    void CopyData(const char* data, std::size_t size) override {
        if (PQputCopyData(m_raw, data, static_cast<int>(size)) != 1)
            throw pqxx::broken_connection(PQerrorMessage(m_raw));
    }
    void EndCopy(long rows, long line) override {
        m_copying = false;
        if (PQputCopyEnd(m_raw, nullptr) != 1) throw pqxx::broken_connection(PQerrorMessage(m_raw));
        std::string error, code;
        long copied = -1;
        while (PGresult* result = PQgetResult(m_raw)) {
            if (PQresultStatus(result) == PGRES_COMMAND_OK) {
                copied = std::strtol(PQcmdTuples(result), nullptr, 10);
            } else if (error.empty()) {
                error = ErrorOf(result) + ArchiveLineOfCopyError(result, m_headerLine);
                code = CodeOf(result);
            }
            PQclear(result);
        }
        if (!error.empty()) throw pqxx::sql_error(error, m_statement, code.c_str());
        if (copied != rows)
            throw DumpFormError(line, "сървърът прочете " + std::to_string(copied) + " реда от данните на таблица " +
                                          m_table + " (редове " + std::to_string(m_headerLine + 1) + "-" +
                                          std::to_string(line - 1) + "), а в архива те са " + std::to_string(rows));
    }
    ~ArchiveLoader() override {
        // A block left open by a refusal: the server drops what it got, and the transaction
        // can be rolled back.
        if (m_copying) {
            PQputCopyEnd(m_raw, "архивът е отказан");
            Drain();
        }
    }
    void SetSequence(const DumpSequenceValue& v) override {
        if (v.column.empty()) {
            if (!m_sequences.count(v.relation))
                throw DumpFormError(v.line, "последователност " + v.relation + " не е от базата данни на фирма");
            m_t.exec_params("SELECT pg_catalog.setval($1::regclass, $2::bigint, $3)", "public." + SqlQuoteIdent(v.relation),
                            v.value, v.called);
        } else {
            if (!m_tables.count(v.relation))
                throw DumpFormError(v.line, "таблица " + v.relation + " не е от базата данни на фирма");
            m_t.exec_params("SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence($1, $2), $3::bigint, $4)",
                            "public." + SqlQuoteIdent(v.relation), v.column, v.value, v.called);
        }
    }

private:
    static std::string ErrorOf(const PGresult* result) {
        const char* text = PQresultErrorMessage(result);
        return text && *text ? text : "COPY не започна";
    }
    static std::string CodeOf(const PGresult* result) {
        const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        return code ? code : "";
    }
    void Drain() {
        while (PGresult* result = PQgetResult(m_raw)) PQclear(result);
    }

    pqxx::dbtransaction& m_t;
    PGconn* m_raw;
    std::set<std::string> m_tables, m_sequences;
    std::string m_statement, m_table;
    long m_headerLine = 0;
    bool m_copying = false;
};

}  // namespace

ArchiveRestore::ArchiveRestore(const ToolContext& ctx, const std::string& archivePath, CTextScrambler* pFirst,
                               CTextScrambler* pSecond)
    : m_ctx(ctx), m_archivePath(archivePath), m_dbname(ArchiveDatabaseName(archivePath)), m_pFirst(pFirst),
      m_pSecond(pSecond) {}

ArchiveRestore::~ArchiveRestore() { Finish(); }

void ArchiveRestore::Check(MaintenanceProgress* progress) {
    // What killed runs left: a password file of theirs must not outlive them.
    RemoveStaleWorkFiles(m_ctx.workFolder);
    if (const std::string problem = ArchiveNameProblem(m_archivePath); !problem.empty()) throw ArchiveRefused(problem);
    struct stat st;
    if (::stat(m_archivePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(m_archivePath.c_str(), R_OK) != 0)
        throw ArchiveRefused("Файлът \"" + m_archivePath + "\" не съществува или не може да бъде прочетен.");
    unsigned char magic[2] = {};
    {
        std::ifstream in(m_archivePath, std::ios::binary);
        in.read(reinterpret_cast<char*>(magic), sizeof magic);
    }
    if (magic[0] != 0x1F || magic[1] != 0x8B)
        throw ArchiveRefused("Файлът \"" + m_archivePath + "\" не е архив, компресиран с gzip.");
    if (!m_server) m_server = ServiceConnection(m_ctx.host.c_str(), nullptr, m_pFirst);
    if (DatabaseExists(*m_server, m_dbname)) ThrowExists(m_dbname);
    Report(progress, "Проверка на архива...");
    DumpReader reader;
    StreamArchive(m_ctx, m_archivePath, reader);
    m_checked = true;
}

void ArchiveRestore::Prepare() {
    if (m_created) throw -1;
    if (!m_checked) Check();
    DropRestoreLeftovers(m_ctx, m_pFirst, *m_server);
    if (DatabaseExists(*m_server, m_dbname)) ThrowExists(m_dbname);
    const std::string temp = NewTemporaryRestoreName();
    {
        pqxx::nontransaction t(*m_server);
        t.exec(RestoreLock(t, "pg_advisory_lock", temp));
    }
    PrepareServerAndCreateDatabase(m_ctx.host.c_str(), nullptr, nullptr, nullptr, m_pFirst, m_pSecond);
    {
        // From template0: nothing that was added to template1 comes along.
        pqxx::nontransaction t(*m_server);
        t.exec("CREATE DATABASE " + SqlQuoteIdent(temp) + " TEMPLATE template0 ENCODING = 'UNICODE';");
    }
    m_tempName = temp;
    m_created = true;
    m_conn = ServiceConnection(m_ctx.host.c_str(), m_tempName.c_str(), m_pFirst);
    {
        pqxx::work t(*m_conn);
        t.exec(std::string("CREATE SCHEMA ") + kMarkSchema + "; CREATE TABLE " + kMarkSchema +
               ".mark (name text NOT NULL); INSERT INTO " + kMarkSchema + ".mark VALUES (" + t.quote(m_tempName) + ");");
        t.commit();
    }
    CResourceBuffer schema;
    if (!schema.Open(nullptr, 1023, "TEXT")) throw std::runtime_error("програмата няма своя скрипт на схемата");
    pqxx::work t(*m_conn);
    t.exec(schema.GetText());
    DropUserMenusForeignKey(&t);
    t.commit();
}

void ArchiveRestore::Load(MaintenanceProgress* progress) {
    if (!m_conn || m_done) throw -1;
    Report(progress, "Декомпресиране на архива...");
    {
        pqxx::work t(*m_conn);
        ArchiveLoader loader(t);
        DumpReader reader(&loader);
        Report(progress, "Зареждане от архива...");
        try {
            StreamArchive(m_ctx, m_archivePath, reader);
        } catch (const pqxx::sql_error& e) {
            // The server refused the data: its text, and what it probably means.
            std::string text = e.what();
            if (text.size() > 512) text.resize(512);
            const char* statement = HasSqlState(e, sqlstate::kUniqueViolation)
                                        ? "Дублиране на запис. Вероятно се опитвате да заредите заредена база данни."
                                        : "Грешка при запис на данните на локалния сървър.";
            throw pqxx::sql_error(text, statement, e.sqlstate().c_str());
        }
        AddUserMenusForeignKey(&t);
        t.exec(std::string("DROP SCHEMA ") + kMarkSchema + " CASCADE;");
        t.commit();
    }
    // The name last: a restore that stops before this leaves no database under it.
    m_conn.reset();
    {
        pqxx::nontransaction t(*m_server);
        RenameOtherDatabase(&t, m_tempName.c_str(), m_dbname.c_str());
    }
    Report(progress, "Зареждането приключи.");
    m_done = true;
}

void ArchiveRestore::Finish() {
    if (m_finished) return;
    m_finished = true;
    m_conn.reset();
    if (m_created && !m_done) {
        try {
            pqxx::nontransaction t(*m_server);
            t.exec("DROP DATABASE IF EXISTS " + SqlQuoteIdent(m_tempName) + " WITH (FORCE);");
        } catch (...) {
            // The next restore drops it; the error the user saw already says this one failed.
        }
    }
    m_server.reset();  // frees the lock
}
