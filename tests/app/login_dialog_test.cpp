// The login dialog's flows, headless, against the real test server.
#include "app/login_dlg.h"
#include "app/main_frame.h"
#include "app/protocols_app.h"
#include "app/resource_ids.h"
#include "app/screens.h"
#include "app/window_title.h"
#include "platform/mfc/codepage.h"
#include "common/scrambler.h"
#include "platform/mfc/testing.h"
#include "server/saved_servers.h"
#include "server/server_backend.h"
#include "server/server_settings.h"
#include "server/session.h"
#include "tests/server/backend_test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace backendtest;
namespace ui = mfc::testing;

namespace {

const std::string kPlaceholder = "Покажи с бутона \"Влез\"";
const std::string kCreateNew = "Създай нова";
const std::string kAdminPassword = "Адм1н-pw";

// Held by the tests that make, or must not find, a database named like the list's own item: the
// one's database is never the other's "created". A server lock, since tests run side by side.
class ItemNameLock {
public:
    ItemNameLock() : m_conn(testsupport::ConnStringFor("postgres")) {
        pqxx::nontransaction(m_conn).exec("SELECT pg_advisory_lock(4701)");
    }

private:
    pqxx::connection m_conn;  // the lock ends with the session
};

class LoginDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZMT_REQUIRE_PG();
        ui::EnsureApplication();
        m_env.reset(new ServerEnv);
        StoreServerSecret(setting::kAdminPassword, kAdminPassword);
        ResetSession();
    }
    void TearDown() override {
        ResetSession();
        for (const auto& db : m_dropDatabases) DropDatabaseQuietly(db);
        for (const auto& role : m_dropRoles) {
            try {
                SuperExec("DROP ROLE IF EXISTS " + SqlQuoteIdent(role));
            } catch (const std::exception&) {
            }
        }
    }

    // A company database with the default administrator, as the login creates it.
    std::string MakeCompany() {
        std::string name = UniqueName("zmt_login");
        m_dropDatabases.push_back(name);
        testsupport::CreateCompanyDatabase(name);
        pqxx::connection c(testsupport::ServiceConnStringFor(name));
        pqxx::work t(c);
        InsertDefaultAdmin(&t);
        testsupport::RunScriptResource(t, testsupport::kInitialDataScriptId);
        t.commit();
        return name;
    }

    void SaveServers(const std::vector<CSavedServer>& entries) {
        CSavedServerList list(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
        list.m_RegArray = entries;
        ASSERT_EQ(list.Save(), ERROR_SUCCESS);
    }
    static CSavedServer Entry(const std::string& server, const std::string& db, const std::string& user) {
        CSavedServer e;
        e.server = server;
        e.dbname = db;
        e.user = user;
        return e;
    }

    // Runs the dialog with the driver; the driver's dialog is closed with the close box unless
    // the login ended it.
    std::intptr_t Run(ui::UiTestScope& scope, std::function<void(CDialog&)> driver) {
        scope.SetDialogDriver(106, [driver](CDialog& d) {
            driver(d);
            if (!g_pConnection) ui::CloseBox(d);
        });
        CLoginDlg dlg;
        return dlg.DoModal();
    }

    static std::vector<std::string> Texts(const ui::UiTestScope& scope) {
        std::vector<std::string> out;
        for (const auto& m : scope.MessageBoxes()) out.push_back(m.text);
        return out;
    }

    std::unique_ptr<ServerEnv> m_env;
    std::vector<std::string> m_dropDatabases, m_dropRoles;
};

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST_F(LoginDialogTest, FirstStartShowsDefaultsAndVlezFillsTheList) {
    const std::string db = MakeCompany();
    ui::UiTestScope scope;
    std::vector<std::string> before, after;
    auto rc = Run(scope, [&](CDialog& d) {
        EXPECT_EQ(ui::TextOf(d, 1013), "127.0.0.1");
        EXPECT_EQ(ui::TextOf(d, 1014), "admin");
        EXPECT_EQ(ui::TextOf(d, 1018), kAdminPassword);
        EXPECT_TRUE(ui::IsPasswordField(d, 1018));
        EXPECT_FALSE(ui::IsVisible(d, 1021));
        EXPECT_EQ(ui::FocusedControlId(d), 1014);
        before = ui::ComboItems(d, 1010);
        ui::Click(d, 1);
        after = ui::ComboItems(d, 1010);
    });
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_EQ(before, std::vector<std::string>{kPlaceholder});
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), kCreateNew);
    EXPECT_TRUE(Contains(after, db));
    EXPECT_TRUE(Texts(scope).empty());
    EXPECT_EQ(g_pConnection, nullptr);
    CSavedServerList list(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
    list.Load();
    ASSERT_EQ(list.m_RegArray.size(), 1u);
    EXPECT_EQ(list.m_RegArray[0].server, "127.0.0.1");
}

// Create a database from the dialog, then log in to it as the default administrator. The name
// carries a space, an apostrophe, a double quote and Cyrillic.
TEST_F(LoginDialogTest, CreateDatabaseThenLogInAsAdministrator) {
    const std::string name = "Фирма 'А' \"Б\" " + UniqueName("z");
    m_dropDatabases.push_back(name);
    ui::UiTestScope scope;
    scope.SetDialogDriver(145, [&](CDialog& d) {
        EXPECT_EQ(ui::TextOf(d, 1001), "TavikPro");
        ui::TypeText(d, 1001, name);
        ui::Click(d, 1);
    });
    std::vector<std::string> afterCreate;
    std::string userAfter, passwordAfter, selectedAfter;
    auto rc = Run(scope, [&](CDialog& d) {
        ui::Click(d, 1);  // reads the list
        auto items = ui::ComboItems(d, 1010);
        ASSERT_FALSE(items.empty());
        ui::ChooseItem(d, 1010, static_cast<int>(items.size()) - 1);  // "Създай нова"
        ui::Click(d, 1);                                               // creates
        afterCreate = ui::ComboItems(d, 1010);
        selectedAfter = ui::TextOf(d, 1010);
        userAfter = ui::TextOf(d, 1014);
        passwordAfter = ui::TextOf(d, 1018);
        ui::Click(d, 1);  // logs in
    });
    // The administrator's password is shown once, in clear.
    ASSERT_EQ(Texts(scope).size(), 1u);
    EXPECT_NE(Texts(scope)[0].find("Парола: " + kAdminPassword), std::string::npos) << Texts(scope)[0];
    EXPECT_TRUE(Contains(afterCreate, name));
    EXPECT_EQ(selectedAfter, name);
    EXPECT_EQ(userAfter, "admin");
    EXPECT_EQ(passwordAfter, kAdminPassword);
    ASSERT_EQ(rc, IDOK);
    ASSERT_NE(g_pConnection, nullptr);
    EXPECT_EQ(std::string(g_pConnection->dbname()), name);
    EXPECT_EQ(g_strDatabase, name);
    EXPECT_EQ(g_strServer, "127.0.0.1");
    EXPECT_EQ(g_nUserCode, 200);
    EXPECT_EQ(g_nUserPosition, 1);
    EXPECT_EQ(g_bIsd, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_MenuRights[i], 1) << i;
    pqxx::nontransaction t(*g_pConnection);
    EXPECT_EQ(t.exec("SELECT count(*) FROM menus")[0][0].as<int>(), 140);
    EXPECT_EQ(t.exec("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname=current_database()")[0][0]
                  .as<std::string>(),
              "tavik_admin");
    // The saved server remembers the new database and the user.
    CSavedServerList list(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
    list.Load();
    ASSERT_EQ(list.m_RegArray.size(), 1u);
    EXPECT_EQ(list.m_RegArray[0].dbname, name);
    EXPECT_EQ(list.m_RegArray[0].user, "admin");
}

TEST_F(LoginDialogTest, WrongPasswordAndInjectedNamesKeepThePreviousSession) {
    const std::string db = MakeCompany();
    SaveServers({Entry("127.0.0.1", db, "admin")});
    // A session is open before: a failed attempt leaves it as it was, whole.
    pqxx::connection* previous = nullptr;
    std::unique_ptr<CTextScrambler> first(NewFirstScrambler());
    OpenDatabaseConnection(&previous, "127.0.0.1", db.c_str(), first.get(), 0);
    g_pConnection = previous;
    g_strServer = "127.0.0.1";
    g_strDatabase = db;
    g_nUserCode = 200;
    g_nUserPosition = 1;
    ui::UiTestScope scope;
    std::vector<int> focus;
    auto rc = Run(scope, [&](CDialog& d) {
        EXPECT_EQ(ui::TextOf(d, 1010), db);  // remembered database selected
        EXPECT_EQ(ui::TextOf(d, 1014), "admin");
        ui::TypeText(d, 1018, "wrong");
        ui::Click(d, 1);
        focus.push_back(ui::FocusedControlId(d));
        EXPECT_EQ(g_pConnection, previous);
        for (const char* user : {"' OR ''='", "admin' --", "admin' OR '1'='1"}) {
            ui::TypeText(d, 1014, user);
            ui::TypeText(d, 1018, "' OR ''='");
            ui::Click(d, 1);
            EXPECT_EQ(g_pConnection, previous) << user;
        }
        ui::CloseBox(d);
    });
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_EQ(g_pConnection, previous);
    EXPECT_EQ(g_strDatabase, db);
    EXPECT_EQ(g_nUserCode, 200);
    EXPECT_EQ(g_nUserPosition, 1);
    EXPECT_EQ(focus, std::vector<int>{1018});
    EXPECT_EQ(Texts(scope), std::vector<std::string>(4, "Няма такъв потребител с такава парола."));
    EXPECT_TRUE(g_pConnection->is_open());
}

// A server without the service role: the failure marker leads to dialog 140; the test answers
// with the cluster's superuser; then the role exists and the list fills.
TEST_F(LoginDialogTest, ServerWithoutServiceRoleIsPreparedThroughDialog140) {
    const std::string role = UniqueName("zmt_svc");
    m_dropRoles.push_back(role);
    StoreServerSetting(setting::kServiceUser, role);
    StoreServerSecret(setting::kServicePassword, "pw-" + role);
    ui::UiTestScope scope;
    int asked = 0;
    scope.SetDialogDriver(140, [&](CDialog& d) {
        ++asked;
        ui::TypeText(d, 1001, m_env->m_superUser);
        ui::TypeText(d, 1014, m_env->m_superPassword);
        ui::Click(d, 1);
    });
    std::vector<std::string> items;
    Run(scope, [&](CDialog& d) {
        ui::Click(d, 1);
        items = ui::ComboItems(d, 1010);
    });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Texts(scope).empty());
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), kCreateNew);
    EXPECT_TRUE(SuperHasRow("SELECT 1 FROM pg_roles WHERE rolname=" + Literal(role) + " AND rolcanlogin AND rolcreatedb"));
}

// A service role that another workstation made, with its password: this workstation's own
// password is refused with the way to the right one, and creating a company through the
// administrator's dialog keeps the role's password when the administrator declines to replace
// it (the confirmed replacement: RunRoleStepTest.ASecondWorkstationNeverLocksTheFirstOut).
TEST_F(LoginDialogTest, AServiceRoleWithAnotherWorkstationsPasswordKeepsIt) {
    const std::string role = UniqueName("zmt_svc");
    m_dropRoles.push_back(role);
    SuperExec("CREATE ROLE " + SqlQuoteIdent(role) + " LOGIN CREATEDB PASSWORD 'pw-A'");
    SuperExec("GRANT \"Clients\" TO " + SqlQuoteIdent(role));
    StoreServerSetting(setting::kServiceUser, role);
    StoreServerSecret(setting::kServicePassword, "pw-A");
    const auto takes = [&](const std::string& password) {
        try {
            pqxx::connection c(BuildConnString({{"host", m_env->m_host}, {"port", std::to_string(m_env->m_port)},
                                                {"dbname", "postgres"}, {"user", role}, {"password", password}}));
            return true;
        } catch (const pqxx::broken_connection&) {
            return false;
        }
    };
    const std::string name = UniqueName("zmt_b");
    m_dropDatabases.push_back(name);
    ui::UiTestScope scope;
    scope.QueueAnswers({IDOK, IDNO, IDOK});
    int asked = 0;
    scope.SetDialogDriver(140, [&](CDialog& d) {
        if (++asked == 2) return ui::CloseBox(d);  // no administrator at hand
        ui::TypeText(d, 1001, m_env->m_superUser);
        ui::TypeText(d, 1014, m_env->m_superPassword);
        ui::Click(d, 1);
    });
    scope.SetDialogDriver(145, [&](CDialog& d) {
        ui::TypeText(d, 1001, name);
        ui::Click(d, 1);
    });
    auto rc = Run(scope, [&](CDialog& d) {
        ui::Click(d, 1);  // the list, with the role's own password
        StoreServerSecret(setting::kServicePassword, "pw-B");
        ui::ChooseItem(d, 1010, static_cast<int>(ui::ComboItems(d, 1010).size()) - 1);  // refused: advice
        ui::Click(d, 1);  // "Създай нова": the replacement is declined
        ui::ChooseItem(d, 1013, 0);
        ui::Click(d, 1);  // the list again: the administrator's dialog is cancelled
    });
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_EQ(asked, 2);
    const auto texts = Texts(scope);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[2].find("zmt-settings get-secret ServicePassword"), std::string::npos) << texts[2];
    EXPECT_EQ(texts[0].rfind("Пропадна опитът за връзка със сървъра.\n", 0), 0u) << texts[0];
    for (const std::string& t : {texts[0], texts[1]})
        EXPECT_NE(t.find("zmt-settings set-secret ServicePassword"), std::string::npos) << t;
    EXPECT_EQ(scope.MessageBoxes()[1].Buttons(), static_cast<UINT>(MB_YESNO));
    EXPECT_TRUE(scope.MessageBoxes()[1].type & MB_DEFBUTTON2);
    EXPECT_FALSE(SuperHasRow("SELECT 1 FROM pg_database WHERE datname=" + Literal(name)));
    EXPECT_TRUE(takes("pw-A"));
    EXPECT_FALSE(takes("pw-B"));
}

// Databases made outside ZMT whose names Windows-1251 cannot show: each row shows its own name
// ("{U+00FC}" for "ü", never the "?" of its twin) and enters the database it names, with or
// without the twin beside it; the title names it the same way. A database named like one of the
// list's own items is refused with the reason.
TEST_F(LoginDialogTest, EveryRowEntersTheDatabaseItNames) {
    const std::string tag = std::to_string(::getpid());
    const std::string umlaut = "Müller " + tag, twin = "M?ller " + tag, emoji = "Склад \xF0\x9F\x93\xA6 " + tag,
                      tab = "Tab\t" + tag;
    struct Case {
        std::string name, shown;
    };
    const std::vector<Case> cases = {{umlaut, "M{U+00FC}ller " + tag},
                                     {twin, twin},
                                     {emoji, "Склад {U+1F4E6} " + tag},
                                     {tab, "Tab{U+0009}" + tag}};
    for (const auto& c : cases) {
        m_dropDatabases.push_back(c.name);
        testsupport::CreateCompanyDatabase(c.name);
        pqxx::connection conn(testsupport::ServiceConnStringFor(c.name));
        pqxx::work t(conn);
        InsertDefaultAdmin(&t);
        t.exec("INSERT INTO users (usercode,username,spassword,userposition) VALUES (7,'оператор'," +
               Literal(PasswordDigest("pw")) + ",2)");
        t.commit();
    }
    // Each in turn (the twin first dropped for one round): choose the row, log in, and see where.
    for (std::size_t round = 0; round <= cases.size(); ++round) {
        const bool withoutTwin = round == cases.size();
        const Case& c = withoutTwin ? cases[0] : cases[round];
        if (withoutTwin) DropDatabaseQuietly(twin);
        ResetSession();
        ui::UiTestScope scope;
        std::vector<std::string> items;
        auto rc = Run(scope, [&](CDialog& d) {
            ui::Click(d, 1);
            items = ui::ComboItems(d, 1010);
            const auto at = std::find(items.begin(), items.end(), c.shown);
            ASSERT_NE(at, items.end()) << c.shown;
            ui::ChooseItem(d, 1010, static_cast<int>(at - items.begin()));
            ui::TypeText(d, 1014, "оператор");
            ui::TypeText(d, 1018, "pw");
            ui::Click(d, 1);
        });
        ASSERT_EQ(rc, IDOK) << c.name << ": " << (Texts(scope).empty() ? "" : Texts(scope)[0]);
        for (const auto& other : cases)
            if (!(withoutTwin && other.name == twin))
                EXPECT_EQ(std::count(items.begin(), items.end(), other.shown), 1) << other.shown;
        ASSERT_NE(g_pConnection, nullptr);
        pqxx::nontransaction t(*g_pConnection);
        EXPECT_EQ(t.exec("SELECT current_database()")[0][0].as<std::string>(), c.name);
        EXPECT_EQ(g_strDatabase, c.name);
        EXPECT_EQ(g_nUserCode, 7) << "the user of that database";
        EXPECT_EQ(mfc::AnsiToUtf8Text(SessionTitle()), "Програмен продукт Тавик Про - " + c.shown);
        CSavedServerList list(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
        list.Load();
        ASSERT_EQ(list.m_RegArray.size(), 1u);
        EXPECT_EQ(list.m_RegArray[0].dbname, c.name) << "remembered by the server's name";
        delete g_pConnection;
        g_pConnection = nullptr;
    }

    // A database named like the list's own item: refused, nothing created, no session.
    ItemNameLock lock;
    const std::string item = kCreateNew;
    if (SuperHasRow("SELECT 1 FROM pg_database WHERE datname=" + Literal(item))) GTEST_SKIP() << "taken";
    m_dropDatabases.push_back(item);
    testsupport::CreateCompanyDatabase(item);
    ResetSession();
    ui::UiTestScope scope;
    int named = 0;
    scope.SetDialogDriver(145, [&](CDialog& d) { ui::CloseBox(d); });
    Run(scope, [&](CDialog& d) {
        std::vector<std::string> items = ui::ComboItems(d, 1010);  // read at opening: the server is saved
        named = static_cast<int>(std::count(items.begin(), items.end(), item));
        ui::ChooseItem(d, 1010, static_cast<int>(std::find(items.begin(), items.end(), item) - items.begin()));
        ui::Click(d, 1);
    });
    EXPECT_EQ(named, 2);
    EXPECT_EQ(g_pConnection, nullptr);
    ASSERT_EQ(Texts(scope).size(), 1u);
    EXPECT_NE(Texts(scope)[0].find("носи името на елемент от списъка"), std::string::npos) << Texts(scope)[0];
    DropDatabaseQuietly(item);
}

TEST_F(LoginDialogTest, TypedServerResetsListAndFillsSavedUser) {
    SaveServers({Entry("127.0.0.1", "", "admin"), Entry("10.0.0.5", "X", "ivan")});
    ui::UiTestScope scope;
    std::vector<std::string> items;
    std::string user;
    Run(scope, [&](CDialog& d) {
        ui::TypeText(d, 1013, "10.0.0.5");
        items = ui::ComboItems(d, 1010);
        user = ui::TextOf(d, 1014);
    });
    EXPECT_EQ(items, std::vector<std::string>{kPlaceholder});
    EXPECT_EQ(user, "ivan");
}

TEST_F(LoginDialogTest, SavedServerThatDoesNotAnswer) {
    SaveServers({Entry("127.0.0.2", "X", "admin")});  // nothing listens there on the test port
    ui::UiTestScope scope;
    std::vector<std::string> items = {"unset"};
    Run(scope, [&](CDialog& d) { items = ui::ComboItems(d, 1010); });
    // The server's reason follows the message.
    ASSERT_EQ(Texts(scope).size(), 1u);
    const std::string text = Texts(scope)[0];
    EXPECT_EQ(text.rfind("Пропадна опитът за връзка със сървъра.\n", 0), 0u) << text;
    EXPECT_NE(text.find("127.0.0.2"), std::string::npos) << text;
    EXPECT_TRUE(items.empty());
}

// A reconnect that fails leaves the dialog without a connection, never with a deleted one.
TEST_F(LoginDialogTest, FailedReconnectLeavesNoDanglingConnection) {
    ui::UiTestScope scope;
    std::vector<std::string> items;
    Run(scope, [&](CDialog& d) {
        auto& dlg = static_cast<CLoginDlg&>(d);
        ui::Click(d, 1);
        ASSERT_NE(dlg.m_pConnection, nullptr);
        ui::TypeText(d, 1013, "127.0.0.2");
        ui::Click(d, 1);
        EXPECT_EQ(dlg.m_pConnection, nullptr);
        ui::TypeText(d, 1013, "127.0.0.1");
        ui::Click(d, 1);
        EXPECT_NE(dlg.m_pConnection, nullptr);
        items = ui::ComboItems(d, 1010);
    });
    ASSERT_EQ(Texts(scope).size(), 1u);
    EXPECT_EQ(Texts(scope)[0].rfind("Пропадна опитът за връзка със сървъра.\n", 0), 0u);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), kCreateNew);
}

TEST_F(LoginDialogTest, CancelledOrEmptyNameCreatesNothing) {
    ui::UiTestScope scope;
    int round = 0;
    scope.SetDialogDriver(145, [&](CDialog& d) {
        if (round++ == 0) {
            ui::CloseBox(d);
        } else {
            ui::TypeText(d, 1001, "");
            ui::Click(d, 1);
        }
    });
    Run(scope, [&](CDialog& d) {
        ui::Click(d, 1);
        auto items = ui::ComboItems(d, 1010);
        ui::ChooseItem(d, 1010, static_cast<int>(items.size()) - 1);
        ui::Click(d, 1);
        EXPECT_TRUE(Texts(scope).empty());
        ui::Click(d, 1);
    });
    EXPECT_EQ(round, 2);
    EXPECT_EQ(Texts(scope), std::vector<std::string>{"Името на базата данни не може да е празно."});
}

// An installation without the setting AdminPassword (a server prepared by hand, a lost settings
// folder): the password is made and stored, the login shows it, and the new company's
// administrator logs in with it.
TEST_F(LoginDialogTest, WithoutAdminPasswordTheNewAdministratorLogsInWithTheShownPassword) {
    DeleteServerSetting(setting::kAdminPassword);
    const std::string name = UniqueName("zmt_nopw");
    m_dropDatabases.push_back(name);
    ui::UiTestScope scope;
    scope.SetDialogDriver(145, [&](CDialog& d) {
        ui::TypeText(d, 1001, name);
        ui::Click(d, 1);
    });
    std::string prefilled, afterCreate;
    auto rc = Run(scope, [&](CDialog& d) {
        prefilled = ui::TextOf(d, 1018);
        ui::Click(d, 1);
        ui::ChooseItem(d, 1010, static_cast<int>(ui::ComboItems(d, 1010).size()) - 1);
        ui::Click(d, 1);
        afterCreate = ui::TextOf(d, 1018);
        ui::Click(d, 1);
    });
    const ServerSettings stored = LoadServerSettings(nullptr);
    ASSERT_TRUE(stored.hasAdminPassword);
    EXPECT_FALSE(stored.adminPassword.empty());
    EXPECT_EQ(prefilled, stored.adminPassword);
    EXPECT_EQ(afterCreate, stored.adminPassword);
    ASSERT_EQ(Texts(scope).size(), 1u);
    EXPECT_NE(Texts(scope)[0].find(stored.adminPassword), std::string::npos);
    EXPECT_EQ(rc, IDOK);
    EXPECT_EQ(g_nUserCode, 200);
}

// Names that cannot be created, or would be hidden by the list or cut by the server, are refused
// with their reason before anything is created.
TEST_F(LoginDialogTest, RefusedNamesSayWhyAndCreateNothing) {
    ItemNameLock lock;
    MakeCompany();  // the list holds a database that a wrong selection would enter
    const std::string tag = std::to_string(::getpid());
    const auto Padded = [](std::string s, std::size_t n) { return s.append(n - s.size(), 'x'); };
    struct Case {
        std::string name, reason;
    };
    const std::vector<Case> cases = {
        {"firma_postgres_" + tag, "\"postgres\""},
        {"Mercavo " + tag, "\"Mercavo\""},
        {"QAzXHub" + tag, "Q...z?Hub"},
        {Padded("n" + tag, 68), "68 байта"},
        {Padded("m" + tag, 48), "48 байта"},
        {kCreateNew, "запазено"},
        {"", "празно"},
    };
    std::size_t next = 0;
    ui::UiTestScope scope;
    scope.SetDialogDriver(145, [&](CDialog& d) {
        ui::TypeText(d, 1001, cases[next++].name);
        ui::Click(d, 1);
    });
    Run(scope, [&](CDialog& d) {
        ui::Click(d, 1);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            ui::ChooseItem(d, 1010, static_cast<int>(ui::ComboItems(d, 1010).size()) - 1);
            ui::Click(d, 1);
            EXPECT_EQ(g_pConnection, nullptr) << cases[i].name;
        }
    });
    EXPECT_EQ(next, cases.size());
    const auto texts = Texts(scope);
    ASSERT_EQ(texts.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_NE(texts[i].find(cases[i].reason), std::string::npos) << texts[i];
        if (cases[i].name.empty()) continue;
        const std::string cut = cases[i].name.substr(0, 63);
        EXPECT_FALSE(SuperHasRow("SELECT 1 FROM pg_database WHERE datname IN (" + Literal(cases[i].name) + "," +
                                 Literal(cut) + ")"))
            << cases[i].name;
    }
}

// Leaving the server field by a click (a real change of focus) keeps the database list, so one
// "Влез" logs in.
TEST_F(LoginDialogTest, LeavingTheServerFieldKeepsTheList) {
    const std::string db = MakeCompany();
    SaveServers({Entry("127.0.0.1", db, "admin")});
    ui::UiTestScope scope;
    std::vector<std::string> listed, afterFocus;
    auto rc = Run(scope, [&](CDialog& d) {
        ui::FocusControl(d, 1013);
        ui::TypeText(d, 1013, "127.0.0.1");
        ui::Click(d, 1);  // reads the list for the typed server
        listed = ui::ComboItems(d, 1010);
        ui::FocusControl(d, 1010);  // the user goes on to the database list
        afterFocus = ui::ComboItems(d, 1010);
        EXPECT_EQ(ui::TextOf(d, 1013), "127.0.0.1");
        const auto at = std::find(afterFocus.begin(), afterFocus.end(), db);
        ASSERT_NE(at, afterFocus.end());
        ui::ChooseItem(d, 1010, static_cast<int>(at - afterFocus.begin()));
        ui::TypeText(d, 1018, kAdminPassword);
        ui::Click(d, 1);
    });
    EXPECT_TRUE(Contains(listed, db));
    EXPECT_EQ(afterFocus, listed);
    EXPECT_EQ(rc, IDOK);
    EXPECT_TRUE(Texts(scope).empty());
}

// A lock held elsewhere on users cannot freeze "Влез": the statement time-out ends the wait with
// the server's reason, and the dialog stays open.
TEST_F(LoginDialogTest, LockedUsersTableTimesOut) {
    const std::string db = MakeCompany();
    SaveServers({Entry("127.0.0.1", db, "admin")});
    StoreServerSetting(setting::kStatementTimeout, 1ul);
    std::mutex m;
    std::condition_variable cv;
    bool locked = false, done = false;
    std::thread holder([&] {
        pqxx::connection c(testsupport::ConnStringFor(db));
        pqxx::work t(c);
        t.exec("LOCK TABLE users IN ACCESS EXCLUSIVE MODE");
        std::unique_lock<std::mutex> lock(m);
        locked = true;
        cv.notify_all();
        // Let go at the latest after a while, so a login without a time-out fails instead of hanging.
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return locked; });
    }
    ui::UiTestScope scope;
    const std::intptr_t rc = Run(scope, [&](CDialog& d) {
        ui::TypeText(d, 1018, kAdminPassword);
        ui::Click(d, 1);
    });
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    holder.join();
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_EQ(g_pConnection, nullptr);
    ASSERT_EQ(Texts(scope).size(), 1u);
    EXPECT_NE(Texts(scope)[0].find("statement timeout"), std::string::npos) << Texts(scope)[0];
}

}  // namespace

namespace {

// The frame's "Достъп..." command runs the login; the title and the menu follow the user who
// logged in.
class LoginFromFrameTest : public LoginDialogTest {
protected:
    void SetUp() override {
        LoginDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Screens().login = RunLoginDialog;
        m_frame = new CMainFrame;
        ASSERT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
        theApp.m_pMainWnd = m_frame;
        m_frame->ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        mfc::testing::DestroyMainWindow();
        Screens() = ScreenRegistry();
        LoginDialogTest::TearDown();
    }

    void LogInAs(ui::UiTestScope& scope, const std::string& user, const std::string& password) {
        scope.SetDialogDriver(106, [&](CDialog& d) {
            ui::TypeText(d, 1014, user);
            ui::TypeText(d, 1018, password);
            ui::Click(d, 1);
            if (!g_pConnection) ui::CloseBox(d);
        });
        ui::SendCommand(*m_frame, ID_FILE_LOGIN);
    }

    CMainFrame* m_frame = nullptr;
};

TEST_F(LoginFromFrameTest, TitleAndCommandsFollowTheLogin) {
    const std::string db = MakeCompany();
    {
        pqxx::connection c(testsupport::ServiceConnStringFor(db));
        pqxx::work t(c);
        t.exec("INSERT INTO users (usercode, username, spassword, userposition) VALUES (5, 'оператор', " +
               Literal(PasswordDigest("op")) + ", 2)");
        t.exec("INSERT INTO user_menus (menu_id, user_id) VALUES (12, 5)");
        t.commit();
    }
    SaveServers({Entry("127.0.0.1", db, "admin")});
    const std::string untitled = ui::TextOf(*m_frame);
    EXPECT_FALSE(ui::QueryCommandEnabled(*m_frame, ID_CREATE_PROTOCOL));

    ui::UiTestScope scope;
    LogInAs(scope, "admin", kAdminPassword);
    ASSERT_NE(g_pConnection, nullptr);
    EXPECT_EQ(theApp.m_bLoginBusy, 0);
    EXPECT_EQ(ui::TextOf(*m_frame), "Програмен продукт Тавик Про - " + db);
    EXPECT_TRUE(ui::QueryCommandEnabled(*m_frame, ID_CREATE_PROTOCOL));
    EXPECT_TRUE(ui::QueryCommandEnabled(*m_frame, ID_ACCEPT_PROTOCOL));
    EXPECT_TRUE(ui::QueryCommandEnabled(*m_frame, ID_ANNUAL_CLOSING));

    LogInAs(scope, "оператор", "op");
    ASSERT_NE(g_pConnection, nullptr);
    EXPECT_EQ(g_nUserCode, 5);
    EXPECT_EQ(g_nUserPosition, 2);
    EXPECT_FALSE(ui::QueryCommandEnabled(*m_frame, ID_CREATE_PROTOCOL));
    EXPECT_TRUE(ui::QueryCommandEnabled(*m_frame, ID_ACCEPT_PROTOCOL));
    EXPECT_FALSE(ui::QueryCommandEnabled(*m_frame, ID_ANNUAL_CLOSING));

    // A wrong password keeps the session of the operator whole: title, user and rights.
    pqxx::connection* const session = g_pConnection;
    LogInAs(scope, "admin", "wrong");
    EXPECT_EQ(g_pConnection, session);
    EXPECT_EQ(g_nUserCode, 5);
    EXPECT_EQ(ui::TextOf(*m_frame), "Програмен продукт Тавик Про - " + db);
    EXPECT_FALSE(ui::QueryCommandEnabled(*m_frame, ID_CREATE_PROTOCOL));
    EXPECT_TRUE(ui::QueryCommandEnabled(*m_frame, ID_ACCEPT_PROTOCOL));
    EXPECT_NE(untitled, ui::TextOf(*m_frame));
}

// Rights are read afresh at every login: a database whose menus lack an id gives no right
// there, whatever the administrator's session before had.
TEST_F(LoginFromFrameTest, RightsOfThePreviousLoginNeverCarryOver) {
    const std::string full = MakeCompany();
    const std::string partial = MakeCompany();
    {
        pqxx::connection c(testsupport::ServiceConnStringFor(partial));
        pqxx::work t(c);
        t.exec("DELETE FROM user_menus WHERE menu_id IN (11, 41)");
        t.exec("DELETE FROM menus WHERE id IN (11, 41)");
        t.commit();
    }
    SaveServers({Entry("127.0.0.1", full, "admin")});
    ui::UiTestScope scope;
    LogInAs(scope, "admin", kAdminPassword);
    ASSERT_EQ(std::string(g_pConnection->dbname()), full);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_MenuRights[i], 1) << i;
    scope.SetDialogDriver(106, [&](CDialog& d) {
        const auto items = ui::ComboItems(d, 1010);
        const auto it = std::find(items.begin(), items.end(), partial);
        ASSERT_NE(it, items.end());
        ui::ChooseItem(d, 1010, static_cast<int>(it - items.begin()));
        ui::TypeText(d, 1014, "admin");
        ui::TypeText(d, 1018, kAdminPassword);
        ui::Click(d, 1);
        if (d.IsModalRunning()) ui::CloseBox(d);
    });
    ui::SendCommand(*m_frame, ID_FILE_LOGIN);
    ASSERT_NE(g_pConnection, nullptr);
    EXPECT_EQ(std::string(g_pConnection->dbname()), partial);
    EXPECT_EQ(g_strDatabase, partial);
    EXPECT_EQ((std::vector<int>(g_MenuRights, g_MenuRights + 5)), (std::vector<int>{0, 1, 1, 1, 0}));
    EXPECT_FALSE(ui::QueryCommandEnabled(*m_frame, ID_CREATE_PROTOCOL));
    EXPECT_FALSE(ui::QueryCommandEnabled(*m_frame, ID_ANNUAL_CLOSING));
}

}  // namespace

namespace {

// The list fills over an open session and the service password is refused: the box says so,
// with the way to the right password, not that the network failed; it is centred on the main
// window, since the dialog is not on the screen yet.
TEST_F(LoginFromFrameTest, ARefusedServicePasswordGetsTheAdviceInABoxOverTheMainWindow) {
    const std::string db = MakeCompany();
    SaveServers({Entry("127.0.0.1", db, "admin")});
    ui::UiTestScope scope;
    LogInAs(scope, "admin", kAdminPassword);
    ASSERT_NE(g_pConnection, nullptr);
    pqxx::connection* const session = g_pConnection;
    ASSERT_EQ(StoreServerSecret(setting::kServicePassword, "not-the-servers"), 0);
    scope.SetDialogDriver(106, [&](CDialog& d) { ui::CloseBox(d); });
    ui::SendCommand(*m_frame, ID_FILE_LOGIN);
    ASSERT_EQ(scope.MessageBoxes().size(), 1u);
    const auto& box = scope.MessageBoxes()[0];
    EXPECT_NE(box.text.find("zmt-settings get-secret ServicePassword"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("password authentication failed"), std::string::npos) << box.text;
    EXPECT_EQ(box.text.find("мрежовото оборудване"), std::string::npos) << box.text;
    EXPECT_EQ(box.parent, m_frame);
    // The session it was opened over is whole.
    EXPECT_EQ(g_pConnection, session);
    EXPECT_EQ(g_strDatabase, db);
    EXPECT_EQ(ui::TextOf(*m_frame), "Програмен продукт Тавик Про - " + db);
}

}  // namespace
