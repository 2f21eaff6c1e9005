// The opening entry of the accounts: the balance of every account at the closing day, one
// hron row per plain account, one row group per analytic key and side for analytic ones.
// Each table is read once for all accounts, and the keys stay UTF-8 texts.
#include "closing/closing_context.h"

#include "common/format.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

namespace closing {
namespace {

const char kOpeningDate[] = "1904-01-01 00:00:00";
const char kOpeningNumber[] = "0";
constexpr size_t kPartnameChars = 32;  // width of hron.partname

struct AnalyticFieldDesc {
    int16_t fieldNumber;
    int8_t kind;  // 1 integer, 2 double, 3 text
    int8_t role;  // 1 key, 2 amount
};

// One field of a balance group: where the value came from and the value itself.
struct Entry {
    AnalyticFieldDesc desc;
    int16_t fieldNumber = 0;
    int16_t side = 0;  // typeofrow of the row the value came from
    long integer = 0;
    double real = 0;
    std::string text;
};

// The keys of a group in field order: field number, side, value.
using BalanceKey = std::vector<std::tuple<int16_t, int16_t, long, double, std::string>>;

BalanceKey KeyOf(const std::vector<Entry>& entries) {
    BalanceKey key;
    for (const Entry& e : entries)
        if (e.desc.role == 1) key.emplace_back(e.fieldNumber, e.side, e.integer, e.real, e.text);
    return key;
}

void AddAmounts(std::vector<Entry>& stored, const std::vector<Entry>& added) {
    for (size_t i = 0; i < stored.size(); ++i) {
        if (stored[i].desc.role != 2) continue;
        stored[i].integer += added[i].integer;
        stored[i].real += added[i].real;
    }
}

// The first n characters of a UTF-8 text.
std::string FirstChars(const std::string& text, size_t n) {
    size_t chars = 0, i = 0;
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == n) break;
    }
    return text.substr(0, i);
}

struct Writer {
    explicit Writer(pqxx::transaction_base& target)
        : hron(target, "hron", {"date", "number", "bill", "rownumber", "typeofrow", "sum", "partname"}),
          longs(target, "analyticlong",
                {"date", "number", "bill", "rownumber", "fieldnumber", "longfieldcontent", "typeofrow"}),
          doubles(target, "analyticdouble",
                  {"date", "number", "bill", "rownumber", "fieldnumber", "doublefieldcontent", "typeofrow"}),
          strings(target, "analyticstring",
                  {"date", "number", "bill", "rownumber", "fieldnumber", "stringfieldcontent", "typeofrow"}) {}
    RowWriter hron, longs, doubles, strings;
    long rowNumber = 1;

    void Hron(const std::string& bill, long typeOfRow, double sum, const std::string& partname) {
        hron.Add({kOpeningDate, kOpeningNumber, bill, std::to_string(rowNumber), std::to_string(typeOfRow), Fixed(sum),
                  partname});
    }
    void Field(RowWriter& out, const std::string& bill, long fieldNumber, const std::string& value, long side) {
        out.Add({kOpeningDate, kOpeningNumber, bill, std::to_string(rowNumber), std::to_string(fieldNumber), value,
                 std::to_string(side)});
    }
    void Flush() {
        hron.Flush();
        longs.Flush();
        doubles.Flush();
        strings.Flush();
    }
};

void PlainAccount(Writer& w, const std::string& bill, long placeInBalance, double diff) {
    if (diff == 0) return;
    long typeOfRow;
    double sum;
    if (placeInBalance == 1) {
        typeOfRow = 0, sum = diff;
    } else if (placeInBalance == 2) {
        typeOfRow = 1, sum = -diff;
    } else if (diff >= 0) {
        typeOfRow = 0, sum = diff;
    } else {
        typeOfRow = 1, sum = -diff;
    }
    w.Hron(bill, typeOfRow, sum, "");
    ++w.rowNumber;
}

// One account's balance groups as the entry rows are read: the driving key's value and side,
// then the other fields, merged by their keys.
struct AnalyticAccount {
    std::vector<AnalyticFieldDesc> descs;
    std::map<BalanceKey, std::vector<Entry>> groups;
};

// The values of one entry row (date, number, row number) of an account, from all four tables.
struct LineValue {
    int source;  // 1 analyticlong, 2 analyticdouble, 3 analyticstring, 4 hron (field 2)
    int16_t fieldNumber, side;
    std::string value;
};

// Which table holds a field of this description.
int SourceOf(const AnalyticFieldDesc& d) {
    if (d.kind == 1) return 1;
    if (d.kind == 3) return 3;
    return d.fieldNumber == 2 ? 4 : 2;
}

// Adds one entry row to its account's groups. A row without the driving key (no key row, or
// one stored under another account) goes under the empty key, as a NULL key does, on the side
// of its amount row, so its amount stays in the account's balance; a field the row lacks counts
// as zero on the driving key's side.
void AddLine(AnalyticAccount& account, const std::vector<LineValue>& line) {
    if (line.empty()) return;
    const AnalyticFieldDesc& driving = account.descs[0];
    // The row's key value (the table's key allows one per entry row) and its amount: the hron
    // row, else the amount field first in table and field order.
    const LineValue* key = nullptr;
    const LineValue* amount = nullptr;
    auto rank = [](const LineValue& v) { return std::make_tuple(v.source != 4, v.source, v.fieldNumber); };
    for (const LineValue& v : line) {
        if (v.source == 3 && v.fieldNumber == driving.fieldNumber) key = &v;
        const bool isAmount = std::any_of(account.descs.begin(), account.descs.end(), [&](const AnalyticFieldDesc& d) {
            return d.role == 2 && SourceOf(d) == v.source && d.fieldNumber == v.fieldNumber;
        });
        if (isAmount && (!amount || rank(v) < rank(*amount))) amount = &v;
    }
    if (!key && !amount) return;  // nothing of the balance on this row
    const int16_t keySide = key ? key->side : amount->side;
    std::vector<Entry> entries;
    entries.push_back(Entry{driving, driving.fieldNumber, keySide, 0, 0, key ? key->value : std::string()});
    for (size_t k = 1; k < account.descs.size(); ++k) {
        const AnalyticFieldDesc& d = account.descs[k];
        Entry e{d, d.fieldNumber, keySide, 0, 0, std::string()};
        for (const LineValue& v : line) {
            if (v.source != SourceOf(d) || v.fieldNumber != d.fieldNumber) continue;
            e.side = v.side;
            if (d.kind == 1) e.integer = static_cast<int32_t>(std::strtol(v.value.c_str(), nullptr, 10));
            if (d.kind == 2) e.real = Num(v.value);
            if (d.kind == 3) e.text = v.value;
            break;
        }
        entries.push_back(e);
    }
    const BalanceKey groupKey = KeyOf(entries);
    auto stored = account.groups.find(groupKey);
    if (stored == account.groups.end())
        account.groups.emplace(groupKey, entries);
    else
        AddAmounts(stored->second, entries);
}

// A field of COPY's text form, unescaped; NULL ("\N") gives "".
std::string CopyField(std::string_view raw) {
    if (raw == "\\N") return std::string();
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        switch (raw[++i]) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        default: out += raw[i];  // the escaped character itself
        }
    }
    return out;
}

long CopyInt(std::string_view raw) {
    long v = 0;
    std::from_chars(raw.data(), raw.data() + raw.size(), v);  // NULL leaves 0
    return v;
}

// Reads the four tables once for all analytic accounts, as one COPY stream ordered by account,
// and gathers each account's groups; only one account's entry rows are held at a time.
void GatherAnalyticGroups(pqxx::transaction_base& s, std::map<std::string, AnalyticAccount>& accounts,
                          const std::string& upTo) {
    const std::string where = " WHERE " + upTo + " AND bill IN (SELECT bill FROM topbill WHERE COALESCE(isanalytic,0)<>0)";
    pqxx::stream_from from(
        s, "(SELECT bill,date,number,rownumber,source,fieldnumber,typeofrow,value FROM (SELECT bill,date,number,"
           "rownumber,1 AS source,fieldnumber,typeofrow,longfieldcontent::text AS value FROM analyticlong" + where +
           " UNION ALL SELECT bill,date,number,rownumber,2,fieldnumber,typeofrow,doublefieldcontent::text FROM "
           "analyticdouble" + where +
           " UNION ALL SELECT bill,date,number,rownumber,3,fieldnumber,typeofrow,stringfieldcontent FROM "
           "analyticstring" + where +
           " UNION ALL SELECT bill,date,number,rownumber,4,2,typeofrow,sum::text FROM hron" + where +
           // Byte order, so that an account's rows come together whatever the collation.
           ") r ORDER BY bill COLLATE \"C\")");
    std::string raw, bill;
    AnalyticAccount* account = nullptr;
    // The account's entry rows by (date, number, row number) as the server writes them.
    std::map<std::string, std::vector<LineValue>> lines;
    auto endAccount = [&]() {
        // In date order (the server's dates sort as texts), as the entries were made.
        if (account)
            for (const auto& [key, line] : lines) AddLine(*account, line);
        lines.clear();
    };
    while (from.get_raw_line(raw)) {
        if (!raw.empty() && raw.back() == '\n') raw.pop_back();
        // bill | date, number, rownumber | source, fieldnumber, typeofrow, value
        std::string_view fields[8];
        size_t at = 0;
        for (int i = 0; i < 8; ++i) {
            const size_t tab = i < 7 ? raw.find('\t', at) : raw.size();
            if (tab == std::string::npos) throw std::runtime_error("unexpected COPY line: " + raw);
            fields[i] = std::string_view(raw).substr(at, tab - at);
            at = tab + 1;
        }
        if (const std::string b = CopyField(fields[0]); b != bill) {
            endAccount();
            bill = b;
            auto found = accounts.find(bill);
            account = found == accounts.end() ? nullptr : &found->second;
        }
        if (!account) continue;
        const std::string_view lineKey(fields[1].data(), static_cast<size_t>(fields[4].data() - fields[1].data()));
        lines[std::string(lineKey)].push_back(LineValue{static_cast<int>(CopyInt(fields[4])),
                                                        static_cast<int16_t>(CopyInt(fields[5])),
                                                        static_cast<int16_t>(CopyInt(fields[6])), CopyField(fields[7])});
    }
    from.complete();
    endAccount();
}

// The keys of a group as the user knows them: field, value and side.
std::string NameKeys(const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) {
        if (e.desc.role != 1) continue;
        std::string part;
        FormatString(part, "%sполе %d = ", out.empty() ? "" : ", ", static_cast<int>(e.fieldNumber));
        part += e.desc.kind == 1 ? std::to_string(e.integer) : e.desc.kind == 2 ? Fixed(e.real) : "\"" + e.text + "\"";
        out += part;
    }
    std::string side;
    FormatString(side, " (страна %d)", static_cast<int>(entries.empty() ? 0 : entries[0].side));
    return out + side;
}

// Integer amounts go into analyticlong's 32-bit column: a sum past its range would wrap.
void CheckIntegerSums(const std::string& bill, const AnalyticAccount& account) {
    for (const auto& [key, entries] : account.groups) {
        for (const Entry& e : entries) {
            if (e.desc.kind != 1 || (e.integer >= INT32_MIN && e.integer <= INT32_MAX)) continue;
            std::string text;
            FormatString(text,
                         "Сумата на поле %d на сметка %s е %ld и не се побира в цяло число (от %ld до %ld), "
                         "аналитичен ключ: ",
                         static_cast<int>(e.fieldNumber), bill.c_str(), e.integer, static_cast<long>(INT32_MIN),
                         static_cast<long>(INT32_MAX));
            throw ClosingRefused(text + NameKeys(entries) +
                                 ".\nПриключването е прекратено; базата данни е непроменена.");
        }
    }
}

void WriteAnalyticAccount(Writer& w, const std::string& bill, long side, const AnalyticAccount& account) {
    for (const auto& [key, entries] : account.groups) {
        const std::string partname = FirstChars(entries[0].text, kPartnameChars);
        for (const Entry& e : entries) {
            if (e.desc.kind == 1) {
                w.Field(w.longs, bill, e.fieldNumber, std::to_string(e.integer), side);
            } else if (e.desc.kind == 2 && e.fieldNumber == 2) {
                w.Hron(bill, side, e.side != side ? -e.real : e.real, partname);
            } else if (e.desc.kind == 2) {
                w.Field(w.doubles, bill, e.fieldNumber, Fixed(e.real), side);
            } else {
                w.Field(w.strings, bill, e.fieldNumber, e.text, side);
            }
        }
        ++w.rowNumber;
    }
}

}  // namespace

void WriteAccountBalances(pqxx::transaction_base& s, pqxx::transaction_base& t, const std::string& closingText) {
    const std::string upTo = "date<=" + Lit(closingText);
    Writer w(t);
    // The balances of the plain accounts, summed exactly by the server.
    std::map<std::string, double> plain;
    for (const auto& row : s.exec("SELECT bill,sum(CASE WHEN COALESCE(typeofrow,0)=0 THEN sum ELSE -sum END) FROM hron "
                                  "WHERE " + upTo + " GROUP BY bill;"))
        plain[Text(row[0])] = Num(row[1]);
    std::map<std::string, std::vector<AnalyticFieldDesc>> fields;
    for (const auto& row : s.exec("SELECT bill,fieldnumber,typeoffield,gentypeoffield FROM topbillanalytic;")) {
        AnalyticFieldDesc d{};
        d.fieldNumber = static_cast<int16_t>(Int(row["fieldnumber"]));
        d.kind = static_cast<int8_t>(Int(row["typeoffield"]));
        d.role = static_cast<int8_t>(Int(row["gentypeoffield"]));
        if ((d.role == 1 || d.role == 2) && d.kind >= 1 && d.kind <= 3) fields[Text(row["bill"])].push_back(d);
    }
    for (auto& [bill, descs] : fields) {
        // The double field 2 is the entry's amount in hron, whatever role the chart gives it: as
        // a key it would merge equal amounts into one.
        for (AnalyticFieldDesc& d : descs)
            if (d.kind == 2 && d.fieldNumber == 2) d.role = 2;
        // Keys before amounts, each by field number; an equal pair keeps the last one.
        std::stable_sort(descs.begin(), descs.end(), [](const AnalyticFieldDesc& a, const AnalyticFieldDesc& b) {
            return std::make_pair(a.role, a.fieldNumber) < std::make_pair(b.role, b.fieldNumber);
        });
        std::vector<AnalyticFieldDesc> unique;
        for (const auto& d : descs) {
            if (!unique.empty() && unique.back().role == d.role && unique.back().fieldNumber == d.fieldNumber)
                unique.back() = d;
            else
                unique.push_back(d);
        }
        // A chart without it (the key alone, or amounts in other fields) still has its entries'
        // amounts in hron: each group carries their sum, so the account keeps its balance.
        const bool hasHron = std::any_of(unique.begin(), unique.end(), [](const AnalyticFieldDesc& d) {
            return d.kind == 2 && d.fieldNumber == 2;
        });
        if (!hasHron) {
            const AnalyticFieldDesc amount{2, 2, 2};
            unique.insert(std::upper_bound(unique.begin(), unique.end(), amount,
                                           [](const AnalyticFieldDesc& a, const AnalyticFieldDesc& b) {
                                               return std::make_pair(a.role, a.fieldNumber) <
                                                      std::make_pair(b.role, b.fieldNumber);
                                           }),
                          amount);
        }
        descs = unique;
    }
    const pqxx::result topbill = s.exec("SELECT bill,isanalytic,placeinbalance FROM topbill ORDER BY bill;");
    // The row groups hang on a text key; an account without one keeps its balance as a plain
    // account would, rather than losing it.
    std::map<std::string, AnalyticAccount> analytic;
    for (const auto& account : topbill) {
        const std::vector<AnalyticFieldDesc>& descs = fields[Text(account["bill"])];
        if (Int(account["isanalytic"]) != 0 && !descs.empty() && descs[0].role == 1 && descs[0].kind == 3)
            analytic[Text(account["bill"])].descs = descs;
    }
    if (!analytic.empty()) GatherAnalyticGroups(s, analytic, upTo);
    for (const auto& [bill, account] : analytic) CheckIntegerSums(bill, account);
    for (const auto& account : topbill) {
        const std::string bill = Text(account["bill"]);
        const long placeInBalance = Int(account["placeinbalance"]);
        auto found = analytic.find(bill);
        if (found == analytic.end())
            PlainAccount(w, bill, placeInBalance, plain[bill]);
        else
            WriteAnalyticAccount(w, bill, placeInBalance == 2 ? 1 : 0, found->second);
        plain.erase(bill);
    }
    // Entries on an account the chart lacks keep their balance too, on the side it falls.
    for (const auto& [bill, diff] : plain) PlainAccount(w, bill, 0, diff);
    w.Flush();
}

}  // namespace closing
