// Set-up failures: each gives a message that says what is wrong and changes nothing. A server
// that accepts and never answers, settings that cannot be written, a damaged or empty
// AdminPassword, an empty line for `zmt-settings set-secret`.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/login_dlg.h"
#include "platform/mfc/testing.h"
#include "platform/win/process.h"
#include "platform/win/registry.h"
#include "server/saved_servers.h"
#include "server/server_backend.h"
#include "server/server_settings.h"
#include "tests/server/backend_test_env.h"

using namespace backendtest;

namespace {

// A loopback port that accepts connections and never says a word.
class SilentServer {
public:
    SilentServer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        ::listen(m_listen, 8);
        m_thread = std::thread([this] {
            for (;;) {
                const int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd < 0) return;
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_closed) {
                    ::close(fd);
                    return;
                }
                m_accepted.push_back(fd);
            }
        });
    }
    ~SilentServer() { Close(); }
    // Ends every connection it holds (a client still waiting then gets its end of file).
    void Close() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closed) return;
            m_closed = true;
            for (int fd : m_accepted) ::close(fd);
            m_accepted.clear();
        }
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        if (m_thread.joinable()) m_thread.join();
    }
    unsigned Port() const { return m_port; }

private:
    int m_listen = -1;
    unsigned m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<int> m_accepted;
    bool m_closed = false;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string StoredValue(const char* name) {
    std::string stored;
    if (win::RegReadString(HKEY_LOCAL_MACHINE, kServerSettingsKey, name, stored) != 0) return "<none>";
    return stored;
}

class SetupFailuresTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZMT_REQUIRE_PG();
        m_env.reset(new ServerEnv);
    }
    void TearDown() override {
        ::rmdir(LockPath().c_str());
        for (const auto& db : m_dropDatabases) DropDatabaseQuietly(db);
        for (const auto& role : m_dropRoles) {
            try {
                SuperExec("DROP ROLE IF EXISTS " + SqlQuoteIdent(role));
            } catch (const std::exception&) {
            }
        }
    }
    // The local machine's settings can be read but not written: their lock is a folder.
    std::string LockPath() const { return m_env->m_registry.Dir() + "/local-machine.lock"; }
    void MakeSettingsUnwritable() {
        ::unlink(LockPath().c_str());
        ASSERT_EQ(::mkdir(LockPath().c_str(), 0700), 0);
        ASSERT_NE(StoreServerSetting("Probe", std::string("x")), 0);
    }

    // zmt-settings with the given standard input; its exit code, its output in `out`.
    int Tool(const std::vector<std::string>& args, const std::string& input, std::string& out) {
        const std::string dir = m_env->m_registry.Dir();
        const std::string in = dir + "/stdin.txt", outPath = dir + "/out.txt";
        std::ofstream(in, std::ios::binary) << input;
        win::ProcessSpec spec;
        spec.argv = {ZMT_SETTINGS_TOOL};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.env = {{"HALVOREN_REGISTRY_DIR", dir}};
        spec.stdoutPath = spec.stderrPath = outPath;
        const int fd = ::open(in.c_str(), O_RDONLY);
        spec.stdinFd = fd;
        DWORD code = 0;
        const bool ran = win::RunHidden(spec, code);
        ::close(fd);
        out = Slurp(outPath);
        return ran ? static_cast<int>(code) : -1;
    }

    std::string Company() {
        const std::string name = UniqueName("zmt_setup");
        m_dropDatabases.push_back(name);
        testsupport::CreateCompanyDatabase(name);
        return name;
    }

    std::unique_ptr<ServerEnv> m_env;
    std::vector<std::string> m_dropDatabases, m_dropRoles;
};

// A server that accepts and never answers: the connection gives up after the connect time-out
// with the reason, instead of freezing the window.
TEST_F(SetupFailuresTest, ASilentServerTimesOut) {
    SilentServer silent;
    ASSERT_EQ(StoreServerSetting(setting::kPort, static_cast<unsigned long>(silent.Port())), 0);
    ASSERT_EQ(StoreServerSetting(setting::kConnectTimeout, 2ul), 0);
    const ServerSettings s = LoadServerSettings(nullptr);
    struct Case {
        const char* name;
        std::function<void()> connect;
    } const cases[] = {
        {"service connection", [&] { ConnectAsService(s, "127.0.0.1", std::string()); }},
        {"service check", [&] { CheckServiceAccount(s, "127.0.0.1", nullptr, nullptr); }},
        {"open for the screens",
         [&] {
             pqxx::connection* c = nullptr;
             OpenDatabaseConnection(&c, "127.0.0.1", "db", nullptr, 0);
             delete c;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        auto result = std::async(std::launch::async, [&]() -> std::string {
            try {
                c.connect();
                return "connected";
            } catch (const pqxx::broken_connection& e) {
                return e.what();
            } catch (const std::exception& e) {
                return std::string("other: ") + e.what();
            }
        });
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            silent.Close();  // lets the waiting connection end, so the test can report
            result.wait();
            FAIL() << "no connect time-out: still waiting after 20 s";
        }
        const std::string reason = result.get();
        EXPECT_NE(reason.find("timeout expired"), std::string::npos) << reason;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

// Settings that cannot be written: nothing is created whose password nobody would know.
TEST_F(SetupFailuresTest, UnwritableSettingsChangeNothing) {
    const std::string role = UniqueName("zmt_nokeep");
    m_dropRoles.push_back(role);
    ASSERT_EQ(StoreServerSetting(setting::kServiceUser, role), 0);
    ASSERT_EQ(DeleteServerSetting(setting::kServicePassword), 0);
    DeleteServerSetting(setting::kAdminPassword);  // none stored is as good
    ServerSettings s = LoadServerSettings(nullptr);
    ASSERT_TRUE(s.servicePassword.empty());
    MakeSettingsUnwritable();

    // Preparing a server whose service role is missing: the role's new password cannot be kept.
    try {
        PrepareServer(s, m_env->m_host, m_env->m_superUser.c_str(), m_env->m_superPassword.c_str());
        ADD_FAILURE() << "prepared without a password kept";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("не може да бъде записана в настройките"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(SuperHasRow("SELECT 1 FROM pg_roles WHERE rolname=" + Literal(role)));
    EXPECT_EQ(s.servicePassword, "");

    // The administrator's password of new companies: none made that is not kept.
    try {
        EnsureAdminPassword(s);
        ADD_FAILURE() << "an administrator's password that is not kept";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("не може да бъде записана в настройките"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(s.hasAdminPassword && !s.adminPassword.empty());
    EXPECT_EQ(StoredValue(setting::kAdminPassword), "<none>");
}

// The default administrator's password: a damaged stored value is refused with its name and
// left for the administrator to set again; one that reads as empty is never a password.
TEST_F(SetupFailuresTest, DamagedOrEmptyAdminPassword) {
    const std::string empty = PasswordDigest("");
    struct Case {
        const char* name;
        std::string stored;  // the raw stored text
        bool refused;
    } const cases[] = {
        {"not hex", "zz9q", true},
        {"odd length", "abc", true},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(StoreServerSetting(setting::kAdminPassword, c.stored), 0);
        ServerSettings s = LoadServerSettings(nullptr);
        const std::string db = Company();
        pqxx::connection conn(testsupport::ServiceConnStringFor(db));
        if (c.refused) {
            try {
                EnsureAdminPassword(s);
                ADD_FAILURE() << "a damaged password was replaced";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("AdminPassword"), std::string::npos) << e.what();
            }
            pqxx::work t(conn);
            EXPECT_ANY_THROW(InsertDefaultAdmin(&t));
            t.abort();
            EXPECT_EQ(StoredValue(setting::kAdminPassword), c.stored);
        } else {
            const std::string made = EnsureAdminPassword(s);
            EXPECT_FALSE(made.empty());
            EXPECT_EQ(LoadServerSettings(nullptr).adminPassword, made);
            pqxx::work t(conn);
            InsertDefaultAdmin(&t);
            const std::string digest = t.exec("SELECT upper(spassword) FROM users WHERE usercode=200")[0][0].as<std::string>();
            EXPECT_NE(digest, empty);
            EXPECT_EQ(digest, PasswordDigest(made));
        }
        // Never an administrator without a password, whoever asks.
        pqxx::work t(conn);
        EXPECT_ANY_THROW(InsertDefaultAdmin(&t, std::string()));
    }
}

// `zmt-settings set-secret` stores the first line of its input; an empty one is refused and
// leaves the stored secret as it was.
TEST_F(SetupFailuresTest, SetSecretRefusesAnEmptyLine) {
    ASSERT_EQ(StoreServerSecret(setting::kServicePassword, "kept-one"), 0);
    const std::string before = StoredValue(setting::kServicePassword);
    struct Case {
        const char* name;
        std::string input;
        int code;
        std::string stored;  // the plain text afterwards
    } const cases[] = {
        {"no input", "", 1, "kept-one"},
        {"empty line", "\n", 1, "kept-one"},
        {"empty line with CR", "\r\n", 1, "kept-one"},
        {"empty line then more", "\nsecond\n", 1, "kept-one"},
        {"a value", "new-one\nsecond\n", 0, "new-one"},
        {"a value with CR", "crlf-one\r\n", 0, "crlf-one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(StoreServerSecret(setting::kServicePassword, "kept-one"), 0);
        std::string out;
        EXPECT_EQ(Tool({"set-secret", setting::kServicePassword}, c.input, out), c.code) << out;
        EXPECT_EQ(LoadServerSettings(nullptr).servicePassword, c.stored);
        if (c.code != 0) {
            EXPECT_NE(out.find("no value"), std::string::npos) << out;
            EXPECT_EQ(StoredValue(setting::kServicePassword), before);
        }
    }
}

// The login's statements are bounded in seconds: a statement of half a second passes under the
// default of 10, and one longer than a setting of 1 is cancelled with the server's reason.
TEST_F(SetupFailuresTest, StatementTimeOutIsInSeconds) {
    const std::string db = Company();
    pqxx::connection conn(testsupport::ServiceConnStringFor(db));
    {
        const ServerSettings s = LoadServerSettings(nullptr);
        ASSERT_EQ(s.statementTimeout, 10u);
        pqxx::work t(conn);
        LimitStatementTime(t, s);
        EXPECT_EQ(t.exec("SHOW statement_timeout")[0][0].as<std::string>(), "10s");
        EXPECT_NO_THROW(t.exec("SELECT pg_sleep(0.5)"));
    }
    ASSERT_EQ(StoreServerSetting(setting::kStatementTimeout, 1ul), 0);
    {
        const ServerSettings s = LoadServerSettings(nullptr);
        pqxx::work t(conn);
        LimitStatementTime(t, s);
        EXPECT_NO_THROW(t.exec("SELECT pg_sleep(0.2)"));
        try {
            t.exec("SELECT pg_sleep(3)");
            ADD_FAILURE() << "not cancelled";
        } catch (const pqxx::sql_error& e) {
            EXPECT_NE(std::string(e.what()).find("statement timeout"), std::string::npos) << e.what();
        }
    }
}

// No service password in the settings: the server asks for one, and without an administrator
// at hand (dialog 140 cancelled) the user is told how to take the password, not that the
// network failed.
TEST_F(SetupFailuresTest, NoServicePasswordGetsTheAdvice) {
    namespace ui = mfc::testing;
    ui::EnsureApplication();
    ASSERT_EQ(DeleteServerSetting(setting::kServicePassword), 0);
    {
        CSavedServerList list(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
        CSavedServer e;
        e.server = "127.0.0.1";
        list.m_RegArray = {e};
        ASSERT_EQ(list.Save(), ERROR_SUCCESS);
    }
    ui::UiTestScope scope;
    scope.SetDialogDriver(140, [](CDialog& d) { ui::CloseBox(d); });
    scope.SetDialogDriver(106, [](CDialog& d) { ui::CloseBox(d); });
    {
        CLoginDlg dlg;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    ASSERT_EQ(scope.MessageBoxes().size(), 1u);
    const std::string text = scope.MessageBoxes()[0].text;
    EXPECT_NE(text.find("no password supplied"), std::string::npos) << text;
    EXPECT_NE(text.find("нямат парола на служебния потребител"), std::string::npos) << text;
    EXPECT_NE(text.find("zmt-settings set-secret ServicePassword"), std::string::npos) << text;
}

}  // namespace
