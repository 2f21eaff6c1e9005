// The session's company across switches, renames and failures, driven through the program's
// own commands and screens: whatever the saved list or an earlier name said, the name the
// program shows and acts on is current_database() of its live connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/protocols_app.h"
#include "app/resource_ids.h"
#include "app/screens.h"
#include "dbmaint/ui/databases_dlg.h"
#include "platform/mfc/codepage.h"
#include "platform/mfc/testing.h"
#include "server/saved_servers.h"
#include "server/session.h"
#include "tests/dbmaint/dbmaint_env.h"
#include "zmt/wire_screens.h"

namespace {

namespace ui = mfc::testing;
using namespace dbmainttest;

const std::string kAdminPassword = "Адм1н-pw";
const std::string kTitle = "Програмен продукт Тавик Про";

class SessionCompanyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZMT_REQUIRE_PG();
        ui::EnsureApplication();
        m_env.reset(new MaintenanceEnv);
        StoreServerSecret(setting::kAdminPassword, kAdminPassword);
        ResetSession();
        WireScreens(Screens());
        m_frame = new CMainFrame;
        ASSERT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
        theApp.m_pMainWnd = m_frame;
        m_frame->ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        ui::DestroyMainWindow();
        Screens() = ScreenRegistry();
        ResetSession();
        m_scratch.DropAll();
    }

    // A company whose administrator logs in with kAdminPassword; the consumption-price run of
    // 31.12.2024 lets it be closed.
    std::string Company(const std::string& stem) {
        const std::string name = m_scratch.Name(stem);
        SeedCompany(name);
        pqxx::connection c(testsupport::ServiceConnStringFor(name));
        pqxx::work t(c);
        t.exec("INSERT INTO finishstock (datefinishing,finishnumber) VALUES ('2024-12-31 10:00:00','F1')");
        t.commit();
        return name;
    }

    void SaveStaleList(const std::string& db) {
        CSavedServerList list(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
        CSavedServer e;
        e.server = m_env->Host();
        e.dbname = db;
        e.user = "admin";
        list.m_RegArray = {e};
        ASSERT_EQ(list.Save(), ERROR_SUCCESS);
    }

    // "Достъп..." from the menu: the row of db chosen in the list, then "Влез".
    void LogInTo(ui::UiTestScope& scope, const std::string& db, const std::string& password = kAdminPassword) {
        scope.SetDialogDriver(106, [&](CDialog& d) {
            const std::vector<std::string> items = ui::ComboItems(d, 1010);
            const auto it = std::find(items.begin(), items.end(), db);
            ASSERT_NE(it, items.end()) << db;
            ui::ChooseItem(d, 1010, static_cast<int>(it - items.begin()));
            ui::TypeText(d, 1014, "admin");
            ui::TypeText(d, 1018, password);
            ui::Click(d, 1);
            if (d.IsModalRunning()) ui::CloseBox(d);
        });
        ui::SendCommand(*m_frame, ID_FILE_LOGIN);
    }

    static std::string Live() {
        pqxx::nontransaction t(*g_pConnection);
        return t.exec("SELECT current_database()")[0][0].as<std::string>();
    }
    std::string Title() const { return mfc::AnsiToUtf8Text(m_frame->GetWindowText()); }

    // The session is whole and in db: its connection, the name it keeps and the title agree.
    void ExpectSessionIn(const std::string& db) {
        ASSERT_NE(g_pConnection, nullptr);
        EXPECT_EQ(Live(), db);
        EXPECT_EQ(g_strDatabase, db);
        EXPECT_EQ(Title(), kTitle + " - " + db);
    }

    // The maintenance list, as the menu opens it; driver gets it before it is closed.
    void RunList(ui::UiTestScope& scope, std::function<void(DatabasesDlg&)> driver) {
        scope.SetDialogDriver(139, [driver](CDialog& d) {
            driver(static_cast<DatabasesDlg&>(d));
            if (d.IsModalRunning()) ui::CloseBox(d);
        });
        ui::SendCommand(*m_frame, ID_MANAGE_DATABASES);
    }
    static int Row(DatabasesDlg& d, const std::string& shown) {
        for (int i = 0; i < d.m_list.GetItemCount(); ++i)
            if (mfc::AnsiToUtf8Text(d.m_list.GetItemText(i, 0)) == shown) return i;
        return -1;
    }
    // The rows that carry the own-session mark.
    std::vector<std::string> MarkedRows(ui::UiTestScope& scope) {
        std::vector<std::string> marked;
        RunList(scope, [&](DatabasesDlg& d) {
            for (int i = 0; i < d.m_list.GetItemCount(); ++i)
                if (d.m_list.GetItemText(i, 1).find("(+1)") != std::string::npos)
                    marked.push_back(mfc::AnsiToUtf8Text(d.m_list.GetItemText(i, 0)));
        });
        return marked;
    }
    // The archive's proposed file name for the session's row (the save dialog is cancelled).
    std::string ArchiveProposal(ui::UiTestScope& scope, const std::string& db) {
        std::string proposal;
        scope.SetFileDialogDriver([&](const ui::FileDialogRequest& r) -> std::optional<std::string> {
            proposal = r.fileName;
            return std::nullopt;
        });
        RunList(scope, [&](DatabasesDlg& d) {
            const int row = Row(d, db);
            ASSERT_GE(row, 0) << db;
            ui::SelectListItem(d, 1015, row);
            ui::PressEnter(d);
        });
        return proposal;
    }
    // "Годишно приключване..." at 31.12.2024, confirmed.
    void CloseYear(ui::UiTestScope& scope) {
        scope.SetDialogDriver(142, [](CDialog& d) {
            ui::TypeText(d, 1001, "31.12.2024");
            ui::Click(d, IDOK);
            if (d.IsModalRunning()) ui::CloseBox(d);
        });
        ui::SendCommand(*m_frame, ID_ANNUAL_CLOSING);
    }
    // Databases named as the closing keeps a company's old data: "<db> dd.mm.yyyy-hh_mm_ss".
    static std::vector<std::string> ArchivesOf(const std::string& db) {
        pqxx::connection c(testsupport::ConnStringFor("postgres"));
        pqxx::nontransaction t(c);
        std::vector<std::string> out;
        for (const auto& r : t.exec("SELECT datname FROM pg_database WHERE left(datname, " +
                                    std::to_string(db.size() + 1) + ")=" + t.quote(db + " ") + " ORDER BY 1"))
            out.push_back(r[0].as<std::string>());
        return out;
    }
    static long Users(const std::string& db) {
        pqxx::connection c(testsupport::ServiceConnStringFor(db));
        pqxx::nontransaction t(c);
        return t.exec("SELECT count(*) FROM users")[0][0].as<long>();
    }

    std::unique_ptr<MaintenanceEnv> m_env;
    ScratchDatabases m_scratch;
    CMainFrame* m_frame = nullptr;
};

// A -> B -> A with a saved list that names a company no longer there, each switch followed by
// an action that uses the company's name: the maintenance mark, the archive, the closing.
TEST_F(SessionCompanyTest, SwitchesFollowTheConnectionAndActionsHitIt) {
    const std::string a = Company("zsc_a"), b = Company("zsc_b");
    const std::string a2 = m_scratch.Name("zsc_a ново");
    SaveStaleList(a);
    ui::UiTestScope scope;
    LogInTo(scope, a);
    ExpectSessionIn(a);

    // The session's own company renamed in the list: the session goes on under the new name,
    // and the saved list still names the old one.
    RunList(scope, [&](DatabasesDlg& d) { ui::EditLabel(d, 1015, Row(d, a), a2, true); });
    ExpectSessionIn(a2);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        LogInTo(scope, b);
        ExpectSessionIn(b);
        EXPECT_EQ(MarkedRows(scope), std::vector<std::string>{b});
        EXPECT_EQ(ArchiveProposal(scope, b).rfind(b + "_", 0), 0u);
        ExpectSessionIn(b);

        LogInTo(scope, a2);
        ExpectSessionIn(a2);
        EXPECT_EQ(MarkedRows(scope), std::vector<std::string>{a2});
        EXPECT_EQ(ArchiveProposal(scope, a2).rfind(a2 + "_", 0), 0u);
    }

    // Closing B: B's data moves to B's dated name; A's company is not touched.
    LogInTo(scope, b);
    ExpectSessionIn(b);
    const long usersOfA = Users(a2);
    CloseYear(scope);
    ExpectSessionIn(b);
    const std::vector<std::string> archived = ArchivesOf(b);
    ASSERT_EQ(archived.size(), 1u) << "B was not closed";
    m_scratch.Add(archived[0]);
    EXPECT_TRUE(ArchivesOf(a2).empty());
    EXPECT_EQ(Users(a2), usersOfA);
    std::string boxes;
    for (const auto& m : scope.MessageBoxes()) boxes += m.caption + ": " + m.text + "\n";
    EXPECT_EQ(scope.UnexpectedDialogs().size(), 0u) << boxes;
}

// A name kept from before (what the old address compare left) never leads an action astray:
// the screens read the company from the connection before they act.
TEST_F(SessionCompanyTest, AStaleNameIsReadAgainBeforeAnyAction) {
    const std::string a = Company("zsc_sa"), b = Company("zsc_sb");
    SaveStaleList(b);
    ui::UiTestScope scope;
    LogInTo(scope, b);
    ExpectSessionIn(b);
    const long usersOfA = Users(a);

    g_strDatabase = a;
    EXPECT_EQ(MarkedRows(scope), std::vector<std::string>{b});
    ExpectSessionIn(b);

    g_strDatabase = a;
    EXPECT_EQ(ArchiveProposal(scope, b).rfind(b + "_", 0), 0u);

    g_strDatabase = a;
    CloseYear(scope);
    ExpectSessionIn(b);
    const std::vector<std::string> archived = ArchivesOf(b);
    ASSERT_EQ(archived.size(), 1u);
    m_scratch.Add(archived[0]);
    EXPECT_TRUE(ArchivesOf(a).empty());
    EXPECT_EQ(Users(a), usersOfA);
}

// A failed login keeps the previous session whole: its connection, company, user, rights and
// title; a successful one replaces all of it.
TEST_F(SessionCompanyTest, AFailedLoginKeepsThePreviousSessionWhole) {
    const std::string a = Company("zsc_fa"), b = Company("zsc_fb");
    SaveStaleList(a);
    ui::UiTestScope scope;
    LogInTo(scope, a);
    ExpectSessionIn(a);
    pqxx::connection* const session = g_pConnection;
    const int pid = g_pConnection->backendpid();

    LogInTo(scope, b, "wrong");
    EXPECT_EQ(scope.MessageBoxes().back().text, "Няма такъв потребител с такава парола.");
    EXPECT_EQ(g_pConnection, session);
    EXPECT_EQ(g_pConnection->backendpid(), pid);
    ExpectSessionIn(a);
    EXPECT_EQ(g_nUserCode, 200);
    EXPECT_EQ(g_nUserPosition, 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_MenuRights[i], 1) << i;
    EXPECT_TRUE(ui::QueryCommandEnabled(*m_frame, ID_CREATE_PROTOCOL));

    LogInTo(scope, b);
    ExpectSessionIn(b);
}

}  // namespace
