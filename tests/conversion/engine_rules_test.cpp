// Rules where a record could land under the wrong owner or vanish: the closing stock of an
// article kept in two stocks with movements on the closing day, user codes the database already
// holds, old keys wider than the database's, texts cut at a NUL and users without a password.
#include "tests/conversion/convert_test_util.h"

using namespace convtest;
using testsupport::OldFormatBuilder;
using testsupport::RawBytes;
using testsupport::Seconds1904;

namespace {

const uint32_t kBefore = Seconds1904(2020, 2, 1);
const uint32_t kClosing1 = Seconds1904(2020, 6, 30);
const uint32_t kClosing2 = Seconds1904(2020, 12, 31);

}  // namespace

// Stocks S1, S2, S3; article A kept in S1 and S2, special article B (kind -1), service SRV.
// Before the first closing: a purchase of 10 A at 2.5 and 5 B at 1 into S1, and a value
// correction of A in S1 (a practically zero quantity at a negative price: -0.5). On the closing
// day itself: a receipt of 4 A at 3 into S2, a purchase of 1 B at 1 into S2, a sale of 3 A from
// S1 and a transfer of 2 A from S1 to S2. One second later: a sale of 1 A from S1, which belongs to the second closing. Closing
// prices of A: 2 at the first closing, 2.25 at the second; B has none. The rows below are
// worked out by hand from these movements.
TEST_F(ConversionTest, ClosingStockOfAnArticleInTwoStocks) {
    OldFormatBuilder b;
    for (const char* s : {"S1", "S2", "S3"}) b.Add(7000, {{"stockCode", s}});
    b.Add(7100, {{"articleCode", "A"}, {"vat", 20.0}});
    b.Add(7100, {{"articleCode", "B"}, {"typeOfItem", -1}});
    b.Add(7100, {{"articleCode", "SRV"}, {"typeOfItem", 1}});
    b.Add(7105, {{"articleCode", "A"}, {"stockCode", "S1"}, {"quantity", 5.0}});
    b.Add(7105, {{"articleCode", "A"}, {"stockCode", "S2"}, {"quantity", 2.0}});

    b.Add(7400, {{"date", kBefore}, {"purchaseNumber", "P1"}, {"stockCode", "S1"}});
    b.Add(7405, {{"date", kBefore}, {"purchaseNumber", "P1"}, {"articleCode", "A"}, {"stockCode", "S1"},
                 {"rowNumber", 1}, {"quantity", 10.0}, {"purchasePrice", 2.5}, {"vat", 20.0}, {"nettoPurchasePrice", 2.5}});
    b.Add(7405, {{"date", kBefore}, {"purchaseNumber", "P1"}, {"articleCode", "B"}, {"stockCode", "S1"},
                 {"rowNumber", 2}, {"quantity", 5.0}, {"purchasePrice", 1.0}, {"nettoPurchasePrice", 1.0}});
    b.Add(8300, {{"date", kBefore}, {"stockNumber", "R2"}, {"stockCode", "S1"}});
    b.Add(8305, {{"date", kBefore}, {"stockNumber", "R2"}, {"articleCode", "A"}, {"stockCode", "S1"},
                 {"rowNumber", 3}, {"quantity", 0.0000001}, {"price", -5000000.0}});

    b.Add(7400, {{"date", kClosing1}, {"purchaseNumber", "P2"}, {"stockCode", "S2"}});
    b.Add(7405, {{"date", kClosing1}, {"purchaseNumber", "P2"}, {"articleCode", "B"}, {"stockCode", "S2"},
                 {"rowNumber", 1}, {"quantity", 1.0}, {"purchasePrice", 1.0}, {"nettoPurchasePrice", 1.0}});
    b.Add(8300, {{"date", kClosing1}, {"stockNumber", "R1"}, {"stockCode", "S2"}});
    b.Add(8305, {{"date", kClosing1}, {"stockNumber", "R1"}, {"articleCode", "A"}, {"stockCode", "S2"},
                 {"rowNumber", 1}, {"quantity", 4.0}, {"price", 3.0}});
    b.Add(7700, {{"date", kClosing1}, {"invoiceNumber", "I1"}, {"stockCode", "S1"}});
    b.Add(7705, {{"date", kClosing1}, {"invoiceNumber", "I1"}, {"articleCode", "A"}, {"stockCode", "S1"},
                 {"rowNumber", 1}, {"quantity", 3.0}, {"salePrice", 4.0}, {"vat", 20.0}, {"nettoSalePrice", 4.0}});
    b.Add(8700, {{"date", kClosing1}, {"protocolNumber", "T1"}, {"fromStockCode", "S1"}, {"toStockCode", "S2"}});
    b.Add(8705, {{"date", kClosing1}, {"protocolNumber", "T1"}, {"articleCode", "A"}, {"fromStockCode", "S1"},
                 {"toStockCode", "S2"}, {"rowNumber", 1}, {"quantity", 2.0}, {"price", 2.5}});
    b.Add(7700, {{"date", kClosing1 + 1}, {"invoiceNumber", "I2"}, {"stockCode", "S1"}});
    b.Add(7705, {{"date", kClosing1 + 1}, {"invoiceNumber", "I2"}, {"articleCode", "A"}, {"stockCode", "S1"},
                 {"rowNumber", 1}, {"quantity", 1.0}, {"salePrice", 4.0}, {"vat", 20.0}, {"nettoSalePrice", 4.0}});

    // An order on the closing day: the special article's row is an ordinary order row.
    b.Add(9000, {{"date", kClosing1}, {"queryNumber", "Q1"}, {"stockCode", "S2"}});
    b.Add(9007, {{"date", kClosing1}, {"queryNumber", "Q1"}, {"articleCode", "B"}, {"rowNumber", 1},
                 {"name", "особен"}, {"quantity", 1.0}});
    b.Add(9007, {{"date", kClosing1}, {"queryNumber", "Q1"}, {"articleCode", "SRV"}, {"rowNumber", 2},
                 {"name", "услуга"}, {"quantity", 1.0}});

    b.Add(8900, {{"dateFinishing", kClosing1}, {"finishNumber", "F1"}});
    b.Add(8900, {{"dateFinishing", kClosing2}, {"finishNumber", "F2"}});
    b.Add(8920, {{"dateFinishing", kClosing1}, {"finishNumber", "F1"}, {"articleCode", "A"}, {"price", 2.0}});
    b.Add(8920, {{"dateFinishing", kClosing2}, {"finishNumber", "F2"}, {"articleCode", "A"}, {"price", 2.25}});
    Convert(b);
    EXPECT_TRUE(m_observer.failures.empty());
    for (const auto& r : m_observer.reports) ADD_FAILURE() << r.first << ": " << r.second;

    // Rows per table as the file holds them; the value correction is two rows.
    const std::pair<const char*, long> counts[] = {
        {"stockinfo", 3}, {"article", 3},  {"articlestock", 2}, {"purchase", 2},         {"purchaseitem", 3},
        {"stockreceipt", 2}, {"stockitem", 3}, {"invoice", 2}, {"invoiceitem", 2},      {"protocol", 1},
        {"protocolitem", 1}, {"query", 1},  {"queryitem", 1},    {"queryserviceitem", 1}, {"finishstock", 2},
        {"finisharticles", 2}, {"finishstockarts", 12},
    };
    for (const auto& [table, n] : counts) EXPECT_EQ(Count(table), n) << table;
    EXPECT_EQ(Text("SELECT string_agg(stockcode||':'||quantity::float8, ',' ORDER BY stockcode) FROM articlestock"),
              "S1:5,S2:2");
    EXPECT_EQ(Text("SELECT string_agg(rownumber||':'||quantity::float8||':'||price::float8, ',' ORDER BY rownumber) "
                   "FROM stockitem WHERE stocknumber='R2'"),
              "0:-1:0,3:1:-0.5");
    EXPECT_EQ(Text("SELECT articlecode||':'||stockcode||':'||typeofstockitem FROM queryitem"), "B:S2:-1");
    EXPECT_EQ(Text("SELECT string_agg(articlecode||':'||typeofstockitem, ',' ORDER BY articlecode) FROM purchaseitem"),
              "A:0,B:-1,B:-1");

    // date, number, article, stock: purchased, sold, received, issued, value, price, type, received
    // and issued value.
    pqxx::result rows = Query(
        "SELECT to_char(datefinishing,'MM-DD')||' '||finishnumber||' '||articlecode||' '||stockcode||': '||"
        "purchquantity::float8||' '||soldquantity::float8||' '||prot_toqty::float8||' '||prot_fromqty::float8||' '||"
        "saldosum::float8||' '||price::float8||' '||typeofstockitem||' '||COALESCE(prot_tosaldo::float8::text,'-')||' '||"
        "COALESCE(prot_fromsaldo::float8::text,'-') FROM finishstockarts ORDER BY datefinishing,articlecode,stockcode");
    std::vector<std::string> got;
    for (const auto& r : rows) got.push_back(r[0].c_str());
    const std::vector<std::string> expected = {
        "06-30 F1 A S1: 10 3 0 2 18.5 2 0 0 4",
        "06-30 F1 A S2: 4 0 2 0 12 2 0 4 0",
        "06-30  A S3: 0 0 0 0 0 2 0 0 0",
        "06-30 F1 B S1: 5 0 0 0 5 0 -1 0 0",
        "06-30 F1 B S2: 1 0 0 0 1 0 -1 0 0",
        "06-30  B S3: 0 0 0 0 0 0 -1 0 0",
        "12-31 F2 A S1: 10 4 0 2 16.25 2.25 0 0 4",
        "12-31 F2 A S2: 4 0 2 0 12 2.25 0 4 0",
        "12-31  A S3: 0 0 0 0 0 2.25 0 0 0",
        "12-31 F2 B S1: 5 0 0 0 5 0 -1 0 0",
        "12-31 F2 B S2: 1 0 0 0 1 0 -1 0 0",
        "12-31  B S3: 0 0 0 0 0 0 -1 0 0",
    };
    EXPECT_EQ(got, expected);
}

// A code that only rows name (a user deleted in the old program) and that the administrator
// holds in the new database goes to a placeholder user of a free code with all its rows and
// rights; a code that no user holds anywhere keeps itself and gets a placeholder too. The move
// is reported.
TEST_F(ConversionTest, CodeOfADeletedUserNeverGoesToTheAdministrator) {
    AddAdministrator();
    OldFormatBuilder b;
    b.Add(2452, {{"userCode", 5}, {"userName", "maria"}, {"password", "x"}});
    b.Add(2456, {{"userCode", 200}, {"enableCmd", 1}});
    b.Add(2456, {{"userCode", 7}, {"enableCmd", 2}});
    b.Add(7700, {{"date", kBefore}, {"invoiceNumber", "I1"}, {"userCode", 200}});
    b.Add(23500, {{"userCode", 200}, {"accountBill", "501"}});
    b.Add(8300, {{"date", kBefore}, {"stockNumber", "R1"}, {"userCode", 5}});
    Convert(b);
    EXPECT_TRUE(m_observer.failures.empty());
    EXPECT_EQ(Text("SELECT string_agg(usercode||':'||username||':'||userposition, ',' ORDER BY usercode) FROM users"),
              "5:maria:0,7:user7:2,200:admin:1,201:user201:2");
    EXPECT_EQ(Text("SELECT string_agg(usercode||':'||enablecmd, ',' ORDER BY usercode) FROM enableusercmd"), "7:2,201:1");
    EXPECT_EQ(Text("SELECT usercode FROM invoice"), "201");
    EXPECT_EQ(Text("SELECT usercode FROM cashiers"), "201");
    EXPECT_EQ(Text("SELECT usercode FROM stockreceipt"), "5");
    ASSERT_EQ(m_observer.reports.size(), 1u);
    EXPECT_EQ(m_observer.reports[0].first, kMovedUsersCaption);
    EXPECT_EQ(m_observer.reports[0].second,
              "\nкод 200 -> 201: документите и правата на потребител, който старият файл няма (получават заместващ "
              "потребител)");
}

// Two records that the old key tells apart but the database key does not (operation template
// rows under two row numbers; leva documents under two accounts) stop the conversion before
// anything is written, naming both records, the key and what told them apart. Records that
// differ in the database key too all land.
TEST_F(ConversionTest, RecordsOneDatabaseKeyWouldMergeAreRefused) {
    const uint32_t day = Seconds1904(2019, 6, 1);
    struct Case {
        int16_t table;
        testsupport::Fields first, second, third;  // third differs from first in the database key
        const char* named;
    } cases[] = {
        {2702,
         {{"TransactName", "OP"}, {"TransactNum", 1}, {"RowNum", 1}, {"Bill", "501"}, {"BillCmd", 3}},
         {{"TransactName", "OP"}, {"TransactNum", 1}, {"RowNum", 2}, {"Bill", "501"}, {"BillCmd", 3}},
         {{"TransactName", "OP"}, {"TransactNum", 1}, {"RowNum", 3}, {"Bill", "501"}, {"BillCmd", 4}},
         "Таблица 2702 (TransactFile), записи 1 и 2: в новата база данни имат един и същ ключ (transactname = 'OP', "
         "transactnum = 1, bill = '501', billcmd = 3), а старият файл ги пази като два записа (RowNum = 1; RowNum = 2)"},
        {24030,
         {{"customerCode", "C1"}, {"dateOfDoc", day}, {"accountBill", "503"}, {"numbOfdoc", "7"}, {"typeOfdoc", 1}},
         {{"customerCode", "C1"}, {"dateOfDoc", day}, {"accountBill", "504"}, {"numbOfdoc", "7"}, {"typeOfdoc", 1}},
         {{"customerCode", "C1"}, {"dateOfDoc", day}, {"accountBill", "505"}, {"numbOfdoc", "7"}, {"typeOfdoc", 2}},
         "Таблица 24030 (IncomeDocLeva), записи 1 и 2: в новата база данни имат един и същ ключ (customercode = 'C1', "
         "dateofdoc = 2019-06-01 00:00:00, numofdoc = '7', typeofdoc = 1), а старият файл ги пази като два записа "
         "(accountBill = '503'; accountBill = '504')"},
        {24230,
         {{"customerCode", "V1"}, {"dateOfDoc", day}, {"accountBill", "401"}, {"numbOfdoc", "8"}, {"typeOfdoc", 40000}},
         {{"customerCode", "V1"}, {"dateOfDoc", day}, {"accountBill", "402"}, {"numbOfdoc", "8"}, {"typeOfdoc", 40000}},
         {{"customerCode", "V2"}, {"dateOfDoc", day}, {"accountBill", "403"}, {"numbOfdoc", "8"}, {"typeOfdoc", 40000}},
         "Таблица 24230 (OutcomeDocLeva), записи 1 и 2: в новата база данни имат един и същ ключ (vendorcode = 'V1', "
         "dateofdoc = 2019-06-01 00:00:00, numofdoc = '8', typeofdoc = 40000), а старият файл ги пази като два записа "
         "(accountBill = '401'; accountBill = '402')"},
    };
    for (const Case& c : cases) {
        m_observer = RecordingObserver();
        OldFormatBuilder b;
        b.Add(1000, {{"bill", "501"}});
        b.Add(c.table, c.first);
        b.Add(c.table, c.second);
        b.Add(c.table, c.third);
        try {
            Convert(b);
            ADD_FAILURE() << c.table << ": converted";
        } catch (const pqxx::sql_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.named, 0), 0u) << e.what();
        }
        ASSERT_EQ(m_observer.failures.size(), 1u) << c.table;
        EXPECT_EQ(m_observer.failures[0].rfind(c.named, 0), 0u) << m_observer.failures[0];
        EXPECT_EQ(TotalRows(*m_conn), 0) << c.table;

        m_observer = RecordingObserver();
        OldFormatBuilder sound;
        sound.Add(c.table, c.first);
        sound.Add(c.table, c.third);
        Convert(sound);
        EXPECT_TRUE(m_observer.failures.empty()) << c.table;
        EXPECT_EQ(TotalRows(*m_conn) - Count("users"), 2) << c.table;
        pqxx::work clear(*m_conn);
        clear.exec("DELETE FROM transact; DELETE FROM incomedocleva; DELETE FROM outcomedocleva; DELETE FROM users;");
        clear.commit();
    }
}

// A NUL inside a counted text ends the text in the database: the cut is reported like a clipped
// text, in every table; a user left without a password (also one whose password begins with a
// NUL) is reported as one who logs in without it.
TEST_F(ConversionTest, TextsCutAtANulAndEmptyPasswordsAreReported) {
    OldFormatBuilder b;
    b.Add(1000, {{"bill", "501"}, {"name", RawBytes{std::string("Kasa\0 v leva", 12)}}});
    b.Add(1000, {{"bill", "502"}, {"name", "Банка"}});
    b.Add(2452, {{"userCode", 1}, {"userName", "ana"}, {"password", RawBytes{std::string("\0tajna", 6)}}});
    b.Add(2452, {{"userCode", 2}, {"userName", "bob"}, {"password", "tajna"}});
    b.Add(2452, {{"userCode", 3}, {"userName", "eva"}});
    Convert(b);
    EXPECT_EQ(Text("SELECT string_agg(name, ',' ORDER BY bill) FROM topbill"), "Kasa,Банка");
    ASSERT_EQ(m_observer.reports.size(), 3u);
    EXPECT_EQ(m_observer.reports[0].first, std::string(kClippedCaption) + "Таблица 1000 (TopBill)");
    EXPECT_EQ(m_observer.reports[0].second,
              "\nзапис 1 ('501') - поле name: знак NUL след 4 от 12 знака, запазени 4 знака");
    EXPECT_EQ(m_observer.reports[1].first, std::string(kClippedCaption) + "Таблица 2452 (userNamesFile)");
    EXPECT_EQ(m_observer.reports[1].second,
              "\nзапис 1 (1) - поле password: знак NUL след 0 от 6 знака, запазени 0 знака");
    EXPECT_EQ(m_observer.reports[2].first, std::string(kEmptyPasswordCaption) + "Таблица 2452 (userNamesFile)");
    EXPECT_EQ(m_observer.reports[2].second,
              "\nзапис 1 (код 1, 'ana') - празна парола: влиза без парола"
              "\nзапис 3 (код 3, 'eva') - празна парола: влиза без парола");
}

// Numbers below 1 in magnitude keep 15 significant digits in purchase and stock-receipt items,
// negative ones as much as positive ones.
TEST_F(ConversionTest, SmallNumbersKeepTheirDigitsWhateverTheirSign) {
    const uint32_t day = Seconds1904(2019, 6, 1);
    OldFormatBuilder b;
    for (int sign : {1, -1}) {
        const long row = sign > 0 ? 1 : 2;
        b.Add(7405, {{"date", day}, {"purchaseNumber", "P1"}, {"articleCode", "A"}, {"stockCode", "1"}, {"rowNumber", row},
                     {"quantity", sign * 0.123456789012345}, {"purchasePrice", -sign * 0.000001234},
                     {"nettoPurchasePrice", sign * 0.987654321012345}});
        b.Add(8305, {{"date", day}, {"stockNumber", "R1"}, {"articleCode", "A"}, {"stockCode", "1"}, {"rowNumber", row},
                     {"quantity", sign * 0.333333333333333}, {"price", -sign * 0.0123456789}});
    }
    Convert(b);
    EXPECT_EQ(Text("SELECT string_agg(quantity::float8||'/'||purchaseprice::float8||'/'||nettopurchaseprice::float8, ',' "
                   "ORDER BY rownumber) FROM purchaseitem"),
              "0.123456789012345/-1.234e-06/0.987654321012345,-0.123456789012345/1.234e-06/-0.987654321012345");
    EXPECT_EQ(Text("SELECT string_agg(quantity::float8||'/'||price::float8, ',' ORDER BY rownumber) FROM stockitem"),
              "0.333333333333333/-0.0123456789,-0.333333333333333/0.0123456789");
}

// A packaging row gives its article an article-bills row of type 2 when the article's VAT, as
// stored, rounds to 0.00 (the server's rounding: half away from zero), else of type 0.
TEST_F(ConversionTest, PackagingTypeFollowsTheVatAtTheRoundingBoundary) {
    const uint32_t day = Seconds1904(2019, 6, 1);
    OldFormatBuilder b;
    const std::pair<const char*, double> articles[] = {
        {"V4", 0.004999}, {"V5", 0.005}, {"N4", -0.004999}, {"N5", -0.005}, {"Z", 0.0}, {"X", 20.0}};
    long row = 0;
    for (const auto& [code, vat] : articles) {
        b.Add(7100, {{"articleCode", code}, {"vat", vat}});
        b.Add(15000, {{"date", day}, {"purchaseNumber", "P1"}, {"articleCode", code}, {"stockCode", "1"},
                      {"rowNumber", ++row}, {"quantity", 1.0}});
    }
    Convert(b);
    EXPECT_EQ(Text("SELECT string_agg(articlecode||':'||typeofstockitem, ',' ORDER BY articlecode) FROM articlebills"),
              "N4:2,N5:0,V4:2,V5:0,X:0,Z:2");
    // The same by the server's own rounding of the stored VAT.
    EXPECT_EQ(Text("SELECT count(*) FROM articlebills b JOIN article a USING (articlecode) WHERE b.typeofstockitem <> "
                   "CASE WHEN round(a.vat,2)=0.00 THEN 2 ELSE 0 END"),
              "0");
}
