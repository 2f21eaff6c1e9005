// Containers assembled byte by byte from the format description, compared with what the
// engine writes, and read by the engine.
#include "oldformat/record.h"
#include "oldformat/record_table.h"
#include "tests/oldformat/independent_reader.h"
#include "tests/oldformat/test_util.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace oftest;

namespace {

// Table 23101 "FixingValRate": dateCurRate (date), codeVal (text of capacity 4), currentRate
// (double); 100 records of 16 bytes per block.
TEST(GoldenTest, FreshContainerWithOneRecord) {
    TempDir dir;
    std::string path = dir.File("one.zmt");
    {
        CFile file(path.c_str(), kCreate);
        CRecordTable table(file, 23101);
        CRecord r(table.GetRecordLayout());
        r.SetInt("dateCurRate", 0x01020304);
        r.SetText("codeVal", "\xD2\xFF\xE2");  // Т, я, в in Windows-1251
        r.SetDouble("currentRate", 1.0);
        table.Write(r.Data());
        table.Close();
        file.Close();
    }

    std::vector<uint8_t> want(1996, 0);
    // Directory header at 0: table 1, first block at 20, no free block.
    PutBE16(want, 0, 1);
    PutBE32(want, 2, 20);
    // The table's header at 10: table 23101, first block at 388.
    PutBE16(want, 10, 23101);
    PutBE32(want, 12, 388);
    // Directory block at 20 (8 + 10 x 36 bytes): no next, one record: name, header position.
    PutBE32(want, 24, 1);
    want[28] = 13;
    std::memcpy(&want[29], "FixingValRate", 13);
    PutBE32(want, 28 + 32, 10);
    // The table's block at 388 (8 + 100 x 16 bytes).
    PutBE32(want, 392, 1);
    PutBytes(want, 396, {0x01, 0x02, 0x03, 0x04,                            // date, big-endian
                         0x03, 0x92, 0xDF, 0xE2,                            // text in Mac OS Cyrillic
                         0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // 1.0, big-endian
    EXPECT_EQ(ReadBytes(path), want);

    // And back: the engine returns the memory form, the independent reader the same bytes.
    CFile file(path.c_str(), kReadWrite);
    CRecordTable table(file, 23101);
    CRecord r(table.GetRecordLayout());
    ASSERT_EQ(table.ReadNext(r.Data()), 1);
    EXPECT_EQ(r.GetInt("dateCurRate"), 0x01020304);
    EXPECT_EQ(r.GetText("codeVal"), "\xD2\xFF\xE2");
    EXPECT_EQ(r.GetTextUtf8("codeVal"), "Тяв");
    EXPECT_EQ(r.GetDouble("currentRate"), 1.0);
    EXPECT_EQ(table.ReadNext(r.Data()), 0);
    table.Close();
    file.Close();
    EXPECT_EQ(ReadBytes(path).size(), 1996u) << "reading must not grow the file";

    testreader::Container c(ReadBytes(path));
    auto tables = c.Directory();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables["FixingValRate"], 10u);
    auto rf = c.Read(10, 16, 100);
    EXPECT_EQ(rf.tableId, 23101);
    ASSERT_EQ(rf.records.size(), 1u);
    EXPECT_EQ(testreader::MacText(rf.records[0].data() + 4), "\xD2\xFF\xE2");
}

// Table 7000 "Stock" (stockCode 12, name 32, mol 32; 5 per block, split 1) written by hand with
// its chain out of physical order and a free block, as an older writer may leave it.
std::vector<uint8_t> HandMadeStock() {
    const uint32_t header = 388, x = 398, y = 786, freeBlock = 1174, end = 1562;
    std::vector<uint8_t> f(end, 0);
    PutBE16(f, 0, 1);
    PutBE32(f, 2, 20);
    PutBE32(f, 24, 1);
    f[28] = 5;
    std::memcpy(&f[29], "Stock", 5);
    PutBE32(f, 60, header);

    PutBE16(f, header, 7000);
    PutBE32(f, header + 2, y);
    PutBE32(f, header + 6, freeBlock);
    auto record = [&](uint32_t at, int code) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d", code);
        f[at] = 2;
        f[at + 1] = static_cast<uint8_t>(text[0]);
        f[at + 2] = static_cast<uint8_t>(text[1]);
        PutBytes(f, at + 12, {5, 0x91, 0xEA, 0xEB, 0xE0, 0xE4});  // "Склад" in Mac OS Cyrillic
    };
    PutBE32(f, y, x);  // first in key order, second on disk
    PutBE32(f, y + 4, 5);
    for (int i = 0; i < 5; ++i) record(y + 8 + 76 * i, i + 1);
    PutBE32(f, x, 0);
    PutBE32(f, x + 4, 5);
    for (int i = 0; i < 5; ++i) record(x + 8 + 76 * i, i + 6);
    PutBE32(f, freeBlock, 0);
    return f;
}

TEST(GoldenTest, EngineReadsChainsOutOfOrderAndReusesFreeBlocks) {
    TempDir dir;
    std::string path = dir.File("stock.zmd");
    WriteBytes(path, HandMadeStock());
    {
        CFile file(path.c_str(), kReadWrite);
        CRecordTable table(file, 7000);
        CRecord r(table.GetRecordLayout());
        for (int i = 1; i <= 10; ++i) {
            ASSERT_EQ(table.ReadNext(r.Data()), 1);
            char want[16];
            std::snprintf(want, sizeof want, "%02d", i);
            EXPECT_EQ(r.GetText("stockCode"), want);
            EXPECT_EQ(r.GetText("name"), "\xD1\xEA\xEB\xE0\xE4");
        }
        EXPECT_EQ(table.ReadNext(r.Data()), 0);

        // Both blocks are full: the 11th record needs a new block, which comes off the free list.
        r.Clear();
        r.SetText("stockCode", "11");
        table.Write(r.Data());
        table.Close();
        file.Close();
    }
    std::vector<uint8_t> bytes = ReadBytes(path);
    EXPECT_EQ(bytes.size(), 1562u) << "a free block is reused, the file does not grow";
    testreader::Container c(bytes);
    auto rf = c.Read(388, 76, 5);
    EXPECT_EQ(rf.blocks, (std::vector<uint32_t>{786, 398, 1174}));
    EXPECT_EQ(rf.counts, (std::vector<uint32_t>{5, 5, 1}));
    EXPECT_TRUE(rf.freeBlocks.empty());
    EXPECT_EQ(testreader::MacText(rf.records.back().data()), "11");
}

}  // namespace
