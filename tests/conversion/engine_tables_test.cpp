// Every table of an old company file reaches its SQL table; the table order holds 96 ids.
#include <map>
#include <set>

#include "tests/conversion/convert_test_util.h"

using namespace convtest;
using testsupport::OldFormatBuilder;

TEST(SectionOrder, NinetySixDistinctTablesWithoutTheExtraColumns) {
    const auto& order = OldCompanySectionOrder();
    EXPECT_EQ(order.size(), 96u);
    EXPECT_EQ(std::set<int16_t>(order.begin(), order.end()).size(), 96u);
    EXPECT_EQ(std::set<int16_t>(order.begin(), order.end()).count(3050), 0u);
    EXPECT_EQ(order.front(), 1000);
    EXPECT_EQ(order.back(), 24230);
}

// One all-zero record in every table: each statement matches its table's columns.
TEST_F(ConversionTest, OneRecordInEveryTableLandsInItsTable) {
    ZMT_REQUIRE_PG();
    static const std::map<int16_t, const char*> target = {
        {1000, "topbill"}, {1001, "topbillanalytic"}, {1205, "hron"}, {1210, "analyticlong"},
        {1211, "analyticdouble"}, {1212, "analyticstring"}, {1400, "partida"}, {1401, "addfield"},
        {2100, "macros"}, {2101, "macrosanalyticlong"}, {2102, "macrosanalyticdouble"},
        {2103, "macrosanalyticstring"}, {2250, "periods"}, {2300, "options"}, {2350, "beginnumbers"},
        {2400, "company"}, {2452, "users"}, {2456, "enableusercmd"}, {2500, "balancename"},
        {2501, "balancebills"}, {2701, "grouptransact"}, {2702, "transact"}, {2801, "section"},
        {2802, "groupofbills"}, {7000, "stockinfo"}, {7100, "article"}, {17100, "articlefp"},
        {7105, "articlestock"}, {7120, "articlebills"}, {7210, "vendormol"}, {7215, "vendoradditionalinfo"},
        {7310, "customermol"}, {7315, "customeradditionalinfo"}, {8905, "finishstockbill"},
        {23000, "nomenklcurrency"}, {23020, "valutatable"}, {23030, "beginsaldobankval"},
        {23040, "beginsaldocashval"}, {23100, "comercialbankrate"}, {23125, "pkovaluta"},
        {23101, "fixingrate"}, {23168, "otherincomesval"}, {23228, "otheroutcomesval"},
        {23260, "rkovaluta"}, {23400, "finishcurrency"}, {23405, "finishbankcurrency"},
        {23500, "cashiers"}, {23550, "pkoleva"}, {23560, "pkolevabanknotes"}, {23600, "rkoleva"},
        {23610, "rkolevabanknotes"}, {1200, "items"}, {7200, "vendor"}, {7300, "customer"},
        {7400, "purchase"}, {7415, "unpaidpurchases"}, {17420, "purchasefp"}, {7405, "purchaseitem"},
        {7407, "purchaseserviceitem"}, {17425, "purchaseitemfp"}, {7700, "invoice"},
        {7715, "unpaidinvoices"}, {17720, "invoicefp"}, {7705, "invoiceitem"},
        {7707, "invoiceserviceitem"}, {17725, "invoiceitemfp"}, {8300, "stockreceipt"},
        {8305, "stockitem"}, {8400, "request"}, {8405, "requestitem"}, {8700, "protocol"},
        {8705, "protocolitem"}, {8900, "finishstock"}, {8920, "finisharticles"}, {9000, "query"},
        {9005, "queryitem"}, {9007, "queryitem"}, {10000, "dayreport"}, {10005, "dayreportitem"},
        {10007, "dayreportserviceitem"}, {11700, "act"}, {11705, "actitem"}, {23115, "incomedocval"},
        {23120, "outcomedocval"}, {23170, "paidinvval"}, {23230, "paidpurchval"}, {24060, "paidinvleva"},
        {24030, "incomedocleva"}, {24260, "paidpurchleva"}, {24230, "outcomedocleva"},
    };
    OldFormatBuilder b;
    for (int16_t id : OldCompanySectionOrder()) {
        // Packaging rows get row numbers of their own so they do not collide.
        if (id == 15000 || id == 15003 || id == 15100 || id == 15103) b.Add(id, {{"rowNumber", 1}});
        else b.Add(id, {});
    }
    Convert(b);
    EXPECT_EQ(m_observer.tables, 96);
    EXPECT_TRUE(m_observer.failures.empty());
    for (const auto& [id, table] : target) EXPECT_GE(Count(table), 1) << id << " -> " << table;
    // Two ordinary rows plus two packaging rows in each item table.
    EXPECT_EQ(Count("purchaseitem"), 3);
    EXPECT_EQ(Count("invoiceitem"), 3);
    EXPECT_EQ(Count("begintransnumber"), 1);
}

// A file that lacks tables converts what it has and holds the missing ones afterwards, empty.
TEST_F(ConversionTest, MissingTablesReadEmptyAndTheFileIsNeverWritten) {
    ZMT_REQUIRE_PG();
    OldFormatBuilder b;
    b.Add(1000, {{"bill", "501"}, {"name", "Каса"}});
    const std::string path = m_dir.File("small.zmd");
    b.Write(path);
    const std::vector<char> before = ReadFileBytes(path);
    ConvertFile(path);
    EXPECT_EQ(Count("topbill"), 1);
    EXPECT_EQ(Count("article"), 0);
    EXPECT_EQ(ReadFileBytes(path), before);
}

// Options: key, switches, the VAT rate to two decimals, and one counted string that starts at
// the field c and runs on over reserved (so c's low byte is its length).
TEST_F(ConversionTest, OptionsTextSpansTheFieldsCAndReserved) {
    ZMT_REQUIRE_PG();
    OldFormatBuilder b;
    // "abc": length 3 and 'a' in c; 'b' (98) is reserved's own length byte, 'c' its first byte.
    b.Add(2300, {{"key", 1}, {"noRound", 1}, {"roundSigns", 3}, {"defaultVat", 20.004},
                 {"c", 3 + ('a' << 8)}, {"reserved", testsupport::RawBytes{"c" + std::string(97, '\0')}}});
    b.Add(2250, {{"key", 1}, {"beginYearPeriod", testsupport::Seconds1904(2020, 1, 1)},
                 {"endPeriod13", testsupport::Seconds1904(2040, 2, 6, 6, 28, 15)}});
    Convert(b);
    EXPECT_EQ(Text("SELECT ikey||'/'||noround||'/'||roundsigns||'/'||defaultvat||'/'||reserved FROM options"),
              "1/1/3/20.00/abc");
    EXPECT_EQ(Text("SELECT beginyearperiod||'/'||endyearperiod||'/'||endperiod13 FROM periods"),
              "2020-01-01 00:00:00/1904-01-01 00:00:00/2040-02-06 06:28:15");
}
