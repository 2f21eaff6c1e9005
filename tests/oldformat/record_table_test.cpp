// Record tables: opening through the directory, key order, index and key-list upkeep.
#include "oldformat/record.h"
#include "oldformat/record_table.h"
#include "tests/oldformat/independent_reader.h"
#include "tests/oldformat/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace oftest;

namespace {

// Gives each test its own temporary folder, and so a p.zmt of its own. Key lists are checked on
// the raw bytes of the file, not through CRecordTable, so that a test does not rely on the class
// reading back what it wrote itself.
class RecordTableTest : public ::testing::Test {
protected:
    std::string Path() const { return m_dir.File("p.zmt"); }

    // Builds a record on the layout of the open table. In these tests date and purchaseNumber are
    // the key, vendorCode is what the index groups by, and the total starts at 12.5 so that one
    // test can change it alone.
    static CRecord Purchase(const CRecordTable& t, uint32_t date, const std::string& number, const std::string& vendor) {
        CRecord r(t.GetRecordLayout());
        r.SetInt("date", date);
        r.SetText("purchaseNumber", number);
        r.SetText("vendorCode", vendor);
        r.SetDouble("total", 12.5);
        return r;
    }

    // vendor code -> keys (date, number) of its key list, read by the independent reader.
    std::map<std::string, std::set<std::pair<uint32_t, std::string>>> Index() {
        testreader::Container c(ReadBytes(Path()));
        auto dir = c.Directory();
        std::map<std::string, std::set<std::pair<uint32_t, std::string>>> out;
        // The name is looked up first, so a container that lacks this table gives an empty map and
        // no link is followed.
        if (!dir.count("Purchase VendorCode Index")) return out;
        // Index records are 16 bytes long, up to 30 in a block.
        auto index = c.Read(dir["Purchase VendorCode Index"], 16, 30);
        for (auto& ir : index.records) {
            // Bytes 12 to 15 hold the big-endian link to the vendor's key list: 00 00 01 2C gives
            // 300. Each byte is widened before its shift, since a byte of 0x80 or more shifted by
            // 24 would not fit a signed int.
            uint32_t link = (uint32_t{ir[12]} << 24) | (uint32_t{ir[13]} << 16) | (uint32_t{ir[14]} << 8) | ir[15];
            auto list = c.Read(link, 16, 5);
            EXPECT_EQ(list.tableId, 7402);
            auto& keys = out[testreader::MacText(ir.data())];
            // A list record starts with the date as four big-endian bytes, and the number's text
            // follows from byte 4. The set drops the order in the file, so tests compare
            // membership only.
            for (auto& kr : list.records) keys.emplace(testreader::BE32(kr, 0), testreader::MacText(kr.data() + 4));
        }
        return out;
    }

    TempDir m_dir;
};

// Each step opens the file in a scope of its own, so table and file are gone before Index() reads
// the bytes from disk. The steps build on each other and can't be reordered.
TEST_F(RecordTableTest, IndexAndKeyListsFollowWritesAndRewrites) {
    using Keys = std::set<std::pair<uint32_t, std::string>>;
    {
        CFile file(Path().c_str(), kCreate);
        CRecordTable t(file, 7400);
        t.Write(Purchase(t, 100, "P1", "A").Data());
        t.Close();
    }
    EXPECT_EQ(Index(), (std::map<std::string, Keys>{{"A", {{100, "P1"}}}}));
    {
        // Unlike kCreate, kReadWrite keeps the content, so the purchase of the first step is still
        // there.
        CFile file(Path().c_str(), kReadWrite);
        CRecordTable t(file, 7400);
        t.Write(Purchase(t, 101, "P2", "A").Data());
        t.Close();
    }
    EXPECT_EQ(Index(), (std::map<std::string, Keys>{{"A", {{100, "P1"}, {101, "P2"}}}}));

    // The same purchase under another vendor moves to that vendor's list.
    {
        CFile file(Path().c_str(), kReadWrite);
        CRecordTable t(file, 7400);
        // Write is given the new record only. The old vendor "A" has to be found in the stored
        // record with the same key (100, "P1"), or that key would stay in both lists.
        t.Write(Purchase(t, 100, "P1", "B").Data());
        t.Close();
    }
    EXPECT_EQ(Index(), (std::map<std::string, Keys>{{"A", {{101, "P2"}}}, {"B", {{100, "P1"}}}}));
    {
        CFile file(Path().c_str(), kReadWrite);
        CRecordTable t(file, 7400);
        t.Write(Purchase(t, 101, "P2", "B").Data());
        t.Close();
    }
    EXPECT_EQ(Index(), (std::map<std::string, Keys>{{"B", {{100, "P1"}, {101, "P2"}}}})) << "an emptied list drops its index record";

    // A rewrite with the vendor unchanged leaves index and key lists alone.
    std::vector<uint8_t> before = ReadBytes(Path());
    {
        CFile file(Path().c_str(), kReadWrite);
        CRecordTable t(file, 7400);
        CRecord r = Purchase(t, 101, "P2", "B");
        r.SetDouble("total", 99.0);
        t.Write(r.Data());
        t.Close();
    }
    std::vector<uint8_t> after = ReadBytes(Path());
    // The lengths must match before the loop below indexes both vectors with one counter.
    ASSERT_EQ(before.size(), after.size());
    size_t differing = 0;
    for (size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
    // As an IEEE double 12.5 starts with 40 29 00 and 99.0 with 40 58 C0, the rest being zeros, so
    // exactly two bytes differ in either byte order. A touched index or list byte would raise the
    // count.
    EXPECT_EQ(differing, 2u) << "only the changed total's bytes";

    // Deleting removes the key from its list and the record from the table.
    {
        CFile file(Path().c_str(), kReadWrite);
        CRecordTable t(file, 7400);
        // Only the key fields are set. The vendor is left out, so the list to shorten has to be
        // found from the stored record.
        CRecord key(t.GetRecordLayout());
        key.SetInt("date", 100);
        key.SetText("purchaseNumber", "P1");
        t.Delete(key.Data());
        t.Close();
        // A second table on the same open file has to see the deletion. ReadNext returns 1 for a
        // record and 0 at the end, and the record left is the one rewritten with 99.0.
        CRecordTable again(file, 7400);
        CRecord r(again.GetRecordLayout());
        ASSERT_EQ(again.ReadNext(r.Data()), 1);
        EXPECT_EQ(r.GetText("purchaseNumber"), "P2");
        EXPECT_EQ(r.GetDouble("total"), 99.0);
        EXPECT_EQ(again.ReadNext(r.Data()), 0);
    }
    EXPECT_EQ(Index(), (std::map<std::string, Keys>{{"B", {{101, "P2"}}}}));
}

TEST_F(RecordTableTest, KeyListsReachTheFileOnANormalScopeExitWithoutClose) {
    using Keys = std::set<std::pair<uint32_t, std::string>>;
    std::map<std::string, Keys> want;
    {
        CFile file(Path().c_str(), kCreate);
        // The table is declared after the file and so is destroyed before it. Its destructor can
        // still write the pending key lists; with the order swapped the file would be gone first.
        CRecordTable t(file, 7400);
        // Enough purchases of one vendor for its key list (5 to a block) to split.
        for (uint32_t d = 1; d <= 12; ++d) {
            // Days 3, 6, 9 and 12 go to "B", four keys that fit one block. The other eight go to
            // "A", more than the five that a block holds.
            const std::string vendor = d % 3 ? "A" : "B", number = "P" + std::to_string(d);
            t.Write(Purchase(t, d, number, vendor).Data());
            want[vendor].insert({d, number});
        }
    }
    EXPECT_EQ(Index(), want);
}

TEST_F(RecordTableTest, SameKeyTwiceKeepsTheSecondAndReadingIsInKeyOrder) {
    CFile file(Path().c_str(), kCreate);
    {
        CRecordTable t(file, 2452);
        // Six writes with five different codes, in no order.
        for (int code : {50, 7, 300, -4, 12, 7}) {
            CRecord r(t.GetRecordLayout());
            r.SetInt("userCode", code);
            r.SetText("userName", "n" + std::to_string(code) + (code == 7 ? "b" : ""));
            t.Write(r.Data());
        }
        t.Close();
    }
    CRecordTable t(file, 2452);
    CRecord r(t.GetRecordLayout());
    std::vector<int64_t> codes;
    while (t.ReadNext(r.Data())) {
        codes.push_back(r.GetInt("userCode"));
        if (codes.back() == 7) {
            EXPECT_EQ(r.GetText("userName"), "n7b");
        }
    }
    // The expected order has -4 first, so codes compare as signed numbers; as unsigned values -4
    // would come last. The code written twice shows up once.
    EXPECT_EQ(codes, (std::vector<int64_t>{-4, 7, 12, 50, 300}));
}

TEST_F(RecordTableTest, MissingTableIsAddedEmpty) {
    CFile file(Path().c_str(), kCreate);
    { CRecordTable(file, 3050).Close(); }
    ULONGLONG length = file.GetLength();
    {
        CRecordTable periods(file, 2250);
        std::vector<uint8_t> buffer(periods.RecordSize());
        EXPECT_EQ(periods.ReadNext(buffer.data()), 0);
        periods.Close();
    }
    EXPECT_EQ(file.GetLength(), length + 10) << "one header; the directory block had room";
    { CRecordTable(file, 2250).Close(); }
    EXPECT_EQ(file.GetLength(), length + 10) << "found again, nothing created";
    file.Close();
    testreader::Container c(ReadBytes(Path()));
    auto dir = c.Directory();
    // Only the two opened tables are listed, each once, although 2250 was opened twice.
    EXPECT_EQ(dir.size(), 2u);
    EXPECT_EQ(c.Read(dir["Periods"], 116, 3).records.size(), 0u);
}

TEST_F(RecordTableTest, EveryCatalogueTableOpensAndIsFoundAgain) {
    std::vector<int16_t> ids = CatalogueTableIds();
    // The directory is left out because it does not list itself; the comparison of dir.size() with
    // ids.size() below relies on this.
    ids.erase(std::remove(ids.begin(), ids.end(), kDirectoryTableId), ids.end());
    ASSERT_EQ(ids.size(), 119u);
    {
        CFile file(Path().c_str(), kCreate);
        for (int16_t id : ids) {
            CRecordTable t(file, id);
            std::vector<uint8_t> r(t.RecordSize(), 0);
            t.Write(r.data());  // one zero record each: key lists of zero keys where indexed
            t.Close();
        }
    }
    std::vector<uint8_t> before = ReadBytes(Path());
    {
        CFile file(Path().c_str(), kReadWrite);
        for (int16_t id : ids) {
            CRecordTable t(file, id);
            // The buffer starts as ones, so a result of all zeros proves that ReadNext filled
            // every byte.
            std::vector<uint8_t> r(t.RecordSize(), 1);
            EXPECT_EQ(t.ReadNext(r.data()), 1) << id;
            EXPECT_EQ(r, std::vector<uint8_t>(t.RecordSize(), 0)) << id;
            EXPECT_EQ(t.ReadNext(r.data()), 0) << id;
        }
    }
    // The file was open for writing and the tables were never closed explicitly, so their
    // destructors too must write nothing after mere reading.
    EXPECT_EQ(ReadBytes(Path()), before) << "reading created nothing";
    testreader::Container c(before);
    auto dir = c.Directory();
    EXPECT_EQ(dir.size(), ids.size());
    for (int16_t id : ids) {
        FileDescriptor d = LoadFileDescriptor(id);
        ASSERT_TRUE(dir.count(d.name)) << id;
        // The record size comes from the layout and the block size from the descriptor; the reader
        // needs both to step through the blocks.
        auto rf = c.Read(dir[d.name], LoadRecordLayout(d.recId)->recordSize, static_cast<uint32_t>(d.recordsPerBlock));
        EXPECT_EQ(rf.tableId, static_cast<uint16_t>(id));
    }
}

}  // namespace
