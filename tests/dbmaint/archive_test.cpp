// Archive and restore with the real pg_dump and gzip against the test server.
#include "dbmaint/archive.h"
#include "dbmaint/db_admin.h"
#include "dbmaint/dump_reader.h"
#include "server/server_settings.h"
#include "tests/dbmaint/dbmaint_env.h"

#include "common/scrambler.h"
#include "platform/win/clock.h"
#include "platform/win/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

extern char** environ;

using namespace dbmainttest;

namespace {

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZMT_REQUIRE_PG();
        m_env.reset(new MaintenanceEnv);
        m_first.reset(NewFirstScrambler());
        m_second.reset(NewSecondScrambler());
        m_ctx = LoadToolContext(m_env->Host(), m_first.get());
    }
    void TearDown() override {
        m_scratch.DropAll();
        m_env.reset();
    }
    std::string Company(const std::string& stem) {
        const std::string name = m_scratch.Name(stem);
        SeedCompany(name);
        return name;
    }
    // Archives db into the temporary folder; the path of the .gz.
    std::string Archive(const std::string& db, const std::string& fileName) {
        const std::string sql = m_env->Home() + "/" + fileName;
        ArchiveDatabase(m_ctx, nullptr, db, sql, m_first.get(), nullptr);
        return sql + ".gz";
    }
    std::string Restore(const std::string& gz) {
        ArchiveRestore restore(m_ctx, gz, m_first.get(), m_second.get());
        m_scratch.Add(restore.DatabaseName());
        restore.Prepare();
        restore.Load(nullptr);
        EXPECT_TRUE(restore.Done());
        return restore.DatabaseName();
    }
    // The gzip-compressed bytes of a text.
    std::string Pack(const std::string& text) {
        const std::string path = m_env->Home() + "/pack.sql";
        std::ofstream(path, std::ios::binary) << text;
        DWORD code = 1;
        win::ProcessSpec spec;
        spec.argv = {"gzip", "-f", "--", path};
        EXPECT_TRUE(win::RunHidden(spec, code));
        EXPECT_EQ(code, 0u);
        const std::string packed = ReadFile(path + ".gz");
        std::remove((path + ".gz").c_str());
        return packed;
    }
    static std::string Gunzip(const std::string& gz) {
        DWORD code = 1;
        win::ProcessSpec spec;
        spec.argv = {"gzip", "-dc", "--", gz};
        spec.stdoutPath = gz + ".txt";
        EXPECT_TRUE(win::RunHidden(spec, code));
        EXPECT_EQ(code, 0u);
        std::string text = ReadFile(gz + ".txt");
        std::remove((gz + ".txt").c_str());
        return text;
    }

    std::unique_ptr<MaintenanceEnv> m_env;
    std::unique_ptr<CTextScrambler> m_first, m_second;
    ToolContext m_ctx;
    ScratchDatabases m_scratch;
};

class Progress : public MaintenanceProgress {
public:
    void Status(const std::string& utf8) override { texts.push_back(utf8); }
    std::vector<std::string> texts;
};

TEST(ArchiveNames, ProposalAndDatabaseNameFromTheFile) {
    SYSTEMTIME st{};
    st.wYear = 2026;
    st.wMonth = 12;
    st.wDay = 16;
    st.wHour = 0;
    st.wMinute = 45;
    st.wSecond = 0;
    EXPECT_EQ(ArchiveFileName("D", st), "D_16.12.2026-00_45_00.sql");
    EXPECT_EQ(ArchiveFileName("a/b Кир", st), "a_b Кир_16.12.2026-00_45_00.sql");
    // Longer names are cut, at a whole character, so that the archive restores under a name a
    // company may have: 23 bytes and the moment's 20 make the longest, 43.
    EXPECT_EQ(ArchiveFileName(std::string(40, 'a'), st), std::string(23, 'a') + "_16.12.2026-00_45_00.sql");
    EXPECT_EQ(ArchiveFileName("x" + std::string(20, 'a') + "Жя", st), "x" + std::string(20, 'a') + "Ж_16.12.2026-00_45_00.sql");
    // A closing's dated copy of a company with the longest name.
    const std::string dated = std::string(43, 'f') + " 16.12.2026-00_45_00";
    for (const std::string& db : {std::string("D"), std::string(40, 'a'), dated, std::string("Фирма ООД \"Юг\" 'x'")}) {
        const std::string proposal = ArchiveFileName(db, st);
        EXPECT_EQ(ArchiveNameProblem("/x/" + proposal + ".gz"), "") << proposal;
    }
    EXPECT_NE(ArchiveNameProblem("/x/copy_postgres.sql.gz").find("\"copy_postgres\""), std::string::npos);
    EXPECT_NE(ArchiveNameProblem("/x/" + std::string(44, 'a') + ".sql.gz").find("44 байта"), std::string::npos);
    EXPECT_EQ(ArchivePathFor("/x/a.sql"), "/x/a.sql.gz");
    EXPECT_EQ(ArchivePathFor("/x/a.sql.gz"), "/x/a.sql.gz");  // an existing archive picked in the dialog
    EXPECT_EQ(ArchivePathFor("/x/a"), "/x/a.gz");
    struct Case {
        const char* path;
        const char* db;
    } cases[] = {
        {"/x/y/D_16.12.2026-00_45_00.sql.gz", "D_16.12.2026-00_45_00"},
        {"D.sql.gz", "D"},
        {"/x/Фирма ООД.tar.gz", "Фирма ООД"},  // last 7 bytes, whatever they are
        {"/x/archive", ""},
        {"/x/.sql.gz", ""},
        {"/x/..sql.gz", ""},
        {"/x/...sql.gz", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ArchiveDatabaseName(c.path), c.db) << c.path;
}

// Round trip for plain and hostile names: everything the database held comes back, user_menus
// loads after users, and no work file stays behind.
TEST_F(ArchiveTest, ArchiveAndRestoreKeepEveryRowForHostileNames) {
    for (std::string stem : {"zdm_plain", "zdm it's \"q\" ", "zdm Кир -d=x host=y "}) {
        SCOPED_TRACE(stem);
        const std::string db = Company(stem);
        SYSTEMTIME now;
        GetLocalTime(&now);
        Progress progress;
        const std::string sql = m_env->Home() + "/" + ArchiveFileName(db, now);
        ArchiveDatabase(m_ctx, nullptr, db, sql, m_first.get(), &progress);
        EXPECT_EQ(progress.texts, (std::vector<std::string>{"Компресиране на архива...", "Архивирането приключи"}));
        EXPECT_FALSE(Exists(sql));
        ASSERT_TRUE(Exists(sql + ".gz"));
        EXPECT_TRUE(m_env->WorkFiles().empty());

        const std::string text = Gunzip(sql + ".gz");
        const auto users = text.find("COPY public.users ");
        ASSERT_NE(users, std::string::npos);
        EXPECT_GT(text.find("COPY public.user_menus "), users);  // its rows load after their users
        EXPECT_EQ(text.find("CREATE TABLE"), std::string::npos);  // data only

        const std::string restored = Restore(sql + ".gz");
        EXPECT_EQ(restored, sql.substr(sql.rfind('/') + 1, sql.size() - sql.rfind('/') - 1 - 4));
        EXPECT_EQ(ContentDigest(restored), ContentDigest(db));
        EXPECT_EQ(RowCount(restored, "users"), 3);
        EXPECT_EQ(RowCount(restored, "user_menus"), 3);
        EXPECT_TRUE(HasUserMenusForeignKey(restored));
        EXPECT_TRUE(m_env->WorkFiles().empty());
        // The sequence goes on after the restored rows.
        pqxx::connection c(testsupport::ServiceConnStringFor(restored));
        pqxx::work t(c);
        t.exec("INSERT INTO log_hist (query_comment) VALUES ('трети')");
        EXPECT_EQ(t.exec("SELECT count(DISTINCT loid) FROM log_hist")[0][0].as<int>(), 3);
    }
}

TEST_F(ArchiveTest, ArchiveUsesTheGivenConnectionAndLeavesItOpen) {
    const std::string db = Company("zdm_conn");
    pqxx::connection session(testsupport::ServiceConnStringFor(db));
    const std::string gz = m_env->Home() + "/a.sql.gz";
    std::ofstream(m_env->Home() + "/a.sql") << "old file at the chosen path";
    ArchiveDatabase(m_ctx, &session, db, m_env->Home() + "/a.sql", m_first.get(), nullptr);
    EXPECT_TRUE(session.is_open());
    pqxx::nontransaction t(session);
    EXPECT_EQ(t.exec("SELECT 1")[0][0].as<int>(), 1);
    EXPECT_EQ(Gunzip(gz).find("old file"), std::string::npos);
    EXPECT_FALSE(Exists(m_env->Home() + "/a.sql"));  // replaced, as the user agreed, once the archive was there
}

// The chosen file is never removed before the archive exists: with the archive's name taken,
// both files stay as they were.
TEST_F(ArchiveTest, ExistingArchiveIsRefusedAndTheChosenFileStays) {
    const std::string db = Company("zdm_keep");
    const std::string sql = m_env->Home() + "/x.sql";
    std::ofstream(sql) << "the user's own file";
    std::ofstream(sql + ".gz") << "an archive of before";
    try {
        ArchiveDatabase(m_ctx, nullptr, db, sql, m_first.get(), nullptr);
        FAIL() << "no error";
    } catch (const pqxx::sql_error& e) {
        EXPECT_NE(std::string(e.what()).find("Архивът вече съществува"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(sql), "the user's own file");
    EXPECT_EQ(ReadFile(sql + ".gz"), "an archive of before");
    EXPECT_TRUE(m_env->WorkFiles().empty());
}

// Another session holds users locked: the dump gives up after its wait, names the table, and
// leaves no file; once the lock is gone the archive goes through.
TEST_F(ArchiveTest, LockHeldDuringTheArchiveEndsItWithTheTablesName) {
    const std::string db = Company("zdm_lock");
    m_ctx.lockWaitTimeout = 1;
    const std::string sql = m_env->Home() + "/l.sql";
    {
        pqxx::connection holder(testsupport::ServiceConnStringFor(db));
        pqxx::work lock(holder);
        lock.exec("LOCK TABLE users IN ACCESS EXCLUSIVE MODE");
        try {
            ArchiveDatabase(m_ctx, nullptr, db, sql, m_first.get(), nullptr);
            FAIL() << "the archive did not notice the lock";
        } catch (const pqxx::sql_error& e) {
            EXPECT_NE(std::string(e.what()).find("Таблицата public.users е заключена"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("1 секунди"), std::string::npos) << e.what();
            EXPECT_EQ(e.query(), "Грешка при четене на данните.");
        }
        EXPECT_FALSE(Exists(sql + ".gz"));
    }
    ArchiveDatabase(m_ctx, nullptr, db, sql, m_first.get(), nullptr);
    EXPECT_TRUE(Exists(sql + ".gz"));
}

// A dump that fails (wrong password for the tools): its own error text, no archive, no work file.
TEST_F(ArchiveTest, FailingDumpReportsTheToolsTextAndLeavesNoArchive) {
    const std::string db = Company("zdm_fail");
    m_ctx.password = "wrong-password";
    const std::string sql = m_env->Home() + "/f.sql";
    try {
        ArchiveDatabase(m_ctx, nullptr, db, sql, m_first.get(), nullptr);
        FAIL() << "no error";
    } catch (const pqxx::sql_error& e) {
        EXPECT_NE(std::string(e.what()).find("password authentication failed"), std::string::npos) << e.what();
        EXPECT_EQ(e.query(), "Грешка при четене на данните.");
    }
    EXPECT_FALSE(Exists(sql));
    EXPECT_FALSE(Exists(sql + ".gz"));
    EXPECT_TRUE(m_env->WorkFiles().empty());
}

TEST_F(ArchiveTest, MissingToolIsAStartFailureAndCleansUp) {
    const std::string db = Company("zdm_tool");
    m_ctx.pgDump = m_env->Home() + "/no-such-pg_dump";
    try {
        ArchiveDatabase(m_ctx, nullptr, db, m_env->Home() + "/t.sql", m_first.get(), nullptr);
        FAIL() << "no error";
    } catch (const ToolRunError& e) {
        EXPECT_EQ(e.tool(), Tool::kDump);
        EXPECT_FALSE(e.waiting());
    }
    EXPECT_TRUE(m_env->WorkFiles().empty());
    EXPECT_FALSE(Exists(m_env->Home() + "/t.sql"));
}

// The password reaches the tools only through a private file: not in their arguments, not in
// ZMT's environment; the file is 0600 while they run and gone afterwards.
TEST_F(ArchiveTest, PasswordNeverOnTheCommandLineOrInOurEnvironment) {
    const std::string db = Company("zdm_pw");
    const std::string log = m_env->Home() + "/tool.log";
    auto wrap = [&](const std::string& tool) {
        const std::string path = m_env->Home() + "/wrap-" + tool;
        std::ofstream(path) << "#!/bin/sh\n"
                            << "{ echo \"ARGS: $*\"; echo \"PASSFILE: $PGPASSFILE $(stat -c %a \"$PGPASSFILE\")\";"
                            << " echo \"PWVAR: [$PGPASSWORD]\"; env; } >> '" << log << "'\n"
                            << "exec /usr/lib/postgresql/15/bin/" << tool << " \"$@\"\n";
        chmod(path.c_str(), 0700);
        return path;
    };
    m_ctx.pgDump = wrap("pg_dump");
    const std::string gz = Archive(db, "P_1.sql");
    const std::string restored = Restore(gz);
    EXPECT_EQ(ContentDigest(restored), ContentDigest(db));

    const std::string text = ReadFile(log);
    const std::string password = ServicePasswordOfRun();
    ASSERT_FALSE(password.empty());
    EXPECT_NE(text.find("ARGS: "), std::string::npos);
    EXPECT_EQ(text.find(password), std::string::npos);
    EXPECT_NE(text.find(" 600\n"), std::string::npos);
    EXPECT_EQ(text.find("PWVAR: []"), text.find("PWVAR: "));
    // Every password file is gone, and our own environment never held the password.
    EXPECT_TRUE(m_env->WorkFiles().empty());
    for (char** e = environ; *e; ++e) EXPECT_EQ(std::string(*e).find(password), std::string::npos) << *e;
}

// An archive of the earlier form, one data-only pg_dump per table joined in table order with
// user_menus last, restores as before.
TEST_F(ArchiveTest, ArchiveOfTheEarlierFormStillRestores) {
    const std::string db = Company("zdm_old");
    std::vector<std::string> tables;
    {
        pqxx::connection c(testsupport::ServiceConnStringFor(db));
        pqxx::nontransaction t(c);
        for (const auto& row : t.exec("SELECT table_name FROM information_schema.tables WHERE table_schema='public' "
                                      "AND table_type='BASE TABLE' ORDER BY table_name<>'user_menus' DESC,table_name")) {
            const std::string table = row[0].as<std::string>();
            // Empty tables add nothing to the load; leaving them out keeps the test short.
            if (t.exec("SELECT 1 FROM " + t.quote_name(table) + " LIMIT 1").size() == 1) tables.push_back(table);
        }
    }
    ASSERT_GT(tables.size(), 3u);
    ToolLogin login(m_ctx);
    const std::string sql = m_env->Home() + "/" + m_scratch.Name("zdm_earlier") + ".sql";
    std::ofstream joined(sql, std::ios::binary);
    for (const auto& table : tables) {
        const std::string part = m_env->Home() + "/part.sql";
        const DWORD code = RunTool(Tool::kDump, m_ctx, &login,
                                   {m_ctx.pgDump, "--no-password", "--dbname=" + m_ctx.ToolConnString(db), "-E", "UTF8",
                                    "-F", "p", "-a", "-f", part, "-t", "public." + table},
                                   m_env->Home() + "/dump.err");
        ASSERT_EQ(code, 0u) << ReadFile(m_env->Home() + "/dump.err");
        joined << ReadFile(part);
    }
    joined.close();
    // Cut at any boundary between its dumps, the earlier form is refused: each piece alone looks
    // like a whole dump.
    {
        const std::string text = ReadFile(sql);
        const std::string complete = "-- PostgreSQL database dump complete\n--\n\n";
        std::size_t cuts = 0;
        for (std::size_t at = text.find(complete); at != std::string::npos; at = text.find(complete, at + 1)) {
            std::size_t cut = at + complete.size();
            // Any blank lines and the closing \unrestrict belong to the dump before the cut.
            if (text.compare(cut, 11, "\\unrestrict") == 0) cut = text.find('\n', cut) + 1;
            while (cut < text.size() && text[cut] == '\n') ++cut;
            DumpReader reader;
            reader.Feed(text.data(), cut);
            if (cut == text.size()) {
                EXPECT_NO_THROW(reader.Finish());
            } else {
                ++cuts;
                EXPECT_THROW(reader.Finish(), DumpFormError) << "cut after " << cuts << " dumps";
            }
        }
        EXPECT_EQ(cuts + 1, tables.size());
    }
    win::ProcessSpec zip;
    zip.argv = {"gzip", "--", sql};
    DWORD code = 1;
    ASSERT_TRUE(win::RunHidden(zip, code));
    ASSERT_EQ(code, 0u);
    const std::string restored = Restore(sql + ".gz");
    EXPECT_EQ(ContentDigest(restored), ContentDigest(db));
    EXPECT_TRUE(HasUserMenusForeignKey(restored));
}

// Generated content against the server's own reading: log_hist filled with random texts of
// backslashes, tabs, \.-like text, line ends of every kind, quotes, Cyrillic, NULLs, timestamps
// to the microsecond over centuries, and a few long values, several MB in all, so that the
// restore's pieces end inside the block and inside its lines. Oracle: the server's digest of
// the source against the restored database, for the archive as written and with its lines
// ended CR LF. With an unescaped \. put into one row (inside it or at its end, where the server
// would end the data and drop the rest), the restore refuses before it creates anything and
// names that row's line. Seed from ZMT_TEST_SEED.
TEST_F(ArchiveTest, GeneratedContentRestoresAsTheServerDigestsIt) {
    const char* env = std::getenv("ZMT_TEST_SEED");
    const unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 37u;
    std::printf("seed %u (ZMT_TEST_SEED)\n", seed);
    std::mt19937 rng(seed);
    const std::string db = Company("zdm_gen");
    const char* const fragments[] = {"\\", "\\.", "\\\\.", ".", "\t", "\n", "\r\n", "\r", "\\N", "N", "\\n",
                                     "Кир", "€", " ", "'", "\"", "a", "--", ";", "COPY x FROM stdin;", "\\\\"};
    auto text = [&](std::size_t pieces) {
        std::string out;
        for (std::size_t i = 0; i < pieces; ++i) out += fragments[rng() % (sizeof fragments / sizeof *fragments)];
        return out;
    };
    {
        pqxx::connection c(testsupport::ServiceConnStringFor(db));
        pqxx::work t(c);
        for (int batch = 0; batch < 12; ++batch) {
            std::string values;
            for (int r = 0; r < 250; ++r) {
                auto nullable = [&](const std::string& v) { return rng() % 8 == 0 ? std::string("NULL") : t.quote(v); };
                char stamp[64];
                unsigned f[7];
                const unsigned ranges[7] = {300, 12, 28, 24, 60, 60, 1000000};
                for (int i = 0; i < 7; ++i) f[i] = static_cast<unsigned>(rng() % ranges[i]);
                std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%06u", 1900 + f[0], 1 + f[1],
                              1 + f[2], f[3], f[4], f[5], f[6]);
                const std::size_t size = rng() % 60 == 0 ? 5000 + rng() % 60000 : rng() % 40;
                values += std::string(values.empty() ? "" : ",") + "(" + nullable(stamp) + "," + nullable(text(size)) +
                          "," + nullable(text(rng() % 6)) + "," + nullable(text(rng() % 3)) + "," +
                          (rng() % 3 == 0 ? "NULL" : rng() % 2 ? "true" : "false") + ")";
            }
            t.exec("INSERT INTO log_hist (query_date, query_string, query_comment, table_name, flag1) VALUES " + values);
        }
        t.commit();
    }
    const std::string source = DatabaseDigest(db);
    const std::string gz = Archive(db, m_scratch.Name("zdm_gen_lf") + ".sql");
    const std::string dump = Gunzip(gz);
    const std::size_t block = dump.find("COPY public.log_hist ");
    ASSERT_NE(block, std::string::npos);
    const std::size_t dataStart = dump.find('\n', block) + 1;
    const std::size_t dataEnd = dump.find("\n\\.\n", dataStart) + 1;
    ASSERT_GT(dataEnd - dataStart, std::size_t(3) << 20) << "the block should span many pieces";
    EXPECT_EQ(DatabaseDigest(Restore(gz)), source);

    std::string crlf;
    for (char ch : dump) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const std::string crlfGz = m_env->Home() + "/" + m_scratch.Name("zdm_gen_crlf") + ".sql.gz";
    std::ofstream(crlfGz, std::ios::binary) << Pack(crlf);
    EXPECT_EQ(DatabaseDigest(Restore(crlfGz)), source);

    // An unescaped \. in a row: at a row's end (the server would keep that row and drop all
    // after it) and inside one.
    long headerLine = 0;
    for (std::size_t i = 0; i < dataStart; ++i) headerLine += dump[i] == '\n';
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        std::size_t rowStart = dataStart + rng() % (dataEnd - dataStart);
        rowStart = dump.rfind('\n', rowStart - 1) + 1;
        const std::size_t rowEnd = dump.find('\n', rowStart);
        std::size_t at = k % 2 ? rowEnd : dump.find('\t', rowStart);
        std::string broken = dump;
        broken.insert(at, "\\.");
        long line = 1;
        for (std::size_t i = 0; i < rowStart; ++i) line += dump[i] == '\n';
        const std::string brokenGz = m_env->Home() + "/" + m_scratch.Name("zdm_gen_bad") + ".sql.gz";
        std::ofstream(brokenGz, std::ios::binary) << Pack(broken);
        ArchiveRestore restore(m_ctx, brokenGz, m_first.get(), m_second.get());
        try {
            restore.Prepare();
            FAIL() << "restored with \\. in line " << line;
        } catch (const DumpFormError& e) {
            EXPECT_EQ(e.line(), line) << e.what();
        }
        EXPECT_FALSE(restore.Created());
        EXPECT_FALSE(DatabaseExists(restore.DatabaseName()));
        EXPECT_GT(line, headerLine);
    }
    EXPECT_TRUE(m_env->WorkFiles().empty());
}

// Invoices with their items committed by another connection while the archive runs: every
// table is read in one snapshot, so each invoice comes back with all its items or not at all.
TEST_F(ArchiveTest, ArchiveTakenWhileInvoicesAreCommittedIsConsistent) {
    const std::string db = Company("zdm_busy");
    std::atomic<bool> stop{false};
    std::atomic<int> committed{0};
    std::thread writer([&] {
        pqxx::connection c(testsupport::ServiceConnStringFor(db));
        for (int n = 1; !stop; ++n) {
            pqxx::work t(c);
            const std::string key = "'2026-12-16', " + t.quote(std::to_string(n)) + ", 'S1'";
            t.exec("INSERT INTO invoice (date, invoicenumber, stockcode) VALUES (" + key + ")");
            t.exec("INSERT INTO invoiceitem (date, invoicenumber, stockcode, articlecode, rownumber) SELECT " + key +
                   ", 'A' || r, r FROM generate_series(1, 3) r");
            t.commit();
            ++committed;
        }
    });
    auto finishWriter = [&] {
        stop = true;
        writer.join();
    };
    while (committed < 5) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int before = committed;
    std::string gz;
    try {
        gz = Archive(db, "B_1.sql");
    } catch (...) {
        finishWriter();
        throw;
    }
    const int during = committed - before;
    finishWriter();
    EXPECT_GT(during, 0);

    const std::string restored = Restore(gz);
    pqxx::connection c(testsupport::ServiceConnStringFor(restored));
    pqxx::nontransaction t(c);
    const auto r = t.exec(
        "SELECT (SELECT count(*) FROM invoice), (SELECT count(*) FROM invoiceitem), "
        "(SELECT count(*) FROM invoiceitem i WHERE NOT EXISTS (SELECT 1 FROM invoice v WHERE v.date = i.date AND "
        "v.invoicenumber = i.invoicenumber AND v.stockcode = i.stockcode))");
    const long invoices = r[0][0].as<long>();
    EXPECT_GE(invoices, before);
    EXPECT_EQ(r[0][1].as<long>(), 3 * invoices);
    EXPECT_EQ(r[0][2].as<long>(), 0) << "items without their invoice";
}

// A table the service account may not read fails the archive with its name; no file is left.
TEST_F(ArchiveTest, TableTheAccountCannotReadFailsTheArchiveByName) {
    const std::string db = Company("zdm_secret");
    {
        pqxx::connection c(testsupport::ConnStringFor(db));  // the superuser owns it and grants nothing
        pqxx::work t(c);
        t.exec("CREATE TABLE public.\"заплати 'q'\" (n integer)");
        t.exec("INSERT INTO public.\"заплати 'q'\" VALUES (1)");
        t.commit();
    }
    const std::string sql = m_env->Home() + "/s.sql";
    try {
        ArchiveDatabase(m_ctx, nullptr, db, sql, m_first.get(), nullptr);
        FAIL() << "the archive left a table out and said nothing";
    } catch (const pqxx::sql_error& e) {
        EXPECT_NE(std::string(e.what()).find("заплати 'q'"), std::string::npos) << e.what();
        EXPECT_EQ(e.query(), "Грешка при четене на данните.");
    }
    EXPECT_FALSE(Exists(sql));
    EXPECT_FALSE(Exists(sql + ".gz"));
    EXPECT_TRUE(m_env->WorkFiles().empty());
}

// A table of crafted archives against the real server: each is refused, with its reason and
// nothing left of it, or restored exactly; the watched databases (the source, the one a
// \connect names, a look-alike company) stay as they were, and no shell command runs.
TEST_F(ArchiveTest, CraftedArchivesAreRefusedOrRestoredExactly) {
    const std::string source = Company("zdm_src");
    {
        pqxx::connection c(testsupport::ServiceConnStringFor(source));
        pqxx::work t(c);
        t.exec("INSERT INTO hron (date, number, bill, rownumber, typeofrow, sum, partname) SELECT timestamp "
               "'2026-01-01' + g * interval '1 hour', g, 'B' || (g % 9), g, 1, g * 1.5, 'П' || g FROM "
               "generate_series(1, 2000) g");
        t.commit();
    }
    const std::string other = Company("zdm_other");
    const std::string lookAlike = Company("zmt-restore-2026-");
    const std::vector<std::string> watched = {source, other, lookAlike};
    const std::string text = Gunzip(Archive(source, "src.sql"));
    const std::string mark = m_env->Home() + "/pwned";

    const std::string setHead = "SET row_security = off;\n";
    const std::size_t headEnd = text.find(setHead) + setHead.size();
    ASSERT_NE(text.find(setHead), std::string::npos);
    auto afterHead = [&](const std::string& lines) { return std::string(text).insert(headEnd, lines); };
    const std::size_t hron = text.find('\n', text.find("COPY public.hron ")) + 1;
    std::size_t halfHron = hron;
    for (int i = 0; i < 1000; ++i) halfHron = text.find('\n', halfHron) + 1;
    const std::size_t completion = text.find("\n--\n-- PostgreSQL database dump complete");
    const std::size_t users = text.find('\n', text.find("COPY public.users ")) + 1;
    const std::string firstUser = text.substr(users, text.find('\n', users) + 1 - users);
    std::string damaged = Pack(text);
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 16; ++i) damaged[i] = static_cast<char>(~damaged[i]);

    const struct Case {
        const char* name;
        std::string file;  // the bytes of the .gz
        const char* why;   // in the error; "" when it restores
        bool checked;      // refused before anything was created
    } cases[] = {
        {"whole", Pack(text), "", false},
        {"psql shell command", Pack(afterHead("\\! touch " + mark + "\n")), "команда на psql", true},
        {"connect and delete", Pack(afterHead("\\connect " + other + "\nDELETE FROM users;\n")), "команда на psql", true},
        {"statement on another table", Pack(afterHead("DELETE FROM users;\n")), "израз", true},
        {"another database's table", Pack(afterHead("COPY pg_catalog.pg_database (datname) FROM stdin;\nx\n\\.\n")),
         "извън схемата public", true},
        {"a table no company has", Pack(afterHead("COPY public.zmt_foreign (n) FROM stdin;\n1\n\\.\n")),
         "таблица zmt_foreign не е от базата данни на фирма", false},
        {"cut at a line end in COPY data", Pack(text.substr(0, halfHron)), "вътре в данните на таблица hron", true},
        {"cut inside a line of COPY data", Pack(text.substr(0, halfHron + 5)), "вътре в данните на таблица hron", true},
        {"cut before the completion lines", Pack(text.substr(0, completion)), "не завършва с редовете", true},
        {"not gzip", text, "не е архив, компресиран с gzip", true},
        {"damaged gzip", damaged, "е повреден", true},
        {"gzip cut", Pack(text).substr(0, Pack(text).size() / 2), "е повреден", true},
        {"a key twice", Pack(std::string(text).insert(users, firstUser)),
         "|Дублиране на запис. Вероятно се опитвате да заредите заредена база данни.", false},
    };
    const auto before = Snapshot(watched);
    std::string whole;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string gz = m_env->Home() + "/" + m_scratch.Name("zdm_case") + ".sql.gz";
        if (whole.empty()) whole = gz;
        std::ofstream(gz, std::ios::binary) << c.file;
        ArchiveRestore restore(m_ctx, gz, m_first.get(), m_second.get());
        std::string error;
        try {
            restore.Prepare();
            m_scratch.Add(restore.TemporaryName());
            restore.Load(nullptr);
        } catch (const pqxx::sql_error& e) {
            error = std::string(e.what()) + "|" + e.query();
        } catch (const std::exception& e) {
            error = e.what();
        }
        restore.Finish();
        if (*c.why) {
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
            EXPECT_EQ(restore.Created(), !c.checked);
            EXPECT_FALSE(DatabaseExists(restore.DatabaseName()));
            EXPECT_TRUE(restore.TemporaryName().empty() || !DatabaseExists(restore.TemporaryName()));
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(DatabaseDigest(restore.DatabaseName()), DatabaseDigest(source));
            EXPECT_FALSE(DatabaseExists(restore.TemporaryName()));
        }
        EXPECT_EQ(Snapshot(watched), before);
        EXPECT_FALSE(Exists(mark));
        EXPECT_TRUE(m_env->WorkFiles().empty());
    }
    // The whole archive again: its database exists; refused before anything is created, and
    // the database stays as the first restore left it.
    const std::string restored = ArchiveDatabaseName(whole);
    const std::string digest = DatabaseDigest(restored);
    ArchiveRestore again(m_ctx, whole, m_first.get(), m_second.get());
    EXPECT_THROW(again.Prepare(), pqxx::sql_error);
    EXPECT_FALSE(again.Created());
    EXPECT_EQ(DatabaseDigest(restored), digest);
}

// The archive changes between its check and its load (here: the load gets it cut inside COPY
// data): the load refuses it as well, commits nothing, and leaves no database.
TEST_F(ArchiveTest, ArchiveCutAfterItsCheckIsRefusedByTheLoad) {
    const std::string db = Company("zdm_toctou");
    const std::string gz = Archive(db, m_scratch.Name("zdm_toctou_arch") + ".sql");
    const std::string text = Gunzip(gz);
    const std::size_t cut = text.find('\n', text.find("COPY public.users ")) + 5;  // in its first row
    const std::string checked = m_env->Home() + "/checked";
    ToolContext changing = m_ctx;
    changing.gzip = m_env->Home() + "/changing-gzip";
    std::ofstream(changing.gzip) << "#!/bin/sh\nif [ ! -e '" << checked << "' ]; then touch '" << checked
                                 << "'; exec gzip \"$@\"; fi\ngzip \"$@\" | head -c " << cut << "\n";
    chmod(changing.gzip.c_str(), 0700);
    ArchiveRestore restore(changing, gz, m_first.get(), m_second.get());
    m_scratch.Add(restore.DatabaseName());
    restore.Prepare();
    m_scratch.Add(restore.TemporaryName());
    try {
        restore.Load(nullptr);
        FAIL() << "a cut archive restored";
    } catch (const DumpFormError& e) {
        EXPECT_NE(std::string(e.what()).find("вътре в данните на таблица users"), std::string::npos) << e.what();
    }
    restore.Finish();
    EXPECT_FALSE(DatabaseExists(restore.DatabaseName()));
    EXPECT_FALSE(DatabaseExists(restore.TemporaryName()));
    EXPECT_TRUE(m_env->WorkFiles().empty());
}

// What a restore drops before it starts is only what a killed restore of ours left: of the exact
// temporary name form, owned by the service account, carrying the mark of its run, its lock free.
// Look-alikes, unmarked databases and a restore still running (its lock held) stay.
TEST_F(ArchiveTest, OnlyMarkedUnlockedLeftoversAreDropped) {
    char hex[24];
    auto temporary = [&](int k) {
        std::snprintf(hex, sizeof hex, "%012llx", static_cast<unsigned long long>(::getpid()) * 16 + k);
        return std::string("zmt_restore_") + hex;
    };
    auto markIt = [](const std::string& db, const std::string& as) {
        pqxx::connection c(testsupport::ConnStringFor(db));
        pqxx::work t(c);
        t.exec("CREATE SCHEMA zmt_restore_run; CREATE TABLE zmt_restore_run.mark (name text NOT NULL); "
               "INSERT INTO zmt_restore_run.mark VALUES (" + t.quote(as) + "); ALTER SCHEMA zmt_restore_run OWNER TO "
               "tavik_admin; ALTER TABLE zmt_restore_run.mark OWNER TO tavik_admin");
        t.commit();
    };
    auto company = [&](const std::string& name) {
        m_scratch.Add(name);
        testsupport::CreateCompanyDatabase(name);
        return name;
    };
    const std::string lookAlike = "zmt-restore-" + std::to_string(::getpid());
    m_scratch.Add(lookAlike);
    SeedCompany(lookAlike);
    const std::string unmarked = company(temporary(1));
    const std::string longer = company(temporary(2) + "0");
    markIt(longer, longer);
    std::string upper = temporary(3);
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
    company(upper);
    markIt(upper, upper);
    const std::string wrongMark = company(temporary(4));
    markIt(wrongMark, temporary(5));
    const std::string notOurs = temporary(6);  // the superuser's
    m_scratch.Add(notOurs);
    testsupport::CreateDatabase(notOurs);
    markIt(notOurs, notOurs);
    const std::string running = company(temporary(7));
    markIt(running, running);
    const std::string left = company(temporary(8));
    markIt(left, left);
    const std::string runningElsewhere = company(temporary(9));
    markIt(runningElsewhere, runningElsewhere);
    const std::vector<std::string> staying = {lookAlike, unmarked, longer,  upper,
                                              wrongMark, notOurs,  running, runningElsewhere};
    const auto before = Snapshot(staying);

    // A restore still running holds its lock on a connection to the server's own database; one
    // of a workstation whose settings name another server database, in that database.
    pqxx::connection alive(testsupport::ServiceConnStringFor(LoadServerSettings(nullptr).serverDatabase));
    pqxx::nontransaction lock(alive);
    lock.exec("SELECT pg_advisory_lock(" + std::to_string(0x7A6D7472) + ", hashtext(" + lock.quote(running) + "))");
    pqxx::connection aliveElsewhere(testsupport::ServiceConnStringFor("template1"));
    pqxx::nontransaction lockElsewhere(aliveElsewhere);
    lockElsewhere.exec("SELECT pg_advisory_lock(" + std::to_string(0x7A6D7472) + ", hashtext(" +
                       lockElsewhere.quote(runningElsewhere) + "))");

    const std::string db = Company("zdm_after");
    const std::string restored = Restore(Archive(db, m_scratch.Name("zdm_after_arch") + ".sql"));
    EXPECT_EQ(DatabaseDigest(restored), DatabaseDigest(db));
    EXPECT_EQ(Snapshot(staying), before);
    EXPECT_FALSE(DatabaseExists(left));
}

// The archive's file gives the database its name, under the rule of company names: a name that
// rule refuses is refused before anything is created; the longest allowed comes back whole.
TEST_F(ArchiveTest, RestoreNamesFollowTheCompanyNameRule) {
    const std::string stem = "zdm" + std::to_string(::getpid() % 100000) + "_";
    auto padded = [&](const std::string& fill, std::size_t bytes) {
        std::string name = stem;
        while (name.size() + fill.size() <= bytes) name += fill;
        while (name.size() < bytes) name += "x";
        return name;
    };
    for (const std::string& name : {padded("x", 44), padded("Ж", 44), padded("Ж", 64), stem + "copy_postgres",
                                    std::string("zmt_restore_") + "0123456789ab", std::string("Създай нова"),
                                    stem + "中"}) {
        SCOPED_TRACE(name);
        const std::string gz = m_env->Home() + "/" + name + ".sql.gz";
        std::ofstream(gz) << "never read";
        ArchiveRestore restore(m_ctx, gz, m_first.get(), m_second.get());
        try {
            restore.Prepare();
            FAIL() << "accepted";
        } catch (const ArchiveRefused& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + name + "\""), std::string::npos) << e.what();
        }
        EXPECT_FALSE(restore.Created());
        EXPECT_FALSE(DatabaseExists(name));
    }
    const std::string db = Company("zdm_43");
    const std::string name = padded("Ж", 43);
    ASSERT_EQ(name.size(), 43u);
    m_scratch.Add(name);
    const std::string restored = Restore(Archive(db, name + ".sql"));
    EXPECT_EQ(restored, name);
    EXPECT_EQ(DatabaseDigest(restored), DatabaseDigest(db));
}

// A restore killed while it loads leaves nothing that blocks the next restore of the same
// archive: that one goes through, and drops what the killed one left (its database, its
// password file).
TEST_F(ArchiveTest, KilledRestoreDoesNotBlockTheNextOne) {
    const std::string db = Company("zdm_kill");
    const std::string gz = Archive(db, m_scratch.Name("zdm_killed") + ".sql");
    const std::string started = m_env->Home() + "/unpack.pid";
    const std::string leftover = m_env->Home() + "/temporary.name";
    const std::string checked = m_env->Home() + "/checked";
    // gzip as usual for the check, then stuck while the database is being filled.
    ToolContext stuck = m_ctx;
    stuck.gzip = m_env->Home() + "/stuck-gzip";
    std::ofstream(stuck.gzip) << "#!/bin/sh\nif [ ! -e '" << checked << "' ]; then touch '" << checked
                              << "'; exec gzip \"$@\"; fi\necho $$ > '" << started << ".tmp'; mv '" << started
                              << ".tmp' '" << started << "'\nexec sleep 600\n";
    chmod(stuck.gzip.c_str(), 0700);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            ArchiveRestore restore(stuck, gz, m_first.get(), m_second.get());
            restore.Prepare();
            std::ofstream(leftover) << restore.TemporaryName();
            restore.Load(nullptr);
        } catch (...) {
        }
        _exit(1);
    }
    for (int i = 0; i < 6000 && !Exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string unpacker = ReadFile(started);
    if (!unpacker.empty()) ::kill(static_cast<pid_t>(std::stol(unpacker)), SIGKILL);
    ASSERT_FALSE(unpacker.empty()) << "the restore never reached its load";
    std::remove(started.c_str());
    const std::string temporary = ReadFile(leftover);
    std::remove(leftover.c_str());
    m_scratch.Add(temporary);
    ASSERT_TRUE(DatabaseExists(temporary));
    // The server lets the dead run's lock go once it has seen its connection close.
    for (int i = 0; i < 1000; ++i) {
        pqxx::connection c(testsupport::ConnStringFor("postgres"));
        pqxx::nontransaction t(c);
        if (t.exec("SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 2 AND classid::bigint = " +
                   std::to_string(0x7A6D7472) + " AND objid::bigint = (hashtext(" + t.quote(temporary) +
                   ")::bigint + 4294967296) % 4294967296")
                .empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // A password file a killed archive left (its process is gone): the restore removes it too.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    std::ofstream(m_env->WorkFolder() + "/.pgpass-" + std::to_string(gone) + "-k1L2m3") << "*:*:*:u:secret\n";

    const std::string restored = Restore(gz);
    EXPECT_EQ(DatabaseDigest(restored), DatabaseDigest(db));
    EXPECT_FALSE(DatabaseExists(temporary));
    EXPECT_TRUE(m_env->WorkFiles().empty());
}

// An executable stand-in for a tool, in the test's own folder.
std::string StandIn(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0700);
    return path;
}

const char kRealPgDump[] = "/usr/lib/postgresql/15/bin/pg_dump";

// Tools that start and then fail, part-way or at their very end: the archive fails with the
// tool's own reason and leaves neither the archive nor a work file.
TEST_F(ArchiveTest, ToolsFailingAfterTheyStartedFailTheArchive) {
    const std::string db = Company("zdm_toolfail");
    const std::string dump = std::string(kRealPgDump) + " \"$@\"";
    const struct Case {
        const char* name;
        Tool tool;
        std::string body;
        const char* text;       // in the error's message
        const char* statement;  // the error's statement text
    } cases[] = {
        {"gzip stops part-way", Tool::kCompress,
         "head -c 300 | gzip -c\necho 'gzip: stand-in: No space left on device' >&2\nexit 1\n",
         "Файлова грешка: gzip: stand-in: No space left on device", "Грешка при компресиране."},
        {"gzip fails at its end", Tool::kCompress, "gzip -c\necho 'gzip: stand-in: close failed' >&2\nexit 1\n",
         "Файлова грешка: gzip: stand-in: close failed", "Грешка при компресиране."},
        {"pg_dump stops part-way", Tool::kDump,
         dump + " | head -c 3000\necho 'pg_dump: error: stand-in: connection lost' >&2\nexit 1\n",
         "stand-in: connection lost", "Грешка при четене на данните."},
        {"pg_dump fails at its end", Tool::kDump,
         dump + "\necho 'pg_dump: error: stand-in: failed at the end' >&2\nexit 2\n", "stand-in: failed at the end",
         "Грешка при четене на данните."},
        {"pg_dump killed part-way", Tool::kDump, dump + " | head -c 3000\nkill -KILL $$\n", "",
         "Грешка при четене на данните."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolContext ctx = m_ctx;
        (c.tool == Tool::kDump ? ctx.pgDump : ctx.gzip) = StandIn(m_env->Home() + "/stand-in", c.body);
        const std::string sql = m_env->Home() + "/failing.sql";
        try {
            ArchiveDatabase(ctx, nullptr, db, sql, m_first.get(), nullptr);
            ADD_FAILURE() << "a failed tool's archive was reported made";
        } catch (const pqxx::sql_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            EXPECT_EQ(e.query(), c.statement);
        }
        EXPECT_FALSE(Exists(sql + ".gz"));
        EXPECT_FALSE(Exists(sql));
        EXPECT_TRUE(m_env->WorkFiles().empty());
    }
    // The same database archives with the real tools: the failures were the stand-ins'.
    EXPECT_EQ(DatabaseDigest(Restore(Archive(db, m_scratch.Name("zdm_toolfail_ok") + ".sql"))), DatabaseDigest(db));
}

// gzip failing while a restore reads the archive, part-way or at its end, during the check or
// only during the load: the restore fails with gzip's reason, and no database is left, neither
// under the archive's name nor under the temporary one.
TEST_F(ArchiveTest, GzipFailingAfterItStartedFailsTheRestore) {
    const std::string db = Company("zdm_gzfail");
    const std::string gz = Archive(db, m_scratch.Name("zdm_gzfail_arch") + ".sql");
    const std::string checked = m_env->Home() + "/checked";
    const std::string size = std::to_string(Gunzip(gz).size() / 2);
    const struct Case {
        const char* name;
        bool inCheck;  // fails already while the archive is checked
        std::string failing;
    } cases[] = {
        {"part-way, in the load", false, "gzip \"$@\" | head -c " + size + "\necho 'gzip: stand-in: read error' >&2\nexit 1\n"},
        {"at its end, in the load", false, "gzip \"$@\"\necho 'gzip: stand-in: read error' >&2\nexit 1\n"},
        {"at its end, in the check", true, "gzip \"$@\"\necho 'gzip: stand-in: read error' >&2\nexit 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(checked.c_str());
        ToolContext ctx = m_ctx;
        ctx.gzip = StandIn(m_env->Home() + "/stand-in-gzip",
                           c.inCheck ? c.failing
                                     : "if [ ! -e '" + checked + "' ]; then touch '" + checked +
                                           "'; exec gzip \"$@\"; fi\n" + c.failing);
        ArchiveRestore restore(ctx, gz, m_first.get(), m_second.get());
        m_scratch.Add(restore.DatabaseName());
        std::string error;
        try {
            restore.Prepare();
            m_scratch.Add(restore.TemporaryName());
            restore.Load(nullptr);
        } catch (const std::exception& e) {
            error = e.what();
        }
        restore.Finish();
        EXPECT_NE(error.find("stand-in: read error"), std::string::npos) << error;
        EXPECT_FALSE(restore.Done());
        EXPECT_EQ(restore.Created(), !c.inCheck);
        EXPECT_FALSE(DatabaseExists(restore.DatabaseName()));
        EXPECT_TRUE(restore.TemporaryName().empty() || !DatabaseExists(restore.TemporaryName()));
        EXPECT_TRUE(m_env->WorkFiles().empty());
    }
}

// Another session holds users locked while the archive starts. Held for less than the wait,
// the archive waits and is whole; held longer, it ends, naming the table by the server's code
// for a lock not had, and leaves no file. The holder lets go at the latest well after the wait,
// so an archive that waits too long shows as one that went through.
TEST_F(ArchiveTest, LockShorterThanTheWaitIsWaitedForALongerOneEndsTheArchive) {
    const std::string db = Company("zdm_lockw");
    m_ctx.lockWaitTimeout = 5;
    const struct Case {
        const char* name;
        int holdMs;
        bool archived;
    } cases[] = {{"held briefly", 500, true}, {"held longer", 25000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pqxx::connection holder(testsupport::ServiceConnStringFor(db));
        auto lock = std::make_unique<pqxx::work>(holder);
        lock->exec("LOCK TABLE users IN ACCESS EXCLUSIVE MODE");
        std::atomic<bool> archiveEnded{false};
        std::thread release([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.holdMs);
            while (std::chrono::steady_clock::now() < until && !archiveEnded)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lock->commit();
        });
        const std::string sql = m_env->Home() + "/" + m_scratch.Name("zdm_lockw_arch") + ".sql";
        std::string error, code;
        try {
            ArchiveDatabase(m_ctx, nullptr, db, sql, m_first.get(), nullptr);
        } catch (const pqxx::sql_error& e) {
            error = std::string(e.what()) + "|" + e.query();
            code = e.sqlstate();
        }
        archiveEnded = true;
        release.join();
        if (c.archived) {
            EXPECT_EQ(error, "");
            ASSERT_TRUE(Exists(sql + ".gz"));
            EXPECT_EQ(DatabaseDigest(Restore(sql + ".gz")), DatabaseDigest(db));
        } else {
            EXPECT_NE(error.find("Таблицата public.users е заключена"), std::string::npos) << error;
            EXPECT_NE(error.find("5 секунди"), std::string::npos) << error;
            EXPECT_NE(error.find("|Грешка при четене на данните."), std::string::npos) << error;
            EXPECT_EQ(code, "55P03");
            EXPECT_FALSE(Exists(sql + ".gz"));
        }
        EXPECT_TRUE(m_env->WorkFiles().empty());
    }
}

// A lock another session asks for after the archive took its reading locks and before pg_dump
// asks for its own: pg_dump's request queues behind it. That session gives up after less than
// the wait, and pg_dump, which waits up to the wait, goes on: the archive is whole.
TEST_F(ArchiveTest, LockQueuedAheadOfTheDumpForLessThanTheWaitIsWaitedFor) {
    const std::string db = Company("zdm_queue");
    m_ctx.lockWaitTimeout = 8;
    const std::string connFile = m_env->Home() + "/queue-conn";
    std::ofstream(connFile) << testsupport::ConnStringFor(db);
    const std::string queued = m_env->Home() + "/queued";
    m_ctx.pgDump = StandIn(
        m_env->Home() + "/queueing-pg_dump",
        "conn=$(cat '" + connFile + "')\n"
        "psql -X -q -d \"$conn\" -c 'BEGIN' -c \"SET LOCAL lock_timeout = '2500ms'\" -c 'LOCK TABLE public.users IN "
        "ACCESS EXCLUSIVE MODE' -c 'COMMIT' >/dev/null 2>&1 &\n"
        "i=0\nwhile [ $i -lt 500 ]; do\n"
        "  n=$(psql -X -tA -d \"$conn\" -c \"SELECT count(*) FROM pg_locks WHERE relation = 'public.users'::regclass "
        "AND mode = 'AccessExclusiveLock' AND NOT granted\")\n"
        "  if [ \"$n\" = 1 ]; then touch '" + queued + "'; break; fi\n"
        "  sleep 0.01; i=$((i+1))\ndone\n"
        "exec " + kRealPgDump + " \"$@\"\n");
    const std::string gz = Archive(db, m_scratch.Name("zdm_queue_arch") + ".sql");
    EXPECT_TRUE(Exists(queued)) << "no lock queued ahead of the dump";
    EXPECT_EQ(DatabaseDigest(Restore(gz)), DatabaseDigest(db));
}

// An archive whose COPY blocks list their columns in another order than the schema's (and
// their rows to match) restores by column name: every value lands in its own column.
TEST_F(ArchiveTest, ArchiveInAnotherColumnOrderRestoresByColumnName) {
    const std::string db = Company("zdm_cols");
    const std::string text = Gunzip(Archive(db, m_scratch.Name("zdm_cols_arch") + ".sql"));
    auto split = [](const std::string& line, const std::string& by) {
        std::vector<std::string> out;
        for (std::size_t from = 0;;) {
            const std::size_t at = line.find(by, from);
            out.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos) return out;
            from = at + by.size();
        }
    };
    auto joinReversed = [](std::vector<std::string> parts, const std::string& by) {
        std::string out;
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += (it == parts.rbegin() ? "" : by) + *it;
        return out;
    };
    std::string reordered;
    int blocks = 0;
    bool inData = false;
    for (const std::string& line : split(text, "\n")) {
        std::string out = line;
        if (inData && line == "\\.") {
            inData = false;
        } else if (inData) {
            out = joinReversed(split(line, "\t"), "\t");
        } else if (line.compare(0, 12, "COPY public.") == 0) {
            const std::size_t open = line.find(" ("), close = line.rfind(") FROM stdin;");
            ASSERT_NE(open, std::string::npos) << line;
            ASSERT_NE(close, std::string::npos) << line;
            const auto columns = split(line.substr(open + 2, close - open - 2), ", ");
            blocks += columns.size() > 1;
            out = line.substr(0, open + 2) + joinReversed(columns, ", ") + line.substr(close);
            inData = true;
        }
        reordered += out + "\n";
    }
    reordered.pop_back();  // the split saw one line after the last line end
    ASSERT_NE(reordered, text);
    ASSERT_GT(blocks, 3);
    const std::string gz = m_env->Home() + "/" + m_scratch.Name("zdm_cols_rev") + ".sql.gz";
    std::ofstream(gz, std::ios::binary) << Pack(reordered);
    EXPECT_EQ(DatabaseDigest(Restore(gz)), DatabaseDigest(db));
}

// A service account whose name and password hold ':' and '\' (the separators and the escape of
// the password file): the tools log in with them, and the archive is whole.
TEST_F(ArchiveTest, ServiceLoginWithColonAndBackslashReachesTheTools) {
    const std::string db = Company("zdm_pwchars");
    const std::string role = "zdm u:s\\er " + std::to_string(::getpid());
    const std::string password = "p:a\\ss:\\w\\";
    struct RoleGuard {
        std::string role;
        ~RoleGuard() {
            try {
                SuperExec("DROP ROLE IF EXISTS " + SqlQuoteIdent(role));
            } catch (const std::exception&) {
            }
        }
    } guard{role};
    SuperExec("DROP ROLE IF EXISTS " + SqlQuoteIdent(role));
    SuperExec("CREATE ROLE " + SqlQuoteIdent(role) + " LOGIN PASSWORD " + Literal(password));
    SuperExec("GRANT tavik_admin TO " + SqlQuoteIdent(role));
    m_ctx.user = role;
    m_ctx.password = password;
    const std::string gz = Archive(db, m_scratch.Name("zdm_pwchars_arch") + ".sql");
    EXPECT_EQ(DatabaseDigest(Restore(gz)), DatabaseDigest(db));
    EXPECT_TRUE(m_env->WorkFiles().empty());
}

// The server copies fewer rows of a table than the archive holds for it (here a trigger, put on
// the table while the restore is prepared, drops one): the restore fails, naming the table and
// both counts, and leaves no database.
TEST_F(ArchiveTest, TableGettingFewerRowsThanTheArchiveHoldsFailsTheRestore) {
    const std::string db = Company("zdm_count");
    const std::string gz = Archive(db, m_scratch.Name("zdm_count_arch") + ".sql");
    ArchiveRestore restore(m_ctx, gz, m_first.get(), m_second.get());
    m_scratch.Add(restore.DatabaseName());
    restore.Prepare();
    m_scratch.Add(restore.TemporaryName());
    SuperExec("CREATE FUNCTION public.zdm_drop_second() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
              "NEW.query_comment = 'втори' THEN RETURN NULL; END IF; RETURN NEW; END $$; CREATE TRIGGER "
              "zdm_drop_second BEFORE INSERT ON public.log_hist FOR EACH ROW EXECUTE FUNCTION public.zdm_drop_second()",
              restore.TemporaryName());
    try {
        restore.Load(nullptr);
        FAIL() << "a table short of a row was restored";
    } catch (const DumpFormError& e) {
        EXPECT_NE(std::string(e.what()).find("сървърът прочете 1 реда от данните на таблица log_hist"),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("в архива те са 2"), std::string::npos) << e.what();
    }
    restore.Finish();
    EXPECT_FALSE(restore.Done());
    EXPECT_FALSE(DatabaseExists(restore.DatabaseName()));
    EXPECT_FALSE(DatabaseExists(restore.TemporaryName()));
    EXPECT_TRUE(m_env->WorkFiles().empty());
}

// Two workstations on one server, A with "template1" as its server database and B with
// "postgres", restore two archives at once. While A loads, B's restore looks for leftovers of
// killed restores: A's temporary database is not one of them, and A's restore completes.
TEST_F(ArchiveTest, TwoWorkstationsWithOtherServerDatabasesRestoreAtOnce) {
    const std::string dbA = Company("zdm_wsa"), dbB = Company("zdm_wsb");
    const std::string gzA = Archive(dbA, m_scratch.Name("zdm_wsa_arch") + ".sql");
    const std::string gzB = Archive(dbB, m_scratch.Name("zdm_wsb_arch") + ".sql");
    m_scratch.Add(ArchiveDatabaseName(gzA));
    ASSERT_EQ(LoadServerSettings(nullptr).serverDatabase, "postgres");
    const std::string home = m_env->Home();
    const std::string checked = home + "/a-checked", loading = home + "/a-loading", go = home + "/a-go",
                      temporary = home + "/a-temporary", failure = home + "/a-failure";
    // A's gzip: as usual for the check; for the load, it waits for the go.
    ToolContext a = m_ctx;
    a.gzip = StandIn(home + "/a-gzip", "if [ ! -e '" + checked + "' ]; then touch '" + checked +
                                           "'; exec gzip \"$@\"; fi\ntouch '" + loading + "'\nwhile [ ! -e '" + go +
                                           "' ]; do sleep 0.05; done\nexec gzip \"$@\"\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 3;
        try {
            // Workstation A: settings of its own.
            const std::string registry = home + "/registry-a";
            std::filesystem::copy(getenv("HALVOREN_REGISTRY_DIR"), registry, std::filesystem::copy_options::recursive);
            setenv("HALVOREN_REGISTRY_DIR", registry.c_str(), 1);
            StoreServerSetting(setting::kServerDatabase, std::string("template1"));
            ArchiveRestore restore(a, gzA, m_first.get(), m_second.get());
            restore.Prepare();
            std::ofstream(temporary + ".tmp") << restore.TemporaryName();
            std::rename((temporary + ".tmp").c_str(), temporary.c_str());
            restore.Load(nullptr);
            code = restore.Done() ? 0 : 4;
        } catch (const std::exception& e) {
            std::ofstream(failure) << e.what();
            code = 5;
        }
        _exit(code);
    }
    struct Reaper {
        pid_t child;
        std::string go;
        int status = -1;
        int Reap() {
            std::ofstream(go) << "go";
            if (child > 0) waitpid(child, &status, 0);
            child = 0;
            return status;
        }
        ~Reaper() { Reap(); }
    } reaper{child, go};
    for (int i = 0; i < 12000 && !(Exists(loading) && Exists(temporary)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(Exists(loading) && Exists(temporary)) << "A never reached its load: " << ReadFile(failure);
    const std::string tempA = ReadFile(temporary);
    m_scratch.Add(tempA);
    ASSERT_TRUE(DatabaseExists(tempA));
    // A's lock is where A's settings put it.
    EXPECT_TRUE(SuperHasRow("SELECT 1 FROM pg_locks l JOIN pg_database d ON d.oid = l.database WHERE l.locktype = "
                            "'advisory' AND l.granted AND d.datname = 'template1'"));

    const std::string restoredB = Restore(gzB);
    EXPECT_EQ(DatabaseDigest(restoredB), DatabaseDigest(dbB));
    EXPECT_TRUE(DatabaseExists(tempA)) << "B dropped A's running restore";

    const int status = reaper.Reap();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << ReadFile(failure);
    EXPECT_EQ(DatabaseDigest(ArchiveDatabaseName(gzA)), DatabaseDigest(dbA));
    EXPECT_FALSE(DatabaseExists(tempA));
}

// Only what killed runs of ours left goes: password files of gone processes and of earlier
// versions, and earlier versions' decompression folders.
TEST(StaleWorkFiles, OnlyOursAndOnlyStale) {
    char tmpl[] = "/tmp/zmt-stale.XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string me = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool folder;
        bool stays;
    } cases[] = {
        {".pgpass-" + std::to_string(gone) + "-a1B2c3", false, false},
        {".pgpass-Q7x9Zk", false, false},  // an earlier version's
        {"restore-Ab12Cd", true, false},
        {".pgpass-" + me + "-a1B2c3", false, true},  // a run still working
        {".pgpass-" + std::to_string(gone) + "-a1B2c3d", false, true},
        {".pgpass-notes", false, true},
        {".pgpass-x" + std::to_string(gone) + "-a1B2c3", false, true},
        {"restore-Zz99Yy", false, true},  // a file, not our folder
        {"restore-plans", true, true},
        {"cmderrkd.txt", false, true},
        {"cmderrkd-" + std::to_string(gone) + "-a1B2c3", false, false},  // a killed run's tool output
        {"cmderrkd-" + me + "-a1B2c3", false, true},
        {"cmderrkd-Q7x9Zk", false, true},
        {"cmderrkd", false, true},
    };
    for (const auto& c : cases) {
        if (c.folder)
            std::filesystem::create_directories(folder + "/" + c.name + "/inner");
        else
            std::ofstream(folder + "/" + c.name) << "x";
    }
    RemoveStaleWorkFiles(folder);
    for (const auto& c : cases) EXPECT_EQ(Exists(folder + "/" + c.name), c.stays) << c.name;

    // Two runs at once (two windows) each write and remove their own tool output only.
    ToolContext ctx;
    ctx.workFolder = folder;
    auto first = std::make_unique<ToolOutputFile>(ctx);
    {
        const ToolOutputFile second(ctx);
        EXPECT_NE(first->Path(), second.Path());
        EXPECT_TRUE(Exists(second.Path()));
    }
    EXPECT_TRUE(Exists(first->Path()));
    const std::string path = first->Path();
    first.reset();
    EXPECT_FALSE(Exists(path));
    std::filesystem::remove_all(folder);
}

}  // namespace
