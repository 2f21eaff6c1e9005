#include "tests/support/protocol_generator.h"

#include "oldformat/mac_cyrillic.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>

namespace testsupport {
namespace {

// Column types of a company table, read once per generator run.
struct ColumnInfo {
    std::string name, type;
    int length = 0;  // character_maximum_length, 0 when unbounded
    int scale = -1;  // numeric_scale; -1 when unconstrained
    bool nullable = true;
};

// Columns whose text names another row or is part of an old-format key: their texts stay within
// their field (a key cut short is refused, not changed).
bool CodeColumn(const std::string& name) {
    static const std::set<std::string> kCodes = {"stockcode", "fromstockcode", "tostockcode", "customercode",
                                                 "vendorcode", "articlecode", "bill", "banknumber", "codevaluta",
                                                 "numoflinkeddoc", "partida", "querystockcode"};
    return kCodes.count(name) != 0;
}

// The UTF-8 form of a Windows-1251 byte (0x98 has none).
std::string Cp1251Char(unsigned char b) {
    static const unsigned short kHigh[128] = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
        0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
        0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
        0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
        0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
    unsigned code = b < 0x80 ? b : b < 0xC0 ? kHigh[b - 0x80] : 0x0410 + (b - 0xC0);
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

class Generator {
public:
    Generator(pqxx::transaction_base& tx, uint64_t seed) : m_tx(tx), m_rng(seed) {}

    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    bool Chance(int percent) { return Int(1, 100) <= percent; }
    std::string Q(const std::string& s) { return m_tx.quote(s); }

    // A random text of at most `chars` characters: Latin, Cyrillic, apostrophe, backslash.
    std::string Text(int chars) {
        static const char* const kChars[] = {"a", "b", "x", "Z", "0", "7", "а", "б", "ж", "Щ", "ю", "Я",
                                             "'", "\\", " ", "-", "ё", "Ї"};
        std::string s;
        int n = chars <= 0 ? 0 : Int(1, std::min(chars, 7));
        for (int i = 0; i < n; ++i) s += kChars[Int(0, static_cast<int>(sizeof kChars / sizeof *kChars) - 1)];
        return s;
    }
    // A text of 1 to `chars` characters over all of Windows-1251 (no control characters), often
    // exactly `chars` long.
    std::string WideText(int chars) {
        if (chars <= 0) return std::string();
        int n = Chance(40) ? chars : Int(1, chars);
        std::string s;
        for (int i = 0; i < n; ++i) {
            int b;
            // Not the few characters the format's own disk code page gives back as others:
            // those are told as changed texts (the exporter tests show them).
            do b = Int(0x20, 0xFF);
            while (b == 0x7F || b == 0x98 || MacToWinChar(WinToMacChar(static_cast<unsigned char>(b))) != b);
            s += Cp1251Char(static_cast<unsigned char>(b));
        }
        return s;
    }
    // A timestamp text between 1904 and 2039, a fraction of a second when asked (1 to 6 digits).
    std::string Date(bool fraction = false) {
        char buf[64];
        static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const int month = Int(1, 12);
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", Chance(20) ? Int(1904, 2039) : Int(2001, 2030),
                      month, Int(1, kDays[month - 1]), Int(0, 23), Int(0, 59), Int(0, 59));
        std::string s = buf;
        if (fraction) {
            std::string f = std::to_string(Int(1, 999999));
            s += "." + f.substr(0, static_cast<size_t>(Int(1, static_cast<int>(f.size()))));
        }
        return s;
    }
    // A number text for a numeric column of `scale` decimals (-1: unconstrained): negative, zero,
    // and up to 6 decimals, within what a double holds exactly enough (15 digits).
    std::string Decimal(int scale) {
        if (Chance(5)) return "0";
        const int decimals = scale < 0 ? Int(0, 6) : std::min(scale, Int(0, 6));
        // Whole numerics (numeric(n,0)) fill unsigned whole fields too: never negative.
        std::string s = scale != 0 && Chance(25) ? "-" : "";
        s += std::to_string(Int(0, Chance(20) ? 999999999 : 9999));
        if (decimals > 0) {
            std::string f;
            for (int i = 0; i < decimals; ++i) f += static_cast<char>('0' + Int(0, 9));
            s += "." + f;
        }
        return s;
    }
    std::string Number(const char* prefix) { return prefix + std::to_string(++m_counter) + (Chance(20) ? "'" : Chance(20) ? "\\" : ""); }

    const std::vector<ColumnInfo>& Columns(const std::string& table) {
        auto& cols = m_columns[table];
        if (cols.empty()) {
            for (const auto& r : m_tx.exec_params(
                     "SELECT column_name, data_type, coalesce(character_maximum_length,0), "
                     "CASE WHEN numeric_precision_radix=10 THEN coalesce(numeric_scale,-1) ELSE -1 END, "
                     "is_nullable='YES' FROM information_schema.columns WHERE table_schema='public' AND "
                     "table_name=$1 ORDER BY ordinal_position",
                     table))
                cols.push_back({r[0].c_str(), r[1].c_str(), r[2].as<int>(), r[3].as<int>(), r[4].as<bool>()});
        }
        return cols;
    }

    // A random SQL literal for a column of this type.
    std::string Value(const std::string& table, const ColumnInfo& c) {
        // NULL wherever the column allows it: texts, timestamps, numbers, whole numbers and flags.
        // Not the columns acceptance works out when no value arrives (a purchase's currency total
        // from its total and course, a service line's net price from its price and the discount,
        // the event date from the document's): this oracle does not repeat those rules.
        if (c.nullable && values && Chance(8) && c.name != "currencytotal_new" && c.name != "dateofevent" &&
            (table != "purchaseserviceitem" || c.name != "nettopurchaseprice"))
            return "NULL";
        if (c.type == "integer" || c.type == "smallint" || c.type == "bigint")
            return std::to_string(values && Chance(10) ? 0 : Int(1, 9999));
        if (c.type == "numeric" || c.type == "double precision" || c.type == "real") {
            if (values) return c.type == "real" ? std::to_string(Int(-9999, 9999)) + ".5" : Decimal(c.scale);
            if (c.scale == 0) return std::to_string(Int(1, 999999));
            return std::to_string(Int(1, 999999)) + "." + std::to_string(Int(10, 99));
        }
        if (c.type.rfind("timestamp", 0) == 0) return Q(Date(values && Chance(30)));
        if (c.type == "boolean") return Chance(50) ? "true" : "false";
        if (c.type == "date") return Q(Date().substr(0, 10));
        // Texts: within every old-format field they meet (capacity less one); codes short.
        if (!values || CodeColumn(c.name) || c.length <= 0) {
            int chars = c.length > 0 ? std::min(c.length - 1, 6) : 6;
            return Q(Text(chars));
        }
        // An analytic text becomes an item of its field at the receiver (partida, 32 characters).
        if (c.name == "stringfieldcontent") return Q(WideText(std::min(c.length - 1, 31)));
        return Q(WideText(c.length - 1));
    }

    // Inserts one row: the given columns (SQL literals), every other column random.
    void Row(const std::string& table, const std::map<std::string, std::string>& fixed) {
        std::string cols, vals;
        for (const ColumnInfo& c : Columns(table)) {
            auto it = fixed.find(c.name);
            cols += (cols.empty() ? "" : ",") + m_tx.quote_name(c.name);
            vals += (vals.empty() ? "" : ",") + (it != fixed.end() ? it->second : Value(table, c));
        }
        for (const auto& [name, value] : fixed) {
            bool known = false;
            for (const ColumnInfo& c : Columns(table)) known |= c.name == name;
            if (!known) throw std::logic_error("generator: no column " + table + "." + name);
        }
        m_tx.exec("INSERT INTO " + table + " (" + cols + ") VALUES (" + vals + ")");
    }

    pqxx::transaction_base& m_tx;
    std::mt19937_64 m_rng;
    bool values = true;  // NULLs, signs, decimals and texts over the whole code page
    int m_counter = 0;
    long m_entry = 1000;
    std::map<std::string, std::vector<ColumnInfo>> m_columns;
};

const char* const kStocks[] = {"1", "2", "S'3", "S\\4"};
const char* const kCustomers[] = {"C1", "C2", "C'3"};
const char* const kVendors[] = {"V1", "V2", "V\\3"};
const char* const kArticles[] = {"A1", "A2", "A'3", "A\\4", "P"};
const char* const kBills[] = {"501", "411", "702", "3'04"};
const char* const kAccounts[] = {"BG11EUR", "BG22EUR"};

// The linked-entry code of a document kind; 0 when the kind has no linked entries.
int LinkCode(int kind) {
    switch (kind) {
        case 2: return 1;
        case 3: return 2;
        case 4: return 3;
        case 8: return 4;
        case 9: return 11;
        case 10: return 12;
        case 11: return 13;
        case 12: return 14;
        case 13: return 21;
        case 14: return 17;
        case 15: return 18;
        case 16: return 19;
        case 17: return 20;
        default: return 0;
    }
}

class Seeder {
public:
    Seeder(pqxx::transaction_base& tx, const GeneratorOptions& o) : g(tx, o.seed), m_options(o) { g.values = o.values; }

    GeneratedCompany Run() {
        m_company.seed = m_options.seed;
        Masters();
        for (int k : {1, 2, 21, 3, 31, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})
            for (int i = 0; i < m_options.perKind; ++i) Plain(k);
        if (m_options.hardCases) HardCases();
        if (m_options.settings) SetUp();
        return m_company;
    }

private:
    std::string Pick(const char* const* list, size_t n) { return list[g.Int(0, static_cast<int>(n) - 1)]; }
    template <size_t N>
    std::string Pick(const char* const (&list)[N]) { return Pick(list, N); }
    std::string User() { return std::to_string(g.Int(1, 3)); }

    void Masters() {
        for (int u = 1; u <= 3; ++u)
            // Name and office within their fields (32 and 16 bytes): the user writer clips them.
            g.Row("users", {{"usercode", std::to_string(u)}, {"username", g.Q("user" + std::to_string(u))},
                            {"userposition", "0"}, {"name", g.Q(g.values ? g.WideText(31) : g.Text(6))},
                            {"office", g.Q(g.values ? g.WideText(15) : g.Text(6))}});
        for (const char* s : kStocks) g.Row("stockinfo", {{"stockcode", g.Q(s)}});
        for (const char* s : {"1~2", "STOCK-123456"}) g.Row("stockinfo", {{"stockcode", g.Q(s)}});
        for (const char* c : kCustomers) {
            g.Row("customer", {{"customercode", g.Q(c)}});
            g.Row("customermol", {{"customercode", g.Q(c)}});
            g.Row("customeradditionalinfo", {{"customercode", g.Q(c)}});
        }
        for (const char* v : kVendors) {
            g.Row("vendor", {{"vendorcode", g.Q(v)}});
            g.Row("vendormol", {{"vendorcode", g.Q(v)}});
            g.Row("vendoradditionalinfo", {{"vendorcode", g.Q(v)}});
        }
        for (const char* a : kArticles) Article(a);
        for (const char* a : {"T~1", "T"}) Article(a);
        // Service lines name service articles (the receiving side files an order's service line
        // by its article's type).
        Article("SV", {{"typeofitem", "1"}});
        for (const char* a : kArticles)
            for (const char* s : kStocks)
                if (g.Chance(40))
                    g.Row("articlestock", {{"articlecode", g.Q(a)}, {"stockcode", g.Q(s)}});
        g.Row("articlestock", {{"articlecode", g.Q("T~1")}, {"stockcode", g.Q("2")}});
        g.Row("articlestock", {{"articlecode", g.Q("T")}, {"stockcode", g.Q("1~2")}});
        for (const char* b : kBills) {
            g.Row("topbill", {{"bill", g.Q(b)}, {"isanalytic", "1"}, {"placeinbalance", "2"}});
            // Set-up codes beyond a byte: the format keeps their low byte.
            const bool wide = g.values && std::string(b) == "411";
            g.Row("topbillanalytic", {{"bill", g.Q(b)}, {"fieldnumber", "1"}, {"typeoffield", wide ? "65539" : "1"},
                                      {"gentypeoffield", wide ? "200" : "1"}});
            g.Row("partida", {{"bill", g.Q(b)}, {"fieldnumber", "1"}});
            g.Row("addfield", {{"bill", g.Q(b)}, {"fieldnumber", "1"}, {"additionfieldnumber", "1"}});
        }
        g.Row("nomenklcurrency", {{"codevaluta", "'EUR'"}});
        g.Row("nomenklcurrency", {{"codevaluta", "'USD'"}});
        for (const char* a : kAccounts) {
            g.Row("valutatable", {{"banknumber", g.Q(a)}, {"codevaluta", "'EUR'"}});
            g.Row("beginsaldobankval", {{"banknumber", g.Q(a)}});
        }
        for (int i = 0; i < 3; ++i) {
            g.Row("fixingrate", {{"codevaluta", "'EUR'"}, {"datecurrencyrate", g.Q(g.Date())}});
            g.Row("fixingrate", {{"codevaluta", "'USD'"}, {"datecurrencyrate", g.Q(g.Date())}});
        }
    }

    // An article: goods (typeofitem 0), a service (1); the packaging article P has stock type 1.
    void Article(const std::string& code, const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> fixed = {{"articlecode", g.Q(code)}, {"typeofitem", "0"}};
        for (const auto& kv : extra) fixed[kv.first] = kv.second;
        g.Row("article", fixed);
        g.Row("articlebills", {{"articlecode", g.Q(code)}, {"typeofstockitem", code == "P" ? "1" : "0"}});
    }

    size_t Add(GeneratedDocument d) {
        m_company.documents.push_back(std::move(d));
        return m_company.documents.size() - 1;
    }

    // The entry rows: heading, journal rows with their analytic values.
    void Entry(const std::string& date, long number, int link, const std::string& linkDate,
               const std::string& linkNumber) {
        // An own entry may name no link kind at all (NULL): it is listed and travels as kind 1.
        const std::string linkKind = link == 0 && g.values && g.Chance(30) ? "NULL" : std::to_string(link);
        g.Row("items", {{"date", g.Q(date)},
                        {"number", std::to_string(number)},
                        {"typeoflinkeddoc", linkKind},
                        {"dateoflinkeddoc", g.Q(linkDate.empty() ? g.Date() : linkDate)},
                        {"numoflinkeddoc", g.Q(linkNumber.empty() ? g.Text(6) : linkNumber)},
                        {"usercode", User()}});
        int rows = g.Int(1, 2);
        for (int r = 1; r <= rows; ++r) {
            std::string bill = g.Q(kBills[(r + number) % 4]);
            g.Row("hron", {{"date", g.Q(date)}, {"number", std::to_string(number)}, {"bill", bill},
                           {"rownumber", std::to_string(r)}});
            for (const char* t : {"analyticlong", "analyticdouble", "analyticstring"})
                g.Row(t, {{"date", g.Q(date)}, {"number", std::to_string(number)}, {"bill", bill},
                          {"rownumber", std::to_string(r)}, {"fieldnumber", "1"}});
        }
    }
    // An invoice's or purchase's entry may name it by its own invoice or purchase date
    // (`ownDate`, empty when it has none of its own) instead of the document's date.
    void LinkedEntries(const GeneratedDocument& d, int count = -1, const std::string& ownDate = "") {
        int link = LinkCode(d.kind);
        if (!link) return;
        if (count < 0) count = g.Int(0, 2);
        for (int i = 0; i < count; ++i) {
            const std::string& linkDate = !ownDate.empty() && g.Chance(50) ? ownDate : d.date;
            Entry(g.Date(g.Chance(30)), ++g.m_entry, link, linkDate, d.number);
        }
    }

    // Item rows of a goods document, numbered from 1; then a service line (serviceTable not
    // empty, when chance gives one); then, with packaging, lines with typeofstockitem 1 both
    // ways, numbered after all others.
    void Items(const std::string& table, const std::string& numberColumn, const GeneratedDocument& d,
               bool packaging, const std::vector<std::string>& articles = {}, const std::string& serviceTable = "",
               bool serviceWithStock = false) {
        int rows = articles.empty() ? g.Int(1, 3) : static_cast<int>(articles.size());
        int row = 0;
        for (int i = 0; i < rows; ++i) {
            std::string a = articles.empty() ? Pick(kArticles, 4) : articles[static_cast<size_t>(i)];
            g.Row(table, {{"date", g.Q(d.date)}, {numberColumn, g.Q(d.number)}, {"articlecode", g.Q(a)},
                          {"stockcode", g.Q(d.stockcode)}, {"rownumber", std::to_string(++row)},
                          {"typeofstockitem", "0"}});
            if (g.Chance(40)) Journal(d, a, row);
        }
        if (!serviceTable.empty() && !m_noServices && g.Chance(50)) Services(serviceTable, numberColumn, d, serviceWithStock, ++row);
        if (packaging && m_options.packaging) {
            g.Row(table, {{"date", g.Q(d.date)}, {numberColumn, g.Q(d.number)}, {"articlecode", "'P'"},
                          {"stockcode", g.Q(d.stockcode)}, {"rownumber", std::to_string(++row)},
                          {"typeofstockitem", "1"}, {"quantity", PackagingOut()}});
            g.Row(table, {{"date", g.Q(d.date)}, {numberColumn, g.Q(d.number)}, {"articlecode", "'P'"},
                          {"stockcode", g.Q(d.stockcode)}, {"rownumber", std::to_string(++row)},
                          {"typeofstockitem", "1"}, {"quantity", "-" + std::to_string(g.Int(1, 9))}});
        }
    }
    // A packaging line going out: its quantity may be 0 or NULL (read as 0), and it still goes out.
    std::string PackagingOut() {
        if (g.values && g.Chance(25)) return "0";
        if (g.values && g.Chance(25)) return "NULL";
        return std::to_string(g.Int(1, 9));
    }
    void Services(const std::string& table, const std::string& numberColumn, const GeneratedDocument& d,
                  bool withStock, int row) {
        std::map<std::string, std::string> fixed = {{"date", g.Q(d.date)}, {numberColumn, g.Q(d.number)},
                                                    {"articlecode", "'SV'"}, {"rownumber", std::to_string(row)}};
        if (withStock) fixed["stockcode"] = g.Q(d.stockcode);
        g.Row(table, fixed);
    }
    void Journal(const GeneratedDocument& d, const std::string& article, int row, int dockind = -1) {
        JournalOfKind(d, article, row, std::to_string(dockind < 0 ? d.kind : dockind));
    }
    void JournalOfKind(const GeneratedDocument& d, const std::string& article, int row, const std::string& dockind) {
        g.Row("dnevvhcon", {{"date", g.Q(d.date)}, {"purchasenumber", g.Q(d.number)},
                            {"stockcode", g.Q(d.stockcode)}, {"articlecode", g.Q(article)},
                            {"rownumber", std::to_string(row)}, {"dockind", dockind}});
    }

    GeneratedDocument Doc(int kind, const std::string& number, const std::string& date,
                          const std::string& stock = "") {
        GeneratedDocument d;
        d.kind = kind, d.number = number, d.date = date, d.stockcode = stock;
        return d;
    }

    // One document of a kind with everything it names, under the given key (random when empty).
    size_t Document(GeneratedDocument d, const std::map<std::string, std::string>& header = {},
                    int entries = -1) {
        const std::string date = g.Q(d.date), number = g.Q(d.number), stock = g.Q(d.stockcode);
        // The invoice's or purchase's own date, unless the caller sets it.
        const char* ownColumn = d.kind == 2 ? "dateofinvoice" : d.kind == 3 ? "dateofpurchase" : nullptr;
        const std::string ownDate = ownColumn && !header.count(ownColumn) ? g.Date() : "";
        // Invoice types of this generation: 1 and 10-18 are the old generation's codes, which
        // acceptance turns into these.
        const bool trade = d.kind == 2 || d.kind == 21 || d.kind == 3 || d.kind == 31;
        const std::string genType = trade ? std::to_string("0234"[g.Int(0, 3)] - '0') : "";
        auto h = [&](std::map<std::string, std::string> fixed) {
            if (!ownDate.empty()) fixed[ownColumn] = g.Q(ownDate);
            if (trade) fixed["gentypeofinvoice"] = genType;
            for (const auto& kv : header) fixed[kv.first] = kv.second;
            return fixed;
        };
        switch (d.kind) {
            case 1:
                Entry(d.date, std::stol(d.number), 0, "", "");
                break;
            case 2: case 21: {
                std::string c = Pick(kCustomers);
                g.Row(d.kind == 2 ? "invoice" : "unpaidinvoices",
                      h({{"date", date}, {"invoicenumber", number}, {"stockcode", stock},
                         {"customercode", g.Q(c)}, {"usercode", User()}}));
                if (d.kind == 2) {
                    Items("invoiceitem", "invoicenumber", d, g.Chance(50), {}, "invoiceserviceitem");
                }
                break;
            }
            case 3: case 31: {
                std::string v = Pick(kVendors);
                g.Row(d.kind == 3 ? "purchase" : "unpaidpurchases",
                      h({{"date", date}, {"purchasenumber", number}, {"stockcode", stock}, {"vendorcode", g.Q(v)},
                         {"usercode", User()}}));
                if (d.kind == 3) {
                    Items("purchaseitem", "purchasenumber", d, g.Chance(50), {}, "purchaseserviceitem");
                }
                break;
            }
            case 4:
                g.Row("stockreceipt", h({{"date", date}, {"stocknumber", number}, {"stockcode", stock},
                                         {"vendorcode", g.Q(Pick(kVendors))}, {"usercode", User()}}));
                Items("stockitem", "stocknumber", d, false);
                break;
            case 5:
                g.Row("request", h({{"date", date}, {"requestnumber", number}, {"stockcode", stock},
                                    {"usercode", User()}}));
                Items("requestitem", "requestnumber", d, false);
                break;
            case 6: {
                g.Row("protocol", h({{"date", date}, {"protocolnumber", number}, {"fromstockcode", stock},
                                     {"tostockcode", g.Q(d.tostockcode)}, {"usercode", User()}}));
                int rows = g.Int(1, 2);
                for (int r = 1; r <= rows; ++r)
                    g.Row("protocolitem", {{"date", date}, {"protocolnumber", number}, {"fromstockcode", stock},
                                           {"tostockcode", g.Q(d.tostockcode)},
                                           {"articlecode", g.Q(Pick(kArticles, 4))}, {"rownumber", std::to_string(r)},
                                           {"typeofstockitem", "0"}});
                break;
            }
            case 7:
                g.Row("query", h({{"date", date}, {"querynumber", number}, {"stockcode", stock},
                                  {"customercode", g.Q(Pick(kCustomers))}, {"usercode", User()}}));
                Items("queryitem", "querynumber", d, g.Chance(30), {}, "queryserviceitem");
                break;
            case 8:
                g.Row("dayreport", h({{"date", date}, {"dayreportnumber", number}, {"stockcode", stock},
                                      {"usercode", User()}}));
                Items("dayreportitem", "dayreportnumber", d, false, {}, "dayreportserviceitem", true);
                break;
            case 13:
                g.Row("act", h({{"date", date}, {"actnumber", number}, {"stockcode", stock}, {"usercode", User()}}));
                Items("actitem", "actnumber", d, false);
                break;
            case 9: case 10:
                g.Row(d.kind == 9 ? "incomedocleva" : "outcomedocleva",
                      h({{d.kind == 9 ? "customercode" : "vendorcode", g.Q(d.strcode)}, {"dateofdoc", date},
                         {"numofdoc", number}, {"typeofdoc", d.doctype}, {"usercode", User()}}));
                break;
            case 11: case 12: {
                bool pko = d.kind == 11;
                g.Row(pko ? "pkoleva" : "rkoleva",
                      h({{"date", date}, {pko ? "pkonumber" : "rkonumber", number}, {"usercode", User()}}));
                int notes = g.Int(0, 3);
                for (int i = 0; i < notes; ++i)
                    g.Row(pko ? "pkolevabanknotes" : "rkolevabanknotes",
                          {{"date", date}, {pko ? "pkonumber" : "rkonumber", number},
                           {"banknote", std::to_string(i * 10 + 5)}});
                break;
            }
            case 14: case 15: case 16: case 17: {
                static const char* const kTables[] = {"incomedocval", "outcomedocval", "otherincomesval",
                                                      "otheroutcomesval"};
                std::map<std::string, std::string> fixed = {{"dateofdoc", date}, {"numofdoc", number},
                                                            {"banknumber", g.Q(d.bankaccount)},
                                                            {"codevaluta", "'EUR'"},
                                                            {"typeofdoc", d.doctype}, {"usercode", User()}};
                if (d.kind == 14) fixed["customercode"] = g.Q(d.strcode);
                if (d.kind == 15) fixed["vendorcode"] = g.Q(d.strcode);
                g.Row(kTables[d.kind - 14], h(fixed));
                break;
            }
        }
        LinkedEntries(d, entries, ownDate);
        return Add(d);
    }

    // A document of the kind with a fresh key.
    size_t Plain(int kind) {
        GeneratedDocument d = Doc(kind, kind == 1 ? std::to_string(++g.m_entry) : g.Number("G"), g.Date(g.Chance(30)));
        if (kind == 2 || kind == 21 || kind == 3 || kind == 31 || kind == 4 || kind == 5 || kind == 7 || kind == 8 ||
            kind == 13)
            d.stockcode = Pick(kStocks);
        if (kind == 6) {
            d.stockcode = kStocks[g.Int(0, 1)];
            d.tostockcode = kStocks[g.Int(2, 3)];
        }
        if (kind == 9 || kind == 14) d.strcode = Pick(kCustomers);
        if (kind == 10 || kind == 15) d.strcode = Pick(kVendors);
        if (kind >= 9 && kind <= 10) d.doctype = std::to_string(g.Int(1, 3));
        if (kind >= 14 && kind <= 17) {
            d.bankaccount = Pick(kAccounts);
            d.doctype = std::to_string(g.Int(1, 3));
        }
        return Document(d);
    }

    void Clash(size_t a, size_t b) {
        m_company.documents[a].clashes.push_back(b);
        m_company.documents[b].clashes.push_back(a);
    }

    void HardCases() {
        auto& docs = m_company.documents;
        const std::string day = g.Date().substr(0, 10);
        // Other currency documents of one date and number on two accounts, and bank documents of
        // one partner, date and number with two document types: all are documents of their own.
        for (int k : {16, 17})
            for (const char* account : kAccounts) {
                GeneratedDocument d = Doc(k, "OV" + std::to_string(k), day + " 09:00:00");
                d.bankaccount = account, d.doctype = "1";
                Document(d, {}, 0);
            }
        for (int k : {9, 10})
            for (const char* type : {"1", "2"}) {
                GeneratedDocument d = Doc(k, "BT" + std::to_string(k), day + " 09:30:00");
                d.strcode = k == 9 ? "C1" : "V1", d.doctype = type;
                Document(d, {{"stransaction", g.Q(std::string("T") + type)}}, 0);
            }
        // The same, with the same account text: one key in the old format.
        {
            GeneratedDocument a = Doc(9, "BS9", day + " 09:40:00"), b = a;
            a.strcode = b.strcode = "C2", a.doctype = "1", b.doctype = "2";
            Clash(Document(a, {{"stransaction", "'503'"}}, 0), Document(b, {{"stransaction", "'503'"}}, 0));
        }
        // A bank statement of two customers, each payment with its entry: the entries name the
        // statement, not the customer, so both payments travel together.
        {
            GeneratedDocument a = Doc(9, "17", day + " 10:00:00"), b = a;
            a.strcode = "C1", b.strcode = "C2", a.doctype = b.doctype = "1";
            size_t ia = Document(a, {{"allleva", "100"}}, 1), ib = Document(b, {{"allleva", "250"}}, 1);
            docs[ia].group = docs[ib].group = {ia, ib};
        }
        // One date and number in two stocks; one number at fractions of one second. Their
        // service lines would name both (they have no stock): none here.
        m_noServices = true;
        Clash(Document(Doc(2, "FX", day + " 11:00:00", "1"), {}, 0), Document(Doc(2, "FX", day + " 11:00:00", "2"), {}, 0));
        Clash(Document(Doc(3, "PX", day + " 11:00:00.25", "1"), {}, 0),
              Document(Doc(3, "PX", day + " 11:00:00.75", "1"), {}, 0));
        m_noServices = false;
        // Entries numbered alike in one second, linked to two invoices.
        {
            size_t fa = Document(Doc(2, "FA", day + " 12:00:00", "1"), {}, 0);
            size_t fb = Document(Doc(2, "FB", day + " 12:00:00", "1"), {}, 0);
            long n = ++g.m_entry;
            Entry(day + " 12:30:00.25", n, 1, docs[fa].date, "FA");
            Entry(day + " 12:30:00.75", n, 1, docs[fb].date, "FB");
            Clash(fa, fb);
        }
        // A purchase and an invoice of one date, number and stock; the journal holds the
        // purchase's row only, and a receipt and an act share a key with rows of both.
        {
            GeneratedDocument p = Doc(3, "42", day + " 13:00:00", "1"), f = Doc(2, "42", day + " 13:00:00", "1");
            Document(p);
            Document(f);
            Journal(p, "A1", 7, 3);
            GeneratedDocument r = Doc(4, "43", day + " 13:10:00", "2"), a = Doc(13, "43", day + " 13:10:00", "2");
            Document(r);
            Document(a);
            Journal(r, "A2", 8, 0);
            Journal(r, "A2", 9, 13);
        }
        // Two transfers that differ only in the receiving stock: two documents of the list, one
        // key of the old format's header.
        {
            GeneratedDocument a = Doc(6, "TR", day + " 13:20:00", "1"), b = a;
            a.tostockcode = "2", b.tostockcode = "S'3";
            Clash(Document(a), Document(b));
        }
        // One goods document of every kind under one date, number and stock, and journal rows of
        // that key naming each kind (and none, NULL, or a kind that owns no rows): each row
        // travels with the document its kind names, else with the purchase.
        {
            const std::string date = day + " 13:30:00";
            for (int k : {7, 6, 5, 13, 8, 2, 4, 3}) {
                GeneratedDocument d = Doc(k, "J", date, "2");
                if (k == 6) d.tostockcode = "1";
                Document(d, {}, 0);
            }
            GeneratedDocument key = Doc(0, "J", date, "2");
            int row = 100;
            for (const char* dockind : {"2", "3", "4", "5", "6", "7", "8", "13", "0", "NULL", "9", "21"})
                JournalOfKind(key, "A2", ++row, dockind);
        }
        // Articles and stocks that meet in "article~stock".
        {
            GeneratedDocument a = Doc(5, "RT1", day + " 14:00:00", "2"), b = Doc(5, "RT2", day + " 14:00:00", "1~2");
            g.Row("request", {{"date", g.Q(a.date)}, {"requestnumber", "'RT1'"}, {"stockcode", "'2'"}, {"usercode", "1"}});
            Items("requestitem", "requestnumber", a, false, {"T~1"});
            g.Row("request", {{"date", g.Q(b.date)}, {"requestnumber", "'RT2'"}, {"stockcode", "'1~2'"}, {"usercode", "1"}});
            Items("requestitem", "requestnumber", b, false, {"T"});
            Add(a);
            Add(b);
        }
        // Dates at the old format's bounds travel; beyond them the document cannot.
        Document(Doc(2, "D40", "2040-02-06 06:28:15", "1"), {{"todate", "'2040-02-06 06:28:15'"}});
        Document(Doc(2, "D04", "1904-01-01 00:00:01", "1"), {{"dateofinvoice", "'1904-01-01 00:00:01'"}});
        auto bad = [&](GeneratedDocument d, const std::map<std::string, std::string>& header, const char* why) {
            docs[Document(d, header, 0)].problem = why;
        };
        bad(Doc(2, "D41", "2041-06-01 00:00:00", "1"), {}, "date");
        bad(Doc(2, "D99", day + " 15:00:00", "1"), {{"dateofinvoice", "'2099-05-01 00:00:00'"}}, "dateofinvoice");
        bad(Doc(2, "D18", day + " 15:00:00", "1"), {{"todate", "'1899-12-31 00:00:00'"}}, "todate");
        {
            size_t p = Document(Doc(3, "DE", day + " 15:10:00", "1"), {}, 0);
            Entry("2045-01-01 00:00:00", ++g.m_entry, 2, docs[p].date, "DE");
            docs[p].problem = "entry date";
        }
        // Key texts outside Windows-1251 or their field.
        bad(Doc(2, "F中1", day + " 16:00:00", "1"), {}, "number");
        bad(Doc(5, "RL", day + " 16:00:00", "STOCK-123456"), {}, "stockcode");
        {
            Article("A234567890123456");
            GeneratedDocument d = Doc(4, "AL", day + " 16:10:00", "1");
            g.Row("stockreceipt", {{"date", g.Q(d.date)}, {"stocknumber", "'AL'"}, {"stockcode", "'1'"},
                                   {"vendorcode", "'V1'"}, {"usercode", "1"}});
            Items("stockitem", "stocknumber", d, false, {"A234567890123456"});
            d.problem = "articlecode";
            Add(d);
        }
        // Two equal banknote rows of one cash order: one record in the old format.
        {
            GeneratedDocument d = Doc(11, "K2", day + " 16:20:00");
            g.Row("pkoleva", {{"date", g.Q(d.date)}, {"pkonumber", "'K2'"}, {"usercode", "1"}});
            for (int i = 0; i < 2; ++i)
                g.Row("pkolevabanknotes", {{"date", g.Q(d.date)}, {"pkonumber", "'K2'"}, {"banknote", "20"},
                                           {"quantity", "3"}, {"usercode", "1"}});
            d.problem = "banknote";
            Add(d);
        }
        if (g.values) ValueCases(day);
        // Texts outside keys that the format changes: they travel, and are named.
        {
            g.Row("vendor", {{"vendorcode", "'VM'"}, {"name", g.Q("Müller Łódź GmbH")}});
            const std::string notice(400, 'n');
            Article("AN", {{"artnotice", g.Q(notice)}});
            GeneratedDocument p = Doc(3, "TX", day + " 17:00:00", "1");
            g.Row("purchase", {{"date", g.Q(p.date)}, {"purchasenumber", "'TX'"}, {"stockcode", "'1'"},
                               {"vendorcode", "'VM'"}, {"usercode", "1"}});
            Items("purchaseitem", "purchasenumber", p, false, {"AN"});
            Add(p);
            m_company.changedTexts.push_back({"vendor.name", "Müller Łódź GmbH"});
            m_company.changedTexts.push_back({"article.artnotice", notice});
        }
    }

    // Rows of the set-up tables, every column random but the keys: each row has an old-format key
    // of its own.
    void SetUp() {
        for (int u = 1; u <= 3; ++u) {
            for (int c = 0; c < 2; ++c)
                g.Row("enableusercmd", {{"usercode", std::to_string(u)}, {"enablecmd", std::to_string(100 * u + c)}});
            g.Row("cashiers", {{"usercode", std::to_string(u)}});
        }
        for (int k : {1, 2}) {
            // The conversion keeps the default VAT rate to 2 decimals.
            g.Row("options", {{"ikey", std::to_string(k)}, {"defaultvat", g.Chance(10) ? "NULL" : g.Decimal(2)}});
            g.Row("beginnumbers", {{"ikey", std::to_string(k)}});
            g.Row("company", {{"ikey", std::to_string(k)}});
        }
        // A numbering row without its transaction numbers: they arrive as 0.
        if (g.Chance(70)) g.Row("begintransnumber", {{"ikey", "1"}});
        const char* const kTemplates[] = {"T1", "T'2", "Шаблон\\3"};
        for (const char* t : kTemplates)
            for (int n = 1; n <= 2; ++n) {
                g.Row("grouptransact", {{"transactname", g.Q(t)}, {"transactnum", std::to_string(n)}});
                for (int r = 1; r <= 2; ++r)
                    g.Row("transact", {{"transactname", g.Q(t)}, {"transactnum", std::to_string(n)},
                                       {"rownum", std::to_string(r)}, {"bill", g.Q(kBills[r])},
                                       {"billcmd", std::to_string(r)}});
            }
        for (const char* m : {"M1", "M'2"})
            for (int r = 1; r <= 2; ++r) {
                const std::string bill = g.Q(kBills[r + 1]);
                g.Row("macros", {{"macros", g.Q(m)}, {"bill", bill}, {"rownumber", std::to_string(r)}});
                for (const char* t : {"macrosanalyticlong", "macrosanalyticdouble", "macrosanalyticstring"})
                    for (int f = 1; f <= 2; ++f)
                        g.Row(t, {{"macros", g.Q(m)}, {"bill", bill}, {"rownumber", std::to_string(r)},
                                  {"fieldnumber", std::to_string(f)}});
            }
        for (const char* sub : {"", "a", "б'c"}) {
            g.Row("section", {{"icolumn", "1"}, {"isection", "2"}, {"igroup", "3"}, {"subgroup", g.Q(sub)}});
            for (int r = 1; r <= 2; ++r)
                g.Row("groupofbills", {{"icolumn", "1"}, {"isection", "2"}, {"igroup", "3"}, {"subgroup", g.Q(sub)},
                                       {"rownum", std::to_string(r)}, {"bill", g.Q(kBills[r])}});
        }
        for (int type : {0, 1})
            for (const char* code : {"R1", "R'2"}) {
                g.Row("balancename", {{"typeofcode", std::to_string(type)}, {"code", g.Q(code)}});
                for (int b = 0; b < 2; ++b)
                    g.Row("balancebills", {{"typeofcode", std::to_string(type)}, {"code", g.Q(code)},
                                           {"typeofbill", std::to_string(b)}, {"bill", g.Q(kBills[b])}});
            }
        // The opening entry, and entries of 1904 that are not it.
        for (int r = 1; r <= 3; ++r) {
            const std::string bill = g.Q(kBills[r]);
            g.Row("hron", {{"date", "'1904-01-01 00:00:00'"}, {"number", "0"}, {"bill", bill},
                           {"rownumber", std::to_string(r)}});
            for (const char* t : {"analyticlong", "analyticdouble", "analyticstring"})
                for (int f = 1; f <= 2; ++f)
                    g.Row(t, {{"date", "'1904-01-01 00:00:00'"}, {"number", "0"}, {"bill", bill},
                              {"rownumber", std::to_string(r)}, {"fieldnumber", std::to_string(f)}});
        }
        g.Row("hron", {{"date", "'1904-01-01 00:00:00'"}, {"number", "5"}, {"bill", g.Q(kBills[0])}, {"rownumber", "1"}});
        g.Row("hron", {{"date", "'1904-01-01 00:00:01'"}, {"number", "0"}, {"bill", g.Q(kBills[0])}, {"rownumber", "1"}});
    }

    // Values at and beyond what the format holds.
    void ValueCases(const std::string& day) {
        auto& docs = m_company.documents;
        auto bad = [&](GeneratedDocument d, const std::map<std::string, std::string>& header, const char* why) {
            size_t i = Document(d, header, 0);
            docs[i].problem = why;
            return i;
        };
        // Years as the server prints them: 24, 99, before 1904, after 2040, before the year 1.
        bad(Doc(2, "Y24", "0024-03-15 10:00:00", "1"), {}, "date");
        bad(Doc(2, "Y99", day + " 18:00:00", "1"), {{"todate", "'0099-01-01'"}}, "todate");
        bad(Doc(2, "YBC", "2024-03-16 00:00:00 BC", "1"), {}, "date");
        bad(Doc(3, "Y03", "1903-12-31 23:59:59.5", "2"), {}, "date");
        bad(Doc(8, "Y41", "2041-01-01 00:00:00", "1"), {}, "date");
        {
            GeneratedDocument d = Doc(16, "Y41", "2041-01-01 00:00:00");
            d.bankaccount = "BG11EUR", d.doctype = "1";
            bad(d, {}, "dateofdoc");
        }
        // The first and last seconds the format holds, and the last fraction of a month.
        Document(Doc(2, "Y04", "1904-01-01 00:00:00", "2"), {{"dateofinvoice", "'1904-01-01 00:00:00'"}}, 0);
        Document(Doc(4, "Y40", "2040-02-06 06:28:15.999999", "2"), {}, 0);
        Document(Doc(2, "EOM", "2024-03-31 23:59:59.5", "2"), {}, 0);
        {
            GeneratedDocument d = Doc(16, "EOM", "2024-02-29 23:59:59.999");
            d.bankaccount = "BG11EUR", d.doctype = "2";
            Document(d, {}, 0);
        }
        // Numbers no double holds: not a number, infinite, beyond every double.
        {
            size_t i = bad(Doc(2, "NAN", day + " 18:10:00", "1"), {}, "saleprice");
            g.m_tx.exec("UPDATE invoiceitem SET saleprice = 'NaN' WHERE invoicenumber = 'NAN'");
            (void)i;
            bad(Doc(2, "INF", day + " 18:10:00", "2"), {{"total", "'Infinity'"}}, "total");
            bad(Doc(3, "BIG", day + " 18:10:00", "1"), {{"currencytotal_new", "1e400"}}, "currencytotal_new");
            GeneratedDocument d = Doc(14, "NINF", day + " 18:20:00");
            d.strcode = "C1", d.bankaccount = "BG11EUR", d.doctype = "1";
            bad(d, {{"rate", "'-Infinity'"}}, "rate");
        }
        // NULL key parts: a document with NULL there is a document of its own, beside one that
        // has the part.
        {
            GeneratedDocument a = Doc(16, "KN", day + " 19:00:00"), b = a;
            a.bankaccount = "BG22EUR", a.doctype = "1";
            Document(a, {}, 0);
            b.doctype = "1";
            size_t b1 = Document(b, {{"banknumber", "NULL"}}, 0);
            b.doctype = "";
            // The type is no part of the old-format key: one record with the one above.
            Clash(b1, Document(b, {{"banknumber", "NULL"}, {"typeofdoc", "NULL"}}, 0));
            GeneratedDocument c = Doc(17, "KT", day + " 19:00:00");
            c.bankaccount = "BG22EUR", c.doctype = "2";
            size_t c1 = Document(c, {}, 0);
            c.doctype = "";
            Clash(c1, Document(c, {{"typeofdoc", "NULL"}}, 0));
            GeneratedDocument e = Doc(14, "KC", day + " 19:10:00");
            e.bankaccount = "BG11EUR", e.doctype = "1";
            Document(e, {{"customercode", "NULL"}}, 0);
            GeneratedDocument f = Doc(9, "KC", day + " 19:10:00");  // the column takes no NULL: empty
            f.doctype = "1";
            Document(f, {}, 0);
        }
        // Documents whose user is gone, or was never set.
        Document(Doc(2, "U77", day + " 19:20:00", "1"), {{"usercode", "77"}}, 0);
        Document(Doc(5, "UNULL", day + " 19:20:00", "1"), {{"usercode", "NULL"}}, 0);
    }

    Generator g;
    bool m_noServices = false;
    GeneratorOptions m_options;
    GeneratedCompany m_company;
};

// ---- comparison -------------------------------------------------------------------------


// Which rows of a company table belong to the chosen documents (zmt_chosen) and the entries
// that belong to them (zmt_entries): an SQL condition on the table's alias t.
struct CarriedTable {
    const char* table;
    const char* where;
    bool master = false;  // merged at the receiver: its rows must arrive, others may be there
};

#define CHOSEN(k, cond) "EXISTS (SELECT 1 FROM zmt_chosen c WHERE c.kind=" k " AND " cond ")"
#define ITEMS_OF(k, num) CHOSEN(k, "c.date=t.date AND c.number=t." num " AND c.stockcode=t.stockcode")
#define SERVICES_OF(k, num) CHOSEN(k, "c.date=t.date AND c.number=t." num)
#define ENTRY_ROWS "EXISTS (SELECT 1 FROM zmt_entries e WHERE e.date=t.date AND e.number=t.number)"
#define BILL_OF_ENTRIES "t.bill IN (SELECT h.bill FROM hron h JOIN zmt_entries e USING (date, number))"

const CarriedTable kCarried[] = {
    {"invoice", ITEMS_OF("2", "invoicenumber")},
    {"invoiceitem", ITEMS_OF("2", "invoicenumber")},
    {"invoiceserviceitem", SERVICES_OF("2", "invoicenumber")},
    {"unpaidinvoices", ITEMS_OF("21", "invoicenumber")},
    {"purchase", ITEMS_OF("3", "purchasenumber")},
    {"purchaseitem", ITEMS_OF("3", "purchasenumber")},
    {"purchaseserviceitem", SERVICES_OF("3", "purchasenumber")},
    {"unpaidpurchases", ITEMS_OF("31", "purchasenumber")},
    {"stockreceipt", ITEMS_OF("4", "stocknumber")},
    {"stockitem", ITEMS_OF("4", "stocknumber")},
    {"request", ITEMS_OF("5", "requestnumber")},
    {"requestitem", ITEMS_OF("5", "requestnumber")},
    {"protocol", CHOSEN("6", "c.date=t.date AND c.number=t.protocolnumber AND c.stockcode=t.fromstockcode AND "
                             "c.tostockcode=t.tostockcode")},
    {"protocolitem", CHOSEN("6", "c.date=t.date AND c.number=t.protocolnumber AND c.stockcode=t.fromstockcode AND "
                                 "c.tostockcode=t.tostockcode")},
    {"query", ITEMS_OF("7", "querynumber")},
    {"queryitem", ITEMS_OF("7", "querynumber")},
    {"queryserviceitem", SERVICES_OF("7", "querynumber")},
    {"dayreport", ITEMS_OF("8", "dayreportnumber")},
    {"dayreportitem", ITEMS_OF("8", "dayreportnumber")},
    {"dayreportserviceitem", SERVICES_OF("8", "dayreportnumber")},
    {"act", ITEMS_OF("13", "actnumber")},
    {"actitem", ITEMS_OF("13", "actnumber")},
    {"incomedocleva", CHOSEN("9", "c.date=t.dateofdoc AND c.number=t.numofdoc AND c.strcode=coalesce(t.customercode,'') AND "
                                  "c.doctype=coalesce(t.typeofdoc::text,'')")},
    {"outcomedocleva", CHOSEN("10", "c.date=t.dateofdoc AND c.number=t.numofdoc AND c.strcode=coalesce(t.vendorcode,'') AND "
                                    "c.doctype=coalesce(t.typeofdoc::text,'')")},
    {"pkoleva", SERVICES_OF("11", "pkonumber")},
    {"pkolevabanknotes", SERVICES_OF("11", "pkonumber")},
    {"rkoleva", SERVICES_OF("12", "rkonumber")},
    {"rkolevabanknotes", SERVICES_OF("12", "rkonumber")},
    {"incomedocval", CHOSEN("14", "c.date=t.dateofdoc AND c.number=t.numofdoc AND c.strcode=coalesce(t.customercode,'') AND "
                                  "c.bankaccount=coalesce(t.banknumber,'') AND c.doctype=coalesce(t.typeofdoc::text,'')")},
    {"outcomedocval", CHOSEN("15", "c.date=t.dateofdoc AND c.number=t.numofdoc AND c.strcode=coalesce(t.vendorcode,'') AND "
                                   "c.bankaccount=coalesce(t.banknumber,'') AND c.doctype=coalesce(t.typeofdoc::text,'')")},
    {"otherincomesval", CHOSEN("16", "c.date=t.dateofdoc AND c.number=t.numofdoc AND c.bankaccount=coalesce(t.banknumber,'') "
                                     "AND c.doctype=coalesce(t.typeofdoc::text,'')")},
    {"otheroutcomesval", CHOSEN("17", "c.date=t.dateofdoc AND c.number=t.numofdoc AND c.bankaccount=coalesce(t.banknumber,'') "
                                      "AND c.doctype=coalesce(t.typeofdoc::text,'')")},
    {"items", ENTRY_ROWS},
    {"hron", ENTRY_ROWS},
    {"analyticlong", ENTRY_ROWS},
    {"analyticdouble", ENTRY_ROWS},
    {"analyticstring", ENTRY_ROWS},
    {"dnevvhcon", "EXISTS (SELECT 1 FROM zmt_chosen c WHERE c.date=t.date AND c.number=t.purchasenumber AND "
                  "c.stockcode=t.stockcode AND c.kind=(SELECT d.kind FROM zmt_goods d WHERE d.date=t.date AND "
                  "d.number=t.purchasenumber AND d.stock=t.stockcode ORDER BY (d.kind=t.dockind) IS TRUE DESC, d.prio "
                  "LIMIT 1))"},
    // Master records the documents name.
    {"stockinfo", "t.stockcode IN (SELECT stockcode FROM zmt_chosen WHERE kind IN (2,21,3,31,4,5,6,7,8,13) UNION "
                  "SELECT tostockcode FROM zmt_chosen WHERE kind=6)", true},
    {"customer", "t.customercode IN (SELECT customercode FROM zmt_partners)", true},
    {"customermol", "t.customercode IN (SELECT customercode FROM zmt_partners)", true},
    {"customeradditionalinfo", "t.customercode IN (SELECT customercode FROM zmt_partners)", true},
    {"vendor", "t.vendorcode IN (SELECT vendorcode FROM zmt_partners)", true},
    {"vendormol", "t.vendorcode IN (SELECT vendorcode FROM zmt_partners)", true},
    {"vendoradditionalinfo", "t.vendorcode IN (SELECT vendorcode FROM zmt_partners)", true},
    {"article", "t.articlecode IN (SELECT articlecode FROM zmt_articles)", true},
    {"articlebills", "t.articlecode IN (SELECT articlecode FROM zmt_articles)", true},
    {"topbill", BILL_OF_ENTRIES, true},
    {"topbillanalytic", BILL_OF_ENTRIES, true},
    {"partida", BILL_OF_ENTRIES, true},
    {"addfield", BILL_OF_ENTRIES, true},
    {"valutatable", "t.banknumber IN (SELECT bankaccount FROM zmt_chosen WHERE kind BETWEEN 14 AND 17)", true},
    {"beginsaldobankval", "t.banknumber IN (SELECT bankaccount FROM zmt_chosen WHERE kind BETWEEN 14 AND 17)", true},
    {"nomenklcurrency", "t.codevaluta IN (SELECT v.codevaluta FROM valutatable v JOIN zmt_chosen c ON "
                        "c.bankaccount=v.banknumber AND c.kind BETWEEN 14 AND 17)", true},
    {"fixingrate", "t.codevaluta IN (SELECT v.codevaluta FROM valutatable v JOIN zmt_chosen c ON "
                   "c.bankaccount=v.banknumber AND c.kind BETWEEN 14 AND 17)", true},
};

// Set-up of the temporary tables the conditions use, on the source.
const char* const kSourceSetUp[] = {
    "CREATE TEMP TABLE zmt_chosen (kind int, date timestamp, number text, stockcode text, tostockcode text, "
    "strcode text, bankaccount text, doctype text) ON COMMIT DROP",
    // Entries: chosen ones, and those linked to a chosen document (invoices and purchases also by
    // their own invoice or purchase date).
    "CREATE TEMP TABLE zmt_entries ON COMMIT DROP AS "
    "SELECT e.date, e.number FROM items e JOIN zmt_chosen c ON c.kind=1 AND c.date=e.date AND c.number=e.number::text "
    "UNION SELECT e.date, e.number FROM items e JOIN zmt_chosen c ON e.numoflinkeddoc=c.number AND "
    "e.typeoflinkeddoc=CASE c.kind WHEN 2 THEN 1 WHEN 3 THEN 2 WHEN 4 THEN 3 WHEN 8 THEN 4 WHEN 9 THEN 11 "
    "WHEN 10 THEN 12 WHEN 11 THEN 13 WHEN 12 THEN 14 WHEN 13 THEN 21 WHEN 14 THEN 17 WHEN 15 THEN 18 WHEN 16 THEN 19 "
    "WHEN 17 THEN 20 ELSE -1 END AND (e.dateoflinkeddoc=c.date OR (c.kind=2 AND EXISTS (SELECT 1 FROM invoice i "
    "WHERE i.date=c.date AND i.invoicenumber=c.number AND i.stockcode=c.stockcode AND "
    "i.dateofinvoice=e.dateoflinkeddoc)) OR (c.kind=3 AND EXISTS (SELECT 1 FROM purchase p WHERE p.date=c.date AND "
    "p.purchasenumber=c.number AND p.stockcode=c.stockcode AND p.dateofpurchase=e.dateoflinkeddoc)))",
    // Goods documents that may own journal rows, in the order of precedence.
    "CREATE TEMP TABLE zmt_goods ON COMMIT DROP AS "
    "SELECT 3 AS kind, 1 AS prio, date, purchasenumber AS number, stockcode AS stock FROM purchase "
    "UNION ALL SELECT 4, 2, date, stocknumber, stockcode FROM stockreceipt "
    "UNION ALL SELECT 2, 3, date, invoicenumber, stockcode FROM invoice "
    "UNION ALL SELECT 8, 4, date, dayreportnumber, stockcode FROM dayreport "
    "UNION ALL SELECT 13, 5, date, actnumber, stockcode FROM act "
    "UNION ALL SELECT 5, 6, date, requestnumber, stockcode FROM request "
    "UNION ALL SELECT 6, 7, date, protocolnumber, fromstockcode FROM protocol "
    "UNION ALL SELECT 7, 8, date, querynumber, stockcode FROM query",
    "CREATE TEMP TABLE zmt_partners ON COMMIT DROP AS "
    "SELECT i.customercode, NULL::text AS vendorcode FROM invoice i JOIN zmt_chosen c ON c.kind=2 AND c.date=i.date "
    "AND c.number=i.invoicenumber AND c.stockcode=i.stockcode "
    "UNION SELECT i.customercode, NULL FROM unpaidinvoices i JOIN zmt_chosen c ON c.kind=21 AND c.date=i.date AND "
    "c.number=i.invoicenumber AND c.stockcode=i.stockcode "
    "UNION SELECT q.customercode, NULL FROM query q JOIN zmt_chosen c ON c.kind=7 AND c.date=q.date AND "
    "c.number=q.querynumber AND c.stockcode=q.stockcode "
    "UNION SELECT strcode, NULL FROM zmt_chosen WHERE kind IN (9,14) "
    "UNION SELECT NULL, p.vendorcode FROM purchase p JOIN zmt_chosen c ON c.kind=3 AND c.date=p.date AND "
    "c.number=p.purchasenumber AND c.stockcode=p.stockcode "
    "UNION SELECT NULL, p.vendorcode FROM unpaidpurchases p JOIN zmt_chosen c ON c.kind=31 AND c.date=p.date AND "
    "c.number=p.purchasenumber AND c.stockcode=p.stockcode "
    "UNION SELECT NULL, r.vendorcode FROM stockreceipt r JOIN zmt_chosen c ON c.kind=4 AND c.date=r.date AND "
    "c.number=r.stocknumber AND c.stockcode=r.stockcode "
    "UNION SELECT NULL, strcode FROM zmt_chosen WHERE kind IN (10,15)",
};

// Item tables whose articles travel, and whether their rows move stock (sign) at which stock.
struct ItemTable {
    const char* table;
    const char* kind;
    const char* number;
    bool byStock;
    int sign;  // 0: no movement (the article still enters its stocks unless service)
    bool service;
};
const ItemTable kItemTables[] = {
    {"invoiceitem", "2", "invoicenumber", true, -1, false},
    {"invoiceserviceitem", "2", "invoicenumber", false, 0, true},
    {"purchaseitem", "3", "purchasenumber", true, 1, false},
    {"purchaseserviceitem", "3", "purchasenumber", false, 0, true},
    {"stockitem", "4", "stocknumber", true, 1, false},
    {"requestitem", "5", "requestnumber", true, -1, false},
    {"queryitem", "7", "querynumber", true, 0, false},
    {"queryserviceitem", "7", "querynumber", false, 0, true},
    {"dayreportitem", "8", "dayreportnumber", true, -1, false},
    {"dayreportserviceitem", "8", "dayreportnumber", false, 0, true},
    {"actitem", "13", "actnumber", true, -1, false},
};

std::string ItemRowsOf(const ItemTable& it) {
    return std::string("SELECT t.* FROM ") + it.table + " t JOIN zmt_chosen c ON c.kind=" + it.kind +
           " AND c.date=t.date AND c.number=t." + it.number + (it.byStock ? " AND c.stockcode=t.stockcode" : "");
}

// A normalised text of every compared column of a row, in the old format's terms.
std::string RowExpression(pqxx::transaction_base& tx, const std::string& table,
                          const std::vector<TextChange>& reported, bool source, const CompareOptions& options,
                          const std::set<std::string>& skip = {},
                          const std::map<std::string, std::string>& nullAs = {}) {
    std::string expr;
    for (const auto& col : tx.exec_params("SELECT column_name, data_type FROM information_schema.columns WHERE "
                                          "table_schema='public' AND table_name=$1 ORDER BY ordinal_position",
                                          table)) {
        const std::string name = col[0].c_str(), type = col[1].c_str();
        if (ColumnsNotCarried().count(table + "." + name) || skip.count(table + "." + name) || name == "mod_date" ||
            name == "first_date")
            continue;
        std::string q = "t." + tx.quote_name(name);
        // A NULL that arrives as another value by design (source side only).
        auto as = nullAs.find(table + "." + name);
        if (source && as != nullAs.end()) q = "coalesce(" + q + "," + as->second + ")";
        std::string value;
        if (type == "numeric" || type == "integer" || type == "smallint" || type == "bigint" || type == "real" ||
            type == "double precision")
        {
            // Exactly as a double holds it (the format's own precision): NULL is 0, nothing else.
            value = "coalesce(" + q + ",0)::float8::text";
            // Set-up codes of the accounts travel as their low byte (a signed byte).
            if ((table == "topbill" && (name == "isanalytic" || name == "placeinbalance")) ||
                (table == "topbillanalytic" && (name == "typeoffield" || name == "gentypeoffield")))
                value = "(((coalesce(" + q + ",0)::bigint & 255) # 128) - 128)::text";
            if (options.returnedPackagingAsMagnitude && name == "quantity" &&
                (table == "invoiceitem" || table == "purchaseitem"))
                value = "(CASE WHEN t.typeofstockitem>=1 THEN abs(coalesce(t.quantity,0)) ELSE "
                        "coalesce(t.quantity,0) END)::float8::text";
        }
        else if (type.rfind("timestamp", 0) == 0)
            value = "to_char(date_trunc('second', coalesce(" + q + ", '1904-01-01')), 'YYYY-MM-DD HH24:MI:SS')";
        else if (type == "boolean")
            value = "coalesce(" + q + ", false)::text";
        else {
            value = "coalesce(" + q + "::text, '')";
            // A text the writer named as changed is expected as it said.
            if (source)
                for (const TextChange& c : reported)
                    if (c.column == table + "." + name)
                        value = "CASE WHEN " + value + "=" + tx.quote(c.from) + " THEN " + tx.quote(c.to) + " ELSE " +
                                value + " END";
        }
        if (options.returnedPackagingAsMagnitude && (table == "invoiceitem" || table == "purchaseitem") &&
            (name == "rownumber" || name == "nodiscount" || name == "discountrow"))
            value = "CASE WHEN t.typeofstockitem>=1 THEN '' ELSE " + value + " END";
        expr += (expr.empty() ? "" : " || '|' || ") + ("'" + name + "=' || " + value);
    }
    return expr;
}

std::vector<std::string> Rows(pqxx::transaction_base& tx, const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& r : tx.exec(sql)) out.push_back(r[0].c_str());
    std::sort(out.begin(), out.end());
    return out;
}

// Text as Windows-1251 with '?' for what the code page lacks (iconv, independent of the writer).
std::string To1251(const std::string& utf8) {
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        size_t len = 1;
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        std::string in = utf8.substr(i, len);
        char buf[8];
        char* inp = &in[0];
        size_t inLeft = in.size(), outLeft = sizeof buf;
        char* outp = buf;
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) out += '?';
        else out.append(buf, sizeof buf - outLeft);
        i += len;
    }
    iconv_close(cd);
    return out;
}

void Diff(const std::string& what, const std::vector<std::string>& expected, const std::vector<std::string>& got,
          std::vector<std::string>& out) {
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    for (const auto& m : missing) out.push_back(what + ": missing " + m);
    for (const auto& e : extra) out.push_back(what + ": unexpected " + e);
}

}  // namespace

uint64_t GeneratorSeed(uint64_t fallback) {
    uint64_t seed = fallback;
    if (const char* env = std::getenv("ZMT_GEN_SEED")) seed = std::strtoull(env, nullptr, 10);
    std::cout << "generator seed " << seed << " (set ZMT_GEN_SEED to replay another)" << std::endl;
    return seed;
}

std::string GeneratedDocument::Name() const {
    std::string s = "kind " + std::to_string(kind) + " " + number + " " + date;
    for (const std::string* part : {&stockcode, &tostockcode, &strcode, &bankaccount, &doctype})
        if (!part->empty()) s += " " + *part;
    return s;
}

GeneratedCompany GenerateCompany(pqxx::transaction_base& tx, const GeneratorOptions& options) {
    return Seeder(tx, options).Run();
}

bool ChoiceTravels(const GeneratedCompany& company, const std::vector<size_t>& chosen, std::set<size_t>* concerned) {
    std::set<size_t> in(chosen.begin(), chosen.end()), bad;
    for (size_t i : chosen) {
        const GeneratedDocument& d = company.documents[i];
        if (!d.problem.empty()) bad.insert(i);
        for (size_t other : d.clashes)
            if (in.count(other)) bad.insert(i), bad.insert(other);
        for (size_t member : d.group)
            if (!in.count(member)) bad.insert(i), bad.insert(member);
    }
    if (concerned) *concerned = bad;
    return bad.empty();
}

const std::set<std::string>& ColumnsNotCarried() {
    // The receiver sets these by design (payment state, event date), or the old format has no
    // place for them and no extra-column record carries them.
    static const std::set<std::string> kColumns = {
        "invoice.statusinv", "invoice.dateofevent", "invoice.sumambout", "invoice.sumambin",
        "unpaidinvoices.statusinv", "unpaidinvoices.dealplace", "unpaidinvoices.mol", "unpaidinvoices.dateofevent",
        "unpaidinvoices.osnovanie", "unpaidinvoices.sumambout", "unpaidinvoices.sumambin",
        "purchase.statuspurch", "purchase.dateofevent", "purchase.sumambout", "purchase.sumambin",
        "unpaidpurchases.statuspurch", "unpaidpurchases.paymentdate", "unpaidpurchases.paymentnumber",
        "incomedocleva.statusbord", "outcomedocleva.statusbord", "incomedocval.statusbord", "outcomedocval.statusbord",
        "queryitem.hist_qty", "queryitem.qrowtxt",
        "stockinfo.bsdeactivated", "stockinfo.stockreserved",
        "customer.paydays", "customer.bcdeactivated", "customer.custreserved",
        "vendor.paydays", "vendor.bvdeactivated", "vendor.vendreserved",
        "article.badeactivated", "article.artreserved",
        "nomenklcurrency.bndeactivated", "nomenklcurrency.currencyreserved",
        "users.username", "users.spassword", "users.userposition", "users.fullname",
    };
    return kColumns;
}

// Columns that travel only as extra-column records, whose NULL (no record sent) arrives as the
// receiving side's own value other than the column default: a packaging line's no-discount flag
// (set for packaging lines, a NULL line type reading as an ordinary line).
const std::map<std::string, std::string> kProtocolNullAs = {
    {"invoiceitem.nodiscount", "(coalesce(t.typeofstockitem,0)>=1)"},
    {"purchaseitem.nodiscount", "(coalesce(t.typeofstockitem,0)>=1)"},
    // Column defaults that are not 0.
    {"purchase.isakcizindo", "1"}, {"unpaidpurchases.isakcizindo", "1"}, {"dayreport.tax", "20"}};

std::vector<std::string> CompareWithSource(pqxx::connection_base& source, pqxx::connection_base& receiver,
                                           const std::vector<GeneratedDocument>& chosen,
                                           const std::vector<TextChange>& reported, const CompareOptions& options) {
    std::vector<std::string> out;
    // Every reported change must be what the old format makes of the source text.
    for (const TextChange& c : reported) {
        const std::string from = To1251(c.from), to = To1251(c.to);
        if (c.to == c.from || from.compare(0, to.size(), to) != 0)
            out.push_back("reported change of " + c.column + " is not the old format's: \"" + c.from + "\" -> \"" +
                          c.to + "\"");
    }
    pqxx::work src(source);
    pqxx::work dst(receiver);
    src.exec(kSourceSetUp[0]);
    for (const GeneratedDocument& d : chosen)
        src.exec("INSERT INTO zmt_chosen VALUES (" + std::to_string(d.kind) + "," + src.quote(d.date) + "," +
                 src.quote(d.number) + "," + src.quote(d.stockcode) + "," + src.quote(d.tostockcode) + "," +
                 src.quote(d.strcode) + "," + src.quote(d.bankaccount) + "," + src.quote(d.doctype) + ")");
    for (size_t i = 1; i < sizeof kSourceSetUp / sizeof *kSourceSetUp; ++i) src.exec(kSourceSetUp[i]);
    std::string articles;
    for (const ItemTable& it : kItemTables)
        articles += std::string(articles.empty() ? "" : " UNION ") + "SELECT articlecode FROM (" + ItemRowsOf(it) + ") x";
    articles += " UNION SELECT t.articlecode FROM protocolitem t JOIN zmt_chosen c ON c.kind=6 AND c.date=t.date AND "
                "c.number=t.protocolnumber AND c.stockcode=t.fromstockcode AND c.tostockcode=t.tostockcode";
    src.exec("CREATE TEMP TABLE zmt_articles ON COMMIT DROP AS " + articles);

    for (const CarriedTable& ct : kCarried) {
        const std::string table = ct.table;
        std::vector<std::string> expected =
            Rows(src, "SELECT " + RowExpression(src, table, reported, true, options, {}, kProtocolNullAs) + " FROM " + table +
                          " t WHERE " + ct.where);
        std::vector<std::string> got = Rows(dst, "SELECT " + RowExpression(dst, table, reported, false, options) + " FROM " + table + " t");
        if (ct.master) {
            std::vector<std::string> missing;
            std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing));
            for (const auto& m : missing) out.push_back(table + ": missing " + m);
        } else {
            Diff(table, expected, got, out);
        }
    }
    // Users named by the documents: code, name and office (the receiver adds placeholders for
    // codes without a user, and logs in none of them).
    {
        std::string users;
        for (const char* h : {"invoice", "unpaidinvoices", "purchase", "unpaidpurchases", "stockreceipt", "request",
                              "protocol", "query", "dayreport", "act", "incomedocleva", "outcomedocleva", "pkoleva",
                              "rkoleva", "incomedocval", "outcomedocval", "otherincomesval", "otheroutcomesval"}) {
            for (const CarriedTable& ct : kCarried)
                if (std::string(ct.table) == h)
                    users += std::string(users.empty() ? "" : " UNION ") + "SELECT t.usercode FROM " + h + " t WHERE " +
                             ct.where;
        }
        auto userRows = [&](pqxx::transaction_base& tx, const std::string& where) {
            return Rows(tx, "SELECT usercode || '|' || coalesce(name,'') || '|' || coalesce(office,'') FROM users " + where);
        };
        std::vector<std::string> expected = userRows(src, "WHERE usercode IN (" + users + ")");
        std::string codes;
        for (const std::string& r : expected) codes += (codes.empty() ? "" : ",") + r.substr(0, r.find('|'));
        if (!codes.empty()) Diff("users", expected, userRows(dst, "WHERE usercode IN (" + codes + ")"), out);
    }
    // The article stock of the receiver: every stock of every article that moves or is named by
    // a line that may move stock, with the net change of the documents.
    {
        std::string moves;
        for (const ItemTable& it : kItemTables) {
            if (it.sign == 0) continue;
            moves += std::string(moves.empty() ? "" : " UNION ALL ") + "SELECT articlecode, stockcode, " +
                     std::to_string(it.sign) + "*coalesce(quantity,0) AS q FROM (" + ItemRowsOf(it) + ") x";
        }
        moves += " UNION ALL SELECT t.articlecode, s.stock, s.sign*coalesce(t.quantity,0) FROM protocolitem t JOIN "
                 "zmt_chosen c ON c.kind=6 AND c.date=t.date AND c.number=t.protocolnumber AND "
                 "c.stockcode=t.fromstockcode AND c.tostockcode=t.tostockcode CROSS JOIN LATERAL (VALUES "
                 "(t.fromstockcode,-1),(t.tostockcode,1)) AS s(stock,sign)";
        std::string seeded;
        for (const ItemTable& it : kItemTables)
            if (!it.service)
                seeded += std::string(seeded.empty() ? "" : " UNION ") + "SELECT articlecode FROM (" + ItemRowsOf(it) + ") x";
        seeded += " UNION SELECT t.articlecode FROM protocolitem t JOIN zmt_chosen c ON c.kind=6 AND c.date=t.date AND "
                  "c.number=t.protocolnumber AND c.stockcode=t.fromstockcode AND c.tostockcode=t.tostockcode";
        std::vector<std::string> expected = Rows(
            src, "WITH m AS (" + moves + "), k AS (SELECT articlecode, stockcode FROM m UNION SELECT articlecode, "
                 "stockcode FROM articlestock WHERE articlecode IN (" + seeded + ")) SELECT k.articlecode || '|' || "
                 "k.stockcode || '|' || coalesce(s.stockbill,'') || '|' || coalesce(s.stockplace,'') || '|' || "
                 "round(coalesce((SELECT sum(q) FROM m WHERE m.articlecode=k.articlecode AND "
                 "m.stockcode=k.stockcode),0), 6) FROM k LEFT JOIN articlestock s USING (articlecode, stockcode)");
        std::vector<std::string> got =
            Rows(dst, "SELECT articlecode || '|' || stockcode || '|' || coalesce(stockbill,'') || '|' || "
                      "coalesce(stockplace,'') || '|' || round(coalesce(quantity,0), 6) FROM articlestock");
        Diff("articlestock", expected, got, out);
    }
    return out;
}

std::vector<std::string> CompareSettingsWithSource(pqxx::connection_base& source, pqxx::connection_base& receiver,
                                                   const std::vector<TextChange>& reported) {
    std::vector<std::string> out;
    for (const TextChange& c : reported) {
        const std::string from = To1251(c.from), to = To1251(c.to);
        if (c.to == c.from || from.compare(0, to.size(), to) != 0)
            out.push_back("reported change of " + c.column + " is not the old format's: \"" + c.from + "\" -> \"" +
                          c.to + "\"");
    }
    // What the export leaves out by design: the options' archive settings and version, the
    // templates' copy flag and kind, and stock quantities (the file's stock rows hold 0).
    static const std::set<std::string> kSkip = {
        "options.anum", "options.apath", "options.apwd", "options.db_ver", "options.db_sync",
        "grouptransact.bcopytext", "grouptransact.trkind", "articlestock.quantity", "articlestock.totalsum"};
    // The rows the export carries (source) and where they land (receiver: the codes of the
    // source's users; the receiver has its administrator of its own).
    const std::string users = "(SELECT usercode FROM users)";
    struct Table {
        const char* table;
        std::string source, receiver;
    };
    const std::string opening = "t.date='1904-01-01 00:00:00' AND t.number=0";
    const std::vector<Table> tables = {
        {"users", "TRUE", "t.usercode IN " + users},
        {"enableusercmd", "TRUE", "t.usercode IN " + users},
        {"cashiers", "TRUE", "TRUE"},
        {"options", "t.ikey=(SELECT min(ikey) FROM options)", "TRUE"},
        {"beginnumbers", "t.ikey=(SELECT min(ikey) FROM beginnumbers)", "TRUE"},
        {"company", "t.ikey=(SELECT min(ikey) FROM company)", "TRUE"},
        {"stockinfo", "TRUE", "TRUE"},
        {"article", "TRUE", "TRUE"},
        {"articlebills", "TRUE", "TRUE"},
        {"articlestock", "TRUE", "TRUE"},
        {"customer", "TRUE", "TRUE"},
        {"customermol", "TRUE", "TRUE"},
        {"customeradditionalinfo", "TRUE", "TRUE"},
        {"vendor", "TRUE", "TRUE"},
        {"vendormol", "TRUE", "TRUE"},
        {"vendoradditionalinfo", "TRUE", "TRUE"},
        {"topbill", "TRUE", "TRUE"},
        {"topbillanalytic", "TRUE", "TRUE"},
        {"partida", "TRUE", "TRUE"},
        {"addfield", "TRUE", "TRUE"},
        {"grouptransact", "TRUE", "TRUE"},
        {"transact", "TRUE", "TRUE"},
        {"macros", "TRUE", "TRUE"},
        {"macrosanalyticlong", "TRUE", "TRUE"},
        {"macrosanalyticdouble", "TRUE", "TRUE"},
        {"macrosanalyticstring", "TRUE", "TRUE"},
        {"section", "TRUE", "TRUE"},
        {"groupofbills", "TRUE", "TRUE"},
        {"balancename", "TRUE", "TRUE"},
        {"balancebills", "TRUE", "TRUE"},
        {"hron", opening, "TRUE"},
        {"analyticlong", opening, "TRUE"},
        {"analyticdouble", opening, "TRUE"},
        {"analyticstring", opening, "TRUE"},
    };
    pqxx::work src(source);
    pqxx::work dst(receiver);
    // Columns that travel as extra-column records only: a NULL sends none, and the receiving
    // row keeps its column default, or what the conversion derives.
    std::map<std::string, std::string> nullAs;
    for (const auto& r : dst.exec(
             "SELECT table_name || '.' || column_name, column_default FROM information_schema.columns WHERE "
             "table_schema='public' AND column_default IS NOT NULL AND (table_name, column_name) IN (('options',"
             "'limitmin'),('options','reserved2'),('options','invnotice'),('options','measure1'),('options','measure2'),"
             "('stockinfo','dealplace'),('article','sellprice5'),('article','currencycode5'),('article','sellprice6'),"
             "('article','currencycode6'),('article','sellprice7'),('article','currencycode7'),('article','sellprice8'),"
             "('article','currencycode8'),('article','bdnevvhcon'),('article','brand'),('article','artnotice'),"
             "('article','measurenum1'),('article','measurenum2'),('article','barcode'))"))
        nullAs[r[0].c_str()] = r[1].c_str();
    // The conversion gives every stock the company's city as its deal place.
    nullAs["stockinfo.dealplace"] = "(SELECT city FROM company ORDER BY ikey LIMIT 1)";
    for (const Table& t : tables) {
        std::vector<std::string> expected = Rows(
            src, "SELECT " + RowExpression(src, t.table, reported, true, CompareOptions(), kSkip, nullAs) + " FROM " + t.table +
                     " t WHERE " + t.source);
        // Codes of users are compared in the source's terms on both sides.
        std::string receiverWhere = t.receiver;
        if (t.receiver.find(users) != std::string::npos) {
            std::string codes;
            for (const auto& r : src.exec("SELECT usercode FROM users")) codes += (codes.empty() ? "" : ",") + std::string(r[0].c_str());
            receiverWhere = codes.empty() ? "FALSE" : "t.usercode IN (" + codes + ")";
        }
        std::vector<std::string> got = Rows(
            dst, "SELECT " + RowExpression(dst, t.table, reported, false, CompareOptions(), kSkip) + " FROM " + t.table +
                     " t WHERE " + receiverWhere);
        Diff(t.table, expected, got, out);
    }
    // Numbering without its transaction numbers arrives with 0 for them.
    Diff("begintransnumber",
         Rows(src, "SELECT coalesce(b.begintransactnum,0)::text || '|' || coalesce(b.autonumtransactions,0)::text FROM "
                   "beginnumbers n LEFT JOIN begintransnumber b USING (ikey) WHERE n.ikey=(SELECT min(ikey) FROM "
                   "beginnumbers)"),
         Rows(dst, "SELECT coalesce(begintransactnum,0)::text || '|' || coalesce(autonumtransactions,0)::text FROM "
                   "begintransnumber"),
         out);
    return out;
}

}  // namespace testsupport
