#include "dbmaint/archive.h"

#include "common/codepage.h"
#include "common/dates.h"
#include "common/format.h"
#include "common/resbuf.h"
#include "dbmaint/db_admin.h"
#include "platform/win/clock.h"
#include "server/server_backend.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

const char kMomentPattern[] = "%d.%m.%Y-%H_%M_%S";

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

// After a failed dump: the tables the service account may not read, named in one error. A
// failure to find out leaves the tool's own text to be shown.
void ThrowForUnreadableTables(const ToolContext& ctx, pqxx::connection* conn, const std::string& dbname,
                              CTextScrambler* pFirst) {
    std::vector<std::string> unreadable;
    try {
        std::unique_ptr<pqxx::connection> own;
        if (!conn) {
            pqxx::connection* raw = nullptr;
            OpenDatabaseConnection(&raw, ctx.host.c_str(), dbname.c_str(), pFirst, 0);
            own.reset(raw);
            conn = raw;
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

void Report(MaintenanceProgress* progress, const char* text) {
    if (progress) progress->Status(text);
}

// Removes the work file of one archive run on every way out; the archive itself too unless done.
struct ArchiveCleanup {
    const ToolContext& ctx;
    std::string archivePath;  // set once this run created it
    bool done = false;
    ~ArchiveCleanup() {
        RemoveQuietly(ctx.WorkPath(kToolOutputFile));
        if (!done) RemoveQuietly(archivePath);
    }
};

}  // namespace

std::string ArchiveFileName(const std::string& dbname, const SYSTEMTIME& moment) {
    std::string out;
    std::string name = dbname;
    for (char& c : name)
        if (c == '/') c = '_';
    FormatString(out, "%s_%s.sql", name.c_str(), Moment(moment).c_str());
    return out;
}

void ArchiveDatabase(const ToolContext& ctx, pqxx::connection* conn, const std::string& dbname,
                     const std::string& archivePathIn, CTextScrambler* pFirst, MaintenanceProgress* progress) {
    if (dbname.empty() || archivePathIn.empty()) throw -1;
    const std::string archivePath = fs::absolute(archivePathIn).string();
    const std::string packedPath = archivePath + ".gz";
    RemoveQuietly(archivePath);

    ToolLogin login(ctx);
    ArchiveCleanup cleanup{ctx, std::string()};
    const std::string output = ctx.WorkPath(kToolOutputFile);
    RemoveQuietly(output);

    // An existing archive is never overwritten.
    OwnedFd archive;
    archive.fd = ::open(packedPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (archive.fd < 0)
        throw pqxx::sql_error(errno == EEXIST ? "Архивът вече съществува: " + packedPath
                                              : "Файлова грешка: " + packedPath + ": " + std::strerror(errno),
                              "Грешка при компресиране.");
    cleanup.archivePath = packedPath;

    // One pg_dump takes every table of the schema from the catalog and reads them all in one
    // snapshot, so rows committed meanwhile are in none of the tables or in all; it orders them
    // so that users comes before user_menus. Its output goes through a pipe straight into gzip:
    // nothing uncompressed reaches the disk.
    DWORD dumpCode = 0, compressCode = 0;
    {
        ToolPipe pipe;
        RunningTool dump(Tool::kDump, ctx, &login,
                         {ctx.pgDump, "--no-password", "--dbname=" + ctx.ToolConnString(dbname), "--encoding=UTF8",
                          "--format=p", "--data-only", "--schema=public"},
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
        throw std::runtime_error("cannot write the archive " + packedPath + ": " + std::strerror(errno));
    Report(progress, "Архивирането приключи");
    cleanup.done = true;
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

const char kRestorePrefix[] = "zmt_restore_";

// A name of our own for the database a restore fills: recognisable, short, unique.
std::string TemporaryRestoreName() {
    unsigned char bytes[6];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes))
        throw std::runtime_error("cannot read /dev/urandom");
    static const char kHex[] = "0123456789abcdef";
    std::string name = kRestorePrefix;
    for (unsigned char b : bytes) {
        name += kHex[b >> 4];
        name += kHex[b & 15];
    }
    return name;
}

// Every restore holds this lock on its server connection from before its database is created
// until it has its name: a database of ours whose lock is free was left by a killed restore.
std::string RestoreLock(pqxx::transaction_base& t, const char* function, const std::string& tempName) {
    return std::string("SELECT ") + function + "(hashtext(" + t.quote(tempName) + "))";
}

// Drops the databases that killed restores left behind, and only those.
void DropRestoreLeftovers(pqxx::connection& server) {
    pqxx::nontransaction t(server);
    const auto rows = t.exec("SELECT datname FROM pg_database WHERE datname LIKE " +
                             t.quote(std::string(kRestorePrefix) + "%"));
    for (const auto& row : rows) {
        const std::string name = row[0].as<std::string>();
        if (!t.exec(RestoreLock(t, "pg_try_advisory_lock", name))[0][0].as<bool>()) continue;
        try {
            t.exec("DROP DATABASE " + SqlQuoteIdent(name) + ";");
        } catch (const pqxx::sql_error&) {
            // someone is connected to it after all; the next restore tries again
        }
        t.exec(RestoreLock(t, "pg_advisory_unlock", name));
    }
}

bool DatabaseExists(pqxx::connection& server, const std::string& name) {
    pqxx::nontransaction t(server);
    return !t.exec("SELECT 1 FROM pg_database WHERE datname = " + t.quote(name)).empty();
}

}  // namespace

ArchiveRestore::ArchiveRestore(const ToolContext& ctx, const std::string& archivePath, CTextScrambler* pFirst,
                               CTextScrambler* pSecond)
    : m_ctx(ctx), m_archivePath(archivePath), m_dbname(ArchiveDatabaseName(archivePath)), m_pFirst(pFirst),
      m_pSecond(pSecond) {}

ArchiveRestore::~ArchiveRestore() { Finish(); }

void ArchiveRestore::Prepare() {
    if (m_dbname.empty())
        throw std::invalid_argument("the archive's file name gives no database name: " + m_archivePath);
    if (m_dbname.size() > kMaxServerNameBytes) throw DatabaseNameTooLong(m_dbname);
    pqxx::connection* raw = nullptr;
    OpenDatabaseConnection(&raw, m_ctx.host.c_str(), nullptr, m_pFirst, 0);
    m_server.reset(raw);
    DropRestoreLeftovers(*m_server);
    if (DatabaseExists(*m_server, m_dbname))
        throw pqxx::sql_error("database " + SqlQuoteIdent(m_dbname) + " already exists");
    const std::string temp = TemporaryRestoreName();
    {
        pqxx::nontransaction t(*m_server);
        t.exec(RestoreLock(t, "pg_advisory_lock", temp));
    }
    PrepareServerAndCreateDatabase(m_ctx.host.c_str(), nullptr, nullptr, temp.c_str(), m_pFirst, m_pSecond);
    m_tempName = temp;
    m_created = true;
    OpenDatabaseConnection(&m_conn, m_ctx.host.c_str(), m_tempName.c_str(), m_pFirst, 0);
    CResourceBuffer schema;
    if (!schema.Open(nullptr, 1023, "TEXT")) throw std::runtime_error("the schema script is missing");
    pqxx::work t(*m_conn);
    t.exec(schema.GetText());
    DropUserMenusForeignKey(&t);
    t.commit();
}

void ArchiveRestore::Load(MaintenanceProgress* progress) {
    if (!m_conn || m_done) throw -1;
    const std::string output = m_ctx.WorkPath(kToolOutputFile);
    RemoveQuietly(output);

    Report(progress, "Декомпресиране на архива...");
    ToolLogin login(m_ctx);
    DWORD unpackCode = 0, loadCode = 0;
    {
        ToolPipe pipe;
        RunningTool unpack(Tool::kDecompress, m_ctx, nullptr, {m_ctx.gzip, "-dc", "--", m_archivePath}, output, -1,
                           pipe.WriteEnd());
        Report(progress, "Зареждане от архива...");
        RunningTool load(Tool::kLoad, m_ctx, &login,
                         {m_ctx.psql, "--no-psqlrc", "--no-password", "--quiet", "--set=ON_ERROR_STOP=1",
                          "--single-transaction", "--dbname=" + m_ctx.ToolConnString(m_tempName), "--file=-",
                          "--output=" + m_ctx.WorkPath(kLoaderOutputFile)},
                         output, pipe.ReadEnd(), -1);
        pipe.Close();
        unpackCode = unpack.Wait();
        loadCode = load.Wait();
    }
    // A damaged or cut archive: whatever psql made of the part it got is dropped with the
    // temporary database. A psql that stopped early takes gzip down with a broken pipe: then
    // psql's failure is the one to name.
    const bool brokenPipe = unpackCode == win::kSignalExitBase + SIGPIPE;
    if (unpackCode != 0 && !(brokenPipe && loadCode != 0))
        throw pqxx::sql_error("Файлова грешка", "Грешка при декомпресиране.");
    if (loadCode != 0) {
        std::string text = ReadToolOutput(output);
        const char* statement = text.find("duplicate") != std::string::npos
                                    ? "Дублиране на запис. Вероятно се опитвате да заредите заредена база данни."
                                    : "Грешка при запис на данните на локалния сървър.";
        throw pqxx::sql_error(text, statement);
    }
    {
        pqxx::work t(*m_conn);
        AddUserMenusForeignKey(&t);
        t.commit();
    }
    // The name last: a restore that stops before this leaves no database under it.
    delete m_conn;
    m_conn = nullptr;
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
    delete m_conn;
    m_conn = nullptr;
    RemoveQuietly(m_ctx.WorkPath(kToolOutputFile));
    RemoveQuietly(m_ctx.WorkPath(kLoaderOutputFile));
    if (m_created && !m_done) {
        try {
            pqxx::nontransaction t(*m_server);
            t.exec("DROP DATABASE " + SqlQuoteIdent(m_tempName) + ";");
        } catch (...) {
            // The next restore drops it; the error the user saw already says this one failed.
        }
    }
    m_server.reset();  // frees the lock
}
