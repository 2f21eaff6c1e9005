// The initial-data script (menus of a new company database) and the form of both script resources.
#include "tests/support/pg_fixture.h"
#include "tests/support/template_db.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using InitialData = testsupport::CompanyDatabaseTest;

// Checks the text of the two script resources line by line, then runs the initial-data script and
// compares the menus table with a data file and with rows written out here. The last test adds
// users and runs the login's rights query on top of that data. The database tests never commit, so
// the script's rows do not outlive them. Lines cuts only at CR LF, keeps empty lines and adds none
// for a final line end: "a", CR LF, CR LF, "b", CR LF gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

TEST(SchemaScripts, AreUtf8WithCrLfLineEnds) {
    for (unsigned id : {testsupport::kSchemaScriptId, testsupport::kInitialDataScriptId}) {
        const std::string text = testsupport::ScriptResource(id);
        EXPECT_NE(text.compare(0, 3, "\xEF\xBB\xBF"), 0) << id << ": byte-order mark";
        // Each LF needs a CR before it and each CR an LF after it, with the ends of the text
        // guarded. Lines depends on this, as it would not cut at a lone LF.
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << id << ": bare LF at " << i;
            } else if (text[i] == '\r') {
                ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << id << ": bare CR at " << i;
            }
        }
        // Whether a backslash in a plain literal is an escape depends on the server setting
        // standard_conforming_strings; without one the scripts read the same either way.
        EXPECT_EQ(text.find('\\'), std::string::npos) << id << ": backslash in a literal";
    }
    EXPECT_EQ(Lines(testsupport::ScriptResource(testsupport::kSchemaScriptId)).at(0),
              "-- Update also the /QWN/update.php");

    const auto lines = Lines(testsupport::ScriptResource(testsupport::kInitialDataScriptId));
    const std::string prefix = "INSERT INTO menus (id, filename, queryid, name, submenu) VALUES (";
    // Each line must be empty, a commented-out insert or one whole insert, so a statement may not
    // run over two lines. The counts add up to 147 lines.
    int statements = 0, commented = 0, empty = 0;
    for (const auto& l : lines) {
        if (l.empty()) {
            ++empty;
        } else if (l.rfind("--" + prefix, 0) == 0) {
            ++commented;
        } else {
            EXPECT_EQ(l.rfind(prefix, 0), 0u) << l;
            EXPECT_EQ(l.substr(l.size() - 2), ");") << l;
            ++statements;
        }
    }
    EXPECT_EQ(statements, 140);
    EXPECT_EQ(commented, 2);
    EXPECT_EQ(empty, 5);
}

TEST(SchemaScripts, AMissingScriptIsAnError) {
    // The id has to stay one that no script resource uses.
    EXPECT_THROW(testsupport::ScriptResource(1022), std::runtime_error);
}

// Rows are filled by position, so the order of the fields matters: filename comes before name.
// queryid has no field because it is expected empty in each row.
struct MenuRow {
    int id;
    int submenu;
    std::string filename, name;
};

std::vector<MenuRow> ExpectedMenus() {
    std::ifstream in(std::string(ZMT_SERVER_TEST_DATA) + "/menus.txt");
    EXPECT_TRUE(in) << "cannot open the menus data file";
    std::vector<MenuRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The fields are id, submenu, filename and name, parted by three tabs. For 31, 30,
        // DBManage.php and its name the tabs stand at 2, 5 and 18, so the filename is the 12
        // characters from 6. Two tabs in a row give an empty filename.
        size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
        rows.push_back({std::stoi(line.substr(0, a)), std::stoi(line.substr(a + 1, b - a - 1)),
                        line.substr(b + 1, c - b - 1), line.substr(c + 1)});
    }
    return rows;
}

TEST_F(InitialData, FillsMenusWithEveryRowInIdOrder) {
    pqxx::connection c(m_connString);
    pqxx::work tx(c);
    testsupport::RunScriptResource(tx, testsupport::kInitialDataScriptId);

    const auto expected = ExpectedMenus();
    // Both sizes are asserted because the loop indexes the two lists together; the data file must
    // also be sorted by id to match the query.
    ASSERT_EQ(expected.size(), 140u);
    const auto actual = tx.exec("SELECT id, submenu, filename, queryid, name FROM menus ORDER BY id");
    ASSERT_EQ(actual.size(), 140u);
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& r = actual[static_cast<pqxx::result::size_type>(i)];
        EXPECT_EQ(r[0].as<int>(), expected[i].id);
        EXPECT_EQ(r[1].as<int>(), expected[i].submenu) << expected[i].id;
        EXPECT_EQ(r[2].as<std::string>(), expected[i].filename) << expected[i].id;
        EXPECT_EQ(r[3].as<std::string>(), "") << expected[i].id;
        EXPECT_EQ(r[4].as<std::string>(), expected[i].name) << expected[i].id;
    }

    // The rows the program reads as rights, with their headings, in full.
    const std::vector<MenuRow> rights = {
        {10, -1, "", "Протоколи"},  {11, 10, "", "Създаване"},           {12, 1, "", "Приемане"},
        {30, -1, "", "Архивиране"}, {31, 30, "DBManage.php", "Управление на БД"},
        {32, 1, "DBLoad.php", "Зареди от архив"},
        {40, -1, "", "Приключване"}, {41, 1, "", "Годишно приключване"}};
    for (const auto& m : rights) {
        const auto r = tx.exec1("SELECT submenu, filename, name FROM menus WHERE id = " + std::to_string(m.id));
        EXPECT_EQ(r[0].as<int>(), m.submenu) << m.id;
        EXPECT_EQ(r[1].as<std::string>(), m.filename) << m.id;
        EXPECT_EQ(r[2].as<std::string>(), m.name) << m.id;
    }
    EXPECT_EQ(tx.exec("SELECT 1 FROM menus WHERE id IN (3, 440)").size(), 0u);
    // Stored without the escape the old script needed for its quotes.
    EXPECT_EQ(tx.exec1("SELECT name FROM menus WHERE id = 315")[0].as<std::string>(), "Справки \"Склад\"");
    // The entities are stored as plain text, not as spaces. The ids are sorted as numbers and only
    // then joined as text.
    EXPECT_EQ(tx.exec1("SELECT string_agg(id::text, ',' ORDER BY id) FROM menus WHERE submenu = 0 "
                       "AND name LIKE '&nbsp;&nbsp;%'")[0]
                  .as<std::string>(),
              "0,200,300,500,600");
}

// The rights query of the login, as the program runs it, over a database as created at login.
TEST_F(InitialData, AdministratorGetsAllFiveRightsAndAPlainUserNone) {
    pqxx::connection c(m_connString);
    pqxx::work tx(c);
    // The administrator is added before the script runs and has userposition 1. The plain user
    // below gives none and gets the default 0.
    tx.exec("INSERT INTO users (usercode,username, spassword, name, userposition) VALUES (200,'admin', "
            "'5e1b07d9a3f24c8866b0e2d41f9a7c35', 'Администратор', 1);");
    testsupport::RunScriptResource(tx, testsupport::kInitialDataScriptId);
    tx.exec("INSERT INTO users (usercode, username) VALUES (7, 'plain')");

    auto rights = [&](int user) {
        const std::string u = std::to_string(user);
        // The LEFT JOIN keeps each menu, with menu_id NULL where this user has no row in
        // user_menus. t2 adds the user's position to each line, so the result is 0 only when the
        // position is not 1 and there is no such row. Joining users inside the brackets keeps
        // other users' menus out.
        const auto r = tx.exec(
            "SELECT id,CASE WHEN userposition<>1 AND menu_id IS NULL THEN 0 ELSE 1 END AS menu_on FROM (SELECT "
            "menus.id,menu_id FROM menus LEFT JOIN (user_menus JOIN users ON (users.usercode=user_id AND "
            "users.usercode=" + u + ")) ON (menu_id=menus.id)) AS t1, (SELECT userposition FROM users WHERE "
            "users.usercode=" + u + ") AS t2 WHERE id in (11,12,31,32,41) ORDER BY id;");
        std::string out;
        for (const auto& row : r) out += row[0].as<std::string>() + "=" + row[1].as<std::string>() + " ";
        return out;
    };
    EXPECT_EQ(rights(200), "11=1 12=1 31=1 32=1 41=1 ");
    EXPECT_EQ(rights(7), "11=0 12=0 31=0 32=0 41=0 ");
    // Menu 31 for user 7: only that menu now has a menu_id, so only 31 changes to 1.
    tx.exec("INSERT INTO user_menus VALUES (31, 7)");
    EXPECT_EQ(rights(7), "11=0 12=0 31=1 32=0 41=0 ");
}

}  // namespace
