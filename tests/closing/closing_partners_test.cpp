// Open documents and payments on all four sides (purchases and sales, leva and currency): the
// issue's cases, then generated partner histories, each closed and compared with the carry-over
// worked out in SQL over the old database (the archive the closing leaves).
//
// What the new database must hold, per side: every payment document dated after the closing
// moment, marked not allocated, or paying a document still open at that moment, exactly once,
// with all its allocations; the open documents of payment method 1 up to the moment as unpaid
// documents; the later documents; and, per bank account, the currency payments that stayed
// behind. A document is open unless its allocations dated up to the moment (or undated) match
// its total within half a stotinka and it is not dated after the moment.
#include "tests/closing/closing_fixture.h"

#include "common/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace closingtest;
using backendtest::Literal;

namespace {

const char kClosing[] = "'2024-12-31 23:59:59'";

struct SideNames {
    const char* alloc;
    const char* payDate;
    const char* payNumber;
    const char* amount;
    const char* total;
    const char* payDoc;
};

struct KindNames {
    const char* prefix;  // of generated partner codes
    const char* partners;
    const char* code;
    const char* documents;
    const char* unpaid;
    const char* number;
    SideNames sides[2];  // leva, currency
};

const KindNames kKinds[] = {
    {"V", "vendor", "vendorcode", "purchase", "unpaidpurchases", "purchasenumber",
     {{"paidpurchleva", "datepaidorder", "numpaidorder", "sumalloclv", "total", "outcomedocleva"},
      {"paidpurchval", "datebankbord", "numbankbord", "sumallocval", "currencytotal", "outcomedocval"}}},
    {"C", "customer", "customercode", "invoice", "unpaidinvoices", "invoicenumber",
     {{"paidinvleva", "datebankbord", "numbankbord", "sumalloclv", "total", "incomedocleva"},
      {"paidinvval", "datebankbord", "numbankbord", "sumallocval", "currencytotal", "incomedocval"}}},
};

// Replaces every "{name}" of a template.
std::string Fill(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
        const std::string key = "{" + name + "}";
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

// Table and column names of one side for the templates; "{s}" suffixes the oracle's names.
std::map<std::string, std::string> Names(const KindNames& k, int side, const std::string& suffix) {
    const SideNames& s = k.sides[side];
    return {{"T", kClosing},  {"P", k.partners},  {"code", k.code},     {"D", k.documents},
            {"U", k.unpaid},  {"num", k.number},  {"A", s.alloc},       {"pd", s.payDate},
            {"pn", s.payNumber}, {"amt", s.amount}, {"tot", s.total}, {"PD", s.payDoc},
            {"s", suffix}};
}

// The oracle's common table expressions for one side, suffixed with the side's number: the
// documents as allocations name them, what was paid on each up to the closing moment, which are
// settled, and the rows of the payment-document table that must be carried (by ctid).
std::string SideCtes(const KindNames& k, int side, const std::string& suffix) {
    return Fill(
        "docs_{s} AS (SELECT {code} AS partner,date,{num} AS number,COALESCE(sum({tot}),0) AS total,"
        " bool_or(date>{T}) AS later FROM {D} WHERE {code} IS NOT NULL GROUP BY 1,2,3"
        " UNION ALL SELECT u.{code},u.date,u.{num},COALESCE(sum(u.{tot}),0),bool_or(u.date>{T}) FROM {U} u"
        " WHERE u.{code} IS NOT NULL AND NOT EXISTS (SELECT 1 FROM {D} d WHERE d.{code}=u.{code} AND"
        " d.date=u.date AND d.{num}=u.{num}) GROUP BY 1,2,3),"
        "alloc_{s} AS (SELECT {code} AS partner,{pd} AS paydate,{pn} AS paynumber,date,{num} AS number,"
        " {amt} AS amount FROM {A}),"
        "paid_{s} AS (SELECT partner,date,number,COALESCE(sum(amount) FILTER (WHERE paydate IS NULL OR"
        " paydate<={T}),0) AS paid FROM alloc_{s} GROUP BY 1,2,3),"
        "judged_{s} AS (SELECT p.partner,p.date,p.number,(abs(p.paid-d.total)<0.005 AND NOT d.later) AS settled"
        " FROM paid_{s} p JOIN docs_{s} d USING (partner,date,number)),"
        "paying_{s} AS (SELECT DISTINCT a.partner,a.paydate,a.paynumber FROM alloc_{s} a JOIN judged_{s} j"
        " USING (partner,date,number) WHERE NOT j.settled AND a.paydate IS NOT NULL AND a.paynumber IS NOT NULL),"
        "carried_{s} AS (SELECT x.ctid AS place,x.{code} AS partner,x.dateofdoc,x.numofdoc FROM {PD} x"
        " WHERE COALESCE(x.statusbord=1,false) OR x.dateofdoc>{T} OR (x.{code} IS NOT NULL AND x.dateofdoc IS NOT"
        " NULL AND x.numofdoc IS NOT NULL AND EXISTS (SELECT 1 FROM paying_{s} y WHERE"
        " (y.partner,y.paydate,y.paynumber)=(x.{code},x.dateofdoc,x.numofdoc))))",
        Names(k, side, suffix));
}

// Expected and actual rows of one table, each row as its text, sorted.
struct TableCheck {
    std::string table, expected;  // expected: a query over the old database
};

std::vector<TableCheck> Checks() {
    std::vector<TableCheck> out;
    for (const KindNames& k : kKinds) {
        for (int side : {0, 1}) {
            const std::string suffix = std::to_string(side);
            const std::string with = "WITH " + SideCtes(k, side, suffix) + " ";
            auto names = Names(k, side, suffix);
            out.push_back({k.sides[side].payDoc,
                           with + Fill("SELECT x::text FROM {PD} x WHERE x.ctid IN (SELECT place FROM carried_{s})",
                                       names)});
            out.push_back({k.sides[side].alloc,
                           with + Fill("SELECT a::text FROM {A} a WHERE EXISTS (SELECT 1 FROM carried_{s} c WHERE"
                                       " (c.partner,c.dateofdoc,c.numofdoc)=(a.{code},a.{pd},a.{pn}))",
                                       names)});
        }
        auto names = Names(k, 0, "0");
        out.push_back({k.unpaid,
                       "WITH " + SideCtes(k, 0, "0") + "," + SideCtes(k, 1, "1") +
                           Fill(",settled AS (SELECT partner,date,number FROM judged_0 WHERE settled UNION"
                                " SELECT partner,date,number FROM judged_1 WHERE settled),"
                                "fromdoc AS (SELECT d FROM {D} d WHERE d.date<={T} AND d.paymethod=1 AND NOT EXISTS (SELECT 1 FROM settled s WHERE"
                                " (s.partner,s.date,s.number)=(d.{code},d.date,d.{num})))"
                                " SELECT d::text FROM fromdoc"
                                " UNION ALL SELECT u::text FROM {U} u WHERE u.date<={T} AND u.paymethod=1 AND NOT EXISTS (SELECT 1 FROM settled s WHERE"
                                " (s.partner,s.date,s.number)=(u.{code},u.date,u.{num})) AND NOT EXISTS (SELECT 1"
                                " FROM fromdoc f WHERE ((f.d).date,(f.d).{num},(f.d).stockcode)=(u.date,u.{num},"
                                "u.stockcode))"
                                " UNION ALL SELECT u::text FROM {U} u WHERE u.date>{T}",
                                names)});
        out.push_back({k.documents, Fill("SELECT d::text FROM {D} d WHERE d.date>{T}", names)});
    }
    for (const char* table : {"otherincomesval", "otheroutcomesval"})
        out.push_back({table, std::string("SELECT x::text FROM ") + table + " x WHERE x.dateofdoc>" + kClosing});
    return out;
}

// Per bank account: currency receipts less payments that stayed behind, with the other bank
// tables up to the closing moment (undated rows count as before it) and the old opening
// balances, and the receipts' rate weighted by quantity (0 without receipts).
std::string ExpectedBankBalances() {
    return "WITH " + SideCtes(kKinds[0], 1, "v") + "," + SideCtes(kKinds[1], 1, "c") +
           ","
           "recv AS (SELECT banknumber AS bank,valqty AS q,rate AS r FROM incomedocval x WHERE x.ctid NOT IN"
           " (SELECT place FROM carried_c)"
           " UNION ALL SELECT banknumber,valqty,rate FROM otherincomesval WHERE dateofdoc IS NULL OR dateofdoc<=" +
           std::string(kClosing) +
           " UNION ALL SELECT banknumber,valqty,finalrate FROM beginsaldobankval),"
           "pay AS (SELECT banknumber AS bank,valqty AS q FROM outcomedocval x WHERE x.ctid NOT IN"
           " (SELECT place FROM carried_v)"
           " UNION ALL SELECT banknumber,valqty FROM otheroutcomesval WHERE dateofdoc IS NULL OR dateofdoc<=" +
           std::string(kClosing) + ")"
           "SELECT b.bank||' '||round(COALESCE((SELECT sum(q) FROM recv WHERE bank=b.bank),0)-"
           "COALESCE((SELECT sum(q) FROM pay WHERE bank=b.bank),0),4)||' '||"
           "round(COALESCE((SELECT sum(q*r)/NULLIF(sum(q),0) FROM recv WHERE bank=b.bank),0),4)"
           " FROM (SELECT bank FROM recv UNION SELECT bank FROM pay) b ORDER BY 1";
}

class PartnerCarryTest : public ClosingTest {
protected:
    static std::vector<std::string> Column(pqxx::connection& c, const std::string& sql) {
        pqxx::nontransaction t(c);
        std::vector<std::string> out;
        for (const auto& row : t.exec(sql)) out.push_back(row[0].is_null() ? "NULL" : row[0].c_str());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Closes the company and compares every table of the payment carry-over with the oracle.
    void CloseAndCompare() {
        CloseCompany(7);
        const std::string archive = ArchiveOf();
        ASSERT_FALSE(archive.empty());
        ASSERT_NE(archive, "more than one");
        pqxx::connection old(testsupport::ConnStringFor(archive)), now(testsupport::ConnStringFor(m_company));
        for (const TableCheck& check : Checks()) {
            const std::vector<std::string> expected = Column(old, check.expected);
            const std::vector<std::string> actual = Column(now, "SELECT x::text FROM " + check.table + " x");
            EXPECT_EQ(actual, expected) << check.table;
        }
        const std::vector<std::string> expected = Column(old, ExpectedBankBalances());
        const std::vector<std::string> actual =
            Column(now, "SELECT banknumber||' '||round(valqty,4)||' '||round(finalrate,4) FROM beginsaldobankval");
        EXPECT_EQ(actual, expected) << "beginsaldobankval";
    }

    void Run(const std::vector<std::string>& statements) const {
        pqxx::connection c(testsupport::ServiceConnStringFor(m_company));
        pqxx::work t(c);
        for (const std::string& sql : statements) t.exec(sql);
        t.commit();
    }
};

// The cases that went wrong: a double payment after the closing moment, partners with equal
// document keys, and payment documents marked not allocated that pay an open document.
TEST_F(PartnerCarryTest, DoublePaymentsEqualKeysAndUnallocatedPaymentsOfOpenDocuments) {
    Run({
        "INSERT INTO vendor (vendorcode,name) VALUES ('V1','a'),('VA','b'),('VB','c'),('V3','d'),('V4','g')",
        "INSERT INTO customer (customercode,name) VALUES ('C1','e'),('C3','f')",
        // PX paid in full before the closing day, and again (O2) after it; IX the same for a sale.
        "INSERT INTO purchase (date,purchasenumber,stockcode,vendorcode,paymethod,total,currencytotal) VALUES "
        "('2024-09-01','PX','S1','V1',1,100,0),"
        // VA and VB: a purchase each of one date and number in different stores.
        "('2024-09-02','P1','S1','VA',1,100,0),('2024-09-02','P1','S2','VB',1,60,0),"
        // V3: open purchases paid by documents marked not allocated, in leva and in currency.
        "('2024-09-03','PL','S1','V3',1,100,0),('2024-09-04','PC','S1','V3',1,195,100),"
        // V4: paid half a stotinka too much, which is not settled.
        "('2024-09-05','PH','S1','V4',1,100,0)",
        "INSERT INTO invoice (date,invoicenumber,stockcode,customercode,paymethod,total,currencytotal) VALUES "
        "('2024-09-01','IX','S1','C1',1,100,0),('2024-09-03','IL','S1','C3',1,100,0),"
        "('2024-09-04','IC','S1','C3',1,195,100)",
        "INSERT INTO outcomedocleva (vendorcode,dateofdoc,numofdoc,typeofdoc,allleva,statusbord) VALUES "
        "('V1','2024-10-05','O1',1,100,2),('V1','2025-01-10','O2',1,20,2),"
        "('VA','2024-10-06','OA',1,60,2),('VB','2024-10-06','OB',1,60,2),('V3','2024-10-07','OL',1,40,1),"
        "('V4','2024-10-09','OH',1,100.005,2)",
        "INSERT INTO outcomedocval (vendorcode,dateofdoc,numofdoc,typeofdoc,valqty,rate,statusbord,banknumber) "
        "VALUES ('V3','2024-10-08','OC',1,100,1.95,1,'BG1')",
        "INSERT INTO paidpurchleva (vendorcode,datepaidorder,numpaidorder,date,purchasenumber,sumalloclv,usercode) "
        "VALUES ('V1','2024-10-05','O1','2024-09-01','PX',100,1),('V1','2025-01-10','O2','2024-09-01','PX',20,1),"
        "('VA','2024-10-06','OA','2024-09-02','P1',60,1),('VB','2024-10-06','OB','2024-09-02','P1',60,1),"
        "('V3','2024-10-07','OL','2024-09-03','PL',40,1),('V4','2024-10-09','OH','2024-09-05','PH',100.005,1)",
        "INSERT INTO paidpurchval (vendorcode,datebankbord,numbankbord,date,purchasenumber,sumallocval,sumalloclv,"
        "usercode) VALUES ('V3','2024-10-08','OC','2024-09-04','PC',50,97.5,1)",
        "INSERT INTO incomedocleva (customercode,dateofdoc,numofdoc,typeofdoc,allleva,statusbord) VALUES "
        "('C1','2024-10-05','R1',1,100,2),('C1','2025-01-10','R2',1,20,2),('C3','2024-10-07','RL',1,40,1)",
        "INSERT INTO incomedocval (customercode,dateofdoc,numofdoc,typeofdoc,valqty,rate,statusbord,banknumber) "
        "VALUES ('C3','2024-10-08','RC',1,100,1.95,1,'BG2')",
        "INSERT INTO paidinvleva (customercode,datebankbord,numbankbord,date,invoicenumber,sumalloclv,usercode) "
        "VALUES ('C1','2024-10-05','R1','2024-09-01','IX',100,1),('C1','2025-01-10','R2','2024-09-01','IX',20,1),"
        "('C3','2024-10-07','RL','2024-09-03','IL',40,1)",
        "INSERT INTO paidinvval (customercode,datebankbord,numbankbord,date,invoicenumber,sumallocval,sumalloclv,"
        "usercode) VALUES ('C3','2024-10-08','RC','2024-09-04','IC',50,97.5,1)",
    });
    CloseAndCompare();
    ExpectValues({
        {"SELECT string_agg(vendorcode||':'||numofdoc,',' ORDER BY vendorcode,numofdoc) FROM outcomedocleva",
         "V1:O2,V3:OL,V4:OH,VA:OA"},
        {"SELECT string_agg(numpaidorder||'>'||purchasenumber,',' ORDER BY numpaidorder) FROM paidpurchleva",
         "O2>PX,OA>P1,OH>PH,OL>PL"},
        {"SELECT string_agg(vendorcode||':'||purchasenumber||':'||stockcode,',' ORDER BY vendorcode,purchasenumber) "
         "FROM unpaidpurchases",
         "V3:PC:S1,V3:PL:S1,V4:PH:S1,VA:P1:S1"},
        {"SELECT string_agg(numofdoc||':'||valqty,',') FROM outcomedocval", "OC:100"},
        {"SELECT string_agg(numbankbord||':'||sumallocval,',') FROM paidpurchval", "OC:50"},
        {"SELECT string_agg(numofdoc,',' ORDER BY numofdoc) FROM incomedocleva", "R2,RL"},
        {"SELECT string_agg(numbankbord||'>'||invoicenumber,',' ORDER BY numbankbord) FROM paidinvleva",
         "R2>IX,RL>IL"},
        {"SELECT string_agg(numofdoc||':'||valqty,',') FROM incomedocval", "RC:100"},
        {"SELECT string_agg(invoicenumber,',' ORDER BY invoicenumber) FROM unpaidinvoices", "IC,IL"},
        {"SELECT count(*) FROM beginsaldobankval", "0"},
    });
}

// A vendor the vendor table lacks: its open purchase and the payment of it arrive all the same,
// and so does a later payment in currency of no vendor.
TEST_F(PartnerCarryTest, OpenDocumentsOfPartnersMissingFromThePartnerTableAreCarried) {
    Run({
        "INSERT INTO purchase (date,purchasenumber,stockcode,vendorcode,paymethod,total,currencytotal) VALUES "
        "('2024-09-01','PX','S1','GONE',1,100,0)",
        "INSERT INTO outcomedocleva (vendorcode,dateofdoc,numofdoc,typeofdoc,allleva,statusbord) VALUES "
        "('GONE','2024-10-05','OX',1,60,2)",
        "INSERT INTO paidpurchleva (vendorcode,datepaidorder,numpaidorder,date,purchasenumber,sumalloclv,usercode) "
        "VALUES ('GONE','2024-10-05','OX','2024-09-01','PX',60,1)",
        "INSERT INTO outcomedocval (vendorcode,dateofdoc,numofdoc,typeofdoc,valqty,rate,statusbord,banknumber) "
        "VALUES (NULL,'2025-01-10','ON',1,30,1.95,2,'BG1')",
    });
    CloseAndCompare();
    ExpectValues({
        {"SELECT string_agg(vendorcode||':'||purchasenumber||':'||total,',') FROM unpaidpurchases", "GONE:PX:100"},
        {"SELECT string_agg(vendorcode||':'||numofdoc,',') FROM outcomedocleva", "GONE:OX"},
        {"SELECT string_agg(numpaidorder||'>'||purchasenumber,',') FROM paidpurchleva", "OX>PX"},
        {"SELECT string_agg(numofdoc||':'||valqty,',') FROM outcomedocval", "ON:30"},
        {"SELECT count(*) FROM beginsaldobankval", "0"},
    });
}

// A small random source with the seed printed, so a failing history can be replayed.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_gen(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_gen); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_gen) < p; }
    template <typename T>
    const T& Pick(const std::vector<T>& v) {
        return v[static_cast<size_t>(Int(0, static_cast<int>(v.size()) - 1))];
    }
    template <typename T>
    void Shuffle(std::vector<T>& v) {
        std::shuffle(v.begin(), v.end(), m_gen);
    }

private:
    std::mt19937_64 m_gen;
};

uint64_t SeedFromEnvironment(uint64_t fallback) {
    const char* text = std::getenv("ZMT_CLOSING_SEED");
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

std::string Amount(double v) {
    std::string out;
    FormatString(out, "%.3f", v);
    return out;
}

// Dates around the closing moment: in the year, on its last second, half a second after it, at
// the next midnight, later.
const std::vector<std::string> kDates = {"2024-06-01 00:00:00", "2024-12-31 23:59:59", "2024-12-31 23:59:59.5",
                                         "2025-01-01 00:00:00", "2025-02-01 00:00:00"};

struct Doc {
    std::string partner, date, number, stock;
    double total, currencyTotal;
};

// How big a generated history is.
struct Size {
    int partners, maxDocuments, maxPayments;
};

// Partner histories of one kind (both sides): documents in the document table, the unpaid
// table or both, of partners in the partner table, missing from it, or of no partner; payment
// documents marked allocated or not, of equal numbers across partners, some of no partner;
// allocations partial, full, short by less and by more than half a stotinka, and double; some
// to documents that do not exist, from payment documents that do not exist, or undated; and
// documents paid in full in leva but only in part in currency.
std::vector<std::string> GenerateKind(Rng& rng, const KindNames& k, const Size& size) {
    std::map<std::string, std::vector<std::string>> rows;  // table -> value tuples
    std::vector<std::string> partners;
    for (int i = 1; i <= size.partners; ++i) partners.push_back(k.prefix + std::to_string(i));
    for (const std::string& p : partners) rows[k.partners].push_back("(" + Literal(p) + ",'x')");
    // Partners with documents and payments that the partner table lacks.
    partners.push_back(std::string(k.prefix) + "GONE");
    partners.push_back(std::string(k.prefix) + "9");

    std::set<std::string> docKeys[2];  // (date, number, stock) per document table
    std::vector<Doc> docs;
    auto addDocument = [&](const Doc& d, const std::string& partner) {
        const int where = rng.Int(0, 9);  // 0-6 the document table, 7 the unpaid table, 8-9 both
        const bool inDocs = where <= 6 || where >= 8, inUnpaid = where >= 7;
        const std::string key = d.date + "|" + d.number + "|" + d.stock;
        if ((inDocs && docKeys[0].count(key)) || (inUnpaid && docKeys[1].count(key))) return false;
        const std::string tuple = "(" + Literal(d.date) + "," + Literal(d.number) + "," + Literal(d.stock) + "," +
                                  partner + "," + (rng.Chance(0.8) ? "1" : "2") + "," + Amount(d.total) + "," +
                                  Amount(d.currencyTotal) + ")";
        if (inDocs) docKeys[0].insert(key), rows[k.documents].push_back(tuple);
        if (inUnpaid) docKeys[1].insert(key), rows[k.unpaid].push_back(tuple);
        return true;
    };
    for (const std::string& p : partners) {
        for (int n = rng.Int(0, size.maxDocuments); n > 0; --n) {
            Doc d{p, rng.Pick(kDates), "N" + std::to_string(rng.Int(1, 3 + size.partners)),
                  rng.Pick(std::vector<std::string>{"S1", "S2"}), rng.Pick(std::vector<double>{100, 60, 33.33, 250}),
                  rng.Pick(std::vector<double>{50, 100, 12.5})};
            if (addDocument(d, Literal(p))) docs.push_back(d);
        }
    }
    for (int n = rng.Int(0, 2); n > 0; --n)  // no partner at all: open, since no allocation names it
        addDocument(Doc{"", rng.Pick(kDates), "NN" + std::to_string(n), "S1", 10, 5}, "NULL");

    // Documents paid in full in leva and in part in currency (or the other way round).
    std::vector<std::pair<Doc, int>> split;  // the document, the side paid in full
    for (const Doc& d : docs)
        if (rng.Chance(0.15)) split.push_back({d, rng.Int(0, 1)});

    for (int side : {0, 1}) {
        const SideNames& s = k.sides[side];
        std::set<std::string> payKeys, allocKeys;
        auto addPayment = [&](const std::string& partner, const std::string& date, const std::string& number,
                              int type, const std::string& status, double amount) {
            if (side == 0) {
                rows[s.payDoc].push_back("(" + partner + "," + Literal(date) + "," + Literal(number) + "," +
                                         std::to_string(type) + "," + Amount(amount) + "," + status + ")");
            } else {
                rows[s.payDoc].push_back("(" + partner + "," + Literal(date) + "," + Literal(number) + "," +
                                         std::to_string(type) + "," + Amount(amount) + "," +
                                         rng.Pick(std::vector<std::string>{"1.95", "1.9", "2.0"}) + "," + status +
                                         "," + rng.Pick(std::vector<std::string>{"'BG1'", "'BG2'", "'BG3'"}) + ")");
            }
        };
        auto addAllocation = [&](const std::string& p, const std::string& payDate, const std::string& payNumber,
                                 const Doc& target, double paid) {
            if (!allocKeys.insert(p + payDate + payNumber + target.date + target.number).second) return;
            rows[s.alloc].push_back("(" + Literal(p) + "," + payDate + "," + payNumber + "," + Literal(target.date) +
                                    "," + Literal(target.number) + "," + Amount(paid) + ",1)");
        };
        for (const std::string& p : partners) {
            std::vector<Doc> own;
            for (const Doc& d : docs)
                if (d.partner == p) own.push_back(d);
            for (int n = rng.Int(0, size.maxPayments); n > 0; --n) {
                const std::string date = rng.Pick(kDates),
                                  number = "O" + std::to_string(rng.Int(1, 2 + size.maxPayments / 2));
                const int type = rng.Chance(0.15) ? 2 : 1;
                if (!payKeys.insert(p + "|" + date + "|" + number + "|" + std::to_string(type)).second) continue;
                const std::string status = rng.Pick(std::vector<std::string>{"1", "2", "2", side ? "NULL" : "2"});
                addPayment(Literal(p), date, number, type, status, rng.Pick(std::vector<double>{100, 40, 20}));
                for (int a = rng.Int(0, 2); a > 0; --a) {
                    Doc target = own.empty() || rng.Chance(0.1) ? Doc{p, "2024-05-05 00:00:00", "NX", "", 10, 10}
                                                                : rng.Pick(own);
                    const double total = side ? target.currencyTotal : target.total;
                    const double paid = rng.Pick(std::vector<double>{total, total, total * 0.6, total * 0.4,
                                                                     total - 0.004, total - 0.01, 20});
                    std::string payDate = Literal(date), payNumber = Literal(number);
                    if (rng.Chance(0.05)) payNumber = "'O99'";              // no such payment document
                    if (side && rng.Chance(0.05)) payDate = "NULL";         // undated
                    addAllocation(p, payDate, payNumber, target, paid);
                }
            }
        }
        for (const auto& [d, full] : split) {
            const std::string date = "2024-07-01 00:00:00", number = "OS" + d.number;
            if (!payKeys.insert(d.partner + "|" + date + "|" + number + "|1").second) continue;
            const double total = side ? d.currencyTotal : d.total;
            const double paid = side == full ? total : total / 2;
            addPayment(Literal(d.partner), date, number, 1, "2", paid);
            addAllocation(d.partner, Literal(date), Literal(number), d, paid);
        }
        if (side == 1)  // currency payments of no partner: after the closing moment, or not allocated
            for (int n = rng.Int(0, 2); n > 0; --n)
                addPayment("NULL", rng.Pick(kDates), "ON" + std::to_string(n), 1, rng.Pick(std::vector<std::string>{"1", "2"}),
                           30);
    }
    // The other bank tables in currency, dated around the closing moment or not at all.
    for (const char* table : {"otherincomesval", "otheroutcomesval"})
        for (int n = rng.Int(0, 3); n > 0; --n)
            rows[table].push_back("(" + (rng.Chance(0.15) ? std::string("NULL") : Literal(rng.Pick(kDates))) + ",'" +
                                  k.prefix + std::to_string(n) + "'," +
                                  rng.Pick(std::vector<std::string>{"'BG1'", "'BG2'", "'BG4'"}) + "," +
                                  Amount(rng.Int(1, 90)) + "," + rng.Pick(std::vector<std::string>{"1.95", "1.96"}) + ")");
    if (rng.Chance(0.5))
        rows["beginsaldobankval"].push_back(std::string("(") +
                                            rng.Pick(std::vector<std::string>{"'BG1'", "'BG5'"}) + ",100,1.97)");

    const std::map<std::string, std::string> heads = {
        {k.partners, std::string("(") + k.code + ",name)"},
        {k.documents, std::string("(date,") + k.number + ",stockcode," + k.code + ",paymethod,total,currencytotal)"},
        {k.unpaid, std::string("(date,") + k.number + ",stockcode," + k.code + ",paymethod,total,currencytotal)"},
        {k.sides[0].payDoc, std::string("(") + k.code + ",dateofdoc,numofdoc,typeofdoc,allleva,statusbord)"},
        {k.sides[1].payDoc,
         std::string("(") + k.code + ",dateofdoc,numofdoc,typeofdoc,valqty,rate,statusbord,banknumber)"},
        {k.sides[0].alloc, std::string("(") + k.code + "," + k.sides[0].payDate + "," + k.sides[0].payNumber +
                               ",date," + k.number + "," + k.sides[0].amount + ",usercode)"},
        {k.sides[1].alloc, std::string("(") + k.code + "," + k.sides[1].payDate + "," + k.sides[1].payNumber +
                               ",date," + k.number + "," + k.sides[1].amount + ",usercode)"},
        {"otherincomesval", "(dateofdoc,numofdoc,banknumber,valqty,rate)"},
        {"otheroutcomesval", "(dateofdoc,numofdoc,banknumber,valqty,rate)"},
        {"beginsaldobankval", "(banknumber,valqty,finalrate)"},
    };
    std::vector<std::string> statements;
    for (auto& [table, tuples] : rows) {
        if (tuples.empty()) continue;
        rng.Shuffle(tuples);  // the order rows are stored in must not matter
        std::string sql = "INSERT INTO " + table + " " + heads.at(table) + " VALUES ";
        for (size_t i = 0; i < tuples.size(); ++i) sql += (i ? "," : "") + tuples[i];
        statements.push_back(sql);
    }
    return statements;
}

TEST_F(PartnerCarryTest, GeneratedPartnerHistoriesMatchTheCarryOverWorkedOutInSql) {
    const uint64_t seed = SeedFromEnvironment(20250131);
    std::printf("partner histories: seed %llu (set ZMT_CLOSING_SEED to replay)\n",
                static_cast<unsigned long long>(seed));
    RecordProperty("seed", std::to_string(seed));
    Rng rng(seed);
    // Small histories at the copy's own batch sizes, and larger ones through batches of a few
    // keys, row places and rows, so that every batch boundary is crossed many times.
    struct Round {
        Size size;
        closing::CopyBatches batches;
    };
    const closing::CopyBatches standard;
    const Round rounds[] = {{{5, 3, 3}, standard},
                            {{12, 4, 4}, {2, 3, 5}},
                            {{40, 6, 5}, {7, 5, 4}},
                            {{5, 3, 3}, {1, 1, 1}},
                            {{8, 3, 3}, standard}};
    for (size_t round = 0; round < sizeof rounds / sizeof rounds[0]; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
        if (round > 0) {
            TearDown();
            SetUp();
        }
        std::vector<std::string> statements;
        for (const KindNames& k : kKinds) {
            const std::vector<std::string> kind = GenerateKind(rng, k, rounds[round].size);
            statements.insert(statements.end(), kind.begin(), kind.end());
        }
        Run(statements);
        BatchesOf batches(rounds[round].batches.keys, rounds[round].batches.places, rounds[round].batches.rows);
        CloseAndCompare();
        if (HasFailure()) break;
    }
}

}  // namespace
