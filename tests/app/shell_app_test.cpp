/*
 * Starts and ends the application in process by calling InitInstance and ExitInstance on theApp,
 * with a callback standing in for the login screen. The tests work on process-wide state (theApp,
 * the screen registry and the session globals), so the fixture puts it back after each of its
 * tests. Only the exit test opens a database connection of its own.
 */
#include <pqxx/pqxx>

#include "tests/app/shell_fixture.h"
#include "tests/support/pg_fixture.h"

namespace {

namespace t = mfc::testing;

class AppStartTest : public ::testing::Test {
protected:
    void TearDown() override {
        mfc::testing::DestroyMainWindow();
        theApp.m_argc = 0;
        theApp.m_argv = nullptr;
        // The login callback captures locals of the test by reference, so it must not outlive the
        // test.
        Screens() = ScreenRegistry();
        ResetSession();
    }
    t::UiTestScope ui;
};

TEST_F(AppStartTest, StartUpShowsTheFrameThenRunsTheLoginOnceOpeningNothingElse) {
    shelltest::WireStandInScreens();
    int logins = 0;
    bool frameVisible = false;
    std::int32_t busy = 0;
    // Set after WireStandInScreens so that nothing wired there can replace it. The busy flag is
    // sampled inside the callback because it is 1 only during the login and 0 again once
    // InitInstance returns.
    Screens().login = [&] {
        ++logins;
        frameVisible = AfxGetMainWnd() && AfxGetMainWnd()->IsWindowVisible();
        busy = theApp.m_bLoginBusy;
    };
    // Static, because theApp holds these pointers until TearDown, which runs after the test body's
    // locals are gone.
    static char prog[] = "zmt";
    static char file[] = "/tmp/some.zmt";
    static char* argv[] = {prog, file, nullptr};
    theApp.m_argc = 2;
    theApp.m_argv = argv;

    ASSERT_TRUE(theApp.InitInstance());
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(frameVisible);
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(theApp.m_bLoginBusy, 0);
    ASSERT_NE(theApp.m_pMainWnd, nullptr);
    auto* frame = static_cast<CMDIFrameWnd*>(theApp.m_pMainWnd);
    // A file named on the command line opens nothing.
    EXPECT_TRUE(frame->GetMDIChildFrames().empty());
    EXPECT_EQ(t::TextOf(*frame), "Програмен продукт Тавик Про");
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(AppStartTest, ExitClosesAnOpenSession) {
    ZMT_REQUIRE_PG();
    // The global takes over the connection; the test does not delete it.
    g_pConnection = new pqxx::connection(testsupport::ServerConnString());
    theApp.ExitInstance();
    EXPECT_EQ(g_pConnection, nullptr);
    // Without a session there is nothing more to do.
    EXPECT_EQ(theApp.ExitInstance(), 0);
}

TEST(Session, StartValues) {
    ResetSession();
    EXPECT_EQ(g_pConnection, nullptr);
    EXPECT_TRUE(g_strServer.empty());
    EXPECT_TRUE(g_strDatabase.empty());
    EXPECT_EQ(g_nUserCode, 0);
    EXPECT_EQ(g_nUserPosition, 0);
    EXPECT_EQ(g_bIsd, 0);
    for (int right : g_MenuRights) EXPECT_EQ(right, 1);
    EXPECT_FALSE(theApp.AnyBusy());
}

}  // namespace
