// What the engine keeps of an open container: the same bytes whatever the block cache holds,
// nothing kept past the file's close, and no further use after a failed write.
#include "oldformat/record.h"
#include "oldformat/record_table.h"
#include "tests/oldformat/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace oftest;

namespace {

// Random writes and deletes of purchases (indexed, key lists that split) and stocks (5 per
// block, so blocks are freed and reused), several tables open at once, in two sessions.
std::vector<uint8_t> Scenario(const std::string& path) {
    std::mt19937 rng(99);
    for (int session = 0; session < 2; ++session) {
        CFile file(path.c_str(), session == 0 ? kCreate : kReadWrite);
        CRecordTable purchases(file, 7400);
        CRecordTable stocks(file, 7000);
        CRecord p(purchases.GetRecordLayout());
        CRecord s(stocks.GetRecordLayout());
        for (int i = 0; i < 1500; ++i) {
            const bool remove = rng() % 4 == 0;
            if (rng() % 2) {
                p.Clear();
                p.SetInt("date", 1 + rng() % 50);
                p.SetText("purchaseNumber", "N" + std::to_string(rng() % 20));
                p.SetText("vendorCode", "V" + std::to_string(rng() % 6));
                p.SetDouble("total", i);
                if (remove) purchases.Delete(p.Data());
                else purchases.Write(p.Data());
            } else {
                s.Clear();
                s.SetText("stockCode", "S" + std::to_string(rng() % 90));
                s.SetText("name", "name " + std::to_string(i));
                if (remove) stocks.Delete(s.Data());
                else stocks.Write(s.Data());
            }
        }
        purchases.Close();
        stocks.Close();
        file.Close();
    }
    return ReadBytes(path);
}

TEST(CacheTest, SameBytesWhateverTheCacheHolds) {
    TempDir dir;
    std::vector<uint8_t> roomy = Scenario(dir.File("roomy.zmt"));
    size_t before = DBFile::SetCacheBudget(0);  // only the blocks in use and the last few
    std::vector<uint8_t> tight = Scenario(dir.File("tight.zmt"));
    DBFile::SetCacheBudget(before);
    EXPECT_GT(roomy.size(), 20000u);
    EXPECT_EQ(tight, roomy);
}

TEST(CacheTest, ATableWrittenInKeyOrderKeepsToTheBudget) {
    // Records added in key order never read a block back; the blocks they fill leave the cache
    // all the same once it is over its budget, and reach the file before it is closed.
    TempDir dir;
    auto write = [&dir](const char* name, size_t budget, std::vector<uint8_t>* beforeClose) {
        const std::string path = dir.File(name);
        CFile file(path.c_str(), kCreate);
        if (budget) DBFile::SetCacheBudget(file, budget);
        CRecordTable extras(file, 3050);  // 846-byte records, 100 to a block
        CRecord r(extras.GetRecordLayout());
        for (int i = 0; i < 3000; ++i) {
            r.Clear();
            r.SetInt("key", i);
            r.SetText("strwhere", std::string(200, static_cast<char>('a' + i % 26)));
            extras.Write(r.Data());
        }
        if (beforeClose) *beforeClose = ReadBytes(path);
        extras.Close();
        file.Close();
        return ReadBytes(path);
    };
    auto texts = [](const std::vector<uint8_t>& bytes) {
        return std::count_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b >= 'a' && b <= 'z'; });
    };
    std::vector<uint8_t> early;
    const std::vector<uint8_t> tight = write("tight.zmt", 1, &early);
    const std::vector<uint8_t> roomy = write("roomy.zmt", 0, nullptr);
    EXPECT_EQ(tight, roomy);
    // About 33 blocks: all but the last few have left the cache.
    EXPECT_GT(texts(early), texts(tight) * 6 / 10);
}

TEST(CacheTest, NothingIsKeptPastTheFilesClose) {
    TempDir dir;
    const std::string path = dir.File("c.zmt");
    CFile file(path.c_str(), kCreate);
    auto stockCodes = [&file] {
        CRecordTable stocks(file, 7000);
        CRecord r(stocks.GetRecordLayout());
        std::string codes;
        while (stocks.ReadNext(r.Data())) codes += r.GetText("stockCode") + " ";
        return codes;
    };
    {
        CRecordTable stocks(file, 7000);
        CRecord r(stocks.GetRecordLayout());
        for (const char* code : {"A", "B", "C"}) {
            r.SetText("stockCode", code);
            stocks.Write(r.Data());
        }
        stocks.Close();
    }
    EXPECT_EQ(stockCodes(), "A B C ");
    file.Close();

    // Another writer changes the file; the same CFile object opened again must see it.
    {
        CFile other(path.c_str(), kReadWrite);
        CRecordTable stocks(other, 7000);
        CRecord r(stocks.GetRecordLayout());
        r.SetText("stockCode", "B");
        stocks.Delete(r.Data());
        for (const char* code : {"D", "E", "F"}) {
            r.SetText("stockCode", code);
            stocks.Write(r.Data());
        }
        stocks.Close();
    }
    ASSERT_TRUE(file.Open(path.c_str(), kReadWrite));
    EXPECT_EQ(stockCodes(), "A C D E F ");
}

TEST(CacheTest, AfterAFailedWriteTheOpenFileIsNotUsedAgain) {
    TempDir dir;
    const std::string path = dir.File("c.zmt");
    {
        CFile file(path.c_str(), kCreate);
        CRecordTable stocks(file, 7000);
        CRecord r(stocks.GetRecordLayout());
        r.SetText("stockCode", "A");
        stocks.Write(r.Data());
        stocks.Close();
    }
    const std::vector<uint8_t> before = ReadBytes(path);
    // Opened for reading only: the writes that need the file fail.
    CFile file(path.c_str(), CFile::modeRead);
    {
        CRecordTable stocks(file, 7000);
        CRecord r(stocks.GetRecordLayout());
        EXPECT_THROW(
            for (const char* code : {"B", "C", "D", "E", "F", "G"}) {
                r.SetText("stockCode", code);
                stocks.Write(r.Data());
            },
            CFileException);
    }
    // What the engine held of the file no longer matches it: no table of it is read again.
    try {
        CRecordTable stocks(file, 7000);
        ADD_FAILURE() << "opened after a failed write";
    } catch (const CFileException& e) {
        EXPECT_NE(std::string(e.what()).find("an earlier write to the file failed"), std::string::npos) << e.what();
    }
    file.Close();
    EXPECT_EQ(ReadBytes(path), before);
}

}  // namespace

namespace {

// A table read from end to end keeps its blocks beside the cache; a change another object of
// the same file makes to the block being read (in the cache, or in the file) is seen all the
// same, whether the reader is read-only or not.
TEST(CacheTest, AReaderPassingThroughSeesChangesToTheBlockItIsIn) {
    for (const TableAccess access : {TableAccess::kReadOnly, TableAccess::kReadWrite}) {
        TempDir dir;
        const std::string path = dir.File("pass.zmt");
        {
            CFile file(path.c_str(), kCreate);
            CRecordTable stocks(file, 7000);
            CRecord r(stocks.GetRecordLayout());
            for (int i = 10; i < 30; ++i) {
                r.SetText("stockCode", "S" + std::to_string(i));
                r.SetText("name", "name " + std::to_string(i));
                stocks.Write(r.Data());
            }
            stocks.Close();
            file.Close();
        }
        CFile file(path.c_str(), kReadWrite);
        CRecordTable reader(file, 7000, access);
        CRecordTable writer(file, 7000);
        CRecord r(reader.GetRecordLayout()), w(writer.GetRecordLayout());
        std::string seen;
        auto next = [&] {
            if (!reader.ReadNext(r.Data())) return false;
            seen += r.GetText("stockCode") + "=" + r.GetText("name") + " ";
            return true;
        };
        ASSERT_TRUE(next());  // S10, in the first block of five
        // Overwritten and inserted behind the reader, in the block it is in and in the next.
        w.SetText("stockCode", "S11");
        w.SetText("name", "changed");
        writer.Write(w.Data());
        w.SetText("stockCode", "S115");
        w.SetText("name", "new");
        writer.Write(w.Data());
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(next());
        w.SetText("stockCode", "S16");
        w.SetText("name", "later");
        writer.Write(w.Data());
        writer.Close();
        while (next()) {
        }
        std::string expected = "S10=name 10 S11=changed S115=new ";
        for (int i = 12; i < 30; ++i)
            expected += "S" + std::to_string(i) + "=" + (i == 16 ? "later" : "name " + std::to_string(i)) + " ";
        EXPECT_EQ(seen, expected) << static_cast<int>(access);
    }
}

}  // namespace
