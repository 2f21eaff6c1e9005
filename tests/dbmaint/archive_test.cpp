// Archive and restore with the real pg_dump, psql and gzip against the test server.
#include "dbmaint/archive.h"
#include "dbmaint/db_admin.h"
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

// A load that fails: the loader's text, the statement text the Part picks, and the new database
// is dropped again; a database that was there before is never touched.
TEST_F(ArchiveTest, FailingLoadDropsOnlyTheDatabaseItCreated) {
    const std::string db = Company("zdm_load");
    const std::string gz = Archive(db, "L_1.sql");
    const std::string first = Restore(gz);

    {  // the same archive again: the database exists; the preparation fails and keeps it
        ArchiveRestore again(m_ctx, gz, m_first.get(), m_second.get());
        EXPECT_THROW(again.Prepare(), pqxx::sql_error);
        EXPECT_FALSE(again.Created());
    }
    EXPECT_TRUE(DatabaseExists(first));
    EXPECT_EQ(ContentDigest(first), ContentDigest(db));

    // Data twice: a duplicate key.
    const std::string text = Gunzip(gz);
    const std::string twice = m_env->Home() + "/D_2.sql";
    std::ofstream(twice, std::ios::binary) << text << text;
    DWORD code = 1;
    win::ProcessSpec gzip;
    gzip.argv = {"gzip", "--", twice};
    ASSERT_TRUE(win::RunHidden(gzip, code));
    ASSERT_EQ(code, 0u);
    // The wrong password for the tools.
    const std::string other = m_env->Home() + "/D_3.sql.gz";
    std::filesystem::copy_file(gz, other);

    struct Case {
        std::string gz;
        std::string password;
        std::string textPart;
        std::string statement;
    } cases[] = {
        {twice + ".gz", m_ctx.password, "duplicate key",
         "Дублиране на запис. Вероятно се опитвате да заредите заредена база данни."},
        {other, "wrong-password", "password authentication failed", "Грешка при запис на данните на локалния сървър."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gz);
        ToolContext ctx = m_ctx;
        ctx.password = c.password;
        ArchiveRestore restore(ctx, c.gz, m_first.get(), m_second.get());
        m_scratch.Add(restore.DatabaseName());
        restore.Prepare();
        m_scratch.Add(restore.TemporaryName());
        ASSERT_TRUE(DatabaseExists(restore.TemporaryName()));
        EXPECT_FALSE(DatabaseExists(restore.DatabaseName()));  // the name comes only at the end
        try {
            restore.Load(nullptr);
            FAIL() << "no error";
        } catch (const pqxx::sql_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.textPart), std::string::npos) << e.what();
            EXPECT_EQ(e.query(), c.statement);
        }
        restore.Finish();
        EXPECT_FALSE(DatabaseExists(restore.TemporaryName()));
        EXPECT_FALSE(DatabaseExists(restore.DatabaseName()));
        EXPECT_TRUE(m_env->WorkFiles().empty());
    }
}

TEST_F(ArchiveTest, DamagedArchiveAndUnusableNameAreRefused) {
    const std::string bad = m_env->Home() + "/zdm_bad" + std::to_string(::getpid()) + ".sql.gz";
    std::ofstream(bad) << "not gzip";
    {
        ArchiveRestore restore(m_ctx, bad, m_first.get(), m_second.get());
        m_scratch.Add(restore.DatabaseName());
        restore.Prepare();
        try {
            restore.Load(nullptr);
            FAIL() << "no error";
        } catch (const pqxx::sql_error& e) {
            EXPECT_EQ(std::string(e.what()), "Файлова грешка");
            EXPECT_EQ(e.query(), "Грешка при декомпресиране.");
        }
    }
    EXPECT_FALSE(DatabaseExists(ArchiveDatabaseName(bad)));
    EXPECT_TRUE(m_env->WorkFiles().empty());

    // A name that leaves nothing must not fall back to the server's own database.
    ArchiveRestore restore(m_ctx, m_env->Home() + "/.sql.gz", m_first.get(), m_second.get());
    EXPECT_THROW(restore.Prepare(), std::invalid_argument);
    EXPECT_FALSE(restore.Created());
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
    m_ctx.psql = wrap("psql");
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
    EXPECT_NE(text.find("psql"), std::string::npos);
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
    win::ProcessSpec zip;
    zip.argv = {"gzip", "--", sql};
    DWORD code = 1;
    ASSERT_TRUE(win::RunHidden(zip, code));
    ASSERT_EQ(code, 0u);
    const std::string restored = Restore(sql + ".gz");
    EXPECT_EQ(ContentDigest(restored), ContentDigest(db));
    EXPECT_TRUE(HasUserMenusForeignKey(restored));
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

// The server keeps 63 bytes of a name: a longer one is refused before anything is created, and
// one of exactly 63 bytes (Cyrillic counts two) comes back whole.
TEST_F(ArchiveTest, RestoreRefusesANameTheServerWouldCut) {
    const std::string stem = "zdm" + std::to_string(::getpid() % 100000) + "_";
    auto padded = [&](const std::string& fill, std::size_t bytes) {
        std::string name = stem;
        while (name.size() + fill.size() <= bytes) name += fill;
        while (name.size() < bytes) name += "x";
        return name;
    };
    for (const std::string& name : {padded("x", 64), padded("Ж", 64), padded("Ж", 80)}) {
        SCOPED_TRACE(name);
        const std::string gz = m_env->Home() + "/" + name + ".sql.gz";
        std::ofstream(gz) << "never read";
        ArchiveRestore restore(m_ctx, gz, m_first.get(), m_second.get());
        // What the server would have cut it to: 63 bytes at most, whole characters.
        std::size_t cut = 63;
        while ((static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        m_scratch.Add(name.substr(0, cut));
        EXPECT_THROW(restore.Prepare(), DatabaseNameTooLong);
        EXPECT_FALSE(restore.Created());
        EXPECT_FALSE(DatabaseExists(name.substr(0, cut)));
    }
    const std::string db = Company("zdm_63");
    const std::string name = padded("Ж", 63);
    ASSERT_EQ(name.size(), 63u);
    const std::string restored = Restore(Archive(db, name + ".sql"));
    EXPECT_EQ(restored, name);
    EXPECT_TRUE(DatabaseExists(name));
    EXPECT_EQ(ContentDigest(restored), ContentDigest(db));
}

// A restore killed while it loads leaves nothing that blocks the next restore of the same
// archive: that one goes through, and drops what the killed one left (its database, its
// password file).
TEST_F(ArchiveTest, KilledRestoreDoesNotBlockTheNextOne) {
    const std::string db = Company("zdm_kill");
    const std::string gz = Archive(db, m_scratch.Name("zdm_killed") + ".sql");
    const std::string started = m_env->Home() + "/loader.pid";
    const std::string leftover = m_env->Home() + "/temporary.name";
    ToolContext stuck = m_ctx;
    stuck.psql = m_env->Home() + "/stuck-psql";
    std::ofstream(stuck.psql) << "#!/bin/sh\necho $$ > '" << started << ".tmp'; mv '" << started << ".tmp' '" << started
                              << "'\nexec sleep 600\n";
    chmod(stuck.psql.c_str(), 0700);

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
    const std::string loader = ReadFile(started);
    if (!loader.empty()) ::kill(static_cast<pid_t>(std::stol(loader)), SIGKILL);
    ASSERT_FALSE(loader.empty()) << "the restore never reached its loader";
    std::remove(started.c_str());
    std::remove(stuck.psql.c_str());
    const std::string temporary = ReadFile(leftover);
    std::remove(leftover.c_str());
    m_scratch.Add(temporary);

    const std::string restored = Restore(gz);
    EXPECT_EQ(ContentDigest(restored), ContentDigest(db));
    EXPECT_FALSE(DatabaseExists(temporary));
    EXPECT_TRUE(m_env->WorkFiles().empty());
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
    };
    for (const auto& c : cases) {
        if (c.folder)
            std::filesystem::create_directories(folder + "/" + c.name + "/inner");
        else
            std::ofstream(folder + "/" + c.name) << "x";
    }
    RemoveStaleWorkFiles(folder);
    for (const auto& c : cases) EXPECT_EQ(Exists(folder + "/" + c.name), c.stays) << c.name;
    std::filesystem::remove_all(folder);
}

}  // namespace
