// Details of the document tables: bank documents, daily reports, write-off acts, invoices
// outside the currency rule, additional data, partner details.
#include "tests/conversion/convert_test_util.h"

using namespace convtest;
using testsupport::Seconds1904;
using testsupport::OldFormatBuilder;

namespace {
// Midnight of 1 June 2019 as the old format's seconds count; bufdate reads back as 2019-06-01
// 00:00:00 in the last check below.
const uint32_t kDay = Seconds1904(2019, 6, 1);
}

// One record per document table, each with a value at the edge of its type, so a wrong width, sign
// or scale on the way to the database changes the text read back.
TEST_F(ConversionTest, BankAndCashDocuments) {
    OldFormatBuilder b;
    // 40000 does not fit a signed 16-bit integer and -1 needs a sign, so both must survive in one
    // row. accountBill comes back as stransaction.
    b.Add(24030, {{"customerCode", "C1"}, {"dateOfDoc", kDay}, {"accountBill", "503"}, {"numbOfdoc", "7"},
                  {"typeOfdoc", 40000}, {"Allleva", 12.5}, {"statusBord", -1}, {"userCode", 3}});
    b.Add(24260, {{"customerCode", "V1"}, {"datePaidOrder", kDay}, {"numbPaidOrder", "9"}, {"date", kDay},
                  {"invoiceNumber", "P1"}, {"sumAllocLv", 1.0}});
    // The rate has ten decimals and is read back with six: 1.9558312345 becomes 1.955831.
    b.Add(23115, {{"customerCode", "C1"}, {"dateOfDoc", kDay}, {"codeVal", "EUR"}, {"rate", 1.9558312345}});
    // 3000000000 is above 2147483647, the largest signed 32-bit integer, so attitNumb has to stay
    // unsigned or be widened.
    b.Add(23600, {{"rkoNumber", "R1"}, {"rkoDate", kDay}, {"attitNumb", 3000000000u}, {"passNumb", 12}});
    Convert(b);
    EXPECT_EQ(Text("SELECT typeofdoc||'/'||statusbord||'/'||stransaction||'/'||numofdoc FROM incomedocleva"),
              "40000/-1/503/7");
    // distdate is tested with IS NULL because joining a NULL with || would make the whole text
    // NULL.
    EXPECT_EQ(Text("SELECT vendorcode||'/'||purchasenumber||'/'||(distdate IS NULL) FROM paidpurchleva"), "V1/P1/true");
    EXPECT_EQ(Text("SELECT codevaluta||'/'||rate FROM incomedocval"), "EUR/1.955831");
    EXPECT_EQ(Text("SELECT issuenumber||'/'||passnumber FROM rkoleva"), "3000000000/12");
    // Code 0 of the currency and allocation rows and code 3 get placeholder users.
    EXPECT_EQ(Text("SELECT string_agg(username, ',' ORDER BY usercode) FROM users"), "user0,user3");
}

TEST_F(ConversionTest, DailyReportsActsAndInvoicesOutsideTheRules) {
    OldFormatBuilder b;
    b.Add(7100, {{"articleCode", "PK"}});
    // Gives article PK type 2, which the report and act rows below take over although they carry
    // no type themselves.
    b.Add(7120, {{"articleCode", "PK"}, {"typeOfStockItem", 2}});
    // Daily report: a packaging row of value 10 and one of -4; its service rows take no part.
    b.Add(10000, {{"date", kDay}, {"dayReportNumber", "D1"}, {"stockCode", "1"}, {"sum", 100.0}});
    b.Add(10005, {{"date", kDay}, {"dayReportNumber", "D1"}, {"articleCode", "PK"}, {"stockCode", "1"},
                  {"rowNumber", 1}, {"quantity", 5.0}, {"salePrice", 2.0}});
    b.Add(10005, {{"date", kDay}, {"dayReportNumber", "D1"}, {"articleCode", "PK"}, {"stockCode", "1"},
                  {"rowNumber", 2}, {"quantity", -2.0}, {"salePrice", 2.0}});
    // Same article but with VAT 20: the row gets type 0 and its value of 2 stays out of the
    // packaging sums.
    b.Add(10005, {{"date", kDay}, {"dayReportNumber", "D1"}, {"articleCode", "PK"}, {"stockCode", "1"},
                  {"rowNumber", 3}, {"quantity", 1.0}, {"salePrice", 2.0}, {"vat", 20.0}});
    b.Add(10007, {{"date", kDay}, {"dayReportNumber", "D1"}, {"articleCode", "PK"}, {"stockCode", "1"},
                  {"rowNumber", 4}, {"quantity", 1.0}, {"salePrice", 50.0}});
    // Write-off rows take the article's type whatever their VAT.
    b.Add(11705, {{"date", kDay}, {"actNumber", "A1"}, {"articleCode", "PK"}, {"stockCode", "1"}, {"rowNumber", 1},
                  {"vat", 20.0}});
    // Invoices: type 1 in a currency keeps its shipping; an empty currency code counts as a
    // currency; old types 17 and 18 stay; additional data reach the paid invoice of its number.
    b.Add(7700, {{"date", kDay}, {"invoiceNumber", "I1"}, {"stockCode", "1"}, {"typeOfInvoice", 1},
                 {"shiping", 5.0}, {"currencyCourse", 2.0}, {"currencyCode", "EUR"}, {"genTypeOfInvoice", 17}});
    // The currency case: shipping is multiplied by the course, 1 * 3 = 3, and the currency sum is
    // the sum divided by it, 9 / 3 = 3.00.
    b.Add(7700, {{"date", kDay}, {"invoiceNumber", "I2"}, {"stockCode", "2"}, {"typeOfInvoice", 6}, {"sum", 9.0},
                 {"shiping", 1.0}, {"currencyCourse", 3.0}, {"genTypeOfInvoice", 18}});
    b.Add(7720, {{"date", kDay}, {"invoiceNumber", "I1"}, {"dealPlace", "Варна"}, {"MOL", "Иванов"}});
    // No invoice has this number, so its texts must appear in neither invoice row.
    b.Add(7720, {{"date", kDay}, {"invoiceNumber", "NONE"}, {"dealPlace", "x"}, {"MOL", "y"}});
    // The number after # picks one of the fields that share a name; 1, 4, 5 and 6 arrive as text,
    // integer, date and double.
    b.Add(7315, {{"customerCode", "C1"}, {"Банкова сметка ДДС", "BG00"}, {"Свободно#1", "a"}, {"Свободно#4", 7},
                 {"Свободно#5", kDay}, {"Свободно#6", 1.5}});
    b.Add(23500, {{"userCode", 0}});
    Convert(b);

    EXPECT_EQ(Text("SELECT string_agg(rownumber||':'||typeofstockitem, ',' ORDER BY rownumber) FROM dayreportitem"),
              "1:2,2:2,3:0");
    // Packaging is taken out of the total by sign: 100 - 10 + 4 = 94. Counting row 3 would give 12
    // and 92.
    EXPECT_EQ(Text("SELECT sumambout||'/'||sumambin||'/'||sum FROM dayreport"),
              "10.000000000000/-4.000000000000/94.000000000000");
    EXPECT_EQ(Text("SELECT count(*) FROM dayreportserviceitem"), "1");
    EXPECT_EQ(Text("SELECT typeofstockitem FROM actitem"), "2");
    // coalesce shows a NULL as '-'. dealplace and mol go without it, so I2 must hold empty texts
    // there: a NULL would drop its row from string_agg.
    EXPECT_EQ(Text("SELECT string_agg(stockcode||':'||gentypeofinvoice||':'||coalesce(subgentype,'-')||':'||shiping||':'"
                   "||coalesce(currencysum::text,'-')||':'||dealplace||':'||mol, ',' ORDER BY stockcode) FROM invoice"),
              "1:17:-:5.000000:-:Варна:Иванов,2:18:-:3.000000000000:3.00::");
    EXPECT_EQ(Text("SELECT vatbill||'/'||buf1||'/'||buflong||'/'||bufdate||'/'||bufdouble FROM customeradditionalinfo"),
              "BG00/a/7/2019-06-01 00:00:00/1.500000");
}
