// The opening entry of the accounts for generated charts and journals, compared with the
// balances worked out in SQL over the old database (the archive the closing leaves).
//
// A plain account opens with its balance up to the closing moment on the side its place in the
// balance sheet names. An analytic account whose lowest key field is a text opens with one row
// group per combination of its key values and the entry row's side, holding the summed amounts;
// a field the entry row lacks counts as zero. Every row of the opening entry carries the
// account's side, and the amount in hron is negated for groups of the other side.
#include "closing/closing.h"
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
    int kind;  // 1 integer, 2 double, 3 text; -1 NULL
    int role;  // 1 key, 2 amount, 0 neither; -1 NULL
};

// Chart layouts. The first two text-keyed ones are the common case; the others hang their groups
// on a text key of a higher number, on a second key, or have no text key to drive them (such
// accounts open as plain ones); then charts without the amount field (the key alone, amounts in
// other fields only, integer amounts that reach past 32 bits), one that calls the amount a key,
// and fields whose kind or role is NULL.
const std::vector<std::vector<Field>> kLayouts = {
    {{1, 3, 1}, {2, 2, 2}},
    {{1, 3, 1}, {3, 1, 1}, {2, 2, 2}, {4, 1, 2}, {7, 3, 0}},
    {{3, 3, 1}, {5, 3, 1}, {6, 2, 2}, {2, 2, 2}},
    {{1, 1, 1}, {2, 2, 2}},
    {},
    {{1, 3, 1}},
    {{1, 3, 1}, {3, 2, 2}},
    {{2, 3, 1}, {4, 1, 2}},
    {{1, 3, 1}, {2, 2, 1}, {3, 3, 1}},
    {{1, 3, 1}, {2, 2, -1}, {5, -1, 1}},
    {{1, -1, 1}, {2, 2, 2}},
};

// Integer amounts of this layout reach near 2^31 now and then.
bool Large(const std::vector<Field>& layout) { return layout.size() == 2 && layout[1].number == 4; }

// The fields the closing works with: the amount of the entry row (hron's sum, the double field
// 2) always, whatever role or presence the chart gives it; fields of no known kind or role
// left out.
std::vector<Field> Effective(const std::vector<Field>& layout) {
    if (layout.empty()) return layout;
    std::vector<Field> out;
    for (const Field& f : layout)
        if (f.kind >= 1 && f.kind <= 3 && f.role >= 0 && !(f.number == 2 && f.kind == 2)) out.push_back(f);
    out.push_back(Field{2, 2, 2});
    return out;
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

// The account's groups in SQL: each entry row of the account up to the closing moment that
// holds its driving key or an amount, joined with the other fields of that entry row of the
// same account, grouped by the keys and the row's side (a generated entry row keeps one side
// for all its fields; NULL counts as 0). A row without its driving key row goes under the
// empty key, as a NULL key does. Columns: canonical text of the group without amounts, the
// side, the partname (the driving text cut to the width of hron.partname), then one summed
// amount per amount field.
std::string ExpectedGroups(const std::string& bill, const std::vector<Field>& layout) {
    std::vector<Field> fields = Effective(layout);
    fields.erase(std::remove_if(fields.begin(), fields.end(), [](const Field& f) { return f.role == 0; }),
                 fields.end());
    std::sort(fields.begin(), fields.end(),
              [](const Field& a, const Field& b) { return std::make_pair(a.role, a.number) < std::make_pair(b.role, b.number); });
    const Field driving = fields[0];
    const std::string b = Literal(bill);
    std::string lines = "SELECT date,number,rownumber,COALESCE(typeofrow,0) AS side FROM hron WHERE bill=" + b;
    for (const char* t : {"analyticlong", "analyticdouble", "analyticstring"})
        lines += std::string(" UNION SELECT date,number,rownumber,COALESCE(typeofrow,0) FROM ") + t + " WHERE bill=" + b;
    std::string joins = " LEFT JOIN analyticstring r ON r.bill=" + b +
                        " AND r.date=l.date AND r.number=l.number AND r.rownumber=l.rownumber AND r.fieldnumber=" +
                        std::to_string(driving.number),
                keys = "'S" + std::to_string(driving.number) + "='||COALESCE(r.stringfieldcontent,'')",
                groupBy = "COALESCE(r.stringfieldcontent,''),l.side", amounts, present = "r.bill IS NOT NULL";
    for (size_t i = 1; i < fields.size(); ++i) {
        const Field& f = fields[i];
        const std::string t = "t" + std::to_string(i);
        joins += std::string(" LEFT JOIN ") + TableOf(f) + " " + t + " ON " + t + ".bill=" + b + " AND " + t +
                 ".date=l.date AND " + t + ".number=l.number AND " + t + ".rownumber=l.rownumber";
        if (f.number != 2 || f.kind != 2) joins += " AND " + t + ".fieldnumber=" + std::to_string(f.number);
        const std::string value = t + "." + ColumnOf(f);
        if (f.role == 1) {
            const std::string expr = f.kind == 3 ? "COALESCE(" + value + ",'')" : "COALESCE(" + value + ",0)::text";
            keys += "||'|" + std::string(f.kind == 3 ? "S" : "L") + std::to_string(f.number) + "='||" + expr;
            groupBy += "," + expr;
        } else {
            amounts += ",COALESCE(sum(" + value + "),0)";
            present += " OR " + t + ".bill IS NOT NULL";
        }
    }
    return "SELECT " + keys + ",l.side,left(COALESCE(r.stringfieldcontent,''),32)" + amounts + " FROM (" + lines +
           ") l" + joins + " WHERE l.date<=" + kClosing + " AND (" + present + ") GROUP BY " + groupBy;
}

// The driving key field of a layout (the lowest-numbered key field, when it is a text), or 0.
int DrivingField(const std::vector<Field>& chart) {
    const std::vector<Field> layout = Effective(chart);
    const Field* lowest = nullptr;
    for (const Field& f : layout)
        if (f.role == 1 && (!lowest || f.number < lowest->number)) lowest = &f;
    return lowest && lowest->kind == 3 ? lowest->number : 0;
}

// Net of the hron rows (debit less credit) per account and driving key text, of the entries
// up to `upTo` or of the opening entry: plain sums over the entry rows, whatever the groups.
// Keys of accounts without a driving text key are "", and so are the keys of entry rows
// without a key row; nets that come to zero are left out.
std::map<std::string, std::string> NetsByKey(pqxx::connection& c, const std::map<std::string, int>& driving,
                                             const std::string& where) {
    pqxx::nontransaction t(c);
    std::map<std::string, std::string> out;
    std::string sql;
    for (const auto& [bill, field] : driving) {
        sql += std::string(sql.empty() ? "" : " UNION ALL ") + "SELECT h.bill," +
               (field ? "COALESCE(k.stringfieldcontent,'')" : std::string("''")) +
               " AS key,CASE WHEN COALESCE(h.typeofrow,0)=0 THEN h.sum ELSE -h.sum END AS net FROM hron h" +
               (field ? " LEFT JOIN analyticstring k ON k.bill=h.bill AND k.date=h.date AND k.number=h.number AND "
                        "k.rownumber=h.rownumber AND k.fieldnumber=" + std::to_string(field)
                      : std::string()) +
               " WHERE h.bill=" + Literal(bill) + " AND " + where;
    }
    for (const auto& row : t.exec("SELECT bill||'|'||key,round(sum(net),4)::text FROM (" + sql +
                                  ") x GROUP BY bill,key HAVING round(sum(net),4)<>0"))
        out[row[0].c_str()] = row[1].c_str();
    return out;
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

const std::vector<std::string> kDates = {"2024-02-01 00:00:00", "2024-12-31 23:59:59", "2024-12-31 23:59:59.5",
                                         "2025-01-01 00:00:00", "2025-03-01 00:00:00", "2025-12-31 23:59:59"};
const std::vector<std::string> kNames = {"Клиент А", "Müller GmbH", "O'Brien \\ x", "", "Ред\tс\nзнаци \\n",
                                         "Дълго име на клиент, по-дълго от тридесет и два знака"};

// A chart of plain and analytic accounts, and entry rows on them: a date around the closing
// moment, a side for the whole row (now and then NULL), its fields, now and then one missing
// (the driving key among them) or the key row stored under an account that is not in the chart;
// entry numbers and row numbers repeat across accounts. One account with entries is missing
// from the chart.
std::vector<std::string> GenerateJournal(std::mt19937_64& gen, std::vector<Account>& accounts) {
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    std::vector<std::string> statements;
    auto orNull = [](int v) { return v < 0 ? std::string("NULL") : std::to_string(v); };
    for (int i = 0; i < 3 + static_cast<int>(kLayouts.size()); ++i) {
        // Places 1-3, and now and then NULL (0 here); a plain account's analytic flag now and then NULL.
        Account a{(i < 3 ? "50" : "41") + std::to_string(i), rnd(0, 6) == 0 ? 0 : rnd(1, 3),
                  i < 3 ? std::vector<Field>{} : kLayouts[static_cast<size_t>(i - 3)]};
        accounts.push_back(a);
        statements.push_back("INSERT INTO topbill (bill,name,isanalytic,placeinbalance) VALUES (" + Literal(a.bill) +
                             ",'x'," + (i < 3 ? (i == 1 ? "NULL" : "0") : "1") + "," +
                             (a.place ? std::to_string(a.place) : "NULL") + ")");
        for (const Field& f : a.layout)
            statements.push_back("INSERT INTO topbillanalytic (bill,fieldnumber,fieldname,typeoffield,"
                                 "gentypeoffield) VALUES (" + Literal(a.bill) + "," + std::to_string(f.number) +
                                 ",'f'," + orNull(f.kind) + "," + orNull(f.role) + ")");
    }
    accounts.push_back(Account{"999", 0, {}});  // entries, but no account in the chart
    std::set<std::string> elsewhere;          // key rows under the account that is not there
    for (const Account& a : accounts) {
        std::set<std::string> lines;
        const int driving = DrivingField(a.layout);
        for (int n = rnd(10, 30); n > 0; --n) {
            const std::string date = kDates[static_cast<size_t>(rnd(0, 5))];
            const std::string number = std::to_string(rnd(1, 12)), row = std::to_string(rnd(1, 3));
            if (!lines.insert(date + number + row).second) continue;
            const std::string side = rnd(0, 14) == 0 ? "NULL" : std::to_string(rnd(0, 1));
            const std::string head = "('" + date + "'," + number + "," + Literal(a.bill) + "," + row + ",";
            std::string sum;
            FormatString(sum, "%d.%02d", rnd(0, 500), rnd(0, 99));
            if (a.layout.empty() || rnd(0, 9) > 0)
                statements.push_back("INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) VALUES " +
                                     head + side + "," + sum + ",'')");
            for (const Field& f : a.layout) {
                if ((f.kind == 2 && f.number == 2) || f.kind < 1 || rnd(0, 9) == 0) continue;
                std::string value;
                if (f.kind == 1) value = std::to_string(rnd(-3, 40));
                if (f.kind == 1 && Large(a.layout) && rnd(0, 5) == 0)
                    value = rnd(0, 1) ? std::to_string(2147483000L + rnd(0, 647))    // up to 2^31 - 1
                                      : std::to_string(-2147483000L - rnd(0, 648));  // down to -2^31
                if (f.kind == 2) FormatString(value, "%d.%02d", rnd(0, 90), rnd(0, 99));
                if (f.kind == 3) value = rnd(0, 19) == 0 ? "NULL" : Literal(kNames[static_cast<size_t>(rnd(0, 5))]);
                std::string rowHead = head;
                if (f.number == driving && rnd(0, 19) == 0 && elsewhere.insert(date + number + row).second)
                    rowHead = "('" + date + "'," + number + ",'4189'," + row + ",";
                statements.push_back(std::string("INSERT INTO ") + TableOf(f) + " (date,number,bill,rownumber,"
                                     "fieldnumber," + ColumnOf(f) + ",typeofrow) VALUES " + rowHead +
                                     std::to_string(f.number) + "," + value + "," + side + ")");
            }
        }
    }
    std::shuffle(statements.begin(), statements.end(), gen);  // stored order must not matter
    return statements;
}

std::map<std::string, int> DrivingFields(const std::vector<Account>& accounts) {
    std::map<std::string, int> out;
    for (const Account& a : accounts) out[a.bill] = DrivingField(a.layout);
    return out;
}

const char kOpening[] = "h.date='1904-01-01' AND h.number=0";

TEST_F(AccountBalanceTest, GeneratedJournalsOpenWithTheBalancesWorkedOutInSql) {
    const char* text = std::getenv("ZMT_CLOSING_SEED");
    const uint64_t seed = text && *text ? std::strtoull(text, nullptr, 10) : 20250201;
    std::printf("journals: seed %llu (set ZMT_CLOSING_SEED to replay)\n", static_cast<unsigned long long>(seed));
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 gen(seed);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
        if (round > 0) {
            TearDown();
            SetUp();
        }
        std::vector<Account> accounts;
        const std::vector<std::string> statements = GenerateJournal(gen, accounts);
        Run(statements);
        // Expected groups, worked out before the closing, as canonical texts: account, side,
        // fields by table and number; and the first account whose integer sum analyticlong
        // cannot hold.
        std::vector<std::string> expected;
        std::string overflowing;
        {
            pqxx::connection before(testsupport::ConnStringFor(m_company));  // let go before the closing
            for (const Account& a : accounts) {
                const int side = a.place == 2 ? 1 : 0;
                if (!DrivingField(a.layout)) {
                    const pqxx::result r = Query(before, "SELECT COALESCE(sum(CASE WHEN COALESCE(typeofrow,0)=0 THEN sum ELSE -sum END),"
                                                          "0) FROM hron WHERE bill=" + Literal(a.bill) + " AND date<=" + kClosing);
                    const double diff = r[0][0].as<double>();
                    if (diff == 0) continue;
                    const bool credit = a.place == 2 || (a.place != 1 && diff < 0);
                    expected.push_back(a.bill + "|T" + (credit ? "1" : "0") + "|H=" + Round4(credit ? -diff : diff) + "|P=");
                    continue;
                }
                std::vector<Field> amounts;
                for (const Field& f : Effective(a.layout))
                    if (f.role == 2) amounts.push_back(f);
                std::sort(amounts.begin(), amounts.end(), [](const Field& x, const Field& y) { return x.number < y.number; });
                for (const auto& row : Query(before, ExpectedGroups(a.bill, a.layout))) {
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
                        if (f.kind == 1 && (v.as<long>() > 2147483647L || v.as<long>() < -2147483648L) &&
                            overflowing.empty())
                            overflowing = a.bill;
                        if (f.kind == 1) parts["L" + std::to_string(f.number)] = std::to_string(v.as<long>());
                        else if (f.number == 2) parts["H"] = Round4(otherSide ? -v.as<double>() : v.as<double>());
                        else parts["D" + std::to_string(f.number)] = Round4(v.as<double>());
                    }
                    std::string line = a.bill + "|T" + std::to_string(side);
                    for (const auto& [name, value] : parts) line += "|" + name + "=" + value;
                    expected.push_back(line + "|P=" + row[2].c_str());
                }
            }
        }

        if (!overflowing.empty()) {
            std::printf("round %d: an integer sum of account %s passes 32 bits\n", round, overflowing.c_str());
            // Refused, naming the account; nothing changes.
            try {
                CloseCompany(7);
                ADD_FAILURE() << "an integer sum of account " << overflowing << " past 32 bits was written";
            } catch (const ClosingRefused& e) {
                EXPECT_NE(std::string(e.what()).find("сметка " + overflowing), std::string::npos) << e.what();
            }
            EXPECT_EQ(DatabasesLike(), std::vector<std::string>{m_company});
            if (HasFailure()) break;
            continue;
        }
        CloseCompany(7);
        const std::string archive = ArchiveOf();
        ASSERT_FALSE(archive.empty());
        pqxx::connection old(testsupport::ConnStringFor(archive)), now(testsupport::ConnStringFor(m_company));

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

        // Whatever the groups: per account and driving key, the opening entry nets to the balance
        // of the entries up to the closing moment.
        EXPECT_EQ(NetsByKey(now, DrivingFields(accounts), kOpening),
                  NetsByKey(old, DrivingFields(accounts), std::string("h.date<=") + kClosing));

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

// An entry row with an amount but no key row (as an accepted protocol leaves entries on an
// account that was plain in the sender) opens under the empty key, with the NULL keys.
TEST_F(AccountBalanceTest, EntryRowsWithoutAKeyRowKeepTheirAmountUnderTheEmptyKey) {
    Run({"INSERT INTO topbill (bill,name,isanalytic,placeinbalance) VALUES ('411','Клиенти',1,1)",
         "INSERT INTO topbillanalytic (bill,fieldnumber,fieldname,typeoffield,gentypeoffield) VALUES "
         "('411',1,'Клиент',3,1),('411',2,'Сума',2,2)",
         "INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) VALUES "
         "('2024-03-01',1,'411',1,0,100,''),('2024-03-02',2,'411',1,0,50,''),('2024-03-03',3,'411',1,0,30,'')",
         "INSERT INTO analyticstring (date,number,bill,rownumber,fieldnumber,stringfieldcontent,typeofrow) VALUES "
         "('2024-03-01',1,'411',1,1,'Клиент А',0),('2024-03-03',3,'411',1,1,NULL,0)"});
    CloseCompany(7);
    ExpectValues({
        {"SELECT string_agg(h.rownumber||':'||h.typeofrow||':'||round(h.sum,2)||':'||COALESCE(s.stringfieldcontent,"
         "'(none)'),' ' ORDER BY h.rownumber) FROM hron h LEFT JOIN analyticstring s USING (date,number,bill,rownumber) "
         "WHERE h.number=0",
         "1:0:80.00: 2:0:100.00:Клиент А"},
        {"SELECT sum(sum) FROM hron WHERE number=0", "180.000000"},
    });
}

// Closing at the end of 2024 and then at the end of 2025 leaves the balances that one closing
// at the end of 2025 leaves: the balances of the entries up to then, per account and key.
TEST_F(AccountBalanceTest, ClosingTwiceOpensAsClosingOnceAtTheLaterDate) {
    const char* text = std::getenv("ZMT_CLOSING_SEED");
    const uint64_t seed = text && *text ? std::strtoull(text, nullptr, 10) : 20250202;
    std::printf("journals closed twice: seed %llu\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 gen(seed);
    std::vector<Account> accounts;
    Run(GenerateJournal(gen, accounts));
    const std::string once = m_company + "_once";
    {
        pqxx::connection c(testsupport::ServiceConnStringFor("postgres"));
        pqxx::nontransaction t(c);
        t.exec("CREATE DATABASE " + SqlQuoteIdent(once) + " TEMPLATE " + SqlQuoteIdent(m_company));
    }
    SYSTEMTIME later = ClosingDay();
    later.wYear = 2025;
    CloseDatabase(m_company, ClosingDay());
    CloseDatabase(once, later);
    CloseDatabase(m_company, later);
    std::string archive;
    for (const auto& name : DatabasesLike())
        if (name.size() == once.size() + 20 && name.compare(0, once.size() + 1, once + " ") == 0) archive = name;
    ASSERT_FALSE(archive.empty());
    pqxx::connection twice(testsupport::ConnStringFor(m_company)), single(testsupport::ConnStringFor(once)),
        old(testsupport::ConnStringFor(archive));
    const auto expected = NetsByKey(old, DrivingFields(accounts), "h.date<='2025-12-31 23:59:59'");
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(NetsByKey(single, DrivingFields(accounts), kOpening), expected);
    EXPECT_EQ(NetsByKey(twice, DrivingFields(accounts), kOpening), expected);
}

// Charts without the amount field: the key alone, or a double amount numbered other than 2.
// The entries' amounts in hron open under their keys all the same, so each account opens with
// its balance (962.91 here) and the opening entry nets to zero. Beside them, two plain passive
// accounts open on the credit side, one with a credit balance (6) and one with a debit one (-6).
TEST_F(AccountBalanceTest, ChartsWithoutTheAmountFieldOpenWithTheirBalance) {
    Run({"INSERT INTO topbill (bill,name,isanalytic,placeinbalance) VALUES ('411','a',1,1),('412','b',1,2),"
         "('501','c',0,1),('502','d',0,2),('503','e',0,2)",
         "INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) VALUES "
         "('2024-06-01',4,'502',1,0,4,''),('2024-06-01',4,'502',2,1,10,''),('2024-06-01',5,'503',1,0,10,''),"
         "('2024-06-01',5,'503',2,1,4,'')",
         "INSERT INTO topbillanalytic (bill,fieldnumber,fieldname,typeoffield,gentypeoffield) VALUES "
         "('411',1,'Клиент',3,1),('412',1,'Клиент',3,1),('412',3,'Сума',2,2)",
         "INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) VALUES "
         "('2024-03-01',1,'411',1,0,900.5,''),('2024-03-01',1,'501',2,1,900.5,''),"
         "('2024-04-01',2,'411',1,0,62.41,''),('2024-04-01',2,'501',2,1,62.41,''),"
         "('2024-05-01',3,'412',1,1,40,''),('2024-05-01',3,'501',2,0,40,'')",
         "INSERT INTO analyticstring (date,number,bill,rownumber,fieldnumber,stringfieldcontent,typeofrow) VALUES "
         "('2024-03-01',1,'411',1,1,'Клиент А',0),('2024-04-01',2,'411',1,1,'Клиент А',0),"
         "('2024-05-01',3,'412',1,1,'Клиент Б',1)",
         "INSERT INTO analyticdouble (date,number,bill,rownumber,fieldnumber,doublefieldcontent,typeofrow) VALUES "
         "('2024-05-01',3,'412',1,3,40,1)"});
    CloseCompany(7);
    ExpectValues({
        {"SELECT string_agg(h.bill||':'||h.rownumber||':'||h.typeofrow||':'||h.sum||':'||h.partname,' ' ORDER BY "
         "h.rownumber) FROM hron h WHERE h.number=0 AND h.date='1904-01-01'",
         "411:1:0:962.910000:Клиент А 412:2:1:40.000000:Клиент Б 501:3:0:-922.910000: 502:4:1:6.000000: "
         "503:5:1:-6.000000:"},
        {"SELECT string_agg(bill||':'||rownumber||':'||fieldnumber||':'||stringfieldcontent,' ' ORDER BY rownumber) "
         "FROM analyticstring WHERE number=0",
         "411:1:1:Клиент А 412:2:1:Клиент Б"},
        {"SELECT bill||':'||rownumber||':'||fieldnumber||':'||doublefieldcontent FROM analyticdouble WHERE number=0",
         "412:2:3:40.000000"},
        {"SELECT sum(CASE WHEN typeofrow=0 THEN sum ELSE -sum END) FROM hron WHERE number=0", "0.000000"},
    });
}

// Integer amounts are summed beyond 32 bits and written only when analyticlong holds the sum:
// 2,000,000,000 and 147,483,647 open as 2147483647 and -2147483648 opens as it is; two rows of
// 2,000,000,000 under one key refuse the closing, naming the account and the key, and nothing
// changes.
TEST_F(AccountBalanceTest, IntegerSumsPast32BitsAreRefusedNamingAccountAndKey) {
    const std::vector<std::string> chart = {
        "INSERT INTO topbill (bill,name,isanalytic,placeinbalance) VALUES ('413','a',1,1)",
        "INSERT INTO topbillanalytic (bill,fieldnumber,fieldname,typeoffield,gentypeoffield) VALUES "
        "('413',1,'Клиент',3,1),('413',4,'Брой',1,2),('413',2,'Сума',2,2)",
        "INSERT INTO analyticstring (date,number,bill,rownumber,fieldnumber,stringfieldcontent,typeofrow) VALUES "
        "('2024-03-01',1,'413',1,1,'Клиент А',0),('2024-04-01',2,'413',1,1,'Клиент А',0),"
        "('2024-05-01',3,'413',1,1,'Клиент Б',0)",
        "INSERT INTO analyticlong (date,number,bill,rownumber,fieldnumber,longfieldcontent,typeofrow) VALUES "
        "('2024-03-01',1,'413',1,4,2000000000,0),('2024-05-01',3,'413',1,4,-2147483648,0)"};
    std::vector<std::string> fits = chart;
    fits.push_back("INSERT INTO analyticlong (date,number,bill,rownumber,fieldnumber,longfieldcontent,typeofrow) VALUES "
                   "('2024-04-01',2,'413',1,4,147483647,0)");
    Run(fits);
    CloseCompany(7);
    ExpectValues({{"SELECT string_agg(longfieldcontent::text,' ' ORDER BY rownumber) FROM analyticlong WHERE number=0",
                   "2147483647 -2147483648"}});

    TearDown();
    SetUp();
    std::vector<std::string> past = chart;
    past.push_back("INSERT INTO analyticlong (date,number,bill,rownumber,fieldnumber,longfieldcontent,typeofrow) VALUES "
                   "('2024-04-01',2,'413',1,4,2000000000,0)");
    Run(past);
    try {
        CloseCompany(7);
        ADD_FAILURE() << "the closing went on";
    } catch (const ClosingRefused& e) {
        const std::string text = e.what();
        for (const char* part : {"сметка 413", "4000000000", "Клиент А"})
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
    EXPECT_EQ(DatabasesLike(), std::vector<std::string>{m_company});
    EXPECT_TRUE(AllowsConnections(m_company));
    EXPECT_EQ(Count(m_company, "SELECT count(*) FROM analyticlong"), 3);
}
