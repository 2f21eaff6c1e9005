// The extra-column pass: column values and journal rows applied last, and the records a
// hostile sender could write, none of which may change anything.
#include <gtest/gtest.h>

#include "oldformat/protocol_columns.h"
#include "tests/protocol_accept/accept_fixture.h"

namespace accepttest {
namespace {

// Condition text naming the one invoice OneInvoice() writes, by its whole key of date, number and
// stock code. The 7700 record carries the date without a time and this text carries midnight, and
// both have to mean the same row. Change the record and this text together, or the records that
// use it no longer find the invoice.
const char kInvoiceKey[] = "date='2024-03-05 00:00:00' AND invoicenumber='123' AND stockcode='S1'";
// The stock row needs five columns, because an item is told apart from others of its document by
// article and row number. The row number stands unquoted here;
// KeyLiteralsInOtherFormsNameTheSameRow varies that form.
const char kItemKey[] =
    "date='2024-04-01 00:00:00' AND stocknumber='R1' AND stockcode='S1' AND articlecode='A1' AND rownumber=1";

// Gives each test its own copy of a small file that is acceptable as it stands: one invoice, one
// stock receipt and one item of that receipt. It carries no extra-column record, so whatever the
// 3050 pass does in a test comes from records the test adds itself.
OldFormatBuilder OneInvoice() {
    OldFormatBuilder b;
    b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", "123"}, {"stockCode", "S1"}, {"total", 1.0}});
    b.Add(8300, {{"date", "2024-04-01"}, {"stockNumber", "R1"}, {"stockCode", "S1"}});
    // Quantity and price lie on either side of 1 on purpose: 0.5 is read back as 0.500000000000000
    // and 12.5 as 12.500000, so one row shows both ways a number is written.
    b.Add(8305, {{"date", "2024-04-01"}, {"stockNumber", "R1"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                 {"rowNumber", 1}, {"quantity", 0.5}, {"price", 12.5}});
    return b;
}

// All records go into one file and are accepted in one run, so the expected strings show the state
// after the last of them. Keys rise in the order of adding, so file order and key order agree on
// which record is the last one for a column.
TEST_F(AcceptTest, ExtraColumnsSetValuesAndAddJournalRows) {
    OldFormatBuilder b = OneInvoice();
    int key = 0;
    // Fills both strvalue and fvalue whatever the kind; the kind decides which one counts, 0 for
    // the text and 1 for the number. The key counter is captured by reference, so it moves on with
    // each call and the journal rows added later continue from it.
    auto set = [&](const char* table, const char* column, int kind, const std::string& where, const char* text,
                   double number) {
        // A condition longer than 255 characters continues in "reserved". For the padded one, the
        // date part takes 26 characters and 229 of the 250 spaces fill up the first field, so the
        // rest starts with 21 spaces before AND. If the second field were ignored, only the date
        // would be left of the key.
        const std::string w = where.substr(0, 255), rest = where.size() > 255 ? where.substr(255) : "";
        b.Add(3050, {{"key", key++}, {"tablename", table}, {"colname", column}, {"valkind", kind}, {"strwhere", w},
                     {"reserved", rest}, {"strvalue", text}, {"fvalue", number}});
    };
    // The same column of the same row twice: the last record wins.
    set("invoice", "osnovanie", 0, kInvoiceKey, "first", 0);
    set("invoice", "osnovanie", 0, kInvoiceKey, "It's \\ ок", 0);
    // A condition of 300 characters arrives split after its 255th.
    std::string padded = "date='2024-03-05 00:00:00'" + std::string(250, ' ') + "AND invoicenumber='123' AND stockcode='S1'";
    set("invoice", "ipaydays", 1, padded, "", 0.5);
    set("invoice", "addtype", 1, kInvoiceKey, "", 1.0);
    set("invoice", "currencysum", 1, kInvoiceKey, "", -0.25);
    set("stockitem", "typeofstockitem", 1, kItemKey, "", 3.0);
    // Journal rows of documents the file carries, with and without a column list.
    b.Add(3050, {{"key", key++}, {"valkind", 2},
                 {"strwhere", "INSERT INTO dnevvhcon (date,purchasenumber,stockcode,partida) VALUES "
                              "('2024-03-05','123','S1','a;b''c');"}});
    // With no column list the values go by the table's column order: date, purchase number,
    // article code, stock code, row number. The columns after the fifth get nothing, which is why
    // partida is read back as null below.
    b.Add(3050, {{"key", key++}, {"valkind", 2},
                 {"strwhere", "INSERT INTO dnevvhcon VALUES ('2024-04-01 00:00:00','R1',NULL,'S1','4');"}});
    Accept(b);

    // Magnitudes below 1 travel in exponent form with 14 decimals, others with "%f".
    EXPECT_EQ(Value("SELECT osnovanie || '|' || ipaydays || '|' || addtype || '|' || currencysum FROM invoice"),
              "It's \\ ок|0.500000000000000|1|-0.250000000000000");
    // The stock type was sent as 3.0 and comes back as 3, since its column holds whole numbers.
    EXPECT_EQ(Value("SELECT quantity || '|' || price || '|' || typeofstockitem FROM stockitem"),
              "0.500000000000000|12.500000|3");
    // In SQL a NULL joined with || makes the whole text NULL, and string_agg would then drop the
    // row, so each column that may be NULL goes through coalesce. The first row also shows that a
    // semicolon inside quotes does not end the statement and that a doubled quote is stored as
    // one.
    EXPECT_EQ(Value("SELECT string_agg(purchasenumber || '|' || coalesce(articlecode, 'null') || '|' || "
                    "coalesce(stockcode, 'null') || '|' || coalesce(rownumber::text, 'null') || '|' || "
                    "coalesce(partida, 'null'), ',' ORDER BY date) FROM dnevvhcon"),
              "123|null|S1|null|a;b'c,R1|null|S1|4|null");
}

// A key literal in any form its column's type reads names the same row as the writer's own
// form: the records below set one column of one stock row, the last one winning.
TEST_F(AcceptTest, KeyLiteralsInOtherFormsNameTheSameRow) {
    OldFormatBuilder b = OneInvoice();
    // The forms vary a date without a time, without seconds, and with T and milliseconds; a row
    // number with a leading zero, quoted with a sign, and with a decimal part; and lastly the
    // order and letter case of the names.
    const char* const wheres[] = {
        kItemKey,
        "date='2024-04-01' AND stocknumber='R1' AND stockcode='S1' AND articlecode='A1' AND rownumber=01",
        "date='2024-04-01 00:00' AND stocknumber='R1' AND stockcode='S1' AND articlecode='A1' AND rownumber='+1'",
        "date='2024-04-01T00:00:00.000' AND stocknumber='R1' AND stockcode='S1' AND articlecode='A1' AND "
        "rownumber=1.0",
        "ROWNUMBER=1 and date='2024-04-01 00:00:00' AND StockNumber='R1' AND stockcode='S1' AND articlecode='A1'",
    };
    int key = 0;
    // A braced list is evaluated from left to right, so "key" reads the counter before fvalue
    // raises it. The records therefore have keys 0 to 4 and values 1 to 5.
    for (const char* where : wheres)
        b.Add(3050, {{"key", key}, {"tablename", "stockitem"}, {"colname", "typeofstockitem"}, {"valkind", 1},
                     {"strwhere", where}, {"fvalue", 1.0 + key++}});
    Accept(b);
    // With a single row, max() is simply its value: 5 comes from the fifth record, and the count
    // of 1 shows that no form led to a second row.
    EXPECT_EQ(Value("SELECT count(*) || '|' || max(typeofstockitem) FROM stockitem"), "1|5");
}

// One record that has to be refused. The name becomes part of the gtest case name, so it must be
// unique and made of letters and digits. For kind 2 the table and column stay empty.
struct HostileRecord {
    const char* name;
    const char* table;
    const char* column;
    int kind;
    // A condition on the row for a column value, or the whole statement when the kind is 2.
    const char* where;
};

// AcceptTest is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class HostileRecordTest : public AcceptTest, public ::testing::WithParamInterface<HostileRecord> {};

// Every record here was once turned into SQL; now each makes the file unacceptable before
// anything is written, and the database and the session stay as they were.
TEST_P(HostileRecordTest, IsRefusedWithTheDatabaseAndTheSessionUnchanged) {
    const HostileRecord& h = GetParam();
    // These two rows are what several cases try to change or remove, so they must exist beforehand
    // for the checks at the end to show anything.
    Sql("INSERT INTO users (usercode, name, username, spassword, userposition) VALUES (3, 'Мая', 'maya', 'd', 2)");
    Sql("INSERT INTO finishstock (datefinishing, finishnumber) VALUES ('2020-01-01', '1')");
    OldFormatBuilder b = OneInvoice();
    // An acceptable record comes first, with key 0. The exception must name key 1, and this
    // record's invoice must be missing too, which shows that the file is refused as a whole and
    // not from the bad record on.
    b.Add(3050, {{"key", 0}, {"tablename", "invoice"}, {"colname", "osnovanie"}, {"valkind", 0},
                 {"strwhere", kInvoiceKey}, {"strvalue", "harmless"}});
    b.Add(3050, {{"key", 1}, {"tablename", h.table}, {"colname", h.column}, {"valkind", h.kind}, {"strwhere", h.where},
                 {"strvalue", "x"}, {"fvalue", 1.0}});
    try {
        Accept(b);
        // Reaching this line marks the test as failed but does not leave it, so the checks below
        // still run and show what the accepted record changed.
        ADD_FAILURE() << "accepted";
    } catch (const protocol_accept::UnsafeRecord& e) {
        EXPECT_EQ(e.Key(), 1);
        EXPECT_FALSE(e.Reason().empty());
    }
    // Counts cannot be negative, so a sum of 0 means that each table is empty.
    EXPECT_EQ(Count("invoice") + Count("stockitem") + Count("dnevvhcon"), 0);
    // One string covers a removed user, an added one and a changed position; with no users left,
    // string_agg would give NULL.
    EXPECT_EQ(Value("SELECT string_agg(usercode || username || userposition, ',') FROM users"), "3maya2");
    EXPECT_EQ(Value("SELECT datefinishing FROM finishstock"), "2020-01-01 00:00:00");
    // The set_config case passes false as its last argument, which makes a setting outlast its
    // transaction, so a rollback alone is not what this check should rest on.
    EXPECT_EQ(Value("SHOW standard_conforming_strings"), "on");
}

// Many cases differ from an acceptable record in one respect, so that a refusal points to one
// rule: InvoicesZeroed has the full, correct key and only its column is not allowed, and
// ValueKindOfAnotherColumn sends osnovanie as a number. Keep new cases that narrow.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileRecordTest,
    ::testing::Values(
        HostileRecord{"CommentEndedByCarriageReturn", "invoice", "osnovanie", 0,
                      "date='2024-03-05 00:00:00' AND invoicenumber='123' AND stockcode='S1' --\r; UPDATE users SET "
                      "userposition=1; --"},
        HostileRecord{"DollarQuoteAfterCyrillic", "invoice", "osnovanie", 0,
                      "date='2024-03-05 00:00:00' AND invoicenumber='123' AND stockcode='S1' AND ж$q$=$q$; DELETE "
                      "FROM users; SELECT $q$"},
        HostileRecord{"SettingTurnedOff", "invoice", "osnovanie", 0,
                      "date='2024-03-05 00:00:00' AND invoicenumber='123' AND "
                      "stockcode=set_config('standard_conforming_strings','off',false)"},
        HostileRecord{"OtherSessionsEnded", "invoice", "osnovanie", 0,
                      "date='2024-03-05 00:00:00' AND invoicenumber='123' AND stockcode='S1' AND "
                      "pg_terminate_backend(pg_backend_pid()) IS NULL"},
        HostileRecord{"CommitAndDrop", "invoice", "osnovanie", 0,
                      "date='2024-03-05 00:00:00' AND invoicenumber='123' AND stockcode='S1'; COMMIT; DROP TABLE "
                      "finishstock"},
        HostileRecord{"WhereTrue", "invoice", "osnovanie", 0, "true"},
        HostileRecord{"KeyOrTrue", "invoice", "osnovanie", 0,
                      "date='2024-03-05 00:00:00' AND invoicenumber='123' AND stockcode='S1' OR true"},
        HostileRecord{"PartOfTheKey", "invoice", "osnovanie", 0, "invoicenumber='123'"},
        HostileRecord{"KeyComparedWithAColumn", "invoice", "osnovanie", 0,
                      "date=date AND invoicenumber='123' AND stockcode='S1'"},
        HostileRecord{"KeyNamedTwice", "invoice", "osnovanie", 0,
                      "date='2024-03-05 00:00:00' AND invoicenumber='123' AND invoicenumber='124'"},
        HostileRecord{"EscapeString", "invoice", "osnovanie", 0,
                      "date='2024-03-05 00:00:00' AND invoicenumber=E'\\'' AND stockcode='S1'"},
        HostileRecord{"ClosingMoved", "finishstock", "datefinishing", 0, "finishnumber='1'"},
        HostileRecord{"InvoicesZeroed", "invoice", "total", 1,
                      "date='2024-03-05 00:00:00' AND invoicenumber='123' AND stockcode='S1'"},
        HostileRecord{"UserMadeAdministrator", "users", "userposition", 1, "usercode=3"},
        HostileRecord{"RightsGranted", "user_menus", "menuright", 1, "true"},
        HostileRecord{"SystemCatalog", "pg_settings", "setting", 0, "name='x'"},
        HostileRecord{"ValueKindOfAnotherColumn", "invoice", "osnovanie", 1,
                      "date='2024-03-05 00:00:00' AND invoicenumber='123' AND stockcode='S1'"},
        HostileRecord{"PasswordsCopied", "", "", 2, "INSERT INTO dnevvhcon (partida) SELECT spassword FROM users;"},
        HostileRecord{"InsertThenCommit", "", "", 2,
                      "INSERT INTO dnevvhcon (partida) VALUES ('x'); COMMIT; DROP TABLE finishstock;"},
        HostileRecord{"FunctionAsValue", "", "", 2, "INSERT INTO dnevvhcon (partida) VALUES (current_user);"},
        HostileRecord{"JournalColumnUnknown", "", "", 2, "INSERT INTO dnevvhcon (userposition) VALUES ('1');"},
        HostileRecord{"OtherTable", "", "", 2, "INSERT INTO users (usercode, username, userposition) VALUES (9, 'x', 1);"},
        HostileRecord{"Delete", "", "", 2, "DELETE FROM invoice;"},
        HostileRecord{"UnknownKind", "invoice", "osnovanie", 7,
                      "date='2024-03-05 00:00:00' AND invoicenumber='123' AND stockcode='S1'"}),
    [](const ::testing::TestParamInfo<HostileRecord>& info) { return std::string(info.param.name); });

// Unlike a HostileRecord, such a record is well formed and names a column that may be set; only
// its value does not fit the column's type. It is therefore expected to end in RecordFailure,
// carrying the server's message, and not in UnsafeRecord.
struct OverRange {
    const char* name;
    const char* table;
    const char* column;
    int kind;
    const char* where;  // empty: a journal row (the statement in `text`)
    // The value for kind 0; number is the value for kind 1.
    const char* text;
    double number;
    // Looked for as a part of the message, so a case may give just the beginning, as
    // TextPastItsLength does by stopping at the column name.
    const char* named;   // what the message names of the row
    const char* server;  // the server's word for the value
};

class OverRangeTest : public AcceptTest, public ::testing::WithParamInterface<OverRange> {};

// A value its column cannot take: refused with nothing written, naming the extra-column record,
// the row it sets and its document, whether the pass sends it with many others or alone.
TEST_P(OverRangeTest, IsRefusedNamingTheRecordAndItsDocument) {
    const OverRange& o = GetParam();
    OldFormatBuilder b = OneInvoice();
    // Gives the case that sets article.bdnevvhcon a row to work on; the final count includes
    // article, so this row must be gone as well.
    b.Add(7100, {{"articleCode", "A1"}, {"name", "Стока"}});
    // Values the columns take, before and after it, in the same statements when batched.
    b.Add(3050, {{"key", 0}, {"tablename", "invoice"}, {"colname", "osnovanie"}, {"valkind", 0},
                 {"strwhere", kInvoiceKey}, {"strvalue", "fine"}});
    // An empty string starts with its terminating zero, so this tells a condition from a journal
    // row.
    if (o.where[0])
        b.Add(3050, {{"key", 1}, {"tablename", o.table}, {"colname", o.column}, {"valkind", o.kind},
                     {"strwhere", o.where}, {"strvalue", o.text}, {"fvalue", o.number}});
    else
        b.Add(3050, {{"key", 1}, {"valkind", 2}, {"strwhere", o.text}});
    b.Add(3050, {{"key", 2}, {"valkind", 2},
                 {"strwhere", "INSERT INTO dnevvhcon (date,purchasenumber,stockcode) VALUES ('2024-04-01 00:00:00','R1','S1');"}});
    try {
        Accept(b);
        ADD_FAILURE() << "accepted";
    } catch (const protocol_accept::RecordFailure& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("Таблица 3050"), std::string::npos) << what;
        // The colon is part of the search, so a message about record 10 or 12 would not match.
        EXPECT_NE(what.find("запис 1:"), std::string::npos) << what;
        EXPECT_NE(what.find(o.named), std::string::npos) << what;
        // The expected words are English, so the cases hold only while the server sends its
        // messages in that language.
        EXPECT_NE(what.find(o.server), std::string::npos) << what;
        EXPECT_FALSE(e.query().empty());
    }
    EXPECT_EQ(Count("invoice") + Count("stockitem") + Count("stockreceipt") + Count("dnevvhcon") + Count("article"), 0);
}

// The values lie outside their types: smallint ends at 32767 and -32768, integer at 2147483647,
// the place has 35 characters for a column of 32, the code 5 for a column of 4, and February 2024
// has 29 days.
INSTANTIATE_TEST_SUITE_P(
    Types, OverRangeTest,
    ::testing::Values(
        OverRange{"SmallintOfADocument", "invoice", "addtype", 1, kInvoiceKey, "", 100000.0,
                  "Ф-ра продажба: invoice.addtype = 100000.000000, date 2024-03-05 00:00:00, invoicenumber 123, stockcode S1",
                  "smallint out of range"},
        OverRange{"SmallintOfAnArticle", "article", "bdnevvhcon", 1, "articlecode='A1'", "", -40000.0,
                  "article.bdnevvhcon = -40000.000000, articlecode A1", "smallint out of range"},
        OverRange{"IntegerOfAnItem", "stockitem", "typeofstockitem", 1, kItemKey, "", 3e9,
                  "Складова р-ка: stockitem.typeofstockitem = 3000000000.000000, date 2024-04-01 00:00:00, stocknumber R1",
                  "integer out of range"},
        OverRange{"TextPastItsLength", "invoice", "dealplace", 0, kInvoiceKey, "София, бул. Витоша 1, вход Б, ет. 4",
                  0, "Ф-ра продажба: invoice.dealplace", "character varying(32)"},
        OverRange{"ShortCode", "invoice", "col8type", 0, kInvoiceKey, "12345", 0, "invoice.col8type = 12345",
                  "character varying(4)"},
        OverRange{"DateThatIsNot", "invoice", "dateofevent", 0, kInvoiceKey, "2024-02-30", 0,
                  "invoice.dateofevent = 2024-02-30", "out of range"},
        OverRange{"BooleanThatIsNot", "stockitem", "nodiscount", 0, kItemKey, "x", 0, "stockitem.nodiscount = x, date",
                  "boolean"},
        OverRange{"JournalRowNumber", "", "", 2, "",
                  "INSERT INTO dnevvhcon (date,purchasenumber,stockcode,rownumber) VALUES "
                  "('2024-04-01 00:00:00','R1','S1','99999999999');",
                  0, "dnevvhcon, date 2024-04-01 00:00:00, purchasenumber R1, stockcode S1", "integer"}),
    [](const ::testing::TestParamInfo<OverRange>& info) { return std::string(info.param.name); });

// The run sets what its quoting relies on; a session left with other settings does not change
// what arrives.
TEST_F(AcceptTest, SessionSettingsLeftBehindDoNotChangeTheStoredTexts) {
    // With this setting off, a backslash in an ordinary literal starts an escape.
    Sql("SET standard_conforming_strings = off; SET DateStyle = 'SQL, DMY'");
    OldFormatBuilder b;
    // The name is C:\new\table, chosen because \n and \t would turn into a line break and a tab if
    // the backslashes were read as escapes.
    b.Add(7300, {{"customerCode", "K1"}, {"name", "C:\\new\\table"}});
    b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", "1"}, {"stockCode", "S1"}, {"total", 1.0}});
    Accept(b);
    // Reading back depends on the session too: under SQL, DMY the date would be printed as
    // 05/03/2024 00:00:00 and the comparison below would fail although the stored value is right.
    Sql("SET standard_conforming_strings = on; SET DateStyle = 'ISO, YMD'");
    EXPECT_EQ(Value("SELECT name FROM customer"), "C:\\new\\table");
    EXPECT_EQ(Value("SELECT date FROM invoice"), "2024-03-05 00:00:00");
}

// The list is the importer's whole vocabulary: every name in it is a column of the company
// schema, and no record may set a column of its own row's key.
TEST_F(AcceptTest, EveryListedColumnAndKeyIsInTheSchema) {
    // Only reads, so the transaction is left to end without a commit.
    pqxx::work tx(*m_conn);
    // The names are compared exactly, and the schema keeps unquoted names in lower case, so an
    // entry with a capital letter counts as missing.
    auto exists = [&](const std::string& table, const std::string& column) {
        return !tx.exec_params("SELECT 1 FROM information_schema.columns WHERE table_schema = 'public' AND "
                               "table_name = $1 AND column_name = $2",
                               table, column)
                    .empty();
    };
    for (const protocol_columns::Table& t : protocol_columns::Tables()) {
        for (const char* k : t.key) EXPECT_TRUE(exists(t.name, k)) << t.name << "." << k;
        for (const protocol_columns::Column& c : t.columns) {
            EXPECT_TRUE(exists(t.name, c.name)) << t.name << "." << c.name;
            // Compares the letters; a plain != on two char pointers would compare addresses and
            // could let a key column through.
            for (const char* k : t.key) EXPECT_STRNE(k, c.name) << t.name;
        }
    }
}

// A journal row carried twice lands once; two that differ only in NULL against an empty text
// are two rows.
TEST_F(AcceptTest, CarriedJournalRowsDifferingInNullAndEmptyBothLand) {
    OldFormatBuilder b = OneInvoice();
    // These are pieces of SQL pasted into the statement, so NULL is the keyword and not a text.
    // The last two make identical statements under different keys, so a repeat has to be
    // recognised by the row's content.
    const char* const rows[] = {"NULL", "''", "''"};
    int key = 0;
    for (const char* partida : rows)
        b.Add(3050, {{"key", key++}, {"valkind", 2},
                     {"strwhere", std::string("INSERT INTO dnevvhcon (date,purchasenumber,stockcode,partida) VALUES "
                                              "('2024-03-05','123','S1',") + partida + ");"}});
    Accept(b);
    // Three records leave two rows: NULL is shown as "null" and sorted first, and the empty text
    // adds nothing after the comma, which gives "2:null,".
    EXPECT_EQ(Value("SELECT count(*) || ':' || string_agg(coalesce(partida, 'null'), ',' ORDER BY partida NULLS FIRST) "
                    "FROM dnevvhcon"),
              "2:null,");
}

}  // namespace
}  // namespace accepttest
