// The whole-container check first, on crafted 64 MiB files: a free list of entries 4 bytes
// apart (refused at its second entry) and the longest free list of disjoint blocks that fits
// (read whole); time and the growth of the process's peak memory. Then
// the record engine against plain file I/O of the same bytes, in one run: invoice item
// records (table 7705, 80 bytes) written in random key order and in ascending key order into
// new containers, read back in key order, and looked up one by one in random order; beside
// them a plain sequential write and read of records x record size bytes. Each engine time is
// also given as a ratio: plain time / engine time (1 = as fast as plain I/O). Last, the way a
// protocol is written: a table opened and closed again per document. The digest of each
// container's bytes shows that two engine versions wrote the same files.
// Usage: oldformat_bench [records] [folder]
#include "oldformat/container_check.h"
#include "oldformat/container_format.h"
#include "oldformat/record.h"
#include "oldformat/record_table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void Fill(CRecord& r, int i) {
    char text[32];
    r.Clear();
    r.SetInt("date", 3000000000u + static_cast<uint32_t>(i / 50) * 86400u);
    std::snprintf(text, sizeof text, "F%07d", i / 10);
    r.SetText("invoiceNumber", text);
    std::snprintf(text, sizeof text, "A%05d", i % 997);
    r.SetText("articleCode", text);
    r.SetText("stockCode", "S1");
    r.SetInt("rowNumber", i % 10);
    r.SetDouble("quantity", i * 0.5);
}

// Writes the records in the given order into a new container; seconds.
double WriteAll(const std::string& path, const std::vector<int>& order, size_t& recordSize) {
    std::remove(path.c_str());
    auto t0 = Clock::now();
    CFile file(path.c_str(), CFile::modeReadWrite | CFile::modeCreate);
    CRecordTable items(file, 7705);
    CRecord r(items.GetRecordLayout());
    recordSize = r.Size();
    for (int i : order) {
        Fill(r, i);
        items.Write(r.Data());
    }
    items.Close();
    file.Close();
    return Seconds(t0);
}

uint64_t Digest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint64_t h = 1469598103934665603ull;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) h = (h ^ static_cast<uint8_t>(*it)) * 1099511628211ull;
    return h;
}

// A container of one stock record, then `bytes` of the stocks' free list: entries `step` bytes
// apart, each linked to the next (a stock block takes 388 bytes).
void CraftFreeList(const std::string& path, uint32_t bytes, uint32_t step) {
    std::remove(path.c_str());
    CFile file(path.c_str(), CFile::modeReadWrite | CFile::modeCreate);
    {
        CRecordTable stocks(file, 7000);
        CRecord r(stocks.GetRecordLayout());
        r.SetText("stockCode", "S1");
        stocks.Write(r.Data());
        stocks.Close();
    }
    const auto start = static_cast<uint32_t>(file.GetLength());
    // In chunks of 1 MiB (a multiple of both steps), so the peak memory shows the check's own.
    const uint32_t chunk = 388u * 4u * 676u;
    std::vector<uint8_t> list(chunk);
    file.Seek(start, CFile::begin);
    for (uint32_t from = 0; from < bytes + 388; from += chunk) {
        std::fill(list.begin(), list.end(), 0);
        for (uint32_t at = from; at < from + chunk && at + step <= bytes; at += step)
            oldformat::StoreBE32(&list[at - from], at + 2 * step <= bytes ? start + at + step : 0);
        file.Write(list.data(), static_cast<UINT>(list.size()));
    }
    uint8_t head[4];
    oldformat::StoreBE32(head, start);
    file.Seek(10 + oldformat::kHeaderFreeList, CFile::begin);  // the stocks' header follows the directory's
    file.Write(head, 4);
    file.Close();
}

long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void CheckCrafted(const std::string& path, uint32_t step, const char* what) {
    CraftFreeList(path, 64u << 20, step);
    const long before = PeakKiB();
    double best = 1e9;
    std::string outcome;
    for (int run = 0; run < 3; ++run) {
        CFile file(path.c_str(), CFile::modeRead);
        auto t0 = Clock::now();
        try {
            ValidateContainer(file);
            outcome = "passes";
        } catch (const CFileException& e) {
            outcome = e.what();
        }
        best = std::min(best, Seconds(t0));
    }
    std::printf("%-40s %8.4f s, peak memory +%ld KiB: %s\n", what, best, PeakKiB() - before, outcome.c_str());
    std::remove(path.c_str());
}

void Line(const char* what, double seconds, int n, double plain) {
    std::printf("%-40s %8.4f s %10.0f records/s  %6.3fx plain\n", what, seconds, n / seconds, plain / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    const std::string random = folder + "/oldformat_bench_random.zmt";
    const std::string ascending = folder + "/oldformat_bench_ascending.zmt";
    const std::string plain = folder + "/oldformat_bench.raw";

    CheckCrafted(folder + "/oldformat_bench_crafted.zmd", 4, "64 MiB free list, entries 4 bytes apart:");
    CheckCrafted(folder + "/oldformat_bench_crafted.zmd", 388, "64 MiB free list of disjoint blocks:");

    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::vector<int> sorted = order;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));

    size_t recordSize = 0;
    const double randomWrite = WriteAll(random, order, recordSize);
    const double ascendingWrite = WriteAll(ascending, sorted, recordSize);

    // Reads: the best of three runs, each on a freshly opened file (chains read again).
    int read = 0;
    double keyOrderRead = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto t0 = Clock::now();
        read = 0;
        CFile file(random.c_str(), CFile::modeRead);
        CRecordTable items(file, 7705, TableAccess::kReadOnly);
        std::vector<uint8_t> r(items.RecordSize());
        while (items.ReadNext(r.data())) ++read;
        keyOrderRead = std::min(keyOrderRead, Seconds(t0));
        std::printf("  key-order read run %d: %.4f s\n", run + 1, Seconds(t0));
    }

    // The whole-container check of the same file.
    double check = 1e9;
    for (int run = 0; run < 3; ++run) {
        CFile file(random.c_str(), CFile::modeRead);
        auto t0 = Clock::now();
        ValidateContainer(file);
        check = std::min(check, Seconds(t0));
    }

    int found = 0;
    double lookups = 0;
    {
        CFile file(random.c_str(), CFile::modeRead);
        CRecordTable items(file, 7705, TableAccess::kReadOnly);
        CRecord r(items.GetRecordLayout());
        items.ReadNext(r.Data());  // the chain is read on opening; one block in memory
        auto t0 = Clock::now();
        for (int i : order) {
            Fill(r, i);
            found += items.MainFile().Find(r.Data()) > 0;
        }
        lookups = Seconds(t0);
    }

    // How a protocol is written: per document the extra-column table (3050, 846 bytes) is
    // opened, given its records under ascending keys, and closed again.
    const int documents = n / 50;
    const int perDocument = 25;
    auto t1 = Clock::now();
    {
        const std::string protocol = folder + "/oldformat_bench_protocol.zmt";
        std::remove(protocol.c_str());
        CFile file(protocol.c_str(), CFile::modeReadWrite | CFile::modeCreate);
        int key = 0;
        for (int d = 0; d < documents; ++d) {
            CRecordTable uni(file, 3050);
            CRecord r(uni.GetRecordLayout());
            for (int k = 0; k < perDocument; ++k) {
                r.Clear();
                r.SetInt("key", key++);
                r.SetText("tablename", "invoiceitem");
                r.SetText("colname", "nodiscount");
                r.SetText("strwhere", "date='2024-03-01' AND invoicenumber=123 AND rownumber=" + std::to_string(k));
                r.SetInt("valkind", 1);
                r.SetDouble("fvalue", k);
                uni.Write(r.Data());
            }
            uni.Close();
        }
        file.Close();
        std::remove(protocol.c_str());
    }
    const double protocolWrite = Seconds(t1);

    // The same bytes with plain sequential file I/O.
    std::vector<char> buffer(recordSize * static_cast<size_t>(n), 'x');
    auto t0 = Clock::now();
    {
        FILE* f = std::fopen(plain.c_str(), "wb");
        if (!f || std::fwrite(buffer.data(), 1, buffer.size(), f) != buffer.size()) return 1;
        std::fclose(f);
    }
    const double plainWrite = Seconds(t0);
    t0 = Clock::now();
    {
        FILE* f = std::fopen(plain.c_str(), "rb");
        if (!f || std::fread(buffer.data(), 1, buffer.size(), f) != buffer.size()) return 1;
        std::fclose(f);
    }
    const double plainRead = Seconds(t0);

    std::printf("records: %d of %zu bytes (read back %d, found %d)\n", n, recordSize, read, found);
    Line("record table write, random key order:", randomWrite, n, plainWrite);
    Line("record table write, ascending keys:", ascendingWrite, n, plainWrite);
    Line("record table read, key order:", keyOrderRead, n, plainRead);
    Line("record file lookups, random order:", lookups, n, plainRead);
    Line("whole-container check:", check, n, plainRead);
    std::printf("%-40s %8.4f s  (%d documents x %d records, table opened per document)\n",
                "protocol pattern, extra-column table:", protocolWrite, documents, perDocument);
    std::printf("%-40s %8.4f s\n", "plain file write of the same bytes:", plainWrite);
    std::printf("%-40s %8.4f s\n", "plain file read of the same bytes:", plainRead);
    std::printf("digest of the random-order file:    %016llx\n", static_cast<unsigned long long>(Digest(random)));
    std::printf("digest of the ascending file:       %016llx\n", static_cast<unsigned long long>(Digest(ascending)));
    std::remove(plain.c_str());
    std::remove(random.c_str());
    std::remove(ascending.c_str());
    return read == n && found == n ? 0 : 1;
}
