// The invoice-type remap and the currency sums of purchases and sales invoices, paid and unpaid,
// as a table: every old type code crossed with every kind of purchase or invoice and with leva,
// foreign currency, a zero course and an empty currency code, each with a positive amount and
// its negative twin. The expected values come from the table below and from the server's exact
// decimal arithmetic on the amounts as written here, never from the conversion's statements.
#include <map>
#include <set>
#include <sstream>

#include "tests/conversion/convert_test_util.h"

using namespace convtest;
using testsupport::OldFormatBuilder;
using testsupport::Seconds1904;

namespace {

// Midnight of the day before kDocDate, so a vatdate filled from the record's own date instead of
// the document's would show as a mismatch.
const uint32_t kDate = Seconds1904(2020, 3, 4);
const uint32_t kDocDate = Seconds1904(2020, 3, 5, 10, 30, 0);
// Must name the same moment as kDocDate: the builder gets the number, while the expected rows get
// this text as a timestamp.
const char* const kDocDateText = "2020-03-05 10:30:00";

struct NewType {
    int code;
    const char* sub;  // nullptr: NULL
    bool vatDate;
};

// Old genTypeOfInvoice -> new code, sub-type, whether vatdate becomes the document's date.
NewType PurchaseType(int old) {
    // The sub-types of 14 to 18 do not follow the order of the old codes: 14 gives 91 but 16 gives
    // 90. Old 1 becomes 0 like old 10, yet without a sub-type or VAT date.
    static const std::map<int, NewType> m = {
        {1, {0, nullptr, false}}, {10, {0, "10", true}}, {12, {2, "10", true}}, {13, {3, "10", true}},
        {14, {4, "91", true}},    {15, {4, "92", true}}, {16, {4, "90", true}}, {17, {4, "93", true}},
        {18, {4, "94", true}},
    };
    auto it = m.find(old);
    // A code outside the map keeps its value and gets neither sub-type nor VAT date: 11 stays 11
    // with two NULLs.
    return it == m.end() ? NewType{old, nullptr, false} : it->second;
}

NewType InvoiceType(int old) {
    // Not interchangeable with the purchase map: 15 gives 93 here and 92 there, 16 gives 94 and
    // 90, and 17 and 18 pass through unchanged.
    static const std::map<int, NewType> m = {
        {1, {0, nullptr, false}}, {10, {0, "10", true}}, {12, {2, "10", true}}, {13, {3, "10", true}},
        {14, {4, "91", true}},    {15, {4, "93", true}}, {16, {4, "94", true}},
    };
    auto it = m.find(old);
    return it == m.end() ? NewType{old, nullptr, false} : it->second;
}

// Holds the mapped codes and their unmapped neighbours (9, 11, 19), so a remap that reaches too
// far also fails.
const int kOldTypes[] = {-1, 0, 1, 2, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
// Kinds on both sides of the set that takes VAT off in Check: 10 to 13 and 15 to 18 are in it; 0,
// 9, 14 and 19 are not.
const int kPurchaseKinds[] = {0, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
const int kInvoiceKinds[] = {0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14};

// The course stays text because it is used twice: as a double for the old record and as an exact
// numeric literal in the expected SQL.
struct Currency {
    const char* code;
    const char* course;
};
// Foreign, foreign at a negative course, leva, a zero course, an empty code (counts as foreign).
const Currency kCurrencies[] = {{"EUR", "1.955"}, {"USD", "-2.5"}, {"ЛВ.", "1.955"}, {"EUR", "0"}, {"", "2"}};

struct Amounts {
    const char* total;
    const char* vat;
    const char* sum;
    const char* shiping;
};
// An amount with a third decimal and its negative twin.
const Amounts kAmounts[] = {{"123.457", "20.005", "103.452", "5.125"}, {"-123.457", "-20.005", "-103.452", "-5.125"}};

double D(const char* text) { return std::strtod(text, nullptr); }

// The quotes keep a minus sign inside the literal. Subtracting a bare -20.005 would put two minus
// signs together, which SQL reads as the start of a comment.
std::string Lit(const char* text) { return std::string("'") + text + "'::numeric"; }

std::string Number(int g, int kind, size_t c, size_t a) {
    return std::to_string(g) + "." + std::to_string(kind) + "." + std::to_string(c) + "." + std::to_string(a);
}

class MigrationTableTest : public ConversionTest {
protected:
    // Converts every combination and compares each table with its expected rows; decimals is
    // what the options give (2 without options).
    void Check(bool withOptions) {
        const int decimals = withOptions ? 3 : 2;
        OldFormatBuilder b;
        if (withOptions) {
            // The row with the smallest key decides.
            b.Add(2300, {{"key", 2}, {"roundSigns", 1}});
            // Added after key 2, so taking the first row of the file instead of the smallest key
            // would give one decimal, not three.
            b.Add(2300, {{"key", 1}, {"roundSigns", 3}});
        }
        std::ostringstream purchases, invoices;
        size_t purchaseRows = 0, invoiceRows = 0;
        for (int g : kOldTypes) {
            for (size_t c = 0; c < std::size(kCurrencies); ++c) {
                const Currency& cur = kCurrencies[c];
                // A zero course makes the row not foreign, which also keeps the division by the
                // course out of the expected SQL. A negative course still counts as foreign.
                const bool foreign = D(cur.course) != 0.0 && std::string(cur.code) != "ЛВ.";
                for (size_t a = 0; a < std::size(kAmounts); ++a) {
                    const Amounts& am = kAmounts[a];
                    for (int kind : kPurchaseKinds) {
                        const std::string number = Number(g, kind, c, a);
                        const testsupport::Fields fields = {
                            {"date", kDate}, {"purchaseNumber", number}, {"stockCode", "1"},
                            {"typeOfPurchase", kind}, {"total", D(am.total)}, {"vat", D(am.vat)},
                            {"sum", D(am.sum)}, {"genTypeOfInvoice", g}, {"dateOfPurchase", kDocDate},
                            {"currencyCourse", D(cur.course)}, {"currencyCode", cur.code}};
                        b.Add(7400, fields);
                        // The unpaid table gets the same fields as the paid one, so one list of
                        // expected rows serves both.
                        b.Add(7415, fields);
                        const NewType t = PurchaseType(g);
                        // VAT comes off the total only when the new code is 4 and the kind is in
                        // this set. Old type 14 in EUR at 1.955: kind 10 gives 103.452/1.955 =
                        // 52.917, kind 14 gives 123.457/1.955 = 63.149, to three decimals.
                        static const std::set<int> net = {10, 11, 12, 13, 15, 16, 17, 18};
                        const std::string base = t.code == 4 && net.count(kind)
                                                     ? "(" + Lit(am.total) + "-" + Lit(am.vat) + ")"
                                                     : Lit(am.total);
                        // Each value that can be NULL carries a cast, so its VALUES column has a
                        // definite type to compare with the table's column.
                        purchases << (purchaseRows++ ? "," : "") << "('" << number << "'," << t.code << ","
                                  << (t.sub ? "'" + std::string(t.sub) + "'" : "NULL") << "::text,"
                                  << (t.vatDate ? "'" + std::string(kDocDateText) + "'" : "NULL") << "::timestamp,"
                                  << (foreign ? "round(" + base + "/" + Lit(cur.course) + "," + std::to_string(decimals) + ")"
                                              : "NULL")
                                  << "::numeric)";
                    }
                    for (int kind : kInvoiceKinds) {
                        const std::string number = Number(g, kind, c, a);
                        const testsupport::Fields fields = {
                            {"date", kDate}, {"invoiceNumber", number}, {"stockCode", "1"},
                            {"typeOfInvoice", kind}, {"total", D(am.total)}, {"vat", D(am.vat)},
                            {"sum", D(am.sum)}, {"shiping", D(am.shiping)}, {"genTypeOfInvoice", g},
                            {"dateOfInvoice", kDocDate}, {"currencyCourse", D(cur.course)},
                            {"currencyCode", cur.code}};
                        b.Add(7700, fields);
                        b.Add(7715, fields);
                        const NewType t = InvoiceType(g);
                        // Only these kinds, and only in foreign currency, get currency amounts;
                        // the others expect NULL in both currency columns and shiping as it was.
                        static const std::set<int> withSums = {2, 6, 10, 13};
                        const bool sums = foreign && withSums.count(kind);
                        // The base here is sum, not total. The original shiping moves to
                        // currencyshiping, and shiping itself becomes the product with the course,
                        // unrounded: 5.125 * 1.955 = 10.019375.
                        invoices << (invoiceRows++ ? "," : "") << "('" << number << "'," << t.code << ","
                                 << (t.sub ? "'" + std::string(t.sub) + "'" : "NULL") << "::text,"
                                 << (t.vatDate ? "'" + std::string(kDocDateText) + "'" : "NULL") << "::timestamp,"
                                 << (sums ? "round(" + Lit(am.sum) + "/" + Lit(cur.course) + "," + std::to_string(decimals) + ")"
                                          : "NULL")
                                 << "::numeric,"
                                 << (sums ? Lit(am.shiping) : "NULL") << "::numeric,"
                                 << (sums ? Lit(am.shiping) + "*" + Lit(cur.course) : Lit(am.shiping)) << "::numeric)";
                    }
                }
            }
        }
        Convert(b);
        // Stops here on a failed conversion, since the comparisons below would otherwise bury its
        // message under mismatches.
        ASSERT_TRUE(m_observer.failures.empty()) << m_observer.failures.front();

        for (const char* table : {"purchase", "unpaidpurchases"}) {
            // The query below starts from the expected rows and cannot see surplus ones; this
            // count does. Purchases come to 15 types * 5 currencies * 2 amounts * 12 kinds = 1800.
            EXPECT_EQ(Count(table), static_cast<long>(purchaseRows)) << table;
            const std::string t = table;
            // The left join keeps expected rows that have no match, which p.date IS NULL then
            // selects. IS DISTINCT FROM treats NULL as a comparable value; with <> a NULL on
            // either side would hide the mismatch. LIMIT keeps a broad failure readable.
            pqxx::result wrong = Query(
                "SELECT v.n, p.gentypeofinvoice||'/'||COALESCE(p.subgentype,'-')||'/'||COALESCE(p.vatdate::text,'-')||'/'||"
                "COALESCE(p.currencytotal_new::text,'-')||'/'||COALESCE(p.dealplace,'-')||'/'||COALESCE(p.mol,'-'), "
                "v.g||'/'||COALESCE(v.sub,'-')||'/'||COALESCE(v.vd::text,'-')||'/'||COALESCE(v.ct::text,'-') FROM (VALUES " +
                purchases.str() + ") AS v(n,g,sub,vd,ct) LEFT JOIN " + t + " p ON p.purchasenumber=v.n WHERE p.date IS NULL OR "
                "p.gentypeofinvoice IS DISTINCT FROM v.g OR p.subgentype IS DISTINCT FROM v.sub OR p.vatdate IS DISTINCT "
                "FROM v.vd OR p.currencytotal_new IS DISTINCT FROM v.ct OR p.dealplace IS DISTINCT FROM '' OR p.mol IS "
                "DISTINCT FROM '' OR p.dateofevent IS DISTINCT FROM p.dateofpurchase ORDER BY 1 LIMIT 10;");
            for (const auto& r : wrong)
                ADD_FAILURE() << table << " " << r[0].c_str() << ": got " << (r[1].is_null() ? "<none>" : r[1].c_str())
                              << ", expected " << r[2].c_str();
        }
        for (const char* table : {"invoice", "unpaidinvoices"}) {
            EXPECT_EQ(Count(table), static_cast<long>(invoiceRows)) << table;
            const std::string t = table;
            // Numeric values compare by value whatever their scale, so the unrounded shiping
            // product must match exactly, while trailing zeros do not matter.
            pqxx::result wrong = Query(
                "SELECT v.n, p.gentypeofinvoice||'/'||COALESCE(p.subgentype,'-')||'/'||COALESCE(p.vatdate::text,'-')||'/'||"
                "COALESCE(p.currencysum::text,'-')||'/'||COALESCE(p.currencyshiping::text,'-')||'/'||p.shiping, "
                "v.g||'/'||COALESCE(v.sub,'-')||'/'||COALESCE(v.vd::text,'-')||'/'||COALESCE(v.cs::text,'-')||'/'||"
                "COALESCE(v.csh::text,'-')||'/'||v.sh FROM (VALUES " +
                invoices.str() + ") AS v(n,g,sub,vd,cs,csh,sh) LEFT JOIN " + t + " p ON p.invoicenumber=v.n WHERE p.date IS "
                "NULL OR p.gentypeofinvoice IS DISTINCT FROM v.g OR p.subgentype IS DISTINCT FROM v.sub OR p.vatdate IS "
                "DISTINCT FROM v.vd OR p.currencysum IS DISTINCT FROM v.cs OR p.currencyshiping IS DISTINCT FROM v.csh OR "
                "p.shiping IS DISTINCT FROM v.sh OR p.dealplace IS DISTINCT FROM '' OR p.mol IS DISTINCT FROM '' OR "
                "p.dateofevent IS DISTINCT FROM p.dateofinvoice ORDER BY 1 LIMIT 10;");
            for (const auto& r : wrong)
                ADD_FAILURE() << table << " " << r[0].c_str() << ": got " << (r[1].is_null() ? "<none>" : r[1].c_str())
                              << ", expected " << r[2].c_str();
        }
    }
};

}  // namespace

// Three decimals, from the options row with key 1: 103.452/1.955 = 52.9166... is expected as
// 52.917.
TEST_F(MigrationTableTest, TypesAndCurrencySumsRoundedAsTheOptionsSay) { Check(true); }

// With no options record in the file the same quotient is expected as 52.92.
TEST_F(MigrationTableTest, TypesAndCurrencySumsToTwoDecimalsWithoutOptions) { Check(false); }
