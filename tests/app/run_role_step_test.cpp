// The role step of scripts/run (scripts/service-role) against a fresh throw-away cluster with the
// settings of an earlier one: afterwards ZMT logs in with what its settings hold when the cluster
// had no role or a role without LOGIN; a role with another password keeps it (other workstations
// log in with it) and the step says how to take it, unless it is told to replace it. Two
// workstations' settings on one cluster never lock each other out. A missing password is made
// from letters and digits without look-alikes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <pqxx/pqxx>
#include <sstream>
#include <string>
#include <vector>

#include "app/login_dlg.h"
#include "platform/mfc/testing.h"
#include "platform/win/process.h"
#include "server/saved_servers.h"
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

    // The role step as scripts/run takes it, with a superuser connection to the fresh cluster;
    // its exit code, its output in `out`.
    int RoleStep(std::string& out, const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {kScripts + "service-role"};
        argv.insert(argv.end(), options.begin(), options.end());
        for (const char* a : {ZMT_SETTINGS_TOOL, "psql", "-h", "127.0.0.1", "-p"}) argv.push_back(a);
        for (const char* a : {"-U", "postgres", "-d", "postgres"}) argv.push_back(a);
        argv.insert(argv.end() - 4, m_port);
        return Run(argv, {{"PGPASSWORD", Field(m_superConn, "password")}}, out);
    }
    void RunRoleStep() {
        std::string out;
        ASSERT_EQ(RoleStep(out), 0) << out;
        EXPECT_EQ(out, "") << "the step should be quiet";
    }
    // A step that must refuse: exit 3, and the way to the right password in its words.
    void RoleStepRefuses(const std::string& what) {
        std::string out;
        EXPECT_EQ(RoleStep(out), 3) << what << ": " << out;
        EXPECT_NE(out.find("zmt-settings set-secret ServicePassword"), std::string::npos) << what << ": " << out;
        EXPECT_NE(out.find("--replace-service-password"), std::string::npos) << what << ": " << out;
    }
    // The role's password on the server is still `password`.
    bool RoleTakes(const std::string& password) {
        try {
            pqxx::connection c(BuildConnString({{"host", "127.0.0.1"}, {"port", m_port}, {"dbname", "postgres"},
                                                {"user", "tavik_admin"}, {"password", password}}));
            return true;
        } catch (const pqxx::broken_connection&) {
            return false;
        }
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

    // The cluster's role drifted: no LOGIN, and another password, which another workstation may
    // log in with. The next run gives LOGIN back, keeps the password and says how to take it.
    Super("ALTER ROLE tavik_admin NOLOGIN PASSWORD 'other'");
    ASSERT_NE(LoginFailure(), "");
    RoleStepRefuses("another password");
    EXPECT_TRUE(RoleTakes("other"));
    EXPECT_EQ(LoadServerSettings(nullptr).servicePassword, earlier);
    // An administrator's explicit replacement gives the role the settings' password; it says
    // that the other workstations need it now. A second run on a sound role changes nothing.
    {
        std::string out;
        EXPECT_EQ(RoleStep(out, {"--replace-password"}), 2) << "no terminal to confirm on: " << out;
        EXPECT_TRUE(RoleTakes("other"));
        ASSERT_EQ(RoleStep(out, {"--replace-password", "--yes"}), 0) << out;
        EXPECT_NE(out.find("every other workstation"), std::string::npos) << out;
    }
    EXPECT_FALSE(RoleTakes("other"));
    EXPECT_EQ(LoginFailure(), "");
    RunRoleStep();
    EXPECT_EQ(LoginFailure(), "");

    // Settings without a usable password (none, or a damaged one) beside a role that exists: the
    // step refuses and makes none; replacing makes one, keeps it in the settings and gives it to
    // the role.
    for (const bool damaged : {false, true}) {
        if (damaged)
            ASSERT_EQ(StoreServerSetting(setting::kServicePassword, std::string("not hex")), 0);
        else
            ASSERT_EQ(DeleteServerSetting(setting::kServicePassword), 0);
        RoleStepRefuses(damaged ? "damaged password" : "no password");
        EXPECT_EQ(LoadServerSettings(nullptr).servicePassword, "");
        EXPECT_TRUE(RoleTakes(earlier));
        std::string out;
        ASSERT_EQ(RoleStep(out, {"--replace-password", "--yes"}), 0) << out;
        const std::string made = LoadServerSettings(nullptr).servicePassword;
        EXPECT_EQ(made.size(), 24u);
        EXPECT_EQ(made.find_first_of(kLookAlikes), std::string::npos) << made;
        EXPECT_EQ(LoginFailure(), "");
        EXPECT_FALSE(RoleTakes(earlier));
        ASSERT_EQ(StoreServerSecret(setting::kServicePassword, earlier), 0);
        ASSERT_EQ(RoleStep(out, {"--replace-password", "--yes"}), 0) << out;
    }
    // On a fresh cluster settings without a password get one, and the role is made with it.
    Super("DROP ROLE tavik_admin");
    ASSERT_EQ(DeleteServerSetting(setting::kServicePassword), 0);
    RunRoleStep();
    const std::string made = LoadServerSettings(nullptr).servicePassword;
    EXPECT_EQ(made.size(), 24u);
    EXPECT_EQ(made.find_first_of(kLookAlikes), std::string::npos) << made;
    EXPECT_EQ(LoginFailure(), "");
}

// Two workstations' settings folders on one server. A is set up first; B, new, runs its set-up
// and presses "Влез" on A's server, answering the administrator's dialog: A logs in all along.
// B gets in once it takes A's password through zmt-settings; only an administrator's confirmed
// replacement changes what A needs.
TEST_F(RunRoleStepTest, ASecondWorkstationNeverLocksTheFirstOut) {
    PrivateRegistry b;  // the folder of workstation B; m_registry is A's
    const auto useA = [&] { setenv("HALVOREN_REGISTRY_DIR", m_registry.Dir().c_str(), 1); };
    const auto useB = [&] { setenv("HALVOREN_REGISTRY_DIR", b.Dir().c_str(), 1); };
    const auto aLogsIn = [&](const std::string& when) {
        useA();
        EXPECT_EQ(LoginFailure(), "") << when;
        useB();
    };
    useA();
    ASSERT_EQ(StoreServerSetting(setting::kPort, std::stoul(m_port)), 0);
    RunRoleStep();
    const std::string passwordA = LoadServerSettings(nullptr).servicePassword;
    ASSERT_EQ(LoginFailure(), "");

    useB();
    ASSERT_EQ(StoreServerSetting(setting::kPort, std::stoul(m_port)), 0);
    RoleStepRefuses("B without a password");
    EXPECT_EQ(LoadServerSettings(nullptr).servicePassword, "") << "nothing is made that the server would not take";
    aLogsIn("after B's set-up without a password");

    // B with a password of its own.
    std::string out;
    ASSERT_EQ(Run({ZMT_SETTINGS_TOOL, "new-secret", "ServicePassword", "24"}, {}, out), 0) << out;
    const std::string passwordB = LoadServerSettings(nullptr).servicePassword;
    ASSERT_NE(passwordB, passwordA);
    RoleStepRefuses("B with its own password");
    aLogsIn("after B's set-up with its own password");
    EXPECT_EQ(Run({ZMT_SETTINGS_TOOL, "check-service", "127.0.0.1"}, {}, out), 3);
    EXPECT_NE(out.find("zmt-settings get-secret ServicePassword"), std::string::npos) << out;

    // B's login dialog: "Влез" fails, the administrator's dialog prepares the server, and the
    // offer to replace the password is declined (its default).
    mfc::testing::EnsureApplication();
    const auto loginB = [&](int answer, std::vector<mfc::testing::MessageBoxRecord>& boxes) {
        mfc::testing::UiTestScope scope;
        scope.QueueAnswers({answer});
        scope.SetDialogDriver(140, [&](CDialog& d) {
            mfc::testing::TypeText(d, 1001, "postgres");
            mfc::testing::TypeText(d, 1014, Field(m_superConn, "password"));
            mfc::testing::Click(d, 1);
        });
        scope.SetDialogDriver(106, [&](CDialog& d) {
            mfc::testing::Click(d, 1);
            mfc::testing::CloseBox(d);
        });
        CLoginDlg dlg;
        dlg.DoModal();
        boxes = scope.MessageBoxes();
    };
    std::vector<mfc::testing::MessageBoxRecord> boxes;
    loginB(IDNO, boxes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Buttons(), static_cast<UINT>(MB_YESNO));
    EXPECT_TRUE(boxes[0].type & MB_DEFBUTTON2) << "keeping the password is the default";
    for (const char* words : {"zmt-settings get-secret ServicePassword", "zmt-settings set-secret ServicePassword",
                              "всички други работни станции"})
        EXPECT_NE(boxes[0].text.find(words), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(RoleTakes(passwordA));
    aLogsIn("after B's login dialog");
    // The back end the dialog uses says the same to any caller.
    {
        ServerSettings s = LoadServerSettings(nullptr);
        EXPECT_THROW(PrepareServer(s, "127.0.0.1", "postgres", Field(m_superConn, "password").c_str()),
                     ServicePasswordMismatch);
        EXPECT_EQ(s.servicePassword, passwordB);
    }
    aLogsIn("after B's preparation");

    // B takes A's password as the advice says: get-secret there, set-secret here.
    ASSERT_EQ(Run({"sh", "-c", "HALVOREN_REGISTRY_DIR=\"$1\" \"$3\" get-secret ServicePassword | "
                               "HALVOREN_REGISTRY_DIR=\"$2\" \"$3\" set-secret ServicePassword",
                   "sh", m_registry.Dir(), b.Dir(), ZMT_SETTINGS_TOOL},
                  {}, out),
              0)
        << out;
    EXPECT_EQ(LoadServerSettings(nullptr).servicePassword, passwordA);
    RunRoleStep();
    EXPECT_EQ(LoginFailure(), "") << "B";
    aLogsIn("with both on one password");

    // An administrator at B replaces the password, confirmed: B gets in, and A needs B's now.
    ASSERT_EQ(Run({ZMT_SETTINGS_TOOL, "new-secret", "ServicePassword", "24"}, {}, out), 0) << out;
    const std::string replaced = LoadServerSettings(nullptr).servicePassword;
    loginB(IDYES, boxes);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(RoleTakes(replaced));
    EXPECT_FALSE(RoleTakes(passwordA));
    EXPECT_EQ(LoginFailure(), "") << "B";
    useA();
    EXPECT_NE(LoginFailure(), "") << "A needs the new password now";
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
    for (const char* script : {"run", "local-server", "service-role"}) {
        const std::string text = Slurp(kScripts + script);
        EXPECT_EQ(text.find("base64"), std::string::npos) << script;
        EXPECT_EQ(text.find("/dev/urandom"), std::string::npos) << script;
    }
    EXPECT_NE(Slurp(kScripts + "local-server").find("new-secret AdminPassword 12"), std::string::npos);
    // The generator behind it: every other letter and digit occurs, no look-alike ever does.
    std::string all;
    for (int i = 0; i < 400; ++i) all += GenerateSecret();
    EXPECT_EQ(all.find_first_of(kLookAlikes), std::string::npos);
    for (char c : std::string("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789"))
        EXPECT_NE(all.find(c), std::string::npos) << c;
}

}  // namespace

namespace {

// The server steps of scripts/run (scripts/local-server) in a folder whose path holds an
// apostrophe, double quotes, a dollar sign and spaces: the cluster is made, started and
// prepared, a second run reuses it, and a cluster left without its port file (by an earlier run
// that stopped half-way) gets one again.
TEST(RunLocalServer, WorksInAnyFolder) {
    PrivateRegistry registry;
    char tmpl[] = "/tmp/zmt-run.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string work = tmpl;
    const std::string parent = work + "/it's a \"dir\" $x";
    const std::string pgroot = parent + "/halvoren pg";
    std::filesystem::create_directories(parent);
    // As root the server runs as the postgres user: it must reach its folder.
    chmod(work.c_str(), 0755);
    chmod(parent.c_str(), 0755);
    const auto run = [&](std::vector<std::string> args, std::string& out) {
        args.insert(args.begin(), kScripts + "local-server");
        win::ProcessSpec spec;
        spec.argv = args;
        spec.env = {{"ZMT_PG_DIR", pgroot}};
        spec.stdoutPath = spec.stderrPath = work + "/out.txt";
        DWORD code = 0;
        if (!win::RunHidden(spec, code)) return -1;
        out = Slurp(spec.stdoutPath);
        return static_cast<int>(code);
    };
    struct Stop {
        std::function<void()> fn;
        ~Stop() { fn(); }
    } stop{[&] {
        std::string out;
        run({"--stop"}, out);
        std::error_code ec;
        std::filesystem::remove_all(work, ec);
    }};
    const auto logsIn = [&](const std::string& when) {
        const ServerSettings s = LoadServerSettings(nullptr);
        try {
            CheckServiceAccount(s, "127.0.0.1", nullptr, nullptr);
            CreateDatabase(s, "127.0.0.1", "Фирма 'A'");
            DropDatabase(s, "127.0.0.1", "Фирма 'A'");
        } catch (const std::exception& e) {
            ADD_FAILURE() << when << ": " << e.what();
        }
    };
    std::string out;
    ASSERT_EQ(run({ZMT_SETTINGS_TOOL}, out), 0) << out;
    EXPECT_NE(out.find("creating the PostgreSQL cluster in " + pgroot), std::string::npos) << out;
    const std::string port = Slurp(pgroot + "/port");
    ASSERT_FALSE(port.empty());
    EXPECT_EQ(std::to_string(LoadServerSettings(nullptr).port) + "\n", port);
    EXPECT_NE(out.find("the server is ready on 127.0.0.1:" + port.substr(0, port.size() - 1)), std::string::npos)
        << out;
    EXPECT_TRUE(LoadServerSettings(nullptr).hasAdminPassword);
    logsIn("first run");

    ASSERT_EQ(run({ZMT_SETTINGS_TOOL}, out), 0) << out;
    EXPECT_EQ(out.find("creating"), std::string::npos) << out;
    logsIn("second run");

    ASSERT_EQ(run({"--stop"}, out), 0) << out;
    EXPECT_NE(out.find("server stopped"), std::string::npos) << out;
    std::filesystem::remove(pgroot + "/port");
    ASSERT_EQ(run({ZMT_SETTINGS_TOOL}, out), 0) << out;
    EXPECT_FALSE(Slurp(pgroot + "/port").empty());
    logsIn("run without a port file");
}

}  // namespace
