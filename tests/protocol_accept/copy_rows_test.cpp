// Rows of plain tables reach the server by COPY in a batched run: texts arrive exactly as the
// file holds them whatever they contain, and a row the server refuses is still named, by the
// run replayed one statement at a time, with nothing written.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "protocol_accept/importer_internal.h"
#include "tests/protocol_accept/accept_fixture.h"

namespace accepttest {
namespace {

constexpr int kEntries = 120;  // enough rows of one table for COPY

// A text as an SQL literal.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string When(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-03-05 %02d:%02d:00", i / 60, i % 60);
    return text;
}

// Texts that COPY's own format would read otherwise if they were passed on as they are.
const std::vector<std::string>& AwkwardTexts() {
    static const std::vector<std::string> texts = {
        "a\\b",     "\\N",        "\\.",        "tab\there", "line\nbreak", "cr\rend", "апостроф's",
        "''",       "",           "  blanks  ", "NULL",      "\\\\",        "end\\",   "\\t not a tab",
    };
    return texts;
}

// One entry with one journal row each, numbered from `first`.
OldFormatBuilder Entries(int first, const std::function<std::string(int)>& partName) {
    OldFormatBuilder b;
    for (int i = 0; i < kEntries; ++i) {
        b.Add(1200, {{"date", When(i)}, {"number", first + i}, {"text", "запис"}, {"itemSum", 0.0}});
        b.Add(1205, {{"date", When(i)}, {"number", first + i}, {"bill", "411"}, {"rowNumber", 1},
                     {"sum", -0.0}, {"partName", partName(i)}});
    }
    return b;
}

// A file per text: a text COPY cannot read makes the run fall back to statements, which would
// hide one that COPY reads as another.
TEST_F(AcceptTest, TextsOfManyRowsArriveExactly) {
    const auto& texts = AwkwardTexts();
    for (size_t k = 0; k < texts.size(); ++k) {
        SCOPED_TRACE(texts[k]);
        const int first = 1000 * static_cast<int>(k + 1);
        Accept(Entries(first, [&](int) { return texts[k]; }));
        EXPECT_EQ(Count("hron", "number BETWEEN " + std::to_string(first) + " AND " + std::to_string(first + 999)),
                  kEntries);
        EXPECT_EQ(Count("hron", "number BETWEEN " + std::to_string(first) + " AND " + std::to_string(first + 999) +
                                    " AND partname = " + Quoted(texts[k])),
                  kEntries);
    }
    // A negative zero stored as the number zero, as one row alone would store it.
    EXPECT_EQ(Value("SELECT string_agg(DISTINCT sum::text, ',') FROM hron"), "0.000000");
}

// The refused row is named by its record and shown alone; no row of the table stays.
TEST_F(AcceptTest, ARowRefusedAmongManyIsNamed) {
    Sql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.number = 1077 THEN "
        "RAISE EXCEPTION 'value out of range' USING ERRCODE = 'numeric_value_out_of_range'; END IF; RETURN NEW; END $$");
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON hron FOR EACH ROW EXECUTE FUNCTION refuse()");
    try {
        Accept(Entries(1000, [](int i) { return "ред " + std::to_string(i); }));
        ADD_FAILURE() << "accepted";
    } catch (const protocol_accept::RecordFailure& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Таблица 1205", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("number 1077"), std::string::npos) << e.what();
        EXPECT_NE(e.query().find("'ред 77'"), std::string::npos) << e.query();
        EXPECT_EQ(e.query().find("'ред 76'"), std::string::npos) << e.query();
        EXPECT_EQ(e.sqlstate(), "22003");
    }
    EXPECT_EQ(Count("hron"), 0);
    EXPECT_EQ(Count("items"), 0);
}

// Headers whose INSERT names its columns (an extra column set, the ones before it in the table
// not): each value lands in its own column when the rows go by COPY.
TEST_F(AcceptTest, NamedColumnsOfManyHeadersLandInTheirOwnColumns) {
    OldFormatBuilder b;
    for (int i = 0; i < kEntries; ++i) {
        const std::string n = "N" + std::to_string(i);
        b.Add(7700, {{"date", When(i)}, {"invoiceNumber", n}, {"stockCode", "S1"}, {"total", 1.0}});
        const std::string where = "date='" + When(i) + "' AND invoicenumber='" + n + "' AND stockcode='S1'";
        // A short text: it would fit the text columns before its own.
        b.Add(3050, {{"key", i}, {"tablename", "invoice"}, {"colname", "paymentnumber"}, {"valkind", 0},
                     {"strwhere", where}, {"strvalue", "P" + std::to_string(i)}});
    }
    Accept(b);
    EXPECT_EQ(Count("invoice"), kEntries);
    EXPECT_EQ(Count("invoice", "paymentnumber = 'P' || substr(invoicenumber, 2) AND col8type IS NULL AND subgentype "
                               "IS NULL AND ipaydays IS NULL AND total = 1"),
              kEntries);
}

// Whatever a plain INSERT's row holds, a row sent by COPY stores the same, or goes as the
// INSERT: every value form the statements use, into every kind of column, against the server.
TEST_F(AcceptTest, CopyStoresWhatTheInsertStores) {
    const char* const types[] = {"text",    "character varying(5)", "integer",   "smallint",
                                 "bigint",  "numeric",              "numeric(10,0)", "numeric(6,2)",
                                 "boolean", "timestamp without time zone", "double precision", "real"};
    const char* const values[] = {"'x'",       "''",        "NULL",     "5",         "-5",          "007",
                                  "1.5",       "-1.25",     "-0.000000", "0.000000", "2.675000",    "1e-05",
                                  "1.00000000000000e-05",  "100000",   "12345678901", "TRUE",     "false",
                                  "'a\\b'",   "'  '",      "'tab\there'", "'2024-03-05 10:00:00'", "'abcdef'",
                                  "'1.5'",     "'t'",       "-",        "'it''s'",   "'x'::text",   "1.5e",
                                  "'  abc  '", "'12345   '",
                                  // Casts the folded values carry.
                                  "'30.000000'::numeric", "'2.5'::numeric", "'-2.5'::numeric", "'0.499999'::numeric",
                                  "'-0.5'::numeric", "'99999.5'::numeric", "'32767.4'::numeric", "'32767.5'::numeric",
                                  "'9.9'::numeric", "'.5'::numeric", "'x'::numeric", "'1e3'::numeric",
                                  "'x'::character varying", "'abcdef'::character varying", "'1.5'::text",
                                  "'5'::integer", "'2024-03-05'::timestamp"};
    int copied = 0;
    for (const char* type : types) {
        for (const char* value : values) {
            SCOPED_TRACE(std::string(type) + " <- " + value);
            // What the INSERT stores, or that it refuses.
            std::string inserted;
            try {
                pqxx::work tx(*m_conn);
                tx.exec(std::string("CREATE TEMP TABLE t (v ") + type + ") ON COMMIT DROP");
                tx.exec(std::string("INSERT INTO t VALUES (") + value + ")");
                const pqxx::row r = tx.exec1("SELECT v::text FROM t");
                inserted = r[0].is_null() ? "<NULL>" : r[0].c_str();
            } catch (const pqxx::sql_error&) {
                inserted = "<refused>";
            }
            std::vector<std::string> lines;
            size_t n = 0;
            if (!protocol_accept::CopyLines(std::string("(") + value + ")", {{"v", type}}, lines, n)) continue;
            ++copied;
            ASSERT_EQ(lines.size(), 1u);
            ASSERT_EQ(n, 1u);
            std::string stored;
            try {
                pqxx::work tx(*m_conn);
                tx.exec(std::string("CREATE TEMP TABLE t (v ") + type + ") ON COMMIT DROP");
                {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
                    pqxx::tablewriter copy(tx, "t");
#pragma GCC diagnostic pop
                    copy.write_raw_line(lines[0]);
                    copy.complete();
                }
                const pqxx::row r = tx.exec1("SELECT v::text FROM t");
                stored = r[0].is_null() ? "<NULL>" : r[0].c_str();
            } catch (const pqxx::sql_error&) {
                stored = "<refused>";
            }
            EXPECT_EQ(stored, inserted) << lines[0];
        }
    }
    // Most forms go by COPY.
    EXPECT_GT(copied, 250);
}

}  // namespace
}  // namespace accepttest
