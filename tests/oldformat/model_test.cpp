// Random writes, rewrites and deletes mirrored in std::map, with a fixed seed: purchases (an
// indexed table whose key lists split) and cash notes (a key that starts with the last field
// and holds doubles). After each round the container is closed, reopened and checked by the
// engine and by the independent reader: key order, chains, counts, free lists, no block used
// twice, and index and key lists agreeing with the main table.
#include "oldformat/record.h"
#include "oldformat/record_table.h"
#include "tests/oldformat/independent_reader.h"
#include "tests/oldformat/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <tuple>

using namespace oftest;

namespace {

using PurchaseKey = std::pair<uint32_t, std::string>;
struct Purchase {
    std::string vendor;
    double total;
};
using NoteKey = std::tuple<int32_t, uint32_t, std::string, double, double>;  // the key's order

// Turns the eight big-endian bytes round for a little-endian host: 3F F0 and six zeros become six
// zeros, F0, 3F, which is 1.0. The memcpy avoids reading a double through a byte pointer.
double DiskDouble(const std::vector<uint8_t>& r, size_t at) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = r[at + 7 - i];
    double d;
    std::memcpy(&d, b, 8);
    return d;
}

// Holds the expected contents beside the container. ApplyRound changes both in step, and the two
// checks compare them after the file has been closed.
class ModelTest : public ::testing::Test {
protected:
    void ApplyRound(std::mt19937& rng, int ops, bool drain) {
        CFile file(Path().c_str(), kReadWrite);
        CRecordTable purchases(file, 7400);
        CRecordTable notes(file, 23560);
        // The letters are raw Windows-1251 bytes, the form both readers return. std::string orders
        // them as unsigned bytes and puts "10" before "2", and the engine's key order has to
        // agree.
        const char* numbers[] = {"1", "2", "10", "\xDF", "\xC0\xE1"};  // "Я", "Аб"
        const double notesValues[] = {0.5, 1, 2, 5, 10, 20, 50, 100, -1.5};
        for (int i = 0; i < ops; ++i) {
            int what = static_cast<int>(rng() % 100);
            // Out of 100 draws, 40 write a purchase, 15 delete one, 35 write a note and 10 delete
            // one. While draining, eight in ten writes turn into deletes, so blocks run empty.
            if (what < 45 || what >= 90) {
                // Purchases: 40 dates x 12 numbers, 8 vendors.
                PurchaseKey key{1 + rng() % 40, "N" + std::to_string(rng() % 12)};
                CRecord r(purchases.GetRecordLayout());
                r.SetInt("date", key.first);
                r.SetText("purchaseNumber", key.second);
                if ((what < 30 || what >= 90) && !(drain && rng() % 10 < 8)) {
                    Purchase p{"V" + std::to_string(rng() % 8), static_cast<double>(rng() % 1000) / 4};
                    r.SetText("vendorCode", p.vendor);
                    r.SetDouble("total", p.total);
                    // With only 480 possible keys, many writes hit an existing one and replace it.
                    // The vendor may change then, and the key has to move from one vendor's key
                    // list to another.
                    purchases.Write(r.Data());
                    m_purchases[key] = p;
                } else {
                    // The record holds just the key, so the engine cannot learn the old vendor
                    // from it. The key may also be absent, in which case neither side may change.
                    purchases.Delete(r.Data());
                    m_purchases.erase(key);
                }
            } else {
                // Braces evaluate from left to right, so the random draws have a fixed order and a
                // failure can be repeated.
                NoteKey key{static_cast<int32_t>(rng() % 4) - 1, 2000 + rng() % 3, numbers[rng() % 5],
                            notesValues[rng() % 9], notesValues[rng() % 9]};
                CRecord r(notes.GetRecordLayout());
                r.SetInt("userCode", std::get<0>(key));
                r.SetInt("ПКО дата", std::get<1>(key));
                r.SetText("ПКО номер", std::get<2>(key));
                r.SetDouble("Копюр", std::get<3>(key));
                r.SetDouble("Количество", std::get<4>(key));
                if (what < 80 && !(drain && rng() % 10 < 8)) {
                    // All five fields belong to the key, so writing a note again must leave one
                    // record, just as insert leaves one element.
                    notes.Write(r.Data());
                    m_notes.insert(key);
                } else {
                    notes.Delete(r.Data());
                    m_notes.erase(key);
                }
            }
        }
        purchases.Close();
        notes.Close();
        file.Close();
    }

    void CheckWithEngine() {
        CFile file(Path().c_str(), kReadWrite);
        CRecordTable purchases(file, 7400);
        CRecord r(purchases.GetRecordLayout());
        auto it = m_purchases.begin();
        while (purchases.ReadNext(r.Data())) {
            // Guards the dereference below when the engine returns more records than the model
            // has; the check after the loop catches too few.
            ASSERT_NE(it, m_purchases.end());
            EXPECT_EQ(PurchaseKey(static_cast<uint32_t>(r.GetInt("date")), r.GetText("purchaseNumber")), it->first);
            EXPECT_EQ(r.GetText("vendorCode"), it->second.vendor);
            EXPECT_EQ(r.GetDouble("total"), it->second.total);
            ++it;
        }
        EXPECT_EQ(it, m_purchases.end());

        CRecordTable notes(file, 23560);
        CRecord n(notes.GetRecordLayout());
        std::vector<NoteKey> got;
        while (notes.ReadNext(n.Data()))
            got.emplace_back(static_cast<int32_t>(n.GetInt("userCode")), static_cast<uint32_t>(n.GetInt("ПКО дата")),
                             n.GetText("ПКО номер"), n.GetDouble("Копюр"), n.GetDouble("Количество"));
        EXPECT_EQ(got, std::vector<NoteKey>(m_notes.begin(), m_notes.end()));
    }

    void CheckWithIndependentReader() {
        // One Container serves all the reads below, so a block shared by two record files is
        // caught as an overlap.
        testreader::Container c(ReadBytes(Path()));
        auto dir = c.Directory();

        auto main = c.Read(dir.at("Purchase"), 260, 70);
        std::vector<PurchaseKey> keys;
        std::map<std::string, std::set<PurchaseKey>> byVendor;
        for (auto& r : main.records) {
            // Disk offsets in a purchase: date at 0, number at 4, vendor code at 28.
            keys.emplace_back(testreader::BE32(r, 0), testreader::MacText(r.data() + 4));
            byVendor[testreader::MacText(r.data() + 28)].insert(keys.back());
        }
        std::vector<PurchaseKey> want;
        for (auto& [k, v] : m_purchases) want.push_back(k);
        EXPECT_EQ(keys, want) << "chain order is key order";

        std::map<std::string, std::set<PurchaseKey>> index;
        auto ix = c.Read(dir.at("Purchase VendorCode Index"), 16, 30);
        for (auto& ir : ix.records) {
            // The link follows the 12-byte vendor code and gives the position of that vendor's own
            // key list header.
            auto list = c.Read(testreader::BE32(ir, 12), 16, 5);
            EXPECT_EQ(list.tableId, 7402);
            std::vector<PurchaseKey> listed;
            for (auto& kr : list.records) listed.emplace_back(testreader::BE32(kr, 0), testreader::MacText(kr.data() + 4));
            EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
            m_freeSeen += list.freeBlocks.size();
            // A vendor whose last purchase is gone must have left the index too: an empty list
            // would add an entry here that byVendor lacks.
            index[testreader::MacText(ir.data())] = std::set<PurchaseKey>(listed.begin(), listed.end());
        }
        EXPECT_EQ(index, byVendor) << "index and key lists agree with the table";

        auto notes = c.Read(dir.at("PKOLevaKopuri"), 36, 10);
        std::vector<NoteKey> got;
        for (auto& r : notes.records)
            got.emplace_back(static_cast<int32_t>(testreader::BE32(r, 32)), testreader::BE32(r, 12), testreader::MacText(r.data()),
                             DiskDouble(r, 16), DiskDouble(r, 24));
        EXPECT_EQ(got, std::vector<NoteKey>(m_notes.begin(), m_notes.end()));
        m_freeSeen += main.freeBlocks.size() + notes.freeBlocks.size();
        // Free blocks add up over the rounds, while this and the peak keep the largest value seen,
        // since draining shrinks the table again.
        m_blocksSeen = std::max(m_blocksSeen, main.blocks.size());
        m_peak = std::max(m_peak, m_purchases.size());
    }

    std::string Path() const { return m_dir.File("model.zmt"); }

    TempDir m_dir;
    std::map<PurchaseKey, Purchase> m_purchases;
    std::set<NoteKey> m_notes;
    size_t m_freeSeen = 0;
    size_t m_blocksSeen = 0;
    size_t m_peak = 0;
};

TEST_F(ModelTest, RandomChangesMatchAMapAcrossReopens) {
    // The standard fixes the output of mt19937, and the draws use % instead of library
    // distributions, whose results may differ between implementations.
    std::mt19937 rng(20261217);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Rounds 0 to 7 fill the tables; rounds 8 to 11 drain them.
        ApplyRound(rng, round < 6 ? 250 : 200, round >= 8);
        CheckWithEngine();
        ASSERT_NO_FATAL_FAILURE(CheckWithIndependentReader());
    }
    // These last checks prove that the run reached the interesting cases. A block holds 70
    // purchases, so a peak above 70 cannot fit in one.
    EXPECT_GT(m_blocksSeen, 2u) << "the purchases split";
    EXPECT_GT(m_freeSeen, 0u) << "some blocks were emptied and freed";
    EXPECT_GT(m_peak, 70u);
}

}  // namespace
