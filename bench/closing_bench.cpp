// Closes generated company databases on the test server, and beside each, in the same run,
// copies the same database with `pg_dump DB | psql NEWDB`. Prints both times and their ratio.
// Two cases, each with 50,000 journal rows after the closing day, 10,000 articles in stock and
// 1,000 vendors with part-paid purchases:
//   - 20,000 analytic entry rows in the year on one analytic account with 2,000 customers;
//   - 300,000 analytic entry rows in the year over 300 analytic accounts, 100 customers each.
// Each analytic entry row has its customer key, its amount and a count, on either side.
// Usage: ZMT_TEST_PG=<superuser connection string> closing_bench [journal rows]
#include "closing/closing.h"
#include "common/scrambler.h"
#include "tests/server/backend_test_env.h"
#include "tests/support/pg_fixture.h"
#include "tests/support/template_db.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

double Since(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

struct Case {
    const char* name;
    long analyticRows;
    long accounts;
    long customers;  // per account
};

void Fill(const std::string& db, long journal, const Case& c) {
    pqxx::connection conn(testsupport::ServiceConnStringFor(db));
    pqxx::work t(conn);
    const std::string n = std::to_string(journal), rows = std::to_string(c.analyticRows),
                      accounts = std::to_string(c.accounts);
    // Entry row i belongs to account i % accounts; its turn within the account picks the
    // customer and, independently, the side.
    const std::string account = "'4' || lpad((i % " + accounts + ")::text, 3, '0')";
    const std::string turn = "(i / " + accounts + ")", customers = std::to_string(c.customers);
    const std::string customer = "(" + turn + " % " + customers + ")", side = "(" + turn + " / " + customers + " % 2)";
    const std::vector<std::string> statements = {
        "INSERT INTO topbill (bill,name,isanalytic,placeinbalance) VALUES ('501','Каса',0,1)",
        "INSERT INTO topbill (bill,name,isanalytic,placeinbalance) SELECT " + account + ", 'Клиенти', 1, 2 FROM "
        "generate_series(0," + accounts + " - 1) i",
        "INSERT INTO topbillanalytic (bill,fieldnumber,fieldname,typeoffield,gentypeoffield) SELECT bill, f, fname, "
        "kind, role FROM topbill, (VALUES (1,'Клиент',3,1),(2,'Сума',2,2),(3,'Брой',1,2)) v(f, fname, kind, role) "
        "WHERE isanalytic=1",
        // Journal rows after the closing day: carried row by row.
        "INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) SELECT "
        "'2025-01-01'::timestamp + (i % 300) * interval '1 day' + (i % 997) * interval '1 second', i, '501', 1, i % 2, "
        "i % 1000 + 0.25, 'ред ' || i FROM generate_series(1," + n + ") i",
        // The year's analytic entry rows, with amounts and counts.
        "INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) SELECT "
        "'2024-01-01'::timestamp + (i % 360) * interval '1 day', 1000000 + i, " + account + ", 1, " + side +
        ", i % 500 + 0.5, '' FROM generate_series(1," + rows + ") i",
        "INSERT INTO analyticstring (date,number,bill,rownumber,fieldnumber,stringfieldcontent,typeofrow) SELECT "
        "'2024-01-01'::timestamp + (i % 360) * interval '1 day', 1000000 + i, " + account + ", 1, 1, 'Клиент Müller ' "
        "|| " + customer + ", " + side + " FROM generate_series(1," + rows + ") i",
        "INSERT INTO analyticlong (date,number,bill,rownumber,fieldnumber,longfieldcontent,typeofrow) SELECT "
        "'2024-01-01'::timestamp + (i % 360) * interval '1 day', 1000000 + i, " + account + ", 1, 3, i % 7, " + side +
        " FROM generate_series(1," + rows + ") i",
        // 10,000 articles received in the year, priced by a run on the closing day.
        "INSERT INTO article (articlecode,name) SELECT 'A' || i, 'Артикул ' || i FROM generate_series(1,10000) i",
        "INSERT INTO articlestock (articlecode,stockcode,stockbill,quantity,totalsum,stockplace) SELECT 'A' || i, "
        "'S1', '302', 10, 20, 'P' || (i % 50) FROM generate_series(1,10000) i",
        "INSERT INTO stockreceipt (date,stocknumber,stockcode,vendorcode,sum,usercode) VALUES "
        "('2024-02-01','R1','S1','V1',0,200)",
        "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) SELECT "
        "'2024-02-01', 'R1', 'A' || i, 'S1', i, 10 + i % 5, 2 + (i % 13) * 0.1 FROM generate_series(1,10000) i",
        "INSERT INTO requestitem (date,requestnumber,articlecode,stockcode,rownumber,quantity,price) SELECT "
        "'2024-06-01', 'Q' || (i / 100), 'A' || i, 'S1', i % 100, 1 + i % 3, 2 FROM generate_series(1,10000) i",
        "INSERT INTO finishstock (datefinishing,finishnumber) VALUES ('2024-12-31 20:00:00','F1')",
        "INSERT INTO finisharticles (datefinishing,finishnumber,articlecode,price) SELECT '2024-12-31 20:00:00', "
        "'F1', 'A' || i, 2.5 FROM generate_series(1,10000) i",
        // 1,000 vendors, each with a purchase paid 60 before the closing day and 40 after it.
        "INSERT INTO vendor (vendorcode,name) SELECT 'V' || i, 'Доставчик ' || i FROM generate_series(1,1000) i",
        "INSERT INTO purchase (date,purchasenumber,stockcode,vendorcode,paymethod,total) SELECT '2024-10-01', "
        "'P' || i, 'S1', 'V' || i, 1, 100 FROM generate_series(1,1000) i",
        "INSERT INTO outcomedocleva (vendorcode,dateofdoc,numofdoc,typeofdoc,allleva,statusbord) SELECT 'V' || i, "
        "d, 'O' || i, 1, 50, 2 FROM generate_series(1,1000) i, (VALUES ('2024-12-20'::timestamp),('2025-01-10')) v(d)",
        "INSERT INTO paidpurchleva (vendorcode,datepaidorder,numpaidorder,date,purchasenumber,sumalloclv,usercode) "
        "SELECT 'V' || i, d, 'O' || i, '2024-10-01', 'P' || i, a, 200 FROM generate_series(1,1000) i, "
        "(VALUES ('2024-12-20'::timestamp, 60),('2025-01-10', 40)) v(d, a)",
    };
    for (const std::string& sql : statements) t.exec(sql);
    t.commit();
    pqxx::nontransaction a(conn);
    a.exec("ANALYZE");
}

// Time spent under each progress title.
class PhaseTimes : public ClosingStatus {
public:
    void SetStatusText(const std::string& utf8) override {
        Stop();
        m_title = utf8;
        m_start = std::chrono::steady_clock::now();
    }
    void Stop() {
        if (!m_title.empty()) m_times.emplace_back(m_title, Since(m_start));
        m_title.clear();
    }
    std::vector<std::pair<std::string, double>> m_times;

private:
    std::string m_title;
    std::chrono::steady_clock::time_point m_start;
};

std::string ShellQuoted(const std::string& s) {
    std::string out = "'";
    for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// Fills a database for the case, copies it with the dump tools, closes it, and prints both.
int RunCase(const backendtest::ServerEnv& env, long journal, const Case& c, const std::string& tag) {
    const std::string db = "zmt_closing_bench_" + tag, copy = "zmt_closing_bench_copy_" + tag;
    testsupport::CreateCompanyDatabase(db);
    Fill(db, journal, c);

    // The reference: the whole database through the dump tool into a new one.
    testsupport::CreateDatabase(copy, "template0");
    auto t0 = std::chrono::steady_clock::now();
    const std::string pipeline =
        "pg_dump " + ShellQuoted(db) + " | psql -q -v ON_ERROR_STOP=1 -o /dev/null " + ShellQuoted(copy);
    if (std::system(pipeline.c_str()) != 0) {
        std::fprintf(stderr, "pg_dump | psql failed\n");
        return 1;
    }
    const double dumpCopy = Since(t0);

    std::unique_ptr<CTextScrambler> scrambler(NewFirstScrambler());
    pqxx::connection* session = nullptr;
    OpenDatabaseConnection(&session, env.m_host.c_str(), db.c_str(), scrambler.get(), 0);
    SYSTEMTIME day{};
    day.wYear = 2024, day.wMonth = 12, day.wDay = 31, day.wHour = 23, day.wMinute = 59, day.wSecond = 59;
    t0 = std::chrono::steady_clock::now();
    int rc = 0;
    PhaseTimes phases;
    try {
        ClosePeriod(&session, env.m_host.c_str(), db.c_str(), 200, day, &phases);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "closing failed: %s\n", e.what());
        rc = 1;
    }
    phases.Stop();
    const double closing = Since(t0);
    delete session;

    pqxx::connection check(testsupport::ConnStringFor(db));
    pqxx::nontransaction q(check);
    const long carried = q.exec("SELECT count(*) FROM hron WHERE number<>0")[0][0].as<long>();
    const long opening = q.exec("SELECT count(*) FROM analyticstring WHERE number=0")[0][0].as<long>();
    const long stock = q.exec("SELECT count(*) FROM stockitem WHERE stocknumber='0'")[0][0].as<long>();

    std::printf("== %s: %ld analytic entry rows over %ld accounts, %ld customers each\n", c.name, c.analyticRows,
                c.accounts, c.customers);
    std::printf("journal rows after the day: %ld carried; opening analytic groups: %ld; opening stock rows: %ld\n",
                carried, opening, stock);
    for (const auto& [title, seconds] : phases.m_times)
        if (seconds >= 0.1) std::printf("  %-40s %.3f s\n", title.c_str(), seconds);
    std::printf("closing:              %.3f s\n", closing);
    std::printf("pg_dump DB | psql:    %.3f s\n", dumpCopy);
    std::printf("closing / dump copy:  %.2f\n", closing / dumpCopy);

    for (const auto& row : q.exec("SELECT datname FROM pg_database WHERE datname LIKE 'zmt_closing_bench_%" + tag + "%'"))
        backendtest::DropDatabaseQuietly(row[0].c_str());
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (testsupport::ServerConnString().empty()) {
        std::fprintf(stderr, "set ZMT_TEST_PG to a superuser connection string of a PostgreSQL 15 server\n");
        return 2;
    }
    const long journal = argc > 1 ? std::atol(argv[1]) : 50000;
    backendtest::ServerEnv env;
    auto params = backendtest::SuperuserParams();
    ::setenv("PGHOST", params["host"].c_str(), 1);
    if (params.count("port")) ::setenv("PGPORT", params["port"].c_str(), 1);
    ::setenv("PGUSER", params["user"].c_str(), 1);
    ::setenv("PGPASSWORD", params["password"].c_str(), 1);
    const std::string tag = std::to_string(::getpid());
    const Case cases[] = {{"one analytic account", 20000, 1, 2000}, {"a real chart of accounts", 300000, 300, 100}};
    int rc = 0;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        rc |= RunCase(env, journal, cases[i], tag + "_" + std::to_string(i));
    return rc;
}
