// The screen's two list statements.
#include "protocol_create/document_list.h"
#include "tests/protocol_create/protocol_fixture.h"

#include <gtest/gtest.h>

#include <set>

using namespace pctest;
using namespace testsupport;

namespace {

class DocumentListTest : public ProtocolTest {
protected:
    // "kind:number" of every row, in result order.
    std::vector<std::string> List(const char* from, const char* to, long user, long kind) {
        pqxx::nontransaction tx(*m_conn);
        std::vector<std::string> out;
        for (const auto& row : QueryProtocolDocuments(tx, from, to, user, kind))
            out.push_back(std::string(row["kind"].c_str()) + ":" + row["number"].c_str());
        return out;
    }
};

TEST_F(DocumentListTest, KindsUsersAndPeriods) {
    Seed([&](pqxx::work& tx) {
        SeedOneOfEachKind(tx, "2024-03-15 10:00:00");
        SeedUser(tx, 2, "Мария");
        SeedEntry(tx, "2024-03-15 12:00:00", 2, 1, {"501"}, 1, "2024-03-15 10:00:00", "F1");  // linked: never listed
        SeedInvoice(tx, "2024-03-14 09:00:00", "9", "1", "C1", 2, {});
        SeedInvoice(tx, "2024-03-14 09:00:00", "10", "1", "C1", 2, {});
    });
    auto all = List(nullptr, nullptr, -1, 0);
    ASSERT_EQ(all.size(), 21u);
    EXPECT_EQ(all.front(), "1:1");
    // Unpaid documents come last; numbers sort as text.
    EXPECT_EQ(all[all.size() - 2], "21:UF1");
    EXPECT_EQ(all.back(), "31:UP1");
    EXPECT_EQ(List(nullptr, nullptr, -1, 2), (std::vector<std::string>{"2:10", "2:9", "2:F1", "21:UF1"}));
    EXPECT_EQ(List(nullptr, nullptr, -1, 3), (std::vector<std::string>{"3:P1", "31:UP1"}));
    EXPECT_TRUE(List(nullptr, nullptr, -1, 18).empty());
    EXPECT_EQ(List(nullptr, nullptr, 2, 0), (std::vector<std::string>{"2:10", "2:9"}));
    EXPECT_EQ(List("2024-03-14 00:00:00", "2024-03-14 23:59:59", -1, 0), (std::vector<std::string>{"2:10", "2:9"}));
    EXPECT_EQ(List("2024-03-15 00:00:00", "2024-03-15 23:59:59", -1, 0).size(), 19u);
    EXPECT_EQ(List("", "2024-03-14 23:59:59", -1, 0).size(), 21u);  // an empty bound drops the period
    // A hostile bound stays a value.
    EXPECT_THROW(List("2024-03-15' OR '1'='1", "2024-03-15 23:59:59", -1, 0), pqxx::sql_error);

    pqxx::nontransaction tx(*m_conn);
    auto users = QueryUsers(tx);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_STREQ(users[0]["name"].c_str(), "Иван Петров");
    EXPECT_EQ(users[1]["usercode"].as<int>(), 2);
}

// Every document is in the list of the period its time falls in: the last second of a day
// holds all its fractions, and the next day's first instant is the next period's.
TEST_F(DocumentListTest, EveryTimeFallsInTheListOfItsPeriod) {
    Seed([&](pqxx::work& tx) {
        SeedUser(tx, 1, "Иван Петров");
        SeedInvoice(tx, "2024-03-31 23:59:59.5", "F1", "1", "C1", 1, {});
        SeedInvoice(tx, "2024-03-31 23:59:59.999999", "F2", "1", "C1", 1, {});
        SeedInvoice(tx, "2024-04-01 00:00:00", "F3", "1", "C1", 1, {});
        SeedInvoice(tx, "2024-03-01 00:00:00", "F4", "1", "C1", 1, {});
        SeedCurrencyDoc(tx, "otherincomesval", "2024-03-31 23:59:59.75", "OV1", "", "BG11EUR", 1, 1, 1);
    });
    EXPECT_EQ(List("2024-03-01 00:00:00", "2024-03-31 23:59:59", -1, 0),
              (std::vector<std::string>{"2:F4", "2:F1", "2:F2", "16:OV1"}));
    EXPECT_EQ(List("2024-04-01 00:00:00", "2024-04-30 23:59:59", -1, 0), (std::vector<std::string>{"2:F3"}));
    EXPECT_EQ(List("2024-02-01 00:00:00", "2024-02-29 23:59:59", -1, 0), (std::vector<std::string>{}));
}

// A document whose user is gone or was never set is listed all the same, under no name.
TEST_F(DocumentListTest, DocumentsWithoutTheirUserAreListed) {
    Seed([&](pqxx::work& tx) {
        SeedUser(tx, 1, "Иван Петров");
        SeedInvoice(tx, "2024-03-15 10:00:00", "F1", "1", "C1", 1, {});
        SeedInvoice(tx, "2024-03-15 10:00:00", "F2", "1", "C1", 77, {});
        SeedInvoice(tx, "2024-03-15 10:00:00", "F3", "1", "C1", 1, {});
        tx.exec("UPDATE invoice SET usercode = NULL WHERE invoicenumber = 'F3'");
    });
    EXPECT_EQ(List(nullptr, nullptr, -1, 2), (std::vector<std::string>{"2:F1", "2:F2", "2:F3"}));
    EXPECT_EQ(List(nullptr, nullptr, 77, 2), (std::vector<std::string>{"2:F2"}));
    pqxx::nontransaction tx(*m_conn);
    auto res = QueryProtocolDocuments(tx, nullptr, nullptr, -1, 2);
    ASSERT_EQ(res.size(), 3u);
    EXPECT_TRUE(res[1]["name"].is_null());
}

// Every kind code lists exactly the documents its item stands for: 0 all, 2 and 3 their unpaid
// forms too, 18 and codes without an item none. An entry whose link kind is NULL names no
// document: it is an own entry, listed (and written) as kind 1.
TEST_F(DocumentListTest, EveryKindCodeListsItsKindsAndOwnEntriesWithANullLink) {
    Seed([&](pqxx::work& tx) {
        SeedOneOfEachKind(tx, "2024-03-15 10:00:00");
        SeedEntry(tx, "2024-03-15 12:00:00", 2, 1, {"501"});
        tx.exec("UPDATE items SET typeoflinkeddoc = NULL WHERE number = 2");
    });
    auto kinds = [&](long kind) {
        std::multiset<std::string> out;
        for (const std::string& row : List(nullptr, nullptr, -1, kind)) out.insert(row.substr(0, row.find(':')));
        return out;
    };
    std::multiset<std::string> all;
    for (long k = 1; k <= 17; ++k) {
        SCOPED_TRACE(k);
        std::multiset<std::string> expected = {std::to_string(k)};
        if (k == 1) expected.insert("1");  // the entry of SeedOneOfEachKind and the one without a link kind
        if (k == 2) expected.insert("21");
        if (k == 3) expected.insert("31");
        EXPECT_EQ(kinds(k), expected);
        all.insert(expected.begin(), expected.end());
    }
    EXPECT_EQ(kinds(0), all);
    for (long k : {18L, 19L, 20L, 21L, 31L, -1L, 99L}) EXPECT_TRUE(kinds(k).empty()) << k;
    EXPECT_EQ(List(nullptr, nullptr, -1, 1), (std::vector<std::string>{"1:1", "1:2"}));

    pqxx::nontransaction tx(*m_conn);
    ProtocolDocument entry;
    for (const auto& row : QueryProtocolDocuments(tx, nullptr, nullptr, -1, 1))
        if (ListedDocument(row).number == "2") entry = ListedDocument(row);
    tx.commit();
    Write({entry});
    auto items = Read(1200);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].GetInt("number"), 2);
    EXPECT_EQ(items[0].GetInt("typeOfLinkedDoc"), 0);
    EXPECT_EQ(Read(1205).size(), 1u);
}

TEST_F(DocumentListTest, RowsCarryTheKeyColumns) {
    Seed([&](pqxx::work& tx) { SeedOneOfEachKind(tx, "2024-03-15 10:00:00"); });
    pqxx::nontransaction tx(*m_conn);
    auto res = QueryProtocolDocuments(tx, nullptr, nullptr, -1, 6);
    ASSERT_EQ(res.size(), 1u);
    EXPECT_STREQ(res[0]["stockcode"].c_str(), "1");
    EXPECT_STREQ(res[0]["tostockcode"].c_str(), "2");
    EXPECT_STREQ(res[0]["name"].c_str(), "Иван Петров");
    EXPECT_EQ(res[0]["isum"].as<double>(), 12);
    res = QueryProtocolDocuments(tx, nullptr, nullptr, -1, 14);
    ASSERT_EQ(res.size(), 1u);
    EXPECT_STREQ(res[0]["strcode"].c_str(), "C1");
    EXPECT_NEAR(res[0]["isum"].as<double>(), 19.5583, 1e-9);
}

}  // namespace
