// A small company converted whole: master data, documents with items and packaging rows, the
// derived columns, the closing stock and the users.
#include "common/md5.h"
#include "common/hex.h"
#include "tests/conversion/convert_test_util.h"

using namespace convtest;
using testsupport::Seconds1904;
using testsupport::OldFormatBuilder;

namespace {

const uint32_t kD1 = Seconds1904(2020, 3, 5, 10, 30, 0);
const uint32_t kD2 = Seconds1904(2020, 12, 31);

OldFormatBuilder SmallCompany() {
    OldFormatBuilder b;
    b.Add(1000, {{"bill", "501"}, {"name", "Каса в лева"}, {"isAnal", 255}});
    b.Add(1000, {{"bill", "304"}, {"name", "Стоки"}});
    b.Add(1001, {{"bill", "304"}, {"fieldNumber", 1}, {"fieldName", "Склад"}, {"typeOfField", 1}, {"genTypeOfField", 3}});
    b.Add(2300, {{"key", 1}, {"roundSigns", 2}, {"defaultVat", 20.004}});
    b.Add(2400, {{"key", 1}, {"companyName", "Тест ООД"}, {"city", "София"}});
    b.Add(2702, {{"TransactName", "OP"}, {"TransactNum", 1}, {"RowNum", 1}, {"DebitCmd", -50}, {"KreditCmd", -50}});
    // Users: code 200 belongs to the administrator already.
    b.Add(2452, {{"userCode", 5}, {"userName", "maria"}, {"office", "Офис"}, {"password", ""}});
    b.Add(2452, {{"userCode", 200}, {"userName", "ivan"}, {"password", "парола"}});
    b.Add(2456, {{"userCode", 7}, {"enableCmd", 3}});
    b.Add(7000, {{"stockCode", "1"}, {"name", "Централен"}});
    b.Add(7000, {{"stockCode", "2"}, {"name", "Магазин"}});
    b.Add(7100, {{"articleCode", "A1"}, {"name", "Стока"}, {"vat", 20.0}});
    b.Add(7100, {{"articleCode", "PK"}, {"name", "Каса бира"}, {"vat", 0.0}});
    b.Add(7100, {{"articleCode", "SRV"}, {"name", "Услуга"}, {"typeOfItem", 1}});
    b.Add(7100, {{"articleCode", "NEG"}, {"name", "Особен"}, {"typeOfItem", -1}});
    b.Add(7120, {{"articleCode", "A1"}, {"salesBill", "702"}, {"typeOfStockItem", 1}});
    b.Add(7120, {{"articleCode", "NEG"}, {"typeOfStockItem", 0}});
    b.Add(7200, {{"vendorCode", "V1"}, {"name", "Доставчик"}});
    b.Add(7300, {{"customerCode", "C1"}, {"name", "Клиент"}, {"priceLevel", 2}});
    b.Add(1200, {{"date", kD1}, {"number", 3000000000u}, {"typeOfLinkedDoc", 22}, {"UserCode", 5}});
    // A purchase of old type 14 in a currency, with ordinary and packaging rows.
    b.Add(7400, {{"date", kD1}, {"purchaseNumber", "P1"}, {"stockCode", "1"}, {"vendorCode", "V1"},
                 {"typeOfPurchase", 12}, {"total", 120.0}, {"vat", 20.0}, {"genTypeOfInvoice", 14},
                 {"dateOfPurchase", kD1}, {"currencyCourse", 2.0}, {"currencyCode", "EUR"}, {"userCode", 9},
                 {"discount", 10.0}});
    b.Add(7400, {{"date", kD1}, {"purchaseNumber", "P2"}, {"stockCode", "1"}, {"genTypeOfInvoice", 11},
                 {"currencyCode", "ЛВ."}, {"currencyCourse", 1.0}, {"total", 10.0}, {"userCode", 5}});
    b.Add(7415, {{"date", kD1}, {"purchaseNumber", "P1"}, {"stockCode", "1"}, {"genTypeOfInvoice", 1}, {"userCode", 5}});
    b.Add(7420, {{"date", kD1}, {"purchaseNumber", "P1"}, {"dealPlace", "Пловдив"}, {"MOL", "Петров"}});
    b.Add(7405, {{"date", kD1}, {"purchaseNumber", "P1"}, {"articleCode", "A1"}, {"stockCode", "1"}, {"rowNumber", 1},
                 {"quantity", 0.25}, {"purchasePrice", 10.0}, {"vat", 20.0}, {"nettoPurchasePrice", 0.123456789012345}});
    b.Add(7405, {{"date", kD1}, {"purchaseNumber", "P1"}, {"articleCode", "A1"}, {"stockCode", "1"}, {"rowNumber", 7},
                 {"quantity", 3.0}, {"purchasePrice", 10.0}, {"vat", 0.0}, {"nettoPurchasePrice", 10.0}});
    b.Add(15000, {{"date", kD1}, {"purchaseNumber", "P1"}, {"articleCode", "PK"}, {"stockCode", "1"}, {"rowNumber", 3},
                  {"quantity", 2.0}, {"purchasePrice", 0.5}, {"nettoPurchasePrice", 0.5}});
    b.Add(15003, {{"date", kD1}, {"purchaseNumber", "P1"}, {"articleCode", "PK"}, {"stockCode", "1"}, {"rowNumber", 2},
                  {"quantity", 1.0}, {"purchasePrice", 0.5}, {"nettoPurchasePrice", 0.5}});
    b.Add(7407, {{"date", kD1}, {"purchaseNumber", "P1"}, {"articleCode", "SRV"}, {"rowNumber", 1}, {"name", "Превоз"},
                 {"quantity", 1.0}, {"purchasePrice", 50.0}});
    // A sales invoice of type 2 in a currency.
    b.Add(7700, {{"date", kD1}, {"invoiceNumber", "I1"}, {"stockCode", "1"}, {"customerCode", "C1"},
                 {"typeOfInvoice", 2}, {"sum", 100.0}, {"shiping", 5.0}, {"genTypeOfInvoice", 15},
                 {"dateOfInvoice", kD1}, {"currencyCourse", 2.0}, {"currencyCode", "EUR"}, {"userCode", 5}});
    b.Add(7705, {{"date", kD1}, {"invoiceNumber", "I1"}, {"articleCode", "A1"}, {"stockCode", "1"}, {"rowNumber", 1},
                 {"quantity", 1.0}, {"salePrice", 12.0}, {"vat", 20.0}, {"nettoSalePrice", 12.0}});
    b.Add(15100, {{"date", kD1}, {"invoiceNumber", "I1"}, {"articleCode", "PK"}, {"stockCode", "1"}, {"rowNumber", 1},
                  {"quantity", 4.0}, {"salePrice", 0.5}, {"nettoSalePrice", 0.5}});
    // A stock receipt whose row has a practically zero quantity.
    b.Add(8300, {{"date", kD1}, {"stockNumber", "R1"}, {"stockCode", "1"}, {"userCode", 5}});
    b.Add(8305, {{"date", kD1}, {"stockNumber", "R1"}, {"articleCode", "A1"}, {"stockCode", "1"}, {"rowNumber", 4},
                 {"quantity", 0.0000001}, {"price", 2500000.0}});
    b.Add(8305, {{"date", kD1}, {"stockNumber", "R1"}, {"articleCode", "NEG"}, {"stockCode", "1"}, {"rowNumber", 5},
                 {"quantity", 12.0}, {"price", 0.5}});
    // A customer order: its rows take its stock; a service article's row is a service row.
    b.Add(9000, {{"date", kD1}, {"queryNumber", "Q1"}, {"stockCode", "2"}, {"sum", 100.0}, {"userCode", 5}});
    b.Add(9005, {{"date", kD1}, {"queryNumber", "Q1"}, {"articleCode", "A1"}, {"stockCode", "9"}, {"rowNumber", 1},
                 {"quantity", 1.0}, {"nettoSalePrice", 10.0}});
    b.Add(9007, {{"date", kD1}, {"queryNumber", "Q1"}, {"articleCode", "SRV"}, {"rowNumber", 2}, {"name", "Монтаж"}});
    b.Add(9007, {{"date", kD1}, {"queryNumber", "Q1"}, {"articleCode", "ZZ"}, {"rowNumber", 3}, {"name", "Друго"}});
    // A closing after the documents.
    b.Add(8900, {{"dateFinishing", kD2}, {"finishNumber", "F1"}});
    b.Add(8920, {{"dateFinishing", kD2}, {"finishNumber", "F1"}, {"articleCode", "A1"}, {"price", 0.12345678912}});
    return b;
}

std::string Md5Hex(const std::string& s) {
    Md5Context c;
    MD5Init(&c);
    MD5Update(&c, s.data(), s.size());
    MD5Final(&c);
    return HexString(c.digest, 16, true);
}

}  // namespace

TEST_F(ConversionTest, SmallCompanyWithDerivedColumns) {
    AddAdministrator();
    Convert(SmallCompany());
    EXPECT_TRUE(m_observer.failures.empty());
    // The user moved off the administrator's code, and the user who logs in without a password.
    ASSERT_EQ(m_observer.reports.size(), 2u);
    EXPECT_EQ(m_observer.reports[0].first, kMovedUsersCaption);
    EXPECT_EQ(m_observer.reports[0].second, "\nкод 200 -> 201: потребителят с документите и правата си");
    EXPECT_EQ(m_observer.reports[1].first, std::string(kEmptyPasswordCaption) + "Таблица 2452 (userNamesFile)");
    EXPECT_EQ(m_observer.reports[1].second, "\nзапис 1 (код 5, 'maria') - празна парола: влиза без парола");

    // Set-up.
    EXPECT_EQ(Text("SELECT isanalytic FROM topbill WHERE bill='501'"), "-1");
    EXPECT_EQ(Text("SELECT gentypeoffield||'/'||typeoffield FROM topbillanalytic"), "2/2");
    EXPECT_EQ(Text("SELECT defaultvat FROM options"), "20.00");
    EXPECT_EQ(Text("SELECT debitcmd||'/'||kreditcmd FROM transact"), "-61/-61");
    EXPECT_EQ(Text("SELECT string_agg(dealplace, ',') FROM stockinfo"), "София,София");
    EXPECT_EQ(Text("SELECT number||'/'||typeoflinkeddoc FROM items"), "3000000000/32");

    // Users: the moved code, digests over UTF-8, placeholders for codes without a user.
    EXPECT_EQ(Text("SELECT usercode FROM users WHERE username='ivan'"), "201");
    EXPECT_EQ(Text("SELECT spassword FROM users WHERE username='ivan'"), Md5Hex("парола"));
    EXPECT_EQ(Text("SELECT spassword FROM users WHERE username='maria'"), Md5Hex(""));
    EXPECT_EQ(Text("SELECT userposition FROM users WHERE username='maria'"), "0");
    EXPECT_EQ(Text("SELECT string_agg(usercode||':'||username||':'||userposition||':'||spassword, ',' ORDER BY "
                   "usercode) FROM users WHERE username LIKE 'user%'"),
              "7:user7:2:b93d2e6a0c5f8147ad2e9b06c3f1d458,9:user9:2:b93d2e6a0c5f8147ad2e9b06c3f1d458");

    // Purchases: remap, currency total, additional data only on the paid table.
    EXPECT_EQ(Text("SELECT gentypeofinvoice||'/'||subgentype||'/'||(vatdate=dateofpurchase) FROM purchase WHERE "
                   "purchasenumber='P1'"),
              "4/91/true");
    EXPECT_EQ(Text("SELECT currencytotal_new FROM purchase WHERE purchasenumber='P1'"), "50.00");
    EXPECT_EQ(Text("SELECT dealplace||'/'||mol FROM purchase WHERE purchasenumber='P1'"), "Пловдив/Петров");
    EXPECT_EQ(Text("SELECT coalesce(subgentype,'-')||'/'||gentypeofinvoice||'/'||coalesce(currencytotal_new::text,'-') "
                   "FROM purchase WHERE purchasenumber='P2'"),
              "-/11/-");
    EXPECT_EQ(Text("SELECT gentypeofinvoice||'/'||(vatdate IS NULL)||'/'||dealplace FROM unpaidpurchases"), "0/true/");

    // Purchase items: number forms, renumbered packaging rows (out: 3 + 7; in: 2 + 7 + 3), types
    // and packaging sums (rows of type >= 1: 3 x 10 and 2 x 0.5 out, -1 x 0.5 in).
    EXPECT_EQ(Text("SELECT quantity||'/'||nettopurchaseprice FROM purchaseitem WHERE rownumber=1"),
              "0.250000000000000/0.123456789012345");
    EXPECT_EQ(Text("SELECT string_agg(rownumber||':'||quantity||':'||typeofstockitem||':'||nodiscount, ',' ORDER BY "
                   "rownumber) FROM purchaseitem"),
              "1:0.250000000000000:0:true,7:3.000000:1:true,10:2.000000:2:true,12:-1.000000:2:true");
    EXPECT_EQ(Text("SELECT salesbill||'/'||typeofstockitem FROM articlebills WHERE articlecode='PK'"), "/2");
    EXPECT_EQ(Text("SELECT sumambout||'/'||sumambin FROM purchase WHERE purchasenumber='P1'"), "31.000000000000/-0.500000000000");
    EXPECT_EQ(Text("SELECT round(nettopurchaseprice,4) FROM purchaseserviceitem"), "90.0000");

    // Sales invoice: remap and currency sums; its packaging row follows the ordinary row 1.
    EXPECT_EQ(Text("SELECT gentypeofinvoice||'/'||subgentype FROM invoice"), "4/93");
    EXPECT_EQ(Text("SELECT currencysum||'/'||currencyshiping||'/'||shiping FROM invoice"),
              "50.00/5.000000/10.000000000000");
    EXPECT_EQ(Text("SELECT string_agg(rownumber||':'||typeofstockitem, ',' ORDER BY rownumber) FROM invoiceitem"),
              "1:0,2:2");
    EXPECT_EQ(Text("SELECT sumambout FROM invoice"), "2.000000000000");

    // Stock receipt: the split pair, and exponent form for a price below 1.
    EXPECT_EQ(Text("SELECT string_agg(rownumber||':'||quantity||':'||price||':'||typeofstockitem, ',' ORDER BY "
                   "rownumber) FROM stockitem"),
              "0:-1.00:0.00:1,4:1.00:0.250000000000000:1,5:12.000000:0.500000000000000:-1");

    // Customer order.
    EXPECT_EQ(Text("SELECT string_agg(articlecode||':'||stockcode, ',' ORDER BY rownumber) FROM queryitem"),
              "A1:2,ZZ:2");
    EXPECT_EQ(Text("SELECT articlecode||':'||name FROM queryserviceitem"), "SRV:Монтаж");
    // The order row of A1 is of type 1: its value leaves the sum.
    EXPECT_EQ(Text("SELECT sum FROM query"), "90.000000000000");

    // Closing stock of the closing at D2, from the documents after 1904.
    EXPECT_EQ(Text("SELECT price FROM finisharticles"), "0.1234567891");
    // One row per stock-item type: type 0 has the purchase row of 0.25 and the sale of 1;
    // type 1 the purchase row of 3 and the split receipt pair, which adds no quantity.
    EXPECT_EQ(Text("SELECT string_agg(typeofstockitem||':'||round(purchquantity,6)||':'||round(soldquantity,6), ',' "
                   "ORDER BY typeofstockitem) FROM finishstockarts WHERE articlecode='A1' AND stockcode='1'"),
              "0:0.250000:1.000000,1:3.000000:0.000000");
    // The other stock gets a zero row for the same article and price.
    EXPECT_EQ(Text("SELECT finishnumber||'/'||purchquantity FROM finishstockarts WHERE articlecode='A1' AND stockcode='2'"),
              "/0");
}

// Converting twice: the second run stops at the emptiness check and writes nothing.
TEST_F(ConversionTest, LoadedDatabaseIsRefusedWithItsTexts) {
    AddAdministrator();
    Convert(SmallCompany());
    const long users = Count("users");
    m_observer = RecordingObserver();
    try {
        Convert(SmallCompany());
        FAIL() << "a loaded database was accepted";
    } catch (const pqxx::sql_error& e) {
        EXPECT_STREQ(e.what(), "Избраната база данни е вече заредена. Таблица users не е празна.");
        EXPECT_EQ(e.query(), "Създайте нова БД от меню Файл > Достъп.");
    }
    ASSERT_EQ(m_observer.failures.size(), 1u);
    EXPECT_EQ(m_observer.failures[0],
              "Избраната база данни е вече заредена. Създайте нова от меню Файл > Достъп. (users)");
    EXPECT_EQ(Count("users"), users);
    EXPECT_EQ(Count("topbill"), 2);
}

// Anything beyond the administrator and the menu list refuses the database before a row is
// written, and names the table; the rows that were there stay as they were.
TEST_F(ConversionTest, EmptinessCheck) {
    struct Case {
        const char* setup;
        const char* table;  // named in the refusal, or null when the database is accepted
        const char* unchanged;
        const char* expected;
    } cases[] = {
        {"INSERT INTO users (usercode,username) VALUES (200,'admin');", nullptr, nullptr, nullptr},
        {"INSERT INTO menus (id,name) VALUES (1,'Файл');", nullptr, nullptr, nullptr},
        {"INSERT INTO users (usercode,username) VALUES (3,'someone');", "users", "SELECT count(*) FROM users", "1"},
        {"INSERT INTO topbill (bill,name) VALUES ('1','x');", "topbill", "SELECT name FROM topbill", "x"},
        // No account: a purchase and an order were rewritten before.
        {"INSERT INTO purchase (date,purchasenumber,stockcode,vendorcode,gentypeofinvoice,dealplace,usercode) VALUES "
         "('2020-01-01','P1','1','V',12,'Пловдив',NULL);",
         "purchase", "SELECT gentypeofinvoice||'/'||dealplace FROM purchase", "12/Пловдив"},
        {"INSERT INTO query (date,querynumber,stockcode,sum,sumambout,sumambin) VALUES ('2020-01-01','Q1','1',100,5,5);",
         "query", "SELECT sum FROM query", "100"},
        {"INSERT INTO articlefp VALUES ('A',1.5);", "articlefp", "SELECT fixedprice FROM articlefp", "1.5"},
    };
    for (const Case& c : cases) {
        {
            pqxx::work tx(*m_conn);
            tx.exec("DELETE FROM users; DELETE FROM topbill; DELETE FROM stockinfo; DELETE FROM purchase; "
                    "DELETE FROM query; DELETE FROM articlefp; DELETE FROM menus; DELETE FROM article;");
            tx.exec(c.setup);
            tx.commit();
        }
        m_observer = RecordingObserver();
        OldFormatBuilder b;
        b.Add(7000, {{"stockCode", "S"}});
        b.Add(7100, {{"articleCode", "A"}});
        std::string message;
        try {
            Convert(b);
        } catch (const pqxx::sql_error& e) {
            message = e.what();
        }
        if (!c.table) {
            EXPECT_EQ(message, "") << c.setup;
            EXPECT_EQ(Count("stockinfo"), 1) << c.setup;
            continue;
        }
        EXPECT_EQ(message, std::string("Избраната база данни е вече заредена. Таблица ") + c.table + " не е празна.");
        EXPECT_EQ(Count("stockinfo"), 0) << c.setup;
        EXPECT_EQ(Count("article"), 0) << c.setup;
        EXPECT_EQ(Text(c.unchanged), c.expected) << c.setup;
    }
}

// An old user whose code the administrator holds moves to a free code, and every right and
// document of that user moves along; no other user inherits them, and a code that only rows
// use (here a cashier's) is never handed to a moved user.
TEST_F(ConversionTest, MovedUserKeepsRightsAndDocuments) {
    AddAdministrator();
    OldFormatBuilder b;
    b.Add(2452, {{"userCode", 200}, {"userName", "ivan"}});
    b.Add(2452, {{"userCode", 201}, {"userName", "maria"}});
    b.Add(2456, {{"userCode", 200}, {"enableCmd", 1}});
    b.Add(2456, {{"userCode", 201}, {"enableCmd", 2}});
    b.Add(8300, {{"date", kD1}, {"stockNumber", "R1"}, {"userCode", 201}});
    b.Add(8300, {{"date", kD1}, {"stockNumber", "R2"}, {"userCode", 200}});
    b.Add(7700, {{"date", kD1}, {"invoiceNumber", "I1"}, {"userCode", 200}});
    b.Add(1200, {{"date", kD1}, {"number", 1}, {"UserCode", 200}});
    b.Add(23500, {{"userCode", 202}, {"accountBill", "501"}});
    Convert(b);
    EXPECT_EQ(Text("SELECT string_agg(usercode||':'||username, ',' ORDER BY usercode) FROM users"),
              "200:admin,201:maria,202:user202,203:ivan");
    EXPECT_EQ(Text("SELECT string_agg(usercode||':'||enablecmd, ',' ORDER BY usercode) FROM enableusercmd"),
              "201:2,203:1");
    EXPECT_EQ(Text("SELECT string_agg(stocknumber||':'||usercode, ',' ORDER BY stocknumber) FROM stockreceipt"),
              "R1:201,R2:203");
    EXPECT_EQ(Text("SELECT usercode FROM invoice"), "203");
    EXPECT_EQ(Text("SELECT usercode FROM items"), "203");
    EXPECT_EQ(Text("SELECT usercode FROM cashiers"), "202");
}
