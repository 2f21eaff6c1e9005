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

OldFormatBuilder Entries(const std::function<std::string(int)>& partName) {
    OldFormatBuilder b;
    for (int i = 0; i < kEntries; ++i) {
        b.Add(1200, {{"date", When(i)}, {"number", 1000 + i}, {"text", "запис"}, {"itemSum", 0.0}});
        b.Add(1205, {{"date", When(i)}, {"number", 1000 + i}, {"bill", "411"}, {"rowNumber", 1},
                     {"sum", -0.0}, {"partName", partName(i)}});
    }
    return b;
}

TEST_F(AcceptTest, TextsOfManyRowsArriveExactly) {
    const auto& texts = AwkwardTexts();
    Accept(Entries([&](int i) { return texts[i % texts.size()]; }));
    ASSERT_EQ(Count("hron"), kEntries);
    for (int i = 0; i < kEntries; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Value("SELECT partname FROM hron WHERE number = " + std::to_string(1000 + i)),
                  texts[i % texts.size()]);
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
        Accept(Entries([](int i) { return "ред " + std::to_string(i); }));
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
