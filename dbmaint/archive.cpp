#include "dbmaint/archive.h"

#include "app/server_backend.h"
#include "common/dates.h"
#include "common/format.h"
#include "common/resbuf.h"
#include "dbmaint/db_admin.h"
#include "platform/win/clock.h"

#include <stdlib.h>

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

// A name that stays one file name in the work folder.
std::string FileNamePart(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c == '/') c = '_';
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

// A table name as a pg_dump pattern that matches exactly that table of the public schema.
std::string ExactTablePattern(const std::string& table) {
    std::string quoted = "\"";
    for (char c : table) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return "\"public\"." + quoted + "\"";
}

// Appends one file to the open archive in blocks of 8192 bytes.
void AppendFile(std::ofstream& out, const std::string& archivePath, const std::string& part) {
    std::ifstream in(part, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the table dump " + part + ": " + std::strerror(errno));
    char buf[8192];
    while (in) {
        in.read(buf, sizeof buf);
        std::streamsize n = in.gcount();
        if (n > 0 && !out.write(buf, n))
            throw std::runtime_error("cannot write the archive " + archivePath + ": " + std::strerror(errno));
    }
    if (in.bad()) throw std::runtime_error("cannot read the table dump " + part);
}

void Report(MaintenanceProgress* progress, const char* text) {
    if (progress) progress->Status(text);
}

// Removes the work files of one archive run on every way out; the archive itself too unless done.
struct ArchiveCleanup {
    const ToolContext& ctx;
    std::vector<std::string> parts;
    std::string archivePath;
    bool done = false;
    ~ArchiveCleanup() {
        for (const auto& p : parts) RemoveQuietly(ctx.WorkPath(p));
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
    RemoveQuietly(archivePath);

    std::unique_ptr<pqxx::connection> own;
    if (!conn) {
        pqxx::connection* raw = nullptr;
        OpenDatabaseConnection(&raw, ctx.host.c_str(), dbname.c_str(), pFirst, 0);
        own.reset(raw);
        conn = raw;
    }
    ToolLogin login(ctx);
    ArchiveCleanup cleanup{ctx, {}, archivePath};
    const std::string output = ctx.WorkPath(kToolOutputFile);
    const std::string connString = ctx.ToolConnString(dbname);
    {
        pqxx::nontransaction t(*conn);
        pqxx::result tables;
        QueryArchiveTables(&tables, &t);
        for (const auto& row : tables) {
            const std::string table = row[0].as<std::string>();
            SYSTEMTIME now;
            GetLocalTime(&now);
            std::string part;
            FormatString(part, "%s_%s", FileNamePart(table).c_str(), Moment(now).c_str());
            cleanup.parts.push_back(part);
            DWORD code = RunTool(Tool::kDump, ctx, &login,
                                 {ctx.pgDump, "--no-password", "--dbname=" + connString, "--encoding=UTF8",
                                  "--format=p", "--data-only", "--file=" + part, "--table=" + ExactTablePattern(table)},
                                 output);
            if (code != 0) throw pqxx::sql_error(ReadToolOutput(output), "Грешка при четене на данните.");
        }
    }
    if (own) own.reset();  // not needed while joining and compressing

    Report(progress, "Компресиране на архива...");
    {
        std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot create the archive " + archivePath + ": " + std::strerror(errno));
        for (const auto& part : cleanup.parts) AppendFile(out, archivePath, ctx.WorkPath(part));
        out.close();
        if (!out) throw std::runtime_error("cannot write the archive " + archivePath);
    }
    // gzip replaces the joined file by archivePath.gz; an existing .gz is left alone (gzip refuses).
    DWORD code = RunTool(Tool::kCompress, ctx, nullptr, {ctx.gzip, "--", archivePath}, output);
    if (code != 0) throw pqxx::sql_error("Файлова грешка", "Грешка при компресиране.");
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

ArchiveRestore::ArchiveRestore(const ToolContext& ctx, const std::string& archivePath, CTextScrambler* pFirst,
                               CTextScrambler* pSecond)
    : m_ctx(ctx), m_archivePath(archivePath), m_dbname(ArchiveDatabaseName(archivePath)), m_pFirst(pFirst),
      m_pSecond(pSecond) {}

ArchiveRestore::~ArchiveRestore() { Finish(); }

void ArchiveRestore::Prepare() {
    if (m_dbname.empty())
        throw std::invalid_argument("the archive's file name gives no database name: " + m_archivePath);
    PrepareServerAndCreateDatabase(m_ctx.host.c_str(), nullptr, nullptr, m_dbname.c_str(), m_pFirst, m_pSecond);
    m_created = true;
    OpenDatabaseConnection(&m_conn, m_ctx.host.c_str(), m_dbname.c_str(), m_pFirst, 0);
    CResourceBuffer schema;
    if (!schema.Open(nullptr, 1023, "TEXT")) throw std::runtime_error("the schema script is missing");
    pqxx::work t(*m_conn);
    t.exec(schema.GetText());
    DropUserMenusForeignKey(&t);
    t.commit();
}

void ArchiveRestore::Load(MaintenanceProgress* progress) {
    if (!m_conn || m_done) throw -1;
    std::string tmpl = m_ctx.WorkPath("restore-XXXXXX");
    if (!mkdtemp(&tmpl[0]))
        throw std::runtime_error("cannot create a work folder in " + m_ctx.workFolder + ": " + std::strerror(errno));
    m_privateFolder = tmpl;
    const std::string output = m_ctx.WorkPath(kToolOutputFile);

    Report(progress, "Декомпресиране на архива...");
    const std::string packed = m_dbname + ".gz";
    std::error_code ec;
    fs::copy_file(m_archivePath, m_privateFolder + "/" + packed, fs::copy_options::overwrite_existing, ec);
    if (ec) throw std::runtime_error("cannot copy the archive " + m_archivePath + ": " + ec.message());
    DWORD code = RunTool(Tool::kDecompress, m_ctx, nullptr, {m_ctx.gzip, "-d", "--", packed}, output, m_privateFolder);
    if (code != 0) throw pqxx::sql_error("Файлова грешка", "Грешка при декомпресиране.");

    Report(progress, "Зареждане от архива...");
    ToolLogin login(m_ctx);
    code = RunTool(Tool::kLoad, m_ctx, &login,
                   {m_ctx.psql, "--no-psqlrc", "--no-password", "--quiet", "--set=ON_ERROR_STOP=1",
                    "--single-transaction", "--dbname=" + m_ctx.ToolConnString(m_dbname),
                    "--file=" + m_privateFolder + "/" + m_dbname, "--output=" + m_ctx.WorkPath(kLoaderOutputFile)},
                   output);
    if (code != 0) {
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
    Report(progress, "Зареждането приключи.");
    m_done = true;
}

void ArchiveRestore::Finish() {
    if (m_finished) return;
    m_finished = true;
    delete m_conn;
    m_conn = nullptr;
    std::error_code ec;
    if (!m_privateFolder.empty()) fs::remove_all(m_privateFolder, ec);
    RemoveQuietly(m_ctx.WorkPath(kToolOutputFile));
    RemoveQuietly(m_ctx.WorkPath(kLoaderOutputFile));
    if (m_created && !m_done) {
        try {
            DropDatabase(m_ctx.host.c_str(), m_dbname.c_str(), m_pFirst);
        } catch (...) {
            // The server keeps it; the error the user saw already says the restore failed.
        }
    }
}
