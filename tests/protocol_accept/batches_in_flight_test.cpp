// Rows the client sent while it reads on (rows of plain tables go by COPY as they come): what
// the server says of them still decides the run as if the client had waited for each.
//   - a row refused before the client came to a duplicate: the server's refusal comes first and
//     is replayed to name its record; with none refused, the duplicate alone is listed;
//   - a refusal with rows under way leaves nothing written and the connection fit for the next
//     acceptance;
//   - a connection ended under rows under way is told as lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/protocol_accept/accept_fixture.h"

namespace accepttest {
namespace {

constexpr int kInvoices = 6000;  // INSERTs of 1,000 rows: past 1 MB after about 4,000

std::string Number(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "%05d", i);
    return text;
}

// 2024-03-01 00:00:00 plus i minutes.
std::string When(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-03-%02d %02d:%02d:00", 1 + i / 1440, i % 1440 / 60, i % 60);
    return text;
}

// Invoices with full texts, so that the headers alone fill more than one batch; `twice` adds
// the last one again under a number that differs only after a NUL: a duplicate of itself,
// found by the client after the first batch has gone.
OldFormatBuilder Invoices(bool twice) {
    OldFormatBuilder b;
    const std::string text(31, 'x');
    for (int i = 1; i <= kInvoices; ++i) {
        const std::string n = Number(i);
        b.Add(7700, {{"date", When(i)},
                     {"invoiceNumber", i == kInvoices ? testsupport::RawBytes{n + std::string("\0a", 2)}
                                                      : testsupport::RawBytes{n}},
                     {"stockCode", "S1"}, {"customerCode", "K1"}, {"text", text}, {"total", 1.5}, {"sum", 1.5}});
    }
    if (twice)
        b.Add(7700, {{"date", When(kInvoices)}, {"invoiceNumber", testsupport::RawBytes{Number(kInvoices) + std::string("\0b", 2)}},
                     {"stockCode", "S1"}, {"customerCode", "K1"}, {"text", text}, {"total", 1.5}, {"sum", 1.5}});
    return b;
}

struct RefusedRow {
    const char* name;
    int refused;            // the invoice the server refuses
    const char* outcome;    // "record": the server's refusal named; else the client's keyword
};

class RefusedInFlightTest : public AcceptTest, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(RefusedInFlightTest, TheBatchDecidesAsIfWaitedForAndTheConnectionServesTheNextRun) {
    const RefusedRow& c = GetParam();
    Sql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.invoicenumber = '" +
        Number(c.refused) +
        "' THEN RAISE EXCEPTION 'value out of range' USING ERRCODE = 'numeric_value_out_of_range'; END IF; "
        "RETURN NEW; END $$");
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON invoice FOR EACH ROW EXECUTE FUNCTION refuse()");
    try {
        Accept(Invoices(true));
        ADD_FAILURE() << "accepted";
    } catch (const protocol_accept::RecordFailure& e) {
        EXPECT_STREQ(c.outcome, "record") << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("Таблица 7700 (Invoice), Ф-ра продажба: date ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find(", invoiceNumber " + Number(c.refused) + ": "), std::string::npos)
            << e.what();
        EXPECT_EQ(e.sqlstate(), "22003");
    } catch (const protocol_accept::Refusal& e) {
        EXPECT_STREQ(c.outcome, e.what());
        // The duplicate alone is listed: nothing before it reads as written.
        const auto rows = m_list.RowsUtf8();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], Number(kInvoices));
    }
    EXPECT_EQ(Count("invoice"), 0);

    // The same connection takes the next acceptance.
    Sql("DROP TRIGGER refuse ON invoice");
    m_list = MemoryResultList();
    Accept(Invoices(false));
    EXPECT_EQ(Count("invoice"), kInvoices);
    EXPECT_EQ(Count("invoice", "total = 1.5 AND length(text) = 31"), kInvoices);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedInFlightTest,
    ::testing::Values(
        // In the first batch, in flight when the client finds the duplicate.
        RefusedRow{"InTheBatchInFlight", 10, "record"},
        RefusedRow{"LastOfTheFirstStatementInFlight", 1000, "record"},
        RefusedRow{"InALaterStatementInFlight", 3000, "record"},
        // In the last rows before the duplicate: they reached the server before the client
        // looked at the duplicate, as they would have one at a time.
        RefusedRow{"InTheRowsJustBeforeTheDuplicate", kInvoices - 1, "record"},
        // Refused nowhere: the duplicate alone is listed.
        RefusedRow{"NoneRefused", 0, "duplicate"}),
    [](const ::testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });

// A refused batch followed by client work (the next tables read and checked) before anything
// reads from the server: found there and replayed to name its record.
TEST_F(AcceptTest, ABatchRefusedBeforeMoreClientWorkNamesItsRecord) {
    Sql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.customercode = 'K7' THEN "
        "RAISE EXCEPTION 'value out of range' USING ERRCODE = 'numeric_value_out_of_range'; END IF; RETURN NEW; END $$");
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON customer FOR EACH ROW EXECUTE FUNCTION refuse()");
    OldFormatBuilder b = Invoices(false);
    for (int i = 1; i <= 10; ++i) b.Add(7300, {{"customerCode", "K" + std::to_string(i)}, {"name", "Клиент"}});
    try {
        Accept(b);
        ADD_FAILURE() << "accepted";
    } catch (const protocol_accept::RecordFailure& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Таблица 7300 (Customers), customerCode K7: ", 0), 0u) << e.what();
        EXPECT_EQ(e.sqlstate(), "22003");
    }
    EXPECT_EQ(Count("customer") + Count("invoice"), 0);
}

// The statements written after a table's rows (the item rows' INSERT from their staging table)
// go out with the read that comes next: refused, they are replayed and the record named, never
// lost in front of the read.
TEST_F(AcceptTest, AFollowUpRefusedRightBeforeAReadIsReplayedAndNamed) {
    Sql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'value out of range' "
        "USING ERRCODE = 'numeric_value_out_of_range'; END $$");
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON invoiceitem FOR EACH ROW EXECUTE FUNCTION refuse()");
    OldFormatBuilder b;
    b.Add(7700, {{"date", When(1)}, {"invoiceNumber", "1"}, {"stockCode", "S1"}, {"total", 1.5}});
    b.Add(7720, {{"date", When(1)}, {"invoiceNumber", "1"}, {"dealPlace", "София"}, {"MOL", "Петров"}});
    b.Add(7705, {{"date", When(1)}, {"invoiceNumber", "1"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                 {"rowNumber", 1}, {"quantity", 1.0}});
    try {
        Accept(b);
        ADD_FAILURE() << "accepted";
    } catch (const protocol_accept::RecordFailure& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Таблица 7705", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("Ф-ра продажба: date "), std::string::npos) << e.what();
        EXPECT_EQ(e.sqlstate(), "22003");
    }
    EXPECT_EQ(Count("invoice") + Count("invoiceitem"), 0);
}

// The server ends the connection while a batch runs and the client reads on: the run ends as
// lost, never replayed as a refused batch (the list keeps the documents handled before), and
// nothing is written.
TEST_F(AcceptTest, AConnectionEndedUnderABatchInFlightIsToldAsLost) {
    Sql("CREATE FUNCTION slow_insert() RETURNS trigger AS $$ BEGIN PERFORM pg_sleep(30); RETURN NULL; END $$ "
        "LANGUAGE plpgsql; CREATE TRIGGER slow_insert AFTER INSERT ON invoice FOR EACH STATEMENT EXECUTE FUNCTION "
        "slow_insert()");
    std::atomic<bool> terminated{false};
    std::thread cutter = TerminateWhen("wait_event = 'PgSleep'", terminated);
    EXPECT_THROW(Accept(Invoices(false)), pqxx::broken_connection);
    cutter.join();
    EXPECT_TRUE(terminated);
    const auto rows = m_list.RowsUtf8();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row[0] == Number(1); }), 1);
    m_conn = std::make_unique<pqxx::connection>(m_connString);
    EXPECT_EQ(Count("invoice"), 0);
}

}  // namespace
}  // namespace accepttest
