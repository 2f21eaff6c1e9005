// Companies with several stock closings (and a closed year's closing without rows of its own):
// the closed period ends at the latest of them, whatever order they were written in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/protocol_accept/accept_fixture.h"

namespace accepttest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A stock receipt dated `first` and a later sales invoice; the receipt is the earliest document.
OldFormatBuilder TwoDocuments(const std::string& first) {
    OldFormatBuilder b;
    b.Add(8300, {{"date", first}, {"stockNumber", "R1"}, {"stockCode", "S1"}, {"vendorCode", "V1"},
                 {"sum", 6.25}, {"userCode", 7}});
    b.Add(8305, {{"date", first}, {"stockNumber", "R1"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                 {"rowNumber", 1}, {"quantity", 0.5}, {"price", 12.5}});
    b.Add(7700, {{"date", "2025-02-01 09:00:00"}, {"invoiceNumber", "9"}, {"stockCode", "S1"},
                 {"customerCode", "C1"}, {"total", 3.0}, {"userCode", 7}});
    b.Add(7705, {{"date", "2025-02-01 09:00:00"}, {"invoiceNumber", "9"}, {"articleCode", "A1"},
                 {"stockCode", "S1"}, {"rowNumber", 1}, {"quantity", 0.25}});
    return b;
}

struct ClosingsCase {
    const char* name;
    std::vector<const char*> closings;  // inserted in this order
    const char* first;                  // the protocol's earliest document
    bool refused;
};

class SeveralClosingsTest : public AcceptTest, public ::testing::WithParamInterface<ClosingsCase> {};

TEST_P(SeveralClosingsTest, TheLatestClosingEndsTheClosedPeriod) {
    const ClosingsCase& c = GetParam();
    for (const char* at : c.closings)
        Sql(std::string("INSERT INTO finishstock (datefinishing, finishnumber) VALUES ('") + at + "', 'F" +
            std::to_string(Count("finishstock") + 1) + "')");
    // A run of the year with prices of its own, as the calculation leaves it.
    Sql("INSERT INTO finisharticles (datefinishing, finishnumber, articlecode, price) SELECT datefinishing, "
        "finishnumber, 'A1', 2 FROM finishstock");
    const auto before = Snapshot(*m_conn);

    const std::string refusal = Refusal(TwoDocuments(c.first));
    if (c.refused) {
        EXPECT_EQ(refusal, "infinperiod");
        const std::string shown = std::string(c.first).substr(8, 2) + "." + std::string(c.first).substr(5, 2) +
                                  "." + std::string(c.first).substr(0, 4);
        EXPECT_EQ(m_list.RowsUtf8(), (Rows{{"R1", shown, "Складова р-ка", "6.25"}}));
        EXPECT_EQ(Snapshot(*m_conn), before);
    } else {
        EXPECT_EQ(refusal, "");
        EXPECT_EQ(Count("stockreceipt") + Count("stockitem") + Count("invoice") + Count("invoiceitem"), 4);
        EXPECT_EQ(Count("finishstock"), static_cast<long>(c.closings.size()));
    }
}

// The year closed at 31.12.2024 leaves its closing moment as a closing without rows, besides the
// runs of the year carried after it.
const std::vector<const char*> kClosedYear = {"2025-01-31 23:59:59", "2024-12-31 23:59:59", "2025-01-15 12:00:00"};

INSTANTIATE_TEST_SUITE_P(
    Cases, SeveralClosingsTest,
    ::testing::Values(
        ClosingsCase{"AfterTheEarliestBeforeTheLatest", {"2024-06-30 23:59:59", "2024-01-31", "2024-03-31"},
                     "2024-05-01 10:00:00", true},
        ClosingsCase{"AtTheLatestWrittenFirst", {"2024-06-30 23:59:59", "2024-01-31", "2024-03-31"},
                     "2024-06-30 23:59:59", true},
        ClosingsCase{"OneSecondAfterTheLatest", {"2024-01-31", "2024-06-30 23:59:59", "2024-03-31"},
                     "2024-07-01 00:00:00", false},
        ClosingsCase{"BeforeEveryClosing", {"2024-03-31", "2024-06-30"}, "2024-01-02 00:00:00", true},
        ClosingsCase{"LatestWithAFractionOfItsSecond", {"2024-03-31", "2024-06-30 23:59:59.5"},
                     "2024-06-30 23:59:59", true},
        ClosingsCase{"ClosedYearDecember", kClosedYear, "2024-12-20 16:00:00", true},
        ClosingsCase{"ClosedYearBetweenTheNewRuns", kClosedYear, "2025-01-20 08:00:00", true},
        ClosingsCase{"ClosedYearAfterItsRuns", kClosedYear, "2025-02-01 00:00:00", false},
        ClosingsCase{"ClosedYearAloneAtItsMoment", {"2024-12-31 23:59:59"}, "2024-12-31 23:59:59", true},
        ClosingsCase{"ClosedYearAloneNextDay", {"2024-12-31 23:59:59"}, "2025-01-01 00:00:00", false}),
    [](const ::testing::TestParamInfo<ClosingsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace accepttest
