// Archive and restore of a company database with about 1,000,000 rows and of an empty one,
// beside what the PostgreSQL tools do with the same database in the same run:
//   archive: pg_dump --data-only | gzip > file
//   restore: CREATE DATABASE, the schema script with psql, then gunzip -c file | psql
// (the restore builds the schema from the script too, so the tools do the same work; it also
// reads the whole archive once more before it creates anything, and loads it itself).
// Each step runs five times, in turns with the tools' step; the medians count.
// Usage: dbmaint_bench "<superuser connection string of a throw-away server>" [rows] [line bytes]
// The service account tavik_admin gets a password of this run: do not point it at a server in use.
#include "common/codepage.h"
#include "common/resbuf.h"
#include "common/scrambler.h"
#include "dbmaint/archive.h"
#include "dbmaint/tools.h"
#include "platform/win/shell.h"
#include "server/server_backend.h"
#include "server/server_settings.h"

#include <libpq-fe.h>
#include <pqxx/pqxx>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Elapsed wall time, so the work of child processes such as pg_dump and gzip counts too. The
// steady clock does not jump when the system time is set.
double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

struct Step {
    std::function<void()> prepare;  // untimed, before each run
    std::function<void()> run;
};

// Medians of five runs of ours and of the tools' step, taken in turns, so that both see the
// same load of a shared machine.
std::pair<double, double> Medians(const Step& ours, const Step& tools) {
    // a takes the times of ours and b those of the tools, five each.
    std::vector<double> a, b;
    for (int i = 0; i < 5; ++i) {
        for (auto [step, out] : {std::make_pair(&ours, &a), std::make_pair(&tools, &b)}) {
            // The clock starts after prepare returns, so dropping a database or removing an old
            // file does not count.
            step->prepare();
            auto t0 = std::chrono::steady_clock::now();
            step->run();
            out->push_back(Seconds(t0));
        }
    }
    // Sorting puts the median at index 2 of five: 1.3, 9.0, 1.1, 1.2, 1.0 gives 1.2, and the one
    // slow run has no weight. The index depends on the five rounds above.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[2], b[2]};
}

// Holds just the options that the string names; libpq leaves val null for the others and fills in
// no defaults here. Callers must therefore expect a missing port or host.
std::map<std::string, std::string> Params(const std::string& conninfo) {
    std::map<std::string, std::string> out;
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
    // libpq allocates the message, so it is released even though it is not used; a null opts is
    // what marks the failure.
    if (err) PQfreemem(err);
    if (!opts) throw std::runtime_error("cannot read the connection string");
    // The array ends with an entry whose keyword is null. The values are copied into the map
    // before PQconninfoFree releases them.
    for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (o->val) out[o->keyword] = o->val;
    PQconninfoFree(opts);
    return out;
}

// One shell pipeline of the tools, run with the bench's password file.
void Shell(const ToolContext& ctx, const ToolLogin& login, const std::string& line) {
    win::ProcessSpec spec;
    // Without pipefail a pipeline returns the status of its last command, so a pg_dump that failed
    // would be hidden by a gzip that ended well.
    spec.argv = {"/bin/bash", "-c", "set -eo pipefail; " + line};
    spec.env = login.Environment();
    // psql and pg_dump read host, port and user from these variables, so the command lines name
    // only the database.
    spec.env.push_back({"PGHOST", ctx.host});
    spec.env.push_back({"PGPORT", std::to_string(ctx.port)});
    spec.env.push_back({"PGUSER", ctx.user});
    spec.stderrPath = ctx.WorkPath("bench.err");
    // Starts as a failure, so a run that sets no exit code is not taken for a success.
    DWORD code = 1;
    std::string error;
    if (!win::RunHidden(spec, code, &error) || code != 0)
        throw std::runtime_error("failed (" + error + "): " + line + "\n" + ReadToolOutput(spec.stderrPath));
}

// Within single quotes the shell takes every character as it is, except the quote itself, which
// has to be closed, escaped and opened again: it's becomes 'it'\''s'.
std::string Q(const std::string& text) {  // a shell word
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs without a transaction block, because PostgreSQL refuses DROP DATABASE inside one. The
// connection lasts for this one call.
void Exec(const std::string& conninfo, const std::string& sql) {
    pqxx::connection c(conninfo);
    pqxx::nontransaction t(c);
    t.exec(sql);
}

// The peak resident memory in MB of a process that runs f: {that process alone, with the
// tools it ran}; {-1, -1} when f failed. The child leaves with _exit: the parent's connections
// stay untouched.
std::pair<double, double> PeakMegabytes(const std::function<void()>& f) {
    // Text still in the buffer would be copied into the child by fork and could be printed twice.
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return {-1, -1};
    const pid_t child = fork();
    if (child < 0) return {-1, -1};
    if (child == 0) {
        ::close(fds[0]);
        int code = 0;
        // An exception must not leave this block: it would unwind into the caller's frames inside
        // the child, which would then go on as a second bench.
        try {
            f();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            code = 1;
        }
        // Its own high-water mark, without the tools it waited for.
        std::ifstream in("/proc/self/status");
        // The line gives kB, as in "VmHWM:   204800 kB". The text after the colon goes through the
        // pipe, and the parent's atof skips the blanks and stops at the unit: 204800 / 1024 = 200
        // MB.
        std::string line, own = "-1";
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0) own = line.substr(6);
        (void)!write(fds[1], own.data(), own.size());
        std::fflush(stderr);
        _exit(code);
    }
    ::close(fds[1]);
    // Zeroed and read one byte short of its size, so atof always finds a terminated string.
    char buf[64] = {};
    // Waits until the child has written its figure. The parent's own write end is closed before
    // this, since holding it open would keep the read from ever seeing the end of the pipe.
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || n <= 0)
        return {-1, -1};
    // wait4 reports the largest of the child and the tools it waited for.
    return {std::atof(buf) / 1024.0, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// This process's resident memory now, in MB.
double ResidentMegabytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

// -1 when the file cannot be examined, which then shows in the printed size.
long long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

// Returns 0 when the restored row counts and the long value's length agree with what was inserted
// and both peak measurements worked, 1 when one of them did not, 2 without a connection string.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dbmaint_bench \"<superuser connection string>\" [rows]\n");
        return 2;
    }
    const std::string super = argv[1];
    const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;
    auto p = Params(super);

    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/zmt-bench.XXXXXX";
    const std::string home = mkdtemp(tmpl);
    // Both variables are set before the first setting is stored, to point at this run's own
    // folder.
    setenv("HALVOREN_REGISTRY_DIR", (home + "/registry").c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    fs::create_directories(home + "/registry");

    const std::string servicePassword = GenerateSecret();
    // PostgreSQL has no CREATE ROLE IF NOT EXISTS, hence the look into pg_roles. A role that
    // already exists gets its rights and password from the ALTER ROLE below.
    Exec(super, "DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname='tavik_admin') THEN "
                "CREATE ROLE tavik_admin LOGIN CREATEDB; END IF; END$$");
    {
        pqxx::connection c(super);
        pqxx::nontransaction t(c);
        // The password is quoted into the text because ALTER ROLE takes no parameters. Quoting
        // needs an open connection, so Exec does not serve here.
        t.exec("ALTER ROLE tavik_admin LOGIN CREATEDB PASSWORD " + t.quote(servicePassword));
    }
    // From here to the prepare password, the values are stored before LoadToolContext is called. A
    // user or password missing from the connection string is stored as an empty text.
    StoreServerSetting(setting::kPort, std::stoul(p.count("port") ? p["port"] : "5432"));
    StoreServerSetting(setting::kServiceUser, std::string("tavik_admin"));
    StoreServerSecret(setting::kServicePassword, servicePassword);
    StoreServerSetting(setting::kPrepareUser, p["user"]);
    StoreServerSecret(setting::kPreparePassword, p["password"]);

    std::unique_ptr<CTextScrambler> first(NewFirstScrambler()), second(NewSecondScrambler());
    const std::string host = p.count("host") ? p["host"] : "127.0.0.1";
    ToolContext ctx = LoadToolContext(host, first.get());
    ToolLogin login(ctx);

    CResourceBuffer schema;
    if (!schema.Open(nullptr, 1023, "TEXT")) return 1;
    const std::string schemaFile = home + "/schema.sql";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before psql reads it with -f.
    std::ofstream(schemaFile) << schema.GetText();

    int status = 0;
    // The second pass, with no added rows, shows the fixed cost of both ways. The names become
    // zmt_bench_1000000 and zmt_bench_0.
    for (long n : {rows, 0L}) {
        const std::string db = "zmt_bench_" + std::to_string(n);
        const std::string serviceDb = "host=" + host + " port=" + std::to_string(ctx.port) +
                                      " user=tavik_admin password=" + servicePassword + " dbname=";
        // Clears what a stopped run may have left; FORCE ends sessions that are still connected to
        // it.
        Exec(super, "DROP DATABASE IF EXISTS " + SqlQuoteIdent(db) + " WITH (FORCE)");
        PrepareServerAndCreateDatabase(host.c_str(), nullptr, nullptr, db.c_str(), first.get(), second.get());
        {
            pqxx::connection* raw = nullptr;
            OpenDatabaseConnection(&raw, host.c_str(), db.c_str(), first.get(), 0);
            // Takes ownership of the raw pointer, so the connection closes at the end of this
            // block, before the timed steps start.
            std::unique_ptr<pqxx::connection> conn(raw);
            FillNewCompanyDatabase(conn.get());
            pqxx::work t(*conn);
            // Nine items to an invoice: n rows in all.
            const long invoices = n / 10;
            // With n = 1,000,000 this makes 100,000 invoices, and the next statement 900,000
            // items. For n = 0 the series from 1 to 0 is empty.
            t.exec("INSERT INTO invoice (date, invoicenumber, stockcode, customercode, sum, vat, total, usercode, "
                   "text) SELECT timestamp '2026-01-01' + (g % 365) * interval '1 day', lpad(g::text, 10, '0'), "
                   "'S' || (g % 7), 'C' || (g % 500), g % 1000 * 1.5, g % 1000 * 0.3, g % 1000 * 1.8, 200, "
                   "'Фактура ' || g FROM generate_series(1, " +
                   std::to_string(invoices) + ") g");
            // g / 9 is an integer division, so starting at 9 gives each invoice number exactly
            // nine items. Two invoices: g runs from 9 to 26, which is 18 rows, nine with number 1
            // and nine with number 2. No invoices: 9 to 8 gives no row.
            t.exec("INSERT INTO invoiceitem (date, invoicenumber, articlecode, stockcode, rownumber, quantity, "
                   "saleprice, vat, nettosaleprice) SELECT timestamp '2026-01-01' + ((g / 9) % 365) * interval "
                   "'1 day', lpad((g / 9)::text, 10, '0'), 'A' || (g % 3000), 'S' || ((g / 9) % 7), g % 9, "
                   "(g % 17) + 0.5, (g % 997) * 1.13, (g % 997) * 0.226, (g % 997) * 1.356 FROM "
                   "generate_series(9, " +
                   std::to_string(invoices * 9 + 8) + ") g");
            t.commit();
            // VACUUM cannot run in a transaction block, so the insert is committed first and this
            // one runs without a block.
            pqxx::nontransaction v(*conn);
            v.exec("VACUUM ANALYZE");
        }
        long total = 0;
        {
            pqxx::connection c(serviceDb + db);
            pqxx::nontransaction t(c);
            // Plain SQL cannot take a table name from a column, so query_to_xml runs a count built
            // as text for each name and xpath picks the number out of the result. The sum also
            // covers rows that were there before the two inserts.
            total = t.exec("SELECT sum((xpath('/row/c/text()', query_to_xml(format('SELECT count(*) AS c FROM %I', "
                           "table_name), false, true, '')))[1]::text::bigint) FROM information_schema.tables WHERE "
                           "table_schema = 'public'")[0][0]
                        .as<long>();
        }

        const std::string ours = home + "/" + db + "_ours.sql";
        const std::string theirs = home + "/" + db + "_tools.sql.gz";
        // The old file is removed before each run, and the files of the fifth run stay for the
        // size comparison and the restores.
        const auto [archive, dump] = Medians(
            {[&] { std::remove((ours + ".gz").c_str()); },
             [&] { ArchiveDatabase(ctx, nullptr, db, ours, first.get(), nullptr); }},
            {[&] { std::remove(theirs.c_str()); },
             [&] { Shell(ctx, login, Q(ctx.pgDump) + " --data-only -d " + Q(db) + " | " + Q(ctx.gzip) + " > " + Q(theirs)); }});
        const long long oursSize = FileSize(ours + ".gz"), theirSize = FileSize(theirs);

        // Both restores go into a database named after the archive file.
        const std::string psql = Q(win::FindTool("psql").empty() ? "psql" : win::FindTool("psql")) + " -q -X";
        const std::string restored = db + "_ours";
        const std::string loaded = db + "_tools";
        // The drops are untimed. The databases of the fifth run remain: the restored one is
        // counted below, and both are dropped at the end of the pass.
        const auto [restore, load] = Medians(
            {[&] { Exec(super, "DROP DATABASE IF EXISTS " + SqlQuoteIdent(restored) + " WITH (FORCE)"); },
             [&] {
                 // A new object for each run, so setting it up and tearing it down are part of the
                 // measured time. Prepare comes before Load.
                 ArchiveRestore r(ctx, ours + ".gz", first.get(), second.get());
                 r.Prepare();
                 r.Load(nullptr);
             }},
            {[&] { Exec(super, "DROP DATABASE IF EXISTS " + SqlQuoteIdent(loaded) + " WITH (FORCE)"); },
             [&] {
                 // CREATE DATABASE needs a call of its own, outside the single transaction that -1
                 // opens for the schema and for the data. ON_ERROR_STOP makes psql return an error
                 // status when a statement fails; otherwise it would carry on and return 0. -X
                 // keeps a personal psqlrc out of the timing.
                 Shell(ctx, login,
                       psql + " -d postgres -c " + Q("CREATE DATABASE " + SqlQuoteIdent(loaded)) + " && " + psql +
                           " -1 -v ON_ERROR_STOP=1 -d " + Q(loaded) + " -f " + Q(schemaFile) + " && " + Q(ctx.gzip) +
                           " -dc " + Q(theirs) + " | " + psql + " -1 -v ON_ERROR_STOP=1 -d " + Q(loaded) +
                           " -o /dev/null");
             }});
        long back = -1;
        {
            pqxx::connection c(serviceDb + restored);
            pqxx::nontransaction t(c);
            // Counts just the two tables filled above, so it can be compared with n / 10 * 10:
            // 1,005 asked for gives 100 invoices and 900 items, 1,000 in all.
            back = t.exec("SELECT (SELECT count(*) FROM invoice) + (SELECT count(*) FROM invoiceitem)")[0][0].as<long>();
        }
        std::printf("database with %ld rows (%ld in invoice and invoiceitem, restored %ld)\n", total, n / 10 * 10,
                    back);
        std::printf("  archive: %.3f s   pg_dump | gzip: %.3f s   ratio %.2f\n", archive, dump, archive / dump);
        std::printf("  size:    %lld B   pg_dump | gzip: %lld B   ratio %.3f\n", oursSize, theirSize,
                    static_cast<double>(oursSize) / static_cast<double>(theirSize));
        std::printf("  restore: %.3f s   create, schema, gunzip | psql: %.3f s   ratio %.2f\n", restore, load,
                    restore / load);
        if (n > 0) {
            // The last timed restore left this database behind, and the measured one creates it
            // again.
            Exec(super, "DROP DATABASE IF EXISTS " + SqlQuoteIdent(restored) + " WITH (FORCE)");
            // The restore object is built inside the lambda, so it lives and ends in the child
            // process.
            const auto peak = PeakMegabytes([&] {
                ArchiveRestore r(ctx, ours + ".gz", first.get(), second.get());
                r.Prepare();
                r.Load(nullptr);
            });
            // The child starts with the bench's own pages in memory, so the bench's resident size
            // is printed beside the peak for comparison.
            std::printf("  restore's peak memory: ZMT %.1f MB (largest with its tools %.1f MB; the bench process "
                        "holds %.1f MB)\n",
                        peak.first, peak.second, ResidentMegabytes());
        }
        std::fflush(stdout);
        // A mismatch is remembered, and the remaining measurements still run.
        if (back != n / 10 * 10) status = 1;
        for (const auto& name : {db, restored, loaded})
            Exec(super, "DROP DATABASE IF EXISTS " + SqlQuoteIdent(name) + " WITH (FORCE)");
    }
    // One data line of 300 MB (text with tabs and backslashes, escaped in the archive): the
    // peak memory of its archive and of its restore, each in a process of its own.
    {
        // 300 << 20 is 314,572,800 bytes.
        const long long lineBytes = argc > 3 ? std::atoll(argv[3]) : 300LL << 20;
        const std::string db = "zmt_bench_line";
        const std::string restored = db + "_back";
        for (const auto& name : {db, restored}) Exec(super, "DROP DATABASE IF EXISTS " + SqlQuoteIdent(name) + " WITH (FORCE)");
        PrepareServerAndCreateDatabase(host.c_str(), nullptr, nullptr, db.c_str(), first.get(), second.get());
        {
            pqxx::connection* raw = nullptr;
            OpenDatabaseConnection(&raw, host.c_str(), db.c_str(), first.get(), 0);
            std::unique_ptr<pqxx::connection> conn(raw);
            FillNewCompanyDatabase(conn.get());
            pqxx::work t(*conn);
            // The repeated piece has 10 bytes in UTF-8: a, backslash, tab, three Cyrillic letters
            // of two bytes each and a space. The default length therefore takes 31,457,280
            // repeats. The server builds the value, so the bench never holds it and the children
            // do not inherit it in their memory figures.
            t.exec("INSERT INTO log_hist (query_string) SELECT repeat('a\\' || chr(9) || 'Кир ', " +
                   std::to_string(lineBytes / 10) + ")");
            t.commit();
        }
        const std::string sql = home + "/" + restored + ".sql";
        const auto t0 = std::chrono::steady_clock::now();
        // Timed once, not as a median, and the time includes starting and ending the child
        // process.
        const auto archivePeak = PeakMegabytes([&] { ArchiveDatabase(ctx, nullptr, db, sql, first.get(), nullptr); });
        const double archiveTime = Seconds(t0);
        const auto t1 = std::chrono::steady_clock::now();
        const auto restorePeak = PeakMegabytes([&] {
            ArchiveRestore r(ctx, sql + ".gz", first.get(), second.get());
            r.Prepare();
            r.Load(nullptr);
        });
        const double restoreTime = Seconds(t1);
        long long back = -1;
        {
            pqxx::connection c("host=" + host + " port=" + std::to_string(ctx.port) + " user=tavik_admin password=" +
                               servicePassword + " dbname=" + restored);
            pqxx::nontransaction t(c);
            // octet_length counts bytes; length would count characters, 7 for each piece of 10
            // bytes.
            back = t.exec("SELECT max(octet_length(query_string)) FROM log_hist")[0][0].as<long long>();
        }
        std::printf("one data line of %lld bytes (archive %lld B; restored value %lld bytes)\n", lineBytes / 10 * 10,
                    FileSize(sql + ".gz"), back);
        std::printf("  archive: %.3f s, peak memory ZMT %.1f MB (largest with its tools %.1f MB)\n", archiveTime,
                    archivePeak.first, archivePeak.second);
        std::printf("  restore: %.3f s, peak memory ZMT %.1f MB (largest with its tools %.1f MB)\n", restoreTime,
                    restorePeak.first, restorePeak.second);
        std::fflush(stdout);
        // A length that is not a multiple of 10 is rounded down here just as the repeat count was.
        // A negative peak means that the archive or restore failed in its child.
        if (back != lineBytes / 10 * 10 || archivePeak.first < 0 || restorePeak.first < 0) status = 1;
        for (const auto& name : {db, restored}) Exec(super, "DROP DATABASE IF EXISTS " + SqlQuoteIdent(name) + " WITH (FORCE)");
    }
    // Takes the archives, the schema script and the registry folder of this run with it.
    fs::remove_all(home);
    return status;
}
