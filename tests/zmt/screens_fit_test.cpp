// Every screen of the menu, opened as the program opens it, at the main window's default size on
// a 1024 x 768 desktop: it lies wholly inside the window that holds it (an MDI screen inside the
// MDI area, a dialog inside the main window and the screen), and in each of its lists the chosen
// row's text stands out from its background, read from the drawn pixels, whether the list has
// the focus, another control has it, or the window is not active. A main window made smaller
// than its screens scrolls them into reach.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "common/oledatetime.h"
#include "app/protocols_app.h"
#include "app/resource_ids.h"
#include "platform/mfc/testing.h"
#include "platform/mfc/uidata.h"
#include "platform/win/resource.h"
#include "server/session.h"
#include "tests/server/private_registry.h"
#include "tests/support/company_seed.h"
#include "tests/support/template_db.h"
#include "zmt/wire_screens.h"

namespace {

namespace t = mfc::testing;
using namespace testsupport;

// The offscreen platform's screen made a common small desktop before Qt starts.
const bool kSmallDesktop = [] {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string(platform) != "offscreen") return false;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zmt-screen-" + std::to_string(getpid()) + ".json")).string();
    std::ofstream(path) << R"({"screens":[{"name":"desktop","x":0,"y":0,"width":1024,"height":768,)"
                        << R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::temp_directory_path() /
                                    ("zmt-screen-" + std::to_string(getpid()) + ".json"),
                                ec);
    });
    return true;
}();

const char* const kRowTexts[] = {"<b>Фирма</b> ЕООД", "0000000042", "A & B", "Склад 1"};

std::string Today() { return COleDateTime::GetCurrentTime().Format("%Y-%m-%d").str() + " 10:00:00"; }

// Every command of a menu's items, pop-ups included.
void CollectCommands(const std::vector<mfc::MenuItemTemplate>& items, std::vector<UINT>& out) {
    for (const auto& it : items) {
        if (it.kind == mfc::MenuItemTemplate::Item) out.push_back(it.id);
        if (it.kind == mfc::MenuItemTemplate::Popup) CollectCommands(it.children, out);
    }
}

class ProgramScreensTest : public CompanyDatabaseTest {
protected:
    void SetUp() override {
        CompanyDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(kSmallDesktop || std::getenv("QT_QPA_PLATFORM"));
        t::EnsureApplication();
        m_conn = std::make_unique<pqxx::connection>(m_connString);
        {
            pqxx::work tx(*m_conn);
            SeedOneOfEachKind(tx, Today());
            // Maintenance asks the company itself whether the session's user is an administrator.
            tx.exec("INSERT INTO users (usercode,username,spassword,name,userposition) "
                    "VALUES (200,'admin','0123456789ABCDEF0123456789ABCDEF','Admin',1)");
            tx.commit();
        }
        // An administrator with every right, logged in to the test company.
        ResetSession();
        g_pConnection = m_conn.get();
        g_strServer = "127.0.0.1";
        g_strDatabase = m_dbName;
        g_nUserCode = 200;
        g_nUserPosition = 1;
        WireScreens(Screens());
        // The program's own start: the frame at its default size, then the login (closed here).
        ui.SetDialogDriver(IDD_LOGIN, [](CDialog& d) { d.EndDialog(IDCANCEL); });
        ASSERT_TRUE(theApp.InitInstance());
        m_frame = static_cast<CMainFrame*>(theApp.m_pMainWnd);
        ASSERT_NE(m_frame, nullptr);
        QCoreApplication::processEvents();
    }

    void TearDown() override {
        mfc::testing::DestroyMainWindow();
        g_pConnection = nullptr;  // borrowed: the session must not delete it
        ResetSession();
        Screens() = ScreenRegistry();
        m_conn.reset();
        CompanyDatabaseTest::TearDown();
    }

    void CloseScreens() {
        for (CMDIChildWnd* child : m_frame->GetMDIChildFrames()) child->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void ExpectInside(const t::PixelRect& outer, const t::PixelRect& inner, const std::string& what) {
        EXPECT_TRUE(outer.Contains(inner)) << what << " at " << t::Describe(inner) << " reaches beyond "
                                           << t::Describe(outer);
    }

    // A dialog lies inside the main window and the screen's work area.
    void CheckDialog(CWnd& dialog, const std::string& what) {
        ExpectInside(t::WindowRect(*m_frame), t::WindowRect(dialog), what);
        ExpectInside(t::ScreenWorkArea(dialog), t::WindowRect(dialog), what);
    }

    // Every list of the window's template: with rows (added when the screen has too few), a
    // chosen one in the middle, read in the three focus states.
    void CheckLists(CWnd& owner, unsigned templateId, const std::string& what) {
        const mfc::DialogTemplate* tmpl = mfc::FindDialogTemplate(templateId);
        ASSERT_NE(tmpl, nullptr) << what;
        int other = 0;
        for (const auto& c : tmpl->controls)
            if (!other && c.kind != "static" && c.kind != "listview" && c.id > 0 && !c.Has("hidden") &&
                owner.GetDlgItem(c.id) && owner.GetDlgItem(c.id)->IsWindowEnabled())
                other = c.id;
        for (const auto& c : tmpl->controls) {
            if (c.kind != "listview") continue;
            auto* list = static_cast<CListCtrl*>(owner.GetDlgItem(c.id));
            ASSERT_NE(list, nullptr) << what;
            list->ShowWindow(SW_SHOW);
            if (list->GetColumnCount() == 0) list->InsertColumn(0, "", LVCFMT_LEFT, 120);
            for (const char* text : kRowTexts)
                if (list->GetItemCount() < 3) list->InsertItem(list->GetItemCount(), mfc::Utf8ToAnsiText(text));
            t::SelectListItem(owner, c.id, list->GetItemCount() / 2);
            std::vector<std::pair<std::string, std::function<void()>>> states = {
                {"focused", [&] { t::ActivateWithFocus(owner, c.id); }},
                {"window inactive", [&] { t::DeactivateWindowOf(owner); }},
            };
            if (other) states.push_back({"focus elsewhere", [&] { t::ActivateWithFocus(owner, other); }});
            for (auto& [state, enter] : states) {
                enter();
                const t::RowInk ink = t::ChosenRowInk(owner, c.id);
                EXPECT_GT(ink.plain, 0) << what << " list " << c.id << ", " << state;
                EXPECT_GE(2 * ink.chosen, ink.plain)
                    << what << " list " << c.id << ", " << state << ": the chosen row shows " << ink.chosen
                    << " text pixels, " << ink.plain << " when not chosen";
                EXPECT_GT(ink.chosen, 0) << what << " list " << c.id << ", " << state;
            }
            ++m_lists;
        }
    }

    PrivateRegistry m_registry;
    t::UiTestScope ui;
    std::unique_ptr<pqxx::connection> m_conn;
    CMainFrame* m_frame = nullptr;
    int m_lists = 0;
};

TEST_F(ProgramScreensTest, EveryScreenOfTheMenuFitsItsWindowAndShowsItsChosenRow) {
    ExpectInside(t::ScreenWorkArea(*m_frame), t::WindowRect(*m_frame), "the main window");
    std::vector<UINT> commands;
    CollectCommands(mfc::FindMenuTemplate(IDR_MAINFRAME)->items, commands);
    ASSERT_GE(commands.size(), 9u);

    std::set<unsigned> dialogs;
    for (std::size_t i = 0; i < win::CountResources("DIALOG"); ++i) dialogs.insert(win::ResourceAt("DIALOG", i)->id);
    std::set<UINT> opened;
    UINT command = 0;
    for (unsigned id : dialogs) {
        ui.SetDialogDriver(id, [&, id](CDialog& d) {
            const std::string what = "command " + std::to_string(command) + ", dialog " + std::to_string(id);
            CheckDialog(d, what);
            CheckLists(d, id, what);
            opened.insert(command);
            d.EndDialog(IDCANCEL);
        });
    }
    // The restore window is modeless: it is on the screen while the archive is being chosen.
    ui.SetFileDialogDriver([&](const t::FileDialogRequest&) -> std::optional<std::string> {
        if (CWnd* restore = t::ShownWindowOf(IDD_ARCHIVE_LOAD)) {
            CheckDialog(*restore, "command " + std::to_string(command) + ", restore window");
            opened.insert(command);
        }
        return std::nullopt;
    });

    for (UINT id : commands) {
        if (id == ID_APP_EXIT) continue;
        command = id;
        EXPECT_TRUE(t::QueryCommandEnabled(*m_frame, id)) << id;
        t::SendCommand(*m_frame, id);
        QCoreApplication::processEvents();
        for (CMDIChildWnd* child : m_frame->GetMDIChildFrames()) {
            const std::string what = "command " + std::to_string(id) + ", screen " + t::TextOf(*child);
            ExpectInside(t::MdiClientRect(*m_frame), t::WindowRect(*child), what);
            CView* view = child->GetActiveView();
            ASSERT_NE(view, nullptr) << what;
            CheckLists(*view, static_cast<CFormView*>(view)->GetTemplateID(), what);
            opened.insert(id);
        }
        CloseScreens();
        EXPECT_TRUE(opened.count(id)) << "command " << id << " opened no screen";
    }
    EXPECT_TRUE(ui.UnexpectedDialogs().empty());
    // The create-protocol screen's two lists, the accept screen's and the maintenance list.
    EXPECT_GE(m_lists, 4);

    // Both protocol screens at once, each whole inside the MDI area.
    t::SendCommand(*m_frame, ID_CREATE_PROTOCOL);
    t::SendCommand(*m_frame, ID_ACCEPT_PROTOCOL);
    QCoreApplication::processEvents();
    ASSERT_EQ(m_frame->GetMDIChildFrames().size(), 2u);
    for (CMDIChildWnd* child : m_frame->GetMDIChildFrames())
        ExpectInside(t::MdiClientRect(*m_frame), t::WindowRect(*child), "with both open, " + t::TextOf(*child));
    CloseScreens();
}

TEST_F(ProgramScreensTest, EveryDialogFitsTheMainWindow) {
    // Nested dialogs and progress windows too: what their templates draw at the default size.
    for (std::size_t i = 0; i < win::CountResources("DIALOG"); ++i) {
        const mfc::DialogTemplate* tmpl = mfc::FindDialogTemplate(win::ResourceAt("DIALOG", i)->id);
        ASSERT_NE(tmpl, nullptr);
        if (tmpl->Has("child")) continue;  // the MDI screens, above
        const std::string what = "dialog " + std::to_string(tmpl->id);
        if (tmpl->Has("visible")) {
            // Modeless progress windows, made without a parent as the program makes them.
            CDialog window;
            ASSERT_TRUE(window.Create(tmpl->id, nullptr)) << what;
            CheckDialog(window, what);
            window.DestroyWindow();
            continue;
        }
        bool shown = false;
        ui.SetDialogDriver(tmpl->id, [&](CDialog& d) {
            CheckDialog(d, what);
            shown = true;
            d.EndDialog(IDCANCEL);
        });
        CDialog dialog(tmpl->id);
        dialog.DoModal();
        EXPECT_TRUE(shown) << what;
    }
}

// Message boxes of every size the program's reports reach (a damage report of 300 lines, a
// list of 3,000, a path without a space to break at, long server messages): each lies within the
// screen's work area with its buttons, and its whole text can be read to the last line.
TEST_F(ProgramScreensTest, EveryMessageBoxFitsTheScreenAndShowsItsWholeText) {
    const auto Lines = [](int n, std::size_t width) {
        std::string text = "Повредени данни на артикули:";
        for (int i = 1; i <= n; ++i) {
            std::string line = "\nЗапис " + std::to_string(i) + ", ключ \"АРТ-" + std::to_string(i * 7) +
                               "\": поле name 80 -> 40 байта";
            while (line.size() < width) line += " и още текст";
            text += line;
        }
        return text + "\nКРАЙ";
    };
    struct Case {
        std::string what, text;
    };
    const std::vector<Case> cases = {
        {"one line", "Базата данни е създадена."},
        {"20 lines", Lines(20, 0)},
        {"300 lines", Lines(300, 0)},
        {"3,000 lines", Lines(3000, 0)},
        {"300 long lines", Lines(300, 400)},
        {"a path without spaces", "/home/" + std::string(3000, 'x') + "/КРАЙ.zmt"},
        {"one long paragraph", [] {
             std::string t;
             for (int i = 0; i < 2000; ++i) t += "дума" + std::to_string(i) + " ";
             return t + "КРАЙ";
         }()},
    };
    for (const UINT type : {UINT(MB_OK | MB_ICONWARNING), UINT(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2),
                            UINT(MB_YESNOCANCEL), UINT(MB_OKCANCEL | MB_ICONERROR)}) {
        for (const Case& c : cases) {
            const std::string what = c.what + ", type " + std::to_string(type);
            const t::ShownMessageBox box = t::ShowMessageBox(c.text, type, m_frame);
            ExpectInside(box.workArea, box.window, what);
            EXPECT_GT(box.window.Width(), 0) << what;
            EXPECT_FALSE(box.buttons.empty()) << what;
            for (const t::PixelRect& button : box.buttons) {
                ExpectInside(box.window, button, what + ", button");
                ExpectInside(box.workArea, button, what + ", button");
            }
            EXPECT_TRUE(box.wholeText) << what;
            EXPECT_TRUE(box.lastLineReachable) << what;
        }
    }
    // A short text keeps the standard box; the long reports scroll.
    EXPECT_FALSE(t::ShowMessageBox(cases[0].text, MB_OK).scrolls);
    EXPECT_TRUE(t::ShowMessageBox(cases[3].text, MB_OK).scrolls);
}

TEST_F(ProgramScreensTest, ASmallerMainWindowScrollsItsScreensIntoReach) {
    t::SendCommand(*m_frame, ID_CREATE_PROTOCOL);
    t::SendCommand(*m_frame, ID_ACCEPT_PROTOCOL);
    QCoreApplication::processEvents();
    ASSERT_EQ(m_frame->GetMDIChildFrames().size(), 2u);
    for (const auto& [cx, cy] : std::vector<std::pair<int, int>>{{480, 320}, {700, 240}, {300, 600}}) {
        m_frame->MoveWindow(0, 0, cx, cy);
        QCoreApplication::processEvents();
        for (CMDIChildWnd* child : m_frame->GetMDIChildFrames())
            ExpectInside(t::MdiScrollableRect(*m_frame), t::WindowRect(*child),
                         std::to_string(cx) + "x" + std::to_string(cy) + ", " + t::TextOf(*child));
    }
    CloseScreens();
}

}  // namespace
