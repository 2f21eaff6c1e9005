// Delete, rename and the list statements against the test server, with the session's
// connection pointing at the database concerned.
#include "dbmaint/db_admin.h"
#include "tests/dbmaint/dbmaint_env.h"

#include "common/scrambler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

using namespace dbmainttest;

namespace {

class DbAdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZMT_REQUIRE_PG();
        m_env.reset(new MaintenanceEnv);
        m_first.reset(NewFirstScrambler());
        m_session.connection = &m_conn;
        m_session.database = &m_database;
        m_session.server = m_env->Host();
        m_session.userPosition = 1;
        m_session.userCode = 200;
    }
    void TearDown() override {
        delete m_conn;
        m_conn = nullptr;
        m_scratch.DropAll();
    }
    std::string Name(const std::string& stem) {
        return m_scratch.Name(stem);
    }
    // A company with the given users: (code, name, digest, position).
    std::string Company(const std::string& stem,
                        const std::vector<std::tuple<int, std::string, std::string, int>>& users = {
                            {200, "admin", "0cc175b9c0f1b6a831c399e269772661", 1}}) {
        std::string name = Name(stem);
        testsupport::CreateCompanyDatabase(name);
        pqxx::connection c(testsupport::ServiceConnStringFor(name));
        pqxx::work t(c);
        for (const auto& [code, user, digest, position] : users)
            t.exec_params("INSERT INTO users (usercode, username, spassword, userposition) VALUES ($1, $2, $3, $4)", code,
                          user, digest, position);
        t.commit();
        return name;
    }
    void LogInto(const std::string& db) {
        delete m_conn;
        m_conn = nullptr;
        OpenDatabaseConnection(&m_conn, m_env->Host().c_str(), db.c_str(), m_first.get(), 0);
        m_database = db;
    }
    std::string ConnectedDatabase() {
        pqxx::nontransaction t(*m_conn);
        return t.exec("SELECT current_database()")[0][0].as<std::string>();
    }

    std::unique_ptr<MaintenanceEnv> m_env;
    std::unique_ptr<CTextScrambler> m_first;
    pqxx::connection* m_conn = nullptr;
    std::string m_database;
    SessionPlace m_session;
    ScratchDatabases m_scratch;
};

TEST_F(DbAdminTest, ActiveUsersCountsRolesNotSessionsForHostileNames) {
    for (std::string stem : {"zda_plain", "zda it's \"q\"", "zda Кир' OR ''='"}) {
        SCOPED_TRACE(stem);
        const std::string db = Company(stem);
        LogInto(db);
        pqxx::connection second(testsupport::ServiceConnStringFor(db));
        pqxx::nontransaction t(*m_conn);
        pqxx::result r;
        QueryActiveUsers(&r, &t, db.c_str());
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]["active_users"].as<long>(), 1);  // two sessions, one role
        QueryActiveUsers(&r, &t, (db + "x").c_str());
        EXPECT_EQ(r[0][0].as<long>(), 0);
    }
    pqxx::nontransaction t(*m_conn);
    pqxx::result r;
    EXPECT_THROW(QueryActiveUsers(&r, &t, ""), int);
}

// Background workers have no role: an autovacuum worker in the database adds nobody to the
// count. The server's own view shows the worker beside the one session, so the count is not
// right by chance. The worker is made to come (dead rows, no threshold) and to stay (a slow
// cost limit); the server visits a new database within its nap time.
TEST_F(DbAdminTest, ActiveUsersLeavesOutBackgroundWorkers) {
    const std::string db = Company("zda_autovacuum");
    SuperExec("CREATE TABLE public.zda_churn (n integer, pad text) WITH (autovacuum_vacuum_threshold = 0, "
              "autovacuum_vacuum_scale_factor = 0, autovacuum_vacuum_cost_delay = 100, "
              "autovacuum_vacuum_cost_limit = 1, autovacuum_analyze_threshold = 2000000000); "
              "INSERT INTO public.zda_churn SELECT g, repeat('x', 200) FROM generate_series(1, 30000) g; "
              "DELETE FROM public.zda_churn WHERE n % 2 = 0;",
              db);
    LogInto(db);
    pqxx::connection watcher(testsupport::ConnStringFor("postgres"));
    bool workerSeen = false;
    for (int i = 0; i < 3000 && !workerSeen; ++i) {
        pqxx::nontransaction w(watcher);
        workerSeen = !w.exec("SELECT 1 FROM pg_stat_activity WHERE datname = " + w.quote(db) +
                             " AND usesysid IS NULL AND backend_type = 'autovacuum worker'")
                          .empty();
        if (!workerSeen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(workerSeen) << "no autovacuum worker came to the database in 5 minutes";
    pqxx::nontransaction t(*m_conn);
    pqxx::result r;
    QueryActiveUsers(&r, &t, db.c_str());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["active_users"].as<long>(), 1);
    // Another role's session counts, though the service account may not see what kind it is.
    const std::string role = "zda_other_" + std::to_string(::getpid());
    struct RoleGuard {
        std::string role;
        ~RoleGuard() {
            try {
                SuperExec("DROP ROLE IF EXISTS " + role);
            } catch (const std::exception&) {
            }
        }
    } guard{role};
    SuperExec("DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role + " LOGIN PASSWORD 'zda-pw' IN ROLE \"Clients\"");
    auto params = SuperuserParams();
    pqxx::connection other("host=" + ConnStrQuote(params["host"]) + " port=" + ConnStrQuote(params["port"]) +
                           " user=" + role + " password=zda-pw dbname=" + ConnStrQuote(db));
    QueryActiveUsers(&r, &t, db.c_str());
    EXPECT_EQ(r[0]["active_users"].as<long>(), 2);
    other.disconnect();
}

TEST_F(DbAdminTest, ArchiveTablesEndWithUserMenus) {
    const std::string db = Company("zda_tables");
    LogInto(db);
    pqxx::nontransaction t(*m_conn);
    pqxx::result r;
    QueryArchiveTables(&r, &t);
    ASSERT_GT(r.size(), 100u);
    EXPECT_EQ(r[r.size() - 1][0].as<std::string>(), "user_menus");
    EXPECT_LT(r[0][0].as<std::string>(), r[1][0].as<std::string>());
}

TEST_F(DbAdminTest, DeletingTheSessionsDatabaseClosesTheSessionFirst) {
    for (std::string stem : {"zda_del", "zda del \"x\" 'y' Кир"}) {
        SCOPED_TRACE(stem);
        const std::string db = Company(stem);
        LogInto(db);
        EXPECT_TRUE(DeleteCompanyDatabase(m_session, db, m_first.get()));
        EXPECT_EQ(m_conn, nullptr);
        EXPECT_FALSE(DatabaseExists(db));
    }
    // Another database: the session stays.
    const std::string mine = Company("zda_mine");
    const std::string other = Company("zda_other");
    LogInto(mine);
    EXPECT_FALSE(DeleteCompanyDatabase(m_session, other, m_first.get()));
    EXPECT_NE(m_conn, nullptr);
    EXPECT_FALSE(DatabaseExists(other));
    // A database in use by someone else: the server refuses, the session stays closed.
    const std::string busy = Company("zda_busy");
    pqxx::connection user(testsupport::ServiceConnStringFor(busy));
    LogInto(busy);
    EXPECT_THROW(DeleteCompanyDatabase(m_session, busy, m_first.get()), pqxx::sql_error);
    EXPECT_EQ(m_conn, nullptr);
    EXPECT_TRUE(DatabaseExists(busy));
}

TEST_F(DbAdminTest, RenamingTheSessionsDatabaseReopensItUnderTheNewName) {
    const std::string db = Company("zda_ren");
    const std::string renamed = Name("zda ren \"neu\" 'Кир'");
    LogInto(db);
    EXPECT_EQ(RenameCompanyDatabase(m_session, db, renamed, m_first.get()), RenameOutcome::kRenamed);
    ASSERT_NE(m_conn, nullptr);
    EXPECT_EQ(m_database, renamed);
    EXPECT_EQ(ConnectedDatabase(), renamed);
    EXPECT_FALSE(DatabaseExists(db));

    // Same name: nothing runs.
    EXPECT_EQ(RenameCompanyDatabase(m_session, renamed, renamed, m_first.get()), RenameOutcome::kUnchanged);

    // Another database over the session's connection.
    const std::string other = Company("zda_oth");
    const std::string otherNew = Name("zda_oth_new");
    EXPECT_EQ(RenameCompanyDatabase(m_session, other, otherNew, m_first.get()), RenameOutcome::kRenamed);
    EXPECT_TRUE(DatabaseExists(otherNew));
    EXPECT_EQ(ConnectedDatabase(), renamed);

    // To a name that exists: the server's "already exists"; the session is closed and reopens
    // under the old name.
    try {
        RenameCompanyDatabase(m_session, renamed, otherNew, m_first.get());
        FAIL() << "no error";
    } catch (const pqxx::sql_error& e) {
        EXPECT_EQ(e.sqlstate(), "42P04") << e.what();  // the screen's "already exists", in any language
    }
    EXPECT_EQ(m_conn, nullptr);
    EXPECT_EQ(m_database, renamed);
    EXPECT_TRUE(ReopenSessionIfClosed(m_session, m_first.get()));
    EXPECT_EQ(ConnectedDatabase(), renamed);

    // No session: another database is not renamed.
    delete m_conn;
    m_conn = nullptr;
    EXPECT_EQ(RenameCompanyDatabase(m_session, otherNew, other, m_first.get()), RenameOutcome::kNoSession);
    EXPECT_TRUE(DatabaseExists(otherNew));
    // An empty new name is refused before any statement.
    EXPECT_THROW(RenameCurrentDatabase(m_env->Host().c_str(), otherNew.c_str(), "", &m_conn, m_first.get()), int);
    EXPECT_TRUE(DatabaseExists(otherNew));
}

TEST_F(DbAdminTest, OnlyAnAdministratorDeletesOrRenames) {
    const std::string db = Company("zda_adm");
    LogInto(db);
    for (int position : {0, 2, 3}) {
        m_session.userPosition = position;
        EXPECT_THROW(DeleteCompanyDatabase(m_session, db, m_first.get()), NotAdministrator);
        EXPECT_THROW(RenameCompanyDatabase(m_session, db, db + "x", m_first.get()), NotAdministrator);
        EXPECT_NE(m_conn, nullptr);
        EXPECT_TRUE(DatabaseExists(db));
    }
}

// Archive, rename and delete of a company are for its administrators: the session's user must be
// an administrator of his own company (as it says now, not as it said at the login) and, under
// the same name and password, of the company concerned. Refused actions change nothing.
TEST_F(DbAdminTest, AuthorizationTable) {
    const std::string pw = "0cc175b9c0f1b6a831c399e269772661", other = "92eb5ffee6ae2fec3ad71c777531578f";
    const std::vector<std::tuple<int, std::string, std::string, int>> inA = {
        {210, "ivan", pw, 2}, {220, "both", pw, 1}, {230, "a_only", pw, 1}, {240, "pw_differs", pw, 1},
        {250, "demoted", pw, 1}};
    const std::vector<std::tuple<int, std::string, std::string, int>> inB = {
        {220, "both", pw.substr(0, 16) + "31C399E269772661", 1},  // the same digest, other case
        {240, "pw_differs", other, 1}, {250, "demoted", pw, 2}, {260, "ivan2", pw, 1}};
    const std::string a = Company("zda_a", inA);
    {  // ivan has the right "Управление на БД"
        pqxx::connection c(testsupport::ServiceConnStringFor(a));
        pqxx::work t(c);
        testsupport::RunScriptResource(t, testsupport::kInitialDataScriptId);  // the menus
        t.exec("INSERT INTO user_menus (menu_id, user_id) VALUES (31, 210), (32, 210)");
        t.commit();
    }
    const struct Case {
        const char* login;
        int code;
        int position;  // as the login left it in the session
        bool ownCompany, otherCompany;
    } cases[] = {
        {"ivan, not an administrator, with the right", 210, 2, false, false},
        {"ivan, the session claiming he is one", 210, 1, false, false},
        {"administrator of A only", 230, 1, true, false},
        {"administrator of A, another password in B", 240, 1, true, false},
        {"administrator of A, not of B", 250, 1, true, false},
        {"administrator of both", 220, 1, true, true},
    };
    // One B for all: only the last case, which may act on it, renames and deletes it.
    const std::string b = Company("zda_b", inB);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        LogInto(a);
        m_session.userCode = c.code;
        m_session.userPosition = c.position;
        const auto before = Snapshot({a, b});
        auto refusedOrDone = [&](bool allowed, const std::function<void()>& action) {
            if (allowed) {
                EXPECT_NO_THROW(action());
            } else {
                EXPECT_THROW(action(), NotAdministrator);
            }
        };
        refusedOrDone(c.ownCompany, [&] { RequireAdministrator(m_session, a, m_first.get()); });
        refusedOrDone(c.otherCompany, [&] { RequireAdministrator(m_session, b, m_first.get()); });  // the archive's
        const std::string renamed = Name("zda_b_new");
        refusedOrDone(c.otherCompany, [&] { RenameCompanyDatabase(m_session, b, renamed, m_first.get()); });
        EXPECT_EQ(DatabaseExists(renamed), c.otherCompany);
        const std::string now = c.otherCompany ? renamed : b;
        refusedOrDone(c.otherCompany, [&] { DeleteCompanyDatabase(m_session, now, m_first.get()); });
        EXPECT_EQ(DatabaseExists(now), !c.otherCompany);
        // Refused actions changed nothing; A stays as it was in any case.
        const std::vector<std::string> expected = {before[0], c.otherCompany ? b + "=" : before[1]};
        EXPECT_EQ(Snapshot({a, b}), expected);
        EXPECT_NE(m_conn, nullptr);
        EXPECT_EQ(ConnectedDatabase(), a);
    }
}

// The new name of a rename follows the rule of company names; a refused one changes nothing,
// not even the session.
TEST_F(DbAdminTest, RenameFollowsTheCompanyNameRule) {
    const std::string db = Company("zda_rule");
    const std::string other = Company("zda_rule_o");
    for (const std::string& newName : {std::string(44, 'n'), db + "_postgres", std::string("zmt_restore_0123456789ab"),
                                       std::string("Създай нова"), std::string("a\nb"), std::string("фирма 中")}) {
        SCOPED_TRACE(newName);
        for (const std::string& target : {db, other}) {
            LogInto(db);
            pqxx::connection* session = m_conn;
            EXPECT_THROW(RenameCompanyDatabase(m_session, target, newName, m_first.get()), std::invalid_argument);
            EXPECT_EQ(m_conn, session);
            EXPECT_TRUE(DatabaseExists(target));
            EXPECT_FALSE(DatabaseExists(newName));
        }
    }
    LogInto(db);
    const std::string stem = Name("zda_");
    const std::string longest = stem + std::string(43 - stem.size(), 'x');
    m_scratch.Add(longest);
    ASSERT_EQ(longest.size(), 43u);
    EXPECT_EQ(RenameCompanyDatabase(m_session, other, longest, m_first.get()), RenameOutcome::kRenamed);
    EXPECT_TRUE(DatabaseExists(longest));
}

TEST_F(DbAdminTest, ReopenFailsQuietly) {
    m_database = Name("zda_never_there");
    EXPECT_FALSE(ReopenSessionIfClosed(m_session, m_first.get()));
    EXPECT_EQ(m_conn, nullptr);
    m_database.clear();
    EXPECT_FALSE(ReopenSessionIfClosed(m_session, m_first.get()));
}

}  // namespace
