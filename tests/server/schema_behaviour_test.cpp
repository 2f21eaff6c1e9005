// What other code relies on in a fresh company database: defaults taken by positional INSERTs,
// time defaults, convtoupper, the unique user name, the cascades of user_menus, the rights of the
// groups, and that the schema script cannot run twice.
#include "tests/support/pg_fixture.h"
#include "tests/support/template_db.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using SchemaBehaviour = testsupport::CompanyDatabaseTest;

// Runs statements against a company database and compares PostgreSQL's answers, read as text, with
// fixed strings. Each test opens its own connection to m_connString, and those that write through
// a pqxx::work never commit it, so their rows go when the transaction object does. Text reads a
// single value: exec1 throws unless exactly one row comes back, and NULL becomes "<null>",
// distinct from an empty string. The rights tests connect instead as a temporary role made by
// GroupMember and tell a refusal by its exception type.
std::string Text(pqxx::transaction_base& tx, const std::string& sql) {
    return tx.exec1(sql)[0].as<std::string>("<null>");
}

// Acceptance and conversion insert by column position and leave the trailing columns out.
TEST_F(SchemaBehaviour, PositionalInsertsWithFewerValuesTakeTheDefaults) {
    struct Case {
        const char* insert;
        const char* query;
        const char* expected;
    };
    // In SQL a NULL operand makes the whole || chain NULL, so a missing default shows as "<null>";
    // columns meant to be NULL are therefore tested with IS NULL. For options, "20|0|||0" reads as
    // limitmin 20, anum 0, apath and measure2 empty, db_ver 0. The 1 expected for loid holds only
    // while nothing has drawn from its sequence, and a rollback does not give numbers back.
    const Case cases[] = {
        {"INSERT INTO users VALUES (1, 'ivan')",
         "SELECT userposition || '|' || fullname || '|' || (office IS NULL) FROM users", "0||true"},
        {"INSERT INTO options VALUES (1)",
         "SELECT limitmin || '|' || anum || '|' || apath || '|' || measure2 || '|' || db_ver FROM options",
         "20|0|||0"},
        {"INSERT INTO article VALUES ('A1', 'x')",
         "SELECT sellprice5 || '|' || currencycode5 || '|' || bdnevvhcon || '|' || badeactivated || '|' || barcode "
         "FROM article",
         "0||0|0|"},
        {"INSERT INTO dayreport VALUES ('2024-01-02', '7', 'S1')",
         "SELECT sumambout || '|' || sumambin || '|' || tax FROM dayreport", "0|0|20"},
        {"INSERT INTO invoiceitem VALUES ('2024-01-02', '7', 'A1', 'S1', 1, 2, 3, 20, 3)",
         "SELECT nodiscount || '|' || typeofstockitem || '|' || (discountrow IS NULL) FROM invoiceitem",
         "false|0|true"},
        {"INSERT INTO finishstockarts VALUES ('2024-01-02', '1', 'A1', 'S1')",
         "SELECT typeofstockitem || '|' || prot_tosaldo || '|' || prot_fromsaldo FROM finishstockarts", "0|0|0"},
        {"INSERT INTO purchase VALUES ('2024-01-02', '7', 'S1')",
         "SELECT isakcizindo || '|' || sumambin FROM purchase", "1|0"},
        {"INSERT INTO productitem VALUES ('2024-01-02', '1', 'S1', 'A1')",
         "SELECT quantity || '|' || typeofproduct || '|' || nodiscount FROM productitem", "0|0|false"},
        {"INSERT INTO log_hist VALUES (DEFAULT)", "SELECT loid || '|' || flag1 || '|' || flag2 FROM log_hist",
         "1|false|false"},
        {"INSERT INTO naredba_sells VALUES ('FU1')",
         "SELECT sell_num || '|' || sell_id || '|' || ordernumber || '|' || sellsum FROM naredba_sells", "0|0||0"},
    };
    pqxx::connection c(m_connString);
    pqxx::work tx(c);
    // All cases share one transaction and their queries have no WHERE, so a table may appear only
    // once in the list and must start empty; otherwise exec1 finds two rows and throws.
    for (const auto& k : cases) {
        tx.exec(k.insert);
        EXPECT_EQ(Text(tx, k.query), k.expected) << k.insert;
    }
}

// A literal for a column that must be given, by its type.
std::string Filler(const std::string& type) {
    // rfind(x, 0) == 0 is a prefix test, needed because format_type adds the length, as in
    // "character varying(20)". Types not matched here get the number 1, so a required column of
    // another kind, such as date, needs its own branch.
    if (type.rfind("timestamp", 0) == 0) return "'2001-02-03 04:05:06'";
    if (type.rfind("character", 0) == 0 || type == "text") return "'k'";
    if (type == "boolean") return "false";
    return "1";
}

// Every 'now' default (mod_date and its kin) gives the time of the inserting transaction, not
// the time the script ran.
TEST_F(SchemaBehaviour, NowDefaultsGiveTheInsertingTransactionsTime) {
    pqxx::connection c(m_connString);
    pqxx::work tx(c);
    // pg_get_expr shows the default as stored. Had 'now' been turned into a constant when the
    // table was created, a date literal would stand here instead, and the column would drop out of
    // the list and fail the comparison below.
    const auto nowColumns = tx.exec(
        "SELECT c.relname, a.attname FROM pg_attrdef d "
        "JOIN pg_class c ON c.oid = d.adrelid JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = d.adnum "
        "WHERE c.relnamespace = 'public'::regnamespace AND pg_get_expr(d.adbin, d.adrelid) LIKE '%now%' "
        "ORDER BY 1, 2");
    std::vector<std::string> names;
    for (const auto& r : nowColumns) names.push_back(r[0].as<std::string>() + "." + r[1].as<std::string>());
    // Kept in the order of the query, table then column, because the vectors are compared position
    // by position. A new column with such a default has to be added here.
    const std::vector<std::string> expected = {
        "article.mod_date",        "customer.mod_date",      "naredba_hist.accesstime",
        "naredba_prefs.accesstime", "naredba_rcp.mod_date",   "naredba_sells.mod_date",
        "productreceipt.modification_date", "templatereceipt.modification_date", "users.mod_date",
        "vendor.mod_date",         "vhistory.accesstime"};
    ASSERT_EQ(names, expected);

    // now() stays fixed at the start of the transaction, so each insert below must store exactly
    // this value, down to the microsecond. The cast drops the time zone to give the text the same
    // form as the columns.
    const std::string txTime = Text(tx, "SELECT now()::timestamp");
    for (const auto& r : nowColumns) {
        const std::string table = r[0].as<std::string>(), column = r[1].as<std::string>();
        // Give only the columns that must be given.
        std::string cols, vals;
        // Picks the columns that are NOT NULL and have no default. The time column is never among
        // them, since it has a default, so its value can come only from there.
        for (const auto& m : tx.exec("SELECT a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_attribute a "
                                     "WHERE a.attrelid = " + tx.quote(table) + "::regclass AND a.attnum > 0 "
                                     "AND a.attnotnull AND NOT a.atthasdef ORDER BY a.attnum")) {
            cols += (cols.empty() ? "" : ", ") + m[0].as<std::string>();
            vals += (vals.empty() ? "" : ", ") + Filler(m[1].as<std::string>());
        }
        tx.exec("INSERT INTO " + table + " (" + cols + ") VALUES (" + vals + ")");
        // There is no WHERE, so this relies on the table being empty before the insert and on its
        // having only one column in the list.
        EXPECT_EQ(Text(tx, "SELECT " + column + " FROM " + table), txTime) << table << "." << column;
    }
}

TEST_F(SchemaBehaviour, ConvToUpperCapitalisesEveryBulgarianLetterWhateverTheCollation) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The second case holds all thirty letters in lower case, the third checks that capitals come
    // back unchanged, and the fourth that digits and punctuation are left alone.
    const Case cases[] = {
        {"абв xyz", "АБВ XYZ"},
        {"абвгдежзийклмнопрстуфхцчшщъьюя", "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЬЮЯ"},
        {"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЬЮЯ", "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЬЮЯ"},
        {"Щъркел 12-б, ap.", "ЩЪРКЕЛ 12-Б, AP."},
        {"", ""},
    };
    pqxx::connection c(m_connString);
    pqxx::read_transaction tx(c);
    for (const auto& k : cases) {
        EXPECT_EQ(Text(tx, "SELECT convtoupper(" + tx.quote(k.in) + ")"), k.out) << k.in;
        // Under the C collation upper() leaves Cyrillic alone; the replace chain does the work.
        EXPECT_EQ(Text(tx, "SELECT convtoupper(" + tx.quote(k.in) + " COLLATE \"C\")"), k.out) << k.in;
    }
    // NULL must give NULL and not an empty string; the last case above has already shown that ""
    // gives "".
    EXPECT_EQ(Text(tx, "SELECT convtoupper(NULL)"), "<null>");
}

TEST_F(SchemaBehaviour, ASecondUserWithTheSameNameIsRefused) {
    pqxx::connection c(m_connString);
    pqxx::work tx(c);
    tx.exec("INSERT INTO users (usercode, username) VALUES (1, 'ivan')");
    // The error aborts the PostgreSQL transaction, so an expected refusal has to be the last
    // statement run on tx.
    EXPECT_THROW(tx.exec("INSERT INTO users (usercode, username) VALUES (2, 'ivan')"), pqxx::unique_violation);
}

TEST_F(SchemaBehaviour, UserMenusFollowChangesAndDeletionsOfUsersAndMenus) {
    pqxx::connection c(m_connString);
    pqxx::work tx(c);
    tx.exec("INSERT INTO menus (id, name) VALUES (11, 'a'), (12, 'b')");
    tx.exec("INSERT INTO users (usercode, username) VALUES (5, 'u5'), (6, 'u6')");
    // The values are menu first, then user: (11, 5) is listed by rows() as "11:5".
    tx.exec("INSERT INTO user_menus VALUES (11, 5), (12, 5), (11, 6)");
    // Lists the pairs as menu:user in numeric order. string_agg over no rows gives NULL, which
    // coalesce turns into the "" expected at the end.
    auto rows = [&] {
        return Text(tx, "SELECT coalesce(string_agg(menu_id || ':' || user_id, ' ' ORDER BY menu_id, user_id), '') "
                        "FROM user_menus");
    };
    tx.exec("UPDATE menus SET id = 111 WHERE id = 11");
    EXPECT_EQ(rows(), "12:5 111:5 111:6");
    tx.exec("UPDATE users SET usercode = 55 WHERE usercode = 5");
    EXPECT_EQ(rows(), "12:55 111:6 111:55");
    // Removes 12:55 and 111:55 through the cascade and must leave the other user's 111:6.
    tx.exec("DELETE FROM users WHERE usercode = 55");
    EXPECT_EQ(rows(), "111:6");
    tx.exec("DELETE FROM menus WHERE id = 111");
    EXPECT_EQ(rows(), "");
    EXPECT_THROW(tx.exec("INSERT INTO user_menus VALUES (12, 99)"), pqxx::foreign_key_violation);
}

// libpqxx 6.4 keeps no SQLSTATE on its specific exception classes: tell them by type.
// A login role in one of the groups, dropped again at the end.
class GroupMember {
public:
    // Roles belong to the whole server and not to one database, so the process id and a counter
    // keep parallel test runs and several members in one process apart. The nontransaction commits
    // CREATE ROLE at once, which lets the new role log in straight away.
    GroupMember(const std::string& group, const std::string& db) {
        m_name = "zmt_member_" + std::to_string(::getpid()) + "_" + std::to_string(++s_counter);
        m_password = testsupport::ServicePassword() + "m";
        pqxx::connection c(testsupport::ServerConnString());
        pqxx::nontransaction tx(c);
        tx.exec("CREATE ROLE " + tx.quote_name(m_name) + " LOGIN PASSWORD " + tx.quote(m_password) + " IN ROLE " +
                tx.quote_name(group));
        // In libpq's keyword=value form the last of a repeated keyword wins, so these settings
        // override earlier ones. The values are not quoted and must hold no spaces.
        m_connString = testsupport::ServerConnString() + " user=" + m_name + " password=" + m_password +
                       " dbname=" + db;
    }
    // Exceptions are swallowed because one leaving a destructor would end the test program.
    // PostgreSQL refuses to drop a role that still owns objects, so a member must not leave any
    // behind.
    ~GroupMember() {
        try {
            pqxx::connection c(testsupport::ServerConnString());
            pqxx::nontransaction tx(c);
            tx.exec("DROP ROLE IF EXISTS " + tx.quote_name(m_name));
        } catch (...) {
        }
    }
    const std::string& connString() const { return m_connString; }

private:
    static int s_counter;
    std::string m_name, m_password, m_connString;
};
int GroupMember::s_counter = 0;

// Returns "ok", "denied" or the server's message, not a five-character code.
// insufficient_privilege derives from sql_error and so must be caught first. A failed connection
// is neither, and its exception reaches the test.
std::string SqlState(const std::string& connString, const std::string& sql) {
    try {
        pqxx::connection c(connString);
        pqxx::nontransaction tx(c);
        tx.exec(sql);
        return "ok";
    } catch (const pqxx::insufficient_privilege&) {
        return "denied";
    } catch (const pqxx::sql_error& e) {
        return e.what();
    }
}

TEST_F(SchemaBehaviour, SelectMembersReadEveryTableAndWriteNone) {
    GroupMember reader("Select", m_dbName);
    std::vector<std::pair<std::string, std::string>> tables;  // name, first column
    {
        pqxx::connection c(m_connString);
        pqxx::read_transaction tx(c);
        for (const auto& r : tx.exec("SELECT c.relname, a.attname FROM pg_class c JOIN pg_attribute a "
                                     "ON a.attrelid = c.oid AND a.attnum = 1 "
                                     "WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r' ORDER BY 1"))
            tables.emplace_back(r[0].as<std::string>(), r[1].as<std::string>());
    }
    // Without this stop, an empty list would let the loop below pass with nothing checked.
    ASSERT_EQ(tables.size(), 109u);

    pqxx::connection c(reader.connString());
    // With a nontransaction each statement stands alone. In a pqxx::work the first refusal would
    // abort the transaction, and the later statements would fail for that reason instead.
    pqxx::nontransaction tx(c);
    auto state = [&](const std::string& sql) -> std::string {
        try {
            tx.exec(sql);
            return "ok";
        } catch (const pqxx::insufficient_privilege&) {
            return "denied";
        } catch (const pqxx::sql_error& e) {
            return e.what();
        }
    };
    for (const auto& [t, col] : tables) {
        EXPECT_EQ(state("SELECT * FROM " + t + " LIMIT 1"), "ok") << t;
        // Rights are checked before any row is built or touched, so even a table with required
        // columns answers "denied" and not a NOT NULL error, and empty tables serve as well as
        // full ones.
        EXPECT_EQ(state("INSERT INTO " + t + " DEFAULT VALUES"), "denied") << t;
        EXPECT_EQ(state("UPDATE " + t + " SET " + col + " = " + col), "denied") << t;
        EXPECT_EQ(state("DELETE FROM " + t), "denied") << t;
        EXPECT_EQ(state("TRUNCATE " + t), "denied") << t;
    }
    // nextval needs USAGE or UPDATE on the sequence; the SELECT right that this group holds is not
    // enough.
    EXPECT_EQ(state("SELECT nextval('log_hist_loid_seq')"), "denied");
    EXPECT_EQ(state("CREATE TABLE planted (x integer)"), "denied");

    GroupMember client("Clients", m_dbName);
    // loid is left out, so its default calls nextval with the client's own rights: one insert
    // proves both the table and the sequence grant.
    EXPECT_EQ(SqlState(client.connString(), "INSERT INTO log_hist (query_string) VALUES ('x')"), "ok");
    EXPECT_EQ(SqlState(client.connString(), "CREATE TABLE planted (x integer)"), "denied");
}

TEST_F(SchemaBehaviour, RunningTheSchemaScriptAgainFailsAndChangesNothing) {
    pqxx::connection c(m_connString);
    {
        // The inner block ends this transaction before the next one opens, since a pqxx connection
        // allows only one transaction object at a time.
        pqxx::work tx(c);
        try {
            testsupport::RunScriptResource(tx, testsupport::kSchemaScriptId);
            FAIL() << "the second run succeeded";
        } catch (const pqxx::sql_error& e) {
            EXPECT_EQ(e.sqlstate(), "42P07");  // duplicate_table
            EXPECT_NE(std::string(e.what()).find("\"act\""), std::string::npos) << e.what();
        }
    }
    pqxx::read_transaction tx(c);
    // 109 tables, 54 primary-key indexes, 53 other indexes and 1 sequence make 217.
    EXPECT_EQ(Text(tx, "SELECT count(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace"), "217");
}

}  // namespace
