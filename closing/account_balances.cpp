// The opening entry of the accounts: the balance of every account at the closing day, one
// hron row per plain account, one row group per analytic key and side for analytic ones.
// Each table is read once per account, and the keys stay UTF-8 texts.
#include "closing/closing_context.h"

#include "common/format.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace closing {
namespace {

const char kOpeningDate[] = "'1904-01-01 00:00:00'";
constexpr long kOpeningNumber = 0;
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
        : hron(target, "INSERT INTO hron (date,\"number\",bill,rownumber,typeofrow,sum,partname) VALUES "),
          longs(target,
                "INSERT INTO analyticlong (date,\"number\",bill,rownumber,fieldnumber,longfieldcontent,typeofrow) VALUES "),
          doubles(target, "INSERT INTO analyticdouble (date,\"number\",bill,rownumber,fieldnumber,doublefieldcontent,"
                          "typeofrow) VALUES "),
          strings(target, "INSERT INTO analyticstring (date,\"number\",bill,rownumber,fieldnumber,stringfieldcontent,"
                          "typeofrow) VALUES ") {}
    RowWriter hron, longs, doubles, strings;
    long rowNumber = 1;

    void Hron(const std::string& billLit, long typeOfRow, double sum, const std::string& partname) {
        std::string values;
        FormatString(values, "(%s,%ld,%s,%ld,%ld,%f,%s)", kOpeningDate, kOpeningNumber, billLit.c_str(), rowNumber,
                     typeOfRow, sum, Lit(partname).c_str());
        hron.Add(values);
    }
    void Field(RowWriter& out, const std::string& billLit, long fieldNumber, const std::string& value, long side) {
        std::string values;
        FormatString(values, "(%s,%ld,%s,%ld,%ld,%s,%ld)", kOpeningDate, kOpeningNumber, billLit.c_str(), rowNumber,
                     fieldNumber, value.c_str(), side);
        out.Add(values);
    }
    void Flush() {
        hron.Flush();
        longs.Flush();
        doubles.Flush();
        strings.Flush();
    }
};

void PlainAccount(Writer& w, const std::string& billLit, long placeInBalance, double diff) {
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
    w.Hron(billLit, typeOfRow, sum, "");
    ++w.rowNumber;
}

// (date, number, rownumber, fieldnumber) of an entry row as the server writes them.
using FieldAt = std::tuple<std::string, std::string, std::string, std::string>;
struct FieldValue {
    pqxx::row::size_type index;  // row of the result
    int16_t side;
};

void AnalyticAccount(pqxx::transaction_base& s, Writer& w, const std::string& billLit, long side,
                     const std::vector<AnalyticFieldDesc>& descs, const std::string& upTo) {
    // Every value the groups can need, one query per kind.
    bool needLong = false, needDouble = false, needSum = false;
    for (const auto& d : descs) {
        needLong = needLong || d.kind == 1;
        needSum = needSum || (d.kind == 2 && d.fieldNumber == 2);
        needDouble = needDouble || (d.kind == 2 && d.fieldNumber != 2);
    }
    auto load = [&](bool needed, const char* table, const char* value, const char* field,
                    pqxx::result& rows) -> std::map<FieldAt, FieldValue> {
        std::map<FieldAt, FieldValue> out;
        if (!needed) return out;
        std::string sql;
        FormatString(sql, "SELECT date,number,rownumber,%s AS fieldnumber,%s AS value,typeofrow FROM %s WHERE bill=%s AND %s;",
                     field, value, table, billLit.c_str(), upTo.c_str());
        rows = s.exec(sql);
        for (pqxx::row::size_type i = 0; i < rows.size(); ++i)
            out.emplace(FieldAt{Text(rows[i]["date"]), Text(rows[i]["number"]), Text(rows[i]["rownumber"]),
                                Text(rows[i]["fieldnumber"])},
                        FieldValue{i, static_cast<int16_t>(Int(rows[i]["typeofrow"]))});
        return out;
    };
    pqxx::result longRows, doubleRows, sumRows, stringRows;
    const auto longs = load(needLong, "analyticlong", "longfieldcontent", "fieldnumber", longRows);
    const auto doubles = load(needDouble, "analyticdouble", "doublefieldcontent", "fieldnumber", doubleRows);
    const auto sums = load(needSum, "hron", "sum", "2", sumRows);
    const auto strings = load(true, "analyticstring", "stringfieldcontent", "fieldnumber", stringRows);

    const AnalyticFieldDesc& driving = descs[0];
    std::map<BalanceKey, std::vector<Entry>> groups;
    // Driving rows in date order.
    std::vector<pqxx::row::size_type> order;
    for (pqxx::row::size_type i = 0; i < stringRows.size(); ++i)
        if (Int(stringRows[i]["fieldnumber"]) == driving.fieldNumber) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) {
        return Text(stringRows[a]["date"]) < Text(stringRows[b]["date"]);
    });
    for (const auto i : order) {
        const auto row = stringRows[i];
        const int16_t rowSide = static_cast<int16_t>(Int(row["typeofrow"]));
        std::vector<Entry> entries;
        entries.push_back(Entry{driving, driving.fieldNumber, rowSide, 0, 0, Text(row["value"])});
        const std::string date = Text(row["date"]), number = Text(row["number"]), rowNo = Text(row["rownumber"]);
        for (size_t k = 1; k < descs.size(); ++k) {
            const AnalyticFieldDesc& d = descs[k];
            const bool isSum = d.kind == 2 && d.fieldNumber == 2;
            const auto& from = d.kind == 1 ? longs : d.kind == 3 ? strings : isSum ? sums : doubles;
            const pqxx::result& rows = d.kind == 1 ? longRows : d.kind == 3 ? stringRows : isSum ? sumRows : doubleRows;
            Entry e{d, d.fieldNumber, rowSide, 0, 0, std::string()};
            auto found = from.find(FieldAt{date, number, rowNo, isSum ? "2" : std::to_string(d.fieldNumber)});
            if (found != from.end()) {
                const pqxx::field value = rows[found->second.index]["value"];
                e.side = found->second.side;
                if (d.kind == 1) e.integer = static_cast<int32_t>(Int(value));
                if (d.kind == 2) e.real = Num(value);
                if (d.kind == 3) e.text = Text(value);
            }
            entries.push_back(e);
        }
        const BalanceKey key = KeyOf(entries);
        auto stored = groups.find(key);
        if (stored == groups.end())
            groups.emplace(key, entries);
        else
            AddAmounts(stored->second, entries);
    }

    for (const auto& [key, entries] : groups) {
        const std::string partname = FirstChars(entries[0].text, kPartnameChars);
        for (const Entry& e : entries) {
            if (e.desc.kind == 1) {
                w.Field(w.longs, billLit, e.fieldNumber, std::to_string(static_cast<int32_t>(e.integer)), side);
            } else if (e.desc.kind == 2 && e.fieldNumber == 2) {
                w.Hron(billLit, side, e.side != side ? -e.real : e.real, partname);
            } else if (e.desc.kind == 2) {
                std::string v;
                FormatString(v, "%f", e.real);
                w.Field(w.doubles, billLit, e.fieldNumber, v, side);
            } else {
                w.Field(w.strings, billLit, e.fieldNumber, Lit(e.text), side);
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
        descs = unique;
    }
    for (const auto& account : s.exec("SELECT bill,isanalytic,placeinbalance FROM topbill ORDER BY bill;")) {
        const std::string bill = Text(account["bill"]);
        const std::string billLit = Lit(bill);
        const long placeInBalance = Int(account["placeinbalance"]);
        const std::vector<AnalyticFieldDesc>& descs = fields[bill];
        // The row groups hang on a text key; an account without one keeps its balance as a
        // plain account would, rather than losing it.
        if (Int(account["isanalytic"]) == 0 || descs.empty() || descs[0].role != 1 || descs[0].kind != 3) {
            PlainAccount(w, billLit, placeInBalance, plain[bill]);
            continue;
        }
        AnalyticAccount(s, w, billLit, placeInBalance == 2 ? 1 : 0, descs, upTo);
    }
    w.Flush();
}

}  // namespace closing
