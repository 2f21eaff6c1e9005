// Damage that would read as good data, refused with its reason; read-only tables that change
// nothing; clipped length bytes reported to the reader. Files come from the test tree's builder
// and are damaged byte by byte with the independent reader's help.
#include "oldformat/record.h"
#include "oldformat/record_table.h"
#include "tests/oldformat/independent_reader.h"
#include "tests/oldformat/test_util.h"
#include "tests/support/oldformat_builder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace oftest;

namespace {

// Builds a small container for each test, keeps its undamaged bytes and the header position of
// each table, and then drives the engine over the file at Path(). A damage test patches a copy of
// m_good, writes it to the file and reads the outcome through UseTable, so what one case does to
// the file never reaches the next. Offsets for the patches are looked up in m_good, not in the
// file, and stay right only for bytes laid out as SetUp left them.
class ContainerChecksTest : public ::testing::Test {
protected:
    // Invoices and unpaid invoices (one layout), three stocks in one block.
    void SetUp() override {
        testsupport::OldFormatBuilder b;
        b.Add(7700, {{"date", "2024-03-01"}, {"invoiceNumber", "1"}, {"customerCode", "C1"}, {"total", 120.0}});
        b.Add(7715, {{"date", "2024-03-02"}, {"invoiceNumber", "2"}, {"customerCode", "C2"}, {"total", 80.0}});
        // Three stocks leave two slots free in a block of five; UseTable relies on this to make
        // its writes need another block.
        for (const char* code : {"S1", "S2", "S3"}) b.Add(7000, {{"stockCode", code}});
        b.Write(Path());
        m_good = ReadBytes(Path());
        testreader::Container c(m_good);
        m_dir = c.Directory();
    }

    std::string Path() const { return m_tmp.File("c.zmd"); }

    // Offset of the directory record of a table name.
    uint32_t DirectoryRecord(const std::string& name) const {
        // The directory is itself read as a record file, with its header at 0 and 36-byte records,
        // 10 to a block. A record starts with the table's name and holds the position of that
        // table's header at byte 32.
        testreader::Container c(m_good);
        auto rf = c.Read(0, 36, 10);
        // seen counts across all blocks because the records come back as one list, while i
        // restarts in each block to give the place inside it: the third record of a block at 100
        // is at 100 + 8 + 36 * 2 = 180.
        for (size_t b = 0, seen = 0; b < rf.blocks.size(); ++b)
            for (uint32_t i = 0; i < rf.counts[b]; ++i, ++seen)
                if (testreader::MacText(rf.records[seen].data()) == name) return rf.blocks[b] + 8 + 36 * i;
        ADD_FAILURE() << name;
        return 0;
    }
    // A header starts with a two-byte table id, then the link to the first block at 2 and the head
    // of the free list at 6.
    uint32_t FirstBlock(const std::string& name) const { return testreader::BE32(m_good, m_dir.at(name) + 2); }

    // The error of reading table id, and of writing three more stocks when id is 7000.
    std::string UseTable(int16_t id) const {
        try {
            CFile file(Path().c_str(), kReadWrite);
            CRecordTable t(file, id);
            CRecord r(t.GetRecordLayout());
            while (t.ReadNext(r.Data())) {
            }
            // S4 and S5 fill the block and S6 no longer fits, so the engine has to look at the
            // free list. Reading alone would not bring out damage there.
            if (id == 7000)
                for (const char* code : {"S4", "S5", "S6"}) {
                    r.Clear();
                    r.SetText("stockCode", code);
                    t.Write(r.Data());
                }
            t.Close();
            file.Close();
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::invalidFile);
            return e.what();
        }
        return "";
    }

    TempDir m_tmp;
    std::vector<uint8_t> m_good;
    // Table name to the file offset of its header, not of its directory record.
    std::map<std::string, uint32_t> m_dir;
};

TEST_F(ContainerChecksTest, DamageThatReadsAsGoodDataIsRefusedWithItsReason) {
    // The undamaged file must pass the same steps first, so that a later error can be put down to
    // the damage. The stocks this adds vanish when the first case rewrites the file.
    ASSERT_EQ(UseTable(7715), "");
    ASSERT_EQ(UseTable(7000), "");
    const uint32_t invoices = m_dir.at("Invoice");
    const uint32_t unpaid = m_dir.at("UnPaid Invoices");
    const uint32_t stocks = m_dir.at("Stock");
    // The table used need not be the one whose entry was changed: a shared header must be refused
    // from both sides. As the two invoice tables have one layout, the records themselves would not
    // give the mix-up away. The free list case at + 40 points past a block's start, so comparing
    // block starts alone would miss it.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        int16_t table;
        std::string reason;
    } cases[] = {
        {"entry leads to another table's header of the same layout",
         [&](auto& b) { PutBE32(b, DirectoryRecord("UnPaid Invoices") + 32, invoices); }, 7715,
         "share one record-file header"},
        {"the other table of that shared header", [&](auto& b) { PutBE32(b, DirectoryRecord("UnPaid Invoices") + 32, invoices); },
         7700, "share one record-file header"},
        {"header carries another table's id", [&](auto& b) { PutBE16(b, unpaid, 7700); }, 7715,
         "table 7715 at " + std::to_string(unpaid) + ": the directory entry leads to the header of table 7700"},
        {"free list into another table's block", [&](auto& b) { PutBE32(b, stocks + 6, FirstBlock("Invoice")); }, 7000,
         "free list points into a block in use by table 7700"},
        {"free list into the middle of another table's block",
         [&](auto& b) { PutBE32(b, stocks + 6, FirstBlock("UnPaid Invoices") + 40); }, 7000,
         "free list points into a block in use by table 7715"},
        {"free list into a header", [&](auto& b) { PutBE32(b, stocks + 6, invoices); }, 7000,
         "free list points into "},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> bytes = m_good;
        c.damage(bytes);
        WriteBytes(Path(), bytes);
        std::string error = UseTable(c.table);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find("damaged file: table "), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(ReadBytes(Path()), bytes) << c.name << ": nothing written";
    }
}

TEST_F(ContainerChecksTest, ReadOnlyTablesChangeNothing) {
    // Both modes, because under kReadWrite the file itself would accept writes and only the
    // table's access can refuse them.
    for (UINT mode : {UINT(CFile::modeRead), kReadWrite}) {
        CFile file(Path().c_str(), mode);
        {
            CRecordTable periods(file, 2250, TableAccess::kReadOnly);  // the file lacks it
            std::vector<uint8_t> r(periods.RecordSize());
            EXPECT_EQ(periods.ReadNext(r.data()), 0);
            EXPECT_THROW(periods.Write(r.data()), CFileException);
            periods.Close();
        }
        {
            CRecordTable stocks(file, 7000, TableAccess::kReadOnly);
            CRecord r(stocks.GetRecordLayout());
            int n = 0;
            while (stocks.ReadNext(r.Data())) ++n;
            EXPECT_EQ(n, 3);
            r.SetText("stockCode", "S9");
            try {
                stocks.Write(r.Data());
                ADD_FAILURE() << "written";
            } catch (const CFileException& e) {
                EXPECT_EQ(e.m_cause, CFileException::accessDenied);
            }
            // S1 exists, so the refusal cannot be mistaken for a delete that found nothing.
            r.SetText("stockCode", "S1");
            EXPECT_THROW(stocks.Delete(r.Data()), CFileException);
            // Goes past the table to its main file, which has to refuse by itself.
            EXPECT_THROW(stocks.MainFile().Write(r.Data()), CFileException);
            // No Close: the destructor writes nothing either.
        }
        file.Close();
        EXPECT_EQ(ReadBytes(Path()), m_good);
    }
    // An empty file holds no tables.
    WriteBytes(Path(), {});
    CFile empty(Path().c_str(), CFile::modeRead);
    CRecordTable items(empty, 1200, TableAccess::kReadOnly);
    std::vector<uint8_t> r(items.RecordSize());
    EXPECT_EQ(items.ReadNext(r.data()), 0);
}

TEST_F(ContainerChecksTest, ClippedLengthBytesAreReportedPerRecord) {
    // Stock S2's name (field 2, capacity 32) and mol (field 3) stored with impossible lengths.
    testreader::Container c(m_good);
    // The second 76-byte record of the block, after the 8-byte block header.
    const uint32_t s2 = FirstBlock("Stock") + 8 + 76;
    std::vector<uint8_t> bytes = m_good;
    // A capacity of 32 is the length byte and 31 characters. 200 is far beyond that and 32 is the
    // first length too long, so the limit is tried at its edge as well.
    bytes[s2 + 12] = 200;
    bytes[s2 + 44] = 32;
    WriteBytes(Path(), bytes);
    CFile file(Path().c_str(), CFile::modeRead);
    CRecordTable stocks(file, 7000, TableAccess::kReadOnly);
    CRecord r(stocks.GetRecordLayout());
    std::vector<std::vector<std::string>> seen;
    while (stocks.ReadNext(r.Data())) {
        std::vector<std::string> fields;
        for (const ClippedField& f : stocks.LastClipped())
            fields.push_back(std::to_string(f.field) + " " + f.name + " " + std::to_string(f.storedLength) + "/" +
                             std::to_string(f.capacity));
        seen.push_back(fields);
        if (r.GetText("stockCode") == "S2") {
            // The caller's copy holds the clipped length, while LastClipped still gives the stored
            // one.
            EXPECT_EQ(r.Data()[12], 31);
            EXPECT_EQ(r.Data()[44], 31);
        }
    }
    // The empty list for S3 shows that each read replaces the report of the record before.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{}, {"2 name 200/32", "3 mol 32/32"}, {}}));
    EXPECT_TRUE(stocks.LastClipped().empty());
}

}  // namespace
