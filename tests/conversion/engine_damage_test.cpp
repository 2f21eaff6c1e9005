// Damaged old company files, written byte by byte by the test tree's own writer: refused with
// the reason before anything reaches the database, and never written; over-long texts reported.
#include "platform/win/file.h"
#include "tests/conversion/convert_test_util.h"
#include "tests/support/oldformat_raw_writer.h"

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
