// Damage that reads as good records (a raised record count, a chain running into another
// table's block) is refused by the whole-container check before any step runs.
#include "tests/protocol_accept/accept_fixture.h"
#include "tests/support/oldformat_raw_writer.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace accepttest {
namespace {

// Builds one sound container in memory, then each case damages a copy, saves it to m_path and
// expects AcceptFile to throw. The last run accepts the undamaged bytes, which shows that the
// refusals come from the damage and not from the records themselves.
TEST_F(AcceptTest, DamageThatReadsAsRecordsIsRefusedBeforeTheRun) {
    OldFormatBuilder b;
    b.Add(7000, {{"stockCode", "S1"}, {"name", "Основен"}});
    b.Add(7100, {{"articleCode", "A1"}, {"name", "Болт"}, {"vat", 20.0}});
    b.Add(7300, {{"customerCode", "C1"}, {"name", "Клиент ООД"}});
    b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", "123"}, {"stockCode", "S1"}, {"customerCode", "C1"},
                 {"typeOfInvoice", 1}, {"sum", 100.0}, {"total", 120.0}, {"dateOfInvoice", "2024-03-05"}});
    b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", "124"}, {"stockCode", "S1"}, {"customerCode", "C1"},
                 {"typeOfInvoice", 1}, {"sum", 1.0}, {"total", 1.2}, {"dateOfInvoice", "2024-03-05"}});
    // Twenty rows are added, so the 30 that the first case writes into the count claims records
    // that were never there; the check meets them as keys out of order.
    for (int row = 1; row <= 20; ++row)
        b.Add(7705, {{"date", "2024-03-05"}, {"invoiceNumber", "123"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                     {"rowNumber", row}, {"quantity", 1.0}, {"salePrice", 5.0}, {"nettoSalePrice", 5.0}});
    // Gives table 15100 a block of its own, which the second case needs as the target of its false
    // link.
    b.Add(15100, {{"date", "2024-03-05"}, {"invoiceNumber", "124"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                  {"rowNumber", 1}, {"quantity", 2.0}, {"salePrice", 0.6}, {"nettoSalePrice", 0.5}});
    const testsupport::RawContainer sound = testsupport::WriteRawContainer(b);

    struct Case {
        const char* name;
        // Overwrites one big-endian word of a block: the word at its start links to the next
        // block, the one four bytes on holds the record count.
        void (*damage)(testsupport::RawContainer&);
        const char* reason;
    } cases[] = {
        {"invoice items' count raised within the block",
         [](testsupport::RawContainer& c) { c.PutBE32(c.tables.at(7705).blocks[0] + 4, 30); }, "record keys out of order"},
        {"invoice items' chain runs into the packaging rows' block",
         [](testsupport::RawContainer& c) { c.PutBE32(c.tables.at(7705).blocks[0], c.tables.at(15100).blocks[0]); },
         "overlaps a block of table 7705"},
    };
    for (const Case& c : cases) {
        // A fresh observer puts lastStep back to -1, so a step seen in one case cannot leak into
        // the next.
        m_observer = Observer();
        // Damage goes into a copy, so the cases do not add up and the sound bytes remain for the
        // final acceptance.
        testsupport::RawContainer damaged = sound;
        c.damage(damaged);
        damaged.Save(m_path);
        try {
            AcceptFile();
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::invalidFile) << c.name;
            // The cause alone would be the same for both cases; the text proves that the intended
            // check refused the file.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_EQ(m_observer.lastStep, -1) << c.name;
        // Counts cannot be negative, so a zero sum means that all three tables are empty.
        EXPECT_EQ(Count("invoice") + Count("invoiceitem") + Count("article"), 0) << c.name;
    }
    // The sound file passes the check and is accepted whole.
    sound.Save(m_path);
    AcceptFile();
    EXPECT_GE(m_observer.lastStep, 0);
    EXPECT_EQ(Count("invoice"), 2);
}

// A table the catalogue lacks passes the whole-container check (old company files hold such
// tables); a protocol does not, and is refused with nothing appended to it or written.
TEST_F(AcceptTest, ATableTheCatalogueLacksIsRefusedBeforeTheRun) {
    OldFormatBuilder b;
    b.Add(7000, {{"stockCode", "S1"}, {"name", "Основен"}});
    b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", "123"}, {"stockCode", "S1"}, {"total", 1.0}});
    const testsupport::RawContainer c = testsupport::WriteRawContainer(b, {{"userCmdFile", 2454, 12, 10, 25}});
    c.Save(m_path);
    try {
        AcceptFile();
        ADD_FAILURE() << "accepted";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::invalidFile);
        // The message is matched in two parts, leaving out the position that follows "at".
        EXPECT_NE(std::string(e.what()).find("table 2454 at "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("unknown table id in the record-file header"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(m_observer.lastStep, -1);
    EXPECT_EQ(Count("invoice") + Count("stockinfo"), 0);
    std::ifstream in(m_path, std::ios::binary);
    const std::vector<uint8_t> after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares length as well as content, so even one appended byte fails the test.
    EXPECT_TRUE(after == c.bytes);
}

}  // namespace
}  // namespace accepttest
