// Converts an old company file of about 100,000 records across the big tables into a new
// company database on a real server, and beside it, in the same run, COPYs the same rows
// (taken from the converted database) into the same tables of another new company database.
// Twice: the plain company, and one with a table of 15,000 articles (a third of them with
// article bills) and packaging rows for 3% of its records. Each figure is the best of three
// runs. Then the packaging rows alone (5,000 of them) beside 5,000 and 15,000 articles, and
// the two tables with key checks (17100 fixed prices, 7315 customer additional data) alone at
// 20,000 and 40,000 records, to show the growth.
// Usage: ZMT_TEST_PG='host=... user=postgres ...' conversion_bench [records] [folder]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <pqxx/pqxx>
#include <pqxx/tablereader>
#include <pqxx/tablewriter>

// libpqxx 6 marks its raw COPY reader and writer deprecated; their successors are typed.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "conversion/convert_engine.h"
#include "platform/win/file.h"
#include "tests/support/oldformat_raw_writer.h"
#include "tests/support/pg_fixture.h"
#include "tests/support/template_db.h"

using testsupport::OldFormatBuilder;

namespace {

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

std::string Code(const char* prefix, long n) { return prefix + std::to_string(n); }

// Packaging rows spread over the four packaging tables, their articles spread over `articles`.
void AddPackaging(OldFormatBuilder& b, long rows, long articles, uint32_t day) {
    const int16_t tables[] = {15000, 15003, 15100, 15103};
    for (long i = 0; i < rows; ++i) {
        const int16_t t = tables[i % 4];
        const bool purchase = t < 15100;
        b.Add(t, {{"date", day + static_cast<uint32_t>(i / 8) * 60},
                  {purchase ? "purchaseNumber" : "invoiceNumber", Code(purchase ? "P" : "", i / 8)},
                  {"articleCode", Code("A", (i * 7919) % articles)}, {"stockCode", "1"}, {"rowNumber", i % 8 + 1},
                  {"quantity", 1.0}, {purchase ? "purchasePrice" : "salePrice", 0.5}});
    }
}

// Shares of the records: articles, customers, journal rows, entries, invoices, invoice items,
// purchase items; with packaging, 15,000 articles (bills for every third) and 3% packaging rows
// in the four packaging tables instead of as many invoice items.
OldFormatBuilder BigCompany(long records, bool packaging) {
    OldFormatBuilder b;
    const long articles = packaging ? 15000 : records / 20, customers = records / 50, hron = records / 5,
               items = records / 10, invoices = records / 10, purchaseItems = records * 13 / 100,
               packagingRows = packaging ? records * 3 / 100 : 0, bills = packaging ? articles / 3 : 0;
    const long invoiceItems =
        records - articles - customers - hron - items - invoices - purchaseItems - packagingRows - bills;
    const uint32_t day = testsupport::Seconds1904(2023, 1, 2);
    b.Add(7000, {{"stockCode", "1"}, {"name", "Склад"}});
    for (long i = 0; i < articles; ++i)
        b.Add(7100, {{"articleCode", Code("A", i)}, {"name", "Стока " + std::to_string(i)}, {"measure", "бр"},
                     {"sellPrice1", 1.5 + i}, {"vat", i % 4 ? 20.0 : 0.0}});
    for (long i = 0; i < bills; ++i) b.Add(7120, {{"articleCode", Code("A", i * 3)}, {"salesBill", "702"}});
    for (long i = 0; i < customers; ++i)
        b.Add(7300, {{"customerCode", Code("C", i)}, {"name", "Клиент " + std::to_string(i)}, {"city", "София"}});
    for (long i = 0; i < hron; ++i)
        b.Add(1205, {{"date", day + static_cast<uint32_t>(i / 4) * 60}, {"number", i / 4}, {"bill", "501"},
                     {"rowNumber", i % 4}, {"sum", 10.25 * (i % 7)}, {"partName", "Партида"}});
    for (long i = 0; i < items; ++i)
        b.Add(1200, {{"date", day + static_cast<uint32_t>(i) * 60}, {"number", i}, {"text", "Операция"},
                     {"UserCode", 200}});
    for (long i = 0; i < invoices; ++i)
        b.Add(7700, {{"date", day + static_cast<uint32_t>(i) * 60}, {"invoiceNumber", Code("", i)}, {"stockCode", "1"},
                     {"customerCode", Code("C", i % customers)}, {"typeOfInvoice", 1}, {"sum", 100.0},
                     {"total", 120.0}, {"dateOfInvoice", day}, {"userCode", 200}});
    for (long i = 0; i < invoiceItems; ++i)
        b.Add(7705, {{"date", day + static_cast<uint32_t>(i % invoices) * 60}, {"invoiceNumber", Code("", i % invoices)},
                     {"articleCode", Code("A", i % articles)}, {"stockCode", "1"}, {"rowNumber", i / invoices + 1},
                     {"quantity", 2.0}, {"salePrice", 12.5}, {"vat", 20.0}, {"nettoSalePrice", 12.5}});
    for (long i = 0; i < purchaseItems; ++i)
        b.Add(7405, {{"date", day + static_cast<uint32_t>(i / 5) * 60}, {"purchaseNumber", Code("P", i / 5)},
                     {"articleCode", Code("A", i % articles)}, {"stockCode", "1"}, {"rowNumber", i % 5 + 1},
                     {"quantity", 3.0}, {"purchasePrice", 10.0}, {"vat", 20.0}, {"nettoPurchasePrice", 10.0}});
    AddPackaging(b, packagingRows, articles, day);
    return b;
}

// Packaging rows alone beside a table of articles.
OldFormatBuilder PackagingOnly(long rows, long articles) {
    OldFormatBuilder b;
    for (long i = 0; i < articles; ++i) b.Add(7100, {{"articleCode", Code("A", i)}, {"vat", i % 4 ? 20.0 : 0.0}});
    AddPackaging(b, rows, articles, testsupport::Seconds1904(2023, 1, 2));
    return b;
}

OldFormatBuilder KeyCheckTables(long records) {
    OldFormatBuilder b;
    for (long i = 0; i < records; ++i) {
        b.Add(17100, {{"articleCode", Code("A", i)}, {"fixedPrice", 1.25 * i}});
        b.Add(7315, {{"customerCode", Code("C", i)}, {"#2", "4531"}});
    }
    return b;
}

struct Database {
    std::string name = testsupport::UniqueDatabaseName();
    Database() {
        testsupport::CreateCompanyDatabase(name);
        pqxx::connection c(testsupport::ServiceConnStringFor(name));
        pqxx::work tx(c);
        tx.exec("INSERT INTO users (usercode,username,office,spassword,userposition,name) VALUES "
                "(200,'admin','','x',1,'admin');");
        tx.commit();
    }
    ~Database() { testsupport::DropDatabase(name); }
    std::string ConnString() const { return testsupport::ServiceConnStringFor(name); }
};

// Seconds per table (its rows and the migrations after it), for the slowest ones.
struct TableTimes : ConvertObserver {
    std::vector<std::pair<double, int16_t>> times;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    int16_t current = 0;
    void OnTable(int, int, int16_t id) override { Mark(id); }
    void Mark(int16_t next) {
        if (current) times.emplace_back(Seconds(last), current);
        last = std::chrono::steady_clock::now();
        current = next;
    }
};

// Seconds of one conversion of the file.
// Seconds of one conversion of the file; packaging, when given, receives the seconds of the
// four packaging tables (their rows and the migrations after them).
double Convert(const std::string& path, const Database& db, bool show = false, double* packaging = nullptr) {
    pqxx::connection c(db.ConnString());
    CFile file(path.c_str(), CFile::modeRead | CFile::shareExclusive);
    TableTimes quiet;
    ConvertOptions options;
    auto t0 = std::chrono::steady_clock::now();
    ConvertOldCompany(c, file, quiet, options);
    const double seconds = Seconds(t0);
    quiet.Mark(-1);  // the last table and the finishing steps
    if (packaging) {
        *packaging = 0;
        for (const auto& [time, id] : quiet.times)
            if (id == 15000 || id == 15003 || id == 15100 || id == 15103) *packaging += time;
    }
    if (show) {
        std::sort(quiet.times.rbegin(), quiet.times.rend());
        for (size_t i = 0; i < quiet.times.size() && i < 8; ++i)
            std::printf("  table %6d: %.2f s\n", quiet.times[i].second, quiet.times[i].first);
    }
    return seconds;
}

constexpr int kRuns = 3;

// Converts the file (best of kRuns), COPYs the converted rows into another new database (best
// of kRuns), and prints both and their ratio.
void CompareWithCopy(const std::string& path, long records) {
    Database converted;
    double convertSeconds = Convert(path, converted, true);
    for (int run = 1; run < kRuns; ++run) {
        Database again;
        convertSeconds = std::min(convertSeconds, Convert(path, again));
    }

    // The same rows, as the converted tables hold them, COPYed into the same tables.
    const std::vector<std::string> tables = {"article", "articlebills", "customer", "hron", "items", "invoice",
                                             "invoiceitem", "purchaseitem", "stockinfo"};
    std::vector<std::vector<std::string>> lines(tables.size());
    long rows = 0;
    {
        pqxx::connection c(converted.ConnString());
        pqxx::work tx(c);
        for (size_t i = 0; i < tables.size(); ++i) {
            pqxx::tablereader reader(tx, tables[i]);
            std::string line;
            while (reader.get_raw_line(line)) lines[i].push_back(line);
            reader.complete();
            rows += static_cast<long>(lines[i].size());
        }
    }
    double copySeconds = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        Database copied;
        pqxx::connection c(copied.ConnString());
        pqxx::work tx(c);
        auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < tables.size(); ++i) {
            pqxx::tablewriter writer(tx, tables[i]);
            for (const std::string& line : lines[i]) writer.write_raw_line(line);
            writer.complete();
        }
        tx.commit();
        copySeconds = std::min(copySeconds, Seconds(t0));
    }
    const double convertRate = rows / convertSeconds, copyRate = rows / copySeconds;
    std::printf("slowest tables of the first run above; best of %d runs below\n", kRuns);
    std::printf("conversion of %ld records (%ld rows): %.2f s, %.0f rows/s\n", records, rows, convertSeconds, convertRate);
    std::printf("COPY of the same rows:                  %.2f s, %.0f rows/s\n", copySeconds, copyRate);
    std::printf("conversion / COPY rows per second:      %.2fx (goal >= 0.25x)\n", convertRate / copyRate);
}

}  // namespace

int main(int argc, char** argv) {
    if (testsupport::ServerConnString().empty()) {
        std::fprintf(stderr, "set ZMT_TEST_PG to a PostgreSQL superuser connection string\n");
        return 2;
    }
    const long records = argc > 1 ? std::atol(argv[1]) : 100000;
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    const std::string path = folder + "/conversion_bench.zmd";
    testsupport::EnsureCompanyTemplate();

    // The machine may be shared: each figure is the best of three runs.
    for (bool packaging : {false, true}) {
        testsupport::WriteRawContainer(BigCompany(records, packaging)).Save(path);
        std::printf("%s\n", packaging ? "with 15,000 articles and 3% packaging rows:" : "without packaging rows:");
        CompareWithCopy(path, records);
    }

    // The packaging tables' own time, beside a third and the whole of the articles.
    double packagingSeconds[2] = {};
    for (int i = 0; i < 2; ++i) {
        const long articles = i ? 15000 : 5000;
        testsupport::WriteRawContainer(PackagingOnly(5000, articles)).Save(path);
        packagingSeconds[i] = 1e9;
        for (int run = 0; run < kRuns; ++run) {
            Database db;
            double seconds = 0;
            Convert(path, db, false, &seconds);
            packagingSeconds[i] = std::min(packagingSeconds[i], seconds);
        }
        std::printf("5,000 packaging rows beside %ld articles: %.2f s\n", articles, packagingSeconds[i]);
    }
    std::printf("growth 15,000 / 5,000 articles:         %.2fx (linear in rows: about 1x)\n",
                packagingSeconds[1] / packagingSeconds[0]);

    double keySeconds[2] = {};
    for (int i = 0; i < 2; ++i) {
        const long n = 20000L * (i + 1);
        testsupport::WriteRawContainer(KeyCheckTables(n)).Save(path);
        keySeconds[i] = 1e9;
        for (int run = 0; run < kRuns; ++run) {
            Database db;
            keySeconds[i] = std::min(keySeconds[i], Convert(path, db));
        }
        std::printf("key-check tables 17100 and 7315, %ld records each: %.2f s\n", n, keySeconds[i]);
    }
    std::printf("growth 40,000 / 20,000:                 %.2fx (goal <= 2.2x)\n", keySeconds[1] / keySeconds[0]);
    std::remove(path.c_str());
    return 0;
}
