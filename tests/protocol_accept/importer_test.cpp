// The importer against a real company database: documents with their master data, the
// refusals, hostile texts, users, packaging rows and the closing checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "protocol_accept/importer_internal.h"
#include "tests/protocol_accept/accept_fixture.h"
#include "tests/protocol_accept/shared_header.h"

namespace accepttest {
namespace {

// A record's fields by name: a name looked up before is known by its text, not by where the
// caller kept it.
TEST(RecTest, NamesAreKnownByTheirText) {
    // The layout is the one of table 7700, the invoices, taken from the record id in that table's
    // file descriptor.
    const std::unique_ptr<RecordLayout> layout = LoadRecordLayout(LoadFileDescriptor(7700).recId);
    protocol_accept::Rec r(*layout);
    // One buffer serves the lookups in turn, so its address stays the same while the text changes.
    // A cache keyed on the pointer would answer "invoiceNumber" with the index of "date".
    char name[32];
    std::strcpy(name, "date");
    const int date = r.F(name);
    std::strcpy(name, "invoiceNumber");
    EXPECT_EQ(r.F(name), layout->FindField("invoiceNumber"));
    EXPECT_NE(r.F(name), date);
    // Going back to the first name shows that the lookup in between did not displace it. The
    // literal below has another address and must still give the same index.
    std::strcpy(name, "date");
    EXPECT_EQ(r.F(name), date);
    EXPECT_EQ(r.F("invoiceNumber"), layout->FindField("invoiceNumber"));
    EXPECT_THROW(r.F("noSuchField"), std::invalid_argument);
}

using Rows = std::vector<std::vector<std::string>>;

// A sales invoice of user 5 with its accounting entry, customer, stock, article and a
// packaging row, as protocol creation writes them.
OldFormatBuilder SalesProtocol() {
    // The records refer to each other by value: user 5, account 411, article A1, stock S1,
    // customer C1, and invoice 123 of 2024-03-05. Changing a key in one place breaks the link, and
    // cases such as a missing header then fail for another reason than the one they test.
    OldFormatBuilder b;
    b.Add(2452, {{"userCode", 5}, {"userName", "Иван"}, {"office", "Склад"}, {"password", "secret"}});
    b.Add(1000, {{"bill", "411"}, {"name", "Клиенти"}, {"isAnal", 1}, {"placeInBalance", 2}});
    b.Add(1205, {{"date", "2024-03-05"}, {"number", 17}, {"bill", "411"}, {"rowNumber", 1}, {"sum", 120.0},
                 {"partName", "К1"}});
    // The entry points at the invoice by type 1, date and number. These must match the 7700 record
    // below, or the protocol is refused as "missing", as in the EntryOfAnAbsentInvoice case.
    b.Add(1200, {{"date", "2024-03-05"}, {"number", 17}, {"folder", "F"}, {"typeOfLinkedDoc", 1},
                 {"dateOfLinkedDoc", "2024-03-05"}, {"numOfLinkedDoc", "123"}, {"text", "Продажба"},
                 {"itemSum", 1234.5}, {"UserCode", 5}});
    b.Add(7000, {{"stockCode", "S1"}, {"name", "Основен"}, {"mol", "Петров"}});
    b.Add(7100, {{"articleCode", "A1"}, {"name", "Болт"}, {"measure", "бр"}, {"sellPrice1", 12.5}, {"vat", 20.0}});
    b.Add(7120, {{"articleCode", "A1"}, {"salesBill", "702"}});
    b.Add(7105, {{"articleCode", "A1"}, {"stockCode", "S1"}, {"stockBill", "304"}, {"quantity", -3.0}});
    b.Add(7300, {{"customerCode", "C1"}, {"name", "Клиент ООД"}, {"payMethod", 2}});
    b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", "123"}, {"stockCode", "S1"}, {"customerCode", "C1"},
                 {"payMethod", 2}, {"typeOfInvoice", 1}, {"text", "Текст~eF|"}, {"sum", 100.0}, {"vat", 20.0},
                 {"total", 120.0}, {"genTypeOfInvoice", 1}, {"dateOfInvoice", "2024-03-05"}, {"userCode", 5}});
    b.Add(7705, {{"date", "2024-03-05"}, {"invoiceNumber", "123"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                 {"rowNumber", 1}, {"quantity", 3.0}, {"salePrice", 40.0}, {"vat", 20.0}, {"nettoSalePrice", 33.5}});
    // A packaging row stored as row 1 (its number less the invoice's highest ordinary row).
    b.Add(15100, {{"date", "2024-03-05"}, {"invoiceNumber", "123"}, {"articleCode", "AMB"}, {"stockCode", "S1"},
                  {"rowNumber", 1}, {"quantity", 2.0}, {"salePrice", 0.6}, {"nettoSalePrice", 0.5}});
    return b;
}

TEST_F(AcceptTest, SalesInvoiceArrivesWithItsEntryAndMasterData) {
    Accept(SalesProtocol());

    // The entry is listed before the invoice, with its own itemSum as the amount, while the
    // invoice shows its total. Master data that goes in without conflict gives no rows.
    EXPECT_EQ(m_list.RowsUtf8(), (Rows{{"17", "05.03.2024", "Счетоводна статия", "1234.50"},
                                       {"123", "05.03.2024", "Ф-ра продажба", "120.00"}}));
    // Step 0 is the last one reported on a complete run. The observer still holds -1 when a file
    // is turned down before the first step, which the test of the shared header relies on.
    EXPECT_EQ(m_observer.lastStep, 0);
    // The marker is cut out of the text and becomes the addition type; type 1 is 0 here.
    EXPECT_EQ(Value("SELECT text || '|' || addtype || '|' || gentypeofinvoice || '|' || usercode || '|' || "
                    "sumambout FROM invoice WHERE invoicenumber = '123'"),
              "Текст|1|0|5|1.000000");
    // Article row 1 is the highest ordinary row, so the packaging row stored as 1 becomes 1 + 1 =
    // 2. It is also marked as exempt from discount and gets stock item type 2. The invoice's
    // sumambout above is its 2.0 pieces at the net price 0.5, which is 1.0; the sale price 0.6
    // would give 1.2.
    EXPECT_EQ(Value("SELECT string_agg(articlecode || ':' || rownumber || ':' || nodiscount || ':' || "
                    "coalesce(typeofstockitem::text, 'null'), ',' ORDER BY rownumber) FROM invoiceitem"),
              "A1:1:false:0,AMB:2:true:2");
    // The protocol has no 7120 record for AMB, so this row comes from the import of the packaging
    // row itself.
    EXPECT_EQ(Value("SELECT typeofstockitem FROM articlebills WHERE articlecode = 'AMB'"), "2");
    // No stock row existed before, so the protocol's quantity becomes the balance, negative as it
    // is. ExistingMasterDataIsKeptOrMerged covers the case with a row already there.
    EXPECT_EQ(Value("SELECT quantity FROM articlestock WHERE articlecode = 'A1'"), "-3.000000");
    EXPECT_EQ(Value("SELECT itemsum || '|' || numoflinkeddoc FROM items WHERE number = 17"), "1234.500000|123");
    // A free user code is taken over with the protocol's name and the MD5 of its password.
    EXPECT_EQ(Value("SELECT username || '|' || office || '|' || userposition || '|' || (spassword = md5('secret')) "
                    "FROM users WHERE usercode = 5"),
              "Иван|Склад|2|true");
    // The stock record sets no deal place, and the column must stay null instead of becoming an
    // empty text. The coalesce makes the two distinguishable.
    EXPECT_EQ(Value("SELECT coalesce(dealplace, 'null') FROM stockinfo WHERE stockcode = 'S1'"), "null");
    EXPECT_EQ(Count("hron"), 1);
}

TEST_F(AcceptTest, EmptyProtocolCommitsNothingAndGainsItsTables) {
    OldFormatBuilder().Write(m_path);
    // The file object is a temporary and is destroyed at the end of the statement, so no handle
    // stays open when the acceptance opens the file.
    const auto before = CFile(m_path.c_str(), CFile::modeRead).GetLength();
    AcceptFile();
    EXPECT_TRUE(m_list.Rows().empty());
    EXPECT_EQ(Count("users"), 0);
    EXPECT_GT(CFile(m_path.c_str(), CFile::modeRead).GetLength(), before);
    // A second run over the grown file reads the same nothing.
    AcceptFile();
    // The list is not reset between the two runs, so an empty list here covers both.
    EXPECT_TRUE(m_list.Rows().empty());
}

// One refusal scenario. The name becomes part of the test's name, so it must be unique and made of
// letters and digits. The protocol is a function, not a finished builder, so the records are put
// together when the test runs and no two cases share them.
struct RefusalCase {
    const char* name;
    const char* before;  // SQL run before the acceptance
    std::function<OldFormatBuilder()> protocol;
    const char* keyword;
    Rows list;
};

// AcceptTest is already a gtest fixture, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class RefusalTest : public AcceptTest, public ::testing::WithParamInterface<RefusalCase> {};

// The tables whose row counts are compared before and after a refusal. A case that could write to
// some other table needs that table added here, or a leftover row there goes unnoticed.
const char* const kTouchedTables[] = {"users",    "topbill",    "hron",     "items",   "stockinfo",   "article",
                                      "articlebills", "articlestock", "customer", "invoice", "invoiceitem",
                                      "stockreceipt", "stockitem", "protocol", "protocolitem"};

TEST_P(RefusalTest, RefusesWithTheKeywordListsTheDocumentsAndWritesNothing) {
    const RefusalCase& c = GetParam();
    // An empty string means that the case needs no preparation.
    if (*c.before) Sql(c.before);
    // Counted after the preparation, because its rows belong to the starting state:
    // ExistingInvoice begins with one invoice and must end with one.
    std::vector<long> counts;
    for (const char* t : kTouchedTables) counts.push_back(Count(t));

    // The helper gives back the keyword, or an empty string if the protocol was accepted, so an
    // unexpected acceptance fails here too.
    EXPECT_EQ(Refusal(c.protocol()), c.keyword);
    // The list keeps the offending documents although nothing reached the database. It is how the
    // user learns which ones they are.
    EXPECT_EQ(m_list.RowsUtf8(), c.list);
    for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(Count(kTouchedTables[i]), counts[i]) << kTouchedTables[i];
}

// Two receipts that differ only in their number. The case puts just R2 into the database, so R2
// alone must be listed, and R1, though new, must not be written either.
OldFormatBuilder StockReceipts() {
    OldFormatBuilder b;
    for (const char* number : {"R1", "R2"}) {
        b.Add(8300, {{"date", "2024-04-01"}, {"stockNumber", number}, {"stockCode", "S1"}, {"vendorCode", "V1"},
                     {"sum", 10.0}, {"userCode", 7}});
        b.Add(8305, {{"date", "2024-04-01"}, {"stockNumber", number}, {"articleCode", "A1"}, {"stockCode", "S1"},
                     {"rowNumber", 1}, {"quantity", 0.5}, {"price", 12.5}});
    }
    return b;
}

// A transfer is identified by its date, note number, source stock and target stock together. The
// first item matches the header on all four, the second only on three, so the note counts as
// missing although a T1 exists.
OldFormatBuilder TransferWithStrayItem() {
    OldFormatBuilder b;
    b.Add(8700, {{"date", "2024-04-02"}, {"protocolNumber", "T1"}, {"fromStockCode", "S1"}, {"toStockCode", "S2"},
                 {"sum", 5.0}, {"userCode", 7}});
    b.Add(8705, {{"date", "2024-04-02"}, {"protocolNumber", "T1"}, {"articleCode", "A1"}, {"fromStockCode", "S1"},
                 {"toStockCode", "S2"}, {"rowNumber", 1}, {"quantity", 1.0}});
    // Same note number, other target stock: not the header above.
    b.Add(8705, {{"date", "2024-04-02"}, {"protocolNumber", "T1"}, {"articleCode", "A1"}, {"fromStockCode", "S1"},
                 {"toStockCode", "S3"}, {"rowNumber", 1}, {"quantity", 1.0}});
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        RefusalCase{"ExistingInvoice",
                    "INSERT INTO invoice (date, invoicenumber, stockcode) VALUES ('2024-03-05', '123', 'S1')",
                    SalesProtocol, "duplicate", {{"123", "05.03.2024", "Ф-ра продажба", "120.00"}}},
        RefusalCase{"AccountDefinedOtherwise", "INSERT INTO topbill VALUES ('411', 'Клиенти', 0, 2)", SalesProtocol,
                    "duplicate", {{"411", "", "Сметка", ""}}},
        RefusalCase{"SecondStockReceiptExists",
                    "INSERT INTO stockreceipt (date, stocknumber, stockcode) VALUES ('2024-04-01', 'R2', 'S1')",
                    StockReceipts, "duplicate", {{"R2", "01.04.2024", "Складова р-ка", "10.00"}}},
        RefusalCase{"EntryOfAnAbsentInvoice", "",
                    [] {
                        // The awaited invoice is listed with the date of the link, 04.03, and not
                        // with that of the entries, 05.03. Its amount stays blank because the
                        // total would come from the header that is not there.
                        OldFormatBuilder b;
                        b.Add(1200, {{"date", "2024-03-05"}, {"number", 18}, {"typeOfLinkedDoc", 1},
                                     {"dateOfLinkedDoc", "2024-03-04"}, {"numOfLinkedDoc", "999"}, {"itemSum", 5.0}});
                        // Linked twice: still one awaited invoice.
                        b.Add(1200, {{"date", "2024-03-05"}, {"number", 19}, {"typeOfLinkedDoc", 1},
                                     {"dateOfLinkedDoc", "2024-03-04"}, {"numOfLinkedDoc", "999"}, {"itemSum", 5.0}});
                        return b;
                    },
                    "missing", {{"999", "04.03.2024", "Ф-ра продажба", ""}}},
        RefusalCase{"InvoiceItemWithoutItsHeader", "",
                    [] {
                        // A complete protocol with one stray item added, so the rest being in
                        // order must not let the item through. As the header is absent, the list
                        // shows the item's own number and date.
                        OldFormatBuilder b = SalesProtocol();
                        b.Add(7705, {{"date", "2024-03-06"}, {"invoiceNumber", "124"}, {"articleCode", "A1"},
                                     {"stockCode", "S1"}, {"rowNumber", 1}, {"quantity", 1.0}});
                        return b;
                    },
                    "missing", {{"124", "06.03.2024", "Ф-ра продажба", ""}}},
        RefusalCase{"TransferItemWithoutItsHeader", "", TransferWithStrayItem, "missing",
                    {{"T1", "02.04.2024", "Пред. сведение", ""}}},
        // A closing at exactly the earliest date counts; of equal dates the first listed stays.
        RefusalCase{"ClosedPeriod", "INSERT INTO finishstock (datefinishing, finishnumber) VALUES ('2024-03-05', '1')",
                    SalesProtocol, "infinperiod", {{"17", "05.03.2024", "Счетоводна статия", "1234.50"}}}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(AcceptTest, ClosingBeforeTheEarliestDocumentRefusesNothing) {
    // One second before the earliest document's day begins. Together with the ClosedPeriod case,
    // where the closing falls exactly on 2024-03-05, this fixes the boundary: equal refuses,
    // earlier does not.
    Sql("INSERT INTO finishstock (datefinishing, finishnumber) VALUES ('2024-03-04 23:59:59', '1')");
    EXPECT_EQ(Refusal(SalesProtocol()), "");
    EXPECT_EQ(Count("invoice"), 1);
}

TEST_F(AcceptTest, HostileTextsArriveByteForByte) {
    // Apostrophes, backslashes, SQL text, dollar signs, letters beyond the usual alphabet and the
    // empty string. The backslashes are doubled for C++ only, so the fourth text is one backslash
    // and one apostrophe.
    const std::vector<std::string> texts = {"O'Brien",       "C:\\temp\\new", "'); DROP TABLE users; --",
                                            "\\'",           "a''b\\\\",      "Кирилица ЁЁ ўЎ",
                                            "",              "\"quoted\" $$x$$"};
    OldFormatBuilder b;
    for (size_t i = 0; i < texts.size(); ++i)
        b.Add(7300, {{"customerCode", "K" + std::to_string(i)}, {"name", texts[i]}, {"address", texts[i]}});
    // A document number with an apostrophe and a backslash keys its items all the same.
    b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", "1'\\2"}, {"stockCode", "S'1"}, {"text", "it's \\n"},
                 {"total", 1.0}});
    b.Add(7705, {{"date", "2024-03-05"}, {"invoiceNumber", "1'\\2"}, {"articleCode", "A\\1"}, {"stockCode", "S'1"},
                 {"rowNumber", 1}});
    Accept(b);

    // The empty text has to return as an empty string: if either column were null, the || would
    // make the whole result null instead of "|".
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(Value("SELECT name || '|' || address FROM customer WHERE customercode = 'K" + std::to_string(i) + "'"),
                  texts[i] + "|" + texts[i]);
    }
    EXPECT_EQ(Value("SELECT invoicenumber || '|' || stockcode || '|' || text FROM invoice"), "1'\\2|S'1|it's \\n");
    // Here the apostrophe is doubled for SQL and the backslash for C++, so the number searched for
    // is 1'\2, the same as in the header.
    EXPECT_EQ(Value("SELECT articlecode FROM invoiceitem WHERE invoicenumber = '1''\\2'"), "A\\1");
    EXPECT_EQ(m_list.RowsUtf8(), (Rows{{"1'\\2", "05.03.2024", "Ф-ра продажба", "1.00"}}));
}

// Three ways to settle a protocol user whose code is taken or matches, plus a document whose user
// is nowhere defined. The receipts show which code each one ends up with.
TEST_F(AcceptTest, UsersAreMatchedByNameOrCreatedAndDocumentsFollowTheMap) {
    // The administrator's 200 is the highest code here, so the next new user gets 201.
    Sql("INSERT INTO users (usercode, name, username, userposition) VALUES (5, 'Друг', 'drug', 2), "
        "(7, 'Трети', 'treti', 2), (9, 'Иван', 'ivan', 2), (200, 'admin', 'admin', 1)");
    OldFormatBuilder b;
    b.Add(2452, {{"userCode", 5}, {"userName", "Иван"}});  // code taken, name known: 5 -> 9
    b.Add(2452, {{"userCode", 7}, {"userName", "Нов"}});   // code taken, name unknown: a new user
    b.Add(2452, {{"userCode", 9}, {"userName", "Иван"}});  // same code and name: nothing
    // Code 33 appears neither among the protocol's users nor in the database. It is free, so the
    // receipt keeps it and a user is made for it.
    for (auto [number, user] : {std::pair<const char*, int>{"R5", 5}, {"R7", 7}, {"R33", 33}}) {
        b.Add(8300, {{"date", "2024-04-01"}, {"stockNumber", number}, {"stockCode", "S1"}, {"userCode", user}});
    }
    b.Add(23500, {{"userCode", 5}, {"accountBill", "501"}});  // cashier under the mapped code
    Accept(b);

    // The receipt numbers are sorted as text, which puts R33 before R5.
    EXPECT_EQ(Value("SELECT string_agg(stocknumber || ':' || usercode, ',' ORDER BY stocknumber) FROM stockreceipt"),
              "R33:33,R5:9,R7:201");
    // The name comes from the protocol, while the login is made from the new code: "user" and 201.
    EXPECT_EQ(Value("SELECT name || '|' || username || '|' || spassword || '|' || userposition FROM users WHERE "
                    "usercode = 201"),
              "Нов|user201|b93d2e6a0c5f8147ad2e9b06c3f1d458|2");
    // A code that no user of this database has gets a placeholder user.
    EXPECT_EQ(Value("SELECT name || '|' || username || '|' || office || '|' || userposition FROM users WHERE "
                    "usercode = 33"),
              "user33|user33||2");
    EXPECT_EQ(Value("SELECT usercode FROM cashiers"), "9");
    // The four users from the start, the new 201 and the placeholder 33. The two records for Иван
    // add nobody.
    EXPECT_EQ(Count("users"), 6);
}

TEST_F(AcceptTest, PurchasePackagingRowsGetTheirNumbersBackAndTheHeaderItsSums) {
    OldFormatBuilder b;
    b.Add(7400, {{"date", "2024-05-02"}, {"purchaseNumber", "P1"}, {"stockCode", "S1"}, {"vendorCode", "V1"},
                 {"typeOfPurchase", 12}, {"vat", 20.0}, {"total", 120.0}, {"genTypeOfInvoice", 14},
                 {"dateOfPurchase", "2024-05-01"}, {"currencyCourse", 2.0}, {"currencyCode", "EUR"}});
    // Ordinary rows 1 to 3 make 3 the number from which the packaging rows continue.
    for (int row = 1; row <= 3; ++row)
        b.Add(7405, {{"date", "2024-05-02"}, {"purchaseNumber", "P1"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                     {"rowNumber", row}, {"quantity", 1.0}});
    // Both packaging tables count their rows from 1. These two become 3 + 1 = 4 and 3 + 2 = 5, and
    // the single 15003 row follows them as 6, so the numbers within the purchase do not collide.
    for (int row = 1; row <= 2; ++row)
        b.Add(15000, {{"date", "2024-05-02"}, {"purchaseNumber", "P1"}, {"articleCode", "BOX"}, {"stockCode", "S1"},
                      {"rowNumber", row}, {"quantity", 3.0}, {"nettoPurchasePrice", 1.5}});
    b.Add(15003, {{"date", "2024-05-02"}, {"purchaseNumber", "P1"}, {"articleCode", "BOX"}, {"stockCode", "S1"},
                  {"rowNumber", 1}, {"quantity", -1.0}, {"nettoPurchasePrice", 1.5}});
    Accept(b);

    EXPECT_EQ(Value("SELECT string_agg(rownumber || ':' || nodiscount, ',' ORDER BY rownumber) FROM purchaseitem"),
              "1:false,2:false,3:false,4:true,5:true,6:true");
    // The 15000 rows give 2 × 3.0 × 1.5 = 9.0 for sumambout, and the 15003 row gives -1.0 × 1.5 =
    // -1.5 for sumambin, sign kept.
    EXPECT_EQ(Value("SELECT sumambout || '|' || sumambin FROM purchase"), "9.000000|-1.500000");
    // Code 14 becomes 4 with sub-type 91 and the VAT date; the currency total leaves out VAT.
    EXPECT_EQ(Value("SELECT gentypeofinvoice || '|' || subgentype || '|' || vatdate || '|' || currencytotal_new FROM "
                    "purchase"),
              "4|91|2024-05-01 00:00:00|50.00");
    EXPECT_EQ(m_list.RowsUtf8(), (Rows{{"P1", "02.05.2024", "Ф-ра покупка", "120.00"}}));
}

TEST_F(AcceptTest, NonCashInvoiceOfACashCustomerWarnsAndStillCommits) {
    OldFormatBuilder b;
    // Pay method 2 is cash and 1 is not. Both invoices below use 1, so they differ only in how
    // their customers pay.
    b.Add(7300, {{"customerCode", "C1"}, {"name", "Касов"}, {"payMethod", 2}});
    b.Add(7300, {{"customerCode", "C2"}, {"name", "Банков"}, {"payMethod", 1}});
    b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", "1"}, {"stockCode", "S1"}, {"customerCode", "C1"},
                 {"payMethod", 1}, {"total", 1.0}});
    b.Add(7700, {{"date", "2024-03-06"}, {"invoiceNumber", "2"}, {"stockCode", "S1"}, {"customerCode", "C2"},
                 {"payMethod", 1}, {"total", 1.0}});
    Accept(b);
    // An assertion that ends the test, because the next line reads the first element.
    ASSERT_EQ(m_observer.warnings.size(), 1u);
    EXPECT_EQ(m_observer.warnings[0], "Следните безкасови ф-ри са на клиенти, които плащат в брой:\n\nC1 Касов: 1/05.03.2024; \n");
    // The warning does not hold anything back: the invoice it names is committed along with the
    // other.
    EXPECT_EQ(Count("invoice"), 2);
}

TEST_F(AcceptTest, AmountsFollowTheRoundingOfTheOptions) {
    // Zero decimals, where amounts in the other tests are shown with two.
    Sql("INSERT INTO options (ikey, roundsigns) VALUES (1, 0)");
    OldFormatBuilder b;
    b.Add(8300, {{"date", "2024-04-01"}, {"stockNumber", "R1"}, {"stockCode", "S1"}, {"sum", 10.6}});
    b.Add(23168, {{"dateOfDoc", "2024-04-01"}, {"numbOfdoc", "O1"}, {"valQty", 100.0}, {"rate", 1.95583}});
    Accept(b);
    // The foreign-currency amount is 100 × 1.95583 = 195.583, shown as 196, and 10.6 becomes 11.
    // O1 comes first although it was added second, so the list does not follow the order of the
    // Add calls.
    EXPECT_EQ(m_list.RowsUtf8(), (Rows{{"O1", "01.04.2024", "Др. пост. във валута", "196"},
                                       {"R1", "01.04.2024", "Складова р-ка", "11"}}));
}

TEST_F(AcceptTest, ExistingMasterDataIsKeptOrMerged) {
    // Name, measure, first price and group are filled in. The second price, the item type and the
    // VAT are left to the column defaults, and these are what the protocol may supply.
    Sql("INSERT INTO article (articlecode, name, measure, sellprice1, groupcode) VALUES ('A1', 'Стар', 'кг', 12.50, "
        "'G1'); INSERT INTO articlestock VALUES ('A1', 'S1', '304', 10, 0, 'P'); INSERT INTO vendor (vendorcode, name) "
        "VALUES ('V1', 'Стар доставчик')");
    OldFormatBuilder b;
    b.Add(7100, {{"articleCode", "A1"}, {"name", ""}, {"measure", "бр"}, {"sellPrice1", 0.004}, {"sellPrice2", 0.005},
                 {"typeOfItem", 1}, {"vat", 9.0}});
    b.Add(7105, {{"articleCode", "A1"}, {"stockCode", "S1"}, {"quantity", -3.0}});
    b.Add(7200, {{"vendorCode", "V1"}, {"name", "Нов доставчик"}});
    Accept(b);
    // The filled fields keep their values: the empty name, the other measure and the price 0.004
    // replace nothing. The second price 0.005, type 1 and VAT 9 come from the protocol.
    EXPECT_EQ(Value("SELECT name || '|' || measure || '|' || round(sellprice1, 2) || '|' || round(sellprice2, 3) || "
                    "'|' || groupcode || '|' || typeofitem || '|' || round(vat) FROM article"),
              "Стар|кг|12.50|0.005|G1|1|9");
    // Quantities are added up, 10 + (-3) = 7, unlike the other fields. The stock account, which
    // the protocol's row does not give, stays 304.
    EXPECT_EQ(Value("SELECT round(quantity) || '|' || stockbill FROM articlestock"), "7|304");
    // A vendor whose code is known keeps its old name, even though the protocol brings a different
    // one.
    EXPECT_EQ(Value("SELECT name FROM vendor"), "Стар доставчик");
}

TEST_F(AcceptTest, DamagedFileIsAnErrorAndLeavesTheDatabaseAlone) {
    SalesProtocol().Write(m_path);
    // Keep the directory and the first tables, lose the rest.
    const auto length = CFile(m_path.c_str(), CFile::modeRead).GetLength();
    {
        CFile file(m_path.c_str(), CFile::modeReadWrite);
        file.SetLength(length * 2 / 3);
        file.Close();
    }
    // Damage is reported as a file exception and not as a refusal with a keyword, since no
    // document is at fault.
    EXPECT_THROW(AcceptFile(), CFileException);
    // Users and accounts must be absent too: records still readable in the front part may not stay
    // behind.
    EXPECT_EQ(Count("users"), 0);
    EXPECT_EQ(Count("topbill"), 0);
    EXPECT_EQ(Count("invoice"), 0);
}

// The unpaid invoices' entry leads to the invoices' header: the file is damaged and refused
// before any step runs, instead of the invoice also arriving as an unpaid one.
TEST_F(AcceptTest, EntryLeadingToAnotherTablesHeaderIsRefusedBeforeTheRun) {
    OldFormatBuilder b = SalesProtocol();
    b.Add(7715, {{"date", "2024-03-06"}, {"invoiceNumber", "9"}, {"stockCode", "S1"}, {"total", 5.0}});
    b.Write(m_path);
    // Done on the written file, because the builder gives each table its own header. Afterwards
    // the directory entry of the unpaid invoices leads to the invoices' header.
    PointEntryAtHeaderOf(m_path, "UnPaid Invoices", "Invoice");
    // Caught by hand, as EXPECT_THROW would only check the type, while the cause and the message
    // matter here as well.
    try {
        AcceptFile();
        ADD_FAILURE() << "accepted";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::invalidFile);
        EXPECT_NE(std::string(e.what()).find("share one record-file header"), std::string::npos) << e.what();
    }
    EXPECT_EQ(m_observer.lastStep, -1);
    // Counts cannot be negative, so a sum of 0 means that each of the three tables is empty.
    EXPECT_EQ(Count("invoice") + Count("unpaidinvoices") + Count("users"), 0);
}

}  // namespace
}  // namespace accepttest

namespace accepttest {
namespace {

// Every cut of a protocol file is refused without a trace, unless it only loses the unused
// tail of the last block, in which case all of the protocol arrives.
TEST_F(AcceptTest, EveryTruncatedProtocolIsRefusedWithoutATraceOrArrivesWhole) {
    SalesProtocol().Write(m_path);
    // Kept in memory because each round overwrites the file, and an acceptance may itself change
    // it, as the empty protocol shows by growing.
    std::vector<uint8_t> whole;
    {
        CFile file(m_path.c_str(), CFile::modeRead);
        whole.resize(static_cast<size_t>(file.GetLength()));
        file.Read(whole.data(), static_cast<UINT>(whole.size()));
    }
    // SalesProtocol puts at least one row into each of these tables. That lets the same list prove
    // a whole arrival, with 1 or more everywhere, and a refusal without a trace, with 0
    // everywhere.
    const char* const tables[] = {"users", "topbill", "hron", "items", "stockinfo", "article", "articlebills",
                                  "articlestock", "customer", "invoice", "invoiceitem"};
    // About 60 cuts spread evenly: a file of 6000 bytes is cut at 100, 200 and so on up to 5900.
    // The minimum of 1 keeps the loop moving if the file has fewer than 60 bytes.
    const size_t step = std::max<size_t>(1, whole.size() / 60);
    int refusals = 0;
    for (size_t cut = step; cut < whole.size(); cut += step) {
        {
            // modeCreate empties the file left by the previous round. Without it a longer
            // remainder could stay behind the cut.
            CFile file(m_path.c_str(), CFile::modeReadWrite | CFile::modeCreate);
            file.Write(whole.data(), static_cast<UINT>(cut));
            file.Close();
        }
        // Filled in only after a refusal. An accepted cut leaves it at 0, having checked its
        // tables above.
        long rows = 0;
        try {
            AcceptFile();
            for (const char* t : tables) EXPECT_GE(Count(t), 1) << "cut at " << cut << ": " << t;
            // An accepted round has to clean up after itself, or the next cut would meet existing
            // documents and the counts after a refusal would include old rows.
            std::string clear;
            for (const char* t : tables) clear += std::string("DELETE FROM ") + t + ";";
            Sql(clear);
        } catch (const CFileException&) {
            ++refusals;
            for (const char* t : tables) rows += Count(t);
        }
        EXPECT_EQ(rows, 0) << "cut at " << cut << " of " << whole.size();
    }
    // Guards against a loop that proves nothing, for instance because no cut was made or the
    // importer accepted each one.
    EXPECT_GT(refusals, 0);
}

}  // namespace
}  // namespace accepttest
