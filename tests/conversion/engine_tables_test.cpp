// Every table of an old company file reaches its SQL table; the table order holds 96 ids.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

#include "oldformat/layout.h"
#include "tests/conversion/convert_test_util.h"
#include "tests/support/oldformat_raw_writer.h"

using namespace convtest;
using testsupport::OldFormatBuilder;

namespace {

// The SQL table each old table fills.
std::map<int16_t, const char*> TargetTables() {
    return {
        {1000, "topbill"}, {1001, "topbillanalytic"}, {1205, "hron"}, {1210, "analyticlong"},
        {1211, "analyticdouble"}, {1212, "analyticstring"}, {1400, "partida"}, {1401, "addfield"},
        {2100, "macros"}, {2101, "macrosanalyticlong"}, {2102, "macrosanalyticdouble"},
        {2103, "macrosanalyticstring"}, {2250, "periods"}, {2300, "options"}, {2350, "beginnumbers"},
        {2400, "company"}, {2452, "users"}, {2456, "enableusercmd"}, {2500, "balancename"},
        {2501, "balancebills"}, {2701, "grouptransact"}, {2702, "transact"}, {2801, "section"},
        {2802, "groupofbills"}, {7000, "stockinfo"}, {7100, "article"}, {17100, "articlefp"},
        {7105, "articlestock"}, {7120, "articlebills"}, {7210, "vendormol"}, {7215, "vendoradditionalinfo"},
        {7310, "customermol"}, {7315, "customeradditionalinfo"}, {8905, "finishstockbill"},
        {23000, "nomenklcurrency"}, {23020, "valutatable"}, {23030, "beginsaldobankval"},
        {23040, "beginsaldocashval"}, {23100, "comercialbankrate"}, {23125, "pkovaluta"},
        {23101, "fixingrate"}, {23168, "otherincomesval"}, {23228, "otheroutcomesval"},
        {23260, "rkovaluta"}, {23400, "finishcurrency"}, {23405, "finishbankcurrency"},
        {23500, "cashiers"}, {23550, "pkoleva"}, {23560, "pkolevabanknotes"}, {23600, "rkoleva"},
        {23610, "rkolevabanknotes"}, {1200, "items"}, {7200, "vendor"}, {7300, "customer"},
        {7400, "purchase"}, {7415, "unpaidpurchases"}, {17420, "purchasefp"}, {7405, "purchaseitem"},
        {7407, "purchaseserviceitem"}, {17425, "purchaseitemfp"}, {7700, "invoice"},
        {7715, "unpaidinvoices"}, {17720, "invoicefp"}, {7705, "invoiceitem"},
        {7707, "invoiceserviceitem"}, {17725, "invoiceitemfp"}, {8300, "stockreceipt"},
        {8305, "stockitem"}, {8400, "request"}, {8405, "requestitem"}, {8700, "protocol"},
        {8705, "protocolitem"}, {8900, "finishstock"}, {8920, "finisharticles"}, {9000, "query"},
        {9005, "queryitem"}, {9007, "queryitem"}, {10000, "dayreport"}, {10005, "dayreportitem"},
        {10007, "dayreportserviceitem"}, {11700, "act"}, {11705, "actitem"}, {23115, "incomedocval"},
        {23120, "outcomedocval"}, {23170, "paidinvval"}, {23230, "paidpurchval"}, {24060, "paidinvleva"},
        {24030, "incomedocleva"}, {24260, "paidpurchleva"}, {24230, "outcomedocleva"},
    };
}

// Where field k of a table's record lands: by default the table's column k (1-based); a
// column of 0 means the conversion derives or rewrites it (the Parts' migrations and split
// records), so its value is not expected as it was.
std::pair<std::string, int> Place(int16_t id, int field) {
    const auto targets = TargetTables();
    // Packaging rows and the additional data of purchases and invoices update or join other
    // tables' rows; they are checked by name below.
    if (!targets.count(id)) return {"", 0};
    const std::string table = targets.at(id);
    switch (id) {
        case 2300:  // c and reserved are read as one text
            return {table, field <= 4 ? field : 0};
        case 2350:  // the transaction numbering goes to a table of its own
            if (field == 2 || field == 3) return {"begintransnumber", field};
            return {table, field == 1 ? 1 : field - 2};
        case 2452:  // usercode, username, office; the password becomes its digest
            return {table, field == 1 ? 1 : field == 2 ? 2 : field == 3 ? 3 : 0};
        case 9005:  // the stock code comes from the order
            return {table, field == 4 ? 0 : field};
        case 9007: {  // an ordinary order row (its article is no service): stock, then quantity on
            static const std::map<int, int> columns = {{1, 1}, {2, 2}, {3, 3}, {4, 5}, {7, 6}, {8, 7}, {9, 8}, {10, 9}, {11, 10}};
            auto c = columns.find(field);
            return {table, c == columns.end() ? 0 : c->second};
        }
    }
    return {table, field};
}

// Numbers compare by value (a numeric column prints its own scale).
bool SameValue(const std::string& got, const std::string& expected) {
    if (got == expected) return true;
    char* end1 = nullptr;
    char* end2 = nullptr;
    const double a = std::strtod(got.c_str(), &end1);
    const double b = std::strtod(expected.c_str(), &end2);
    return !got.empty() && !expected.empty() && *end1 == '\0' && *end2 == '\0' && std::fabs(a - b) < 1e-9;
}

// "YYYY-MM-DD HH:MM:SS" of a 1904 time, by the C library.
std::string DateText(uint32_t seconds1904) {
    const time_t unixSeconds = static_cast<time_t>(seconds1904) - 2082844800;
    std::tm tm{};
    gmtime_r(&unixSeconds, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace

TEST(SectionOrder, NinetySixDistinctTablesWithoutTheExtraColumns) {
    const auto& order = OldCompanySectionOrder();
    EXPECT_EQ(order.size(), 96u);
    EXPECT_EQ(std::set<int16_t>(order.begin(), order.end()).size(), 96u);
    EXPECT_EQ(std::set<int16_t>(order.begin(), order.end()).count(3050), 0u);
    EXPECT_EQ(order.front(), 1000);
    EXPECT_EQ(order.back(), 24230);
}

// One all-zero record in every table: each statement matches its table's columns.
TEST_F(ConversionTest, OneRecordInEveryTableLandsInItsTable) {
    ZMT_REQUIRE_PG();
    static const std::map<int16_t, const char*> target = TargetTables();
    OldFormatBuilder b;
    for (int16_t id : OldCompanySectionOrder()) {
        // Packaging rows get row numbers of their own so they do not collide.
        if (id == 15000 || id == 15003 || id == 15100 || id == 15103) b.Add(id, {{"rowNumber", 1}});
        else b.Add(id, {});
    }
    Convert(b);
    EXPECT_EQ(m_observer.tables, 96);
    EXPECT_TRUE(m_observer.failures.empty());
    for (const auto& [id, table] : target) EXPECT_GE(Count(table), 1) << id << " -> " << table;
    // Two ordinary rows plus two packaging rows in each item table.
    EXPECT_EQ(Count("purchaseitem"), 3);
    EXPECT_EQ(Count("invoiceitem"), 3);
    EXPECT_EQ(Count("begintransnumber"), 1);
}

// A file that lacks tables converts what it has and holds the missing ones afterwards, empty.
TEST_F(ConversionTest, MissingTablesReadEmptyAndTheFileIsNeverWritten) {
    ZMT_REQUIRE_PG();
    OldFormatBuilder b;
    b.Add(1000, {{"bill", "501"}, {"name", "Каса"}});
    const std::string path = m_dir.File("small.zmd");
    b.Write(path);
    const std::vector<char> before = ReadFileBytes(path);
    ConvertFile(path);
    EXPECT_EQ(Count("topbill"), 1);
    EXPECT_EQ(Count("article"), 0);
    EXPECT_EQ(ReadFileBytes(path), before);
}

// Options: key, switches, the VAT rate to two decimals, and one counted string that starts at
// the field c and runs on over reserved (so c's low byte is its length).
TEST_F(ConversionTest, OptionsTextSpansTheFieldsCAndReserved) {
    ZMT_REQUIRE_PG();
    OldFormatBuilder b;
    // "abc": length 3 and 'a' in c; 'b' (98) is reserved's own length byte, 'c' its first byte.
    b.Add(2300, {{"key", 1}, {"noRound", 1}, {"roundSigns", 3}, {"defaultVat", 20.004},
                 {"c", 3 + ('a' << 8)}, {"reserved", testsupport::RawBytes{"c" + std::string(97, '\0')}}});
    b.Add(2250, {{"key", 1}, {"beginYearPeriod", testsupport::Seconds1904(2020, 1, 1)},
                 {"endPeriod13", testsupport::Seconds1904(2040, 2, 6, 6, 28, 15)}});
    Convert(b);
    EXPECT_EQ(Text("SELECT ikey||'/'||noround||'/'||roundsigns||'/'||defaultvat||'/'||reserved FROM options"),
              "1/1/3/20.00/abc");
    EXPECT_EQ(Text("SELECT beginyearperiod||'/'||endyearperiod||'/'||endperiod13 FROM periods"),
              "2020-01-01 00:00:00/1904-01-01 00:00:00/2040-02-06 06:28:15");
}

// A distinct value in every field of one record of every table, the file written byte by byte
// by the test tree's own writer: each value lands in the column of its field. Field k of every
// table holds k in its own form (number k + 10, double k + 0.25, a date k days and seconds after
// 2001-01-01, a text of a letter and k), so the one record of each table agrees with the others
// on keys and a value in the wrong column shows.
TEST_F(ConversionTest, EveryFieldLandsInItsColumn) {
    ZMT_REQUIRE_PG();
    const uint32_t base = testsupport::Seconds1904(2001, 1, 1);
    auto value = [base](const FieldDescriptor& f, int k) -> std::pair<testsupport::FieldValue, std::string> {
        switch (f.type) {
            case kFieldDouble:
                return {k + 0.25, std::to_string(k) + ".25"};
            case kFieldDate: {
                const uint32_t s = base + static_cast<uint32_t>(k) * 86401u;
                return {static_cast<long long>(s), DateText(s)};
            }
            case kFieldPString: {
                std::string t = std::string(1, static_cast<char>('a' + (k - 1) % 26)) + std::to_string(k);
                t.resize(std::min<size_t>(t.size(), static_cast<size_t>(f.size - 1)));
                return {t, t};
            }
            default:
                return {k + 10, std::to_string(k + 10)};
        }
    };
    OldFormatBuilder b;
    std::map<int16_t, std::vector<std::string>> expected;  // by table: field k -> text, [0] unused
    for (int16_t id : OldCompanySectionOrder()) {
        auto layout = LoadRecordLayout(LoadFileDescriptor(id).recId);
        testsupport::Fields fields;
        std::vector<std::string>& texts = expected[id];
        texts.emplace_back();
        for (int k = 1; k <= layout->FieldCount(); ++k) {
            auto [v, text] = value(layout->Field(k), k);
            fields.emplace_back("#" + std::to_string(k), v);
            texts.push_back(text);
        }
        b.Add(id, fields);
    }
    const std::string path = m_dir.File("sentinel.zmd");
    testsupport::WriteRawContainer(b).Save(path);
    ConvertFile(path);
    EXPECT_TRUE(m_observer.failures.empty());
    EXPECT_TRUE(m_observer.reports.empty());

    for (int16_t id : OldCompanySectionOrder()) {
        const std::vector<std::string>& texts = expected[id];
        for (size_t k = 1; k < texts.size(); ++k) {
            const auto [table, column] = Place(id, static_cast<int>(k));
            if (column == 0) continue;
            pqxx::result rows = Query("SELECT * FROM " + table);
            ASSERT_GE(rows.size(), 1u) << id << " -> " << table;
            ASSERT_LE(static_cast<size_t>(column), rows[0].size()) << id << " -> " << table << " field " << k;
            bool found = false;
            std::string seen;
            for (const auto& row : rows) {
                const auto cell = row[column - 1];
                const std::string got = cell.is_null() ? "<null>" : cell.c_str();
                seen += got + " ";
                if (SameValue(got, texts[k])) found = true;
            }
            EXPECT_TRUE(found) << id << " -> " << table << " field " << k << ": expected " << texts[k] << ", got " << seen;
        }
    }
    // Deal place and MOL (fields 3 and 4) of the additional data reach their document.
    EXPECT_EQ(Text("SELECT dealplace||'/'||mol FROM purchase"), expected[7420][3] + "/" + expected[7420][4]);
    EXPECT_EQ(Text("SELECT dealplace||'/'||mol FROM invoice"), expected[7720][3] + "/" + expected[7720][4]);
    EXPECT_EQ(Text("SELECT string_agg(DISTINCT stockcode, ',') FROM queryitem"), expected[9000][3]);
    // Packaging rows (article: field 3; quantity: field 6) follow the ordinary row, the incoming
    // ones negated.
    EXPECT_EQ(Text("SELECT string_agg(articlecode||':'||quantity::float8, ',' ORDER BY rownumber) FROM purchaseitem"),
              "c3:6.25,c3:6.25,c3:-6.25");
    EXPECT_EQ(Text("SELECT string_agg(articlecode||':'||quantity::float8, ',' ORDER BY rownumber) FROM invoiceitem"),
              "c3:6.25,c3:6.25,c3:-6.25");
}

// Two records in every table, the file written by the test tree's own writer: field k holds
// k + 0.256789 and its negative twin (six decimals, so a value written with fewer shows), signed
// integers k + 10 and -(k + 10), unsigned ones k + 10 and k + 20, dates k days apart from two
// bases, and texts as long as their fields allow (Latin letters in one record, Cyrillic in its
// twin, so every text column also takes its full width in two bytes a letter). Every value
// lands in the column of its field, as the file holds it.
TEST_F(ConversionTest, NegativeTwinsAndFullWidthTextsLandAsWritten) {
    ZMT_REQUIRE_PG();
    const uint32_t bases[] = {testsupport::Seconds1904(2001, 1, 1), testsupport::Seconds1904(2011, 6, 15, 7, 0, 0)};
    auto value = [&bases](int16_t id, const FieldDescriptor& f, int k,
                          bool twin) -> std::pair<testsupport::FieldValue, std::string> {
        switch (f.type) {
            case kFieldDouble: {
                const double v = (twin ? -1 : 1) * (k + 0.256789);
                char text[64];
                // The options' VAT rate is written with two decimals.
                std::snprintf(text, sizeof text, id == 2300 && k == 4 ? "%.2f" : "%.6f", v);
                return {v, text};
            }
            case kFieldDate: {
                const uint32_t s = bases[twin] + static_cast<uint32_t>(k) * 86401u;
                return {static_cast<long long>(s), DateText(s)};
            }
            case kFieldPString: {
                // 'a'..'z' or 'А'..'Я' (Windows-1251 0xC0..0xDF), then k, then filler to the last byte.
                std::string t = twin ? std::string(1, static_cast<char>(0xC0 + (k - 1) % 32)) : std::string(1, static_cast<char>('a' + (k - 1) % 26));
                t += std::to_string(k);
                t.resize(static_cast<size_t>(f.size - 1), twin ? '\xFF' : 'x');  // 'я' or 'x'
                t.resize(static_cast<size_t>(f.size - 1));
                std::string utf8;
                for (unsigned char c : t) {
                    if (c < 0x80) {
                        utf8 += static_cast<char>(c);
                    } else {  // А-я: U+0410 + (c - 0xC0)
                        const unsigned u = 0x410 + (c - 0xC0);
                        utf8 += static_cast<char>(0xC0 | (u >> 6));
                        utf8 += static_cast<char>(0x80 | (u & 0x3F));
                    }
                }
                return {utf8, utf8};
            }
            case kFieldByte:
            case kFieldUShort:
            case kFieldULong:
                return {k + (twin ? 20 : 10), std::to_string(k + (twin ? 20 : 10))};
            default:
                return {(twin ? -1 : 1) * (k + 10), std::to_string((twin ? -1 : 1) * (k + 10))};
        }
    };
    OldFormatBuilder b;
    std::map<int16_t, std::vector<std::string>[2]> expected;  // by table and record: field k -> text
    for (int16_t id : OldCompanySectionOrder()) {
        auto layout = LoadRecordLayout(LoadFileDescriptor(id).recId);
        for (int twin = 0; twin < 2; ++twin) {
            testsupport::Fields fields;
            std::vector<std::string>& texts = expected[id][twin];
            texts.emplace_back();
            for (int k = 1; k <= layout->FieldCount(); ++k) {
                auto [v, text] = value(id, layout->Field(k), k, twin == 1);
                fields.emplace_back("#" + std::to_string(k), v);
                texts.push_back(text);
            }
            b.Add(id, fields);
        }
    }
    const std::string path = m_dir.File("twins.zmd");
    testsupport::WriteRawContainer(b).Save(path);
    ConvertFile(path);
    ASSERT_TRUE(m_observer.failures.empty()) << m_observer.failures.front();
    // Nothing to report: no text is cut, every user has a password.
    for (const auto& r : m_observer.reports) ADD_FAILURE() << r.first << ": " << r.second;

    for (int16_t id : OldCompanySectionOrder()) {
        for (int twin = 0; twin < 2; ++twin) {
            const std::vector<std::string>& texts = expected[id][twin];
            for (size_t k = 1; k < texts.size(); ++k) {
                const auto [table, column] = Place(id, static_cast<int>(k));
                if (column == 0) continue;
                pqxx::result rows = Query("SELECT * FROM " + table);
                ASSERT_LE(static_cast<size_t>(column), rows.empty() ? 0 : rows[0].size()) << id << " -> " << table;
                bool found = false;
                std::string seen;
                for (const auto& row : rows) {
                    const auto cell = row[column - 1];
                    const std::string got = cell.is_null() ? "<null>" : cell.c_str();
                    seen += got + " ";
                    if (SameValue(got, texts[k])) found = true;
                }
                EXPECT_TRUE(found) << id << " -> " << table << " record " << twin << " field " << k << ": expected "
                                   << texts[k] << ", got " << seen;
            }
        }
    }
}
