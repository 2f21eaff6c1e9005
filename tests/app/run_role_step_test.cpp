// The role step of scripts/run (scripts/service-role) against a fresh throw-away cluster with the
// settings of an earlier one: afterwards ZMT logs in with what its settings hold, whatever the
// cluster had (no role, a role with another password or without LOGIN), and a missing password
// is made from letters and digits without look-alikes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <pqxx/pqxx>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/process.h"
#include "server/server_backend.h"
#include "server/server_settings.h"
#include "tests/server/private_registry.h"
#include "tests/support/pg_fixture.h"

namespace {

const std::string kScripts = std::string(ZMT_SOURCE_DIR) + "/scripts/";
const char kLookAlikes[] = "Il1O0";

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The value of key `name` in a "key=value key=value" connection string.
std::string Field(const std::string& conn, const std::string& name) {
    std::istringstream in(conn);
    std::string pair;
    while (in >> pair)
        if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    return std::string();
}

class RunRoleStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zmt-rolestep.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_work = tmpl;
        // The server runs as the postgres user when the tests run as root: it must reach its folder.
        chmod(m_work.c_str(), 0755);
        m_cluster = m_work + "/pg";
        std::string out;
        if (Run({kScripts + "pg-server", "start", m_cluster}, {}, out) != 0) {
            if (testsupport::ServerRequired()) FAIL() << "no throw-away cluster: " << out;
            GTEST_SKIP() << "no throw-away cluster (PostgreSQL 15 missing?): " << out;
        }
        m_started = true;
        m_superConn = out.substr(0, out.find('\n'));
        m_port = Field(m_superConn, "port");
    }

    void TearDown() override {
        std::string out;
        if (m_started) Run({kScripts + "pg-server", "stop", m_cluster}, {}, out);
        std::error_code ec;
        std::filesystem::remove_all(m_work, ec);
    }

    // Runs a program with extra environment; its exit code, its output in `out`.
    int Run(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            std::string& out) {
        win::ProcessSpec spec;
        spec.argv = argv;
        spec.env = env;
        spec.stdoutPath = spec.stderrPath = m_work + "/out.txt";
        DWORD code = 0;
        std::string error;
        if (!win::RunHidden(spec, code, &error)) {
            out = error;
            return -1;
        }
        out = Slurp(spec.stdoutPath);
        return static_cast<int>(code);
    }

    // The role step as scripts/run takes it, with a superuser connection to the fresh cluster.
    void RunRoleStep() {
        std::string out;
        const int code = Run({kScripts + "service-role", ZMT_SETTINGS_TOOL, "psql", "-h", "127.0.0.1", "-p", m_port,
                              "-U", "postgres", "-d", "postgres"},
                             {{"PGPASSWORD", Field(m_superConn, "password")}}, out);
        ASSERT_EQ(code, 0) << out;
        EXPECT_EQ(out, "") << "the step should be quiet";
    }

    void Super(const std::string& sql) {
        pqxx::connection c(m_superConn);
        pqxx::nontransaction t(c);
        t.exec(sql);
    }

    // What ZMT does with its settings: connect as the service account, create a company
    // database and enter it.
    std::string LoginFailure() {
        const ServerSettings s = LoadServerSettings(nullptr);
        try {
            CheckServiceAccount(s, "127.0.0.1", nullptr, nullptr);
            CreateDatabase(s, "127.0.0.1", "Фирма 'A'");
            ConnectAsService(s, "127.0.0.1", "Фирма 'A'").reset();
            DropDatabase(s, "127.0.0.1", "Фирма 'A'");
            return std::string();
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    PrivateRegistry m_registry;  // the settings; the scripts' children inherit it
    std::string m_work, m_cluster, m_superConn, m_port;
    bool m_started = false;
};

TEST_F(RunRoleStepTest, SettingsOfAnEarlierClusterLogInOnAFreshOne) {
    // Settings as an earlier cluster left them; a password a site might have set by hand.
    const std::string earlier = "Ab'c\\d\"e$f`g h;--";
    ASSERT_EQ(StoreServerSetting(setting::kPort, std::stoul(m_port)), 0);
    ASSERT_EQ(StoreServerSetting(setting::kServiceUser, std::string("tavik_admin")), 0);
    ASSERT_EQ(StoreServerSecret(setting::kServicePassword, earlier), 0);
    ASSERT_NE(LoginFailure(), "") << "the fresh cluster has no service role yet";

    RunRoleStep();
    EXPECT_EQ(LoginFailure(), "");
    EXPECT_EQ(LoadServerSettings(nullptr).servicePassword, earlier) << "the settings' password is kept";
    {
        pqxx::connection c(m_superConn);
        pqxx::nontransaction t(c);
        const pqxx::result r = t.exec(
            "SELECT r.rolcanlogin, r.rolcreatedb, r.rolsuper, "
            "(SELECT count(*) FROM pg_roles WHERE rolname IN ('Select','Clients') AND NOT rolcanlogin), "
            "EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
            "        WHERE g.rolname = 'Clients' AND m.member = r.oid) "
            "FROM pg_roles r WHERE r.rolname = 'tavik_admin'");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(r[0][0].as<bool>());
        EXPECT_TRUE(r[0][1].as<bool>());
        EXPECT_FALSE(r[0][2].as<bool>());
        EXPECT_EQ(r[0][3].as<int>(), 2);
        EXPECT_TRUE(r[0][4].as<bool>());
    }

    // The cluster's role drifted: another password, no LOGIN. The next run puts it right; a
    // second run on a sound role changes nothing that matters.
    Super("ALTER ROLE tavik_admin NOLOGIN PASSWORD 'other'");
    ASSERT_NE(LoginFailure(), "");
    RunRoleStep();
    EXPECT_EQ(LoginFailure(), "");
    RunRoleStep();
    EXPECT_EQ(LoginFailure(), "");

    // Settings without a usable password (none, or a damaged one): a new one is made, kept in
    // the settings and given to the role.
    for (const bool damaged : {false, true}) {
        if (damaged)
            ASSERT_EQ(StoreServerSetting(setting::kServicePassword, std::string("not hex")), 0);
        else
            ASSERT_EQ(DeleteServerSetting(setting::kServicePassword), 0);
        RunRoleStep();
        const std::string made = LoadServerSettings(nullptr).servicePassword;
        EXPECT_EQ(made.size(), 24u);
        EXPECT_EQ(made.find_first_of(kLookAlikes), std::string::npos) << made;
        EXPECT_EQ(LoginFailure(), "");
    }
}

TEST(RunPasswords, MadeWithoutLookAlikes) {
    PrivateRegistry registry;
    // The administrator's password that scripts/run makes, as the user will copy it.
    for (int i = 0; i < 10; ++i) {
        win::ProcessSpec spec;
        spec.argv = {ZMT_SETTINGS_TOOL, "new-secret", "AdminPassword", "12"};
        DWORD code = 1;
        ASSERT_TRUE(win::RunHidden(spec, code));
        ASSERT_EQ(code, 0u);
        const std::string made = LoadServerSettings(nullptr).adminPassword;
        ASSERT_EQ(made.size(), 12u);
        EXPECT_EQ(made.find_first_of(kLookAlikes), std::string::npos) << made;
    }
    // The scripts make their passwords with that command only, never from random bytes in base64.
    for (const char* script : {"run", "service-role"}) {
        const std::string text = Slurp(kScripts + script);
        EXPECT_EQ(text.find("base64"), std::string::npos) << script;
        EXPECT_EQ(text.find("/dev/urandom"), std::string::npos) << script;
    }
    EXPECT_NE(Slurp(kScripts + "run").find("new-secret AdminPassword 12"), std::string::npos);
    // The generator behind it: every other letter and digit occurs, no look-alike ever does.
    std::string all;
    for (int i = 0; i < 400; ++i) all += GenerateSecret();
    EXPECT_EQ(all.find_first_of(kLookAlikes), std::string::npos);
    for (char c : std::string("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789"))
        EXPECT_NE(all.find(c), std::string::npos) << c;
}

}  // namespace
