// One record in every table the importer reads: each statement meets the real schema, and the
// rules of the settings, analytic and document sections show in the rows.
#include <gtest/gtest.h>

#include "tests/protocol_accept/accept_fixture.h"

namespace accepttest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The one date used by the records and the checks. The list shows it as 03.06.2024 and the
// timestamp columns as 2024-06-03 00:00:00, so a new date here means new expected texts there.
const char kDay[] = "2024-06-03";

// Builds the protocol record by record; a field is given by its name or by "#" and a number. Codes
// such as 501, A1, SRV, S1, V1 and C1 tie the records together, and fields left out on purpose
// exercise the importer's defaults, so a change here usually moves an expected value in the test
// below.
OldFormatBuilder EveryTable() {
    OldFormatBuilder b;
    // Accounts, analytics, journal and templates.
    b.Add(1000, {{"bill", "501"}, {"name", "Каса"}, {"isAnal", 1}, {"placeInBalance", 1}});
    b.Add(1001, {{"bill", "501"}, {"fieldNumber", 1}, {"fieldName", "Обект"}, {"typeOfField", 1}, {"genTypeOfField", 1},
                 {"fieldLen", 4}});
    b.Add(1001, {{"bill", "501"}, {"fieldNumber", 2}, {"fieldName", "Сума"}, {"typeOfField", 2}, {"genTypeOfField", 3}});
    // Field 3 of account 501 has no 1001 record, so topbillanalytic gets two rows, yet its items
    // must still arrive: P from here and текст from 1212.
    b.Add(1400, {{"bill", "501"}, {"fieldNumber", 3}, {"partida", "P"}});
    b.Add(1205, {{"date", kDay}, {"number", 1}, {"bill", "501"}, {"rowNumber", 1}, {"sum", 10.0}, {"partName", "x"}});
    b.Add(1210, {{"date", kDay}, {"number", 1}, {"bill", "501"}, {"rowNumber", 1}, {"fieldNumber", 1},
                 {"longFieldContent", 15}});
    // Same field and same value 15 as entry 1, under entry 2: analyticlong must get two rows, but
    // partida only one 1:15.
    b.Add(1210, {{"date", kDay}, {"number", 2}, {"bill", "501"}, {"rowNumber", 1}, {"fieldNumber", 1},
                 {"longFieldContent", 15}});
    b.Add(1211, {{"date", kDay}, {"number", 1}, {"bill", "501"}, {"rowNumber", 1}, {"fieldNumber", 2},
                 {"doubleFieldContent", 2.5}});
    b.Add(1212, {{"date", kDay}, {"number", 1}, {"bill", "501"}, {"rowNumber", 1}, {"fieldNumber", 3},
                 {"stringFieldContent", "текст"}});
    b.Add(1401, {{"bill", "501"}, {"fieldNumber", 3}, {"partida", "P"}, {"additionFieldNumber", 1},
                 {"additionalField", "доп"}});
    // The template's own analytic values (3, 3.5 and s, in 2101 to 2103) must stay out of partida;
    // the partida check lists none of them.
    b.Add(2100, {{"macros", "M1"}, {"bill", "501"}, {"rowNumber", 1}, {"sum", 1.5}, {"partName", "p"}});
    b.Add(2101, {{"macros", "M1"}, {"bill", "501"}, {"rowNumber", 1}, {"fieldNumber", 1}, {"longFieldContent", 3}});
    b.Add(2102, {{"macros", "M1"}, {"bill", "501"}, {"rowNumber", 1}, {"fieldNumber", 2}, {"doubleFieldContent", 3.5}});
    b.Add(2103, {{"macros", "M1"}, {"bill", "501"}, {"rowNumber", 1}, {"fieldNumber", 3}, {"stringFieldContent", "s"}});
    // Settings and report set-up.
    b.Add(2250, {{"key", 1}, {"beginYearPeriod", "2024-01-01"}, {"endYearPeriod", "2024-12-31 23:59:59"}});
    b.Add(2300, {{"key", 1}, {"noRound", 0}, {"roundSigns", 2}, {"defaultVat", 20.0}});
    // One record that feeds two tables: the counts expect a row in beginnumbers and one in
    // begintransnumber.
    b.Add(2350, {{"key", 1}, {"beginTransactNum", 100}, {"autoNumTransactions", 1}, {"beginInvoiceNum", "1000"},
                 {"beginActNum", "7"}, {"buffer4", "b4"}});
    // The city is read back as the deal place of stock S1, whose record gives none, and "#15" as
    // company.vatbill.
    b.Add(2400, {{"key", 1}, {"companyName", "Фирма"}, {"city", "Пловдив"}, {"#15", "4531"}, {"buffer5", "b5"}});
    b.Add(2452, {{"userCode", 3}, {"userName", "Мария"}});
    b.Add(2500, {{"typeOfCode", 1}, {"code", "A"}, {"name", "Актив"}});
    b.Add(2501, {{"typeOfCode", 1}, {"code", "A"}, {"typeOfBill", 1}, {"bill", "501"}});
    b.Add(2701, {{"TransactName", "ПРОДАЖБА"}, {"TransactNum", 1}, {"Folder", "F"}, {"Text", "т"}});
    // DebitCmd runs -49, -50, -51 while KreditCmd stays at -50, so the rewriting of -50 is tried
    // on both sides and next to its neighbours, which must not change.
    for (int row = 1; row <= 3; ++row)
        b.Add(2702, {{"TransactName", "ПРОДАЖБА"}, {"TransactNum", 1}, {"RowNum", row}, {"Bill", "50" + std::to_string(row)},
                     {"BillCmd", row}, {"DebitCmd", -48 - row}, {"KreditCmd", -50}});
    b.Add(2801, {{"Column", 1}, {"Section", 1}, {"Group", 1}, {"Subgroup", "a"}, {"Name", "Раздел"}});
    for (int row = 1; row <= 2; ++row)
        b.Add(2802, {{"Column", 1}, {"Section", 1}, {"Group", 1}, {"Subgroup", "a"}, {"RowNum", row},
                     {"Bill", "50" + std::to_string(row)}});
    // Nomenclature.
    b.Add(7000, {{"stockCode", "S1"}, {"name", "Склад"}});
    b.Add(7100, {{"articleCode", "A1"}, {"name", "Стока"}, {"typeOfItem", 0}});
    // The service article. Rows in the service tables that name SRV stay service rows; compare
    // GONE in the 9007 records, which has no article record.
    b.Add(7100, {{"articleCode", "SRV"}, {"name", "Услуга"}, {"typeOfItem", 1}});
    b.Add(7105, {{"articleCode", "A1"}, {"stockCode", "S1"}, {"quantity", 4.0}});
    b.Add(7120, {{"articleCode", "A1"}, {"typeOfStockItem", 1}});
    b.Add(7210, {{"vendorCode", "V1"}, {"StoreManagerName", "Мол"}});
    // The numbered fields come back as vatbill (#2), buflong (#6), bufdate (#7) and bufdouble
    // (#8), one of each type, so a shifted field shows up at once.
    b.Add(7215, {{"vendorCode", "V1"}, {"#2", "BG00"}, {"#6", 4}, {"#7", kDay}, {"#8", 1.25}});
    b.Add(7310, {{"customerCode", "C1"}, {"StoreManagerName", "Мол"}});
    b.Add(7315, {{"customerCode", "C1"}, {"#2", "BG01"}});
    // Currency and cash.
    b.Add(23000, {{"#1", "EUR"}, {"#2", "Евро"}});
    b.Add(23020, {{"bankNumber", "IBAN1"}, {"codeValuta", "EUR"}, {"defaultCurrencyCource", 1.95583}});
    b.Add(23030, {{"bankNumber", "IBAN1"}, {"valQty", 10.0}, {"finalRate", 1.95583}});
    b.Add(23040, {{"#1", "EUR"}, {"#2", 5.0}, {"#3", 1.95583}});
    b.Add(23100, {{"curencyDate", kDay}, {"bankNumber", "IBAN1"}, {"codeVal", "EUR"}, {"buyingRate", 1.9}});
    // The amounts agree with each other: 10.0 at 1.95583 is 19.5583, which the list rounds to
    // 19.56.
    b.Add(23125, {{"#1", kDay}, {"#2", "PV1"}, {"#5", 19.5583}, {"userCode", 3}, {"#9", 10.0}, {"#10", 1.95583}});
    b.Add(23101, {{"dateCurRate", kDay}, {"codeVal", "EUR"}, {"currentRate", 1.95583}});
    // No amount in leva is given; the list must show quantity times rate, 100.0 * 1.95583 =
    // 195.583, as 195.58.
    b.Add(23168, {{"dateOfDoc", kDay}, {"numbOfdoc", "OI1"}, {"valQty", 100.0}, {"rate", 1.95583}, {"userCode", 3}});
    b.Add(23228, {{"dateOfDoc", kDay}, {"numbOfdoc", "OO1"}, {"valQty", 1.0}, {"rate", 2.0}, {"userCode", 3}});
    b.Add(23260, {{"#1", kDay}, {"#2", "RV1"}, {"#7", kDay}, {"#9", kDay}, {"#11", 3.0}, {"userCode", 3}});
    b.Add(23400, {{"#1", kDay}, {"#2", "FC1"}, {"#3", "оп"}});
    b.Add(23405, {{"#1", kDay}, {"#2", "FB1"}, {"#3", "IBAN1"}, {"#4", 1.0}});
    b.Add(23500, {{"userCode", 3}, {"accountBill", "501"}});
    b.Add(23550, {{"pkoNumber", "PK1"}, {"pkoDate", kDay}, {"theSum", 50.0}, {"userCode", 3}});
    b.Add(23560, {{"#1", "PK1"}, {"#2", kDay}, {"#3", 10.0}, {"#4", 5.0}, {"userCode", 3}});
    b.Add(23600, {{"rkoNumber", "RK1"}, {"rkoDate", kDay}, {"theSum", 20.0}, {"attitNumb", 5}, {"attitDate", kDay},
                  {"passDate", kDay}, {"passNumb", 123}, {"userCode", 3}});
    b.Add(23610, {{"#1", "RK1"}, {"#2", kDay}, {"#3", 20.0}, {"#4", 1.0}, {"userCode", 3}});
    // Entries, partners, purchases and sales.
    b.Add(1200, {{"date", kDay}, {"number", 1}, {"typeOfLinkedDoc", 2}, {"numOfLinkedDoc", "P404"}, {"itemSum", 10.0},
                 {"UserCode", 3}});
    b.Add(1200, {{"date", kDay}, {"number", 2}, {"itemSum", 11.0}, {"UserCode", 3}});
    b.Add(7200, {{"vendorCode", "V1"}, {"name", "Доставчик"}, {"payMethod", 1}});
    b.Add(7300, {{"customerCode", "C1"}, {"name", "Клиент"}, {"payMethod", 1}, {"priceLevel", 2}});
    // The 10.0 discount is per cent and works on the service row 7407 below: 100.00 becomes a net
    // price of 90.00.
    b.Add(7400, {{"date", kDay}, {"purchaseNumber", "P1"}, {"stockCode", "S1"}, {"vendorCode", "V1"}, {"total", 60.0},
                 {"genTypeOfInvoice", 11}, {"discount", 10.0}, {"userCode", 3}});
    b.Add(7415, {{"date", kDay}, {"purchaseNumber", "P1"}, {"stockCode", "S1"}, {"vendorCode", "V1"}, {"userCode", 3}});
    // Its deal place ends up in the purchase row itself, so this record adds no row of its own to
    // the counts.
    b.Add(7420, {{"date", kDay}, {"purchaseNumber", "P1"}, {"dealPlace", "Русе"}, {"MOL", "Мол"}});
    b.Add(7405, {{"date", kDay}, {"purchaseNumber", "P1"}, {"articleCode", "A1"}, {"stockCode", "S1"}, {"rowNumber", 1}});
    b.Add(7407, {{"date", kDay}, {"purchaseNumber", "P1"}, {"articleCode", "SRV"}, {"rowNumber", 2},
                 {"purchasePrice", 100.0}});
    b.Add(17425, {{"date", kDay}, {"purchaseNumber", "P1"}, {"articleCode", "A1"}, {"stockCode", "S1"}, {"rowNumber", 3}});
    // The shipping is in the invoice's currency but the sum is in leva. With a course of 1.95583,
    // shipping 10.0 is stored as 19.5583 leva, and sum 100.0 gives a currency sum of 51.13.
    b.Add(7700, {{"date", kDay}, {"invoiceNumber", "I1"}, {"stockCode", "S1"}, {"customerCode", "C1"},
                 {"typeOfInvoice", 2}, {"sum", 100.0}, {"shiping", 10.0}, {"total", 120.0}, {"genTypeOfInvoice", 15},
                 {"dateOfInvoice", kDay}, {"currencyCourse", 1.95583}, {"currencyCode", "EUR"}, {"userCode", 3}});
    // The text holds a tilde and ends in a vertical bar, to show that such characters reach
    // unpaidinvoices unchanged.
    b.Add(7715, {{"date", kDay}, {"invoiceNumber", "I1"}, {"stockCode", "S1"}, {"text", "t~eF|"}, {"userCode", 3}});
    b.Add(7720, {{"date", kDay}, {"invoiceNumber", "I1"}, {"dealPlace", "Русе"}});
    b.Add(17720, {{"date", kDay}, {"invoiceNumber", "I1"}, {"fixedPriceSum", 5.0}});
    b.Add(7705, {{"date", kDay}, {"invoiceNumber", "I1"}, {"articleCode", "A1"}, {"stockCode", "S1"}, {"rowNumber", 1}});
    b.Add(7707, {{"date", kDay}, {"invoiceNumber", "I1"}, {"articleCode", "SRV"}, {"rowNumber", 2}});
    b.Add(17725, {{"date", kDay}, {"invoiceNumber", "I1"}, {"articleCode", "A1"}, {"stockCode", "S1"}, {"rowNumber", 3}});
    // Packaging given out with invoice I1. It has row number 1, which article A1 already uses, so
    // it must be renumbered; 1.0 * 0.2 becomes sumambout 0.20.
    b.Add(15100, {{"date", kDay}, {"invoiceNumber", "I1"}, {"articleCode", "BOX"}, {"stockCode", "S1"},
                  {"rowNumber", 1}, {"quantity", 1.0}, {"nettoSalePrice", 0.2}});
    // Packaging taken back: the negative quantity gives sumambin -0.20. It also claims row 1 and
    // must come after BOX.
    b.Add(15103, {{"date", kDay}, {"invoiceNumber", "I1"}, {"articleCode", "BOX2"}, {"stockCode", "S1"},
                  {"rowNumber", 1}, {"quantity", -1.0}, {"nettoSalePrice", 0.2}});
    // Stock documents, orders, day reports, acts.
    b.Add(8400, {{"date", kDay}, {"requestNumber", "Q1"}, {"stockCode", "S1"}, {"sum", 3.0}, {"userCode", 3}});
    // NEW has no article record. The row is still accepted, and NEW gets a row in articlebills
    // with stock type 0, while article stays at two rows.
    b.Add(8405, {{"date", kDay}, {"requestNumber", "Q1"}, {"articleCode", "NEW"}, {"stockCode", "S1"}, {"rowNumber", 1}});
    // Its 2.0 * 0.5 = 1.00 is taken out of the order's sum and kept as sumambout.
    b.Add(9005, {{"date", kDay}, {"queryNumber", "Z1"}, {"articleCode", "A1"}, {"stockCode", "S1"}, {"rowNumber", 1},
                 {"quantity", 2.0}, {"nettoSalePrice", 0.5}});
    b.Add(9007, {{"date", kDay}, {"queryNumber", "Z1"}, {"articleCode", "SRV"}, {"rowNumber", 2}, {"name", "Труд"}});
    // GONE is not a known service, so this row belongs in queryitem, not queryserviceitem. It
    // names no stock and has to take S1 from the order's header, which is added only after it.
    b.Add(9007, {{"date", kDay}, {"queryNumber", "Z1"}, {"articleCode", "GONE"}, {"rowNumber", 3}, {"name", "Х"}});
    b.Add(9000, {{"date", kDay}, {"queryNumber", "Z1"}, {"stockCode", "S1"}, {"customerCode", "C1"}, {"sum", 10.0},
                 {"total", 12.0}, {"userCode", 3}});
    b.Add(10005, {{"date", kDay}, {"dayReportNumber", "D1"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                  {"rowNumber", 1}, {"quantity", 2.0}, {"salePrice", 0.5}});
    b.Add(10000, {{"date", kDay}, {"dayReportNumber", "D1"}, {"stockCode", "S1"}, {"typeOfDayReport", -1},
                  {"sum", 10.0}, {"total", 12.0}, {"userCode", 3}});
    b.Add(10007, {{"date", kDay}, {"dayReportNumber", "D1"}, {"articleCode", "SRV"}, {"stockCode", "S1"},
                  {"rowNumber", 2}});
    // The negative guiltyMOL must be stored as it is; the test reads back -2.
    b.Add(11700, {{"date", kDay}, {"actNumber", "W1"}, {"stockCode", "S1"}, {"guiltyMOL", -2}, {"total", 4.0},
                  {"userCode", 3}});
    b.Add(11705, {{"date", kDay}, {"actNumber", "W1"}, {"articleCode", "A1"}, {"stockCode", "S1"}, {"rowNumber", 1}});
    // Bank documents and allocations.
    b.Add(23115, {{"customerCode", "C1"}, {"dateOfDoc", kDay}, {"numbOfdoc", "B1"}, {"typeOfdoc", 1}, {"valQty", 100.0},
                  {"rate", 1.95583}, {"userCode", 3}});
    b.Add(23120, {{"vendorCode", "V1"}, {"dateOfDoc", kDay}, {"numbOfdoc", "B2"}, {"valQty", 1.0}, {"rate", 1.0},
                  {"userCode", 3}});
    // An allocation of document B1 to invoice I1. It makes a list row of its own, so B1 appears
    // twice: 195.58 for the document and 1.00 for this.
    b.Add(23170, {{"customerCode", "C1"}, {"dateBankBord", kDay}, {"numbBankBord", "B1"}, {"date", kDay},
                  {"invoiceNumber", "I1"}, {"sumAllocLv", 1.0}, {"userCode", 3}});
    b.Add(23230, {{"vendorCode", "V1"}, {"dateBankBord", kDay}, {"numbBankBord", "B2"}, {"date", kDay},
                  {"purchaseNumber", "P1"}, {"sumAllocLv", 2.0}, {"userCode", 3}});
    b.Add(24060, {{"customerCode", "C1"}, {"dateBankBord", kDay}, {"numbBankBord", "B3"}, {"date", kDay},
                  {"invoiceNumber", "I1"}, {"sumAllocLv", 3.0}, {"userCode", 3}});
    b.Add(24030, {{"customerCode", "C1"}, {"dateOfDoc", kDay}, {"accountBill", "T"}, {"numbOfdoc", "B3"},
                  {"Allleva", 4.0}, {"userCode", 3}});
    // The fields are named for a customer and an invoice, but here they carry vendor V1 and
    // purchase P1, because this table pays purchases; the row is counted in paidpurchleva.
    b.Add(24260, {{"customerCode", "V1"}, {"datePaidOrder", kDay}, {"numbPaidOrder", "B4"}, {"date", kDay},
                  {"invoiceNumber", "P1"}, {"sumAllocLv", 5.0}, {"userCode", 3}});
    b.Add(24230, {{"customerCode", "V1"}, {"dateOfDoc", kDay}, {"accountBill", "T"}, {"numbOfdoc", "B4"},
                  {"Allleva", 6.0}, {"userCode", 3}});
    return b;
}

// Checks one run at three depths: row counts per table, the result list, then single values that
// the importer derives, converts or fills in.
TEST_F(AcceptTest, EveryTableOfAProtocolLandsInItsPlace) {
    // Accept rethrows what the importer throws, so a statement the schema refuses ends the test
    // here, before the checks.
    Accept(EveryTable());

    // Absolute counts, which hold because the company database starts without rows in these
    // tables. Those above 1 have a reason: invoiceitem is A1 plus two packaging rows, and
    // queryitem is A1 plus GONE.
    const std::pair<const char*, long> counts[] = {
        {"topbill", 1}, {"topbillanalytic", 2}, {"hron", 1}, {"analyticlong", 2}, {"analyticdouble", 1},
        {"analyticstring", 1}, {"addfield", 1}, {"macros", 1}, {"macrosanalyticlong", 1}, {"macrosanalyticdouble", 1},
        {"macrosanalyticstring", 1}, {"periods", 1}, {"options", 1}, {"beginnumbers", 1}, {"begintransnumber", 1},
        {"company", 1}, {"balancename", 1}, {"balancebills", 1}, {"grouptransact", 1}, {"transact", 3}, {"section", 1},
        {"groupofbills", 2}, {"stockinfo", 1}, {"article", 2}, {"articlestock", 1}, {"vendormol", 1},
        {"vendoradditionalinfo", 1}, {"customermol", 1}, {"customeradditionalinfo", 1}, {"nomenklcurrency", 1},
        {"valutatable", 1}, {"beginsaldobankval", 1}, {"beginsaldocashval", 1}, {"comercialbankrate", 1},
        {"pkovaluta", 1}, {"fixingrate", 1}, {"otherincomesval", 1}, {"otheroutcomesval", 1}, {"rkovaluta", 1},
        {"finishcurrency", 1}, {"finishbankcurrency", 1}, {"cashiers", 1}, {"pkoleva", 1}, {"pkolevabanknotes", 1},
        {"rkoleva", 1}, {"rkolevabanknotes", 1}, {"items", 2}, {"vendor", 1}, {"customer", 1}, {"purchase", 1},
        {"unpaidpurchases", 1}, {"purchaseitem", 1}, {"purchaseserviceitem", 1}, {"purchaseitemfp", 1},
        {"invoice", 1}, {"unpaidinvoices", 1}, {"invoicefp", 1}, {"invoiceitem", 3}, {"invoiceserviceitem", 1},
        {"invoiceitemfp", 1}, {"request", 1}, {"requestitem", 1}, {"query", 1}, {"queryitem", 2},
        {"queryserviceitem", 1}, {"dayreport", 1}, {"dayreportitem", 1}, {"dayreportserviceitem", 1}, {"act", 1},
        {"actitem", 1}, {"incomedocval", 1}, {"outcomedocval", 1}, {"paidinvval", 1}, {"paidpurchval", 1},
        {"paidinvleva", 1}, {"incomedocleva", 1}, {"paidpurchleva", 1}, {"outcomedocleva", 1}};
    // EXPECT rather than ASSERT, so one wrong table does not hide the others; the name is printed
    // because the number alone would not tell which failed.
    for (const auto& [table, n] : counts) EXPECT_EQ(Count(table), n) << table;

    // The list: one row per document, in section order.
    std::vector<std::string> kinds;
    // Number, kind and amount; column 1, the date, is left out since the documents share kDay. The
    // second test compares a whole row.
    for (const auto& row : m_list.RowsUtf8()) kinds.push_back(row[0] + " " + row[2] + " " + row[3]);
    // The comparison covers order as well as content: moving a section in the importer breaks it
    // even when the same rows arrive. For B1 and B2 the document comes before its allocation, for
    // B3 and B4 after it.
    EXPECT_EQ(kinds, (std::vector<std::string>{
                         "PV1 ПКО във валута 19.56", "OI1 Др. пост. във валута 195.58", "OO1 Др. плащ. във валута 2.00",
                         "RV1 РКО във валута 3.00", "PK1 ПКО 50.00", "RK1 РКО 20.00", "1 Счетоводна статия 10.00",
                         "2 Счетоводна статия 11.00",
                         "P1 Ф-ра покупка 60.00", "I1 Ф-ра продажба 120.00", "Q1 Складово искане 3.00",
                         "Z1 Заявка 12.00", "D1 Дневен отчет 12.00", "W1 Акт за брак 4.00",
                         "B1 Пост. във вал. 195.58", "B2 Плащане във вал. 1.00", "B1 Вал. постъпление 1.00",
                         "B2 Вал. плащане 2.00", "B3 Постъпл. в лева 3.00", "B3 Пост. в лева 4.00",
                         "B4 Плащане в лева 5.00", "B4 Плащане в лева 6.00"}));

    // Settings: empty times are 1904, -50 is -61, a missing group arrives whole.
    EXPECT_EQ(Value("SELECT beginperiod1 || '|' || endyearperiod FROM periods"),
              "1904-01-01 00:00:00|2024-12-31 23:59:59");
    // Only the exact value -50 changes: row 1 keeps debit -49, row 2 turns -50 into -61, row 3
    // keeps -51, and the credit side is -61 in all three.
    EXPECT_EQ(Value("SELECT string_agg(debitcmd || '/' || kreditcmd, ',' ORDER BY rownum) FROM transact"),
              "-49/-61,-61/-61,-51/-61");
    // Joining with || gives NULL as soon as one column is NULL, and Value then returns "NULL", so
    // these joined checks also prove that no column was left empty. Where NULL is expected,
    // coalesce names it.
    EXPECT_EQ(Value("SELECT vatbill || '|' || buffer5 FROM company"), "4531|b5");
    EXPECT_EQ(Value("SELECT begininvoicenum || '|' || beginactnum || '|' || buffer4 FROM beginnumbers"), "1000|7|b4");
    // General type 3 is stored as 2/2; the long value becomes an item once.
    EXPECT_EQ(Value("SELECT typeoffield || '/' || gentypeoffield FROM topbillanalytic WHERE fieldnumber = 2"), "2/2");
    // Values of the three types are turned into text items; the double appears with six decimals,
    // so 2.5 is 2.500000.
    EXPECT_EQ(Value("SELECT string_agg(fieldnumber || ':' || partida, ',' ORDER BY fieldnumber, partida) FROM partida"),
              "1:15,2:2.500000,3:P,3:текст");
    // A new stock's deal place is the company's city.
    EXPECT_EQ(Value("SELECT dealplace FROM stockinfo"), "Пловдив");
    // Codes 11 and 15: purchases keep 11; invoices turn 15 into 4/'93' with the VAT date.
    EXPECT_EQ(Value("SELECT gentypeofinvoice || '|' || coalesce(subgentype, 'null') || '|' || dealplace || '|' || "
                    "dateofevent FROM purchase"),
              "11|null|Русе|1904-01-01 00:00:00");
    // The two shipping figures are the currency amount and its value in leva, 10 * 1.95583 =
    // 19.5583; currencysum goes the other way, 100 / 1.95583 = 51.13.
    EXPECT_EQ(Value("SELECT gentypeofinvoice || '|' || subgentype || '|' || vatdate || '|' || currencyshiping || '|' || "
                    "round(shiping, 4) || '|' || currencysum || '|' || round(sumambout, 2) || '|' || "
                    "round(sumambin, 2) FROM invoice"),
              "4|93|2024-06-03 00:00:00|10.000000|19.5583|51.13|0.20|-0.20");
    // The first bar after F belongs to the text, the second is the separator, and 0 is addtype,
    // which the record does not give.
    EXPECT_EQ(Value("SELECT text || '|' || addtype FROM unpaidinvoices"), "t~eF||0");
    // Rows 1 to 3 are taken by the article, the service and the 17725 row, so BOX and BOX2
    // continue with 4 and 5 though both arrived as row 1.
    EXPECT_EQ(Value("SELECT string_agg(articlecode || ':' || rownumber || ':' || typeofstockitem, ',' ORDER BY "
                    "rownumber) FROM invoiceitem"),
              "A1:1:1,BOX:4:2,BOX2:5:2");
    // A1 has its type from record 7120; the other four codes come only from document rows and
    // still need a row here.
    EXPECT_EQ(Value("SELECT string_agg(articlecode || ':' || typeofstockitem, ',' ORDER BY articlecode) FROM "
                    "articlebills"),
              "A1:1,BOX:2,BOX2:0,GONE:0,NEW:0");
    // A packaging-in row's placeholder account row has stock type 0, the row itself 2.
    // The service row's net price follows the purchase's discount.
    EXPECT_EQ(Value("SELECT round(nettopurchaseprice, 2) FROM purchaseserviceitem"), "90.00");
    // Orders: a non-service article's row takes the header's stock; packaging sums leave the sum.
    EXPECT_EQ(Value("SELECT string_agg(articlecode || ':' || stockcode, ',' ORDER BY rownumber) FROM queryitem"),
              "A1:S1,GONE:S1");
    // 10.00 less the packaging's 2.0 * 0.5 = 1.00 leaves 9.00, and the 1.00 moves to sumambout.
    EXPECT_EQ(Value("SELECT round(sum, 2) || '|' || round(sumambout, 2) FROM query"), "9.00|1.00");
    // The same split as for the order, here with salePrice as the price: 10.00 - 2.0 * 0.5 = 9.00.
    EXPECT_EQ(Value("SELECT round(sum, 2) || '|' || round(sumambout, 2) || '|' || tax FROM dayreport"),
              "9.00|1.00|20");
    EXPECT_EQ(Value("SELECT guiltymol FROM act"), "-2");
    EXPECT_EQ(Value("SELECT vatbill || '|' || buflong || '|' || bufdate || '|' || bufdouble FROM vendoradditionalinfo"),
              "BG00|4|2024-06-03 00:00:00|1.250000");
}

// Rows committed before the run must win over the protocol's: same keys, different values, so an
// overwrite would show.
TEST_F(AcceptTest, ExistingSetUpIsKeptAndAGroupTheDatabaseHasStaysWhole) {
    Sql("INSERT INTO options (ikey, roundsigns, defaultvat) VALUES (1, 3, 9); "
        "INSERT INTO groupofbills (icolumn, isection, igroup, subgroup, rownum, bill) VALUES (1, 1, 1, 'a', 1, '999'); "
        "INSERT INTO topbill VALUES ('501', 'Друго име', 1, 1)");
    OldFormatBuilder b;
    b.Add(1000, {{"bill", "501"}, {"name", "Каса"}, {"isAnal", 1}, {"placeInBalance", 1}});
    b.Add(2300, {{"key", 1}, {"roundSigns", 2}, {"defaultVat", 20.0}});
    // The rows arrive as numbers 2 and 3, so neither collides with the existing row 1. A check by
    // single row would insert both and give three rows; only a check by whole group leaves one.
    for (int row = 1; row <= 2; ++row)
        b.Add(2802, {{"Column", 1}, {"Section", 1}, {"Group", 1}, {"Subgroup", "a"}, {"RowNum", row + 1},
                     {"Bill", "50" + std::to_string(row)}});
    // The only document in this protocol, and so the only row the list may have. Stock S1 has no
    // record here, and the document is still listed.
    b.Add(8300, {{"date", kDay}, {"stockNumber", "R1"}, {"stockCode", "S1"}, {"sum", 1.5}});
    Accept(b);
    EXPECT_EQ(Value("SELECT roundsigns || '|' || defaultvat FROM options"), "3|9");
    // One row left means that the group kept its own bill 999 and took neither 501 nor 502.
    EXPECT_EQ(Count("groupofbills"), 1);
    EXPECT_EQ(Value("SELECT name FROM topbill"), "Друго име");
    // The whole row, date included. This kind shows its sum with three decimals, 1.5 as 1.500,
    // where the amounts in the first test have two; accounts, options and groups add no rows.
    EXPECT_EQ(m_list.RowsUtf8(), (Rows{{"R1", "03.06.2024", "Складова р-ка", "1.500"}}));
}

}  // namespace
}  // namespace accepttest
