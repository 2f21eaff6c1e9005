// Old company files as they come from the field: tables of the previous program generation
// converted around, damage that would read as good records refused before a row is written,
// two conversions at once, packaging rows against the statements they replace, and every
// clipped text reported.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "oldformat/layout.h"
#include "platform/win/file.h"
#include "tests/conversion/convert_test_util.h"
#include "tests/support/oldformat_raw_writer.h"
#include "tests/support/oldformat_rules.h"

using namespace convtest;
using testsupport::OldFormatBuilder;
using testsupport::RawContainer;
using testsupport::WriteRawContainer;

namespace {

OldFormatBuilder Company(const std::string& prefix = "") {
    OldFormatBuilder b;
    b.Add(1000, {{"bill", prefix + "501"}, {"name", "Каса"}});
    b.Add(7000, {{"stockCode", prefix + "S1"}, {"name", "Склад"}});
    for (int i = 0; i < 100; ++i)
        b.Add(7705, {{"date", "2024-03-01"}, {"invoiceNumber", prefix + std::to_string(1000 + i / 5)},
                     {"articleCode", "A" + std::to_string(i % 5)}, {"stockCode", "1"}, {"rowNumber", i % 5 + 1},
                     {"quantity", 2.0}, {"salePrice", 1.5}, {"nettoSalePrice", 1.5}});
    for (int i = 0; i < 10; ++i)
        b.Add(15100, {{"date", "2024-03-02"}, {"invoiceNumber", prefix + std::to_string(1000 + i)}, {"articleCode", "PK"},
                      {"stockCode", "1"}, {"rowNumber", 1}, {"quantity", 1.0}});
    b.Add(7700, {{"date", "2024-03-01"}, {"invoiceNumber", prefix + "1000"}, {"customerCode", "C1"}, {"total", 3.0}});
    return b;
}

// A directory record's name as stored (ASCII names).
std::string EntryName(const std::vector<uint8_t>& bytes, uint32_t at) {
    return std::string(reinterpret_cast<const char*>(&bytes[at + 1]), bytes[at]);
}

}  // namespace

// A sound file whose directory lists tables the catalogue lacks (index tables and a user table
// of the previous program generation) converts; those tables are never read.
TEST_F(ConversionTest, TablesOfThePreviousGenerationAreSkipped) {
    const RawContainer c = WriteRawContainer(
        Company(), {{"userCmdFile", 2454, 12, 10, 25}, {"Purchase Items Date Index", 7408, 8, 50, 120},
                    {"Invoice Items Key Index", 7709, 36, 5, 3}});
    ASSERT_TRUE(testsupport::JudgeContainer(c.bytes).sound);
    const std::string path = m_dir.File("old.zmd");
    c.Save(path);
    ConvertFile(path);
    EXPECT_TRUE(m_observer.failures.empty());
    EXPECT_EQ(Count("invoiceitem"), 110);
    EXPECT_EQ(Count("stockinfo"), 1);
    EXPECT_TRUE(SameBytes(path, c.bytes));
}

// Damage that reads as good records unless the whole file is checked: refused with its rule
// and place before a row is written; the file keeps every byte.
TEST_F(ConversionTest, DamageThatReadsAsRecordsIsRefusedBeforeARowIsWritten) {
    const RawContainer raw = WriteRawContainer(Company());
    // The engine's file carries the index tables too.
    const std::string enginePath = m_dir.File("engine.zmd");
    Company().Write(enginePath);
    const std::vector<char> engineChars = ReadFileBytes(enginePath);
    const std::vector<uint8_t> engine(engineChars.begin(), engineChars.end());
    const testsupport::ContainerVerdict engineMap = testsupport::JudgeContainer(engine);
    ASSERT_TRUE(engineMap.sound) << engineMap.broken;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    {
        // One bit of a table name the conversion never reads: the directory leaves key order,
        // and a search for "Invoice Items" would miss it.
        std::vector<uint8_t> b = engine;
        bool flipped = false;
        for (uint32_t at : engineMap.map.entries)
            if (EntryName(b, at) == "Invoice CustomerCode Index") {
                b[at + 1] ^= 0x10;  // 'I' -> 'Y'
                flipped = true;
            }
        ASSERT_TRUE(flipped);
        cases.push_back({"index name with a flipped bit", b, "directory entries out of key order"});
    }
    {
        // The last block of the invoice items linked into the packaging rows' first block (the
        // same record size): those rows would be read twice.
        RawContainer c = raw;
        c.PutBE32(c.tables.at(7705).blocks.back(), c.tables.at(15100).blocks.front());
        cases.push_back({"items chain into the packaging rows", c.bytes, "overlaps a block of table 7705"});
    }
    {
        // A block's record count raised within the records a block may hold: unused bytes
        // would read as records.
        RawContainer c = raw;
        c.PutBE32(c.tables.at(7705).blocks.front() + 4, 150);
        cases.push_back({"record count raised to 150", c.bytes, "record keys out of order"});
    }
    {
        // The last item's number emptied: its key sorts before the one in front of it.
        RawContainer c = raw;
        c.bytes[c.FieldOffset(7705, 99, "invoiceNumber")] = 0;
        cases.push_back({"last item's key below its predecessor", c.bytes, "record keys out of order"});
    }
    for (const Case& c : cases) {
        const std::string message = RefusedFileError(c.bytes, c.name);
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find("damaged file: table "), std::string::npos) << c.name << ": " << message;
        EXPECT_FALSE(testsupport::JudgeContainer(c.bytes).sound) << c.name;
    }
}

// A free list crafted of entries 4 bytes apart over megabytes: the check stops at the second
// entry, which lies inside the first; a free list as long as the file allows passes.
TEST_F(ConversionTest, LongFreeListsAreCheckedByTheRoomTheyTake) {
    RawContainer c = WriteRawContainer(Company());
    const uint32_t stocks = c.tables.at(7000).header;
    const uint32_t blockSize = 8 + 5 * 76;
    const auto start = static_cast<uint32_t>(c.bytes.size());
    const uint32_t entries = 1u << 20;
    c.bytes.resize(start + 4 * entries + blockSize, 0);
    for (uint32_t i = 0; i < entries; ++i) c.PutBE32(start + 4 * i, i + 1 < entries ? start + 4 * (i + 1) : 0);
    c.PutBE32(stocks + 6, start);
    const std::string message = RefusedFileError(c.bytes, "crafted free list");
    EXPECT_NE(message.find("table 7000 at " + std::to_string(start + 4) + ": free list runs into a free block of table 7000 at " +
                           std::to_string(start)),
              std::string::npos)
        << message;

    // Free blocks one after another to the end of the file, each linked to the next.
    RawContainer d = WriteRawContainer(Company());
    const auto first = static_cast<uint32_t>(d.bytes.size());
    const uint32_t blocks = (4u << 20) / blockSize;
    d.bytes.resize(first + blocks * blockSize, 0);
    for (uint32_t i = 0; i < blocks; ++i) d.PutBE32(first + i * blockSize, i + 1 < blocks ? first + (i + 1) * blockSize : 0);
    d.PutBE32(d.tables.at(7000).header + 6, first);
    const std::string path = m_dir.File("long.zmd");
    d.Save(path);
    ConvertFile(path);
    EXPECT_EQ(Count("stockinfo"), 1);
}

// Two conversions of different files into one fresh database at the same moment: the second
// waits for the first and then finds the database loaded.
TEST_F(ConversionTest, TwoConversionsAtOnceLoadOneCompany) {
    const std::string first = m_dir.File("first.zmd"), second = m_dir.File("second.zmd");
    Company("X").Write(first);
    Company("Y").Write(second);

    // The first run stops at its first table until the second waits for the lock.
    struct Holding : RecordingObserver {
        std::atomic<bool> holding{false}, release{false};
        void OnTable(int position, int count, int16_t id) override {
            RecordingObserver::OnTable(position, count, id);
            if (position != 1) return;
            holding = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } holding;
    std::string firstError, secondError;
    auto run = [this](const std::string& path, ConvertObserver& observer, std::string& error) {
        try {
            pqxx::connection c(m_connString);
            CFile file(path.c_str(), CFile::modeRead);
            ConvertOldCompany(c, file, observer, ConvertOptions());
        } catch (const std::exception& e) {
            error = e.what();
        }
    };
    std::thread a([&] { run(first, holding, firstError); });
    while (!holding.holding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RecordingObserver secondObserver;
    std::thread b([&] { run(second, secondObserver, secondError); });
    bool waited = false;
    for (int i = 0; i < 2000 && !waited; ++i) {
        waited = Query("SELECT count(*) FROM pg_locks WHERE locktype='advisory' AND NOT granted")[0][0].as<long>() == 1;
        if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    holding.release = true;
    a.join();
    b.join();
    EXPECT_TRUE(waited) << "the second conversion did not wait for the first";
    EXPECT_EQ(firstError, "");
    EXPECT_EQ(secondError.rfind(kDatabaseLoadedMessage, 0), 0u) << secondError;
    EXPECT_EQ(Text("SELECT string_agg(stockcode, ',') FROM stockinfo"), "XS1");
    EXPECT_EQ(Text("SELECT count(*) FROM invoiceitem WHERE invoicenumber LIKE 'Y%'"), "0");
}

// Packaging rows decide their articles' articlebills rows from what was converted before; the
// result equals what the per-row statements they replace give on the same rows, for every mix
// of article VAT (around the rounding edge), existing article-bill type and missing article.
TEST_F(ConversionTest, PackagingRowsMatchTheStatementsTheyReplace) {
    const char* seedText = std::getenv("ZMT_TEST_SEED");
    const uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 2409u;
    std::printf("seed %u (set ZMT_TEST_SEED to repeat another)\n", seed);
    std::mt19937 rng(seed);
    const double vats[] = {0.0, 0.004, 0.0049994, 0.0049996, 0.005, -0.0049, -0.005, 0.01, 20.0};
    OldFormatBuilder masters, all;
    std::vector<std::string> codes;
    int n = 0;
    for (double vat : vats)
        for (int bills = -1; bills <= 2; ++bills) {  // -1: no articlebills row
            const std::string code = "A" + std::to_string(n++);
            codes.push_back(code);
            for (OldFormatBuilder* b : {&masters, &all}) {
                b->Add(7100, {{"articleCode", code}, {"vat", vat}});
                if (bills >= 0) b->Add(7120, {{"articleCode", code}, {"salesBill", "702"}, {"typeOfStockItem", bills}});
            }
        }
    codes.push_back("MISSING");
    for (int16_t table : {15000, 15003, 15100, 15103})
        for (int i = 0; i < 40; ++i) {
            const bool purchase = table < 15100;
            all.Add(table, {{"date", "2024-01-01"}, {purchase ? "purchaseNumber" : "invoiceNumber", std::to_string(i)},
                            {"articleCode", codes[rng() % codes.size()]}, {"stockCode", "1"}, {"rowNumber", i + 1},
                            {"quantity", 1.0}});
        }

    // The statements the packaging rows ran per row, on a database holding the same masters.
    const std::string reference = testsupport::UniqueDatabaseName();
    testsupport::CreateCompanyDatabase(reference);
    std::string expected;
    try {
        pqxx::connection c(testsupport::ServiceConnStringFor(reference));
        const std::string path = m_dir.File("masters.zmd");
        masters.Write(path);
        CFile file(path.c_str(), CFile::modeRead);
        RecordingObserver quiet;
        ConvertOldCompany(c, file, quiet, ConvertOptions());
        pqxx::work tx(c);
        for (const auto& [table, record] : all.Records()) {
            if (table < 15000 || table > 15103) continue;
            const std::string code = tx.quote(record.GetText("articleCode"));
            tx.exec("INSERT INTO articlebills (articlecode,salesbill,typeofstockitem) SELECT *,'',0 FROM (SELECT " + code +
                    "::varchar EXCEPT SELECT articlecode FROM articlebills) AS t1; UPDATE articlebills SET typeofstockitem "
                    "= 2 FROM article WHERE article.articlecode=articlebills.articlecode AND round(article.vat,2)=0.00 AND "
                    "articlebills.articlecode=" + code + " AND (typeofstockitem IS NULL OR typeofstockitem=0);");
        }
        expected = tx.exec1("SELECT string_agg(articlecode||':'||coalesce(salesbill,'-')||':'||coalesce(bill2,'-')||':'||"
                            "typeofstockitem, ',' ORDER BY articlecode) FROM articlebills")[0].c_str();
    } catch (...) {
        testsupport::DropDatabase(reference);
        throw;
    }
    testsupport::DropDatabase(reference);

    Convert(all);
    EXPECT_EQ(Text("SELECT string_agg(articlecode||':'||coalesce(salesbill,'-')||':'||coalesce(bill2,'-')||':'||"
                   "typeofstockitem, ',' ORDER BY articlecode) FROM articlebills"),
              expected);
    EXPECT_EQ(Count("purchaseitem"), 80);
    EXPECT_EQ(Count("invoiceitem"), 80);
    EXPECT_EQ(Text("SELECT count(*) FROM purchaseitem WHERE NOT nodiscount OR typeofstockitem<>2"),
              Text("SELECT count(*) FROM purchaseitem p JOIN articlebills b USING (articlecode) WHERE b.typeofstockitem "
                   "NOT IN (1,2)"));
}

// A text whose length byte runs past its field is clipped and reported, whatever table holds
// it: the five tables with a damage report of their own name it there, every other table in a
// box of its own that names the record, its key and the field.
TEST_F(ConversionTest, EveryClippedTextIsReported) {
    OldFormatBuilder b;
    for (int16_t id : OldCompanySectionOrder()) {
        if (id == 15000 || id == 15003 || id == 15100 || id == 15103) b.Add(id, {{"rowNumber", 1}});
        else b.Add(id, {});
    }
    RawContainer c = WriteRawContainer(b);
    std::map<int16_t, std::string> ownCaption = {{7100, "Повредени данни на артикули"},
                                                 {7105, "Повредени данни на скл.артикули"},
                                                 {7120, "Повредени данни на см.артикули"},
                                                 {7200, "Повредени данни на доставчици"},
                                                 {7300, "Повредени данни на клиенти"}};
    std::vector<std::string> expected;  // caption beginnings, in table order
    for (int16_t id : OldCompanySectionOrder()) {
        const auto& layout = *c.tables.at(id).layout;
        for (const FieldDescriptor& f : layout.fields) {
            if (f.type != kFieldPString) continue;
            c.bytes[c.FieldOffset(id, 0, f.nameUtf8)] = static_cast<uint8_t>(f.size);  // one beyond the longest
            expected.push_back(ownCaption.count(id) ? ownCaption[id] : std::string(kClippedCaption) + "Таблица " + std::to_string(id) + " (");
            // The all-zero user has no password either.
            if (id == 2452) expected.push_back(kEmptyPasswordCaption);
            break;
        }
    }
    const std::string path = m_dir.File("clipped.zmd");
    c.Save(path);
    ConvertFile(path);
    ASSERT_EQ(m_observer.reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(m_observer.reports[i].first.rfind(expected[i], 0), 0u) << m_observer.reports[i].first << " / " << expected[i];

}

// A stock name of 45 characters keeps its first 31, and says so.
TEST_F(ConversionTest, LongStockNameIsCutAndReported) {
    OldFormatBuilder stock;
    stock.Add(7000, {{"stockCode", "S1"}, {"name", std::string(31, 'n')}});
    stock.Add(7000, {{"stockCode", "S2"}, {"name", "Склад"}});
    RawContainer s = WriteRawContainer(stock);
    s.bytes[s.FieldOffset(7000, 0, "name")] = 45;
    const std::string path = m_dir.File("stock.zmd");
    s.Save(path);
    ConvertFile(path);
    ASSERT_EQ(m_observer.reports.size(), 1u);
    EXPECT_EQ(m_observer.reports[0].first, std::string(kClippedCaption) + "Таблица 7000 (Stock)");
    EXPECT_EQ(m_observer.reports[0].second, "\nзапис 1 ('S1') - поле name: дължина 45, запазени 31 знака");
    EXPECT_EQ(Text("SELECT name FROM stockinfo WHERE stockcode='S1'"), std::string(31, 'n'));
}
