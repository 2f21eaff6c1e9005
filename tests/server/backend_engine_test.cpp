// Server back end against the real test server.
#include "common/scrambler.h"
#include "server/server_backend.h"
#include "server/server_settings.h"
#include "tests/server/backend_test_env.h"

#include <gtest/gtest.h>

#include <memory>

using namespace backendtest;

namespace {

// Exercises the server back end on a real PostgreSQL server: connecting, preparing the service
// role, creating and listing company databases, and logging users in. ServerEnv supplies the host,
// the superuser and the settings, and the scramblers go into the calls that read stored passwords.
// The tests change those settings and check what the server then accepts, often through a separate
// superuser query. Names of databases and roles are recorded before they are created, so TearDown
// can remove them after a failure half-way. BackendCompanyTest adds one filled company database
// with an open connection, on which the login and menu tests run.
class BackendTest : public ::testing::Test {
protected:
    // The requirement check comes first, so without a server nothing is set up; derived fixtures
    // must therefore test IsSkipped() before they use m_env or a scrambler.
    void SetUp() override {
        ZMT_REQUIRE_PG();
        m_env.reset(new ServerEnv);
        m_first.reset(NewFirstScrambler());
        m_second.reset(NewSecondScrambler());
        m_login.reset(NewLoginScrambler());
    }
    // Databases go before roles, because PostgreSQL will not drop a role that still owns a
    // database. Each role has its own try block, so one that cannot be dropped does not keep the
    // next from being removed.
    void TearDown() override {
        for (const auto& db : m_dropDatabases) DropDatabaseQuietly(db);
        for (const auto& role : m_dropRoles) {
            try {
                SuperExec("DROP ROLE IF EXISTS " + SqlQuoteIdent(role));
            } catch (const std::exception&) {
            }
        }
    }

    // A company database created and filled the way the login dialog does it.
    std::string CreateCompany(const std::string& name) {
        // Recorded before the call, so a database left by a failure in one of the later steps is
        // still dropped.
        m_dropDatabases.push_back(name);
        PrepareServerAndCreateDatabase(host(), "tavik_admin", ServicePasswordOfRun().c_str(), name.c_str(),
                                       m_first.get(), m_second.get());
        pqxx::connection* conn = nullptr;
        OpenDatabaseConnection(&conn, host(), name.c_str(), m_first.get(), 0);
        // Takes ownership at once: the back end hands out a raw pointer, and filling may throw.
        // The connection closes on return, so callers open their own by the returned name.
        std::unique_ptr<pqxx::connection> owner(conn);
        FillNewCompanyDatabase(conn);
        return name;
    }

    // The pointer belongs to m_env and lasts as long as it does.
    const char* host() const { return m_env->m_host.c_str(); }

    // Declared first and so destroyed last, after the scramblers; it is also still alive while
    // TearDown drops databases and roles.
    std::unique_ptr<ServerEnv> m_env;
    std::unique_ptr<CTextScrambler> m_first, m_second, m_login;
    // What TearDown has to remove; a test that creates a database or role itself adds the name
    // here.
    std::vector<std::string> m_dropDatabases, m_dropRoles;
};

// The text of one server setting. The transaction ends on return, so the next call on the same
// connection can open its own.
std::string Show(pqxx::connection& c, const std::string& what) {
    pqxx::nontransaction t(c);
    return t.exec("SHOW " + what)[0][0].c_str();
}

}  // namespace

TEST_F(BackendTest, ConnectionCarriesSessionSettingsAndNullMeansServer) {
    // A null and an empty database name must lead to the same place, the "postgres" maintenance
    // database, with the same session settings.
    for (const char* db : {static_cast<const char*>(nullptr), ""}) {
        pqxx::connection* conn = nullptr;
        OpenDatabaseConnection(&conn, host(), db, m_first.get(), 0);
        std::unique_ptr<pqxx::connection> owner(conn);
        ASSERT_NE(conn, nullptr);
        EXPECT_EQ(std::string(conn->dbname()), "postgres");
        EXPECT_EQ(std::string(conn->username()), "tavik_admin");
        EXPECT_EQ(Show(*conn, "client_encoding"), "UTF8");
        // Dates then travel as year, month, day, whatever the server's own default is.
        EXPECT_EQ(Show(*conn, "DateStyle"), "ISO, YMD");
        EXPECT_EQ(Show(*conn, "standard_conforming_strings"), "on");
    }
}

// The refusal is a thrown int, and these checks look at its type. Each call leaves out one thing
// the function needs, and conn must still be null at the end.
TEST_F(BackendTest, MissingArgumentsThrowMinusOne) {
    pqxx::connection* conn = nullptr;
    EXPECT_THROW(OpenDatabaseConnection(nullptr, host(), nullptr, m_first.get(), 0), int);
    EXPECT_THROW(OpenDatabaseConnection(&conn, nullptr, nullptr, m_first.get(), 0), int);
    EXPECT_THROW(CheckServiceAccount(nullptr, m_first.get(), m_second.get()), int);
    EXPECT_THROW(PrepareServerAndCreateDatabase(nullptr, nullptr, nullptr, nullptr, m_first.get(), m_second.get()),
                 int);
    // An account without a password connects to nothing: the unknown host would fail otherwise.
    EXPECT_THROW(PrepareServerAndCreateDatabase("no-such-host.invalid", "postgres", nullptr, "x", m_first.get(),
                                                m_second.get()),
                 int);
    pqxx::result r;
    // The missing argument here is the transaction the login query would run on.
    EXPECT_THROW(QueryUserLogin(&r, nullptr, "a", "b", m_login.get()), int);
    EXPECT_EQ(conn, nullptr);
}

TEST_F(BackendTest, FailedConnectionLeavesThePointerAlone) {
    // The connection reads its password from the settings, so storing a wrong one is enough to
    // make the server turn it away.
    StoreServerSecret(setting::kServicePassword, "wrong");
    // A marker that is never dereferenced. Starting from null would not reveal a function that
    // clears the pointer before it fails.
    pqxx::connection* conn = reinterpret_cast<pqxx::connection*>(0x1);
    EXPECT_THROW(OpenDatabaseConnection(&conn, host(), nullptr, m_first.get(), 0), pqxx::broken_connection);
    EXPECT_EQ(conn, reinterpret_cast<pqxx::connection*>(0x1));
}

// Hostile host and database names reach the server as exactly that name and add no parameter.
TEST_F(BackendTest, HostileDatabaseNamesAreCreatedListedAndEntered) {
    // The process id keeps the names of two test runs on one server apart.
    const std::string tag = std::to_string(::getpid());
    // Each name strains a different layer: quotes and the backslash test the quoting of
    // identifiers and connection values, the forms with "=" would add a user or host if the text
    // were split into parameters, and the Cyrillic one tests the encoding.
    const std::vector<std::string> names = {
        "zmt sp " + tag,
        "zmt it's " + tag,
        "zmt \"q\" " + tag,
        "zmt back\\slash " + tag,
        "zmt a=b user=admin " + tag,
        "zmt' host=evil.invalid " + tag,
        "Фирма ООД " + tag,
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        m_dropDatabases.push_back(name);
        // No administrator is given; the owner checked below shows that the database then belongs
        // to the service account.
        PrepareServerAndCreateDatabase(host(), nullptr, nullptr, name.c_str(), m_first.get(), m_second.get());
        pqxx::connection* conn = nullptr;
        OpenDatabaseConnection(&conn, host(), name.c_str(), m_first.get(), 0);
        std::unique_ptr<pqxx::connection> owner(conn);
        pqxx::nontransaction t(*conn);
        auto row = t.exec(
            "SELECT current_database(), current_user, pg_get_userbyid(datdba), pg_encoding_to_char(encoding) "
            "FROM pg_database WHERE datname=current_database()")[0];
        // The server reports where the session really is. A name cut at a quote or a space would
        // show here, and a "user=admin" taken as a parameter would show in the current user.
        EXPECT_EQ(row[0].as<std::string>(), name);
        EXPECT_EQ(row[1].as<std::string>(), "tavik_admin");
        EXPECT_EQ(row[2].as<std::string>(), "tavik_admin");  // owned by the service account
        EXPECT_EQ(row[3].as<std::string>(), "UTF8");
        pqxx::result list;
        GetCompanyDatabaseList(&list, &t);
        // The same name must also come back unchanged in the list from which a user picks a
        // company.
        bool listed = false;
        for (const auto& r : list) listed = listed || r[0].as<std::string>() == name;
        EXPECT_TRUE(listed);
    }
    // A host text cannot smuggle parameters either.
    pqxx::connection* conn = nullptr;
    // Read as parameters, this would reach the real host and connect to template1. Taken as one
    // host name it leads nowhere, so a broken connection is the right outcome.
    std::string evilHost = m_env->m_host + " dbname=template1";
    EXPECT_THROW(OpenDatabaseConnection(&conn, evilHost.c_str(), nullptr, m_first.get(), 0), pqxx::broken_connection);
}

TEST_F(BackendTest, DatabaseListLeavesOutSystemForeignAndClosedDatabases) {
    const std::string tag = std::to_string(::getpid());
    // One name the list must keep and three it must leave out: one containing "postgres", one
    // beginning with another program's name, and one that will be closed to connections.
    const std::string kept = "zmt list " + tag, hidden = "my_postgres_copy_" + tag, foreign = "Mercavo " + tag,
                      closed = "zmt closed " + tag;
    for (const auto& n : {kept, hidden, foreign, closed}) {
        m_dropDatabases.push_back(n);
        // The test relies on this call taking names that CreateCompanyDatabase refuses with
        // invalid_argument; the list's filter could not be tried on them otherwise.
        PrepareServerAndCreateDatabase(host(), nullptr, nullptr, n.c_str(), m_first.get(), m_second.get());
    }
    // The name of this one would pass the filter, so its absence below is due to the closed state
    // alone.
    SuperExec("ALTER DATABASE " + SqlQuoteIdent(closed) + " ALLOW_CONNECTIONS false");
    pqxx::connection* conn = nullptr;
    OpenDatabaseConnection(&conn, host(), nullptr, m_first.get(), 0);
    std::unique_ptr<pqxx::connection> owner(conn);
    pqxx::nontransaction t(*conn);
    pqxx::result list;
    GetCompanyDatabaseList(&list, &t);
    std::vector<std::string> got;
    for (const auto& r : list) got.push_back(r[0].as<std::string>());
    EXPECT_NE(std::find(got.begin(), got.end(), kept), got.end());
    for (const auto& n : {hidden, foreign, closed}) EXPECT_EQ(std::find(got.begin(), got.end(), n), got.end()) << n;
    // Sorted by bytes, which is how std::string compares.
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
}

// A server the service account cannot enter: the failure names the account (the marker), an
// administrator prepares it, then the account works; a second preparation changes nothing.
TEST_F(BackendTest, PreparingAServerCreatesTheServiceRole) {
    const std::string role = UniqueName("zmt_svc");
    m_dropRoles.push_back(role);
    // The settings now name a role that does not exist on the server yet.
    StoreServerSetting(setting::kServiceUser, role);
    StoreServerSecret(setting::kServicePassword, "pw of " + role);
    std::string user, password;
    try {
        // The two output strings are filled although the call throws, as the checks after the
        // block require; the caller can then still tell which account failed.
        CheckServiceAccount(host(), m_first.get(), m_second.get(), &user, &password);
        FAIL() << "the service account connected before it existed";
    } catch (const pqxx::broken_connection& e) {
        // The marker in the error text is what tells a failing service account from other
        // connection errors.
        EXPECT_NE(std::string(e.what()).find(LoadServerSettings(nullptr).connectFailMarker), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(user, role);
    EXPECT_EQ(password, "pw of " + role);

    // The first round creates the role, the second meets it in place with the same password and
    // must go through without complaint. No database name is passed.
    for (int round = 0; round < 2; ++round) {
        PrepareServerAndCreateDatabase(host(), m_env->m_superUser.c_str(), m_env->m_superPassword.c_str(), nullptr,
                                       m_first.get(), m_second.get());
        EXPECT_NO_THROW(CheckServiceAccount(host(), m_first.get(), m_second.get()));
    }
    // The role must be able to log in and to create databases, since it is the one that makes
    // company databases later.
    EXPECT_TRUE(SuperHasRow("SELECT 1 FROM pg_roles WHERE rolname=" + Literal(role) + " AND rolcanlogin AND rolcreatedb"));
    // In pg_auth_members roleid is the group and member the one who belongs to it, so this asks
    // whether the new role is in "Clients".
    EXPECT_TRUE(SuperHasRow("SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid=m.roleid JOIN pg_roles u ON "
                            "u.oid=m.member WHERE g.rolname='Clients' AND u.rolname=" +
                            Literal(role)));
    EXPECT_TRUE(SuperHasRow("SELECT 1 FROM pg_roles WHERE rolname='Select'"));

    // Another workstation's password setting: the administrator's preparation keeps the role's
    // password (the first workstation logs in with it) and says how to take it; only the
    // explicit replacement gives the role the new one.
    StoreServerSecret(setting::kServicePassword, "new pw");
    // The settings say "new pw" while the role still has the old password.
    EXPECT_THROW(CheckServiceAccount(host(), m_first.get(), m_second.get()), pqxx::broken_connection);
    // Takes the login right away, so the test can see that the preparation restores it even though
    // it ends in an exception.
    SuperExec("ALTER ROLE " + SqlQuoteIdent(role) + " NOLOGIN");
    try {
        PrepareServerAndCreateDatabase(host(), m_env->m_superUser.c_str(), m_env->m_superPassword.c_str(), nullptr,
                                       m_first.get(), m_second.get());
        ADD_FAILURE() << "the preparation took a role with another password";
    } catch (const ServicePasswordMismatch& e) {
        // The text must name the command that reads the password on the workstation where it is
        // known.
        EXPECT_NE(std::string(e.what()).find("zmt-settings get-secret ServicePassword"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(SuperHasRow("SELECT 1 FROM pg_roles WHERE rolname=" + Literal(role) + " AND rolcanlogin"))
        << "the rights come back, the password stays";
    // Going back to the first password and connecting proves that the refused preparation did not
    // change it on the server.
    StoreServerSecret(setting::kServicePassword, "pw of " + role);
    EXPECT_NO_THROW(CheckServiceAccount(host(), m_first.get(), m_second.get()));
    StoreServerSecret(setting::kServicePassword, "new pw");
    // Loaded after the new password was stored, so whatever the replacement takes from these
    // settings is current.
    ServerSettings s = LoadServerSettings(nullptr);
    ReplaceServicePassword(s, host(), m_env->m_superUser, m_env->m_superPassword);
    EXPECT_NO_THROW(CheckServiceAccount(host(), m_first.get(), m_second.get()));
}

// No service password configured: the server asks for one, which calls for preparation; the
// administrator's preparation makes the role with a new password, kept in the settings. Beside
// a role that exists, it makes none and says how to take the role's.
TEST_F(BackendTest, PreparationWithoutAConfiguredPasswordMakesOne) {
    const std::string role = UniqueName("zmt_svc_nopw");
    m_dropRoles.push_back(role);
    StoreServerSetting(setting::kServiceUser, role);
    // Deleted, which is a different state from a stored wrong password: here the back end may make
    // one itself.
    DeleteServerSetting(setting::kServicePassword);
    try {
        CheckServiceAccount(host(), m_first.get(), m_second.get());
        FAIL() << "connected without a password";
    } catch (const pqxx::broken_connection& e) {
        // The decision to offer preparation is taken from the error text together with the
        // settings.
        EXPECT_TRUE(NeedsPreparation(e.what(), LoadServerSettings(nullptr))) << e.what();
    }
    PrepareServerAndCreateDatabase(host(), m_env->m_superUser.c_str(), m_env->m_superPassword.c_str(), nullptr,
                                   m_first.get(), m_second.get());
    // Loaded with the scrambler, because the password itself is needed: it is measured here and
    // put back further down.
    const std::string made = LoadServerSettings(m_first.get()).servicePassword;
    EXPECT_GE(made.size(), 20u);
    EXPECT_NO_THROW(CheckServiceAccount(host(), m_first.get(), m_second.get()));

    // The role now exists but its password is no longer known here. Making another would lock out
    // whoever uses the role, so the call must throw.
    DeleteServerSetting(setting::kServicePassword);
    EXPECT_THROW(PrepareServerAndCreateDatabase(host(), m_env->m_superUser.c_str(), m_env->m_superPassword.c_str(),
                                                nullptr, m_first.get(), m_second.get()),
                 ServicePasswordMismatch);
    // The refused call may not leave a made-up password in the settings, where it would not match
    // the role.
    EXPECT_EQ(LoadServerSettings(m_first.get()).servicePassword, "");
    StoreServerSecret(setting::kServicePassword, made);
    // With the earlier password back the account connects, so the role was not altered.
    EXPECT_NO_THROW(CheckServiceAccount(host(), m_first.get(), m_second.get()));
}

// The second call is identical to the first; the server's error must come through as an SQL error
// and not as a connection failure.
TEST_F(BackendTest, CreatingAnExistingDatabaseFailsAsSqlError) {
    const std::string name = UniqueName("zmt_dup");
    m_dropDatabases.push_back(name);
    PrepareServerAndCreateDatabase(host(), nullptr, nullptr, name.c_str(), m_first.get(), m_second.get());
    EXPECT_THROW(PrepareServerAndCreateDatabase(host(), nullptr, nullptr, name.c_str(), m_first.get(), m_second.get()),
                 pqxx::sql_error);
}

// Checks the name rules alone, without a server. A name passes when the returned problem text is
// empty.
TEST(NewDatabaseName, RefusedNamesSayWhy) {
    struct Case {
        std::string name;
        bool ok;
    };
    // The length limit is 43 bytes of UTF-8, not characters, so Cyrillic letters count twice. In
    // the refused names with "Hub", a Q comes first and exactly one character stands between z and
    // Hub; "QzHub" has none there and "zQ_Hub" has its z before the Q, so both pass. Characters
    // outside Windows-1251, such as 中, are refused, while €, № and « are in that code page and
    // pass.
    const std::vector<Case> cases = {
        {"TavikPro", true},
        {std::string(43, 'a'), true},
        {std::string(44, 'a'), false},
        {"фирма_" + std::string(37, 'b'), false},  // 11 + 37 = 48 bytes in 43 characters
        {"ФирмаООД_2026_Склад_Юг", true},         // 37 bytes
        {"", false},
        {"firma_postgres", false},
        {"Rendavio Sofia", false},
        {"xMercavo", false},
        {"QAzXHub", false},
        {"QzяHub", false},  // the one character between z and Hub is two bytes
        {"QzHub", true},
        {"zQ_Hub", true},
        {"Postgres", true},  // the list's filter tells case apart
        {"Създай нова", false},  // the login list's own items
        {"Покажи с бутона \"Влез\"", false},
        {"Създай нова 2", true},
        {"zmt_restore_0123456789ab", false},  // a restore's temporary names
        {"zmt_restore_", false},
        {"zmt-restore-2026", true},
        {"Zmt_restore_x", true},
        {"firma\nb", false},  // cannot be shown or given back by the login list
        {"firma\tb", false},
        {"firma\x7f", false},
        {"firma \xc2\x98", false},  // U+0098, a control character
        {"ф\xd0", false},           // not UTF-8
        {"фирма 中", false},
        {"фирма €№ «x»", true},
        {"it's \"q\"", true},
    };
    for (const auto& c : cases) {
        const std::string problem = NewDatabaseNameProblem(c.name);
        EXPECT_EQ(problem.empty(), c.ok) << c.name << ": " << problem;
    }
    // The messages must be of use to the person typing: the actual length, the offending word, or
    // the purpose a prefix is reserved for.
    EXPECT_NE(NewDatabaseNameProblem(std::string(44, 'a')).find("44"), std::string::npos);
    EXPECT_NE(NewDatabaseNameProblem("firma_postgres").find("postgres"), std::string::npos);
    EXPECT_NE(NewDatabaseNameProblem("zmt_restore_1").find("зареждането от архив"), std::string::npos);
}

// Whatever fails after CREATE DATABASE drops the new database again; a name that exists already
// fails before anything is created, and the existing database stays.
TEST_F(BackendTest, FailedCreationLeavesNoDatabaseAndSparesAnExistingOne) {
    ServerSettings s = LoadServerSettings(m_first.get());
    const std::string name = UniqueName("zmt half");
    m_dropDatabases.push_back(name);
    bool filled = false;
    // The callback runs on the new database after it was created and fails on a table that does
    // not exist, which stands for any error while filling.
    EXPECT_THROW(CreateCompanyDatabase(s, host(), nullptr, nullptr, name, "pw",
                                       [&](pqxx::connection& c) {
                                           filled = true;
                                           pqxx::work t(c);
                                           t.exec("SELECT * FROM no_such_table");
                                       }),
                 pqxx::sql_error);
    // Without this the next check would prove little: an earlier failure would leave no database
    // either.
    EXPECT_TRUE(filled);
    EXPECT_FALSE(SuperHasRow("SELECT 1 FROM pg_database WHERE datname=" + Literal(name)));

    // A complete company this time, so there is something to lose if the cleanup after the failed
    // creation went for the wrong database.
    const std::string existing = CreateCompany(UniqueName("zmt_exists"));
    try {
        CreateCompanyDatabase(s, host(), nullptr, nullptr, existing, "pw");
        ADD_FAILURE() << "created a database twice";
    } catch (const pqxx::sql_error& e) {
        // PostgreSQL's code for a duplicate database: the failure is CREATE DATABASE itself, and
        // the cleanup must not run for a database this call did not make.
        EXPECT_EQ(e.sqlstate(), "42P04");
    }
    EXPECT_TRUE(SuperHasRow("SELECT 1 FROM pg_database WHERE datname=" + Literal(existing)));

    // A refused name raises a different type, invalid_argument, and the query after it confirms
    // that nothing was created.
    EXPECT_THROW(CreateCompanyDatabase(s, host(), nullptr, nullptr, "firma_postgres", "pw"), std::invalid_argument);
    EXPECT_FALSE(SuperHasRow("SELECT 1 FROM pg_database WHERE datname='firma_postgres'"));
}

// Gives each test its own filled company database and one open connection to it. The helpers open
// and end their own transaction, so a test may mix them freely but must not hold another
// transaction on m_conn while calling one.
class BackendCompanyTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // After a skip or a failure in the base there are no scramblers and no host to work with.
        if (IsSkipped() || HasFatalFailure()) return;
        m_db = CreateCompany(UniqueName("zmt_company"));
        pqxx::connection* conn = nullptr;
        OpenDatabaseConnection(&conn, host(), m_db.c_str(), m_first.get(), 0);
        m_conn.reset(conn);
    }
    void TearDown() override {
        // Closed before the base class drops the database, because PostgreSQL refuses to drop one
        // that still has sessions.
        m_conn.reset();
        BackendTest::TearDown();
    }

    // One row means the login is accepted, none that it is refused. The result keeps its own data
    // and outlives the transaction.
    pqxx::result Login(const std::string& user, const std::string& password) {
        pqxx::nontransaction t(*m_conn);
        pqxx::result r;
        QueryUserLogin(&r, &t, user.c_str(), password.c_str(), m_login.get());
        return r;
    }
    // Pairs of menu id and right, in the order the query returns them; the tests compare that
    // order as well.
    std::vector<std::pair<int, int>> Menus(int code) {
        pqxx::nontransaction t(*m_conn);
        pqxx::result r;
        QueryUserMenus(&r, &t, code);
        std::vector<std::pair<int, int>> out;
        for (const auto& row : r) out.emplace_back(row["id"].as<int>(), row["menu_on"].as<int>());
        return out;
    }
    // Commits, so that the next Login() or Menus() sees the change.
    void Exec(const std::string& sql) {
        pqxx::work t(*m_conn);
        t.exec(sql);
        t.commit();
    }

    std::string m_db;
    std::unique_ptr<pqxx::connection> m_conn;
};

TEST_F(BackendCompanyTest, NewDatabaseHoldsTheAdministratorAndTheInitialData) {
    pqxx::nontransaction t(*m_conn);
    // Without a condition on purpose: a new company must have exactly one user.
    auto admin = t.exec("SELECT usercode, username, spassword, name, userposition FROM users");
    ASSERT_EQ(admin.size(), 1u);
    EXPECT_EQ(admin[0][0].as<int>(), 200);
    EXPECT_EQ(admin[0][1].as<std::string>(), "admin");
    // No password was configured: one was made and stored, and the digest is that of it.
    ServerSettings settings = LoadServerSettings(nullptr);
    ASSERT_TRUE(settings.hasAdminPassword);
    EXPECT_GE(settings.adminPassword.size(), 8u);
    std::string digest = PasswordDigest(settings.adminPassword);
    // The stored digest is in lower case. The cast to unsigned char is needed because std::tolower
    // is undefined for negative values.
    for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(admin[0][2].as<std::string>(), digest);
    pqxx::result login;
    // The digest alone could be right and the login still fail, so the made password is also tried
    // the way a user would enter it.
    QueryUserLogin(&login, &t, "admin", settings.adminPassword.c_str(), m_login.get());
    EXPECT_EQ(login.size(), 1u);
    EXPECT_EQ(admin[0][3].as<std::string>(), "Администратор");
    EXPECT_EQ(admin[0][4].as<int>(), 1);
    EXPECT_EQ(t.exec("SELECT count(*) FROM menus")[0][0].as<int>(), 140);
    // These two ids must be missing from the menus, besides the total being right.
    EXPECT_EQ(t.exec("SELECT count(*) FROM menus WHERE id IN (3,440)")[0][0].as<int>(), 0);
    // The tables belong to the service account, under which the program works later.
    EXPECT_EQ(t.exec("SELECT tableowner FROM pg_tables WHERE tablename='users'")[0][0].as<std::string>(),
              "tavik_admin");
}

TEST_F(BackendCompanyTest, ConfiguredAdministratorPasswordIsStoredAsItsDigest) {
    // The fixture has already created its company with another password, so the new setting shows
    // only in a company created after this line.
    StoreServerSecret(setting::kAdminPassword, "Tajna-парола");
    const std::string other = CreateCompany(UniqueName("zmt_admpw"));
    pqxx::connection* conn = nullptr;
    OpenDatabaseConnection(&conn, host(), other.c_str(), m_first.get(), 0);
    std::unique_ptr<pqxx::connection> owner(conn);
    pqxx::nontransaction t(*conn);
    std::string digest = PasswordDigest("Tajna-парола");
    for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(t.exec("SELECT spassword FROM users WHERE usercode=200")[0][0].as<std::string>(), digest);
    pqxx::result r;
    // The password mixes Latin and Cyrillic letters, so storing and logging in must treat its
    // bytes alike.
    QueryUserLogin(&r, &t, "admin", "Tajna-парола", m_login.get());
    EXPECT_EQ(r.size(), 1u);
}

TEST_F(BackendCompanyTest, LoginMatchesNameAndPasswordOnly) {
    // spassword in upper case still matches: the digest is compared without regard to case.
    Exec("INSERT INTO users (usercode, username, spassword, userposition) VALUES (7, 'Иван', " +
         Literal(PasswordDigest("пароля")) + ", 3), (8, 'empty', " + Literal(PasswordDigest("")) + ", 0)");
    // The stored digest is as PasswordDigest returns it, not lowered as for the administrator, and
    // the login must match all the same.
    auto r = Login("Иван", "пароля");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["usercode"].as<int>(), 7);
    EXPECT_EQ(r[0]["username"].as<std::string>(), "Иван");
    EXPECT_EQ(r[0]["userposition"].as<int>(), 3);
    EXPECT_EQ(r[0]["isd"].as<int>(), 0);
    EXPECT_EQ(Login("empty", "").size(), 1u);  // the digest of no bytes
    EXPECT_EQ(Login("Иван", "wrong").size(), 0u);
    EXPECT_EQ(Login("Иван", "").size(), 0u);
    // The user name, unlike the digest, is compared with regard to case.
    EXPECT_EQ(Login("иван", "пароля").size(), 0u);
}

TEST_F(BackendCompanyTest, InjectionShapedUserNamesLogNobodyIn) {
    // Pasted into the query as they are, such names would change its meaning: "admin' --" would
    // end the text after admin and comment out the password condition, and the existing
    // administrator would come back as a row.
    const std::vector<std::string> names = {
        "' OR ''='", "admin' --", "admin' OR '1'='1", "x' OR 1=1; --", "admin\\' OR 1=1 --", "\" OR \"\"=\"",
    };
    for (const auto& name : names) {
        EXPECT_EQ(Login(name, "anything").size(), 0u) << name;
        // The second try puts the same kind of text into the password as well.
        EXPECT_EQ(Login(name, "' OR ''='").size(), 0u) << name;
    }
}

TEST_F(BackendCompanyTest, RightsFollowPositionAndLinks) {
    using Rows = std::vector<std::pair<int, int>>;
    // The administrator was created with position 1 and has every listed menu switched on.
    EXPECT_EQ(Menus(200), (Rows{{11, 1}, {12, 1}, {31, 1}, {32, 1}, {41, 1}}));
    Exec("INSERT INTO users (usercode, username, userposition) VALUES (5, 'op', 2), (6, 'none', 0)");
    // User 5 gets menus 12 and 41. User 6 gets 11, which the next statement takes away again, so
    // he ends with a position of 0 and no links.
    Exec("INSERT INTO user_menus (menu_id, user_id) VALUES (12, 5), (41, 5), (11, 6)");
    Exec("DELETE FROM user_menus WHERE user_id = 6");
    // Menus without a link are still returned, with 0, so the caller gets the full set and can
    // switch each one on or off.
    EXPECT_EQ(Menus(5), (Rows{{11, 0}, {12, 1}, {31, 0}, {32, 0}, {41, 1}}));
    EXPECT_EQ(Menus(6), (Rows{{11, 0}, {12, 0}, {31, 0}, {32, 0}, {41, 0}}));
    // An unknown user yields no rows at all, which differs from a user whose rights are all 0.
    EXPECT_TRUE(Menus(999).empty());
    // The rows come from the menus table: with 12 gone the administrator has four, and 12 is
    // absent instead of being reported as 0.
    Exec("DELETE FROM menus WHERE id = 12");
    EXPECT_EQ(Menus(200), (Rows{{11, 1}, {31, 1}, {32, 1}, {41, 1}}));
}
