// The company database built by the schema script, compared both ways against the checked-in
// catalogue (data/schema_catalogue.txt): every table, column (position, type, NOT NULL, default),
// primary key, index, foreign key and function; then owner and rights of every object.
#include "tests/support/pg_fixture.h"
#include "tests/support/template_db.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using SchemaCatalogue = testsupport::CompanyDatabaseTest;

// Turns the expected and the real schema into sets of text lines and reports the lines found in
// only one of them; grants are compared the same way. ExpectedCatalogue and ActualCatalogue must
// word each kind of line identically, because a single differing space shows up as one missing and
// one unexpected line. The tests only read, inside read transactions. Split, which takes the data
// file apart, keeps empty parts, so "a,,b" cut at "," gives three; an empty separator would make
// it loop forever.
std::vector<std::string> Split(const std::string& s, const std::string& sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t next = s.find(sep, pos);
        out.push_back(s.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
        if (next == std::string::npos) return out;
        pos = next + sep.size();
    }
}

// The catalogue file as canonical lines, with the two rules PostgreSQL applies itself:
// primary-key columns are NOT NULL, and bigserial is bigint drawing from its own sequence.
std::set<std::string> ExpectedCatalogue() {
    // A fatal ASSERT cannot be used in a function that returns a value. If the file does not open,
    // the loop reads nothing, and the count of 109 tables in the test stops the run.
    std::ifstream in(std::string(ZMT_SERVER_TEST_DATA) + "/schema_catalogue.txt");
    EXPECT_TRUE(in) << "cannot open the catalogue data file";
    std::set<std::string> lines;
    std::set<std::string> pkColumns;  // "table.column"
    // Column lines wait until the whole file is read, because their NOT NULL depends on the
    // primary keys, and so the order of lines in the file does not matter.
    std::vector<std::string> columnLines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string kind, name;
        words >> kind >> name;
        if (kind == "table") {
            lines.insert("table " + name);
            std::string pk, pkName, pkCols;
            // Holds only when all three words follow the table name; a table without a primary key
            // gives just its table line.
            if (words >> pk >> pkName >> pkCols) {
                lines.insert("primarykey " + name + " " + pkName + " " + pkCols);
                for (const auto& c : Split(pkCols, ",")) pkColumns.insert(name + "." + c);
            }
        } else if (kind == "column") {
            columnLines.push_back(line);
        } else if (kind == "index") {
            // The file leaves out the access method, which ActualCatalogue reads from pg_am; an
            // index of another method therefore shows as a difference.
            lines.insert(line + " btree");
        } else {
            // Other kinds, such as foreign keys and functions, are taken as they stand, so the
            // file must already spell them exactly as ActualCatalogue does.
            lines.insert(line);
        }
    }
    for (const auto& l : columnLines) {
        // column <table> <pos> <name> | <type> | <notnull> | <default>
        auto parts = Split(l, " | ");
        // A column without a default still needs the last separator with its trailing space: then
        // the fourth part is an empty string. An editor that strips trailing blanks would leave
        // three parts.
        EXPECT_EQ(parts.size(), 4u) << l;
        if (parts.size() != 4) continue;
        // "column users 1 usercode" splits into four words, with the table at 1 and the name at 3.
        auto head = Split(parts[0], " ");
        const std::string& table = head[1];
        const std::string& column = head[3];
        std::string type = parts[1], notNull = parts[2], dflt = parts[3];
        if (pkColumns.count(table + "." + column)) notNull = "yes";
        // bigserial is only shorthand and never appears in the system catalogue. A bigserial
        // column loid of log_hist becomes bigint with the default
        // nextval('log_hist_loid_seq'::regclass), plus a line for the sequence.
        if (type == "bigserial") {
            type = "bigint";
            dflt = "nextval('" + table + "_" + column + "_seq'::regclass)";
            lines.insert("sequence " + table + "_" + column + "_seq");
        }
        lines.insert(parts[0] + " | " + type + " | " + notNull + " | " + dflt);
    }
    return lines;
}

// A subquery giving the column names for an array of column numbers, joined with commas. WITH
// ORDINALITY keeps their order within the key, which matters: an index on (a,b) is not one on
// (b,a).
const char* const kColumnsOf =
    "(SELECT string_agg(a.attname, ',' ORDER BY k.ord) FROM unnest(%KEYS%) WITH ORDINALITY k(attnum, ord) "
    "JOIN pg_attribute a ON a.attrelid = %REL% AND a.attnum = k.attnum)";

// Fills each placeholder once; 6 and 5 are the lengths of the placeholders and must change with
// them.
std::string ColumnsOf(const std::string& keys, const std::string& rel) {
    std::string s = kColumnsOf;
    s.replace(s.find("%KEYS%"), 6, keys);
    s.replace(s.find("%REL%"), 5, rel);
    return s;
}

// Translates the one-letter codes of pg_constraint. No action is stored as "a" and falls through
// to the last line, as would any unknown code.
std::string FkAction(const std::string& code) {
    if (code == "c") return "cascade";
    if (code == "r") return "restrict";
    if (code == "n") return "setnull";
    if (code == "d") return "setdefault";
    return "noaction";
}

// The same canonical lines, read from pg_catalog of the database.
std::set<std::string> ActualCatalogue(pqxx::transaction_base& tx) {
    std::set<std::string> lines;
    // Indexes are left to their own query below. Kinds other than tables and sequences are kept
    // with their letter, so a stray view appears as "relation v ..." and is not passed over.
    for (const auto& r : tx.exec("SELECT c.relkind, c.relname FROM pg_class c "
                                 "WHERE c.relnamespace = 'public'::regnamespace AND c.relkind <> 'i'")) {
        const std::string kind = r[0].as<std::string>(), name = r[1].as<std::string>();
        lines.insert((kind == "r" ? "table " : kind == "S" ? "sequence " : "relation " + kind + " ") + name);
    }
    // The position is counted with row_number because attnum keeps a gap where a column was
    // dropped. The window runs after the WHERE, so columns numbered 1, 2 and 4 come out as 1, 2
    // and 3. The LEFT JOIN keeps columns that have no default.
    for (const auto& r : tx.exec(
             "SELECT c.relname, row_number() OVER (PARTITION BY c.oid ORDER BY a.attnum), a.attname, "
             "format_type(a.atttypid, a.atttypmod), a.attnotnull, "
             "coalesce(pg_get_expr(d.adbin, d.adrelid), '') "
             "FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid "
             "LEFT JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum "
             "WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r' "
             "AND a.attnum > 0 AND NOT a.attisdropped")) {
        lines.insert("column " + r[0].as<std::string>() + " " + r[1].as<std::string>() + " " +
                     r[2].as<std::string>() + " | " + r[3].as<std::string>() + " | " +
                     (r[4].as<bool>() ? "yes" : "no") + " | " + r[5].as<std::string>());
    }
    // The LEFT JOIN keeps constraints that refer to no other table. Their last columns are NULL or
    // meaningless, so those are read only in the foreign-key branch.
    for (const auto& r : tx.exec("SELECT con.contype, con.conname, c.relname, " +
                                 ColumnsOf("con.conkey", "con.conrelid") + ", rc.relname, " +
                                 ColumnsOf("con.confkey", "con.confrelid") +
                                 ", con.confupdtype, con.confdeltype "
                                 "FROM pg_constraint con JOIN pg_class c ON c.oid = con.conrelid "
                                 "LEFT JOIN pg_class rc ON rc.oid = con.confrelid "
                                 "WHERE c.relnamespace = 'public'::regnamespace")) {
        const std::string type = r[0].as<std::string>();
        const std::string name = r[1].as<std::string>(), table = r[2].as<std::string>();
        if (type == "p") {
            lines.insert("primarykey " + table + " " + name + " " + r[3].as<std::string>());
        } else if (type == "f") {
            lines.insert("foreignkey " + name + " " + table + " " + r[3].as<std::string>() + " " +
                         r[4].as<std::string>() + " " + r[5].as<std::string>() + " " +
                         FkAction(r[6].as<std::string>()) + " " + FkAction(r[7].as<std::string>()));
        } else {
            // Unique and check constraints land here with their type letter, so one added to the
            // schema cannot go unnoticed.
            lines.insert("constraint " + type + " " + table + " " + name);
        }
    }
    // Primary-key indexes are skipped because the constraint line already covers them. indkey is
    // an int2vector and needs the cast before unnest can take it.
    for (const auto& r : tx.exec("SELECT ic.relname, c.relname, i.indisunique, " +
                                 ColumnsOf("i.indkey::int2[]", "i.indrelid") +
                                 ", am.amname, i.indexprs IS NOT NULL OR i.indpred IS NOT NULL "
                                 "FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid "
                                 "JOIN pg_class c ON c.oid = i.indrelid JOIN pg_am am ON am.oid = ic.relam "
                                 "WHERE c.relnamespace = 'public'::regnamespace AND NOT i.indisprimary")) {
        // An expression in an index has column number 0 and matches no column. If the index holds
        // nothing else, the list of names is NULL, hence the "" fallback; the suffix marks such
        // indexes and partial ones.
        lines.insert("index " + r[0].as<std::string>() + " " + r[1].as<std::string>() + " " +
                     (r[2].as<bool>() ? "unique" : "plain") + " " + r[3].as<std::string>("") + " " +
                     r[4].as<std::string>() + (r[5].as<bool>() ? " with-expression" : ""));
    }
    // Compares signature, result type, language, volatility and NULL handling, but not the body: a
    // changed body leaves these lines as they were.
    for (const auto& r : tx.exec("SELECT p.proname, pg_get_function_identity_arguments(p.oid), "
                                 "format_type(p.prorettype, NULL), l.lanname, p.provolatile, p.proisstrict "
                                 "FROM pg_proc p JOIN pg_language l ON l.oid = p.prolang "
                                 "WHERE p.pronamespace = 'public'::regnamespace")) {
        const std::string vol = r[4].as<std::string>();
        lines.insert("function " + r[0].as<std::string>() + " " + r[1].as<std::string>() + " | " +
                     r[2].as<std::string>() + " | " + r[3].as<std::string>() + " | " +
                     (vol == "i" ? "immutable" : vol == "s" ? "stable" : "volatile") + " | " +
                     (r[5].as<bool>() ? "strict" : "called"));
    }
    return lines;
}

// An empty result means only that a lies within b, so equality takes two calls with the arguments
// swapped. Returning text makes a failed test print the very lines that differ.
std::string Difference(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::string out;
    for (const auto& l : a)
        if (!b.count(l)) out += "  " + l + "\n";
    return out;
}

TEST_F(SchemaCatalogue, CatalogueMatchesTheTableDescriptionsBothWays) {
    const auto expected = ExpectedCatalogue();
    // The prefixes end with a space so that only the whole first word counts. Each matching
    // comparison adds 1.
    auto count = [&](const std::string& prefix) {
        size_t n = 0;
        for (const auto& l : expected) n += l.compare(0, prefix.size(), prefix) == 0;
        return n;
    };
    // The transcription itself: 109 tables, 54 primary keys, 53 indexes, 2 foreign keys, 4 functions.
    ASSERT_EQ(count("table "), 109u);
    EXPECT_EQ(count("primarykey "), 54u);
    EXPECT_EQ(count("index "), 53u);
    EXPECT_EQ(count("foreignkey "), 2u);
    EXPECT_EQ(count("function "), 4u);
    EXPECT_EQ(count("column "), 1199u);

    pqxx::connection c(m_connString);
    pqxx::read_transaction tx(c);
    const auto actual = ActualCatalogue(tx);
    EXPECT_EQ(Difference(expected, actual), "") << "expected but missing from the database";
    EXPECT_EQ(Difference(actual, expected), "") << "in the database but not expected";
}

// Privileges as "object grantee privilege" lines; PUBLIC is grantee 0.
std::set<std::string> Grants(pqxx::transaction_base& tx, const std::string& catalog, const std::string& acl,
                             const std::string& name, const std::string& where) {
    std::set<std::string> out;
    // name, acl and where are pasted in as SQL and must use the alias given in catalog; g and a
    // are taken here. PUBLIC has no row in pg_roles, so the LEFT JOIN yields NULL and coalesce
    // names it. An object with a NULL access list gives no rows at all, and its rights then count
    // as missing.
    for (const auto& r : tx.exec("SELECT " + name + ", coalesce(g.rolname, 'PUBLIC'), a.privilege_type FROM " +
                                 catalog + " CROSS JOIN LATERAL aclexplode(" + acl +
                                 ") a LEFT JOIN pg_roles g ON g.oid = a.grantee WHERE " + where))
        out.insert(r[0].as<std::string>() + " " + r[1].as<std::string>() + " " + r[2].as<std::string>());
    return out;
}

TEST_F(SchemaCatalogue, ServiceRoleOwnsEverythingAndGroupsHaveTheirRights) {
    pqxx::connection c(m_connString);
    pqxx::read_transaction tx(c);

    EXPECT_EQ(tx.exec1("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = current_database()")[0]
                  .as<std::string>(),
              "tavik_admin");
    // There is no filter on relkind, so indexes and sequences are checked along with the tables.
    EXPECT_EQ(tx.exec("SELECT relname FROM pg_class WHERE relnamespace = 'public'::regnamespace "
                      "AND pg_get_userbyid(relowner) <> 'tavik_admin'")
                  .size(),
              0u);
    EXPECT_EQ(tx.exec("SELECT proname FROM pg_proc WHERE pronamespace = 'public'::regnamespace "
                      "AND pg_get_userbyid(proowner) <> 'tavik_admin'")
                  .size(),
              0u);

    // Tables: ALL for tavik_admin and "Clients", SELECT for "Select", nothing for anyone else.
    const char* const kAll[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "TRUNCATE", "REFERENCES", "TRIGGER"};
    // Seven rights for each of two grantees and one for "Select" make 15 lines a table, 1635 in
    // all. The owner is listed too, because its rights stand in the access list once any grant has
    // been made.
    std::set<std::string> expected;
    const auto tables = tx.exec("SELECT relname FROM pg_class WHERE relnamespace = 'public'::regnamespace "
                                "AND relkind = 'r'");
    ASSERT_EQ(tables.size(), 109u);
    for (const auto& t : tables) {
        const std::string name = t[0].as<std::string>();
        for (const char* p : kAll) {
            expected.insert(name + " tavik_admin " + p);
            expected.insert(name + " Clients " + p);
        }
        expected.insert(name + " Select SELECT");
    }
    const std::string inPublic = "c.relnamespace = 'public'::regnamespace";
    const auto tableGrants = Grants(tx, "pg_class c", "c.relacl", "c.relname", inPublic + " AND c.relkind = 'r'");
    EXPECT_EQ(Difference(expected, tableGrants), "") << "missing rights";
    EXPECT_EQ(Difference(tableGrants, expected), "") << "unexpected rights";

    // The sequence of log_hist: SELECT for "Select", ALL for "Clients".
    const auto seq = Grants(tx, "pg_class c", "c.relacl", "c.relname", inPublic + " AND c.relkind = 'S'");
    // Compared as a whole set, so grants on a second sequence would fail here as well.
    const std::set<std::string> expectedSeq = {
        "log_hist_loid_seq Clients SELECT",     "log_hist_loid_seq Clients UPDATE",
        "log_hist_loid_seq Clients USAGE",      "log_hist_loid_seq Select SELECT",
        "log_hist_loid_seq tavik_admin SELECT", "log_hist_loid_seq tavik_admin UPDATE",
        "log_hist_loid_seq tavik_admin USAGE"};
    EXPECT_EQ(seq, expectedSeq);

    // The public schema: PUBLIC may use it but not create in it.
    const auto schema = Grants(tx, "pg_namespace n", "n.nspacl", "n.nspname", "n.nspname = 'public'");
    // Only these three lines are checked, not the whole set. The missing CREATE for PUBLIC matters
    // to the behaviour tests, where members of both groups are refused a new table.
    EXPECT_TRUE(schema.count("public PUBLIC USAGE"));
    EXPECT_FALSE(schema.count("public PUBLIC CREATE"));
    EXPECT_TRUE(schema.count("public tavik_admin CREATE"));
}

}  // namespace
