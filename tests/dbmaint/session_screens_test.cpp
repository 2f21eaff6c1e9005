// The maintenance screens and the session's company: a name outside Windows-1251 in the list,
// and a refused rename or a failed restore that must leave the session open on its company.
#include "app/main_frame.h"
#include "app/protocols_app.h"
#include "app/resource_ids.h"
#include "app/window_title.h"
#include "common/scrambler.h"
#include "dbmaint/archive.h"
#include "dbmaint/ui/archive_load_dlg.h"
#include "dbmaint/ui/databases_dlg.h"
#include "platform/mfc/codepage.h"
#include "platform/mfc/testing.h"
#include "platform/win/process.h"
#include "server/session.h"
#include "tests/dbmaint/dbmaint_env.h"
#include "tests/dbmaint/screens_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace dbmainttest;
namespace ui = mfc::testing;

namespace {

class SessionScreensTest : public ScreensFixture {
protected:
    // The session is open and whole on db.
    void ExpectSessionOn(const std::string& db) {
        ASSERT_NE(g_pConnection, nullptr);
        pqxx::nontransaction t(*g_pConnection);
        EXPECT_EQ(t.exec("SELECT current_database()")[0][0].as<std::string>(), db);
        EXPECT_EQ(g_strDatabase, db);
        EXPECT_EQ(mfc::AnsiToUtf8Text(m_frame->GetWindowText()), "Програмен продукт Тавик Про - " + db);
    }
};

// A company made outside ZMT whose name Windows-1251 lacks a character of: the list spells it
// as everywhere else; confirmed unchanged it stays as it is; an edit that keeps the character
// is refused with the reason; an edit without it renames.
TEST_F(SessionScreensTest, ANameOutsideWindows1251IsShownOneWayAndNeverLosesItsCharacters) {
    const std::string mine = Company("zss_own");
    const std::string muller = Company("Müller N");
    const std::string shown = "M{U+00FC}ller N" + muller.substr(std::string("Müller N").size());
    const std::string plain = m_scratch.Name("Muller GmbH");
    LogInto(mine);
    ui::UiTestScope scope;
    scope.QueueAnswers({IDOK, IDCANCEL});  // the refusal, then the delete's question
    RunList(scope, [&](DatabasesDlg& d) {
        ASSERT_GE(Row(d, shown), 0);
        // Confirmed as shown: nothing happens.
        ui::EditLabel(d, 1015, Row(d, shown), shown, true);
        EXPECT_GE(Row(d, shown), 0);
        // The character kept in the edit: refused, with the reason.
        ui::EditLabel(d, 1015, Row(d, shown), "M{U+00FC}ller GmbH", true);
        EXPECT_GE(Row(d, shown), 0);
        // The delete asks about the name spelled the same way (and is cancelled).
        ui::SelectListItem(d, 1015, Row(d, shown));
        ui::Click(d, 1017);
        // Without it: renamed.
        ui::EditLabel(d, 1015, Row(d, shown), plain, true);
        EXPECT_GE(Row(d, plain), 0);
    });
    EXPECT_FALSE(DatabaseExists("M?ller N" + muller.substr(std::string("Müller N").size())));
    EXPECT_FALSE(DatabaseExists("Müller GmbH"));
    EXPECT_FALSE(DatabaseExists(muller));
    EXPECT_TRUE(DatabaseExists(plain));
    const std::vector<std::string> boxes = Boxes(scope);
    ASSERT_EQ(boxes.size(), 2u) << (boxes.empty() ? "" : boxes[0]);
    EXPECT_EQ(boxes[0],
              "Грешка|Името на базата данни съдържа знак, който списъкът с бази данни не може да покаже. Изберете "
              "друго име.");
    EXPECT_EQ(boxes[1], "Изтриване|Да изтрия ли Базата данни \"" + shown + "\"?");
    ExpectSessionOn(mine);
}

// Renaming the session's own company while another user is connected is refused: the session
// is open again on its company under its name.
TEST_F(SessionScreensTest, ARefusedRenameOfTheOwnCompanyKeepsTheSessionOpen) {
    const std::string mine = Company("zss_ren");
    const std::string wanted = m_scratch.Name("zss_ren_new");
    LogInto(mine);
    pqxx::connection other(testsupport::ServiceConnStringFor(mine) + " application_name=kasa-2");
    ui::UiTestScope scope;
    RunList(scope, [&](DatabasesDlg& d) {
        ui::EditLabel(d, 1015, Row(d, mine), wanted, true);
        EXPECT_GE(Row(d, mine), 0);
        EXPECT_EQ(Row(d, wanted), -1);
    });
    ASSERT_EQ(scope.MessageBoxes().size(), 1u);
    EXPECT_EQ(scope.MessageBoxes()[0].caption, "SQL Грешка");
    EXPECT_FALSE(DatabaseExists(wanted));
    ExpectSessionOn(mine);
    // And the session works: a statement runs on it.
    ASSERT_NE(g_pConnection, nullptr);
    pqxx::nontransaction t(*g_pConnection);
    EXPECT_GE(t.exec("SELECT count(*) FROM users")[0][0].as<long>(), 1);
}

// A restore whose archive is whole but fails while it loads (a row twice under one key) leaves
// nothing behind and the session open on its company.
TEST_F(SessionScreensTest, ARestoreThatFailsInItsLoadKeepsTheSessionOpen) {
    const std::string source = Company("zss_src");
    const std::string mine = Company("zss_mine");
    const std::string stem = m_scratch.Name("zss_dup");
    const std::string sql = m_env->Home() + "/" + stem + ".sql";
    {
        ToolContext ctx = LoadToolContext(m_env->Host(), m_first.get());
        ArchiveDatabase(ctx, nullptr, source, m_env->Home() + "/whole.sql", m_first.get(), nullptr);
    }
    {  // the users' first row twice
        win::ProcessSpec unzip;
        unzip.argv = {"gzip", "-dc", "--", m_env->Home() + "/whole.sql.gz"};
        unzip.stdoutPath = m_env->Home() + "/whole.txt";
        DWORD code = 1;
        ASSERT_TRUE(win::RunHidden(unzip, code));
        ASSERT_EQ(code, 0u);
        std::string text = ReadFile(m_env->Home() + "/whole.txt");
        const std::size_t copy = text.find("COPY public.users ");
        ASSERT_NE(copy, std::string::npos);
        const std::size_t first = text.find('\n', copy) + 1;
        const std::size_t end = text.find('\n', first) + 1;
        text.insert(first, text.substr(first, end - first));
        std::ofstream(sql, std::ios::binary) << text;
        win::ProcessSpec zip;
        zip.argv = {"gzip", "-f", "--", sql};
        ASSERT_TRUE(win::RunHidden(zip, code));
        ASSERT_EQ(code, 0u);
    }
    LogInto(mine);
    ui::UiTestScope scope;
    scope.SetFileDialogDriver([&](const ui::FileDialogRequest&) { return sql + ".gz"; });
    CArchiveLoadDlg dlg;
    ASSERT_TRUE(dlg.Create(CFirstLoad::IDD, nullptr));
    EXPECT_FALSE(dlg.Run());
    EXPECT_EQ(ui::PaintedText(dlg), "Възникна грешка при зареждането");
    ASSERT_EQ(scope.MessageBoxes().size(), 1u);
    EXPECT_EQ(scope.MessageBoxes()[0].caption, "SQL Грешка") << scope.MessageBoxes()[0].text;
    EXPECT_FALSE(DatabaseExists(stem));
    ExpectSessionOn(mine);
}

}  // namespace

namespace {

// A message that names such a company spells it the same way.
TEST_F(SessionScreensTest, MessagesSpellANameOutsideWindows1251AsTheListDoes) {
    const std::string mine = Company("zss_msg");
    const std::string foreign = Company("Łódź ");
    {
        pqxx::connection c(testsupport::ServiceConnStringFor(foreign));
        pqxx::nontransaction(c).exec("UPDATE users SET spassword='x' WHERE usercode=200");
    }
    const std::string shown = "{U+0141}{U+00F3}d{U+017A} " + foreign.substr(std::string("Łódź ").size());
    LogInto(mine);
    ui::UiTestScope scope;
    RunList(scope, [&](DatabasesDlg& d) {
        ASSERT_GE(Row(d, shown), 0);
        ui::SelectListItem(d, 1015, Row(d, shown));
        ui::PressEnter(d);  // the archive: refused, the user is no administrator there
    });
    ASSERT_EQ(scope.MessageBoxes().size(), 1u);
    EXPECT_EQ(scope.MessageBoxes()[0].text.rfind("Нямате права на администратор в базата данни \"" + shown + "\".", 0),
              0u)
        << scope.MessageBoxes()[0].text;
    EXPECT_TRUE(scope.FileDialogs().empty());
}

}  // namespace
