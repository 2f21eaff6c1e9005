// What a protocol must never do: merge, cut, lose or multiply documents and master records, mix
// database states, or destroy an older file; checked on the file and at a receiving database.
#include "common/codepage.h"
#include "protocol_accept/importer.h"
#include "protocol_create/document_list.h"
#include "protocol_create/writers.h"
#include "tests/protocol_create/file_size_limit.h"
#include "tests/protocol_create/protocol_fixture.h"
#include "tests/support/pg_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <fstream>
#include <thread>

using namespace pctest;
using namespace testsupport;

namespace {

// Most documents share this whole-second time, so in many tests number, kind, stock or partner
// alone tells them apart.
const char* const kDate = "2024-03-15 10:00:00";

// The users, stocks, partners, articles and account that the documents refer to. There are two of
// most kinds, so that a lookup that takes too much shows up as a second record. Stock 1 has a
// place and A1 a stock record; stock 2 and A2 are seeded without them.
void SeedMasters(pqxx::work& tx) {
    SeedUser(tx, 1, "Иван Петров");
    SeedStock(tx, "1", "Склад 1", "Sofia", false);
    SeedStock(tx, "2", "Склад 2");
    SeedCustomer(tx, "C1", "Клиент");
    SeedCustomer(tx, "C2", "Клиент 2");
    SeedVendor(tx, "V1", "Доставчик");
    SeedVendor(tx, "V2", "Доставчик 2");
    SeedArticle(tx, "A1", "Стока 1");
    SeedArticle(tx, "A2", "Стока 2");
    SeedArticleStock(tx, "A1", "1", "304", "R1");
    SeedAccount(tx, "501", "Каса");
}

// Binary mode keeps every byte for the comparisons. A file that cannot be opened gives an empty
// string, so two missing files would compare equal; callers check for contents first.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names that begin with a dot are not counted, which drops "." and "..". A folder that cannot be
// opened counts as 0.
size_t FilesIn(const std::string& dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Adds the receiving side to ProtocolTest: m_conn belongs to the company that writes the protocol,
// m_target to a second database that accepts it. Tests that check just the file do not call Accept
// and create no second database.
class ExportFaultTest : public ProtocolTest {
protected:
    // The connection goes before the database, because PostgreSQL does not drop a database that
    // still has sessions. The name is empty when the test did not call Accept.
    void TearDown() override {
        m_target.reset();
        if (!m_targetDb.empty()) DropDatabase(m_targetDb);
        ProtocolTest::TearDown();
    }
    // Accepts the written protocol into a fresh company database and returns a connection to it.
    pqxx::connection& Accept(const char* name = "p.zmt") {
        // The name is kept before the database is made, so TearDown can drop it even if a later
        // step here throws. One name is remembered, so a test calls Accept once.
        m_targetDb = UniqueDatabaseName();
        CreateCompanyDatabase(m_targetDb);
        m_target = std::make_unique<pqxx::connection>(ServiceConnStringFor(m_targetDb));
        protocol_accept::MemoryResultList list;
        CFile file(Path(name).c_str(), CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary);
        protocol_accept::ImportProtocolFile(*m_target, list, file, nullptr);
        file.Close();
        // The reference is to the connection in m_target and holds until TearDown resets it.
        return *m_target;
    }
    // exec1 throws unless there is exactly one row, so a lost or doubled row fails the test by
    // itself. NULL comes back as the word NULL, apart from an empty string. The transaction is not
    // committed, so the query leaves no trace.
    static std::string One(pqxx::connection& conn, const std::string& sql) {
        pqxx::work tx(conn);
        pqxx::row r = tx.exec1(sql);
        return r[0].is_null() ? "NULL" : r[0].c_str();
    }
    std::string m_targetDb;
    std::unique_ptr<pqxx::connection> m_target;
};

// Each case seeds a database, chooses documents, and expects the write refused with every
// document concerned named, before any file exists.
TEST_F(ExportFaultTest, RefusesDocumentsThatWouldNotArriveWhole) {
    // The seed runs in a committed transaction before the write. Each expected part is looked for
    // on its own, so their order in the message is not checked.
    struct Case {
        const char* name;
        std::function<void(pqxx::work&)> seed;
        std::vector<ProtocolDocument> docs;
        std::vector<std::string> expected;  // parts of the message
    };
    // Twelve characters, one more than the 11 the number's field takes.
    const std::string twelve = "F12345678901";
    const Case cases[] = {
        {"same date and number in two stocks",
         [](pqxx::work& tx) {
             // The two invoices differ in stock and lines but not in date and number. The stock is
             // no part of the key in the file, so at the receiver they would be one document; the
             // message has to name both.
             SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 1}});
             SeedInvoice(tx, kDate, "F1", "2", "C1", 1, {{"A2", 1, 1}});
         },
         {Doc(kind::kInvoice, kDate, "F1", "1"), Doc(kind::kInvoice, kDate, "F1", "2")},
         {"един и същ ключ", "Фактура продажба № F1 от 2024-03-15 10:00:00, Фактура продажба № F1 от 2024-03-15 10:00:00"}},
        {"fractions of one second",
         [](pqxx::work& tx) {
             // Cut to whole seconds, .25 and .75 both become 10:00:00, and with the number P1
             // twice the keys meet. The message still gives the fractions, so that the user can
             // tell the two apart.
             SeedPurchase(tx, "2024-03-15 10:00:00.25", "P1", "1", "V1", 1, {{"A1", 1, 1}});
             SeedPurchase(tx, "2024-03-15 10:00:00.75", "P1", "1", "V1", 1, {{"A1", 1, 1}});
         },
         {Doc(kind::kPurchase, "2024-03-15 10:00:00.25", "P1", "1"),
          Doc(kind::kPurchase, "2024-03-15 10:00:00.75", "P1", "1")},
         {"Фактура покупка № P1 от 2024-03-15 10:00:00.25", "Фактура покупка № P1 от 2024-03-15 10:00:00.75"}},
        {"number longer than its field",
         [&](pqxx::work& tx) { SeedInvoice(tx, kDate, twelve, "1", "C1", 1, {{"A1", 1, 1}}); },
         {Doc(kind::kInvoice, kDate, twelve, "1")},
         {"№ F12345678901", "е по-дълъг от 11 знака"}},
        {"number outside the code page",
         [](pqxx::work& tx) { SeedInvoice(tx, kDate, "F中1", "1", "C1", 1, {{"A1", 1, 1}}); },
         {Doc(kind::kInvoice, kDate, "F中1", "1")},
         {"№ F中1", "извън кодовата таблица"}},
        {"stock code longer than its field",
         [](pqxx::work& tx) {
             // "STOCK-123456" has 12 characters against a limit of 11. The document's own number
             // is fine, so the message must name the stock code as the cause.
             SeedStock(tx, "STOCK-123456", "Дълъг");
             SeedRequest(tx, kDate, "R1", "STOCK-123456", 1, {{"A1", 1, 1}});
         },
         {Doc(kind::kRequest, kDate, "R1", "STOCK-123456")},
         {"Складово искане № R1", "кодът на склад \"STOCK-123456\" е по-дълъг от 11 знака"}},
        {"article code of a line longer than its field",
         [](pqxx::work& tx) {
             // A code of 16 characters against a limit of 15. It stands on the second line, after
             // a good one, so checking the first line would not be enough.
             SeedArticle(tx, "A234567890123456", "Дълъг код");
             SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 1}, {"A234567890123456", 2, 1}});
         },
         {Doc(kind::kInvoice, kDate, "F1", "1")},
         {"Фактура продажба № F1", "articlecode \"A234567890123456\" е по-дълъг от 15 знака"}},
        {"entry number beyond the field",
         [](pqxx::work& tx) { SeedEntry(tx, kDate, 5000000000L, 1, {"501"}); },
         {Doc(kind::kEntry, kDate, "5000000000")},
         {"Счетоводна статия № 5000000000", "не се побира"}},
        {"document no longer in the database",
         [](pqxx::work& tx) { SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 1}}); },
         {Doc(kind::kInvoice, kDate, "F1", "1"), Doc(kind::kInvoice, kDate, "GONE", "1")},
         {"вече не са в базата данни", "Фактура продажба № GONE"}},
        {"stock record of a line's article in a stock whose code is longer than its field",
         [](pqxx::work& tx) {
             // The invoice itself is in stock 1. The 12-character code comes in through the stock
             // record of A2, which travels because a line names that article; the refusal still
             // has to name the invoice.
             SeedStock(tx, "S-2345678901", "Дълъг");
             SeedArticleStock(tx, "A2", "S-2345678901", "304", "R2");
             SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A2", 1, 1}});
         },
         {Doc(kind::kInvoice, kDate, "F1", "1")},
         {"Фактура продажба № F1", "stockcode \"S-2345678901\" е по-дълъг от 11 знака"}},
        // The server prints every digit of a year and " BC": none of them is a two-digit year.
        {"year 24",
         [](pqxx::work& tx) { SeedInvoice(tx, "0024-03-15 10:00:00", "F1", "1", "C1", 1, {{"A1", 1, 1}}); },
         {Doc(kind::kInvoice, "0024-03-15 10:00:00", "F1", "1")},
         {"Фактура продажба № F1", "invoice.date = \"0024-03-15 10:00:00\" е извън обхвата"}},
        {"to-date in the year 99",
         [](pqxx::work& tx) {
             SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 1}});
             // The invoice's own date is good here. The message names the column todate and prints
             // the value with a time, 00:00:00, though none was given.
             tx.exec("UPDATE invoice SET todate = '0099-01-01'");
         },
         {Doc(kind::kInvoice, kDate, "F1", "1")},
         {"Фактура продажба № F1", "invoice.todate = \"0099-01-01 00:00:00\" е извън обхвата"}},
        {"a date before the year 1",
         [](pqxx::work& tx) { SeedInvoice(tx, "2024-03-16 00:00:00 BC", "F1", "1", "C1", 1, {{"A1", 1, 1}}); },
         {Doc(kind::kInvoice, "2024-03-16 00:00:00 BC", "F1", "1")},
         {"Фактура продажба № F1", "\"2024-03-16 00:00:00 BC\" е извън обхвата"}},
        {"the year 1903 and the year 2041",
         [](pqxx::work& tx) {
             // One second before 1904 and the first instant after 2040 are both refused. One
             // message has to name both invoices, so the check does not stop at the first.
             SeedInvoice(tx, "1903-12-31 23:59:59", "F1", "1", "C1", 1, {{"A1", 1, 1}});
             SeedInvoice(tx, "2041-01-01 00:00:00", "F2", "1", "C1", 1, {{"A1", 1, 1}});
         },
         {Doc(kind::kInvoice, "1903-12-31 23:59:59", "F1", "1"), Doc(kind::kInvoice, "2041-01-01 00:00:00", "F2", "1")},
         {"№ F1", "\"1903-12-31 23:59:59\" е извън обхвата", "№ F2", "\"2041-01-01 00:00:00\" е извън обхвата"}},
        {"a document without a date",
         [](pqxx::work& tx) {
             SeedCurrencyDoc(tx, "otherincomesval", kDate, "OV", "", "BG11EUR", 1, 1, 2);
             // The row is seeded with a date and emptied afterwards; the chosen document below has
             // an empty date to match.
             tx.exec("UPDATE otherincomesval SET dateofdoc = NULL");
         },
         {[] {
             // A lambda called on the spot, so that the account and document type can be set by
             // field name inside the initializer.
             ProtocolDocument d = Doc(kind::kOtherCurrencyIncome, "", "OV");
             d.bankaccount = "BG11EUR", d.doctype = "1";
             return d;
         }()},
         {"Др.пост. във валута № OV", "датата е празна (NULL)"}},
        // Unconstrained numeric columns hold what no double does.
        {"a price that is not a number",
         [](pqxx::work& tx) {
             SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 1}});
             // PostgreSQL's numeric takes the quoted NaN as a value, so the column's type does not
             // keep it out. It has to be caught when the line is read for the file.
             tx.exec("UPDATE invoiceitem SET saleprice = 'NaN'");
         },
         {Doc(kind::kInvoice, kDate, "F1", "1")},
         {"Фактура продажба № F1", "invoiceitem.saleprice = NaN не е крайно число"}},
        {"an infinite total",
         [](pqxx::work& tx) {
             SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 1}});
             tx.exec("UPDATE invoice SET total = 'Infinity'");
         },
         {Doc(kind::kInvoice, kDate, "F1", "1")},
         {"Фактура продажба № F1", "invoice.total = Infinity не е крайно число"}},
        {"a quantity beyond every double",
         [](pqxx::work& tx) {
             SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 1}});
             // numeric holds 1e400 exactly, while the largest double is about 1.8e308. The message
             // prints the digits in full, so the test looks for the first few and for the end of
             // the sentence separately.
             tx.exec("UPDATE invoiceitem SET quantity = 1e400");
         },
         {Doc(kind::kInvoice, kDate, "F1", "1")},
         {"Фактура продажба № F1", "invoiceitem.quantity = 1000000", "не е крайно число"}},
        {"an extra-column number that is not a number",
         [](pqxx::work& tx) {
             SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 1}});
             // This column travels as an extra column and not as a field of the invoice record, so
             // its check is on another path than that of total.
             tx.exec("UPDATE invoice SET currencysum = '-Infinity'");
         },
         {Doc(kind::kInvoice, kDate, "F1", "1")},
         {"Фактура продажба № F1", "invoice.currencysum = -Infinity не е крайно число"}},
        {"an article price that is not a number",
         [](pqxx::work& tx) {
             SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A2", 1, 1}});
             // The bad value belongs to the article, not the invoice. The refusal names the
             // invoice, because it is what brings the article into the protocol.
             tx.exec("UPDATE article SET sellprice1 = 'NaN' WHERE articlecode = 'A2'");
         },
         {Doc(kind::kInvoice, kDate, "F1", "1")},
         {"Фактура продажба № F1", "article.sellprice1 = NaN не е крайно число"}},
    };
    // The master records are seeded once for all cases. Those that a case adds itself, such as its
    // long codes, stay in the database for the cases after it.
    Seed(SeedMasters);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seed([](pqxx::work& tx) {
            // The documents of the case before are removed, because several cases use the same F1
            // at the same time. A new case that seeds another kind of document needs its table in
            // this list if it is to start empty.
            for (const char* t : {"invoice", "invoiceitem", "purchase", "purchaseitem", "request", "requestitem",
                                  "items", "hron"})
                tx.exec(std::string("DELETE FROM ") + t);
        });
        Seed(c.seed);
        try {
            Write(c.docs);
            // Reached when the write went through. An exception other than ProtocolRefusal is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "written";
        } catch (const ProtocolRefusal& e) {
            for (const std::string& part : c.expected) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
        EXPECT_EQ(FilesIn(m_dir.File("")), 0u);
    }
}

TEST_F(ExportFaultTest, FractionalSecondDocumentIsFoundAndKeyedForTheReceiver) {
    // The document is chosen by its full time, since a search by the whole second would not find
    // the row.
    const char* date = "2024-03-15 10:00:00.123456";
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        SeedInvoice(tx, date, "F1", "1", "C1", 1, {{"A1", 1, 5}});
    });
    Write({Doc(kind::kInvoice, date, "F1", "1")});
    ASSERT_EQ(Read(7700).size(), 1u);
    // The record holds whole seconds: .123456 is dropped, not rounded into the next second.
    EXPECT_EQ(Read(7700)[0].GetInt("date"), Secs(kDate));
    // The line is found by the same fractional time as its invoice, so it must not be looked up by
    // the cut one.
    EXPECT_EQ(Read(7705).size(), 1u);
    // Conditions name the row as the receiver will hold it: in whole seconds.
    bool whole = false;
    // The closing quote right after the seconds is part of the prefix, so a condition with
    // 10:00:00.123456 does not pass. One matching condition is enough.
    for (const UniAdd& u : UniAdds())
        if (u.table == "invoice") whole |= u.where.rfind(std::string("date='") + kDate + "'", 0) == 0;
    EXPECT_TRUE(whole);
    pqxx::connection& there = Accept();
    // date::text would print a fraction if one had been stored, so this equality shows a whole
    // second.
    EXPECT_EQ(One(there, "SELECT mol || ':' || date::text FROM invoice"), std::string("Petrov:") + kDate);
    EXPECT_EQ(One(there, "SELECT count(*) FROM invoiceitem"), "1");
}

TEST_F(ExportFaultTest, OneJournalRowOfThreeDocumentsArrivesOnce) {
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        // Three documents of different kinds share date, number and stock. The dnevvhcon row below
        // holds just these three values as its reference, so it fits each of them.
        SeedInvoice(tx, kDate, "D1", "1", "C1", 1, {{"A1", 1, 1}});
        SeedPurchase(tx, kDate, "D1", "1", "V1", 1, {{"A1", 1, 3}});
        SeedStockReceipt(tx, kDate, "D1", "1", "V1", 1, {{"A2", 1, 2}});
        tx.exec(std::string("INSERT INTO dnevvhcon (date,purchasenumber,stockcode,rownumber,partida) VALUES ('") +
                kDate + "','D1','1',1,'B-7')");
    });
    Write({Doc(kind::kInvoice, kDate, "D1", "1"), Doc(kind::kPurchase, kDate, "D1", "1"),
           Doc(kind::kStockReceipt, kDate, "D1", "1")});
    size_t statements = 0;
    // Adding the comparison counts the extra records that carry a whole statement. One for each
    // document would make 3.
    for (const UniAdd& u : UniAdds()) statements += u.valkind == kValStatement;
    EXPECT_EQ(statements, 1u);
    pqxx::connection& there = Accept();
    // The count shows that the row is not multiplied, and max(partida) that its contents came too:
    // "1:B-7".
    EXPECT_EQ(One(there, "SELECT count(*) || ':' || max(partida) FROM dnevvhcon"), "1:B-7");
}

TEST_F(ExportFaultTest, DocumentsWithoutCodesCarryNoPartnerOrArticle) {
    Seed([&](pqxx::work& tx) {
        // Both forms of a missing code are covered: the customer is set to NULL, while vendor,
        // article and bank customer are empty strings. The partners C1, C2, V1 and V2 exist, so a
        // missing code taken as "any" would bring them into the file.
        SeedMasters(tx);
        SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"", 1, 1}});
        tx.exec("UPDATE invoice SET customercode = NULL");
        SeedPurchase(tx, kDate, "P1", "1", "", 1, {{"A1", 1, 1}});
        SeedQuery(tx, kDate, "Q1", "1", "", 1, {{"A1", 1, 1}});
        SeedBankIncome(tx, kDate, "B1", "", 1, 10);
    });
    ProtocolDocument bank = Doc(kind::kBankIncome, kDate, "B1", "", "", "");
    bank.doctype = "1";
    Write({Doc(kind::kInvoice, kDate, "F1", "1"), Doc(kind::kPurchase, kDate, "P1", "1"),
           Doc(kind::kQuery, kDate, "Q1", "1"), bank});
    EXPECT_TRUE(Read(7300).empty());  // no customer
    EXPECT_TRUE(Read(7200).empty());  // no vendor
    auto articles = Read(7100);
    ASSERT_EQ(articles.size(), 1u);  // A1 of the purchase and the order, not every article
    EXPECT_EQ(articles[0].GetTextUtf8("articleCode"), "A1");
}

// A key part the list gives as empty (NULL or empty in the company) names only the documents
// with NULL or empty there: each document travels alone.
TEST_F(ExportFaultTest, EmptyKeyPartsNameOnlyTheirOwnDocument) {
    // Three pairs of documents. Within a pair date and number agree, and one key part is filled in
    // one document and missing in the other: account, document type or customer.
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        SeedCurrencyAccount(tx, "BG22EUR", "EUR");
        SeedCurrencyDoc(tx, "otherincomesval", kDate, "OV", "", "BG22EUR", 1, 10, 2);
        SeedCurrencyDoc(tx, "otherincomesval", kDate, "OV", "", "", 1, 20, 2);
        // The amounts 10 to 60 all differ, so that each UPDATE can pick its one row.
        tx.exec("UPDATE otherincomesval SET banknumber = NULL WHERE valqty = 20");
        // One document type NULL, one set, under one account.
        SeedCurrencyDoc(tx, "otheroutcomesval", kDate, "OT", "", "BG22EUR", 1, 30, 2);
        SeedCurrencyDoc(tx, "otheroutcomesval", kDate, "OT", "", "BG22EUR", 1, 40, 2);
        tx.exec("UPDATE otheroutcomesval SET typeofdoc = NULL WHERE valqty = 40");
        // A currency income without a customer, beside one with.
        SeedCurrencyDoc(tx, "incomedocval", kDate, "IN", "C1", "BG22EUR", 1, 50, 2);
        SeedCurrencyDoc(tx, "incomedocval", kDate, "IN", "", "BG22EUR", 1, 60, 2);
        tx.exec("UPDATE incomedocval SET customercode = NULL WHERE valqty = 60");
    });
    std::vector<ProtocolDocument> listed;
    {
        // The documents are taken from the list and not built by hand, so their empty parts are
        // exactly what the screen would hand over. The block closes this transaction before Write
        // uses the same connection.
        pqxx::nontransaction ntx(*m_conn);
        for (const auto& row : QueryProtocolDocuments(ntx, nullptr, nullptr, -1, 0)) listed.push_back(ListedDocument(row));
    }
    // Three pairs, none left out and none listed twice.
    ASSERT_EQ(listed.size(), 6u);
    for (const ProtocolDocument& d : listed) {
        SCOPED_TRACE(d.number + " account \"" + d.bankaccount + "\" type \"" + d.doctype + "\" partner \"" +
                     d.strcode + "\"");
        // Each pass writes to the same path, so Read sees the file of this document alone.
        Write({d});
        // Each of the three kinds has its own record type; the last id is for the one kind that
        // remains, the currency income.
        const int16_t id = d.kind == kind::kOtherCurrencyIncome ? 23168 : d.kind == kind::kOtherCurrencyPayment ? 23228 : 23115;
        auto records = Read(id);
        // Had an empty key part matched any value, the partner document of the pair would be here
        // as a second record.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].GetTextUtf8("bankNumber"), d.bankaccount);
        // A type that is NULL in the company has an empty doctype and is stored as 0 in the
        // record's number field.
        EXPECT_EQ(std::to_string(records[0].GetInt("typeOfdoc")), d.doctype.empty() ? "0" : d.doctype);
        if (d.kind == kind::kCurrencyIncome) {
            EXPECT_EQ(records[0].GetTextUtf8("customerCode"), d.strcode);
        }
    }
}

// Every character of Windows-1251 arrives as it was, or (the few the format's disk code page
// gives back as others) arrives changed and is told, in a record and in an extra column.
TEST_F(ExportFaultTest, EveryCharacterOfTheCodePageArrivesOrIsTold) {
    // One string for each of the two columns, taken from neighbouring parts of the upper half of
    // the code page.
    std::string high, higher;
    // 0x98 has no character in Windows-1251 and is left out, so 31 of these 32 bytes remain.
    for (int b = 0x80; b < 0xA0; ++b)
        if (b != 0x98) high += static_cast<char>(b);
    for (int b = 0xA0; b < 0xC0; ++b) higher += static_cast<char>(b);
    // Cut while one byte is still one character; after the conversion to UTF-8 the same cut could
    // split a character.
    const std::string text = AnsiToUtf8String(high.substr(0, 31)), basis = AnsiToUtf8String(higher.substr(0, 31));
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 1}});
        // text travels in the invoice record and osnovanie as an extra column, so both ways to the
        // receiver are tried.
        tx.exec("UPDATE invoice SET text = " + tx.quote(text) + ", osnovanie = " + tx.quote(basis));
    });
    ProtocolExportOptions options;
    // Called directly because the test needs the result's list of changed texts.
    ProtocolWriteResult result = CreateProtocolFile(*m_conn, Path(), {Doc(kind::kInvoice, kDate, "F1", "1")}, false, options);
    std::map<std::string, std::string> told;
    for (const ProtocolTextChange& c : result.changedTexts) {
        EXPECT_NE(c.to, c.from) << c.column;
        // The key is made of the column and the text before the change, for example
        // "invoice.text=" and the seeded string; the value is what the writer says will arrive.
        // Entries that report no change are refused above.
        told[c.column + "=" + c.from] = c.to;
    }
    pqxx::connection& there = Accept();
    for (const auto& [column, value] : {std::pair<std::string, std::string>{"text", text}, {"osnovanie", basis}}) {
        const std::string arrived = One(there, "SELECT " + column + " FROM invoice");
        auto it = told.find("invoice." + column + "=" + value);
        // A text that arrived as it was needs no entry. One that differs must have been told, and
        // the told form must be exactly what the receiver holds.
        if (arrived != value) {
            ASSERT_NE(it, told.end()) << column << " changed untold: " << arrived;
            EXPECT_EQ(arrived, it->second) << column;
        }
    }
}

// Set-up codes of the accounts are stored as their low byte: no value of theirs stops a protocol.
TEST_F(ExportFaultTest, AccountSetUpCodesTravelAsTheirLowByte) {
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        SeedEntry(tx, kDate, 7, 1, {"501"});
        // 65539 is 0x10003, so its low byte is 3; 258 is 0x102, which leaves 2.
        tx.exec("INSERT INTO topbillanalytic (bill,fieldnumber,typeoffield,gentypeoffield) VALUES ('501',1,65539,258)");
        // 257 is 0x101 and leaves 1. The low byte of -1 is 0xFF, which reads back as -1 because
        // the field is signed.
        tx.exec("UPDATE topbill SET isanalytic = 257, placeinbalance = -1 WHERE bill = '501'");
    });
    // Only the entry is chosen. Its account 501 and that account's analytic field follow as master
    // records.
    Write({Doc(kind::kEntry, kDate, "7")});
    auto fields = Read(1001);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].GetInt("typeOfField"), 3);
    EXPECT_EQ(fields[0].GetInt("genTypeOfField"), 2);
    auto bills = Read(1000);
    ASSERT_EQ(bills.size(), 1u);
    EXPECT_EQ(bills[0].GetInt("isAnal"), 1);
    EXPECT_EQ(bills[0].GetInt("placeInBalance"), -1);
}

TEST_F(ExportFaultTest, MasterRecordsTravelOnceWhateverTheReferences) {
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        // Each article gets a barcode of its own, 380A1 and 380A2, so values that land on the
        // wrong article can be seen at the receiver.
        tx.exec("UPDATE article SET barcode = '380' || articlecode, brand = 'Марка'");
        for (const char* n : {"F1", "F2", "F3"})
            SeedInvoice(tx, kDate, n, "1", "C1", 1, {{"A1", 1, 1}, {"A2", 2, 1}, {"A1", 3, 1}});
        // This entry is linked to F1 and is not in the list given to Write; it travels with its
        // invoice. Its two rows name the same account, one more chance to send a master record
        // twice.
        SeedEntry(tx, "2024-03-16 00:00:00", 7, 1, {"501", "501"}, 1, kDate, "F1");
        SeedPurchase(tx, kDate, "P1", "1", "V1", 1, {{"A1", 1, 2}});
    });
    Write({Doc(kind::kInvoice, kDate, "F1", "1"), Doc(kind::kInvoice, kDate, "F2", "1"),
           Doc(kind::kInvoice, kDate, "F3", "1"), Doc(kind::kPurchase, kDate, "P1", "1")});
    std::map<std::string, int> extra;
    // Column and condition together name one value of one row. A second record with the same pair
    // raises the count to 2, whichever document brought it.
    for (const UniAdd& u : UniAdds()) ++extra[u.table + "." + u.column + " " + u.where];
    for (const auto& [what, count] : extra) EXPECT_EQ(count, 1) << what;
    // The loop above would also pass over an empty map, so three values that must be there are
    // asked for by name.
    EXPECT_EQ(extra.count("article.barcode articlecode='A1'"), 1u);
    EXPECT_EQ(extra.count("stockinfo.dealplace stockcode='1'"), 1u);
    EXPECT_EQ(extra.count("topbill.name bill='501'"), 1u);
    // The user's record carries the constant kExportPassword as its password. at() throws if the
    // user did not travel.
    EXPECT_EQ(Read(2452).at(0).GetTextUtf8("password"), kExportPassword);
    EXPECT_EQ(Read(1205).size(), 2u);  // both rows of the entry, its one account once
    // The stock movements still see every line: 3 invoices x -2, the purchase +2.
    for (const CRecord& r : Read(7105)) {
        // A1 stands on rows 1 and 3 of each invoice, so an invoice takes out 2 and the three take
        // 6; the purchase brings 2, which leaves -4. Dropping repeated articles must not reach
        // these sums.
        if (r.GetTextUtf8("articleCode") == "A1") {
            EXPECT_EQ(r.GetDouble("quantity"), -4);
        }
    }

    pqxx::connection& there = Accept();
    // The order inside string_agg makes the text the same on every run.
    EXPECT_EQ(One(there, "SELECT string_agg(articlecode || ':' || barcode || ':' || brand, ',' ORDER BY articlecode) "
                         "FROM article"),
              "A1:380A1:Марка,A2:380A2:Марка");
    // Three invoices of three lines each, the repeated A1 included.
    EXPECT_EQ(One(there, "SELECT count(*) FROM invoiceitem"), "9");
    EXPECT_EQ(One(there, "SELECT dealplace FROM stockinfo WHERE stockcode = '1'"), "Sofia");
    // One entry, though both its rows were sent.
    EXPECT_EQ(One(there, "SELECT count(*) FROM items"), "1");
}

// Reading the chosen documents' tables ahead changes nothing in the file.
TEST_F(ExportFaultTest, ReadingAheadWritesTheSameBytes) {
    Seed([&](pqxx::work& tx) {
        SeedOneOfEachKind(tx, kDate);
        // The rows are not seeded in order (2, 1, 5, 6) and articles repeat, so a difference in
        // order or grouping between the two ways of reading would show in the bytes.
        SeedInvoice(tx, kDate, "F2", "2", "C1", 1, {{"A2", 2, 1}, {"A1", 1, 3}, {"A1", 5, 2, 1}, {"A2", 6, -1, 1}});
        SeedEntry(tx, "2024-03-16 00:00:00", 8, 1, {"501"}, 1, kDate, "F2");
        SeedDayReport(tx, kDate, "D2", "2", 1, {{"A2", 1, 1}, {"A1", 2, 1}});
        // A time with a fraction, which both ways of reading have to match to the same document.
        SeedAct(tx, "2024-03-15 12:00:00.5", "X2", "1", 1, {{"A1", 1, 1}});
        tx.exec(std::string("INSERT INTO dnevvhcon (date,purchasenumber,stockcode,rownumber,partida) VALUES ('") +
                kDate + "','F2','2',1,'B'),('" + kDate + "','F2','2',2,'C')");
    });
    std::vector<ProtocolDocument> docs;
    {
        pqxx::nontransaction ntx(*m_conn);
        for (const auto& row : QueryProtocolDocuments(ntx, nullptr, nullptr, -1, 0))
            docs.push_back(ListedDocument(row));
    }
    // Makes sure the comparison covers the many kinds seeded above and not a short list.
    ASSERT_GT(docs.size(), 20u);
    ProtocolExportOptions options;
    CreateProtocolFile(*m_conn, Path("ahead.zmt"), docs, false, options);
    // The one difference between the two writes; documents, their order and the other options stay
    // the same.
    options.readAhead = false;
    CreateProtocolFile(*m_conn, Path("each.zmt"), docs, false, options);
    const std::string ahead = ReadAll(Path("ahead.zmt"));
    // Two missing or nearly empty files would also be equal, so the size is checked first.
    EXPECT_GT(ahead.size(), 100000u);
    // Compared inside EXPECT_TRUE, so that a failure does not print both files.
    EXPECT_TRUE(ahead == ReadAll(Path("each.zmt")));
}

// Another user commits while the export runs: the file shows the database before that commit,
// never half of it.
TEST_F(ExportFaultTest, ConcurrentCommitDoesNotTearTheFile) {
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 4}});
        SeedInvoice(tx, kDate, "F2", "1", "C1", 1, {{"A2", 1, 1}});
    });
    // The progress callback runs inside the export, which lets the test commit at a fixed point
    // between its reads without a second thread.
    struct Committer : IProtocolProgress {
        std::string connString;
        bool done = false;
        void OnStep(size_t step, size_t) override {
            // Acts at step 1 and once; later steps pass straight through.
            if (step != 1 || done) return;
            done = true;
            // A connection of its own: m_conn is busy with the export, and changes made on it
            // would be visible to the export anyway.
            pqxx::connection other(connString);
            pqxx::work tx(other);
            // The line moves from the first invoice to the second, and the article is renamed.
            tx.exec("UPDATE invoiceitem SET invoicenumber = 'F2', rownumber = 2 WHERE invoicenumber = 'F1'");
            tx.exec("UPDATE article SET name = 'Ново' WHERE articlecode = 'A2'");
            // Committed before OnStep returns, so whatever the export reads after this step is
            // read from a database that has already changed.
            tx.commit();
        }
    } committer;
    committer.connString = m_connString;
    ProtocolExportOptions options;
    CreateProtocolFile(*m_conn, Path(), {Doc(kind::kInvoice, kDate, "F1", "1"), Doc(kind::kInvoice, kDate, "F2", "1")},
                       false, options, &committer);
    // If the callback had not reached step 1, the checks below would pass without any commit
    // having taken place.
    ASSERT_TRUE(committer.done);
    std::map<std::string, int> lines;
    for (const CRecord& r : Read(7705)) ++lines[r.GetTextUtf8("invoiceNumber") + ":" + r.GetTextUtf8("articleCode")];
    // The state before the commit. A torn file could show A1 under both invoices, or under
    // neither, depending on which was read first.
    EXPECT_EQ(lines, (std::map<std::string, int>{{"F1:A1", 1}, {"F2:A2", 1}}));
    for (const CRecord& r : Read(7105)) {
        if (r.GetTextUtf8("articleCode") == "A1") {
            // The 4 pieces on the line of F1 as first seeded, so movements and lines come from the
            // same state.
            EXPECT_EQ(r.GetDouble("quantity"), -4);
        }
    }
    for (const CRecord& r : Read(7100)) {
        if (r.GetTextUtf8("articleCode") == "A2") {
            // The name from before the renaming, though articles may be read after the commit.
            EXPECT_EQ(r.GetTextUtf8("name"), "Стока 2");
        }
    }
}

// A write that fails (here: the file-size limit, as a full disk would) leaves the older file
// byte for byte, no temporary file, and names the reason.
TEST_F(ExportFaultTest, FailedOverwriteKeepsTheOlderFile) {
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        for (int i = 0; i < 60; ++i)
            SeedInvoice(tx, kDate, "F" + std::to_string(i), "1", "C1", 1, {{"A1", 1, 1}, {"A2", 2, 1}});
    });
    // The older file, with one invoice, which the failed write must leave alone.
    Write({Doc(kind::kInvoice, kDate, "F0", "1")});
    const std::string before = ReadAll(Path());
    ASSERT_FALSE(before.empty());
    std::vector<ProtocolDocument> many;
    for (int i = 0; i < 60; ++i) many.push_back(Doc(kind::kInvoice, kDate, "F" + std::to_string(i), "1"));

    std::string reason;
    {
        // The limit leaves 4096 bytes more than the small file needs, too little for 60 invoices.
        // It belongs to this block, so the reading below is done without it.
        FileSizeLimit limit(before.size() + 4096);
        try {
            Write(many);
        } catch (const CException& e) {
            reason = e.what();
        } catch (const std::exception& e) {
            reason = e.what();
        }
    }
    // The system's own text for a file that is too large, so the user learns the cause and not
    // just that the write failed.
    EXPECT_NE(reason.find(std::strerror(EFBIG)), std::string::npos) << reason;
    EXPECT_EQ(ReadAll(Path()), before);
    // The older file alone; a temporary one left behind would make it 2.
    EXPECT_EQ(FilesIn(m_dir.File("")), 1u);
}

}  // namespace

namespace {

// Nothing chosen: nothing is written (an empty file would read as an empty container), and the
// refusal says so.
TEST_F(ExportFaultTest, NothingChosenWritesNothing) {
    try {
        Write({});
        // Reached if an empty choice was accepted.
        ADD_FAILURE() << "written";
    } catch (const ProtocolRefusal& e) {
        EXPECT_NE(std::string(e.what()).find("не е избран нито един документ"), std::string::npos) << e.what();
    }
    EXPECT_EQ(FilesIn(m_dir.File("")), 0u);
}

// A write killed part-way leaves its temporary file; the next write to the folder removes it,
// but not one that a running write still holds, nor a file without our mark.
TEST_F(ExportFaultTest, TemporaryFilesOfAKilledWriteGoWithTheNextWrite) {
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 1}});
    });
    // Has the mark and is held by nobody, as after a killed write.
    const std::string stale = m_dir.File((std::string(kProtocolTempMark) + "old.zmt.Ab12Cd").c_str());
    const std::string held = m_dir.File((std::string(kProtocolTempMark) + "other.zmt.Xy34Zw").c_str());
    // Ends like a temporary file but lacks the mark, so it may belong to someone else and has to
    // stay.
    const std::string foreign = m_dir.File("partial.zmt.Ab12Cd");
    for (const std::string& p : {stale, held, foreign}) std::ofstream(p) << "half";
    int fd = open(held.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file and not to the process, so the write below, which opens the
    // file anew, is refused the lock even though it runs in this same process. LOCK_NB makes the
    // test fail instead of hang if the lock is taken.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    Write({Doc(kind::kInvoice, kDate, "F1", "1")});
    EXPECT_FALSE(std::ifstream(stale).good());
    EXPECT_TRUE(std::ifstream(held).good());
    EXPECT_TRUE(std::ifstream(foreign).good());
    // Closing the descriptor also gives up the lock.
    close(fd);
    EXPECT_EQ(Read(7700).size(), 1u);
}

// Another ZMT's write clears stale temporaries from the same folder at any moment, also in the
// instant between this write making its temporary and locking it: every write still succeeds.
TEST_F(ExportFaultTest, WritesSucceedWhileAnotherWriteClearsTheFolder) {
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 1}});
    });
    // Read by the clearing thread and set by the test, hence atomic.
    std::atomic<bool> done{false};
    // What the other write does to the folder, as fast as it can.
    std::thread clearer([&] {
        const std::string folder = Path("");
        while (!done) {
            DIR* dir = opendir(folder.c_str());
            if (!dir) continue;
            while (dirent* e = readdir(dir)) {
                // Files without the mark are passed over, so the finished protocol is not touched.
                if (std::strncmp(e->d_name, kProtocolTempMark, std::strlen(kProtocolTempMark)) != 0) continue;
                const std::string path = folder + e->d_name;
                int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                // Between readdir and open the file may have been renamed or removed by its
                // writer; that is no error.
                if (fd < 0) continue;
                // Getting the lock at once means that nobody holds it, and the file is removed. A
                // temporary that its writer has made but not yet locked looks just the same, and
                // this is the moment the test is after.
                if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
                // Also gives up the lock if it was taken, so a writer is not kept out any longer.
                close(fd);
            }
            closedir(dir);
        }
    });
    // Whether the two threads meet in that moment is chance, so the write is repeated many times.
    const int writes = 100;
    std::vector<std::string> failures;
    for (int i = 0; i < writes; ++i) {
        // Errors are collected rather than let out: an exception that left the test with the
        // thread still running would end the whole program, because a joinable std::thread
        // terminates it on destruction.
        try {
            Write({Doc(kind::kInvoice, kDate, "F1", "1")});
        } catch (const std::exception& e) {
            failures.push_back(e.what());
        } catch (const CException& e) {
            failures.push_back(e.what());
        }
    }
    // Must come before join, or the loop in the thread would not end.
    done = true;
    clearer.join();
    // The message is put together only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << writes << " writes failed, the first: " << failures.front();
    // The last write's file is complete and readable.
    EXPECT_EQ(Read(7700).size(), 1u);
}

}  // namespace
