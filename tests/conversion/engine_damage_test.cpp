// Damaged old company files, written byte by byte by the test tree's own writer: refused with
// the reason before anything reaches the database, and never written; over-long texts reported.
#include "platform/win/file.h"
#include "tests/conversion/convert_test_util.h"
#include "tests/support/oldformat_raw_writer.h"
#include "tests/support/oldformat_rules.h"

using namespace convtest;
using testsupport::OldFormatBuilder;
using testsupport::RawContainer;
using testsupport::WriteRawContainer;

namespace {

OldFormatBuilder Company() {
    OldFormatBuilder b;
    b.Add(1000, {{"bill", "501"}, {"name", "Каса"}});
    b.Add(7000, {{"stockCode", "S1"}, {"name", "Склад"}});
    b.Add(7100, {{"articleCode", "A1"}, {"name", std::string(31, 'n')}});
    b.Add(7100, {{"articleCode", "A2"}, {"name", "Стока"}});
    b.Add(7200, {{"vendorCode", "V1"}, {"bankCode", std::string(21, 'b')}});
    b.Add(7700, {{"date", "2024-03-01"}, {"invoiceNumber", "1"}, {"customerCode", "C1"}, {"total", 120.0}});
    b.Add(7715, {{"date", "2024-03-02"}, {"invoiceNumber", "2"}, {"customerCode", "C2"}, {"total", 80.0}});
    return b;
}


}  // namespace

// Damage that would read as good data: the conversion stops with a file error that says what
// is wrong, the database stays empty and the file keeps every byte.
TEST_F(ConversionTest, DamagedContainerIsRefusedAndLeftAsItWas) {
    const RawContainer good = WriteRawContainer(Company());
    struct Case {
        const char* name;
        std::function<void(RawContainer&)> damage;
        const char* reason;
    } cases[] = {
        {"free list of the stocks into the articles' block",
         [](RawContainer& c) { c.PutBE32(c.tables.at(7000).header + 6, c.tables.at(7100).blocks[0]); },
         "free list points into a header or block in use by table 7100"},
        {"free list of the directory into the invoices' header",
         [](RawContainer& c) { c.PutBE32(6, c.tables.at(7700).header); },
         "free list points into a header or block in use by table 7700"},
        {"unpaid invoices' header carries the invoices' id (same layout)",
         [](RawContainer& c) {
             const uint32_t h = c.tables.at(7715).header;
             c.bytes[h] = 7700 >> 8;
             c.bytes[h + 1] = 7700 & 0xFF;
         },
         "header of table 7700"},
        {"unpaid invoices' directory entry leads to the invoices' header",
         [](RawContainer& c) {
             const uint32_t entry = c.FieldOffset(1, c.tables.at(7715).directoryEntry, "Seek");
             c.PutBE32(entry, c.tables.at(7700).header);
         },
         "share one record-file header"},
    };
    for (const Case& c : cases) {
        RawContainer damaged = good;
        c.damage(damaged);
        const std::string message = RefusedFileError(damaged.bytes, c.name);
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    }
    // The sound file converts, and is not written either.
    const std::string path = m_dir.File("good.zmd");
    good.Save(path);
    ConvertFile(path);
    EXPECT_EQ(Count("invoice"), 1);
    EXPECT_EQ(Count("unpaidinvoices"), 1);
    EXPECT_TRUE(SameBytes(path, good.bytes));
}

// A length byte beyond its field: the record layer clips it, the table's damage report names
// the cell, and the cut record is still converted.
TEST_F(ConversionTest, OverLongFieldsAreReported) {
    RawContainer c = WriteRawContainer(Company());
    c.bytes[c.FieldOffset(7100, 0, "name")] = 40;       // capacity 32
    c.bytes[c.FieldOffset(7200, 0, "bankCode")] = 30;   // capacity 22
    c.bytes[c.FieldOffset(7200, 0, "vendorCode")] = 200;  // capacity 12
    const std::string path = m_dir.File("long.zmd");
    c.Save(path);
    ConvertFile(path);
    ASSERT_EQ(m_observer.reports.size(), 2u);
    EXPECT_EQ(m_observer.reports[0].first, "Повредени данни на артикули");
    EXPECT_EQ(m_observer.reports[0].second, "\n'A1' -  клетка: Наименование");
    EXPECT_EQ(m_observer.reports[1].first, "Повредени данни на доставчици");
    // The code's text ends at its first NUL byte, so its cut leaves it as it was.
    EXPECT_EQ(m_observer.reports[1].second, "\n'V1' -  клетка: Код на доставчик клетка: Банков код");
    EXPECT_EQ(Text("SELECT name FROM article WHERE articlecode='A1'"), std::string(31, 'n'));
    EXPECT_EQ(Text("SELECT bankcode FROM vendor"), std::string(21, 'b'));
    EXPECT_EQ(Count("article"), 2);
}

namespace {

uint32_t BE32(const std::vector<uint8_t>& b, uint32_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
void SetBE32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<uint32_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

// Damage that hides records of a file the engine wrote (indexes, key lists, a directory over
// three blocks): a lowered count, a link that skips a block, a cut chain, a directory that ends
// early. Each is refused before anything is written; the sound file converts every record.
TEST_F(ConversionTest, DamageThatHidesRecordsIsRefused) {
    OldFormatBuilder b;
    for (int i = 0; i < 140; ++i)
        b.Add(7700, {{"date", "2024-03-01"}, {"invoiceNumber", "Ф" + std::to_string(1000 + i)},
                     {"customerCode", "К" + std::to_string(i % 6)}, {"total", 1.5 * i}});
    for (int i = 0; i < 1200; ++i)
        b.Add(7705, {{"date", "2024-03-01"}, {"invoiceNumber", "Ф" + std::to_string(1000 + i / 7)},
                     {"articleCode", "A1"}, {"stockCode", "1"}, {"rowNumber", i % 7 + 1}, {"quantity", 1.0}});
    for (int i = 0; i < 60; ++i)
        b.Add(1205, {{"date", "2024-03-01"}, {"number", i / 3}, {"bill", "50" + std::to_string(i % 3)}, {"rowNumber", i % 3 - 1}});
    for (int16_t id : {1000, 1001, 1400, 2250, 2300, 2350, 2400, 2452, 2500, 2701, 2801, 7000, 7100, 7200, 7300, 7715, 8300, 9000})
        b.Add(id, {});
    const std::string path = m_dir.File("indexed.zmd");
    b.Write(path);
    const std::vector<char> written = ReadFileBytes(path);
    const std::vector<uint8_t> good(written.begin(), written.end());
    const testsupport::ContainerVerdict v = testsupport::JudgeContainer(good);
    ASSERT_TRUE(v.sound) << v.broken;
    auto blocksOf = [&](int16_t id) {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < v.map.blocks.size(); ++i)
            if (v.map.blockTables[i] == id) out.push_back(v.map.blocks[i]);
        return out;
    };
    const std::vector<uint32_t> invoices = blocksOf(7700), items = blocksOf(7705), directory = blocksOf(1);
    ASSERT_GE(invoices.size(), 3u);
    ASSERT_GE(items.size(), 3u);
    ASSERT_GE(directory.size(), 3u);
    // The directory block that holds "Invoice", and the entry's place in it.
    uint32_t invoiceBlock = 0, invoiceSlot = 0;
    for (uint32_t d : directory)
        for (uint32_t slot = 0; slot < BE32(good, d + 4); ++slot) {
            const uint32_t at = d + 8 + slot * 36;
            if (good[at] == 7 && std::string(good.begin() + at + 1, good.begin() + at + 8) == "Invoice") {
                invoiceBlock = d;
                invoiceSlot = slot;
            }
        }
    ASSERT_NE(invoiceBlock, 0u);

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    } cases[] = {
        {"the first invoice block's count two lower",
         [&](std::vector<uint8_t>& f) { SetBE32(f, invoices[0] + 4, BE32(good, invoices[0] + 4) - 2); }, "index table 7701"},
        {"the directory block holding the invoices ends before them",
         [&](std::vector<uint8_t>& f) { SetBE32(f, invoiceBlock + 4, std::max<uint32_t>(invoiceSlot, 1)); },
         "damaged file"},
        {"a link that skips an invoice block",
         [&](std::vector<uint8_t>& f) { SetBE32(f, invoices[0], invoices[2]); }, "index table 7701"},
        {"a link that skips an item block",
         [&](std::vector<uint8_t>& f) { SetBE32(f, items[0], items[2]); }, "that links into its chain"},
        {"the items' chain cut after its first block",
         [&](std::vector<uint8_t>& f) { SetBE32(f, items[0], 0); }, "unreachable bytes"},
        {"a directory link that skips a block",
         [&](std::vector<uint8_t>& f) { SetBE32(f, directory[0], directory[2]); }, "unreachable bytes"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = good;
        c.damage(damaged);
        const std::string message = RefusedFileError(damaged, c.name);
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    }
    ConvertFile(path);
    EXPECT_EQ(Count("invoice"), 140);
    EXPECT_EQ(Count("invoiceitem"), 1200);
    EXPECT_EQ(Count("hron"), 60);
}
