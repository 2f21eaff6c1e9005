// The database list and the restore window, headless, against the test server.
#include "app/main_frame.h"
#include "app/not_connected.h"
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

#include <unistd.h>

#include <functional>
#include <set>

using namespace dbmainttest;
namespace ui = mfc::testing;

namespace {

// Runs the database list and the restore window with scripted answers, then compares what they
// showed with what is left in the session, on the server and on disk. A test seeds companies, logs
// in and opens a UiTestScope, which supplies answers and file paths and records message boxes and
// file dialogs. The list is worked inside RunList's driver; a restore goes through RunArchiveLoad,
// or through CArchiveLoadDlg when its painted text matters. In the list dialog, 1015 is the list
// itself, 1017 the delete button and 1021 a line of text that also reports the end of an archive.
class ScreensTest : public ScreensFixture {};

TEST_F(ScreensTest, WithoutASessionTheListSaysSoAndCloses) {
    ui::UiTestScope scope;
    DatabasesDlg dlg;
    // No LogInto comes before this, so the dialog meets the empty session that SetUp left.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(scope.MessageBoxes().size(), 1u);
    EXPECT_EQ(scope.MessageBoxes()[0].caption, "Грешка");
    EXPECT_EQ(scope.MessageBoxes()[0].text, kNotConnectedText);
    EXPECT_TRUE(scope.UnexpectedDialogs().empty());
}

TEST_F(ScreensTest, ListShowsRolesPerDatabaseAndTheCurrentOnePlusOne) {
    const std::string mine = Company("zds_mine");
    // The quotes and the Cyrillic make this name one that works only if it is quoted properly
    // wherever it goes into SQL or a connection string.
    const std::string used = Company("zds_used \"Кир\"");
    const std::string idle = Company("zds_idle");
    // Two connections under one and the same login: the list must show 1 for this database, not 2,
    // because it counts roles and not connections.
    pqxx::connection other(testsupport::ServiceConnStringFor(used));
    pqxx::connection other2(testsupport::ServiceConnStringFor(used));
    {
        LogInto(mine);
        ui::UiTestScope scope;
        RunList(scope, [&](DatabasesDlg& d) {
            EXPECT_EQ(ui::ListHeadings(d, 1015), (std::vector<std::string>{"БД", "Бр. потреб."}));
            EXPECT_EQ(ui::TextOf(d, 1021), "* - За изтриване и преименуване бр. потреб. трябва да е 0.");
            EXPECT_TRUE(ui::IsEnabled(d, 1017));
            EXPECT_FALSE(ui::IsVisible(d, IDOK));
            ASSERT_GE(Row(d, mine), 0);
            ASSERT_GE(Row(d, used), 0);
            ASSERT_GE(Row(d, idle), 0);
            // The user's own session stands apart as (+1). The figure before it is the one that
            // has to be 0 for a delete or a rename, so one's own database still qualifies.
            EXPECT_EQ(d.m_list.GetItemText(Row(d, mine), 1), "0  (+1)");
            EXPECT_EQ(d.m_list.GetItemText(Row(d, used), 1), "1");
            EXPECT_EQ(d.m_list.GetItemText(Row(d, idle), 1), "0");
            EXPECT_LT(Row(d, idle), Row(d, mine));  // by name
        });
        EXPECT_TRUE(scope.MessageBoxes().empty());
    }
}

TEST_F(ScreensTest, DeletingTheCurrentDatabaseLogsOut) {
    const std::string mine = Company("zds_del");
    LogInto(mine);
    ui::UiTestScope scope;
    scope.QueueAnswers({IDOK, IDCANCEL});  // the second question cancels: nothing happens
    int rowsAfter = -1;
    RunList(scope, [&](DatabasesDlg& d) {
        // The row is selected once for both attempts, so the second click also shows that a
        // cancelled delete keeps the selection.
        ui::SelectListItem(d, 1015, Row(d, mine));
        ui::Click(d, 1017);
        EXPECT_NE(g_pConnection, nullptr);
        EXPECT_GE(Row(d, mine), 0);
        // Queued only now, after the first two answers are used up: two for the same questions
        // asked again and one for the closing notice.
        scope.QueueAnswers({IDOK, IDOK, IDOK});
        ui::Click(d, 1017);
        EXPECT_EQ(Row(d, mine), -1);
        rowsAfter = d.m_list.GetItemCount();
    });
    EXPECT_EQ(g_pConnection, nullptr);
    EXPECT_FALSE(DatabaseExists(mine));
    const auto boxes = Boxes(scope);
    // Two boxes from the cancelled attempt and three from the completed one, so boxes[2] and
    // boxes[3] are the questions repeated and boxes[4] is the notice.
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[0], "Изтриване|Да изтрия ли Базата данни \"" + mine + "\"?");
    EXPECT_EQ(Title(), TitleOf(""));
    EXPECT_EQ(scope.MessageBoxes()[0].Icon(), MB_ICONQUESTION);
    EXPECT_EQ(boxes[1], "Изтриване|Внимание, всички данни ще бъдат безвъзвратно изтрити!\n\nДа продължа ли?");
    EXPECT_EQ(boxes[4], "Изтриването приключи|За да продължите работа използвайте функцията \"Достъп\".");
}

// The list is for administrators; in it, a company the user does not administer under the same
// login can be neither deleted, renamed nor archived, and nobody is even asked.
TEST_F(ScreensTest, MaintenanceOnlyOfCompaniesTheUserAdministers) {
    const std::string mine = Company("zds_na");
    const std::string foreign = Name("zds_foreign");
    testsupport::CreateCompanyDatabase(foreign);  // nobody of ours has an account there
    {
        // Position 2 is no administrator, so the list is refused as a whole. The later login uses
        // the default position 1, which opens the list and leaves the check to each database.
        LogInto(mine, 2);
        ui::UiTestScope scope;
        DatabasesDlg dlg;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(Boxes(scope), (std::vector<std::string>{"Грешка|Управлението на базите данни е само за администратори."}));
    }
    LogInto(mine);
    const auto before = Snapshot({mine, foreign});
    ui::UiTestScope scope;
    // A path is supplied although no file dialog should appear: if the archive got past the check,
    // it would have somewhere to write and the checks on FileDialogs and f.sql.gz would show it.
    scope.SetFileDialogDriver([&](const ui::FileDialogRequest&) { return m_env->Home() + "/f.sql"; });
    RunList(scope, [&](DatabasesDlg& d) {
        const int row = Row(d, foreign);
        ui::SelectListItem(d, 1015, row);
        ui::Click(d, 1017);
        ui::EditLabel(d, 1015, row, "zds_other", true);
        EXPECT_EQ(mfc::AnsiToUtf8Text(d.m_list.GetItemText(row, 0)), foreign);
        ui::PressEnter(d);
    });
    const std::string refusal = "Грешка|Нямате права на администратор в базата данни \"" + foreign + "\".";
    const auto boxes = Boxes(scope);
    // One box for each attempt: delete, rename, archive. They are compared by their beginning
    // only, so text may follow the refusal.
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& box : boxes) EXPECT_EQ(box.rfind(refusal, 0), 0u) << box;
    EXPECT_TRUE(scope.FileDialogs().empty());
    EXPECT_FALSE(Exists(m_env->Home() + "/f.sql.gz"));
    EXPECT_EQ(Snapshot({mine, foreign}), before);
    EXPECT_EQ(SessionDatabase(), mine);
}

TEST_F(ScreensTest, RenamingByEditingTheName) {
    const std::string mine = Company("zds_ren");
    const std::string other = Company("zds_oth");
    const std::string renamed = Name("zds ново \"x\"");
    LogInto(mine);
    ui::UiTestScope scope;
    RunList(scope, [&](DatabasesDlg& d) {
        // The session's database: the program goes on under the new name at once.
        ui::EditLabel(d, 1015, Row(d, mine), renamed, true);
        EXPECT_GE(Row(d, renamed), 0);
        // To an existing name: refused, the old label stays.
        ui::EditLabel(d, 1015, Row(d, other), renamed, true);
        EXPECT_GE(Row(d, other), 0);
        // An apostrophe beeps and is not typed.
        const int beeps = scope.Beeps();
        // With the apostrophe dropped, the edit ends as other + "q", and the database is renamed
        // to that.
        const std::string typed = other + "'q";
        ui::EditLabel(d, 1015, Row(d, other), typed, true);
        EXPECT_GT(scope.Beeps(), beeps);
        EXPECT_GE(Row(d, other + "q"), 0);
        // This name was put together here and not by Name, so it is registered by hand for DropAll
        // to remove.
        m_scratch.Add(other + "q");
        // Cancelled edits change nothing.
        ui::EditLabel(d, 1015, Row(d, other + "q"), "zds_never", false);
        EXPECT_GE(Row(d, other + "q"), 0);
        // A name the rule of company names refuses: its reason, and the old label stays.
        ui::EditLabel(d, 1015, Row(d, renamed), renamed + "_postgres", true);
        EXPECT_GE(Row(d, renamed), 0);
    });
    // PostgreSQL does not rename a database while someone is connected to it, so the session has
    // to leave and come back. The global, the server's own answer and the title must then agree on
    // the new name.
    EXPECT_EQ(g_strDatabase, renamed);
    EXPECT_EQ(SessionDatabase(), renamed);
    EXPECT_EQ(Title(), TitleOf(renamed));
    EXPECT_FALSE(DatabaseExists(mine));
    EXPECT_TRUE(DatabaseExists(other + "q"));
    EXPECT_FALSE(DatabaseExists(renamed + "_postgres"));
    // Only the two refused names give a box. The apostrophe just beeps, and the cancelled edit and
    // the successful renames are silent.
    EXPECT_EQ(Boxes(scope), (std::vector<std::string>{"Грешка|Базата данни вече съществува!",
                                                      "Грешка|Име, което съдържа \"postgres\", не се показва в "
                                                      "списъка с бази данни. Изберете друго име."}));
}

TEST_F(ScreensTest, EnterArchivesTheChosenDatabaseAndLocksTheButtons) {
    const std::string mine = Company("zds_arc");
    LogInto(mine);
    const std::string path = m_env->Home() + "/chosen.sql";
    ui::UiTestScope scope;
    scope.SetFileDialogDriver([&](const ui::FileDialogRequest&) { return path; });
    RunList(scope, [&](DatabasesDlg& d) {
        ui::SelectListItem(d, 1015, Row(d, mine));
        ui::FocusControl(d, 1015);
        // Enter is how an archive is started, since the IDOK button is not visible. Afterwards
        // that button is disabled too, so a second Enter cannot start another archive in the same
        // dialog.
        ui::PressEnter(d);
        EXPECT_EQ(ui::TextOf(d, 1021), "Архивирането приключи");
        EXPECT_FALSE(ui::IsEnabled(d, 1017));
        EXPECT_FALSE(ui::IsEnabled(d, IDOK));
    });
    ASSERT_EQ(scope.FileDialogs().size(), 1u);
    const auto& req = scope.FileDialogs()[0];
    EXPECT_FALSE(req.open);
    EXPECT_EQ(req.defExt, "sql");
    EXPECT_EQ(req.filter, "Database files (*.sql;*.sql.gz)|*.sql;*.sql.gz||");
    EXPECT_EQ(req.fileName.rfind(mine + "_", 0), 0u);
    // The suggested name is the database's name, an underscore and 23 more characters, the
    // extension among them.
    EXPECT_EQ(req.fileName.size(), mine.size() + 24);
    EXPECT_TRUE(req.flags & OFN_OVERWRITEPROMPT);
    // The chosen path ends in .sql, but the archive is stored compressed with .gz added, and no
    // plain file may stay beside it.
    EXPECT_TRUE(Exists(path + ".gz"));
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(scope.MessageBoxes().empty());
    EXPECT_EQ(SessionDatabase(), mine);
}

// Every answer of the save dialog, with the user's own files around it: the archive is the one
// new file, and the only file that goes is the one chosen and agreed to replace (never a .sql
// beside a chosen .sql.gz, never an archive that is already there).
TEST_F(ScreensTest, ArchiveRemovesOnlyTheFileChosen) {
    const std::string mine = Company("zds_files");
    LogInto(mine);
    const std::string dir = m_env->Home() + "/chosen";
    std::filesystem::create_directory(dir);
    // Each row gives the path chosen, the files already there, the archive expected and the files
    // that should go. For b.sql, with b.sql and b present, the folder must end as b and b.sql.gz.
    // For e.sql the archive would be e.sql.gz, which exists, so nothing is written and e.sql stays
    // as well.
    const struct Case {
        const char* chosen;
        std::vector<const char*> before;  // the user's files, each holding its own name
        const char* archive;              // "" when refused
        std::vector<const char*> gone;
    } cases[] = {
        {"a.sql.gz", {"a.sql", "a.sql.txt", "a"}, "a.sql.gz", {}},
        {"b.sql", {"b.sql", "b"}, "b.sql.gz", {"b.sql"}},
        {"c.sql", {}, "c.sql.gz", {}},
        {"e.sql", {"e.sql", "e.sql.gz"}, "", {}},
        {"f.sql.gz", {"f.sql", "f.sql.gz"}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        // The temporary stream closes at the end of the statement, so the contents are on disk
        // before the dialog runs.
        for (const char* f : c.before) std::ofstream(dir + "/" + f) << f;
        ui::UiTestScope scope;
        scope.SetFileDialogDriver([&](const ui::FileDialogRequest&) { return dir + "/" + c.chosen; });
        RunList(scope, [&](DatabasesDlg& d) {
            ui::SelectListItem(d, 1015, Row(d, mine));
            ui::PressEnter(d);
        });
        std::set<std::string> expected;
        for (const char* f : c.before) expected.insert(f);
        for (const char* f : c.gone) expected.erase(f);
        if (*c.archive) {
            EXPECT_EQ(Boxes(scope), std::vector<std::string>{});
            expected.insert(c.archive);
            // These two bytes open every gzip file, so a plain dump that merely had the .gz name
            // would fail here.
            EXPECT_EQ(ReadFile(dir + "/" + c.archive).substr(0, 2), "\x1f\x8b");
        } else {
            ASSERT_EQ(scope.MessageBoxes().size(), 1u);
            EXPECT_NE(scope.MessageBoxes()[0].text.find("вече съществува"), std::string::npos);
        }
        std::set<std::string> files;
        for (auto& e : std::filesystem::directory_iterator(dir)) files.insert(e.path().filename());
        // The whole folder is compared, so a stray temporary file fails the test just as a missing
        // file does.
        EXPECT_EQ(files, expected);
        for (const char* f : c.before) {
            // A file that was rightly removed, such as b.sql, is skipped. The others must still
            // hold their own names, which shows that an existing e.sql.gz was not overwritten
            // before the refusal.
            if (files.count(f) && std::string(f) != c.archive) {
                EXPECT_EQ(ReadFile(dir + "/" + f), f);
            }
        }
        // The folder starts empty for the next case; leftovers would show up in its listing.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        EXPECT_TRUE(m_env->WorkFiles().empty());
    }
}

TEST_F(ScreensTest, ArchiveWithoutItsToolSaysSoOnce) {
    const std::string mine = Company("zds_notool");
    LogInto(mine);
    const std::string empty = m_env->Home() + "/empty";
    std::filesystem::create_directory(empty);
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // that follows.
    const std::string savedPath = getenv("PATH");
    // With an empty folder as the whole PATH, no outside program can be found by name. The company
    // is seeded and the login done before this, so only the archive meets the lack.
    setenv("PATH", empty.c_str(), 1);
    ui::UiTestScope scope;
    scope.SetFileDialogDriver([&](const ui::FileDialogRequest&) { return m_env->Home() + "/x.sql"; });
    RunList(scope, [&](DatabasesDlg& d) {
        ui::SelectListItem(d, 1015, Row(d, mine));
        ui::PressEnter(d);
    });
    // PATH belongs to the whole process, and other tests here start gzip by name, so it is put
    // back before anything is checked.
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(Boxes(scope), (std::vector<std::string>{"Грешка|Грешка при стартиране на командата за четене на данни."}));
    EXPECT_FALSE(Exists(m_env->Home() + "/x.sql"));
    EXPECT_TRUE(m_env->WorkFiles().empty());
}

TEST_F(ScreensTest, RestoreWindowLoadsAnArchiveAndLogsOut) {
    const std::string source = Company("zds_src");
    const std::string gz = m_env->Home() + "/" + Name("zds_rest") + ".sql.gz";
    {
        ToolContext ctx = LoadToolContext(m_env->Host(), m_first.get());
        // The engine adds .gz itself, so the last three characters are cut off: a path ending in
        // .sql.gz is passed as .sql and the archive lands at gz.
        ArchiveDatabase(ctx, nullptr, source, gz.substr(0, gz.size() - 3), m_first.get(), nullptr);
    }
    // The restore names the database after the file, without its folder and its .sql.gz ending, so
    // the test can tell beforehand which database to look for.
    const std::string restored = ArchiveDatabaseName(gz);
    LogInto(source);

    {  // cancelled: nothing changes
        ui::UiTestScope scope;
        RunArchiveLoad();
        EXPECT_NE(g_pConnection, nullptr);
        EXPECT_TRUE(scope.MessageBoxes().empty());
    }
    {
        ui::UiTestScope scope;
        scope.SetFileDialogDriver([&](const ui::FileDialogRequest& r) {
            EXPECT_TRUE(r.open);
            EXPECT_EQ(r.defExt, "gz");
            EXPECT_EQ(r.filter, "Archive files (*.gz)|*.gz||");
            return gz;
        });
        // Created directly and not through RunArchiveLoad, so that the window is still there to
        // read its painted text after Run.
        CArchiveLoadDlg dlg;
        ASSERT_TRUE(dlg.Create(CFirstLoad::IDD, nullptr));
        EXPECT_TRUE(dlg.Run());
        EXPECT_EQ(ui::PaintedText(dlg), "Зареждането приключи.");
        ASSERT_EQ(scope.MessageBoxes().size(), 1u);
        EXPECT_EQ(scope.MessageBoxes()[0].caption, "Зареждането приключи");
        EXPECT_EQ(scope.MessageBoxes()[0].Icon(), MB_ICONINFORMATION);
    }
    EXPECT_EQ(g_pConnection, nullptr);
    EXPECT_EQ(Title(), TitleOf(""));
    EXPECT_EQ(ContentDigest(restored), ContentDigest(source));
    // The successful restore closed the session, so a new one is opened. Its pointer is kept to
    // show that the failing restore below does not replace the connection.
    LogInto(source);
    pqxx::connection* session = g_pConnection;

    // Again: the database exists. The preparation's box, before the session was touched.
    {
        ui::UiTestScope scope;
        scope.SetFileDialogDriver([&](const ui::FileDialogRequest&) { return gz; });
        CArchiveLoadDlg dlg;
        dlg.Create(CFirstLoad::IDD, nullptr);
        EXPECT_FALSE(dlg.Run());
        EXPECT_EQ(ui::PaintedText(dlg), "Възникна грешка при зареждането");
        ASSERT_EQ(scope.MessageBoxes().size(), 1u);
        EXPECT_EQ(scope.MessageBoxes()[0].caption, "SQL Грешка");
        EXPECT_EQ(scope.MessageBoxes()[0].text.rfind("Грешка при създаване на базата данни.", 0), 0u);
    }
    EXPECT_EQ(g_pConnection, session);
    EXPECT_EQ(SessionDatabase(), source);
    EXPECT_EQ(Title(), TitleOf(source));
    // The database was there before the second attempt, so cleaning up after the failure must not
    // drop it.
    EXPECT_TRUE(DatabaseExists(restored));
}

// The paths the file dialogs give reach the engine as the user chose them: a Cyrillic folder.
TEST_F(ScreensTest, ArchiveAndRestoreThroughACyrillicFolder) {
    const std::string mine = Company("zds_cyr");
    LogInto(mine);
    const std::string folder = m_env->Home() + "/Архиви на фирмата";
    std::filesystem::create_directory(folder);
    // The file is named after a scratch database because the restore takes the new database's name
    // from the file; only the folder and the mine company's name differ from that.
    const std::string restored = Name("zds_cyr_arch");
    const std::string sql = folder + "/" + restored + ".sql";
    {
        ui::UiTestScope scope;
        scope.SetFileDialogDriver([&](const ui::FileDialogRequest&) { return sql; });
        RunList(scope, [&](DatabasesDlg& d) {
            ui::SelectListItem(d, 1015, Row(d, mine));
            ui::PressEnter(d);
        });
        EXPECT_EQ(Boxes(scope), std::vector<std::string>{});
    }
    // Fatal, since the restore below has nothing to load without this archive.
    ASSERT_TRUE(Exists(sql + ".gz"));
    {
        ui::UiTestScope scope;
        scope.SetFileDialogDriver([&](const ui::FileDialogRequest&) { return sql + ".gz"; });
        RunArchiveLoad();
        ASSERT_EQ(scope.MessageBoxes().size(), 1u);
        EXPECT_EQ(scope.MessageBoxes()[0].caption, "Зареждането приключи");
    }
    EXPECT_EQ(ContentDigest(restored), ContentDigest(mine));
}

// What the restore refuses, it refuses before anything happens: the session stays the very
// same connection, the title as it was, and nothing is created. The reasons are in Bulgarian.
TEST_F(ScreensTest, RestoreWindowRefusesBeforeItTouchesTheSession) {
    const std::string source = Company("zds_refuse");
    // PostgreSQL allows 63 bytes in a name. This one has 62 characters but takes 60 + 2 * 2 = 64
    // bytes in UTF-8, so a check that counted characters would let it through.
    const std::string longName = std::string(60, 'x') + "Жя";
    const std::string foreign = m_env->Home() + "/" + Name("zds_foreign_arch") + ".sql.gz";
    {  // a whole archive with one line of psql's own in it
        // The text carries the opening and closing lines of a real dump, so only the line between
        // them can be the reason to refuse. In psql, \! runs a shell command; had it run, the file
        // looked for at the end of the test would exist.
        const std::string sql = m_env->Home() + "/f.sql";
        std::ofstream(sql) << "--\n-- PostgreSQL database dump\n--\n\n\\! touch " << m_env->Home()
                           << "/pwned\n\n--\n-- PostgreSQL database dump complete\n--\n\n";
        win::ProcessSpec zip;
        zip.argv = {"gzip", "-c", "--", sql};
        zip.stdoutPath = foreign;
        DWORD code = 1;
        ASSERT_TRUE(win::RunHidden(zip, code));
    }
    // The first row has no file because the refusal comes before any file dialog. The name rows
    // are judged by name alone: the file called just .sql.gz is never created, yet its box speaks
    // of the name and not of a missing file.
    const struct Case {
        const char* name;
        int position;
        std::string file;
        std::string text;  // the start of the box's text
    } cases[] = {
        {"not an administrator", 2, std::string(), "Нямате права на администратор в базата данни \"" + source + "\"."},
        {"name too long", 1, m_env->Home() + "/" + longName + ".sql.gz",
         "Зареждането от архив дава на базата данни името на файла без последните 7 знака (\".sql.gz\"): \"" +
             longName + "\""},
        {"missing file", 1, m_env->Home() + "/" + Name("zds_missing") + ".sql.gz", "Файлът \""},
        {"no name left in the file's", 1, m_env->Home() + "/.sql.gz",
         "Зареждането от архив дава на базата данни името на файла без последните 7 знака (\".sql.gz\"): \"\""},
        {"psql command", 1, foreign, "Архивът \"" + foreign + "\" не е архив на база данни на фирма"},
    };
    // Index 1 is the row with the long name, so the order of the rows matters. The file is made to
    // exist so that its absence cannot be the reason for the refusal.
    std::ofstream(cases[1].file) << "never read";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new login for each case sets the position that the case needs, and the connection is
        // noted after it so that the comparison covers this case alone.
        LogInto(source, c.position);
        pqxx::connection* session = g_pConnection;
        ui::UiTestScope scope;
        scope.SetFileDialogDriver([&](const ui::FileDialogRequest&) { return c.file; });
        RunArchiveLoad();
        ASSERT_EQ(scope.MessageBoxes().size(), 1u);
        EXPECT_EQ(scope.MessageBoxes()[0].caption, "Грешка");
        EXPECT_EQ(scope.MessageBoxes()[0].text.rfind(c.text, 0), 0u) << scope.MessageBoxes()[0].text;
        EXPECT_EQ(scope.FileDialogs().size(), c.file.empty() ? 0u : 1u);
        EXPECT_EQ(g_pConnection, session);
        EXPECT_EQ(Title(), TitleOf(source));
        if (!c.file.empty()) {
            EXPECT_FALSE(DatabaseExists(ArchiveDatabaseName(c.file)));
        }
    }
    EXPECT_FALSE(Exists(m_env->Home() + "/pwned"));
}

}  // namespace
