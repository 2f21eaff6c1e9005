// Accepts protocols written by protocol creation from a seeded company database into an empty
// company database; beside each, in the same run, the time of COPY of the same resulting rows
// into the same tables of another empty company database. Round trips of the sales invoices
// are counted from a libpq trace of a second, untimed run.
//   - sales invoices: N invoices of 5 lines with an accounting entry each (default 1,000, 5,000
//     and 20,000);
//   - purchases, stock receipts, requests, day reports (5 lines each), unpaid purchase copies
//     and cash receipts (5 banknotes each): 5,000 documents each;
//   - purchases into a company of 100 and of 20,000 articles.
// Needs ZMT_TEST_PG (a superuser connection string, as scripts/pg-server prints it).
// With ZMT_BENCH_SERVER_TIMES set, and a server that preloads pg_stat_statements, each timed
// acceptance is followed by the statements that took the server longest (the server's own time).
// Usage: protocol_accept_bench [N ...]   (N: invoice counts; the other kinds run with 5,000)
//        protocol_accept_bench --accept FILE [TIMES]   (one file, for a profiler; ZMT_BENCH_KEEP keeps
//        every file written in /tmp; ZMT_BENCH_TRACE=FILE with --accept writes a libpq trace there)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <pqxx/pqxx>
#include <pqxx/tablereader>
#include <pqxx/tablewriter>

#include "protocol_accept/importer.h"
#include "protocol_create/document_list.h"
#include "protocol_create/protocol_writer.h"
#include "tests/support/pg_fixture.h"
#include "tests/support/template_db.h"

namespace {

// Read from the steady clock, so a change of the system time during a long run cannot bend a
// measurement.
double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Declared ahead because Seed calls it, while its definition stands after the table of kinds whose
// codes it supplies.
void SeedMasters(pqxx::work& tx);

// Set-based seed: one stock, user, 50 customers and articles, N invoices of 5 lines, and per
// invoice an entry linked to it with two journal rows.
void Seed(pqxx::connection& c, int n) {
    // One transaction holds the masters and the documents, so an exception on the way leaves the
    // database without a half-written seed.
    pqxx::work tx(c);
    const std::string N = std::to_string(n);
    SeedMasters(tx);
    tx.exec("INSERT INTO topbill (bill,name,isanalytic,placeinbalance) VALUES ('411','Клиенти',0,1),('702','Приходи',0,2)");
    tx.exec("INSERT INTO customer (customercode,name,city,paymethod,pricelevel) SELECT 'C'||g,'Клиент '||g,'София',1,1 "
            "FROM generate_series(1,50) g");
    // The statements below share this FROM text, so a document's number and date come out the same
    // in its header, lines and entry. Dates repeat after 300 documents: g = 1 and g = 301 both
    // fall on 2024-01-02, and only the numbers 00000001 and 00000301 tell them apart.
    const std::string docs = "FROM generate_series(1," + N +
                             ") g, LATERAL (SELECT timestamp '2024-01-01' + (g % 300) * interval '1 day' AS d, "
                             "lpad(g::text, 8, '0') AS num) x";
    // 1+g%50 stays within the 50 seeded customers: g = 49 gives C50 and g = 50 wraps to C1.
    tx.exec("INSERT INTO invoice (date,invoicenumber,stockcode,customercode,sum,vat,total,statusinv,usercode,dealplace,"
            "mol,dateofinvoice,text,paymethod,typeofinvoice,ipaydays,osnovanie) SELECT d,num,'S1','C'||(1+g%50),100,20,"
            "120,0,1,'София','Петров',d,'Продажба',1,1,30,'Договор' " + docs);
    // The five lines of an invoice take five different articles out of A1 to A50. For g = 1 they
    // are A7 to A11; for g = 9 they are A47 to A50 and then A1, because (45+5)%50 is 0.
    tx.exec("INSERT INTO invoiceitem (date,invoicenumber,articlecode,stockcode,rownumber,quantity,saleprice,vat,"
            "nettosaleprice,typeofstockitem,discountrow,nodiscount) SELECT d,num,'A'||(1+(g*5+r)%50),'S1',r,r,24,20,20,0,0,"
            "false " + docs + ", generate_series(1,5) r");
    // The entry points back to its invoice by link type 1, date and number; its own number is the
    // plain g, without the leading zeros.
    tx.exec("INSERT INTO items (date,number,typeoflinkeddoc,dateoflinkeddoc,numoflinkeddoc,text,itemsum,usercode) "
            "SELECT d,g,1,d,num,'Продажба',120,1 " + docs);
    // The two rows of an entry carry opposite signs, 120 on 411 and -120 on 702, so they add up to
    // zero. With its header, five lines and entry, an invoice comes to nine rows.
    tx.exec("INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) SELECT d,g,b.bill,b.r,0,b.s,'p' " +
            docs + ", (VALUES ('411',1,120),('702',2,-120)) AS b(bill,r,s)");
    tx.commit();
}

// Masters every kind needs, and N documents of one kind with 5 lines (banknotes) each.
struct Kind {
    // Printed in the result table and, with spaces turned into underscores, used in the name of a
    // kept file.
    const char* name;
    DocumentKind kind;
    // Run in the order given, so the documents are inserted before the lines or banknotes that
    // belong to them.
    std::vector<const char*> statements;  // %N% stands for the document count
};

// Holds %N% itself, so it has to be put in before the count is. It must not contain %D%, or the
// replacement loop in Expand would not end.
const char kDocs[] = " FROM generate_series(1,%N%) g, LATERAL (SELECT timestamp '2024-01-01' + (g % 300) * interval "
                     "'1 day' AS d, lpad(g::text, 8, '0') AS num) x";

// Turns a statement template into SQL for n documents. With n = 5000, %D% becomes the FROM text
// and the %N% inside it then becomes generate_series(1,5000).
std::string Expand(std::string sql, int n) {
    // This pass has to come first: it brings in new %N% marks, which the next loop replaces. In
    // the other order they would reach the server as they are.
    for (size_t at; (at = sql.find("%D%")) != std::string::npos;) sql.replace(at, 3, kDocs);
    for (size_t at; (at = sql.find("%N%")) != std::string::npos;) sql.replace(at, 3, std::to_string(n));
    return sql;
}

// The statements refer to the codes that SeedMasters inserts: stock S1, vendor V1, user 1 and
// articles A1 to A50. A new kind that uses other codes needs them added there too. A document type
// without lines, such as the unpaid copies, has a single statement.
const Kind kKinds[] = {
    {"purchases", kind::kPurchase,
     {"INSERT INTO purchase (date,purchasenumber,stockcode,vendorcode,sum,vat,total,statuspurch,usercode,"
      "dateofpurchase,text,paymethod,typeofpurchase) SELECT d,num,'S1','V1',100,20,120,0,1,d,'Покупка',1,1 %D%",
      "INSERT INTO purchaseitem (date,purchasenumber,articlecode,stockcode,rownumber,quantity,purchaseprice,vat,"
      "nettopurchaseprice,typeofstockitem,discountrow,nodiscount) SELECT d,num,'A'||(1+(g*5+r)%50),'S1',r,r,24,20,20,"
      "0,0,false %D%, generate_series(1,5) r"}},
    {"stock receipts", kind::kStockReceipt,
     {"INSERT INTO stockreceipt (date,stocknumber,stockcode,vendorcode,text,sum,usercode,discount) SELECT d,num,'S1',"
      "'V1','Приход',100,1,0 %D%",
      "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price,typeofstockitem,"
      "nodiscount,discountrow) SELECT d,num,'A'||(1+(g*5+r)%50),'S1',r,r,24,0,false,0 %D%, generate_series(1,5) r"}},
    {"requests", kind::kRequest,
     {"INSERT INTO request (date,requestnumber,stockcode,text,sum,usercode) SELECT d,num,'S1','Искане',100,1 %D%",
      "INSERT INTO requestitem (date,requestnumber,articlecode,stockcode,rownumber,quantity,price,typeofstockitem) "
      "SELECT d,num,'A'||(1+(g*5+r)%50),'S1',r,r,24,0 %D%, generate_series(1,5) r"}},
    {"day reports", kind::kDayReport,
     {"INSERT INTO dayreport (date,dayreportnumber,stockcode,typeofdayreport,sum,vat,total,usercode) SELECT d,num,"
      "'S1',1,100,20,120,1 %D%",
      "INSERT INTO dayreportitem (date,dayreportnumber,articlecode,stockcode,rownumber,quantity,saleprice,vat,"
      "typeofstockitem) SELECT d,num,'A'||(1+(g*5+r)%50),'S1',r,r,24,20,0 %D%, generate_series(1,5) r"}},
    {"unpaid copies", kind::kUnpaidPurchase,
     {"INSERT INTO unpaidpurchases (date,purchasenumber,stockcode,vendorcode,sum,vat,total,statuspurch,usercode,"
      "dateofpurchase,text,paymethod,typeofpurchase) SELECT d,num,'S1','V1',100,20,120,0,1,d,'Покупка',1,1 %D%"}},
    {"cash receipts", kind::kPko,
     {"INSERT INTO pkoleva (pkonumber,date,reciever,whatfor,sum,usercode,stransaction) SELECT num,d,'Иван','Вноска',"
      "100,1,'T' %D%",
      "INSERT INTO pkolevabanknotes (pkonumber,date,banknote,quantity,usercode) SELECT num,d,r*10,r,1 %D%, "
      "generate_series(1,5) r"}},
};

// Works in the caller's transaction and leaves the commit to it, so masters and documents become
// visible together. The codes are fixed, so it suits a database that does not hold them yet.
void SeedMasters(pqxx::work& tx) {
    tx.exec("INSERT INTO users (usercode,username,office,name,userposition) VALUES (1,'u1','Склад','Иван',2)");
    tx.exec("INSERT INTO stockinfo (stockcode,name,mol,dealplace) VALUES ('S1','Основен','Петров','София')");
    tx.exec("INSERT INTO vendor (vendorcode,name,city,paymethod) VALUES ('V1','Доставчик','София',1)");
    tx.exec("INSERT INTO article (articlecode,name,measure,sellprice1,vat,brand,barcode) SELECT 'A'||g,'Артикул '||g,"
            "'бр',10+g,20,'Марка','380'||g FROM generate_series(1,50) g");
    tx.exec("INSERT INTO articlebills (articlecode,salesbill) SELECT 'A'||g,'702' FROM generate_series(1,50) g");
    tx.exec("INSERT INTO articlestock (articlecode,stockcode,stockbill,quantity,totalsum,stockplace) SELECT 'A'||g,'S1',"
            "'304',100000,1000000,'' FROM generate_series(1,50) g");
}

// A company of `n` articles (with their accounts) besides the protocol's.
void SeedArticles(pqxx::connection& c, int n) {
    // The X prefix keeps these codes apart from the A codes of the seeded protocols, so they only
    // make the tables larger and are not the articles named in the purchase lines.
    pqxx::work tx(c);
    tx.exec("INSERT INTO article (articlecode,name,measure,vat) SELECT 'X'||g,'Стока '||g,'бр',20 FROM "
            "generate_series(1," + std::to_string(n) + ") g");
    tx.exec("INSERT INTO articlebills (articlecode,salesbill) SELECT 'X'||g,'702' FROM generate_series(1," +
            std::to_string(n) + ") g");
    // Gives the planner the real table sizes before the timed acceptance; otherwise its plans
    // could rest on estimates made for nearly empty tables. ANALYZE, unlike VACUUM, may run inside
    // a transaction.
    tx.exec("ANALYZE article; ANALYZE articlebills");
    tx.commit();
}

// Takes the documents from protocol creation's own listing, which also fills in the kind, so one
// function serves all the entries of kKinds. The transaction only reads and is left to roll back.
std::vector<ProtocolDocument> AllDocuments(pqxx::connection& c) {
    pqxx::work tx(c);
    std::vector<ProtocolDocument> docs;
    for (const auto& row : QueryProtocolDocuments(tx, nullptr, nullptr, -1, 0)) docs.push_back(ListedDocument(row));
    return docs;
}

// Lists the seeded invoices directly and sets stock S1, the one Seed uses. The order is by date
// first, so numbers do not run upwards: with 1,000 invoices, 00000300, 00000600 and 00000900 of 1
// January come before 00000001 of 2 January.
std::vector<ProtocolDocument> Documents(pqxx::connection& c) {
    pqxx::work tx(c);
    std::vector<ProtocolDocument> docs;
    for (const auto& row : tx.exec("SELECT date, invoicenumber FROM invoice ORDER BY date, invoicenumber")) {
        ProtocolDocument d;
        d.date = row[0].c_str();
        d.number = row[1].c_str();
        d.stockcode = "S1";
        d.kind = kind::kInvoice;
        docs.push_back(d);
    }
    return docs;
}

// Frontend Query and Sync messages of a libpq trace: one per round trip.
long RoundTrips(const std::string& trace) {
    // The trace has to be closed by its writer before this point, or lines still in the writer's
    // buffer would be missing from the count.
    std::ifstream in(trace);
    std::string line;
    long n = 0;
    // A simple query counts by its Query message; an extended one sends Parse, Bind and Execute
    // but counts once, by the Sync that ends it. Sync has no fields after its name, so it is
    // matched without a closing tab.
    while (std::getline(in, line))
        if (line.find("\tF\t") != std::string::npos &&
            (line.find("\tQuery\t") != std::string::npos || line.find("\tSync") != std::string::npos))
            ++n;
    return n;
}

// Time from the start to each step, and the slowest steps (with ZMT_BENCH_STEPS set).
class StepTimes : public protocol_accept::ImportObserver {
public:
    // A report marks the start of a step, so the time since the previous report belongs to the
    // step before. With step 1 reported at 0.2 s and step 2 at 0.5 s, the list holds 0.2 s for -1
    // and 0.3 s for step 1. A span is stored only when the next report arrives.
    void OnStep(int step, int16_t tableId) override {
        const double now = Seconds(m_start);
        m_spans.push_back({now - m_last, m_lastStep});
        m_last = now;
        m_lastStep = step;
    }
    void Print() const {
        std::vector<std::pair<double, int>> spans = m_spans;
        // Sorting through reverse iterators puts the longest span first; the pair holds the
        // seconds before the step number so that they decide the order.
        std::sort(spans.rbegin(), spans.rend());
        for (size_t i = 0; i < spans.size() && i < 6; ++i)
            std::fprintf(stderr, "  step %d (-1: before the first): %.3f s\n", spans[i].second, spans[i].first);
    }

private:
    // The clock starts when the object is built, so it should be created directly before the
    // import it observes.
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    double m_last = 0;
    int m_lastStep = -1;
    std::vector<std::pair<double, int>> m_spans;
};

// The server's own time per statement, from pg_stat_statements (side runs only).
class ServerTimes {
public:
    // Without the environment variable, or when the extension cannot be set up, m_conn stays null
    // and the other methods return at once. The benchmark then runs on without server times.
    ServerTimes() {
        if (!std::getenv("ZMT_BENCH_SERVER_TIMES")) return;
        try {
            m_conn = std::make_unique<pqxx::connection>(testsupport::ServerConnString());
            pqxx::nontransaction tx(*m_conn);
            tx.exec("CREATE EXTENSION IF NOT EXISTS pg_stat_statements");
            tx.exec("SELECT pg_stat_statements_reset()");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "no server times: %s\n", e.what());
            m_conn.reset();
        }
    }
    // Has to run before an acceptance is timed: it clears what seeding and earlier runs left in
    // the statistics, and called ahead of the clock it does not count as acceptance time.
    void Reset() {
        if (!m_conn) return;
        pqxx::nontransaction tx(*m_conn);
        tx.exec("SELECT pg_stat_statements_reset()");
    }
    void Print(const std::string& database) {
        if (!m_conn) return;
        pqxx::nontransaction tx(*m_conn);
        // The statistics cover the whole server, so the join on the database name keeps only the
        // statements run in the company database being measured.
        const pqxx::result all = tx.exec_params(
            "SELECT sum(s.total_exec_time), sum(s.calls) FROM pg_stat_statements s JOIN pg_database d ON "
            "d.oid = s.dbid WHERE d.datname = $1",
            database);
        // The sum is NULL when no statement matches; the default of 0 lets the conversion pass
        // without an exception.
        std::fprintf(stderr, "  server: %.0f ms in %s statements\n", all[0][0].as<double>(0), all[0][1].c_str());
        // Runs of white space become one space, so a query written over several lines still prints
        // on one.
        for (const auto& row : tx.exec_params(
                 "SELECT s.total_exec_time, s.calls, s.rows, regexp_replace(left(s.query, 150), '\\s+', ' ', 'g') "
                 "FROM pg_stat_statements s JOIN pg_database d ON d.oid = s.dbid WHERE d.datname = $1 "
                 "ORDER BY s.total_exec_time DESC LIMIT 8",
                 database))
            std::fprintf(stderr, "  %8.1f ms %6s calls %8s rows  %s\n", row[0].as<double>(), row[1].c_str(),
                         row[2].c_str(), row[3].c_str());
    }

private:
    std::unique_ptr<pqxx::connection> m_conn;
};

// Built on the first call, which in main is a Reset before the clock starts, so connecting and
// creating the extension stay out of the timed span.
ServerTimes& Server() {
    static ServerTimes times;
    return times;
}

// The step both the timed and the traced runs go through, so they do the same work. Opening and
// closing the file fall within the time its callers measure.
void Accept(pqxx::connection& c, const std::string& path) {
    CFile file(path.c_str(), CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary);
    protocol_accept::MemoryResultList list;
    // Passed to the import whether or not the steps are printed, so both cases carry the same
    // small cost of observing.
    StepTimes times;
    protocol_accept::ImportProtocolFile(c, list, file, &times);
    file.Close();
    if (std::getenv("ZMT_BENCH_STEPS")) times.Print();
}

// libpqxx 6 marks its raw COPY reader and writer deprecated; their successors only move typed rows.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// COPY of every non-empty table of `from` into the same table of `to`; returns seconds and rows.
std::pair<double, long> CopyRows(pqxx::connection& from, pqxx::connection& to) {
    // The lines are held in memory first, so that reading the source is not part of the COPY time.
    // The largest run must therefore fit in memory.
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    {
        pqxx::work tx(from);
        for (const auto& t : tx.exec("SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1")) {
            std::vector<std::string> lines;
            pqxx::tablereader reader(tx, t[0].c_str());
            // complete ends the COPY and reports its errors; until then the connection cannot run
            // the next table's COPY.
            std::string line;
            while (reader.get_raw_line(line)) lines.push_back(line);
            reader.complete();
            // Empty tables are left out, so the reference time does not pay for COPY statements
            // that move nothing.
            if (!lines.empty()) tables.emplace_back(t[0].c_str(), std::move(lines));
        }
    }
    long rows = 0;
    // The clock covers opening the transaction, the COPY statements and the commit, since an
    // acceptance also has to get its rows stored for good.
    auto t0 = std::chrono::steady_clock::now();
    pqxx::work tx(to);
    for (const auto& t : tables) {
        // No column list is given, so the lines must have the columns in the target's own order.
        // That holds because both databases come from CreateCompanyDatabase.
        pqxx::tablewriter writer(tx, t.first);
        for (const std::string& line : t.second) writer.write_raw_line(line);
        writer.complete();
        rows += static_cast<long>(t.second.size());
    }
    tx.commit();
    return {Seconds(t0), rows};
}
#pragma GCC diagnostic pop

// Accepts one kept file into fresh company databases, `times` times (for a profiler).
int AcceptOnly(const std::string& path, int times) {
    // Each round gets a new database, so a repeat does not meet the documents accepted by the
    // round before.
    for (int i = 0; i < times; ++i) {
        const std::string db = testsupport::UniqueDatabaseName();
        testsupport::CreateCompanyDatabase(db);
        {
            pqxx::connection c(testsupport::ServiceConnStringFor(db));
            // Opened for writing from the start, so with several rounds the file ends up with the
            // trace of the last one.
            std::FILE* f = std::getenv("ZMT_BENCH_TRACE") ? std::fopen(std::getenv("ZMT_BENCH_TRACE"), "w") : nullptr;
            if (f) c.trace(f);
            auto t0 = std::chrono::steady_clock::now();
            Accept(c, path);
            std::printf("accept %.2f s\n", Seconds(t0));
            if (f) {
                // Tracing stops before the file is closed; otherwise libpq would go on writing to
                // a closed stream.
                c.trace(nullptr);
                std::fclose(f);
            }
        }
        // Here the variable keeps the database rather than a file, and its name is printed so that
        // it can be found. The connection has left its scope by now, as PostgreSQL does not drop a
        // database that is still in use.
        if (std::getenv("ZMT_BENCH_KEEP"))
            std::printf("kept %s\n", db.c_str());
        else
            testsupport::DropDatabase(db);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (testsupport::ServerConnString().empty()) {
        std::fprintf(stderr, "ZMT_TEST_PG is not set\n");
        return 2;
    }
    // Checked before the arguments are read as invoice counts, because atoi would turn the option
    // and the file name into numbers.
    if (argc >= 3 && std::string(argv[1]) == "--accept") return AcceptOnly(argv[2], argc > 3 ? std::atoi(argv[3]) : 1);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 5000, 20000};
    const std::string dir = "/tmp";

    std::printf("%8s %10s %10s %10s %8s %12s %10s\n", "invoices", "write s", "accept s", "COPY s", "rows", "ratio",
                "trips/doc");
    for (int n : sizes) {
        // One database is the source of the protocol, one takes the timed acceptance, one the
        // traced acceptance and one the COPY. The second acceptance needs its own because the
        // first already holds the documents.
        const std::string src = testsupport::UniqueDatabaseName(), dst = testsupport::UniqueDatabaseName(),
                          traced = testsupport::UniqueDatabaseName(), copy = testsupport::UniqueDatabaseName();
        for (const std::string& db : {src, dst, traced, copy}) testsupport::CreateCompanyDatabase(db);
        const std::string path = dir + "/protocol_accept_bench_" + std::to_string(n) + ".zmt";
        double writeSeconds = 0;
        {
            pqxx::connection c(testsupport::ServiceConnStringFor(src));
            Seed(c, n);
            auto t0 = std::chrono::steady_clock::now();
            // Listing the invoices is part of the call's arguments, so the write time includes
            // that query.
            CreateProtocolFile(c, path, Documents(c), false, ProtocolExportOptions{});
            writeSeconds = Seconds(t0);
        }
        double acceptSeconds = 0;
        // Declared outside the block below because CopyRows reads the accepted rows through it
        // later.
        pqxx::connection target(testsupport::ServiceConnStringFor(dst));
        {
            Server().Reset();
            auto t0 = std::chrono::steady_clock::now();
            Accept(target, path);
            acceptSeconds = Seconds(t0);
            Server().Print(dst);
        }
        // Tracing writes a line for each message and slows the run, so round trips are counted
        // apart from the timed acceptance.
        long trips = 0;
        {
            const std::string trace = dir + "/protocol_accept_bench.trace";
            pqxx::connection c(testsupport::ServiceConnStringFor(traced));
            std::FILE* f = std::fopen(trace.c_str(), "w");
            c.trace(f);
            Accept(c, path);
            c.trace(nullptr);
            std::fclose(f);
            trips = RoundTrips(trace);
            std::remove(trace.c_str());
        }
        pqxx::connection copyTarget(testsupport::ServiceConnStringFor(copy));
        // The rows come from the accepted database and not from the seeded one, so COPY moves
        // exactly what the acceptance produced.
        auto [copySeconds, rows] = CopyRows(target, copyTarget);
        // The ratio is acceptance time over COPY time: 3 s against 0.5 s prints 6.0. Trips that do
        // not depend on the number of invoices are spread over n, so their share falls as n grows.
        std::printf("%8d %10.2f %10.2f %10.2f %8ld %12.1f %10.1f\n", n, writeSeconds, acceptSeconds, copySeconds, rows,
                    acceptSeconds / copySeconds, static_cast<double>(trips) / n);
        std::fflush(stdout);
        // Both connections would otherwise live to the end of the iteration and stop the databases
        // from being dropped.
        target.disconnect();
        copyTarget.disconnect();
        for (const std::string& db : {src, dst, traced, copy}) testsupport::DropDatabase(db);
        if (!std::getenv("ZMT_BENCH_KEEP")) std::remove(path.c_str());
    }
    // The other kinds, 5,000 documents each.
    const int kDocuments = 5000;
    std::printf("\n%-16s %8s %10s %10s %8s %12s\n", "kind", "docs", "accept s", "COPY s", "rows", "ratio");
    double purchaseCopy = 0;
    std::string purchasePath;
    for (const Kind& k : kKinds) {
        const std::string src = testsupport::UniqueDatabaseName(), dst = testsupport::UniqueDatabaseName(),
                          copy = testsupport::UniqueDatabaseName();
        for (const std::string& db : {src, dst, copy}) testsupport::CreateCompanyDatabase(db);
        // The kinds share this name; at the end of each round the file is renamed or removed, so
        // the next kind starts without it.
        const std::string path = dir + "/protocol_accept_bench_kind.zmt";
        {
            pqxx::connection c(testsupport::ServiceConnStringFor(src));
            {
                // The inner block ends this transaction before AllDocuments opens its own, as a
                // libpqxx connection allows one at a time.
                pqxx::work tx(c);
                SeedMasters(tx);
                for (const char* sql : k.statements) tx.exec(Expand(sql, kDocuments));
                tx.commit();
            }
            CreateProtocolFile(c, path, AllDocuments(c), false, ProtocolExportOptions{});
        }
        pqxx::connection target(testsupport::ServiceConnStringFor(dst));
        Server().Reset();
        auto t0 = std::chrono::steady_clock::now();
        Accept(target, path);
        const double acceptSeconds = Seconds(t0);
        Server().Print(dst);
        pqxx::connection copyTarget(testsupport::ServiceConnStringFor(copy));
        auto [copySeconds, rows] = CopyRows(target, copyTarget);
        std::printf("%-16s %8d %10.2f %10.2f %8ld %12.1f\n", k.name, kDocuments, acceptSeconds, copySeconds, rows,
                    acceptSeconds / copySeconds);
        std::fflush(stdout);
        target.disconnect();
        copyTarget.disconnect();
        for (const std::string& db : {src, dst, copy}) testsupport::DropDatabase(db);
        // The purchases file is set aside even when files are not kept, because the last section
        // accepts it again.
        if (k.kind == kind::kPurchase) {
            purchaseCopy = copySeconds;
            purchasePath = dir + "/protocol_accept_bench_purchases.zmt";
            std::rename(path.c_str(), purchasePath.c_str());
        } else if (std::getenv("ZMT_BENCH_KEEP")) {
            std::string name = k.name;
            std::replace(name.begin(), name.end(), ' ', '_');
            std::rename(path.c_str(), (dir + "/protocol_accept_bench_" + name + ".zmt").c_str());
        } else {
            std::remove(path.c_str());
        }
    }

    // Purchases into companies of 100 and of 20,000 articles: the item guards probe an index.
    std::printf("\n%-24s %10s\n", "purchases into", "accept s");
    double seconds100 = 0;
    // 100 has to come first, since its time is the divisor for the larger company. With 2.0 s and
    // then 2.2 s the second line shows 1.10x; a value near 1 means the number of articles hardly
    // matters.
    for (int articles : {100, 20000}) {
        const std::string dst = testsupport::UniqueDatabaseName();
        testsupport::CreateCompanyDatabase(dst);
        pqxx::connection target(testsupport::ServiceConnStringFor(dst));
        SeedArticles(target, articles);
        auto t0 = std::chrono::steady_clock::now();
        Accept(target, purchasePath);
        const double seconds = Seconds(t0);
        if (articles == 100) seconds100 = seconds;
        std::printf("%6d articles %17.2f", articles, seconds);
        if (articles != 100) std::printf("  (%.2fx the time of 100)", seconds / seconds100);
        std::printf("\n");
        target.disconnect();
        testsupport::DropDatabase(dst);
    }
    std::printf("purchases' COPY reference %.2f s\n", purchaseCopy);
    std::remove(purchasePath.c_str());
    return 0;
}
