// Extra-column and additional-data values given to rows as they are inserted: the database ends
// exactly as when every value waits for the statements that set it after the INSERT. The run
// replayed one statement at a time sets them that way, so the same file accepted both ways into
// two like databases must leave the same rows.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/win/file.h"
#include "protocol_accept/importer_internal.h"
#include "tests/protocol_accept/accept_fixture.h"
#include "tests/support/pg_fixture.h"

namespace accepttest {
namespace {

std::string DocKey(const char* numberColumn, const char* number, const char* date = "2024-03-05") {
    return std::string("date='") + date + " 00:00:00' AND " + numberColumn + "='" + number + "' AND stockcode='S1'";
}
std::string ItemKey(const char* numberColumn, const char* number, const char* article, int row,
                    const char* date = "2024-03-05") {
    return DocKey(numberColumn, number, date) + " AND articlecode='" + article + "' AND rownumber=" + std::to_string(row);
}

// One document of every kind the folding touches, with extra-column records for columns that
// statements between the INSERT and the pass also write (remapped type codes, currency sums,
// additional data, packaging sums) and for columns nothing else writes.
OldFormatBuilder Protocol() {
    OldFormatBuilder b;
    int key = 0;
    const auto set = [&](const char* table, const char* column, const std::string& where, const char* text) {
        b.Add(3050, {{"key", key++}, {"tablename", table}, {"colname", column}, {"valkind", 0}, {"strwhere", where},
                     {"strvalue", text}});
    };
    const auto number = [&](const char* table, const char* column, const std::string& where, double value) {
        b.Add(3050, {{"key", key++}, {"tablename", table}, {"colname", column}, {"valkind", 1}, {"strwhere", where},
                     {"fvalue", value}});
    };
    b.Add(7100, {{"articleCode", "A1"}, {"name", "Стока"}, {"vat", 0.0}});
    b.Add(7100, {{"articleCode", "A2"}, {"name", "Амбалаж"}, {"vat", 20.0}});

    // Sales invoices: I1's old type code is remapped (sub-type, VAT date), I2 and I3 are in a
    // foreign currency (I3 with the file's currency sum), I4 has no extra columns at all.
    const struct {
        const char* number;
        long genType;
        double course;
        const char* currency;
    } invoices[] = {{"I1", 10, 0, "ЛВ."}, {"I2", 0, 1.95583, "EUR"}, {"I3", 0, 1.95583, "EUR"}, {"I4", 12, 0, ""}};
    for (const auto& i : invoices) {
        b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", i.number}, {"stockCode", "S1"}, {"total", 12.0},
                     {"sum", 10.0}, {"shiping", 2.0}, {"typeOfInvoice", 2}, {"genTypeOfInvoice", i.genType},
                     {"dateOfInvoice", "2024-03-06"}, {"currencyCourse", i.course}, {"currencyCode", i.currency}});
        b.Add(7705, {{"date", "2024-03-05"}, {"invoiceNumber", i.number}, {"articleCode", "A1"}, {"stockCode", "S1"},
                     {"rowNumber", 1}, {"quantity", 2.0}, {"salePrice", 5.0}, {"nettoSalePrice", 5.0}});
    }
    // Additional data of I1, I2 and I4.
    b.Add(7720, {{"date", "2024-03-05"}, {"invoiceNumber", "I1"}, {"dealPlace", "Русе"}, {"MOL", "Първи"}});
    b.Add(7720, {{"date", "2024-03-05"}, {"invoiceNumber", "I2"}, {"dealPlace", "Варна"}, {"MOL", "Втори"}});
    b.Add(7720, {{"date", "2024-03-05"}, {"invoiceNumber", "I4"}, {"dealPlace", "Бургас"}, {"MOL", ""}});
    b.Add(15100, {{"date", "2024-03-05"}, {"invoiceNumber", "I1"}, {"articleCode", "A2"}, {"stockCode", "S1"},
                  {"rowNumber", 1}, {"quantity", 3.0}, {"salePrice", 0.5}, {"nettoSalePrice", 0.5}});
    b.Add(15103, {{"date", "2024-03-05"}, {"invoiceNumber", "I1"}, {"articleCode", "A2"}, {"stockCode", "S1"},
                  {"rowNumber", 1}, {"quantity", 1.0}, {"salePrice", 0.5}, {"nettoSalePrice", 0.5}});
    const std::string i1 = DocKey("invoicenumber", "I1");
    set("invoice", "dealplace", i1, "Извън");  // over the additional data
    set("invoice", "mol", i1, "");             // an empty text over a person
    set("invoice", "dateofevent", i1, "2024-05-01");
    set("invoice", "subgentype", i1, "77");  // over the remap
    set("invoice", "vatdate", i1, "2024-06-01");
    set("invoice", "osnovanie", i1, "");
    number("invoice", "addtype", i1, 1.0);
    set("invoice", "col8type", i1, "c8");
    set("invoice", "paymentdate", i1, "2024-07-01 10:11:12");
    set("invoice", "paymentnumber", i1, "P-1");
    number("invoice", "ipaydays", DocKey("invoicenumber", "I2"), 14.0);
    number("invoice", "currencysum", DocKey("invoicenumber", "I3"), 5.5);
    set("invoice", "subgentype", DocKey("invoicenumber", "I2"), "12");
    for (int row : {1, 2, 3}) {  // the ordinary row, then the packaging rows after it
        const std::string item = ItemKey("invoicenumber", "I1", row == 1 ? "A1" : "A2", row);
        set("invoiceitem", "nodiscount", item, row == 2 ? "false" : "true");
        number("invoiceitem", "typeofstockitem", item, 4.0 + row);
        number("invoiceitem", "discountrow", item, 2.5);
    }
    // Records in another order than the columns'.
    number("invoiceitem", "discountrow", ItemKey("invoicenumber", "I2", "A1", 1), -0.125);
    number("invoiceitem", "typeofstockitem", ItemKey("invoicenumber", "I2", "A1", 1), 3.0);
    // A row with extra columns but its own stock type and no-discount mark.
    number("invoiceitem", "discountrow", ItemKey("invoicenumber", "I3", "A1", 1), 1.0);

    // An unpaid copy held already keeps its values; a new one takes them.
    for (const char* n : {"U1", "U2"}) {
        b.Add(7715, {{"date", "2024-03-05"}, {"invoiceNumber", n}, {"stockCode", "S1"}, {"total", 3.0},
                     {"genTypeOfInvoice", 10}});
        number("unpaidinvoices", "ipaydays", DocKey("invoicenumber", n), 30.0);
        set("unpaidinvoices", "vatdate", DocKey("invoicenumber", n), "2024-08-01");
        set("unpaidinvoices", "col8type", DocKey("invoicenumber", n), "u");
    }

    // Purchases: P1 remapped, P2 in a foreign currency (its total computed after the INSERT),
    // P3 in leva; the unpaid copies UP1 (held) and UP2.
    const struct {
        const char* number;
        long genType;
        double course;
        const char* currency;
    } purchases[] = {{"P1", 12, 0, "ЛВ."}, {"P2", 0, 2.0, "USD"}, {"P3", 0, 0, ""}};
    for (const auto& p : purchases) {
        b.Add(7400, {{"date", "2024-03-05"}, {"purchaseNumber", p.number}, {"stockCode", "S1"}, {"total", 8.0},
                     {"vat", 1.0}, {"genTypeOfInvoice", p.genType}, {"dateOfPurchase", "2024-03-04"},
                     {"currencyCourse", p.course}, {"currencyCode", p.currency}});
        b.Add(7405, {{"date", "2024-03-05"}, {"purchaseNumber", p.number}, {"articleCode", "A1"}, {"stockCode", "S1"},
                     {"rowNumber", 1}, {"quantity", 1.0}, {"purchasePrice", 8.0}, {"nettoPurchasePrice", 8.0}});
        const std::string doc = DocKey("purchasenumber", p.number);
        number("purchase", "currencytotal_new", doc, 3.25);
        number("purchase", "isakcizindo", doc, 0.0);
        set("purchase", "vatdate", doc, "2024-09-01");
        set("purchase", "dateofevent", doc, "2024-09-02");
        set("purchase", "purchnumvat", doc, "");
        set("purchaseitem", "nodiscount", ItemKey("purchasenumber", p.number, "A1", 1), "true");
        number("purchaseitem", "typeofstockitem", ItemKey("purchasenumber", p.number, "A1", 1), 3.0);
    }
    b.Add(7420, {{"date", "2024-03-05"}, {"purchaseNumber", "P1"}, {"dealPlace", "Плевен"}, {"MOL", "Трети"}});
    b.Add(7420, {{"date", "2024-03-05"}, {"purchaseNumber", "P3"}, {"dealPlace", "Ловеч"}, {"MOL", "Четвърти"}});
    b.Add(15000, {{"date", "2024-03-05"}, {"purchaseNumber", "P1"}, {"articleCode", "A2"}, {"stockCode", "S1"},
                  {"rowNumber", 1}, {"quantity", 2.0}, {"purchasePrice", 0.5}, {"nettoPurchasePrice", 0.5}});
    // A packaging row that keeps its no-discount mark.
    number("purchaseitem", "typeofstockitem", ItemKey("purchasenumber", "P1", "A2", 2), 6.0);
    for (const char* n : {"UP1", "UP2"}) {
        b.Add(7415, {{"date", "2024-03-05"}, {"purchaseNumber", n}, {"stockCode", "S1"}, {"total", 4.0},
                     {"genTypeOfInvoice", n[2] == '1' ? 12 : 0}, {"currencyCourse", 1.5}, {"currencyCode", "GBP"}});
        const std::string doc = DocKey("purchasenumber", n);
        set("unpaidpurchases", "dealplace", doc, "Шумен");
        number("unpaidpurchases", "sumambout", doc, 1.5);
        set("unpaidpurchases", "subgentype", doc, "s");
        number("unpaidpurchases", "currencytotal_new", doc, 9.0);
    }

    // Stock receipt, request, transfer, act and day report, each with its item's stock type.
    b.Add(8300, {{"date", "2024-03-05"}, {"stockNumber", "R1"}, {"stockCode", "S1"}});
    b.Add(8305, {{"date", "2024-03-05"}, {"stockNumber", "R1"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                 {"rowNumber", 1}, {"quantity", 1.0}, {"price", 2.0}});
    number("stockreceipt", "discount", DocKey("stocknumber", "R1"), 7.5);
    set("stockitem", "nodiscount", ItemKey("stocknumber", "R1", "A1", 1), "yes");
    number("stockitem", "discountrow", ItemKey("stocknumber", "R1", "A1", 1), 1e-3);
    b.Add(8400, {{"date", "2024-03-05"}, {"requestNumber", "Q1"}, {"stockCode", "S1"}});
    b.Add(8405, {{"date", "2024-03-05"}, {"requestNumber", "Q1"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                 {"rowNumber", 1}, {"quantity", 1.0}, {"price", 2.0}});
    number("requestitem", "typeofstockitem", ItemKey("requestnumber", "Q1", "A1", 1), -1.0);
    b.Add(8700, {{"date", "2024-03-05"}, {"protocolNumber", "T1"}, {"fromStockCode", "S1"}, {"toStockCode", "S2"}});
    b.Add(8705, {{"date", "2024-03-05"}, {"protocolNumber", "T1"}, {"articleCode", "A1"}, {"fromStockCode", "S1"},
                 {"toStockCode", "S2"}, {"rowNumber", 1}, {"quantity", 1.0}, {"price", 2.0}});
    number("protocolitem", "typeofstockitem",
           "date='2024-03-05 00:00:00' AND protocolnumber='T1' AND fromstockcode='S1' AND tostockcode='S2' AND "
           "articlecode='A1' AND rownumber=1",
           8.0);
    b.Add(11700, {{"date", "2024-03-05"}, {"actNumber", "W1"}, {"stockCode", "S1"}});
    b.Add(11705, {{"date", "2024-03-05"}, {"actNumber", "W1"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                  {"rowNumber", 1}, {"quantity", 1.0}, {"price", 2.0}});
    number("actitem", "typeofstockitem", ItemKey("actnumber", "W1", "A1", 1), 9.0);
    b.Add(10000, {{"date", "2024-03-05"}, {"dayReportNumber", "D1"}, {"stockCode", "S1"}, {"sum", 10.0}});
    // The day report's sums read the stock types before the pass: A1's rows have 1 from the
    // article, A2's 0; rows 1 and 4 are set to a type the sums would tell apart.
    const struct {
        const char* article;
        double type;
    } dayRows[] = {{"A1", 0.0}, {"A1", 2.0}, {"A2", 0.0}, {"A2", 5.0}};
    for (int row = 1; row <= 4; ++row) {
        b.Add(10005, {{"date", "2024-03-05"}, {"dayReportNumber", "D1"}, {"articleCode", dayRows[row - 1].article},
                      {"stockCode", "S1"}, {"rowNumber", row}, {"quantity", 1.0}, {"salePrice", row == 4 ? 3.0 : 4.0}});
        number("dayreportitem", "typeofstockitem", ItemKey("dayreportnumber", "D1", dayRows[row - 1].article, row),
               dayRows[row - 1].type);
    }
    number("dayreport", "tax", DocKey("dayreportnumber", "D1"), 9.0);
    return b;
}

// What both databases hold before the run: the article's stock type, held unpaid copies.
void Seed(pqxx::connection_base& c) {
    pqxx::work tx(c);
    tx.exec("INSERT INTO stockinfo (stockcode, name) VALUES ('S1', 'Склад'), ('S2', 'Склад 2')");
    tx.exec("INSERT INTO articlebills (articlecode, salesbill, typeofstockitem) VALUES ('A1', '', 1)");
    tx.exec("INSERT INTO unpaidinvoices (date, invoicenumber, stockcode, ipaydays, vatdate, col8type) VALUES "
            "('2024-03-05', 'U1', 'S1', 7, NULL, 'old')");
    tx.exec("INSERT INTO unpaidpurchases (date, purchasenumber, stockcode, dealplace, sumambout, subgentype, "
            "currencytotal_new) VALUES ('2024-03-05', 'UP1', 'S1', 'Стар', 0, NULL, NULL)");
    tx.commit();
}

class FoldedExtraTest : public AcceptTest {
protected:
    void TearDown() override {
        m_other.reset();
        if (!m_otherName.empty()) testsupport::DropDatabase(m_otherName);
        AcceptTest::TearDown();
    }
    // The same file into a second database like the first, every statement alone.
    void AcceptOneByOne(const OldFormatBuilder& protocol) {
        m_otherName = m_dbName + "_one";
        m_otherPath = m_dir + "/one.zmt";
        testsupport::CreateCompanyDatabase(m_otherName);
        m_other = std::make_unique<pqxx::connection>(testsupport::ServiceConnStringFor(m_otherName));
        Seed(*m_other);
        protocol.Write(m_otherPath);
        CFile file(m_otherPath.c_str(), CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary);
        protocol_accept::Importer importer(*m_other, m_otherList, file, nullptr, true);
        importer.Run();
        file.Close();
    }

    std::string m_otherName, m_otherPath;
    std::unique_ptr<pqxx::connection> m_other;
    MemoryResultList m_otherList;
};

TEST_F(FoldedExtraTest, RowsEndAsWhenTheValuesWaitForThePass) {
    Seed(*m_conn);
    Accept(Protocol());
    AcceptOneByOne(Protocol());
    const auto folded = Snapshot(*m_conn), oneByOne = Snapshot(*m_other);
    // Articles and users carry the time they were written.
    for (const auto& table : oneByOne)
        if (table.first != "article" && table.first != "users")
            EXPECT_EQ(folded.at(table.first), table.second) << table.first;
    EXPECT_EQ(m_list.Rows(), m_otherList.Rows());

    // The extra columns win over what the statements after the INSERT write; additional data
    // reaches the headers without them (concat_ws leaves NULLs out).
    EXPECT_EQ(Value("SELECT string_agg(concat_ws('|', invoicenumber, dealplace, mol, dateofevent, gentypeofinvoice, "
                    "subgentype, vatdate, osnovanie, addtype, ipaydays, currencysum, paymentdate), ',' ORDER BY "
                    "invoicenumber) FROM invoice"),
              "I1|Извън||2024-05-01 00:00:00|0|77|2024-06-01 00:00:00||1|2024-07-01 10:11:12,"
              "I2|Варна|Втори|2024-03-06 00:00:00|0|12||0|14.000000|5.11,"
              "I3|||2024-03-06 00:00:00|0||0|5.500000,"
              "I4|Бургас||2024-03-06 00:00:00|2|10|2024-03-06 00:00:00||0");
    EXPECT_EQ(Value("SELECT string_agg(concat_ws('|', rownumber, nodiscount, typeofstockitem, discountrow), ',' "
                    "ORDER BY rownumber) FROM invoiceitem WHERE invoicenumber = 'I1'"),
              "1|t|5|2.500000,2|f|6|2.500000,3|t|7|2.500000");
    EXPECT_EQ(Value("SELECT string_agg(concat_ws('|', invoicenumber, rownumber, nodiscount, typeofstockitem, "
                    "discountrow), ',' ORDER BY invoicenumber) FROM invoiceitem WHERE invoicenumber IN ('I2','I3')"),
              "I2|1|f|3|-0.125000000000000,I3|1|f|1|1.000000");
    EXPECT_EQ(Value("SELECT concat_ws('|', rownumber, nodiscount, typeofstockitem) FROM purchaseitem WHERE "
                    "purchasenumber = 'P1' AND articlecode = 'A2'"),
              "2|t|6");
    EXPECT_EQ(Value("SELECT string_agg(concat_ws('|', purchasenumber, dealplace, dateofevent, subgentype, vatdate, "
                    "currencytotal_new, isakcizindo, sumambout), ',' ORDER BY purchasenumber) FROM purchase"),
              "P1|Плевен|2024-09-02 00:00:00|10|2024-09-01 00:00:00|3.250000|0|1.000000,"
              "P2||2024-09-02 00:00:00|2024-09-01 00:00:00|3.250000|0|0,"
              "P3|Ловеч|2024-09-02 00:00:00|2024-09-01 00:00:00|3.250000|0|0");
    // Held unpaid copies keep every value; new ones take the file's.
    EXPECT_EQ(Value("SELECT string_agg(concat_ws('|', invoicenumber, ipaydays, vatdate, col8type), ',' ORDER BY "
                    "invoicenumber) FROM unpaidinvoices"),
              "U1|7|old,U2|30.000000|2024-08-01 00:00:00|u");
    EXPECT_EQ(Value("SELECT string_agg(concat_ws('|', purchasenumber, dealplace, sumambout, subgentype, "
                    "currencytotal_new), ',' ORDER BY purchasenumber) FROM unpaidpurchases"),
              "UP1|Стар|0,UP2|Шумен|1.500000|s|9.000000");
    EXPECT_EQ(Value("SELECT concat_ws('|', r.discount, i.nodiscount, i.discountrow, q.typeofstockitem, "
                    "p.typeofstockitem, a.typeofstockitem, h.tax, h.sum, h.sumambout) FROM stockreceipt r, stockitem i, "
                    "requestitem q, protocolitem p, actitem a, dayreport h"),
              "7.500000|t|0.00100000000000000|-1|8|9|9.000000|2.000000000000|8.000000000000");
    EXPECT_EQ(Value("SELECT string_agg(typeofstockitem::text, ',' ORDER BY rownumber) FROM dayreportitem"), "0,2,0,5");
}

// The additional data read before the headers are inserted: the file still gains the tables it
// lacked, as the run one statement at a time leaves it.
TEST_F(FoldedExtraTest, AFileWithoutAdditionalDataGainsItsTables) {
    OldFormatBuilder b;
    b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", "I1"}, {"stockCode", "S1"}, {"total", 1.0}});
    Accept(b);
    AcceptOneByOne(b);
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(bytes(m_path), bytes(m_otherPath));
    EXPECT_GT(bytes(m_path).size(), 0u);
}

// A day-report row's stock type is compared with its article's in the INSERT: one it cannot
// take is still refused naming its extra-column record.
TEST_F(FoldedExtraTest, ADayReportStockTypeOutOfRangeNamesItsRecord) {
    OldFormatBuilder b;
    b.Add(10000, {{"date", "2024-03-05"}, {"dayReportNumber", "D1"}, {"stockCode", "S1"}});
    for (int row = 1; row <= 2; ++row) {
        b.Add(10005, {{"date", "2024-03-05"}, {"dayReportNumber", "D1"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                      {"rowNumber", row}, {"quantity", 1.0}, {"salePrice", 4.0}});
        b.Add(3050, {{"key", row}, {"tablename", "dayreportitem"}, {"colname", "typeofstockitem"}, {"valkind", 1},
                     {"strwhere", ItemKey("dayreportnumber", "D1", "A1", row)}, {"fvalue", row == 2 ? 3e9 : 1.0}});
    }
    try {
        Accept(b);
        ADD_FAILURE() << "accepted";
    } catch (const protocol_accept::RecordFailure& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("Таблица 3050"), std::string::npos) << what;
        EXPECT_NE(what.find("запис 2: Дневен отчет: dayreportitem.typeofstockitem = 3000000000.000000"),
                  std::string::npos)
            << what;
        EXPECT_NE(what.find("integer out of range"), std::string::npos) << what;
    }
    EXPECT_EQ(Count("dayreport") + Count("dayreportitem"), 0);
}

}  // namespace
}  // namespace accepttest
