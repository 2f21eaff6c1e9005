// Rows of plain tables reach the server by COPY in a batched run: texts arrive exactly as the
// file holds them whatever they contain, and a row the server refuses is still named, by the
// run replayed one statement at a time, with nothing written.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace accepttest
