// Damaged containers: cut short, chains that loop or leave the file, impossible counts, links
// and free lists that point astray, random flipped bytes. Each must end in a file error (or,
// where the damage hit only unused bytes, a normal read), never in a crash, an overrun or a hang.
#include "oldformat/record.h"
#include "oldformat/record_table.h"
#include "tests/oldformat/independent_reader.h"
#include "tests/oldformat/test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace oftest;

namespace {

// Builds one intact container, then damages copies of its bytes and checks how the record engine
// reacts. SetUpTestSuite puts the good bytes in s_good and the header offsets in s_tables, which
// the tests share and leave unchanged. A test alters or cuts a copy of s_good and hands it to
// UseEverything, which saves it to disk, reads, writes and deletes through CRecordTable, and
// returns an Outcome. The damaged file has one fixed name, so these calls must run one after
// another.
class DamageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A container with an indexed table over several blocks, a table with freed blocks,
        // and a small one.
        s_dir = new TempDir;
        CFile file(s_dir->File("good.zmt").c_str(), kCreate);
        {
            CRecordTable purchases(file, 7400);
            // A count of 71 is already too high for a purchase block, so 160 records need at least
            // three blocks. Three vendor codes give the index long key lists of 53 or 54 records.
            for (int i = 0; i < 160; ++i) {
                CRecord r(purchases.GetRecordLayout());
                r.SetInt("date", 1000 + i);
                r.SetText("purchaseNumber", "N" + std::to_string(i));
                r.SetText("vendorCode", "V" + std::to_string(i % 3));
                r.SetText("text", "\xD2\xE5\xF1\xF2");
                purchases.Write(r.Data());
            }
            purchases.Close();
        }
        {
            CRecordTable stocks(file, 7000);
            for (int i = 0; i < 14; ++i) {
                CRecord r(stocks.GetRecordLayout());
                r.SetText("stockCode", "S" + std::to_string(10 + i));
                stocks.Write(r.Data());
            }
            // At five records per block the ascending writes give S10 to S14, S15 to S19 and S20
            // to S23. Deleting S10 to S15 empties the first block, which puts it on the free list
            // that the damage cases need.
            for (int i = 0; i < 6; ++i) {
                CRecord r(stocks.GetRecordLayout());
                r.SetText("stockCode", "S" + std::to_string(10 + i));
                stocks.Delete(r.Data());
            }
            stocks.Close();
        }
        file.Close();
        s_good = new std::vector<uint8_t>(ReadBytes(s_dir->File("good.zmt")));
        testreader::Container c(*s_good);
        s_tables = new std::map<std::string, uint32_t>(c.Directory());
    }
    static void TearDownTestSuite() {
        delete s_tables;
        delete s_good;
        delete s_dir;
    }

    enum class Outcome { kRead, kFileError };

    // Reads every table, then writes and deletes a record in each (index upkeep included).
    static Outcome UseEverything(const std::vector<uint8_t>& bytes) {
        std::string path = s_dir->File("damaged.zmt");
        WriteBytes(path, bytes);
        try {
            CFile file(path.c_str(), kReadWrite);
            for (int16_t id : {7400, 7000}) {
                CRecordTable t(file, id);
                CRecord r(t.GetRecordLayout());
                int n = 0;
                while (t.ReadNext(r.Data())) ++n;
                // Enough new keys to need new blocks (the free list) and new key lists.
                const char* keyField = id == 7400 ? "purchaseNumber" : "stockCode";
                // The Y keys sort behind the stored N and S keys. In the intact stocks the last
                // block holds S20 to S23, so one new record fits and the other eleven need at
                // least three more blocks.
                for (int pass = 0; pass < 2; ++pass)
                    for (int k = 0; k < 12; ++k) {
                        r.Clear();
                        r.SetText(keyField, "Y" + std::to_string(10 + k));
                        // V0 to V2 extend existing key lists, while V3 is a new index key.
                        if (id == 7400) r.SetText("vendorCode", "V" + std::to_string(k % 4));
                        if (pass == 0) t.Write(r.Data());
                        else t.Delete(r.Data());
                    }
                r.Clear();
                // The purchases contain N5, stored with V2 although r leaves the vendor code empty
                // here. The stocks have no such key, so there the delete finds nothing, which must
                // not throw on an intact file.
                r.SetText(keyField, "N5");
                t.Delete(r.Data());
                // Close writes the pending block and throws if that fails, so it is called inside
                // the try block and not left to the destructor.
                t.Close();
            }
            file.Close();
            return Outcome::kRead;
        } catch (const CFileException&) {
            return Outcome::kFileError;
        }
        // Anything else (CMemoryException, std::exception) escapes and fails the test.
    }

    // A table header holds a 16-bit id, then the first block's position at offset 2 and the head
    // of the free list at offset 6.
    static uint32_t FirstBlock(const std::string& table) { return testreader::BE32(*s_good, s_tables->at(table) + 2); }

    static TempDir* s_dir;
    static std::vector<uint8_t>* s_good;
    static std::map<std::string, uint32_t>* s_tables;
};

TempDir* DamageTest::s_dir = nullptr;
std::vector<uint8_t>* DamageTest::s_good = nullptr;
std::map<std::string, uint32_t>* DamageTest::s_tables = nullptr;

// The control for the damage cases: if intact bytes already gave a file error, those cases would
// pass without proving anything.
TEST_F(DamageTest, IntactContainerWorks) { EXPECT_EQ(UseEverything(*s_good), Outcome::kRead); }

TEST_F(DamageTest, StructuralDamageIsAFileError) {
    const uint32_t purchases = s_tables->at("Purchase");
    const uint32_t stocks = s_tables->at("Stock");
    const uint32_t first = FirstBlock("Purchase");
    const uint32_t second = testreader::BE32(*s_good, first);
    const uint32_t end = static_cast<uint32_t>(s_good->size());
    // Position 0 means no next block. Patching through a zero link would hit the directory header
    // at offset 0 instead of a block.
    ASSERT_NE(second, 0u);
    ASSERT_NE(testreader::BE32(*s_good, stocks + 6), 0u) << "the stocks have a free list";
    uint32_t index = s_tables->at("Purchase VendorCode Index");
    uint32_t indexBlock = testreader::BE32(*s_good, index + 2);

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"chain loops back to its start", [&](auto& b) { PutBE32(b, second, first); }},
        {"block links to itself", [&](auto& b) { PutBE32(b, first, first); }},
        {"count 0", [&](auto& b) { PutBE32(b, first + 4, 0); }},
        {"count above records per block", [&](auto& b) { PutBE32(b, first + 4, 71); }},
        {"huge count", [&](auto& b) { PutBE32(b, second + 4, 0xFFFFFFFF); }},
        {"first block past the end", [&](auto& b) { PutBE32(b, purchases + 2, end + 100); }},
        {"next block past the end", [&](auto& b) { PutBE32(b, first, 0xFFFFFFF0); }},
        {"block runs over the end", [&](auto& b) { PutBE32(b, first, end - 20); }},
        {"directory entry past the end", [&](auto& b) { PutBE32(b, 20 + 8 + 32, end + 1); }},
        {"directory header not a directory", [&](auto& b) { PutBE16(b, 0, 7000); }},
        {"unknown table id in a header", [&](auto& b) { PutBE16(b, purchases, 4242); }},
        {"table header of another layout", [&](auto& b) { PutBE16(b, purchases, 7000); }},
        {"index link past the end", [&](auto& b) {
             // Index entries are 16 bytes with the link in the last four, so entry 0 has its link
             // at block offset 20 and entry 1 at 36. All entries in the block are changed,
             // whichever vendor code is looked up.
             for (uint32_t i = 0; i < testreader::BE32(b, indexBlock + 4); ++i) PutBE32(b, indexBlock + 8 + 16 * i + 12, end + 64);
         }},
        {"index link into the main table", [&](auto& b) {
             // This target lies inside the file and is a valid header, so a range check on the
             // link alone would not catch it.
             for (uint32_t i = 0; i < testreader::BE32(b, indexBlock + 4); ++i) PutBE32(b, indexBlock + 8 + 16 * i + 12, purchases);
         }},
        {"free list names a block in use", [&](auto& b) { PutBE32(b, stocks + 6, FirstBlock("Stock")); }},
        {"free list past the end", [&](auto& b) { PutBE32(b, stocks + 6, 0xFFFFFF00); }},
        {"free list loops", [&](auto& b) {
             // Free blocks are chained through their first four bytes. Linked to itself, the head
             // would be offered again for each new block.
             uint32_t head = testreader::BE32(b, stocks + 6);
             PutBE32(b, head, head);
         }},
        {"cut inside the directory", [&](auto& b) { b.resize(15); }},
        {"cut inside a header", [&](auto& b) { b.resize(purchases + 5); }},
        {"cut inside a block", [&](auto& b) { b.resize(second + 100); }},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> bytes = *s_good;
        c.damage(bytes);
        EXPECT_EQ(UseEverything(bytes), Outcome::kFileError) << c.name;
    }
}

TEST_F(DamageTest, EveryTruncationIsAnErrorOrHarmless) {
    // Every length through the directory and the first header, then in steps.
    for (size_t len = 0; len < s_good->size(); len += (len < 450 ? 1 : 61)) {
        std::vector<uint8_t> bytes(s_good->begin(), s_good->begin() + static_cast<std::ptrdiff_t>(len));
        Outcome o = UseEverything(bytes);
        // For an empty file, and from 400 bytes on, either outcome is accepted; UseEverything only
        // has to return.
        if (len > 0 && len < 400) {
            EXPECT_EQ(o, Outcome::kFileError) << len;
        }
    }
}

TEST_F(DamageTest, FlippedBytesNeverCrash) {
    std::mt19937 rng(4242);
    int errors = 0;
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> bytes = *s_good;
        int flips = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < flips; ++k) {
            // Mostly where the structure lives: headers, the start of blocks, the directory.
            size_t at = rng() % 2 ? rng() % 400 : rng() % bytes.size();
            // Flips one bit, 0x01 to 0x80. Two flips of the same bit cancel out, so a round can
            // end with intact bytes.
            bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        errors += UseEverything(bytes) == Outcome::kFileError;
    }
    EXPECT_GT(errors, 0);
}

}  // namespace
