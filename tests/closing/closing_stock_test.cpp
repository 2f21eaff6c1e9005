// Opening stock for generated stock histories, compared with receipts less issues worked out in
// SQL over the old database (the archive the closing leaves); and a company closed twice
// opens its stock as one closed once at the later date.
//
// Up to the closing moment, and for undated rows alike on both sides, each stock opens with
// what it received less what it issued: receipts at their document prices, issues and
// transfers at the consumption price of the first calculation run at or after them (the first
// run for undated rows; 0 for an article the run does not price). The article-stock rows hold
// receipts less issues of all dates.
#include "closing/closing.h"
#include "tests/support/seeded_gen.h"
#include "tests/support/date_rec.h"
#include "tests/closing/closing_fixture.h"

#include "common/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace closingtest;
using backendtest::Literal;

namespace {

using testsupport::EndOfDay;

const std::vector<std::string> kStocks = {"S1", "Склад 2", "S'3"};
const std::vector<std::string> kArticles = {"A1", "Б-2", "A'3", "A4", "A5"};
// Calculation runs: two in the closed year (the last before the closing moment), one in the next.
const std::vector<std::string> kRuns = {"2024-06-30 12:00:00", "2024-12-31 20:00:00", "2025-12-31 10:00:00"};
// Receipts may be dated anywhere; issues only where a run values them or after the closing day.
const std::vector<std::string> kReceiptDates = {"2024-03-01 00:00:00", "2024-12-31 21:00:00", "2024-12-31 23:59:59",
                                                "2024-12-31 23:59:59.5", "2025-02-01 00:00:00", "2025-12-31 23:00:00",
                                                "2026-01-05 00:00:00", ""};
const std::vector<std::string> kIssueDates = {"2024-03-01 00:00:00", "2024-06-30 12:00:00", "2024-09-01 08:30:00.25",
                                              "2024-12-31 20:00:00", "2025-01-01 00:00:00", "2025-02-01 00:00:00",
                                              "2026-01-05 00:00:00", ""};

class Gen : public testsupport::SeededGen {
public:
    using SeededGen::SeededGen;
    // Quantities with fractions, now and then below one.
    std::string Quantity() {
        std::string out;
        FormatString(out, "%d.%03d", Int(0, 3) == 0 ? 0 : Int(1, 200), Int(0, 999));
        return out == "0.000" ? "0.125" : out;
    }
    // Prices with cents; the last article's below a millionth, so its value lives in digits
    // that six decimals would lose.
    std::string Price(const std::string& article) {
        std::string out;
        if (article == kArticles.back())
            FormatString(out, "0.000000%d%d", Int(1, 9), Int(0, 9));
        else
            FormatString(out, "%d.%02d", Int(0, 40), Int(0, 99));
        return out;
    }
    // A stock-item type: goods, packaging, or NULL (the schema's default then applies).
    std::string Type(const char* kind) { return Int(0, 3) == 0 ? "NULL" : kind; }

};

std::string DateValue(const std::string& date) { return date.empty() ? "NULL" : Literal(date); }

// Every kind of stock row: receipts, packaging in and out of purchases and sales, issues of
// every document kind and transfers between stocks; dated around both closing moments or not
// at all.
std::vector<std::string> GenerateStock(Gen& g, int rows) {
    std::vector<std::string> out;
    for (size_t r = 0; r < kRuns.size(); ++r) {
        out.push_back("INSERT INTO finishstock (datefinishing,finishnumber) VALUES (" + Literal(kRuns[r]) + ",'F" +
                      std::to_string(r) + "')");
        for (const std::string& a : kArticles)
            if (g.Int(0, 4) > 0)  // now and then an article the run does not price
                out.push_back("INSERT INTO finisharticles (datefinishing,finishnumber,articlecode,price) VALUES (" +
                              Literal(kRuns[r]) + ",'F" + std::to_string(r) + "'," + Literal(a) + "," + g.Price(a) + ")");
        // An article that leaves as much as it came, at another price: no quantity, a value.
        out.push_back("INSERT INTO finisharticles (datefinishing,finishnumber,articlecode,price) VALUES (" +
                      Literal(kRuns[r]) + ",'F" + std::to_string(r) + "','Z0',1.25)");
    }
    out.push_back("INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
                  "('2024-03-01','ZR','Z0','S1',1,2,3)");
    out.push_back("INSERT INTO requestitem (date,requestnumber,articlecode,stockcode,rownumber,quantity,price,"
                  "typeofstockitem) VALUES ('2024-03-01','ZQ','Z0','S1',1,2,3,NULL)");
    for (int n = 0; n < rows; ++n) {
        const std::string& code = g.Pick(kArticles);
        const std::string number = Literal("D" + std::to_string(n)), article = Literal(code),
                          stock = Literal(g.Pick(kStocks)),
                          q = g.Int(0, 20) == 0 ? std::string("NULL") : g.Quantity(),
                          p = g.Int(0, 15) == 0 ? std::string("NULL") : g.Price(code);
        const std::string in = DateValue(g.Pick(kReceiptDates)), outDate = DateValue(g.Pick(kIssueDates));
        const std::string row = number + "," + article + "," + stock + ",1,";
        switch (g.Int(0, 10)) {
        case 0:
            out.push_back("INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price,"
                          "typeofstockitem) VALUES (" + in + "," + row + q + "," + p + "," + g.Type("0") + ")");
            break;
        case 1:
            out.push_back("INSERT INTO purchaseitem (date,purchasenumber,articlecode,stockcode,rownumber,quantity,"
                          "nettopurchaseprice,typeofstockitem) VALUES (" + in + "," + row + q + "," + p + "," + g.Type("0") + ")");
            break;
        case 2:  // packaging bought, and packaging given back to the vendor
            out.push_back("INSERT INTO purchaseitem (date,purchasenumber,articlecode,stockcode,rownumber,quantity,"
                          "nettopurchaseprice,typeofstockitem) VALUES (" + in + "," + row + q + "," + p + "," + g.Type("2") + ")");
            out.push_back("INSERT INTO purchaseitem (date,purchasenumber,articlecode,stockcode,rownumber,quantity,"
                          "nettopurchaseprice,typeofstockitem) VALUES (" + outDate + "," + row + "-" + g.Quantity() +
                          "," + p + "," + g.Type("2") + ")");
            break;
        case 3:
            out.push_back("INSERT INTO invoiceitem (date,invoicenumber,articlecode,stockcode,rownumber,quantity,"
                          "nettosaleprice,typeofstockitem) VALUES (" + outDate + "," + row + q + "," + p + "," + g.Type("0") + ")");
            break;
        case 4: {  // packaging sold, and packaging the customer brings back (goods, when NULL: an issue)
            out.push_back("INSERT INTO invoiceitem (date,invoicenumber,articlecode,stockcode,rownumber,quantity,"
                          "nettosaleprice,typeofstockitem) VALUES (" + outDate + "," + row + q + "," + p + "," +
                          g.Type("2") + ")");
            const std::string type = g.Type("2");
            out.push_back("INSERT INTO invoiceitem (date,invoicenumber,articlecode,stockcode,rownumber,quantity,"
                          "nettosaleprice,typeofstockitem) VALUES (" + (type == "NULL" ? outDate : in) + "," + row +
                          "-" + g.Quantity() + "," + p + "," + type + ")");
            break;
        }
        case 5:
            out.push_back("INSERT INTO requestitem (date,requestnumber,articlecode,stockcode,rownumber,quantity,price,"
                          "typeofstockitem) VALUES (" + outDate + "," + row + q + "," + p + "," + g.Type("0") + ")");
            break;
        case 6:
            out.push_back("INSERT INTO actitem (date,actnumber,articlecode,stockcode,rownumber,quantity,price,"
                          "typeofstockitem) VALUES (" + outDate + "," + row + q + "," + p + "," + g.Type("0") + ")");
            break;
        case 7:
            out.push_back("INSERT INTO dayreportitem (date,dayreportnumber,articlecode,stockcode,rownumber,quantity,"
                          "saleprice,typeofstockitem) VALUES (" + outDate + "," + row + q + "," + p + "," +
                          g.Type("0") + ")");
            break;
        case 8:
            out.push_back("INSERT INTO protocolitem (date,protocolnumber,articlecode,fromstockcode,tostockcode,"
                          "rownumber,quantity,price,typeofstockitem) VALUES (" + outDate + "," + number + "," + article +
                          "," + stock + "," + Literal(g.Pick(kStocks)) + ",1," + q + "," + p + "," + g.Type("0") + ")");
            break;
        default:  // most rows are plain receipts and sales
            out.push_back("INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) "
                          "VALUES (" + in + "," + row + q + "," + p + ")");
            out.push_back("INSERT INTO invoiceitem (date,invoicenumber,articlecode,stockcode,rownumber,quantity,"
                          "nettosaleprice,typeofstockitem) VALUES (" + outDate + "," + row + g.Quantity() + "," + p +
                          "," + g.Type("0") + ")");
        }
    }
    return out;
}

// Stock movements of the old database, one row each: stock, article, signed quantity, date,
// and the document price for receipts (NULL where the run's price applies). Each row moves
// stock by its table: receipts and purchases in, sales and the other issues out, transfers from
// one stock to another. Only packaging (a type of 1 or more) taken back from a customer or given
// back to the vendor (a negative quantity) changes how the row is valued. A NULL type is the
// column's default as the schema declares it (read from the catalogue: {P} for purchases, {I}
// for sales); NULL quantities and prices count as 0.
const char kMovesTemplate[] =
    "SELECT stockcode AS s,articlecode AS a,COALESCE(quantity,0) AS q,date AS d,COALESCE(price,0) AS p FROM stockitem"
    " UNION ALL SELECT stockcode,articlecode,COALESCE(quantity,0),date,CASE WHEN COALESCE(typeofstockitem,{P})>=1"
    " AND quantity<0 THEN NULL ELSE COALESCE(nettopurchaseprice,0) END FROM purchaseitem"
    " UNION ALL SELECT stockcode,articlecode,-COALESCE(quantity,0),date,CASE WHEN COALESCE(typeofstockitem,{I})>=1"
    " AND quantity<0 THEN COALESCE(nettosaleprice,0) END FROM invoiceitem"
    " UNION ALL SELECT tostockcode,articlecode,COALESCE(quantity,0),date,NULL FROM protocolitem"
    " UNION ALL SELECT fromstockcode,articlecode,-COALESCE(quantity,0),date,NULL FROM protocolitem"
    " UNION ALL SELECT stockcode,articlecode,-COALESCE(quantity,0),date,NULL FROM requestitem"
    " UNION ALL SELECT stockcode,articlecode,-COALESCE(quantity,0),date,NULL FROM actitem"
    " UNION ALL SELECT stockcode,articlecode,-COALESCE(quantity,0),date,NULL FROM dayreportitem";

// The default of a column as the schema script declares it.
std::string ColumnDefault(pqxx::connection& c, const char* table, const char* column) {
    pqxx::nontransaction t(c);
    const pqxx::result r = t.exec_params(
        "SELECT column_default FROM information_schema.columns WHERE table_schema='public' AND table_name=$1 AND "
        "column_name=$2",
        std::string(table), std::string(column));
    return r.empty() || r[0][0].is_null() ? "NULL" : r[0][0].c_str();
}

std::string Moves(pqxx::connection& old) {
    std::string out = kMovesTemplate;
    for (const auto& [mark, table] : {std::make_pair("{P}", "purchaseitem"), std::make_pair("{I}", "invoiceitem")}) {
        const std::string value = ColumnDefault(old, table, "typeofstockitem");
        for (size_t at; (at = out.find(mark)) != std::string::npos;) out.replace(at, 3, value);
    }
    return out;
}

// (stock, article) -> (quantity, value)
using Balances = std::map<std::pair<std::string, std::string>, std::pair<double, double>>;

Balances Read(pqxx::connection& c, const std::string& sql) {
    pqxx::nontransaction t(c);
    Balances out;
    for (const auto& row : t.exec(sql))
        out[{row[0].c_str(), row[1].c_str()}] = {row[2].as<double>(), row[3].is_null() ? 0 : row[3].as<double>()};
    return out;
}

// What each stock held at `moment`, worked out over the old database.
Balances ExpectedOpening(pqxx::connection& old, const std::string& moment) {
    return Read(old,
                "WITH m AS (" + Moves(old) + "),"
                "priced AS (SELECT m.*,COALESCE(m.p,(SELECT f.price FROM finisharticles f WHERE f.articlecode=m.a AND"
                " f.datefinishing=(SELECT min(datefinishing) FROM finishstock WHERE m.d IS NULL OR"
                " datefinishing>=m.d)),0) AS price FROM m WHERE m.d IS NULL OR m.d<=" + Literal(moment) + ")"
                " SELECT s,a,sum(q),sum(q*price) FROM priced GROUP BY s,a");
}

// The inventory receipts of the closing in the new database.
Balances ActualOpening(pqxx::connection& now) {
    return Read(now,
                "SELECT i.stockcode,i.articlecode,sum(i.quantity),sum(i.quantity*i.price) FROM stockitem i JOIN "
                "stockreceipt r ON r.date=i.date AND r.stocknumber=i.stocknumber AND r.stockcode=i.stockcode JOIN vendor "
                "v ON v.vendorcode=r.vendorcode WHERE v.name LIKE 'Инв.опис %' GROUP BY 1,2");
}

// Equal to the last of six significant digits (a price below a millionth keeps its own), and
// quantities to the billionth; a pair missing on one side is zero.
void ExpectSame(const Balances& actual, const Balances& expected, const char* what) {
    Balances all = expected;
    all.insert(actual.begin(), actual.end());
    for (const auto& [key, unused] : all) {
        (void)unused;
        const auto a = actual.count(key) ? actual.at(key) : std::make_pair(0.0, 0.0);
        const auto e = expected.count(key) ? expected.at(key) : std::make_pair(0.0, 0.0);
        EXPECT_NEAR(a.first, e.first, 1e-9) << what << " quantity of " << key.first << "/" << key.second;
        EXPECT_NEAR(a.second, e.second, 1e-10 + 1e-6 * std::fabs(e.second))
            << what << " value of " << key.first << "/" << key.second;
    }
}

class StockOpeningTest : public ClosingTest {
protected:
    void Run(const std::vector<std::string>& statements, const std::string& db) const {
        std::string all;
        for (const std::string& sql : statements) all += sql + ";";
        pqxx::connection c(testsupport::ServiceConnStringFor(db));
        pqxx::work t(c);
        t.exec(all);
        t.commit();
    }
    void Close(const std::string& db, const SYSTEMTIME& day) { CloseDatabase(db, day); }
    // The one archive of database db.
    std::string ArchiveOfDb(const std::string& db) const {
        std::string found;
        for (const auto& name : DatabasesLike())
            if (name.size() == db.size() + 20 && name.compare(0, db.size() + 1, db + " ") == 0) found = name;
        return found;
    }
    static uint64_t Seed(uint64_t fallback) {
        const char* text = std::getenv("ZMT_CLOSING_SEED");
        return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
    }
};

TEST_F(StockOpeningTest, GeneratedStockOpensWithReceiptsLessIssuesWorkedOutInSql) {
    const uint64_t seed = Seed(20250301);
    std::printf("stock histories: seed %llu (set ZMT_CLOSING_SEED to replay)\n", static_cast<unsigned long long>(seed));
    RecordProperty("seed", std::to_string(seed));
    Gen g(seed);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
        if (round > 0) {
            TearDown();
            SetUp();
        }
        Run(GenerateStock(g, 40 + 40 * round), m_company);
        {
            const closing::CopyBatches standard;
            BatchesOf batches(standard.keys, standard.places, round == 1 ? 3 : standard.rows);
            Close(m_company, EndOfDay(2024, 12, 31));
        }
        const std::string archive = ArchiveOf();
        ASSERT_FALSE(archive.empty());
        pqxx::connection old(testsupport::ConnStringFor(archive)), now(testsupport::ConnStringFor(m_company));
        ExpectSame(ActualOpening(now), ExpectedOpening(old, "2024-12-31 23:59:59"), "opening stock");
        // The article-stock rows: receipts less issues of every date.
        Balances all, stored;
        for (const auto& [key, v] : Read(old, "SELECT s,a,sum(q),0 FROM (" + Moves(old) + ") m GROUP BY s,a"))
            all[key] = {v.first, 0};
        for (const auto& [key, v] : Read(now, "SELECT stockcode,articlecode,quantity,0 FROM articlestock"))
            stored[key] = {v.first, 0};
        ExpectSame(stored, all, "article stock");
        if (HasFailure()) break;
    }
}

// An undated receipt counts as received before the closing, and an undated issue as issued
// before it: receipts of 10 (dated) and 3 (undated), an undated issue of 4 open with 9.
TEST_F(StockOpeningTest, UndatedReceiptsAndIssuesCountAlike) {
    Run({"INSERT INTO finishstock (datefinishing,finishnumber) VALUES ('2024-12-31 10:00:00','F1')",
         "INSERT INTO finisharticles (datefinishing,finishnumber,articlecode,price) VALUES "
         "('2024-12-31 10:00:00','F1','A1',2)",
         "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
         "('2024-05-01','R1','A1','S1',1,10,2),(NULL,'R2','A1','S1',1,3,2)",
         "INSERT INTO requestitem (date,requestnumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
         "(NULL,'Q1','A1','S1',1,4,2)"},
        m_company);
    Close(m_company, EndOfDay(2024, 12, 31));
    ExpectValues({
        {"SELECT string_agg(articlecode||':'||quantity||':'||price,',') FROM stockitem WHERE stocknumber='0'",
         "A1:9.000000:2.000000"},
        {"SELECT quantity FROM articlestock WHERE articlecode='A1' AND stockcode='S1'", "9.000000"},
    });
}

// Without any calculation run, an undated issue cannot be valued: the closing is refused and
// names it.
TEST_F(StockOpeningTest, UndatedIssueWithoutACalculationRunIsRefused) {
    Run({"INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
         "('2024-05-01','R1','A1','S1',1,10,2)",
         "INSERT INTO actitem (date,actnumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
         "(NULL,'W1','A1','S1',1,4,2)"},
        m_company);
    try {
        Close(m_company, EndOfDay(2024, 12, 31));
        ADD_FAILURE() << "the closing went on";
    } catch (const ClosingRefused& e) {
        EXPECT_NE(std::string(e.what()).find("акт за брак W1"), std::string::npos) << e.what();
    }
    EXPECT_EQ(DatabasesLike(), std::vector<std::string>{m_company});
    EXPECT_TRUE(AllowsConnections(m_company));
}

// Closing at the end of 2024 and then at the end of 2025 leaves the stock that one closing at
// the end of 2025 leaves.
TEST_F(StockOpeningTest, ClosingTwiceOpensAsClosingOnceAtTheLaterDate) {
    const uint64_t seed = Seed(20250302);
    std::printf("stock histories closed twice: seed %llu\n", static_cast<unsigned long long>(seed));
    Gen g(seed);
    Run(GenerateStock(g, 80), m_company);
    const std::string once = m_company + "_once";
    {
        pqxx::connection c(testsupport::ServiceConnStringFor("postgres"));
        pqxx::nontransaction t(c);
        t.exec("CREATE DATABASE " + SqlQuoteIdent(once) + " TEMPLATE " + SqlQuoteIdent(m_company));
    }
    Close(m_company, EndOfDay(2024, 12, 31));
    Close(m_company, EndOfDay(2025, 12, 31));
    Close(once, EndOfDay(2025, 12, 31));
    const std::string archive = ArchiveOfDb(once);
    ASSERT_FALSE(archive.empty());
    pqxx::connection twice(testsupport::ConnStringFor(m_company)), single(testsupport::ConnStringFor(once)),
        old(testsupport::ConnStringFor(archive));
    const Balances expected = ExpectedOpening(old, "2025-12-31 23:59:59");
    ExpectSame(ActualOpening(single), expected, "closed once");
    ExpectSame(ActualOpening(twice), expected, "closed twice");
    ExpectSame(Read(twice, "SELECT stockcode,articlecode,quantity,0 FROM articlestock"),
               Read(single, "SELECT stockcode,articlecode,quantity,0 FROM articlestock"), "article stock");
}

}  // namespace

// Item rows whose type is NULL are goods, as the column's default says, on every side: a
// purchase of 4 at 2.50 and a sale of 1 (valued at the run's 2.00) open with 3 worth 8.00, and
// a later sale of 1 leaves 2 in the article's stock. Numbers are compared as written: a
// quantity below 1 and a price below a millionth keep their digits, and a pair that leaves as
// much as came in, at another price, opens with one unit out at no price and one in at the value.
TEST_F(StockOpeningTest, NullItemTypesAreGoodsAndNumbersAreWrittenWhole) {
    Run({"INSERT INTO finishstock (datefinishing,finishnumber) VALUES ('2024-12-31 10:00:00','F1')",
         "INSERT INTO finisharticles (datefinishing,finishnumber,articlecode,price) VALUES "
         "('2024-12-31 10:00:00','F1','N1',2),('2024-12-31 10:00:00','F1','Z0',1.25)",
         "INSERT INTO purchaseitem (date,purchasenumber,articlecode,stockcode,rownumber,quantity,nettopurchaseprice,"
         "typeofstockitem) VALUES ('2024-05-01','P1','N1','S1',1,4,2.5,NULL)",
         "INSERT INTO invoiceitem (date,invoicenumber,articlecode,stockcode,rownumber,quantity,nettosaleprice,"
         "typeofstockitem) VALUES ('2024-06-01','I1','N1','S1',1,1,9,NULL),('2025-02-01','I2','N1','S1',1,1,9,NULL)",
         "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price,typeofstockitem) VALUES "
         "('2024-03-01','R1','T1','S2',1,0.5,0.0000004,NULL),('2024-03-01','R1','Z0','S3',2,2,3,NULL)",
         "INSERT INTO requestitem (date,requestnumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
         "('2024-03-01','Q1','Z0','S3',1,2,3)"},
        m_company);
    Close(m_company, EndOfDay(2024, 12, 31));
    ExpectValues({
        {"SELECT string_agg(stockcode||' '||rownumber||' '||articlecode||' '||quantity||' '||price,', ' ORDER BY "
         "stockcode,rownumber) FROM stockitem WHERE stocknumber='0'",
         "S1 1 N1 3.000000 2.666667, S2 1 T1 0.500000000000000 0.000000400000000000000, S3 1 Z0 -1.00 0.00, "
         "S3 2 Z0 1.000000 3.500000"},
        {"SELECT string_agg(articlecode||'/'||stockcode||' '||quantity,', ' ORDER BY articlecode,stockcode) FROM "
         "articlestock",
         "N1/S1 2.000000, T1/S2 0.500000, Z0/S3 0.000000"},
    });
}

// A sale whose type is NULL, after the last consumption-price run up to the closing moment, is
// an issue that cannot be valued: the closing is refused and names it.
TEST_F(StockOpeningTest, UnvaluedIssueWithANullTypeIsRefused) {
    Run({"INSERT INTO finishstock (datefinishing,finishnumber) VALUES ('2024-12-31 10:00:00','F1')",
         "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
         "('2024-05-01','R1','A1','S1',1,10,2)",
         "INSERT INTO invoiceitem (date,invoicenumber,articlecode,stockcode,rownumber,quantity,nettosaleprice,"
         "typeofstockitem) VALUES ('2024-12-31 12:00:00','I9','A1','S1',1,1,5,NULL)"},
        m_company);
    try {
        Close(m_company, EndOfDay(2024, 12, 31));
        ADD_FAILURE() << "the closing went on";
    } catch (const ClosingRefused& e) {
        EXPECT_NE(std::string(e.what()).find("фактура I9"), std::string::npos) << e.what();
    }
    EXPECT_EQ(DatabasesLike(), std::vector<std::string>{m_company});
    EXPECT_TRUE(AllowsConnections(m_company));
}
