// Writes 100,000 invoice item records (table 7705, 80 bytes) in random key order into a new
// container and reads them back in key order; beside it, the time to write and read the same
// number of bytes sequentially with plain file I/O, measured in the same run.
// Usage: oldformat_bench [records] [folder]
#include "oldformat/record.h"
#include "oldformat/record_table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    const std::string path = folder + "/oldformat_bench.zmt";
    const std::string plain = folder + "/oldformat_bench.raw";

    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));

    std::remove(path.c_str());
    size_t recordSize = 0;
    auto t0 = std::chrono::steady_clock::now();
    {
        CFile file(path.c_str(), CFile::modeReadWrite | CFile::modeCreate);
        CRecordTable items(file, 7705);
        CRecord r(items.GetRecordLayout());
        recordSize = r.Size();
        char text[32];
        for (int i : order) {
            r.Clear();
            r.SetInt("date", 3000000000u + static_cast<uint32_t>(i / 50) * 86400u);
            std::snprintf(text, sizeof text, "F%07d", i / 10);
            r.SetText("invoiceNumber", text);
            std::snprintf(text, sizeof text, "A%05d", i % 997);
            r.SetText("articleCode", text);
            r.SetText("stockCode", "S1");
            r.SetInt("rowNumber", i % 10);
            r.SetDouble("quantity", i * 0.5);
            items.Write(r.Data());
        }
        items.Close();
        file.Close();
    }
    double write = Seconds(t0);

    t0 = std::chrono::steady_clock::now();
    int read = 0;
    {
        CFile file(path.c_str(), CFile::modeReadWrite);
        CRecordTable items(file, 7705);
        std::vector<uint8_t> r(items.RecordSize());
        while (items.ReadNext(r.data())) ++read;
        items.Close();
    }
    double readBack = Seconds(t0);

    // The same bytes with plain sequential file I/O.
    std::vector<char> buffer(recordSize * static_cast<size_t>(n), 'x');
    t0 = std::chrono::steady_clock::now();
    {
        FILE* f = std::fopen(plain.c_str(), "wb");
        if (!f || std::fwrite(buffer.data(), 1, buffer.size(), f) != buffer.size()) return 1;
        std::fclose(f);
    }
    double plainWrite = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    {
        FILE* f = std::fopen(plain.c_str(), "rb");
        if (!f || std::fread(buffer.data(), 1, buffer.size(), f) != buffer.size()) return 1;
        std::fclose(f);
    }
    double plainRead = Seconds(t0);
    std::remove(plain.c_str());
    std::remove(path.c_str());

    std::printf("records: %d of %zu bytes (read back %d)\n", n, recordSize, read);
    std::printf("record table write, random key order: %.3f s, %.0f records/s\n", write, n / write);
    std::printf("record table read, key order:         %.3f s, %.0f records/s\n", readBack, n / readBack);
    std::printf("plain file write of the same bytes:   %.4f s\n", plainWrite);
    std::printf("plain file read of the same bytes:    %.4f s\n", plainRead);
    return read == n ? 0 : 1;
}
