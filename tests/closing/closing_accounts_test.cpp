// The opening entry of the accounts for generated charts and journals, compared with the
// balances worked out in SQL over the old database (the archive the closing leaves).
//
// A plain account opens with its balance up to the closing moment on the side its place in the
// balance sheet names. An analytic account whose lowest key field is a text opens with one row
// group per combination of its key values and the entry row's side, holding the summed amounts;
// a field the entry row lacks counts as zero. Every row of the opening entry carries the
// account's side, and the amount in hron is negated for groups of the other side.
#include "tests/closing/closing_fixture.h"

#include "common/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace closingtest;
using backendtest::Literal;

namespace {

const char kClosing[] = "'2024-12-31 23:59:59'";

struct Field {
    int number;
    int kind;  // 1 integer, 2 double, 3 text
    int role;  // 1 key, 2 amount, 0 neither
};

// Chart layouts. The first two text-keyed ones are the common case; the others hang their groups
// on a text key of a higher number, on a second key, or have no text key to drive them (such
// accounts open as plain ones).
const std::vector<std::vector<Field>> kLayouts = {
    {{1, 3, 1}, {2, 2, 2}},
    {{1, 3, 1}, {3, 1, 1}, {2, 2, 2}, {4, 1, 2}, {7, 3, 0}},
    {{3, 3, 1}, {5, 3, 1}, {6, 2, 2}, {2, 2, 2}},
    {{1, 1, 1}, {2, 2, 2}},
    {},
};

bool Drives(const std::vector<Field>& layout) {
    const Field* lowest = nullptr;
    for (const Field& f : layout)
        if (f.role == 1 && (!lowest || f.number < lowest->number)) lowest = &f;
    return lowest && lowest->kind == 3;
}

const char* TableOf(const Field& f) {
    if (f.kind == 1) return "analyticlong";
    if (f.kind == 3) return "analyticstring";
    return f.number == 2 ? "hron" : "analyticdouble";
}

const char* ColumnOf(const Field& f) {
    if (f.kind == 1) return "longfieldcontent";
    if (f.kind == 3) return "stringfieldcontent";
    return f.number == 2 ? "sum" : "doublefieldcontent";
}

// The account's groups in SQL: each driving row joined with the other fields of its entry row
// of the same account, grouped by the keys and the driving row's side (a generated entry row
// keeps one side for all its fields). Columns: canonical text of the group without amounts,
// the side, the partname (the driving text cut to the width of hron.partname), then one
// summed amount per amount field.
std::string ExpectedGroups(const std::string& bill, const std::vector<Field>& layout) {
    std::vector<Field> fields = layout;
    fields.erase(std::remove_if(fields.begin(), fields.end(), [](const Field& f) { return f.role == 0; }),
                 fields.end());
    std::sort(fields.begin(), fields.end(),
              [](const Field& a, const Field& b) { return std::make_pair(a.role, a.number) < std::make_pair(b.role, b.number); });
    const Field driving = fields[0];
    std::string joins, keys = "'S" + std::to_string(driving.number) + "='||COALESCE(r.stringfieldcontent,'')",
                       groupBy = "COALESCE(r.stringfieldcontent,''),r.typeofrow", amounts;
    for (size_t i = 1; i < fields.size(); ++i) {
        const Field& f = fields[i];
        const std::string t = "t" + std::to_string(i);
        joins += std::string(" LEFT JOIN ") + TableOf(f) + " " + t + " ON " + t + ".bill=r.bill AND " + t +
                 ".date=r.date AND " + t + ".number=r.number AND " + t + ".rownumber=r.rownumber";
        if (f.number != 2 || f.kind != 2) joins += " AND " + t + ".fieldnumber=" + std::to_string(f.number);
        const std::string value = t + "." + ColumnOf(f);
        if (f.role == 1) {
            const std::string expr = f.kind == 3 ? "COALESCE(" + value + ",'')" : "COALESCE(" + value + ",0)::text";
            keys += "||'|" + std::string(f.kind == 3 ? "S" : "L") + std::to_string(f.number) + "='||" + expr;
            groupBy += "," + expr;
        } else {
            amounts += ",COALESCE(sum(" + value + "),0)";
        }
    }
    return "SELECT " + keys + ",r.typeofrow,left(COALESCE(r.stringfieldcontent,''),32)" + amounts +
           " FROM analyticstring r" + joins + " WHERE r.bill=" +
           Literal(bill) + " AND r.fieldnumber=" + std::to_string(driving.number) + " AND r.date<=" + kClosing +
           " GROUP BY " + groupBy;
}

class AccountBalanceTest : public ClosingTest {
protected:
    static pqxx::result Query(pqxx::connection& c, const std::string& sql) {
        pqxx::nontransaction t(c);
        return t.exec(sql);
    }

    void Run(const std::vector<std::string>& statements) const {
        std::string all;
        for (const std::string& sql : statements) all += sql + ";";
        pqxx::connection c(testsupport::ServiceConnStringFor(m_company));
        pqxx::work t(c);
        t.exec(all);
        t.commit();
    }
};

struct Account {
    std::string bill;
    int place;
    std::vector<Field> layout;  // empty for a plain account
};

std::string Round4(double v) {
    std::string out;
    FormatString(out, "%.4f", v);
    return out == "-0.0000" ? "0.0000" : out;
}

TEST_F(AccountBalanceTest, GeneratedJournalsOpenWithTheBalancesWorkedOutInSql) {
    const char* text = std::getenv("ZMT_CLOSING_SEED");
    const uint64_t seed = text && *text ? std::strtoull(text, nullptr, 10) : 20250201;
    std::printf("journals: seed %llu (set ZMT_CLOSING_SEED to replay)\n", static_cast<unsigned long long>(seed));
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 gen(seed);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const std::vector<std::string> dates = {"2024-02-01 00:00:00", "2024-12-31 23:59:59", "2024-12-31 23:59:59.5",
                                            "2025-01-01 00:00:00", "2025-03-01 00:00:00"};
    const std::vector<std::string> names = {"Клиент А", "Müller GmbH", "O'Brien \\ x", "", "Ред\tс\nзнаци \\n",
                                            "Дълго име на клиент, по-дълго от тридесет и два знака"};

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
        if (round > 0) {
            TearDown();
            SetUp();
        }
        std::vector<Account> accounts;
        std::vector<std::string> statements;
        for (int i = 0; i < 9; ++i) {
            Account a{(i < 3 ? "50" : "41") + std::to_string(i), rnd(1, 3),
                      i < 3 ? std::vector<Field>{} : kLayouts[static_cast<size_t>(i - 3) % kLayouts.size()]};
            accounts.push_back(a);
            statements.push_back("INSERT INTO topbill (bill,name,isanalytic,placeinbalance) VALUES (" + Literal(a.bill) +
                                 ",'x'," + (i < 3 ? "0" : "1") + "," + std::to_string(a.place) + ")");
            for (const Field& f : a.layout)
                statements.push_back("INSERT INTO topbillanalytic (bill,fieldnumber,fieldname,typeoffield,"
                                     "gentypeoffield) VALUES (" + Literal(a.bill) + "," + std::to_string(f.number) +
                                     ",'f'," + std::to_string(f.kind) + "," + std::to_string(f.role) + ")");
        }
        // Entry rows: a date around the closing moment, a side for the whole row, its fields,
        // now and then one missing; entry numbers and row numbers repeat across accounts.
        for (const Account& a : accounts) {
            std::set<std::string> lines;
            for (int n = rnd(10, 30); n > 0; --n) {
                const std::string date = dates[static_cast<size_t>(rnd(0, 4))];
                const std::string number = std::to_string(rnd(1, 12)), row = std::to_string(rnd(1, 3));
                if (!lines.insert(date + number + row).second) continue;
                const std::string side = std::to_string(rnd(0, 1));
                const std::string head = "('" + date + "'," + number + "," + Literal(a.bill) + "," + row + ",";
                std::string sum;
                FormatString(sum, "%d.%02d", rnd(0, 500), rnd(0, 99));
                if (a.layout.empty() || rnd(0, 9) > 0)
                    statements.push_back("INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) VALUES " +
                                         head + side + "," + sum + ",'')");
                for (const Field& f : a.layout) {
                    if ((f.kind == 2 && f.number == 2) || rnd(0, 9) == 0) continue;
                    std::string value;
                    if (f.kind == 1) value = std::to_string(rnd(-3, 40));
                    if (f.kind == 2) FormatString(value, "%d.%02d", rnd(0, 90), rnd(0, 99));
                    if (f.kind == 3)
                        value = rnd(0, 19) == 0 ? "NULL" : Literal(names[static_cast<size_t>(rnd(0, 5))]);
                    statements.push_back(std::string("INSERT INTO ") + TableOf(f) + " (date,number,bill,rownumber,"
                                         "fieldnumber," + ColumnOf(f) + ",typeofrow) VALUES " + head +
                                         std::to_string(f.number) + "," + value + "," + side + ")");
                }
            }
        }
        std::shuffle(statements.begin(), statements.end(), gen);  // stored order must not matter
        Run(statements);
        CloseCompany(7);
        const std::string archive = ArchiveOf();
        ASSERT_FALSE(archive.empty());
        pqxx::connection old(testsupport::ConnStringFor(archive)), now(testsupport::ConnStringFor(m_company));

        // Expected groups, as canonical texts: account, side, fields by table and number.
        std::vector<std::string> expected;
        for (const Account& a : accounts) {
            const int side = a.place == 2 ? 1 : 0;
            if (!Drives(a.layout)) {
                const pqxx::result r = Query(old, "SELECT COALESCE(sum(CASE WHEN typeofrow=0 THEN sum ELSE -sum END),"
                                                      "0) FROM hron WHERE bill=" + Literal(a.bill) + " AND date<=" + kClosing);
                const double diff = r[0][0].as<double>();
                if (diff == 0) continue;
                const bool credit = a.place == 2 || (a.place != 1 && diff < 0);
                expected.push_back(a.bill + "|T" + (credit ? "1" : "0") + "|H=" + Round4(credit ? -diff : diff) + "|P=");
                continue;
            }
            std::vector<Field> amounts;
            for (const Field& f : a.layout)
                if (f.role == 2) amounts.push_back(f);
            std::sort(amounts.begin(), amounts.end(), [](const Field& x, const Field& y) { return x.number < y.number; });
            for (const auto& row : Query(old, ExpectedGroups(a.bill, a.layout))) {
                std::map<std::string, std::string> parts;
                const std::string keys = row[0].c_str();
                for (size_t at = 0; at <= keys.size();) {
                    const size_t bar = std::min(keys.find('|', at), keys.size());
                    const std::string part = keys.substr(at, bar - at);
                    const size_t eq = part.find('=');
                    parts[part.substr(0, eq)] = part.substr(eq + 1);
                    at = bar + 1;
                }
                const bool otherSide = row[1].as<int>() != side;
                for (size_t j = 0; j < amounts.size(); ++j) {
                    const pqxx::field v = row[static_cast<pqxx::row::size_type>(3 + j)];
                    const Field& f = amounts[j];
                    if (f.kind == 1) parts["L" + std::to_string(f.number)] = std::to_string(v.as<long>());
                    else if (f.number == 2) parts["H"] = Round4(otherSide ? -v.as<double>() : v.as<double>());
                    else parts["D" + std::to_string(f.number)] = Round4(v.as<double>());
                }
                std::string line = a.bill + "|T" + std::to_string(side);
                for (const auto& [name, value] : parts) line += "|" + name + "=" + value;
                expected.push_back(line + "|P=" + row[2].c_str());
            }
        }

        // The opening entry as it was written, grouped by account and row number.
        std::map<std::pair<std::string, long>, std::map<std::string, std::string>> groups;
        std::map<std::pair<std::string, long>, std::set<std::string>> sides;
        const std::string opening = " WHERE date='1904-01-01' AND number=0";
        for (const auto& row : Query(now, "SELECT bill,rownumber,'S'||fieldnumber,stringfieldcontent,typeofrow FROM "
                                                "analyticstring" + opening + " UNION ALL SELECT bill,rownumber,'L'||"
                                                "fieldnumber,longfieldcontent::text,typeofrow FROM analyticlong" + opening +
                                                " UNION ALL SELECT bill,rownumber,'D'||fieldnumber,round("
                                                "doublefieldcontent,4)::text,typeofrow FROM analyticdouble" + opening +
                                                " UNION ALL SELECT bill,rownumber,'H',round(sum,4)::text,typeofrow FROM "
                                                "hron" + opening + " UNION ALL SELECT bill,rownumber,'P',partname,typeofrow "
                                                "FROM hron" + opening)) {
            const auto key = std::make_pair(std::string(row[0].c_str()), row[1].as<long>());
            groups[key][row[2].c_str()] = row[3].is_null() ? "NULL" : row[3].c_str();
            sides[key].insert(row[4].c_str());
        }
        std::vector<std::string> actual;
        std::set<long> rowNumbers;
        for (auto& [key, parts] : groups) {
            rowNumbers.insert(key.second);
            EXPECT_EQ(sides[key].size(), 1u) << key.first << " row " << key.second;
            std::string line = key.first + "|T" + *sides[key].begin();
            const std::string partname = parts.count("P") ? parts["P"] : "(no hron row)";
            parts.erase("P");
            for (auto& [name, value] : parts)
                if (name[0] == 'D' || name[0] == 'H') value = Round4(std::stod(value));
            for (const auto& [name, value] : parts) line += "|" + name + "=" + value;
            actual.push_back(line + "|P=" + partname);
        }
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(rowNumbers.size(), groups.size()) << "each group has a row number of its own";
        EXPECT_TRUE(rowNumbers.empty() || (*rowNumbers.begin() == 1 && *rowNumbers.rbegin() == long(rowNumbers.size())))
            << "row numbers run 1, 2, 3, ...";

        // The entries after the closing moment arrive unchanged.
        for (const char* table : {"hron", "analyticlong", "analyticdouble", "analyticstring"}) {
            const std::string later = std::string("SELECT string_agg(x::text,';' ORDER BY x::text) FROM ") + table +
                                      " x WHERE date>" + kClosing;
            EXPECT_EQ(Query(now, later)[0][0].c_str(), std::string(Query(old, later)[0][0].c_str())) << table;
        }
        if (HasFailure()) break;
    }
}

}  // namespace
