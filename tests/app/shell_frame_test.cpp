/*
 * Drives the main frame through its menu commands and checks what the user would see: titles, menu
 * layout, message boxes, child windows and dialogs. Commands go in through SendCommand, and
 * results are read back from the frame, the application's busy flags, the live document count and
 * the message boxes recorded by the fixture. Tests that need a session borrow a live connection,
 * while the modal commands are tested with hooks put into the screen registry.
 */
#include <pqxx/pqxx>
#include <stdexcept>

#include "tests/app/shell_fixture.h"
#include "tests/support/pg_fixture.h"

namespace {

using shelltest::BorrowedConnection;
using shelltest::ShellTest;
namespace t = mfc::testing;

class FrameTest : public ShellTest {};

TEST_F(FrameTest, TitleAndMenuTextsAreTheProgramsOwn) {
    EXPECT_EQ(t::TextOf(*frame), "Програмен продукт Тавик Про");
    // In this listing a trailing ">" opens a submenu, "<" closes the innermost open one and "-" is
    // a separator.
    const std::vector<std::string> expected = {
        "&Файл>",
        "&Достъп...\tCtrl+O",
        "-",
        "Про&токоли>",
        "&Приеми протокол...",
        "&Създай протокол...",
        "<",
        "-",
        "Кон&вертирай стара фирма...",
        "-",
        "&Приключване>",
        "&Годишно приключване...",
        "<",
        "-",
        "&Архивиране>",
        "&Упр. на базата данни...",
        "&Зареди от архив...",
        "<",
        "-",
        "&Изход\tCtrl+Q",
        "<",
        "&Помощ>",
        "&За Тавик Про Протоколи...",
        "<",
    };
    EXPECT_EQ(t::MenuLayout(*frame), expected);
}

TEST_F(FrameTest, ProtocolCommandsWithoutASessionShowTheNotConnectedMessage) {
    for (UINT id : {ID_ACCEPT_PROTOCOL, ID_CREATE_PROTOCOL}) {
        t::SendCommand(*frame, id);
        EXPECT_TRUE(frame->GetMDIChildFrames().empty());
    }
    // One box per command. Without this count the loop below would pass on an empty list.
    ASSERT_EQ(ui.MessageBoxes().size(), 2u);
    for (const auto& box : ui.MessageBoxes()) {
        EXPECT_EQ(box.text,
                  "Не сте се свързали със сървъра. Моля, използвайте функцията \"Достъп...\" от меню \"Файл\" "
                  "преди да започнете работа с програмата.");
        EXPECT_EQ(box.caption, "Грешка");
        EXPECT_EQ(box.Icon(), MB_ICONINFORMATION);
        EXPECT_EQ(box.Buttons(), MB_OK);
    }
    EXPECT_EQ(shelltest::ScreenDoc::s_alive, 0);
}

TEST_F(FrameTest, ProtocolScreensOpenOnceAndAreRaisedAfterwards) {
    ZMT_REQUIRE_PG();
    // As a local it is destroyed when the test body ends, so the session has let go of the
    // connection before TearDown runs.
    BorrowedConnection session;

    t::SendCommand(*frame, ID_ACCEPT_PROTOCOL);
    t::SendCommand(*frame, ID_CREATE_PROTOCOL);
    ASSERT_EQ(frame->GetMDIChildFrames().size(), 2u);
    // The front of the list is the topmost child, so the screen opened last is expected here.
    auto* top = static_cast<CChildFrame*>(frame->GetMDIChildFrames().front());
    EXPECT_EQ(top->m_nViewId, kCreateProtocolViewId);

    // Asking again raises the open screen instead of making a second one.
    t::SendCommand(*frame, ID_ACCEPT_PROTOCOL);
    ASSERT_EQ(frame->GetMDIChildFrames().size(), 2u);
    auto* accept = static_cast<CChildFrame*>(frame->GetMDIChildFrames().front());
    EXPECT_EQ(accept->m_nViewId, kAcceptProtocolViewId);
    EXPECT_EQ(frame->FindChildFrame(kAcceptProtocolViewId), accept);
    // Still two after three commands, so the repeated one left no extra document behind.
    EXPECT_EQ(shelltest::ScreenDoc::s_alive, 2);

    // The document knows its view; the child is a fixed window captioned by the document.
    auto* view = accept->GetActiveView();
    ASSERT_NE(view, nullptr);
    auto* doc = static_cast<CScreenDocument*>(view->GetDocument());
    EXPECT_EQ(doc->m_pView, view);
    EXPECT_NE(doc->m_pOwnedTemplate, nullptr);
    // A zero result means the style has neither a sizing border nor minimize and maximize boxes.
    EXPECT_EQ(accept->m_dwStyle & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u);
    EXPECT_EQ(t::TextOf(*accept), "Екран");
    // The frame keeps its own title although SetUp loads it with FWS_ADDTOTITLE and a captioned
    // child is active.
    EXPECT_EQ(t::TextOf(*frame), "Програмен продукт Тавик Про");

    // Closing the window takes the view, the document and its template with it.
    t::CloseBox(*accept);
    EXPECT_EQ(frame->FindChildFrame(kAcceptProtocolViewId), nullptr);
    // The count drops from 2 to 1 because the create screen is still open; TearDown removes it.
    EXPECT_EQ(shelltest::ScreenDoc::s_alive, 1);
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(FrameTest, UnwiredScreensOpenNothing) {
    ZMT_REQUIRE_PG();
    BorrowedConnection session;
    // Undoes the wiring from SetUp. With a connection in place, the missing screens are the only
    // reason for nothing to open.
    Screens() = ScreenRegistry();
    for (UINT id : {ID_ACCEPT_PROTOCOL, ID_CREATE_PROTOCOL, ID_FILE_LOGIN, ID_CONVERT_OLD_COMPANY, ID_ANNUAL_CLOSING,
                    ID_MANAGE_DATABASES, ID_LOAD_ARCHIVE})
        t::SendCommand(*frame, id);
    EXPECT_TRUE(frame->GetMDIChildFrames().empty());
    EXPECT_TRUE(ui.MessageBoxes().empty());
    EXPECT_FALSE(theApp.AnyBusy());
}

TEST_F(FrameTest, ModalCommandsHoldTheirBusyFlagAndAlwaysReleaseIt) {
    // Ties each command to its busy flag and its registry hook through member pointers, so one
    // loop body covers the five commands.
    struct Case {
        UINT id;
        std::int32_t CProtocolsApp::*flag;
        std::function<void()> ScreenRegistry::*hook;
    };
    const Case cases[] = {
        {ID_FILE_LOGIN, &CProtocolsApp::m_bLoginBusy, &ScreenRegistry::login},
        {ID_CONVERT_OLD_COMPANY, &CProtocolsApp::m_bConvertBusy, &ScreenRegistry::convertOldCompany},
        {ID_ANNUAL_CLOSING, &CProtocolsApp::m_bClosingBusy, &ScreenRegistry::annualClosing},
        {ID_MANAGE_DATABASES, &CProtocolsApp::m_bDatabasesBusy, &ScreenRegistry::manageDatabases},
        {ID_LOAD_ARCHIVE, &CProtocolsApp::m_bLoadArchiveBusy, &ScreenRegistry::loadArchive},
    };
    for (const Case& c : cases) {
        std::int32_t seen = 0;
        bool loginEnabledMeanwhile = true;
        // Stands in for the modal screen and looks at the state while the command is still
        // running. It captures the loop's locals by reference, so it may only be called within
        // this iteration. Throwing takes the failure path, where the flag must still drop from 1
        // to 0.
        Screens().*c.hook = [&] {
            seen = theApp.*c.flag;
            // The login item is the probe for every case, so each of the five flags must disable
            // it, not just the login one.
            loginEnabledMeanwhile = t::IsMenuItemEnabled(*frame, ID_FILE_LOGIN);
            throw std::runtime_error("screen failed");
        };
        t::SendCommand(*frame, c.id);
        EXPECT_EQ(seen, 1) << c.id;
        EXPECT_FALSE(loginEnabledMeanwhile) << c.id;
        EXPECT_EQ(theApp.*c.flag, 0) << c.id;
    }
    // Each failure was reported once.
    EXPECT_EQ(ui.MessageBoxes().size(), 5u);
}

TEST_F(FrameTest, AboutBoxShowsNameVersionAndIcon) {
    std::string caption;
    std::vector<std::string> texts;
    std::vector<unsigned> icons;
    // The driver has to be set before the command is sent. It copies what the dialog shows into
    // locals, which are compared after the dialog has closed, and Enter is what closes it.
    ui.SetDialogDriver(IDD_ABOUTBOX, [&](CDialog& d) {
        caption = t::TextOf(d);
        texts = t::StaticTexts(d);
        icons = t::IconsShown(d);
        EXPECT_TRUE(t::SaveScreenshot(d, shelltest::ArtifactPath("about_box.png")));
        t::PressEnter(d);
    });
    t::SendCommand(*frame, ID_APP_ABOUT);
    EXPECT_EQ(caption, "ТАВИК ПРО Протоколи");
    EXPECT_EQ(texts, std::vector<std::string>{"Версия 1.9.9"});
    EXPECT_EQ(icons, std::vector<unsigned>{128}) << "the program icon";
    EXPECT_TRUE(ui.UnexpectedDialogs().empty());
    EXPECT_TRUE(ui.DialogsLeftOpen().empty());
}

TEST_F(FrameTest, MainWindowScreenshotIsKept) {
    // Only the saving is checked; the picture is not compared with a reference.
    EXPECT_TRUE(t::SaveScreenshot(*frame, shelltest::ArtifactPath("main_window.png")));
    EXPECT_TRUE(t::SaveMenuScreenshot(*frame, 0, shelltest::ArtifactPath("main_window_file_menu.png")));
}

TEST_F(FrameTest, ExitCommandClosesTheMainWindow) {
    EXPECT_TRUE(t::IsMenuItemEnabled(*frame, ID_APP_EXIT));
    t::SendCommand(*frame, ID_APP_EXIT);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    // The window is gone after the exit command, so the fixture's pointer is cleared rather than
    // left dangling. TearDown does not read it.
    frame = nullptr;
}

}  // namespace
