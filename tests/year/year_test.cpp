// A company's year, as a user runs it: an old-generation company file written here record by
// record is converted; documents are added; a branch's protocols are written and accepted into
// the company, which holds documents of its own (one equal to the branch's, an account defined
// otherwise); the year is closed; the branch's late December protocol is refused in the new year
// and its January one taken; the new and the dated databases are archived and restored; the
// restored company is closed again a year later.
//
// At every hand-over the invariant is worked out with plain SQL sums and counts over what the
// step was given (or, for the file, from the records as written here), never with the
// engine's rules: every record of the file in the company; a protocol's documents in the
// receiver once, with every value, and the receiver's own rows untouched; per account and key
// the opening entry equal to the balance at the closing; per article and stock the opening
// equal to receipts less issues up to the closing; the open purchases and invoices per
// partner; nothing dated up to the closing accepted afterwards; a restored database equal to
// its source row for row.
#include "tests/year/year_fixture.h"
#include "tests/support/seeded_gen.h"

#include "common/format.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

namespace yeartest {
namespace {

using testsupport::OldFormatBuilder;

const char kT1[] = "2024-12-31 23:59:59";
const char kT2[] = "2025-12-31 23:59:59";
const std::vector<std::string> kStocks = {"S1", "Склад 2"};
const std::vector<std::string> kArticles = {"A1", "A2", "A'3", "Б-4"};
const std::vector<std::string> kBills = {"501", "304", "401", "411"};  // 411: analytic, key field 1

uint64_t Seed() {
    const char* env = std::getenv("ZMT_YEAR_SEED");
    const uint64_t seed = env && *env ? std::strtoull(env, nullptr, 10) : 20241231;
    std::printf("ZMT_YEAR_SEED=%llu\n", static_cast<unsigned long long>(seed));
    return seed;
}

class Gen : public testsupport::SeededGen {
public:
    using SeededGen::SeededGen;
    // A moment of the given months of `year`.
    std::string Date(int year, int fromMonth, int toMonth) {
        std::string out;
        FormatString(out, "%04d-%02d-%02d %02d:%02d:%02d", year, Int(fromMonth, toMonth), Int(1, 28), Int(0, 23),
                     Int(0, 59), Int(0, 59));
        return out;
    }
    long Milli() { return Int(0, 4) == 0 ? Int(1, 999) : Int(1, 80) * 1000 + Int(0, 999); }  // quantities
    long Cents() { return Int(1, 500000); }

};

// What the file holds, per SQL table: rows and the sum of one column, in its smallest unit.
struct Written {
    std::map<std::string, long> rows;
    std::map<std::string, long> sums;
    void Add(const std::string& table, long sum = 0) {
        ++rows[table];
        sums[table] += sum;
    }
};

// The old company file: the chart with an analytic account, entries, stocks and articles,
// receipts, purchases with payments, invoices, requests and two calculation runs of the first
// half of 2024; every other table the converter reads holds one record of zeros.
OldFormatBuilder OldFile(Gen& g, Written& w) {
    OldFormatBuilder b;
    std::set<int16_t> filled;
    auto add = [&](int16_t id, const testsupport::Fields& f) {
        b.Add(id, f);
        filled.insert(id);
    };
    add(2300, {{"roundSigns", 2}});
    for (const std::string& bill : kBills) {
        add(1000, {{"bill", bill}, {"name", "Сметка " + bill}, {"isAnal", bill == "411" ? 1 : 0},
                   {"placeInBalance", bill == "401" || bill == "411" ? 2 : 1}});
        w.Add("topbill");
    }
    add(1001, {{"bill", "411"}, {"fieldNumber", 1}, {"fieldName", "Клиент"}, {"typeOfField", 3}, {"genTypeOfField", 1}});
    add(1001, {{"bill", "411"}, {"fieldNumber", 2}, {"fieldName", "Сума"}, {"typeOfField", 2}, {"genTypeOfField", 2}});
    w.Add("topbillanalytic");
    w.Add("topbillanalytic");
    for (int n = 1; n <= 14; ++n) {
        const std::string date = g.Date(2024, 1, 6);
        const long sum = g.Cents();
        add(1200, {{"date", date}, {"number", n}, {"text", "Статия " + std::to_string(n)}, {"itemSum", sum / 100.0},
                   {"UserCode", 7}});
        w.Add("items");
        const std::string debit = g.Pick(kBills);
        std::string credit = g.Pick(kBills);
        if (credit == debit) credit = debit == "501" ? "411" : "501";
        int row = 1;
        for (const std::string& bill : {debit, credit}) {
            const int side = row - 1;
            add(1205, {{"date", date}, {"number", n}, {"bill", bill}, {"rowNumber", row}, {"typeOfRow", side},
                       {"sum", sum / 100.0}});
            w.Add("hron", sum);
            if (bill == "411") {
                add(1212, {{"date", date}, {"number", n}, {"bill", bill}, {"rowNumber", row}, {"fieldNumber", 1},
                           {"stringFieldContent", g.Int(0, 1) ? "Клиент 'А'" : "К2"}, {"typeOfRow", side}});
                w.Add("analyticstring");
            }
            ++row;
        }
    }
    for (const std::string& s : kStocks) {
        add(7000, {{"stockCode", s}, {"name", "Склад " + s}});
        w.Add("stockinfo");
    }
    for (const std::string& a : kArticles) {
        add(7100, {{"articleCode", a}, {"name", "Артикул " + a}, {"measure", "бр"}});
        w.Add("article");
    }
    for (const char* v : {"V1", "V2"}) {
        add(7200, {{"vendorCode", v}, {"name", std::string("Доставчик ") + v}, {"payMethod", 1}});
        w.Add("vendor");
    }
    for (const char* c : {"C1", "C2"}) {
        add(7300, {{"customerCode", c}, {"name", std::string("Клиент ") + c}, {"payMethod", 1}});
        w.Add("customer");
    }
    // Items of a document: two rows of random articles.
    auto items = [&](int16_t id, const char* numberField, const char* priceField, const std::string& table,
                     const std::string& date, const std::string& number, const std::string& stock) {
        for (int row = 1; row <= 2; ++row) {
            const long q = g.Milli();
            add(id, {{"date", date}, {numberField, number}, {"articleCode", g.Pick(kArticles)}, {"stockCode", stock},
                     {"rowNumber", row}, {"quantity", q / 1000.0}, {priceField, g.Int(1, 9999) / 100.0}});
            w.Add(table, q);
        }
    };
    for (int n = 1; n <= 4; ++n) {
        const std::string date = g.Date(2024, 1, 3), number = "R" + std::to_string(n), stock = g.Pick(kStocks);
        add(8300, {{"date", date}, {"stockNumber", number}, {"stockCode", stock}, {"vendorCode", "V1"},
                   {"sum", 1.0}, {"userCode", 7}});
        w.Add("stockreceipt");
        items(8305, "stockNumber", "price", "stockitem", date, number, stock);
    }
    // Purchases: P1 paid in full, P2 short by 10.00, P3 unpaid, P4 paid otherwise than by bank.
    for (int n = 1; n <= 4; ++n) {
        const std::string date = g.Date(2024, 2, 4), number = "P" + std::to_string(n), stock = g.Pick(kStocks);
        const std::string vendor = n % 2 ? "V1" : "V2";
        const long total = g.Cents() + 2000;
        add(7400, {{"date", date}, {"purchaseNumber", number}, {"stockCode", stock}, {"vendorCode", vendor},
                   {"payMethod", n == 4 ? 2 : 1}, {"total", total / 100.0}, {"userCode", 7}});
        w.Add("purchase", total);
        items(7405, "purchaseNumber", "purchasePrice", "purchaseitem", date, number, stock);
        if (n > 2) continue;
        const long paid = n == 1 ? total : total - 1000;
        const std::string payDate = g.Date(2024, 5, 6), payNumber = "O" + std::to_string(n);
        add(24230, {{"customerCode", vendor}, {"dateOfDoc", payDate}, {"numbOfdoc", payNumber}, {"typeOfdoc", 1},
                    {"Allleva", paid / 100.0}, {"statusBord", 2}, {"userCode", 7}});
        w.Add("outcomedocleva", paid);
        add(24260, {{"customerCode", vendor}, {"datePaidOrder", payDate}, {"numbPaidOrder", payNumber},
                    {"date", date}, {"invoiceNumber", number}, {"sumAllocLv", paid / 100.0}, {"userCode", 7}});
        w.Add("paidpurchleva", paid);
    }
    for (int n = 1; n <= 4; ++n) {
        const std::string date = g.Date(2024, 4, 6), number = "F" + std::to_string(n), stock = g.Pick(kStocks);
        const long total = g.Cents();
        add(7700, {{"date", date}, {"invoiceNumber", number}, {"stockCode", stock},
                   {"customerCode", n % 2 ? "C1" : "C2"}, {"payMethod", n == 4 ? 2 : 1}, {"total", total / 100.0},
                   {"userCode", 7}});
        w.Add("invoice", total);
        items(7705, "invoiceNumber", "salePrice", "invoiceitem", date, number, stock);
    }
    for (int n = 1; n <= 2; ++n) {
        const std::string date = g.Date(2024, 2, 6), number = "Q" + std::to_string(n), stock = g.Pick(kStocks);
        add(8400, {{"date", date}, {"requestNumber", number}, {"stockCode", stock}, {"userCode", 7}});
        w.Add("request");
        items(8405, "requestNumber", "price", "requestitem", date, number, stock);
    }
    for (const char* run : {"2024-03-31 23:59:59", "2024-06-30 23:59:59"}) {
        add(8900, {{"dateFinishing", run}, {"finishNumber", std::string("Z") + run[6]}});
        w.Add("finishstock");
        for (const std::string& a : kArticles) {
            const long price = g.Int(1, 5000);
            add(8920, {{"dateFinishing", run}, {"finishNumber", std::string("Z") + run[6]}, {"articleCode", a},
                       {"price", price / 100.0}});
            w.Add("finisharticles", price);
        }
    }
    for (int16_t id : OldCompanySectionOrder()) {
        if (filled.count(id)) continue;
        // Packaging rows get row numbers of their own so they do not meet the plain ones.
        if (id == 15000 || id == 15003 || id == 15100 || id == 15103) b.Add(id, {{"rowNumber", 9}});
        else b.Add(id, {});
    }
    return b;
}

// The sums the conversion check compares: per table, the column summed and its scale.
struct SumOf {
    const char* table;
    const char* column;  // nullptr: rows only
    int scale;
    const char* where;   // the file's own rows (its records of zeros are dated 1904 or have empty codes)
};
const SumOf kConverted[] = {
    {"topbill", nullptr, 0, "bill<>''"},
    {"topbillanalytic", nullptr, 0, "bill<>''"},
    {"items", nullptr, 0, "date>='2024-01-01'"},
    {"hron", "sum", 2, "date>='2024-01-01'"},
    {"analyticstring", nullptr, 0, "date>='2024-01-01'"},
    {"stockinfo", nullptr, 0, "stockcode<>''"},
    {"article", nullptr, 0, "articlecode<>''"},
    {"vendor", nullptr, 0, "vendorcode<>''"},
    {"customer", nullptr, 0, "customercode<>''"},
    {"stockreceipt", nullptr, 0, "date>='2024-01-01'"},
    {"stockitem", "quantity", 3, "date>='2024-01-01'"},
    {"purchase", "total", 2, "date>='2024-01-01'"},
    {"purchaseitem", "quantity", 3, "date>='2024-01-01'"},
    {"outcomedocleva", "allleva", 2, "dateofdoc>='2024-01-01'"},
    {"paidpurchleva", "sumalloclv", 2, "date>='2024-01-01'"},
    {"invoice", "total", 2, "date>='2024-01-01'"},
    {"invoiceitem", "quantity", 3, "date>='2024-01-01'"},
    {"request", nullptr, 0, "date>='2024-01-01'"},
    {"requestitem", "quantity", 3, "date>='2024-01-01'"},
    {"finishstock", nullptr, 0, "datefinishing>='2024-01-01'"},
    {"finisharticles", "price", 2, "datefinishing>='2024-01-01'"},
};

// Document tables and the columns that make up a row's identity and values.
struct DocTable {
    const char* table;
    const char* columns;
};
const DocTable kDocTables[] = {
    {"invoice", "date,invoicenumber,stockcode,customercode,paymethod,round(total,2)"},
    {"invoiceitem", "date,invoicenumber,articlecode,stockcode,rownumber,round(quantity,3),round(saleprice,2)"},
    {"purchase", "date,purchasenumber,stockcode,vendorcode,paymethod,round(total,2)"},
    {"purchaseitem", "date,purchasenumber,articlecode,stockcode,rownumber,round(quantity,3)"},
    {"stockreceipt", "date,stocknumber,stockcode,vendorcode,round(sum,2)"},
    {"stockitem", "date,stocknumber,articlecode,stockcode,rownumber,round(quantity,3),round(price,2)"},
    {"request", "date,requestnumber,stockcode"},
    {"requestitem", "date,requestnumber,articlecode,stockcode,rownumber,round(quantity,3)"},
    {"items", "date,number,round(itemsum,2)"},
    {"hron", "date,number,bill,rownumber,typeofrow,round(sum,2)"},
};

std::string NumberColumn(const std::string& table) {
    if (table.rfind("invoice", 0) == 0) return "invoicenumber";
    if (table.rfind("purchase", 0) == 0) return "purchasenumber";
    if (table.rfind("stock", 0) == 0) return "stocknumber";
    if (table.rfind("request", 0) == 0) return "requestnumber";
    return "number::text";
}

std::vector<std::string> DocRows(const std::string& db, const DocTable& t, const std::string& where = "true") {
    return Lines(db, std::string("SELECT ") + t.columns + " FROM " + t.table + " WHERE " + where);
}

std::string InList(const std::set<std::string>& numbers) {
    std::string out;
    for (const std::string& n : numbers) out += (out.empty() ? "" : ",") + backendtest::Literal(n);
    return out.empty() ? "NULL" : out;
}

// Per account and analytic key (empty for plain accounts), the balance up to `until`, debit
// less credit, to the cent; balances of zero left out.
std::vector<std::string> Balances(const std::string& db, const std::string& until) {
    return Lines(db,
                 "SELECT h.bill, CASE WHEN t.isanalytic<>0 THEN COALESCE(a.stringfieldcontent,'') ELSE '' END AS k, "
                 "round(sum(CASE WHEN h.typeofrow=0 THEN h.sum ELSE -h.sum END),2) AS b FROM hron h LEFT JOIN "
                 "topbill t ON t.bill=h.bill LEFT JOIN analyticstring a ON t.isanalytic<>0 AND a.bill=h.bill AND "
                 "a.date=h.date AND a.number=h.number AND a.rownumber=h.rownumber AND a.fieldnumber=1 WHERE h.date<='" +
                     until + "' GROUP BY 1,2 HAVING round(sum(CASE WHEN h.typeofrow=0 THEN h.sum ELSE -h.sum END),2)"
                             "<>0 ORDER BY 1,2");
}

// The opening entry of a new database by the same reckoning.
std::vector<std::string> OpeningEntry(const std::string& db) { return Balances(db, "1904-01-01 00:00:00"); }

// Per article and stock: received less issued up to `until`, to a thousandth; zeros left out.
std::vector<std::string> StockUpTo(const std::string& db, const std::string& until) {
    const std::string d = "date<='" + until + "'";
    return Lines(db,
                 "SELECT articlecode, stockcode, round(sum(q),3) FROM ("
                 "SELECT articlecode,stockcode,quantity AS q FROM stockitem WHERE " + d +
                     " UNION ALL SELECT articlecode,stockcode,quantity FROM purchaseitem WHERE " + d +
                     " UNION ALL SELECT articlecode,stockcode,-quantity FROM invoiceitem WHERE " + d +
                     " UNION ALL SELECT articlecode,stockcode,-quantity FROM requestitem WHERE " + d +
                     " UNION ALL SELECT articlecode,stockcode,-quantity FROM actitem WHERE " + d +
                     " UNION ALL SELECT articlecode,stockcode,-quantity FROM dayreportitem WHERE " + d +
                     " UNION ALL SELECT articlecode,tostockcode,quantity FROM protocolitem WHERE " + d +
                     " UNION ALL SELECT articlecode,fromstockcode,-quantity FROM protocolitem WHERE " + d +
                     ") m GROUP BY 1,2 HAVING round(sum(q),3)<>0 ORDER BY 1,2");
}

// The inventory receipts a closing at `closing` wrote: the stock items numbered "0" in the
// hour after the closing moment.
std::vector<std::string> OpeningStock(const std::string& db, const std::string& closing) {
    return Lines(db, "SELECT articlecode, stockcode, round(sum(quantity),3) FROM stockitem WHERE stocknumber='0' AND "
                     "date>'" + closing + "' AND date<=timestamp '" + closing +
                     "' + interval '1 hour' GROUP BY 1,2 HAVING round(sum(quantity),3)<>0 ORDER BY 1,2");
}

// Purchases and invoices of partners that pay by bank, up to `until`, not settled by
// allocations up to then to within half a stotinka: what must open the next year.
std::vector<std::string> OpenDocuments(const std::string& db, const std::string& until) {
    const std::string u = "'" + until + "'";
    return Lines(
        db,
        "SELECT 'p', d.date, d.purchasenumber FROM (SELECT vendorcode,date,purchasenumber,total,paymethod FROM "
        "purchase UNION SELECT vendorcode,date,purchasenumber,total,paymethod FROM unpaidpurchases) d JOIN vendor v "
        "ON v.vendorcode=d.vendorcode WHERE d.date<=" + u +
            " AND d.paymethod=1 AND NOT (abs(COALESCE((SELECT sum(sumalloclv) FROM paidpurchleva a WHERE "
            "a.vendorcode=d.vendorcode AND a.date=d.date AND a.purchasenumber=d.purchasenumber),0)-d.total)<0.005 "
            "AND NOT EXISTS (SELECT 1 FROM paidpurchleva a WHERE a.vendorcode=d.vendorcode AND a.date=d.date AND "
            "a.purchasenumber=d.purchasenumber AND a.datepaidorder>" + u +
            ")) UNION ALL SELECT 'i', d.date, d.invoicenumber FROM (SELECT customercode,date,invoicenumber,total,"
            "paymethod FROM invoice UNION SELECT customercode,date,invoicenumber,total,paymethod FROM unpaidinvoices) "
            "d JOIN customer c ON c.customercode=d.customercode WHERE d.date<=" + u +
            " AND d.paymethod=1 AND NOT (abs(COALESCE((SELECT sum(sumalloclv) FROM paidinvleva a WHERE "
            "a.customercode=d.customercode AND a.date=d.date AND a.invoicenumber=d.invoicenumber),0)-d.total)<0.005 "
            "AND NOT EXISTS (SELECT 1 FROM paidinvleva a WHERE a.customercode=d.customercode AND a.date=d.date AND "
            "a.invoicenumber=d.invoicenumber AND a.datebankbord>" + u + ")) ORDER BY 1,2,3");
}

// The open documents a new database starts with: its unpaid copies dated up to the closing.
std::vector<std::string> CarriedOpen(const std::string& db, const std::string& closing) {
    return Lines(db, "SELECT 'p', date, purchasenumber FROM unpaidpurchases WHERE date<='" + closing +
                         "' UNION ALL SELECT 'i', date, invoicenumber FROM unpaidinvoices WHERE date<='" + closing +
                         "' ORDER BY 1,2,3");
}

// A consumption-price run at `moment` pricing every article.
void CalculationRun(const std::string& db, const std::string& moment, const std::string& number) {
    Exec(db, "INSERT INTO finishstock (datefinishing,finishnumber) VALUES ('" + moment + "','" + number + "');"
             "INSERT INTO finisharticles (datefinishing,finishnumber,articlecode,price) SELECT '" + moment + "','" +
                 number + "',articlecode,1.25 FROM article WHERE articlecode<>'';");
}

class CompanyYearTest : public YearTest {
protected:
    // Accepts the listed documents of `from` (a protocol written there) into `into`, and checks
    // that exactly their rows arrived and the receiver's own rows stayed as they were.
    void Hand(const std::string& from, const std::string& into, const std::vector<ProtocolDocument>& docs,
              const std::string& file) {
        std::set<std::string> numbers;
        for (const auto& d : docs) numbers.insert(d.number);
        std::map<std::string, std::vector<std::string>> before;
        for (const DocTable& t : kDocTables) before[t.table] = DocRows(into, t);
        const std::string path = WriteProtocol(from, docs, file);
        ASSERT_EQ(Accept(path, into), "");
        for (const DocTable& t : kDocTables) {
            const auto after = DocRows(into, t);
            EXPECT_EQ(Minus(before[t.table], after), std::vector<std::string>()) << into << " lost own rows of " << t.table;
            const auto sent = DocRows(from, t, NumberColumn(t.table) + " IN (" + InList(numbers) + ")");
            EXPECT_EQ(Minus(after, before[t.table]), Minus(sent, {})) << t.table << " from " << file;
        }
    }

    // Every table of a and b alike, row for row.
    void ExpectSameContent(const std::string& a, const std::string& b) {
        EXPECT_EQ(dbmainttest::ContentDigest(a), dbmainttest::ContentDigest(b)) << a << " / " << b;
        const char sequences[] = "SELECT sequencename, last_value FROM pg_sequences WHERE schemaname='public' ORDER BY 1";
        EXPECT_EQ(Lines(a, sequences), Lines(b, sequences)) << a << " / " << b;
    }

    // What a closing at `closing` must have carried from the archive into the new database.
    void ExpectCarried(const std::string& archive, const std::string& fresh, const std::string& closing) {
        SCOPED_TRACE("closing " + closing);
        EXPECT_EQ(OpeningEntry(fresh), Balances(archive, closing));
        EXPECT_EQ(OpeningStock(fresh, closing), StockUpTo(archive, closing));
        EXPECT_EQ(CarriedOpen(fresh, closing), OpenDocuments(archive, closing));
        // Later documents, each once (the inventory receipts aside).
        for (const DocTable& t : kDocTables) {
            const std::string later = "date>'" + closing + "'" +
                                      (std::string(t.table).rfind("stock", 0) == 0 ? " AND stocknumber<>'0'" : "");
            EXPECT_EQ(DocRows(fresh, t, later), DocRows(archive, t, later)) << t.table;
        }
        // Nothing dated up to the closing but the opening entry (open documents travel as
        // unpaid copies).
        for (const DocTable& t : kDocTables)
            EXPECT_EQ(Value(fresh, std::string("SELECT count(*) FROM ") + t.table + " WHERE date<='" + closing +
                                       "' AND date>'1904-01-01 00:00:00'"),
                      "0")
                << t.table;
        // Set-up and master tables whole.
        for (const char* table : {"users", "menus", "user_menus", "enableusercmd", "article", "stockinfo", "customer",
                                  "topbill", "topbillanalytic", "partida", "options", "company", "periods", "macros"}) {
            const std::string rows = std::string("SELECT count(*) || md5(COALESCE(string_agg(t::text, ',' ORDER BY "
                                                 "t::text), '')) FROM ") + table + " t";
            EXPECT_EQ(Value(fresh, rows), Value(archive, rows)) << table;
        }
        // The closed period: a stock closing at the closing moment or later.
        EXPECT_EQ(Value(fresh, "SELECT max(datefinishing)>='" + closing + "' FROM finishstock"), "t");
    }
};

TEST_F(CompanyYearTest, AYearConvertedAcceptedClosedArchivedRestoredAndClosedAgain) {
    Gen g(Seed());

    // 1. The old company file, converted.
    Written written;
    const OldFormatBuilder file = OldFile(g, written);
    const std::string company = Company("firma");
    Convert(file, company);
    for (const SumOf& s : kConverted) {
        const std::string sum =
            s.column ? "round(sum(" + std::string(s.column) + ")*" + (s.scale == 3 ? "1000" : "100") + ")" : "0";
        EXPECT_EQ(Value(company, "SELECT count(*) || '|' || COALESCE(" + sum + ",0)::bigint FROM " + s.table +
                                     " WHERE " + s.where),
                  std::to_string(written.rows[s.table]) + "|" + std::to_string(written.sums[s.table]))
            << s.table;
    }
    // Every table of the file reached the company.
    for (const auto& table : {"partida", "macros", "periods", "balancename", "nomenklcurrency", "cashiers",
                              "pkoleva", "rkovaluta", "protocol", "protocolitem", "query", "dayreport", "act",
                              "incomedocval", "paidinvleva"})
        EXPECT_NE(Value(company, std::string("SELECT count(*) FROM ") + table), "0") << table;

    // 2. Documents of the second half of the year and of January, added in the company.
    {
        std::string sql;
        FormatString(sql,
                     "INSERT INTO purchase (date,purchasenumber,stockcode,vendorcode,paymethod,total,usercode) VALUES "
                     "('2024-08-10 09:00:00','PA7','S1','V1',1,250.50,7),('2025-01-20 10:00:00','PA8','S1','V2',1,80,7);"
                     "INSERT INTO purchaseitem (date,purchasenumber,articlecode,stockcode,rownumber,quantity,"
                     "purchaseprice,nettopurchaseprice,typeofstockitem) VALUES "
                     "('2024-08-10 09:00:00','PA7','A1','S1',1,12.5,20.04,20.04,0),"
                     "('2025-01-20 10:00:00','PA8','A2','S1',1,4,20,20,0);"
                     "INSERT INTO invoice (date,invoicenumber,stockcode,customercode,paymethod,total,usercode) VALUES "
                     "('2024-09-15 11:00:00','FA9','Склад 2','C2',1,33.33,7),('2025-01-25 12:00:00','FA10','S1',"
                     "'C1',2,10,7);"
                     "INSERT INTO invoiceitem (date,invoicenumber,articlecode,stockcode,rownumber,quantity,saleprice,"
                     "nettosaleprice,typeofstockitem) VALUES ('2024-09-15 11:00:00','FA9','Б-4','Склад 2',1,1.501,"
                     "22.2,22.2,0),('2025-01-25 12:00:00','FA10','A1','S1',1,0.5,20,20,0);"
                     "INSERT INTO items (date,number,text,itemsum,usercode) VALUES ('2024-10-01 08:00:00',101,'x',"
                     "77.7,7),('2025-02-01 08:00:00',102,'y',5,7);"
                     "INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) VALUES "
                     "('2024-10-01 08:00:00',101,'304',1,0,77.7,''),('2024-10-01 08:00:00',101,'411',2,1,77.7,''),"
                     "('2025-02-01 08:00:00',102,'501',1,0,5,''),('2025-02-01 08:00:00',102,'401',2,1,5,'');"
                     "INSERT INTO analyticstring (date,number,bill,rownumber,fieldnumber,stringfieldcontent,"
                     "typeofrow) VALUES ('2024-10-01 08:00:00',101,'411',2,1,'К2',1);"
                     // At the closing moment itself: closed, not carried.
                     "INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) VALUES "
                     "('2024-12-31 23:59:59',104,'501',1,0,1.01,''),('2024-12-31 23:59:59',104,'401',2,1,1.01,'');"
                     "INSERT INTO stockreceipt (date,stocknumber,stockcode,vendorcode,sum,usercode) VALUES "
                     "('2024-12-31 23:59:59','RT','S1','V1',2,7);"
                     "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
                     "('2024-12-31 23:59:59','RT','A2','S1',1,0.875,2);"
                     // Set-up the closing carries whole; a journal whose key the server numbers.
                     "INSERT INTO menus (id,name) VALUES (11,'Протоколи'),(12,'Приключване');"
                     "INSERT INTO user_menus (menu_id,user_id) SELECT id,7 FROM menus;"
                     "INSERT INTO log_hist (query_comment,table_name) VALUES ('a','users'),('b','menus'),('c','hron');");
        Exec(company, sql);
    }

    // 3. The branch: documents of its own; one purchase the company holds too, and an entry on
    // an account it defines otherwise.
    const std::string branch = Company("klon");
    Exec(branch,
         "INSERT INTO stockinfo (stockcode,name) VALUES ('S1','Склад S1');"
         "INSERT INTO article (articlecode,name,measure) VALUES ('A1','Артикул A1','бр'),('A2','Артикул A2','бр');"
         "INSERT INTO customer (customercode,name,paymethod) VALUES ('C1','Клиент C1',1);"
         "INSERT INTO vendor (vendorcode,name,paymethod) VALUES ('V1','Доставчик V1',1);"
         "INSERT INTO topbill (bill,name,isanalytic,placeinbalance) VALUES ('304','Стоки',0,2);"
         "INSERT INTO users (usercode,username,spassword,name,userposition) VALUES (7,'klon','x','Клон',2);"
         "INSERT INTO invoice (date,invoicenumber,stockcode,customercode,paymethod,total,usercode) VALUES "
         "('2024-09-10 10:00:00','BF10','S1','C1',1,12,7),('2024-10-05 10:00:00','BF11','S1','C1',2,24.5,7),"
         "('2024-12-20 16:00:00','BF12','S1','C1',1,9,7),('2025-01-10 10:00:00','BF13','S1','C1',1,3,7);"
         "INSERT INTO invoiceitem (date,invoicenumber,articlecode,stockcode,rownumber,quantity,saleprice,"
         "nettosaleprice,typeofstockitem) VALUES ('2024-09-10 10:00:00','BF10','A1','S1',1,2,6,6,0),"
         "('2024-10-05 10:00:00','BF11','A2','S1',1,3.5,7,7,0),('2024-10-05 10:00:00','BF11','A1','S1',2,0.25,4,4,0),"
         "('2024-12-20 16:00:00','BF12','A1','S1',1,1.5,6,6,0),('2025-01-10 10:00:00','BF13','A2','S1',1,1,3,3,0);"
         "INSERT INTO stockreceipt (date,stocknumber,stockcode,vendorcode,sum,usercode) VALUES "
         "('2024-09-12 10:00:00','BR10','S1','V1',30,7),('2024-12-20 10:00:00','BR12','S1','V1',8,7),"
         "('2024-12-31 23:59:59','BR31','S1','V1',1,7),('2025-01-01 00:00:00','BR01','S1','V1',1,7);"
         "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
         "('2024-09-12 10:00:00','BR10','A1','S1',1,10,3),('2024-12-20 10:00:00','BR12','A2','S1',1,2,4),"
         "('2024-12-31 23:59:59','BR31','A2','S1',1,1,1),('2025-01-01 00:00:00','BR01','A2','S1',1,1,1);"
         "INSERT INTO purchase (date,purchasenumber,stockcode,vendorcode,paymethod,total,usercode) VALUES "
         "('2024-08-10 09:00:00','PA7','S1','V1',1,250.50,7);"
         "INSERT INTO purchaseitem (date,purchasenumber,articlecode,stockcode,rownumber,quantity,purchaseprice,"
         "nettopurchaseprice,typeofstockitem) VALUES ('2024-08-10 09:00:00','PA7','A1','S1',1,12.5,20.04,20.04,0);"
         "INSERT INTO items (date,number,text,itemsum,usercode,typeoflinkeddoc) VALUES "
         "('2024-11-03 08:00:00',9001,'к',4,7,0);"
         "INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) VALUES "
         "('2024-11-03 08:00:00',9001,'304',1,0,4,'');");

    // 4. Conversion -> creation -> acceptance: documents of the old file into the branch.
    Hand(company, branch, Listed(company, "2024-01-01 00:00:00", "2024-04-30 23:59:59", {"R1", "R2", "P1"}),
         "old.zmt");

    // 5. The branch's autumn, refused while it carries what the company holds, then taken.
    {
        const std::string all = Value(company, "SELECT md5(string_agg(t::text, ',' ORDER BY t::text)) FROM "
                                               "(SELECT * FROM invoice) t");
        const auto autumn = Listed(branch, "2024-08-01 00:00:00", "2024-11-30 23:59:59");
        ASSERT_EQ(autumn.size(), 5u);
        protocol_accept::MemoryResultList list;
        EXPECT_EQ(Accept(WriteProtocol(branch, autumn, "autumn1.zmt"), company, &list), "duplicate");
        EXPECT_EQ(list.RowsUtf8(), (std::vector<std::vector<std::string>>{{"304", "", "Сметка", ""}}));
        std::vector<ProtocolDocument> noEntry;
        for (const auto& d : autumn)
            if (d.number != "9001") noEntry.push_back(d);
        list = protocol_accept::MemoryResultList();
        EXPECT_EQ(Accept(WriteProtocol(branch, noEntry, "autumn2.zmt"), company, &list), "duplicate");
        ASSERT_EQ(list.RowsUtf8().size(), 1u);
        EXPECT_EQ(list.RowsUtf8()[0][0], "PA7");
        EXPECT_EQ(Value(company, "SELECT md5(string_agg(t::text, ',' ORDER BY t::text)) FROM (SELECT * FROM invoice) t"),
                  all);
        EXPECT_EQ(Value(company, "SELECT count(*) FROM purchase WHERE purchasenumber='PA7'"), "1");
        EXPECT_EQ(Value(company, "SELECT placeinbalance FROM topbill WHERE bill='304'"), "1");
    }
    Hand(branch, company, Listed(branch, "2024-08-01 00:00:00", "2024-11-30 23:59:59", {"BF10", "BF11", "BR10"}),
         "autumn3.zmt");

    // 6. The calculation on the closing day; the branch's December is closed already.
    CalculationRun(company, "2024-12-31 23:30:00", "Z12");
    const std::string december =
        WriteProtocol(branch, Listed(branch, "2024-12-01 00:00:00", "2024-12-31 23:59:59"), "december.zmt");
    const std::string january =
        WriteProtocol(branch, Listed(branch, "2025-01-01 00:00:00", "2025-01-31 23:59:59"), "january.zmt");
    // A receipt at the closing moment itself.
    const std::string lastSecond = WriteProtocol(branch, Listed(branch, "", "", {"BR31"}), "moment.zmt");
    const auto refusedInto = [&](const std::string& db, bool alsoTheLastSecond) {
        SCOPED_TRACE("december into " + db);
        const std::string digest = dbmainttest::DatabaseDigest(db);
        protocol_accept::MemoryResultList list;
        EXPECT_EQ(Accept(december, db, &list), "infinperiod");
        EXPECT_EQ(list.RowsUtf8(), (std::vector<std::vector<std::string>>{{"BR12", "20.12.2024", "Складова р-ка",
                                                                          "8.00"}}));
        if (alsoTheLastSecond) {
            list = protocol_accept::MemoryResultList();
            EXPECT_EQ(Accept(lastSecond, db, &list), "infinperiod");
            EXPECT_EQ(list.RowsUtf8(), (std::vector<std::vector<std::string>>{{"BR31", "31.12.2024",
                                                                              "Складова р-ка", "1.00"}}));
        }
        EXPECT_EQ(dbmainttest::DatabaseDigest(db), digest);
    };
    refusedInto(company, false);

    // 7. The closing.
    const std::string dated = Close(company, EndOfDay(2024, 12, 31));
    ASSERT_FALSE(dated.empty());
    ExpectCarried(dated, company, kT1);

    // 8. In the new year: the closed December refused with nothing written, January (from its
    // first second on) taken.
    refusedInto(company, true);
    Hand(branch, company, Listed(branch, "2025-01-01 00:00:00", "2025-01-31 23:59:59"), "january2.zmt");

    // 9. Archive and restore of the new and the dated databases.
    const std::string restored = m_prefix + "n", restoredDated = m_prefix + "o";
    ArchiveAndRestore(company, restored);
    ArchiveAndRestore(dated, restoredDated);
    ExpectSameContent(company, restored);
    ExpectSameContent(dated, restoredDated);
    refusedInto(restored, true);

    // 10. A year later the restored company is closed again.
    Exec(restored,
         "INSERT INTO stockreceipt (date,stocknumber,stockcode,vendorcode,sum,usercode) VALUES "
         "('2025-06-01 10:00:00','R25','Склад 2','V2',5,7);"
         "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
         "('2025-06-01 10:00:00','R25','A''3','Склад 2',1,7.125,2);"
         "INSERT INTO requestitem (date,requestnumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
         "('2025-07-01 10:00:00','Q25','A1','S1',1,0.75,2);"
         "INSERT INTO paidpurchleva (vendorcode,datepaidorder,numpaidorder,date,purchasenumber,sumalloclv,usercode) "
         "VALUES ('V2','2025-03-01 09:00:00','O25','2025-01-20 10:00:00','PA8',80,7);"
         "INSERT INTO outcomedocleva (vendorcode,dateofdoc,numofdoc,typeofdoc,allleva,statusbord) VALUES "
         "('V2','2025-03-01 09:00:00','O25',1,80,2);"
         "INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) VALUES "
         "('2025-08-01 08:00:00',103,'411',1,0,12.34,''),('2025-08-01 08:00:00',103,'501',2,1,12.34,'');"
         "INSERT INTO analyticstring (date,number,bill,rownumber,fieldnumber,stringfieldcontent,typeofrow) VALUES "
         "('2025-08-01 08:00:00',103,'411',1,1,'Клиент ''А''',0);");
    CalculationRun(restored, "2025-12-31 23:30:00", "Z25");
    const std::string datedAgain = Close(restored, EndOfDay(2025, 12, 31));
    ASSERT_FALSE(datedAgain.empty());
    ExpectCarried(datedAgain, restored, kT2);
    // Still no earlier document in the year after.
    const std::string digest = dbmainttest::DatabaseDigest(restored);
    EXPECT_EQ(Accept(january, restored), "infinperiod");
    EXPECT_EQ(dbmainttest::DatabaseDigest(restored), digest);
}

}  // namespace
}  // namespace yeartest
