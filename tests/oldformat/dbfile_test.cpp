// The record engine: splits, neighbours, the free list, cursors, clipping and write-back.
#include "oldformat/record.h"
#include "oldformat/record_table.h"
#include "tests/oldformat/independent_reader.h"
#include "tests/oldformat/test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace oftest;

namespace {

// Users (2452: 10 per block, split 3, key userCode) and stocks (7000: 5 per block, split 1, key
// stockCode, a counted string).
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { m_file = std::make_unique<CFile>(m_dir.File("c.zmt").c_str(), kCreate); }

    // The returned table can hold a changed block in memory, so close or destroy it before another
    // table object reads the same id.
    std::unique_ptr<CRecordTable> Open(int16_t id) { return std::make_unique<CRecordTable>(*m_file, id); }

    static void WriteUser(CRecordTable& t, int code) {
        CRecord r(t.GetRecordLayout());
        r.SetInt("userCode", code);
        r.SetText("userName", "u" + std::to_string(code));
        t.Write(r.Data());
    }
    // Zero-padded so that text order equals number order up to 99; without the padding "10" would
    // sort before "2".
    static std::string StockCode(int n) {
        char b[16];
        std::snprintf(b, sizeof b, "%02d", n);
        return b;
    }
    static void WriteStock(CRecordTable& t, int n, const std::string& name = "") {
        CRecord r(t.GetRecordLayout());
        r.SetText("stockCode", StockCode(n));
        r.SetText("name", name);
        t.Write(r.Data());
    }
    static void DeleteStock(CRecordTable& t, int n) {
        CRecord r(t.GetRecordLayout());
        r.SetText("stockCode", StockCode(n));
        t.Delete(r.Data());
    }
    static std::vector<uint32_t> Counts(CRecordTable& t) {
        std::vector<uint32_t> out;
        for (auto& b : t.MainFile().Blocks()) out.push_back(b.count);
        return out;
    }
    // All records' key text (stocks) or number (users), in read order.
    static std::vector<std::string> Keys(CRecordTable& t) {
        std::vector<std::string> out;
        CRecord r(t.GetRecordLayout());
        // Earlier reads may have left the cursor anywhere, so start at the front. Afterwards the
        // cursor stands at the end.
        t.Rewind();
        while (t.ReadNext(r.Data()))
            out.push_back(t.TableId() == 7000 ? r.GetText("stockCode") : std::to_string(r.GetInt("userCode")));
        return out;
    }
    static std::vector<std::string> StockRange(int from, int to) {
        std::vector<std::string> v;
        for (int i = from; i <= to; ++i) v.push_back(StockCode(i));
        return v;
    }

    TempDir m_dir;
    // Declared after m_dir, so it is destroyed first and the file is closed before its directory
    // object goes.
    std::unique_ptr<CFile> m_file;
};

TEST_F(EngineTest, AscendingWritesSplitByTheSplitCount) {
    auto users = Open(2452);
    // The eleventh user finds the block full. With a split count of 3 the new block ends up with
    // three records, the new one included: 1 to 8 stay, 9 to 11 are in the second block.
    for (int i = 1; i <= 11; ++i) WriteUser(*users, i);
    EXPECT_EQ(Counts(*users), (std::vector<uint32_t>{8, 3}));
    WriteUser(*users, 12);
    EXPECT_EQ(Counts(*users), (std::vector<uint32_t>{8, 4}));

    auto stocks = Open(7000);
    // With a split count of 1 the new record goes alone into the new block, so ascending keys
    // leave full blocks behind.
    for (int i = 1; i <= 11; ++i) WriteStock(*stocks, i);
    EXPECT_EQ(Counts(*stocks), (std::vector<uint32_t>{5, 5, 1}));
    EXPECT_EQ(Keys(*stocks), StockRange(1, 11));
}

TEST_F(EngineTest, ReplaceAndInsertBeforeEverything) {
    auto stocks = Open(7000);
    for (int i = 2; i <= 7; ++i) WriteStock(*stocks, i);
    WriteStock(*stocks, 4, "second");
    EXPECT_EQ(Keys(*stocks), StockRange(2, 7));
    WriteStock(*stocks, 1);
    auto counts = Counts(*stocks);
    // Key 01 belongs in front of the full block 02 to 06. Only the sum is checked, so the test
    // does not depend on how many records move to the second block.
    EXPECT_EQ(counts[0] + counts[1], 7u);
    EXPECT_EQ(Keys(*stocks), StockRange(1, 7));
    CRecord r(stocks->GetRecordLayout());
    r.SetText("stockCode", StockCode(4));
    // Find leaves the record it found in RecordBuffer, so the copy below needs a result above 0.
    ASSERT_GT(stocks->MainFile().Find(r.Data()), 0u);
    std::memcpy(r.Data(), stocks->MainFile().RecordBuffer(), r.Size());
    EXPECT_EQ(r.GetText("name"), "second");
}

TEST_F(EngineTest, SplitMovesRecordsToAPreviousOrNextBlockWithRoom) {
    {
        auto stocks = Open(7000);
        for (int i = 1; i <= 6; ++i) WriteStock(*stocks, i);  // [1..5] [6]
        DeleteStock(*stocks, 1);                               // [2..5] [6]
        for (int i = 7; i <= 10; ++i) WriteStock(*stocks, i);  // [2..5] [6..10]
        WriteStock(*stocks, 11);  // the full second block gives its first record to the first
        EXPECT_EQ(Counts(*stocks), (std::vector<uint32_t>{5, 5}));
        EXPECT_EQ(Keys(*stocks), StockRange(2, 11));
        CRecord r(stocks->GetRecordLayout());
        // The block's bytes begin with its first record. 06 has moved to the first block, which
        // leaves 07 in front here.
        std::memcpy(r.Data(), stocks->MainFile().Blocks()[1].records.data(), r.Size());
        EXPECT_EQ(r.GetText("stockCode"), StockCode(7));
    }
    TempDir dir;
    CFile file(dir.File("next.zmt").c_str(), kCreate);
    CRecordTable stocks(file, 7000);
    for (int i = 1; i <= 6; ++i) WriteStock(stocks, i);  // [1..5] [6]
    WriteStock(stocks, 0);  // the full first block gives its last record to the next one
    EXPECT_EQ(Counts(stocks), (std::vector<uint32_t>{5, 2}));
    EXPECT_EQ(Keys(stocks), StockRange(0, 6));
    CRecord r(stocks.GetRecordLayout());
    std::memcpy(r.Data(), stocks.MainFile().Blocks()[1].records.data(), r.Size());
    EXPECT_EQ(r.GetText("stockCode"), StockCode(5));
}

TEST_F(EngineTest, EmptiedBlockGoesOnTheFreeListAndIsReused) {
    auto stocks = Open(7000);
    for (int i = 1; i <= 6; ++i) WriteStock(*stocks, i);
    uint32_t second = stocks->MainFile().Blocks()[1].position;
    DeleteStock(*stocks, 6);
    EXPECT_EQ(Counts(*stocks), (std::vector<uint32_t>{5}));
    stocks->Close();
    // The independent reader works from the file's bytes, so the table's pending data and the
    // file's buffers must be written out first.
    m_file->Flush();
    ULONGLONG length = m_file->GetLength();
    {
        testreader::Container c(ReadBytes(m_dir.File("c.zmt")));
        auto rf = c.Read(stocks->MainFile().HeaderPosition(), 76, 5);
        EXPECT_EQ(rf.freeBlocks, (std::vector<uint32_t>{second}));
    }
    // The new table is built before the old one is destroyed, so the Close above must already have
    // written the old one's changes.
    stocks = Open(7000);
    WriteStock(*stocks, 7);
    // The same position and an unchanged file length show that the freed block was taken again and
    // no new one was appended.
    EXPECT_EQ(stocks->MainFile().Blocks()[1].position, second);
    EXPECT_EQ(m_file->GetLength(), length);
    EXPECT_EQ(Keys(*stocks), (std::vector<std::string>{"01", "02", "03", "04", "05", "07"}));

    // Deleting every record frees every block; the record file then reads as empty.
    for (int i : {1, 2, 3, 4, 5, 7}) DeleteStock(*stocks, i);
    EXPECT_EQ(stocks->MainFile().BlockCount(), 0u);
    EXPECT_TRUE(Keys(*stocks).empty());
    WriteStock(*stocks, 9);
    EXPECT_EQ(Keys(*stocks), (std::vector<std::string>{"09"}));
    // Both blocks were on the free list, so one of them serves the new record without growing the
    // file.
    EXPECT_EQ(m_file->GetLength(), length);
}

TEST_F(EngineTest, CursorAtTheEndAndOnAnEmptyFile) {
    auto stocks = Open(7000);
    CRecord r(stocks->GetRecordLayout());
    r.SetText("stockCode", "01");
    EXPECT_FALSE(stocks->MainFile().Seek(r.Data()));
    EXPECT_EQ(stocks->ReadNext(r.Data()), 0);
    for (int i = 1; i <= 7; ++i) WriteStock(*stocks, i);
    stocks->Rewind();
    int n = 0;
    while (stocks->ReadNext(r.Data())) ++n;
    EXPECT_EQ(n, 7);
    // No stored record has the key zz, so a ReadNext that filled the buffer at the end would show
    // in the comparison.
    r.SetText("stockCode", "zz");
    std::vector<uint8_t> before(r.Data(), r.Data() + r.Size());
    EXPECT_EQ(stocks->ReadNext(r.Data()), 0);
    // A second call at the end must give the same result: the cursor does not wrap to the start.
    EXPECT_EQ(stocks->ReadNext(r.Data()), 0);
    EXPECT_EQ(std::vector<uint8_t>(r.Data(), r.Data() + r.Size()), before) << "buffer unchanged at the end";
    stocks->Rewind();
    ASSERT_EQ(stocks->ReadNext(r.Data()), 1);
    EXPECT_EQ(r.GetText("stockCode"), "01");
}

TEST_F(EngineTest, OverlongLengthBytesAreClippedOnWriteAndRead) {
    auto stocks = Open(7000);
    CRecord r(stocks->GetRecordLayout());
    std::memset(r.Data(), 'A', r.Size());
    // A capacity includes the length byte, so 12 leaves 11 characters and 32 leaves 31. The three
    // fields fill the record: 12 + 32 + 32 = 76 bytes.
    r.Data()[0] = 200;   // stockCode, capacity 12
    r.Data()[12] = 255;  // name, capacity 32
    r.Data()[44] = 255;  // mol, the last field, capacity 32
    stocks->Write(r.Data());
    stocks->Close();
    m_file->Flush();

    testreader::Container c(ReadBytes(m_dir.File("c.zmt")));
    auto rf = c.Read(stocks->MainFile().HeaderPosition(), 76, 5);
    ASSERT_EQ(rf.records.size(), 1u);
    EXPECT_EQ(rf.records[0][0], 11);
    EXPECT_EQ(rf.records[0][12], 31);
    EXPECT_EQ(rf.records[0][44], 31);

    // A length byte damaged on disk reads back clipped as well.
    std::vector<uint8_t> bytes = ReadBytes(m_dir.File("c.zmt"));
    // The first record starts behind the 8-byte block header, and mol's length byte is at offset
    // 44 in it.
    bytes[rf.blocks[0] + 8 + 44] = 0xFF;
    WriteBytes(m_dir.File("d.zmt"), bytes);
    CFile damaged(m_dir.File("d.zmt").c_str(), kReadWrite);
    CRecordTable again(damaged, 7000);
    CRecord back(again.GetRecordLayout());
    ASSERT_EQ(again.ReadNext(back.Data()), 1);
    EXPECT_EQ(back.Data()[44], 31);
    EXPECT_EQ(back.GetText("mol"), std::string(31, 'A'));
}

TEST_F(EngineTest, PendingBlockIsWrittenByCloseOrNormalScopeExitButNotWhileUnwinding) {
    {
        auto stocks = Open(7000);
        WriteStock(*stocks, 1);  // the first block is written at once
        WriteStock(*stocks, 2);  // pending in memory
    }
    // A new table object reads from the file, so it sees 02 only if the first table's destructor
    // wrote the block.
    EXPECT_EQ(Keys(*Open(7000)), (std::vector<std::string>{"01", "02"}));
    try {
        auto stocks = Open(7000);
        // The block has room, so this record is only pending in memory when the exception destroys
        // the table, and it is dropped.
        WriteStock(*stocks, 3);
        throw std::runtime_error("writer failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Keys(*Open(7000)), (std::vector<std::string>{"01", "02"}));

    // Close reports a failing write instead of swallowing it.
    TempDir dir;
    std::string path = dir.File("ro.zmt");
    {
        CFile f(path.c_str(), kCreate);
        CRecordTable t(f, 7000);
        WriteStock(t, 1);
        t.Close();
    }
    CFile readOnly(path.c_str(), CFile::modeRead);
    CRecordTable t(readOnly, 7000);
    // Key 00 fits into the existing block, so this write stays in memory and succeeds. The
    // read-only file matters only when Close writes the block.
    WriteStock(t, 0);
    EXPECT_THROW(t.Close(), CFileException);
}

}  // namespace
