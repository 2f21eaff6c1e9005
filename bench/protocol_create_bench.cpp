// Writes protocols of 1,000, 2,500 and 5,000 sales invoices with 5 lines and a linked entry
// each, and of 2,500 and 5,000 bank incomes with a linked entry each, from a company database
// on a real server and prints, per size: the time, the file size, the statements sent per
// document, and beside them the time of COPY (SELECT ...) TO STDOUT of the same document,
// line, entry and entry-row rows from the same server, measured in the same run.
// Needs ZMT_TEST_PG (a superuser connection string, as scripts/pg-server prints it).
// Usage: protocol_create_bench [folder]
#include "protocol_create/protocol_writer.h"
#include "tests/support/pg_fixture.h"
#include "tests/support/template_db.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

const int kLines = 5;
// Documents follow at one-minute steps from here, so no two of a kind share a date: g = 1 is 08:01
// and g = 5000 is 19:20 three days later. Cutting by date in CopyTime therefore gives exactly the
// wanted number of documents.
const char* const kStart = "2024-03-01 08:00:00";

// Fills the database once, for the largest size; the smaller sizes use the first documents by
// date. The entries are derived from the stored documents, so they have to be inserted after them.
void Seed(pqxx::connection& conn, int invoices) {
    pqxx::work tx(conn);
    tx.exec("INSERT INTO users (usercode,username,name,office) VALUES (1,'ivan','Иван Петров','Офис')");
    tx.exec("INSERT INTO stockinfo (stockcode,name,mol,dealplace) VALUES ('1','Склад 1','Петров','София')");
    tx.exec("INSERT INTO customer (customercode,name,address,city) SELECT 'C' || g, 'Клиент ' || g, 'ул. ' || g, "
            "'София' FROM generate_series(1,50) g");
    tx.exec("INSERT INTO article (articlecode,name,measure,sellprice1,barcode) SELECT 'A' || g, 'Стока ' || g, "
            "'бр.', g, '380' || g FROM generate_series(1,200) g");
    tx.exec("INSERT INTO articlestock (articlecode,stockcode,stockbill,stockplace) SELECT 'A' || g, '1', '304', "
            "'R' || g FROM generate_series(1,200) g");
    tx.exec(std::string("INSERT INTO invoice (date,invoicenumber,stockcode,customercode,total,sum,vat,statusinv,"
                        "usercode,dealplace,mol,dateofinvoice) SELECT d, 'F' || lpad(g::text,6,'0'), '1', "
                        "'C' || (g % 50 + 1), 120, 100, 20, 0, 1, 'София', 'Петров', d FROM generate_series(1,") +
            std::to_string(invoices) + ") g, LATERAL (SELECT '" + kStart + "'::timestamp + g * interval '1 minute' AS d) t");
    // The row number runs over lines, not invoices, and spreads them over all 200 articles: row 1
    // with l = 1 gives (7+1)%200+1, which is A9. The result stays between 1 and 200, so the
    // article exists.
    tx.exec("INSERT INTO invoiceitem (date,invoicenumber,articlecode,stockcode,rownumber,quantity,saleprice,vat,"
            "nettosaleprice) SELECT i.date, i.invoicenumber, 'A' || ((row_number() OVER () * 7 + l) % 200 + 1), '1', l, "
            "l, 10, 2, 10 FROM invoice i, generate_series(1," + std::to_string(kLines) + ") l");
    // The incomes use the same minutes as the invoices, so a date alone does not tell the two
    // kinds apart.
    tx.exec("INSERT INTO incomedocleva (customercode,dateofdoc,stransaction,numofdoc,typeofdoc,allleva,statusbord,"
            "usercode) SELECT 'C' || (g % 50 + 1), '" + std::string(kStart) + "'::timestamp + g * interval '1 minute', "
            "'503', 'B' || lpad(g::text,6,'0'), 1, 100, 0, 1 FROM generate_series(1," + std::to_string(invoices) + ") g");
    // One entry per document, two rows each, on four accounts.
    tx.exec("INSERT INTO topbill (bill,name,isanalytic,placeinbalance) VALUES ('411','Клиенти',0,1),"
            "('702','Продажби',0,2),('503','Банка',0,1),('453','ДДС',0,2)");
    tx.exec("INSERT INTO items (date,number,typeoflinkeddoc,dateoflinkeddoc,numoflinkeddoc,text,itemsum,usercode) "
            "SELECT date + interval '30 second', row_number() OVER (ORDER BY date), 1, date, invoicenumber, "
            "'фактура', 120, 1 FROM invoice");
    // Numbers start above 1,000,000 because these entries fall on the same seconds as those of the
    // invoices. The first of each are both at 08:01:30, and only 1 and 1000001 keep their date and
    // number pairs distinct.
    tx.exec("INSERT INTO items (date,number,typeoflinkeddoc,dateoflinkeddoc,numoflinkeddoc,text,itemsum,usercode) "
            "SELECT dateofdoc + interval '30 second', 1000000 + row_number() OVER (ORDER BY dateofdoc), 11, dateofdoc, "
            "numofdoc, 'плащане', 100, 1 FROM incomedocleva");
    // Both rows carry the full positive sum and typeofrow tells the sides apart: an invoice gives
    // 120 on 411 with type 0 and 120 on 702 with type 1. For an income the accounts are 503 and
    // 411.
    tx.exec("INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) SELECT date, number, "
            "CASE WHEN typeoflinkeddoc=1 THEN '411' ELSE '503' END, 1, 0, itemsum, 'дебит' FROM items UNION ALL "
            "SELECT date, number, CASE WHEN typeoflinkeddoc=1 THEN '702' ELSE '411' END, 2, 1, itemsum, 'кредит' "
            "FROM items");
    tx.commit();
    // Runs after the commit so that the statistics describe the loaded rows; the timed queries are
    // then planned for the real table sizes.
    pqxx::nontransaction n(conn);
    n.exec("ANALYZE");
}

// The documents of one kind of the run: their table, what the list gives of each, and the
// tables COPY reads for the same rows.
struct Kind {
    const char* name;
    int kind;
    // Documents reads these columns by position and adds ORDER BY and LIMIT to the text, so a new
    // query must keep the order and end before those clauses.
    const char* list;         // date, number, stock, partner, type
    const char* documents;    // the documents' rows (first `count` by date)
    const char* lines;        // their lines; "" when none
    // Has to match the typeoflinkeddoc that Seed writes, 1 for invoices and 11 for incomes, or
    // COPY would find no entries.
    int link;                 // typeoflinkeddoc of their entries
};
const Kind kInvoices = {"invoices", 2, "SELECT date::text, invoicenumber, stockcode, '', '' FROM invoice",
                        "invoice", "invoiceitem", 1};
const Kind kBankIncomes = {"bank incomes", 9,
                           "SELECT dateofdoc::text, numofdoc, '', customercode, typeofdoc::text FROM incomedocleva",
                           "incomedocleva", "", 11};

// The incomes keep their date in a column of another name; a further kind whose column is not
// called date needs a case here.
std::string DateColumn(const Kind& k) { return k.kind == 9 ? "dateofdoc" : "date"; }

// Sorting by the first column sorts the date as text, which in ISO form is also the order in time.
// The first `count` documents are thus the same ones that CopyTime selects.
std::vector<ProtocolDocument> Documents(pqxx::connection& conn, const Kind& k, int count) {
    pqxx::work tx(conn);
    std::vector<ProtocolDocument> docs;
    for (const auto& row : tx.exec(std::string(k.list) + " ORDER BY 1 LIMIT " + std::to_string(count))) {
        ProtocolDocument d;
        d.date = row[0].c_str();
        d.number = row[1].c_str();
        d.stockcode = row[2].c_str();
        d.strcode = row[3].c_str();
        d.doctype = row[4].c_str();
        d.kind = k.kind;
        docs.push_back(d);
    }
    return docs;
}

// COPY of the documents' rows, their lines, their entries and the entries' rows, read to the
// end; the seconds taken.
double CopyTime(const std::string& connString, const Kind& k, int count, long& bytes) {
    // Uses a libpq connection of its own, opened before the clock starts, so connecting is not
    // counted.
    PGconn* c = PQconnectdb(connString.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(c));
        std::exit(1);
    }
    auto t0 = std::chrono::steady_clock::now();
    const std::string date = DateColumn(k);
    // The date of the last document wanted, which serves as the limit in the COPY statements. For
    // 1,000 documents it is 2024-03-02 00:40:00, 1,000 minutes after the start.
    const std::string last = "(SELECT max(" + date + ") FROM (SELECT " + date + " FROM " + k.documents + " ORDER BY " +
                             date + " LIMIT " + std::to_string(count) + ") x)";
    // The link type is needed besides the date, because entries of the other kind refer to
    // documents of the same minutes.
    const std::string entries = "SELECT date, number FROM items WHERE typeoflinkeddoc=" + std::to_string(k.link) +
                                " AND dateoflinkeddoc <= " + last;
    std::vector<std::string> copies = {
        "COPY (SELECT * FROM " + std::string(k.documents) + " WHERE " + date + " <= " + last + ") TO STDOUT",
        "COPY (SELECT * FROM items WHERE (date, number) IN (" + entries + ")) TO STDOUT",
        "COPY (SELECT * FROM hron WHERE (date, number) IN (" + entries + ")) TO STDOUT"};
    if (*k.lines) copies.push_back("COPY (SELECT * FROM " + std::string(k.lines) + " WHERE date <= " + last + ") TO STDOUT");
    for (const std::string& sql : copies) {
        PGresult* r = PQexec(c, sql.c_str());
        if (PQresultStatus(r) != PGRES_COPY_OUT) {
            std::fprintf(stderr, "%s", PQerrorMessage(c));
            std::exit(1);
        }
        PQclear(r);
        char* buf = nullptr;
        // PQgetCopyData waits for a row and returns its length; a negative value, for the end or
        // an error, stops the loop. The buffer it hands over belongs to the caller. The results
        // left after the data must be read until null before the connection takes the next
        // statement.
        int n;
        while ((n = PQgetCopyData(c, &buf, 0)) > 0) {
            // Added to what the caller passes in, so it has to start at zero for the figure of one
            // run.
            bytes += n;
            PQfreemem(buf);
        }
        while ((r = PQgetResult(c)) != nullptr) PQclear(r);
    }
    double s = Seconds(t0);
    PQfinish(c);
    return s;
}

// Statements the writer sends for `count` invoices, counted from the client's protocol trace.
long Statements(pqxx::connection& conn, const std::vector<ProtocolDocument>& docs, const std::string& path) {
    const std::string tracePath = path + ".trace";
    FILE* trace = std::fopen(tracePath.c_str(), "w");
    conn.trace(trace);
    CreateProtocolFile(conn, path, docs, false, ProtocolExportOptions{});
    // Tracing ends before the stream is closed, and the stream is closed before the file is read,
    // so that the count sees the whole trace.
    conn.trace(nullptr);
    std::fclose(trace);
    std::ifstream in(tracePath);
    long n = 0;
    // An execution with parameters shows as one Bind, whether or not its statement was prepared
    // earlier, and a plain one as one Query. Parse and Sync are not counted, so the result is
    // statements and not round trips.
    for (std::string line; std::getline(in, line);)
        if (line.find("\tF\t") != std::string::npos &&
            (line.find("\tQuery\t") != std::string::npos || line.find("\tBind\t") != std::string::npos))
            ++n;
    std::remove(tracePath.c_str());
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("ZMT_TEST_PG")) {
        std::fprintf(stderr, "ZMT_TEST_PG is not set\n");
        return 1;
    }
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const std::string path = folder + "/protocol_create_bench.zmt";
    // The first size also serves the statement count and the last one sets how much is seeded, so
    // the list must stay in rising order.
    const int sizes[] = {1000, 2500, 5000};

    const std::string db = testsupport::UniqueDatabaseName();
    testsupport::CreateCompanyDatabase(db);
    const std::string connString = testsupport::ServiceConnStringFor(db);
    int rc = 0;
    // The connection lives inside the try block, so it is closed before the database is dropped,
    // after an exception as well.
    try {
        pqxx::connection conn(connString);
        Seed(conn, sizes[2]);
        for (const Kind* k : {&kInvoices, &kBankIncomes}) {
            long statements = Statements(conn, Documents(conn, *k, sizes[0]), path);
            std::printf("%s: statements per document (%d documents): %.2f\n", k->name, sizes[0],
                        static_cast<double>(statements) / sizes[0]);
            std::printf("%8s %10s %12s %10s %12s %8s %10s\n", "docs", "write s", "file MB", "COPY s", "COPY MB", "ratio",
                        "goal s");
            double previous = 0;
            for (int n : sizes) {
                // Incomes start at 2,500. As previous is still 0 then, that line prints no growth
                // factor.
                if (k == &kBankIncomes && n == sizes[0]) continue;
                // Listed before the clock starts, so the write time covers the writing of the
                // protocol alone.
                std::vector<ProtocolDocument> docs = Documents(conn, *k, n);
                auto t0 = std::chrono::steady_clock::now();
                CreateProtocolFile(conn, path, docs, false, ProtocolExportOptions{});
                double write = Seconds(t0);
                struct stat st {};
                stat(path.c_str(), &st);
                long copyBytes = 0;
                double copy = CopyTime(connString, *k, n, copyBytes);
                // The goal is ten times the COPY time plus two seconds: a COPY of 0.15 s gives
                // 3.50.
                std::printf("%8d %10.3f %12.1f %10.3f %12.1f %8.1f %10.2f", n, write, st.st_size / 1e6, copy,
                            copyBytes / 1e6, write / copy, 10 * copy + 2);
                // Time that grows in step with the documents shows x2.50 from 1,000 to 2,500 and
                // x2.00 from 2,500 to 5,000; clearly larger factors mean that the cost per
                // document rises.
                if (previous > 0) std::printf("   x%.2f the previous size", write / previous);
                std::printf("\n");
                previous = write;
            }
        }
        std::remove(path.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        rc = 1;
    }
    testsupport::DropDatabase(db);
    return rc;
}
