// Of several stock closings, the latest one bounds the closed period.
#include <gtest/gtest.h>

#include "tests/protocol_accept/accept_fixture.h"

namespace accepttest {
namespace {

TEST_F(AcceptTest, TheLatestOfSeveralClosingsBoundsTheClosedPeriod) {
    Sql("INSERT INTO finishstock (datefinishing, finishnumber) VALUES ('2023-12-31 23:59:59', '1'), "
        "('2024-06-30 23:59:59', '2')");
    OldFormatBuilder b;
    b.Add(7700, {{"date", "2024-03-05 10:00:00"}, {"invoiceNumber", "31"}, {"stockCode", "S1"}, {"total", 1.0}});
    EXPECT_EQ(Refusal(b), "infinperiod");
    EXPECT_EQ(Count("invoice"), 0);
    // After the latest closing the document is open.
    OldFormatBuilder later;
    later.Add(7700, {{"date", "2024-07-01 10:00:00"}, {"invoiceNumber", "32"}, {"stockCode", "S1"}, {"total", 1.0}});
    m_list = MemoryResultList();
    EXPECT_EQ(Refusal(later), "");
    EXPECT_EQ(Count("invoice"), 1);
}

}  // namespace
}  // namespace accepttest

namespace accepttest {
namespace {

// A currency income held on one bank account does not stand for one on another account.
TEST_F(AcceptTest, ACurrencyIncomeOnAnotherAccountIsAnotherDocument) {
    Sql("INSERT INTO incomedocval (customercode, dateofdoc, numofdoc, typeofdoc, banknumber, valqty) VALUES "
        "('C1', '2024-03-05 10:00:00.5', '9', 1, 'B1', 5)");
    OldFormatBuilder b;
    b.Add(23115, {{"customerCode", "C1"}, {"dateOfDoc", "2024-03-05 10:00:00"}, {"numbOfdoc", "9"}, {"typeOfdoc", 1},
                  {"bankNumber", "B2"}, {"valQty", 7.0}, {"rate", 1.0}});
    EXPECT_EQ(Refusal(b), "");
    EXPECT_EQ(Value("SELECT string_agg(banknumber || ':' || valqty, ',' ORDER BY banknumber) FROM incomedocval"),
              "B1:5,B2:7.000000");
}

}  // namespace
}  // namespace accepttest
