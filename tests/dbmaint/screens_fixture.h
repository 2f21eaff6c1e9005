// The database list and the restore window driven headless against the test server, with a
// main window whose title follows the session.
#pragma once

#include "app/main_frame.h"
#include "app/protocols_app.h"
#include "app/resource_ids.h"
#include "app/window_title.h"
#include "common/scrambler.h"
#include "dbmaint/ui/databases_dlg.h"
#include "platform/mfc/codepage.h"
#include "platform/mfc/testing.h"
#include "server/session.h"
#include "tests/dbmaint/dbmaint_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dbmainttest {

namespace ui = mfc::testing;

// Gives each test a fresh maintenance environment, a main window and a cleared session, with
// helpers to seed companies, log in and work the database list. A test makes its databases with
// Company or Name, opens a session on one with LogInto, and hands RunList a driver that acts on
// the live dialog. The session lives in globals such as g_pConnection and g_strDatabase, so it is
// reset both before and after the test.
class ScreensFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ZMT_REQUIRE_PG();
        ui::EnsureApplication();
        m_env.reset(new MaintenanceEnv);
        m_first.reset(NewFirstScrambler());
        ResetSession();
        // A main window, whose title follows the session.
        m_frame = new CMainFrame;
        ASSERT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW));
        theApp.m_pMainWnd = m_frame;
    }
    void TearDown() override {
        // The pointer is set only once LoadFrame has succeeded, so it is null here when SetUp
        // stopped early. It is cleared before the window goes, so that theApp never points at a
        // destroyed frame.
        if (theApp.m_pMainWnd) {
            CWnd* main = theApp.m_pMainWnd;
            theApp.m_pMainWnd = nullptr;
            main->DestroyWindow();
        }
        // The session goes first: PostgreSQL refuses to drop a database that still has a
        // connection.
        ResetSession();
        m_scratch.DropAll();
    }
    std::string Title() const { return mfc::AnsiToUtf8Text(m_frame->GetWindowText()); }
    static std::string TitleOf(const std::string& db) {
        return db.empty() ? "Програмен продукт Тавик Про" : "Програмен продукт Тавик Про - " + db;
    }
    std::string Name(const std::string& stem) {
        return m_scratch.Name(stem);
    }
    std::string Company(const std::string& stem) {
        std::string name = Name(stem);
        SeedCompany(name);
        return name;
    }
    void LogInto(const std::string& db, int position = 1) {
        // A test may log in several times. The pointer is nulled so that it does not dangle if
        // opening the new connection throws.
        delete g_pConnection;
        g_pConnection = nullptr;
        OpenDatabaseConnection(&g_pConnection, m_env->Host().c_str(), db.c_str(), m_first.get(), 0);
        g_strServer = m_env->Host();
        g_strDatabase = db;
        g_nUserPosition = position;
        g_nUserCode = 200;  // SeedCompany's administrator
        ShowSessionInTitle();
    }
    std::string SessionDatabase() {
        pqxx::nontransaction t(*g_pConnection);
        return t.exec("SELECT current_database()")[0][0].as<std::string>();
    }
    // Runs the list with the driver, which gets the dialog; closes it afterwards.
    void RunList(ui::UiTestScope& scope, std::function<void(DatabasesDlg&)> driver) {
        scope.SetDialogDriver(139, [driver](CDialog& d) {
            driver(static_cast<DatabasesDlg&>(d));
            // A driver may have ended the dialog itself; if it has not, DoModal returns only after
            // this close.
            if (d.IsModalRunning()) ui::CloseBox(d);
        });
        DatabasesDlg dlg;
        dlg.DoModal();
    }
    static int Row(DatabasesDlg& d, const std::string& name) {
        for (int i = 0; i < d.m_list.GetItemCount(); ++i)
            if (mfc::AnsiToUtf8Text(d.m_list.GetItemText(i, 0)) == name) return i;
        return -1;
    }
    static std::vector<std::string> Boxes(const ui::UiTestScope& scope) {
        std::vector<std::string> out;
        for (const auto& m : scope.MessageBoxes()) out.push_back(m.caption + "|" + m.text);
        return out;
    }

    std::unique_ptr<MaintenanceEnv> m_env;
    std::unique_ptr<CTextScrambler> m_first;
    ScratchDatabases m_scratch;
    CMainFrame* m_frame = nullptr;
};

}  // namespace dbmainttest
