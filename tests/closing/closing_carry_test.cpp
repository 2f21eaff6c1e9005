// The carry paths beside documents and accounts: the incoming-control journal, cash in a
// currency, bank accounts in a currency and the leva cash documents with their banknote rows,
// for generated rows dated on both sides of every boundary (the closing moment, a fraction of a
// second after it, the next day at midnight, the closing day one year earlier at midnight, and
// no date at all), each checked against plain SQL over the old database (the archive).
//
// The boundaries are written here as literals, not derived from the closing date the way the
// closing does it: the closing moment is 2024-12-31 23:59:59, the first moment of the new year
// 2025-01-01 00:00:00, and the journal keeps receipts later than 2023-12-31 00:00:00.
#include "closing/closing.h"
#include "tests/support/seeded_gen.h"
#include "tests/closing/closing_fixture.h"

#include "common/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace closingtest;
using backendtest::Literal;

namespace {

const char kMoment[] = "'2024-12-31 23:59:59'";
const char kNewYear[] = "2025-01-01 00:00:00";
const char kYearBefore[] = "'2023-12-31 00:00:00'";

// Dates of documents: in the year, exactly at the closing moment, half a second after it, the
// next day at midnight, later, and none.
const std::vector<std::string> kDocDates = {"2024-06-01 10:00:00", "2024-12-31 23:59:59", "2024-12-31 23:59:59.5",
                                            "2025-01-01 00:00:00", "2025-03-01 08:00:00", ""};
// Receipt dates of the journal around the year's limit: just before, exactly on it (left out),
// half a second and a second after it, within the year, and none.
const std::vector<std::string> kIncomeDates = {"2023-12-30 23:59:59", "2023-12-31 00:00:00", "2023-12-31 00:00:00.5",
                                               "2023-12-31 00:00:01", "2024-07-01 00:00:00", ""};

class Gen : public testsupport::SeededGen {
public:
    using SeededGen::SeededGen;
    std::string Date(const std::vector<std::string>& dates) {
        const std::string& d = Pick(dates);
        return d.empty() ? "NULL" : Literal(d);
    }
    // A number with up to three decimals, now and then NULL when `nullable`.
    std::string Amount(bool nullable, int hi = 500) {
        if (nullable && Int(0, 12) == 0) return "NULL";
        std::string out;
        FormatString(out, "%d.%03d", Int(0, hi), Int(0, 999));
        return out;
    }
    std::string Rate(bool nullable) {
        if (nullable && Int(0, 12) == 0) return "NULL";
        std::string out;
        FormatString(out, "1.%04d", Int(0, 9999));
        return out;
    }

};

std::vector<std::string> GenerateJournal(Gen& g, int rows) {
    const std::vector<std::string> articles = {"A1", "Б2", "A'3"}, stocks = {"S1", "Склад 2"};
    const std::vector<std::string> batches = {"''", "' '", "'B7'", "NULL"};
    const std::vector<std::string> quantities = {"1", "2.5", "-1", "-2.5", "0.001", "3", "NULL"};
    std::vector<std::string> out;
    for (int n = 0; n < rows; ++n)
        out.push_back("INSERT INTO dnevvhcon (date,purchasenumber,articlecode,stockcode,rownumber,goodbefore,incomedate,"
                      "partida,kindnnum,dockind,quantity) VALUES (" + g.Date(kDocDates) + ",'J" + std::to_string(n) +
                      "'," + Literal(g.Pick(articles)) + "," + Literal(g.Pick(stocks)) + "," + std::to_string(n % 3) +
                      "," + (g.Int(0, 2) == 0 ? "NULL" : "'2025-06-01 00:00:00'") + "," + g.Date(kIncomeDates) + "," +
                      g.Pick(batches) + ",'k'," + std::to_string(g.Int(0, 5)) + "," + g.Pick(quantities) + ")");
    return out;
}

std::vector<std::string> GenerateCash(Gen& g, int rows) {
    // Currency codes, the last of them NULL; "USD" only ever pays out.
    const std::vector<std::string> codes = {"'EUR'", "'GBP'", "'CH''F'", "NULL"};
    std::vector<std::string> out;
    for (const std::string& code : codes)
        if (g.Int(0, 3) > 0)
            out.push_back("INSERT INTO beginsaldocashval (codevaluta,valqty,currencycource) VALUES (" + code + "," +
                          g.Amount(true) + "," + g.Rate(true) + ")");
    for (int n = 0; n < rows; ++n) {
        const std::string number = Literal("C" + std::to_string(n));
        if (g.Int(0, 1) == 0)
            out.push_back("INSERT INTO pkovaluta (date,number,reciever,sum,usercode,codevaluta,currencysum,currencycource) "
                          "VALUES (" + g.Date(kDocDates) + "," + number + ",'r'," + g.Amount(true) + ",1," +
                          g.Pick(codes) + "," + g.Amount(true) + "," + g.Rate(true) + ")");
        else
            out.push_back("INSERT INTO rkovaluta (date,number,reciever,sumlv,usercode,codevaluta,sumval,rate) VALUES (" +
                          g.Date(kDocDates) + "," + number + ",'r'," + g.Amount(true) + ",1," +
                          (g.Int(0, 4) == 0 ? std::string("'USD'") : g.Pick(codes)) + "," + g.Amount(true, 50) + "," +
                          g.Rate(true) + ")");
    }
    return out;
}

std::vector<std::string> GenerateBank(Gen& g, int rows) {
    // Bank accounts, one NULL; "BG99" only ever pays out.
    const std::vector<std::string> banks = {"'BG01'", "'BG02 ''x'''", "NULL"};
    std::vector<std::string> out;
    for (const std::string& bank : banks)
        if (g.Int(0, 3) > 0)
            out.push_back("INSERT INTO beginsaldobankval (banknumber,valqty,finalrate) VALUES (" + bank + "," +
                          g.Amount(true) + "," + g.Rate(true) + ")");
    for (int n = 0; n < rows; ++n) {
        const bool in = g.Int(0, 1) == 0;
        const std::string bank = !in && g.Int(0, 4) == 0 ? std::string("'BG99'") : g.Pick(banks);
        out.push_back(std::string("INSERT INTO ") + (in ? "otherincomesval" : "otheroutcomesval") +
                      " (dateofdoc,numofdoc,banknumber,codevaluta,typeofdoc,valqty,rate,usercode) VALUES (" +
                      g.Date(kDocDates) + ",'B" + std::to_string(n) + "'," + bank + ",'EUR',1," +
                      g.Amount(true, in ? 500 : 60) + "," + g.Rate(true) + ",1)");
    }
    return out;
}

std::vector<std::string> GenerateLevaCash(Gen& g, int rows) {
    std::vector<std::string> out;
    for (int n = 0; n < rows; ++n) {
        const std::string number = Literal("L" + std::to_string(n));
        const bool in = g.Int(0, 1) == 0;
        std::string date = g.Date(kDocDates);
        if (date == "NULL") date = Literal("2024-02-01 00:00:00");  // the documents' date is required
        out.push_back(std::string("INSERT INTO ") + (in ? "pkoleva (pkonumber" : "rkoleva (rkonumber") +
                      ",date,reciever,sum,usercode) VALUES (" + number + "," + date + ",'r'," + g.Amount(true) + ",1)");
        for (int k = g.Int(0, 2); k > 0; --k)  // banknote rows, dated as their document or not at all
            out.push_back(std::string("INSERT INTO ") + (in ? "pkolevabanknotes (pkonumber" : "rkolevabanknotes (rkonumber") +
                          ",date,banknote,quantity,usercode) VALUES (" + number + "," +
                          (g.Int(0, 5) == 0 ? std::string("NULL") : date) + "," + std::to_string(g.Int(1, 100)) + "," +
                          g.Amount(true, 20) + ",1)");
    }
    return out;
}

class CarryPathTest : public ClosingTest {
protected:
    void Run(const std::vector<std::string>& statements) const {
        std::string all;
        for (const std::string& sql : statements) all += sql + ";";
        pqxx::connection c(testsupport::ServiceConnStringFor(m_company));
        pqxx::work t(c);
        t.exec(all);
        t.commit();
    }
    // The rows of a query, one text each, sorted.
    static std::vector<std::string> Rows(pqxx::connection& c, const std::string& sql) {
        pqxx::nontransaction t(c);
        std::vector<std::string> out;
        for (const auto& row : t.exec("SELECT x::text FROM (" + sql + ") x ORDER BY 1")) out.push_back(row[0].c_str());
        return out;
    }
    static uint64_t Seed(uint64_t fallback) {
        const char* text = std::getenv("ZMT_CLOSING_SEED");
        return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
    }
};

// Expected opening balance of cash or bank in a currency, from the rows up to the closing
// moment or undated: quantity = opening + receipts - payments; the rate is the receipts' rate
// weighted by quantity where every receipt quantity is positive (no sum on the way can cancel
// out), 0 where there are only payments. Keys NULL are written as ''.
struct CurrencyQuery {
    const char* key;
    const char* opening;  // table, quantity, rate
    const char* openingQty;
    const char* openingRate;
    const char* receipts;
    const char* receiptQty;
    const char* receiptRate;
    const char* payments;
    const char* paymentQty;
    const char* dateColumn;
};

std::string ExpectedCurrency(const CurrencyQuery& q) {
    std::string upTo = std::string("(") + q.dateColumn + "<=" + kMoment + " OR " + q.dateColumn + " IS NULL)";
    // One row per document: key, signed quantity, rate, whether it is a payment.
    std::string in = std::string("SELECT COALESCE(") + q.key + ",'') AS k,COALESCE(" + q.openingQty + ",0) AS q,COALESCE(" +
                     q.openingRate + ",0) AS r,false AS pay FROM " + q.opening + " UNION ALL SELECT COALESCE(" + q.key +
                     ",''),COALESCE(" + q.receiptQty + ",0),COALESCE(" + q.receiptRate + ",0),false FROM " + q.receipts +
                     " WHERE " + upTo + " UNION ALL SELECT COALESCE(" + q.key + ",''),-COALESCE(" + q.paymentQty +
                     ",0),0,true FROM " + q.payments + " WHERE " + upTo;
    return "SELECT k,sum(q),count(*) FILTER (WHERE NOT pay),bool_and(pay OR q>=0),CASE WHEN sum(q) FILTER (WHERE NOT "
           "pay)>0 THEN sum(q*r) FILTER (WHERE NOT pay)/sum(q) FILTER (WHERE NOT pay) END FROM (" + in +
           ") m GROUP BY k";
}

void ExpectCurrency(pqxx::connection& old, pqxx::connection& now, const CurrencyQuery& q, const char* written) {
    std::map<std::string, std::pair<std::string, std::string>> actual;  // key -> (quantity, rate)
    {
        pqxx::nontransaction t(now);
        for (const auto& row : t.exec(written)) {
            EXPECT_EQ(actual.count(row[0].c_str()), 0u) << "one row per key: " << row[0].c_str();
            actual[row[0].c_str()] = {row[1].c_str(), row[2].is_null() ? "NULL" : row[2].c_str()};
        }
    }
    pqxx::nontransaction t(old);
    size_t expectedKeys = 0;
    for (const auto& row : t.exec(ExpectedCurrency(q))) {
        ++expectedKeys;
        const std::string key = row[0].c_str();
        ASSERT_TRUE(actual.count(key)) << q.opening << ": no opening row for '" << key << "'";
        const auto& [qty, rate] = actual[key];
        // The quantity to the last of its six written decimals.
        const std::string exactQty =
            t.exec("SELECT round(" + std::string(row[1].c_str()) + "::numeric,6)=" + Literal(qty) + "::numeric")[0][0]
                .c_str();
        EXPECT_EQ(exactQty, "t") << q.opening << " '" << key << "': " << qty << " written, " << row[1].c_str()
                                 << " expected";
        EXPECT_NE(rate.find_first_of("0123456789"), std::string::npos) << q.opening << " '" << key << "' rate " << rate;
        if (row[2].as<long>() == 0) {
            EXPECT_EQ(std::stod(rate), 0.0) << q.opening << " '" << key << "': only payments, rate 0";
        } else if (std::string(row[3].c_str()) == "t" && !row[4].is_null()) {
            EXPECT_NEAR(std::stod(rate), std::stod(row[4].c_str()), 1e-6) << q.opening << " '" << key << "' rate";
        }
    }
    EXPECT_EQ(actual.size(), expectedKeys) << q.opening;
}

const CurrencyQuery kCash = {"codevaluta", "beginsaldocashval", "valqty", "currencycource", "pkovaluta",
                             "currencysum", "currencycource", "rkovaluta", "sumval", "date"};
const CurrencyQuery kBank = {"banknumber", "beginsaldobankval", "valqty", "finalrate", "otherincomesval",
                             "valqty", "rate", "otheroutcomesval", "valqty", "dateofdoc"};

TEST_F(CarryPathTest, GeneratedJournalCashBankAndBanknotesMatchSqlOverTheOldDatabase) {
    const uint64_t seed = Seed(20250401);
    std::printf("carry paths: seed %llu (set ZMT_CLOSING_SEED to replay)\n", static_cast<unsigned long long>(seed));
    RecordProperty("seed", std::to_string(seed));
    Gen g(seed);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
        if (round > 0) {
            TearDown();
            SetUp();
        }
        std::vector<std::string> all = GenerateJournal(g, 120);
        for (auto* part : {&GenerateCash, &GenerateBank, &GenerateLevaCash})
            for (std::string& sql : (*part)(g, 40)) all.push_back(sql);
        // One of each journal boundary for sure: received exactly a year before the closing day
        // at midnight (left out), half a second later (kept), dated at the closing moment (kept)
        // and half a second after it (carried as it is).
        all.push_back("INSERT INTO dnevvhcon (date,purchasenumber,articlecode,stockcode,incomedate,partida,quantity) "
                      "VALUES ('2024-01-10','E1','EDGE','S1','2023-12-31 00:00:00','',4),"
                      "('2024-01-10','E2','EDGE','S1','2023-12-31 00:00:00.5','',5),"
                      "('2024-12-31 23:59:59','E3','EDGE','S2',NULL,'',6),"
                      "('2024-12-31 23:59:59.5','E4','EDGE','S2',NULL,'',7)");
        Run(all);
        CloseCompany(7);
        const std::string archive = ArchiveOf();
        ASSERT_FALSE(archive.empty());
        pqxx::connection old(testsupport::ConnStringFor(archive)), now(testsupport::ConnStringFor(m_company));

        // Journal: the rows after the closing moment as they are, and one balance row per
        // receipt date, article, stock, best-before date and batch (a blank batch is an empty
        // one; NULL is a group of its own, written empty) that does not sum to zero.
        const std::string later = std::string("date>") + kMoment;
        EXPECT_EQ(Rows(now, "SELECT * FROM dnevvhcon WHERE purchasenumber<>'0'"),
                  Rows(old, "SELECT * FROM dnevvhcon WHERE " + later));
        EXPECT_EQ(Rows(now, std::string("SELECT articlecode,stockcode,goodbefore,partida,quantity FROM dnevvhcon WHERE "
                                        "purchasenumber='0' AND rownumber=0 AND dockind=31 AND date='") + kNewYear +
                                "' AND incomedate='" + kNewYear + "' AND kindnnum='' AND storekind='' AND transkind='' "
                                "AND reserved1='' AND reserved2='' AND outcomedate IS NULL"),
                  Rows(old, std::string("SELECT articlecode,stockcode,goodbefore,COALESCE(CASE WHEN partida IN "
                                        "('',' ') THEN '' ELSE partida END,''),sum(quantity) FROM dnevvhcon "
                                        "WHERE (date<=") + kMoment + " OR date IS NULL) AND (incomedate>" + kYearBefore +
                                " OR incomedate IS NULL) GROUP BY incomedate,articlecode,stockcode,goodbefore,"
                                "CASE WHEN partida IN ('',' ') THEN '' ELSE partida END HAVING "
                                "sum(quantity)<>0"));
        EXPECT_EQ(Rows(now, "SELECT stockcode,quantity FROM dnevvhcon WHERE articlecode='EDGE' AND purchasenumber='0'"),
                  (std::vector<std::string>{"(S1,5)", "(S2,6)"}));

        // Cash and bank in a currency: the later documents as they are, and the opening balances.
        EXPECT_EQ(Rows(now, "SELECT * FROM pkovaluta"), Rows(old, "SELECT * FROM pkovaluta WHERE " + later));
        EXPECT_EQ(Rows(now, "SELECT * FROM rkovaluta"), Rows(old, "SELECT * FROM rkovaluta WHERE " + later));
        ExpectCurrency(old, now, kCash, "SELECT codevaluta,valqty,currencycource FROM beginsaldocashval");
        const std::string laterDoc = std::string("dateofdoc>") + kMoment;
        EXPECT_EQ(Rows(now, "SELECT * FROM otherincomesval"), Rows(old, "SELECT * FROM otherincomesval WHERE " + laterDoc));
        EXPECT_EQ(Rows(now, "SELECT * FROM otheroutcomesval"),
                  Rows(old, "SELECT * FROM otheroutcomesval WHERE " + laterDoc));
        ExpectCurrency(old, now, kBank, "SELECT banknumber,valqty,finalrate FROM beginsaldobankval");

        // Leva cash documents and their banknote rows: those after the closing moment, as they are.
        for (const char* table : {"pkoleva", "rkoleva", "pkolevabanknotes", "rkolevabanknotes"})
            EXPECT_EQ(Rows(now, std::string("SELECT * FROM ") + table),
                      Rows(old, std::string("SELECT * FROM ") + table + " WHERE " + later))
                << table;
        if (HasFailure()) break;
    }
}

// Quantities that cancel out on the way: the rate known before stays, and a later receipt sets
// its own; a currency that only pays out opens negative at rate 0; a bank account likewise.
TEST_F(CarryPathTest, CurrencyQuantitiesThatCancelOutKeepAFiniteRate) {
    Run({"INSERT INTO beginsaldocashval (codevaluta,valqty,currencycource) VALUES ('EUR',-100,1.5),('GBP',-40,2.25)",
         "INSERT INTO pkovaluta (date,number,codevaluta,currencysum,currencycource) VALUES "
         "('2024-03-01','1','EUR',100,1.9),('2024-04-01','2','EUR',50,2),('2024-05-01','3','GBP',40,2.5)",
         "INSERT INTO rkovaluta (date,number,codevaluta,sumval) VALUES ('2024-06-01','4','USD',30),"
         "('2025-01-01','5','USD',7)",
         "INSERT INTO beginsaldobankval (banknumber,valqty,finalrate) VALUES ('BG01',-10,1.1)",
         "INSERT INTO otherincomesval (dateofdoc,numofdoc,banknumber,valqty,rate) VALUES "
         "('2024-03-01','I1','BG01',10,1.3)",
         "INSERT INTO otheroutcomesval (dateofdoc,numofdoc,banknumber,valqty,rate) VALUES "
         "('2024-03-01','O1','BG02',25,1.7),(NULL,'O2','BG02',5,1.7),('2025-01-01','O3','BG02',9,1.7)"});
    CloseCompany(7);
    ExpectValues({
        {"SELECT string_agg(codevaluta||' '||valqty||' '||currencycource,', ' ORDER BY codevaluta) FROM "
         "beginsaldocashval",
         "EUR 50.000000 2.000000, GBP 0.000000 2.250000, USD -30.000000 0.000000"},
        {"SELECT string_agg(banknumber||' '||valqty||' '||finalrate,', ' ORDER BY banknumber) FROM beginsaldobankval",
         "BG01 0.000000 1.300000, BG02 -30.000000 0.000000"},
    });
}

}  // namespace
