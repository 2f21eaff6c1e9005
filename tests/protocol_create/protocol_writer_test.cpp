// Protocols written from a seeded company database and read back.
#include "common/dates.h"
#include "protocol_create/document_list.h"
#include "protocol_create/writers.h"
#include "tests/protocol_create/protocol_fixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace pctest;
using namespace testsupport;

namespace {

// Seeds a company database with known documents, writes chosen ones into a protocol file and
// checks the records that come back. Seed fills the tables, Write takes Doc keys of kind, date,
// number and stock, Read returns the records of one numeric table id, and UniAdds returns the
// extra records that carry what the fixed fields cannot hold. A document is found by its key, so
// the date constant here serves the seeding, the Doc and the expected conditions alike. Later
// checks in a test depend on the seeded row numbers and quantities, so a changed seed usually
// means recalculating the expected values.
const char* const kDate = "2024-03-15 10:00:00";

// The map holds pointers into the vector passed in, so that vector must be a named variable that
// outlives the map; a temporary such as the result of Read would leave them dangling. When two
// records share a text, the later one replaces the earlier, which is why callers compare sizes as
// well.
std::map<std::string, const CRecord*> ByText(const std::vector<CRecord>& recs, const char* field) {
    std::map<std::string, const CRecord*> out;
    for (const CRecord& r : recs) out[r.GetTextUtf8(field)] = &r;
    return out;
}

// Master rows shared by most tests. A1 alone gets a stock account and place (304, R1), so A2 shows
// what a missing row gives, and account 411 has a 60-character name that does not fit its field.
void SeedMasters(pqxx::work& tx) {
    SeedUser(tx, 1, "Иван Петров", "office");
    SeedStock(tx, "1", "Склад 1", "Sofia", false);
    SeedCustomer(tx, "C1", "Клиент");
    SeedVendor(tx, "V1", "Доставчик");
    SeedArticle(tx, "A1", "Стока 1");
    SeedArticle(tx, "A2", "Стока 2");
    SeedArticle(tx, "P", "Каса бира");
    SeedArticleStock(tx, "A1", "1", "304", "R1");
    SeedAccount(tx, "501", "Каса в лева");
    SeedAccount(tx, "411", std::string(60, 'N'));
}

// Turns stock records into quantities keyed "article~stock", so A1 in stock 1 becomes "A1~1", and
// checks on the way that no record carries a sum. Quantities are stored, not added up: the netting
// has to be done by the writer, and a second record for the same pair would replace the first
// here.
std::map<std::string, double> Moves(const std::vector<CRecord>& recs) {
    std::map<std::string, double> out;
    for (const CRecord& r : recs) {
        EXPECT_EQ(r.GetDouble("totalSum"), 0);
        out[r.GetTextUtf8("articleCode") + "~" + r.GetTextUtf8("stockCode")] = r.GetDouble("quantity");
    }
    return out;
}

TEST_F(ProtocolTest, InvoiceWithItemsServicesPackagingAndEntry) {
    const std::string serviceName(40, 'S');
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        // Each line is article, row number, quantity and, for packaging, type 1. Row 4 is skipped
        // because the service seeded next takes it. The quantity -1 marks packaging that comes
        // back.
        SeedInvoice(tx, kDate, "F1", "1", "C1", 1,
                    {{"A1", 1, 5}, {"A2", 2, 1}, {"A1", 3, 2}, {"P", 5, 2, 1}, {"P", 6, 1, 1}, {"P", 7, -1, 1}});
        SeedInvoiceService(tx, kDate, "F1", "A2", 4, serviceName);
        // The entry has its own date, a day after the invoice; it is tied to the invoice by the
        // date and number passed last.
        SeedEntry(tx, "2024-03-16 00:00:00", 7, 1, {"501", "411"}, 1, kDate, "F1");
    });
    Write({Doc(kind::kInvoice, kDate, "F1", "1")});

    auto header = Read(7700);
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0].GetTextUtf8("invoiceNumber"), "F1");
    EXPECT_EQ(header[0].GetTextUtf8("customerCode"), "C1");
    EXPECT_EQ(header[0].GetInt("statusInv"), 2);  // 0 in the database
    EXPECT_EQ(header[0].GetInt("date"), Secs(kDate));
    EXPECT_EQ(header[0].GetDouble("total"), 100);
    // at(0) throws when the table is empty, so a missing record fails the test instead of reading
    // past the end.
    EXPECT_EQ(Read(7720).at(0).GetTextUtf8("dealPlace"), "Sofia");
    EXPECT_EQ(Read(7705).size(), 3u);
    auto service = Read(7707);
    ASSERT_EQ(service.size(), 1u);
    // The 40-character name is cut to 31 in its field; the whole text is looked for among the
    // extra columns further down.
    EXPECT_EQ(service[0].GetTextUtf8("name"), std::string(31, 'S'));

    // Packaging: N = 4 (service row), out rows 5,6 -> 1,2; M = 2; in row 7 -> 7-2-4 = 1.
    EXPECT_EQ(Read(15110).size(), 1u);
    auto out = Read(15100);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].GetInt("rowNumber"), 1);
    EXPECT_EQ(out[1].GetInt("rowNumber"), 2);
    auto in = Read(15103);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].GetInt("rowNumber"), 1);
    EXPECT_EQ(in[0].GetDouble("quantity"), 1);

    auto stock = Read(7105);
    auto moves = Moves(stock);
    // A1 leaves twice, 5 + 2 = 7; P nets to 2 + 1 - 1 = 2. A2 shows only the 1 of item row 2, so
    // the service line on A2 moves no stock. Sales are negative.
    EXPECT_EQ(moves, (std::map<std::string, double>{{"A1~1", -7}, {"A2~1", -1}, {"P~1", -2}}));
    auto byArticle = ByText(stock, "articleCode");
    EXPECT_EQ(byArticle["A1"]->GetTextUtf8("stockBill"), "304");
    EXPECT_EQ(byArticle["A1"]->GetTextUtf8("stockPlace"), "R1");
    EXPECT_EQ(byArticle["A2"]->GetTextUtf8("stockBill"), "");

    // Linked entry with its accounts; the long account name whole in an extra column.
    auto items = Read(1200);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].GetInt("number"), 7);
    EXPECT_EQ(Read(1205).size(), 2u);
    auto accountRecs = Read(1000);
    auto accounts = ByText(accountRecs, "bill");
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts["411"]->GetTextUtf8("name"), std::string(41, 'N'));

    // Master records once, the user with the export password.
    auto users = Read(2452);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].GetTextUtf8("userName"), "Иван Петров");
    EXPECT_EQ(users[0].GetTextUtf8("password"), kExportPassword);
    EXPECT_EQ(Read(7300).size(), 1u);
    EXPECT_EQ(Read(7000).size(), 1u);
    // A1, A2 and P, one record each, although A1 and P stand on several lines.
    EXPECT_EQ(Read(7100).size(), 3u);

    auto uni = UniAdds();
    // Keys run from 0 without gaps, in the order the records are read back.
    for (size_t i = 0; i < uni.size(); ++i) EXPECT_EQ(uni[i].key, static_cast<int32_t>(i));
    // Finds a record by table, column and the exact condition text, so the order and spacing of
    // the condition matter. The pointer refers into uni, and null means no such record was
    // written.
    auto find = [&](const std::string& table, const std::string& column, const std::string& where) -> const UniAdd* {
        for (const UniAdd& u : uni)
            if (u.table == table && u.column == column && u.where == where) return &u;
        return nullptr;
    };
    // The condition names the row by its key columns, with every value quoted as text; lines add
    // article and row number to it.
    const std::string head = std::string("date='") + kDate + "' AND invoicenumber='F1' AND stockcode='1'";
    ASSERT_TRUE(find("invoice", "mol", head));
    EXPECT_EQ(find("invoice", "mol", head)->strvalue, "Petrov");
    EXPECT_FALSE(find("invoice", "ipaydays", head));  // NULL: no record
    const UniAdd* nodiscount = find("invoiceitem", "nodiscount", head + " AND articlecode='P' AND rownumber=7");
    ASSERT_TRUE(nodiscount);  // the condition keeps the unrenumbered row number
    EXPECT_EQ(nodiscount->strvalue, "f");
    // valkind tells where the value lies: 0 in strvalue, 1 in fvalue. Kind 2, used for journal
    // rows, puts a whole statement in the condition.
    EXPECT_EQ(nodiscount->valkind, 0);
    const UniAdd* type = find("invoiceitem", "typeofstockitem", head + " AND articlecode='P' AND rownumber=7");
    ASSERT_TRUE(type);
    EXPECT_EQ(type->valkind, 1);
    EXPECT_EQ(type->fvalue, 1);
    // The condition for a service line has no stock code, unlike the one for an item, so head
    // cannot be reused.
    const UniAdd* name = find("invoiceserviceitem", "name",
                              std::string("date='") + kDate + "' AND invoicenumber='F1' AND articlecode='A2' AND rownumber=4");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->strvalue, serviceName);
    ASSERT_TRUE(find("stockinfo", "dealplace", "stockcode='1'"));
    ASSERT_TRUE(find("topbill", "name", "bill='411'"));
    EXPECT_EQ(find("topbill", "name", "bill='411'")->strvalue, std::string(60, 'N'));
}

// Three documents in one file share what they have in common: purchase 3 less invoice 5 leaves a
// single -2 for A1, and the user, the customer and the vendor appear once each.
TEST_F(ProtocolTest, PurchaseAndInvoiceNetTheirMovementsAndShareMasterRecords) {
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        SeedPurchase(tx, kDate, "P1", "1", "V1", 1, {{"A1", 1, 3}});
        SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 5}});
        SeedInvoice(tx, "2024-03-15 11:00:00", "F2", "1", "C1", 1, {{"A2", 1, 1}});
    });
    Write({Doc(kind::kInvoice, kDate, "F1", "1"), Doc(kind::kInvoice, "2024-03-15 11:00:00", "F2", "1"),
           Doc(kind::kPurchase, kDate, "P1", "1")});
    EXPECT_EQ((Moves(Read(7105))), (std::map<std::string, double>{{"A1~1", -2}, {"A2~1", -1}}));
    EXPECT_EQ(Read(7700).size(), 2u);
    EXPECT_EQ(Read(7400).size(), 1u);
    EXPECT_EQ(Read(7400)[0].GetInt("statusPurch"), 2);
    EXPECT_EQ(Read(7420)[0].GetTextUtf8("dealPlace"), "Varna");
    EXPECT_EQ(Read(7300).size(), 1u);
    EXPECT_EQ(Read(7200).size(), 1u);
    ASSERT_EQ(Read(2452).size(), 1u);
    EXPECT_EQ(Read(2452)[0].GetTextUtf8("password"), kExportPassword);
    auto names = TableNames();
    // Neither invoice has packaging lines, and these tables are then not created at all, rather
    // than created empty.
    EXPECT_FALSE(names.count("PATO Invoice"));
    EXPECT_FALSE(names.count("Invoice Out Items"));
    EXPECT_TRUE(names.count("Purchase Service Items"));  // opened for every purchase, even empty
}

// With no ordinary or service line the highest such row number N is 0, so the outgoing row 1 stays
// 1 - 0 = 1. The highest outgoing number M is then 1, and the returned row 2 becomes 2 - 1 - 0 =
// 1.
TEST_F(ProtocolTest, PurchaseWithOnlyPackagingRows) {
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        SeedPurchase(tx, kDate, "P1", "1", "V1", 1, {{"P", 1, 2, 1}, {"P", 2, -1, 1}});
    });
    Write({Doc(kind::kPurchase, kDate, "P1", "1")});
    EXPECT_TRUE(Read(7405).empty());
    EXPECT_EQ(Read(15010).size(), 1u);
    auto out = Read(15000), in = Read(15003);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(out[0].GetInt("rowNumber"), 1);
    EXPECT_EQ(out[0].GetDouble("quantity"), 2);
    EXPECT_EQ(in[0].GetInt("rowNumber"), 1);  // 2 - 1 - 0
    EXPECT_EQ(in[0].GetDouble("quantity"), 1);
    // A purchase adds stock: 2 received less 1 returned gives +1.
    EXPECT_EQ(Moves(Read(7105)), (std::map<std::string, double>{{"P~1", 1}}));
}

// A NULL quantity or line type reads as 0 in every statement that classes lines, as it does in
// the records: a packaging line with a NULL or zero quantity goes out, a line with a NULL type
// is an ordinary line, and every line of the document reaches the file.
TEST_F(ProtocolTest, LinesWithNullQuantityOrTypeAreClassedAsZero) {
    // The table ids differ between invoices and purchases, but the same lines must be classed the
    // same way in both.
    struct Case {
        DocumentKind kind;
        const char* table;
        int16_t items, out, in;
    };
    // The invoice case must come first: it seeds the master rows, and the purchase case relies on
    // them still being there.
    for (const Case& c : {Case{kind::kInvoice, "invoiceitem", 7705, 15100, 15103},
                          Case{kind::kPurchase, "purchaseitem", 7405, 15000, 15003}}) {
        SCOPED_TRACE(c.table);
        Seed([&](pqxx::work& tx) {
            // Clears the documents of the previous pass, lines before headers, so that only one F1
            // is present.
            tx.exec("DELETE FROM invoiceitem; DELETE FROM purchaseitem; DELETE FROM invoice; DELETE FROM purchase;");
            if (c.kind == kind::kInvoice) {
                SeedMasters(tx);
                SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 2}, {"A2", 2, 3}, {"P", 3, 7, 1}, {"P", 4, 0, 1}, {"P", 5, -1, 1}});
            } else {
                SeedPurchase(tx, kDate, "F1", "1", "V1", 1, {{"A1", 1, 2}, {"A2", 2, 3}, {"P", 3, 7, 1}, {"P", 4, 0, 1}, {"P", 5, -1, 1}});
            }
            // Applied after seeding: row 3 loses its quantity of 7 and row 2 its type. If row 3
            // were still read as 7, the expected packaging movement below would be wrong.
            tx.exec(std::string("UPDATE ") + c.table + " SET quantity = NULL WHERE rownumber = 3");
            tx.exec(std::string("UPDATE ") + c.table + " SET typeofstockitem = NULL WHERE rownumber = 2");
        });
        Write({Doc(c.kind, kDate, "F1", "1")});
        auto items = Read(c.items), out = Read(c.out), in = Read(c.in);
        ASSERT_EQ(items.size(), 2u);  // A1 and the line of no type
        EXPECT_EQ(items[1].GetTextUtf8("articleCode"), "A2");
        EXPECT_EQ(items[1].GetDouble("quantity"), 3);
        // N = 2: the packaging lines 3 and 4 go out as 1 and 2; M = 2: line 5 comes back as 1.
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].GetInt("rowNumber"), 1);
        EXPECT_EQ(out[0].GetDouble("quantity"), 0);  // NULL
        EXPECT_EQ(out[1].GetInt("rowNumber"), 2);
        EXPECT_EQ(out[1].GetDouble("quantity"), 0);
        ASSERT_EQ(in.size(), 1u);
        EXPECT_EQ(in[0].GetInt("rowNumber"), 1);
        EXPECT_EQ(in[0].GetDouble("quantity"), 1);
        // One set of quantities serves both kinds: an invoice takes 2 of A1, giving -2, and a
        // purchase adds them, giving +2. Packaging is 0 + 0 - 1 = -1 before the sign, so it turns
        // to +1 on the invoice.
        const double sign = c.kind == kind::kInvoice ? -1 : 1;
        EXPECT_EQ(Moves(Read(7105)), (std::map<std::string, double>{{"A1~1", 2 * sign}, {"A2~1", 3 * sign}, {"P~1", -1 * sign}}));
        // The NULL type travels as no extra column: the receiving side's default (0) stands.
        for (const UniAdd& u : UniAdds())
            EXPECT_FALSE(u.column == "typeofstockitem" && u.where.find("rownumber=2") != std::string::npos) << u.where;
    }
}

TEST_F(ProtocolTest, EveryKindFromTheDocumentList) {
    Seed([&](pqxx::work& tx) { SeedOneOfEachKind(tx, kDate); });
    std::vector<ProtocolDocument> docs;
    {
        // The inner block ends this transaction before the write, since a pqxx connection allows
        // only one open transaction object at a time.
        pqxx::nontransaction ntx(*m_conn);
        for (const auto& row : QueryProtocolDocuments(ntx, nullptr, nullptr, -1, 0))
            docs.push_back(ListedDocument(row));
    }
    // Stops here if a kind is missing from the list, as the checks that follow need a document of
    // each one.
    ASSERT_EQ(docs.size(), 19u);
    Write(docs);
    EXPECT_GT(CheckStructure(), 60u);
    // Each of these tables must hold exactly one record; the id is printed on failure because the
    // loop hides which one it was.
    for (int16_t id : {7700, 7715, 7400, 7415, 8300, 8400, 8700, 9000, 10000, 24030, 24230, 23550, 23600, 11700,
                       23115, 23120, 23168, 23228, 23020, 23030, 23000, 23101, 1200, 9007, 10007, 23610})
        EXPECT_EQ(Read(id).size(), 1u) << id;
    auto notes = Read(23560);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].GetDouble("Копюр"), 10);  // records in key order; all three kept
    EXPECT_EQ(Read(24030)[0].GetInt("statusBord"), 1);
    EXPECT_EQ(Read(24230)[0].GetTextUtf8("customerCode"), "V1");
    EXPECT_EQ(Read(23600)[0].GetInt("attitNumb"), 1234567);
    EXPECT_EQ(Read(8705)[0].GetTextUtf8("toStockCode"), "2");
    // Invoice -5, purchase +3, transfer -2/+2, order 0, day report -1; receipt +4, request -1, act -1.
    EXPECT_EQ(Moves(Read(7105)), (std::map<std::string, double>{{"A1~1", -5}, {"A1~2", 2}, {"A2~1", 2}}));
    bool bic = false, unpaidDealPlace = false;
    for (const UniAdd& u : UniAdds()) {
        bic |= u.table == "valutatable" && u.column == "bic" && u.where == "banknumber='BG11EUR'" && u.strvalue == "BIC1";
        unpaidDealPlace |= u.table == "unpaidpurchases" && u.column == "dealplace" && u.strvalue == "Varna";
    }
    EXPECT_TRUE(bic);
    EXPECT_TRUE(unpaidDealPlace);
}

TEST_F(ProtocolTest, QuotedNumbersFindTheirDocuments) {
    // Apostrophes are doubled; backslashes stay single (standard_conforming_strings is on). The
    // documents and the codes they name reach the server as array literals, where double
    // quotes, commas, braces, spaces and NULL mean something of their own.
    const std::vector<std::string> numbers = {"O'1", "B\\2", "\"3\"", "a,b", "{c}", "NULL", " d ", "\\\"e"};
    // The stock, customer and article codes hold the same awkward characters as the numbers, since
    // they too are passed in arrays; the article is the text NULL, which must not be taken for a
    // missing value.
    const std::string stock = "S{\"1\"},", customer = "C,\\\"", article = "NULL";
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        SeedStock(tx, stock, "Склад", "Sofia", false);
        SeedCustomer(tx, customer, "Клиент");
        SeedArticle(tx, article, "Стока");
        SeedInvoice(tx, kDate, "O'1", "1", "C1", 1, {{"A1", 1, 1}});
        SeedInvoice(tx, kDate, "B\\2", "1", "C1", 1, {{"A1", 1, 1}});
        // The first two invoices keep plain codes and test the number alone; from index 2 on, the
        // stock, customer and article are awkward too. The Doc list below has to make the same
        // split, or its keys match no invoice.
        for (size_t i = 2; i < numbers.size(); ++i)
            SeedInvoice(tx, kDate, numbers[i], stock, customer, 1, {{article, 1, 1}});
    });
    std::vector<ProtocolDocument> docs;
    for (size_t i = 0; i < numbers.size(); ++i)
        docs.push_back(Doc(kind::kInvoice, kDate, numbers[i], i < 2 ? "1" : stock));
    Write(docs);
    auto headerRecs = Read(7700);
    auto headers = ByText(headerRecs, "invoiceNumber");
    // Comparing the size of the map also shows that no two numbers were merged into one.
    EXPECT_EQ(headers.size(), numbers.size());
    for (const std::string& n : numbers) EXPECT_TRUE(headers.count(n)) << n;
    EXPECT_EQ(Read(7705).size(), numbers.size());
    auto stocks = Read(7000), customers = Read(7300), articles = Read(7100);
    EXPECT_TRUE(ByText(stocks, "stockCode").count(stock));
    EXPECT_TRUE(ByText(customers, "customerCode").count(customer));
    EXPECT_TRUE(ByText(articles, "articleCode").count(article));
    bool doubled = false;
    // In the condition the number O'1 must read 'O''1', since it is SQL text to be run on the
    // receiving side.
    for (const UniAdd& u : UniAdds()) doubled |= u.where.find("invoicenumber='O''1'") != std::string::npos;
    EXPECT_TRUE(doubled);
}

TEST_F(ProtocolTest, JournalRowsTravelAsStatementsSplitAcrossTwoFields) {
    // Long enough that the whole INSERT passes 255 characters and must spill into the second
    // field.
    const std::string partida(200, 'x');
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        SeedPurchase(tx, kDate, "P1", "1", "V1", 1, {{"A1", 1, 3}});
        SeedPurchase(tx, kDate, "P2", "1", "V1", 1, {{"A1", 1, 3}});
        tx.exec(std::string("INSERT INTO dnevvhcon (date,purchasenumber,stockcode,rownumber,partida,kindnnum) VALUES ('") +
                kDate + "','P1','1',1,'" + partida + "','O''K')");
        // P2 holds a 500-character text that fits not even both fields. It is left out of the
        // first write, so it cannot disturb it.
        tx.exec(std::string("INSERT INTO dnevvhcon (date,purchasenumber,stockcode,rownumber,partida) VALUES ('") + kDate +
                "','P2','1',1,'" + std::string(500, 'y') + "')");
    });
    Write({Doc(kind::kPurchase, kDate, "P1", "1")});
    std::vector<UniAdd> statements;
    for (const UniAdd& u : UniAdds())
        if (u.valkind == 2) statements.push_back(u);
    ASSERT_EQ(statements.size(), 1u);
    // The statement has no column list, so the values must stand in the order of the table's
    // columns, with NULL for the unset ones, numbers in quotes and the apostrophe in O'K doubled.
    const std::string expected = std::string("INSERT INTO dnevvhcon VALUES ('") + kDate + "','P1',NULL,'1','1',NULL,NULL,'" +
                                 partida + "','O''K',NULL,NULL,NULL,NULL,'0',NULL,NULL);";
    // Guards the test itself: if the statement ever became shorter, the split would no longer be
    // exercised.
    ASSERT_GT(expected.size(), 255u);
    EXPECT_EQ(statements[0].where, expected);  // strwhere and its continuation in reserved
    EXPECT_EQ(statements[0].table, "");

    // A row too long for the two fields stops the write instead of travelling cut.
    EXPECT_THROW(Write({Doc(kind::kPurchase, kDate, "P2", "1")}, false, "long.zmt"), std::runtime_error);
    EXPECT_FALSE(std::ifstream(Path("long.zmt")).good());
}

// The key counter is global to the process, so without a reset the second file would carry on from
// the last key of the first.
TEST_F(ProtocolTest, ExtraColumnKeysRestartForEveryFile) {
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 1}});
    });
    Write({Doc(kind::kInvoice, kDate, "F1", "1")}, false, "a.zmt");
    Write({Doc(kind::kInvoice, kDate, "F1", "1")}, false, "b.zmt");
    auto a = UniAdds("a.zmt"), b = UniAdds("b.zmt");
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a.size(), b.size());
    EXPECT_EQ(b.front().key, 0);
}

TEST_F(ProtocolTest, FailureLeavesNoFile) {
    Seed([&](pqxx::work& tx) {
        SeedMasters(tx);
        SeedInvoice(tx, kDate, "F1", "1", "C1", 1, {{"A1", 1, 1}});
        // Dropping a table the export reads makes a query fail after the seeding has succeeded,
        // which tests the clean-up of a write already under way.
        tx.exec("DROP TABLE articlebills");
    });
    EXPECT_THROW(Write({Doc(kind::kInvoice, kDate, "F1", "1")}), pqxx::sql_error);
    EXPECT_FALSE(std::ifstream(Path()).good());
    // The folder does not exist. The table is still dropped as well, so getting this error and not
    // the SQL one shows that the file is created before that table is read.
    EXPECT_THROW(CreateProtocolFile(*m_conn, m_dir.File("missing/p.zmt"), {Doc(kind::kInvoice, kDate, "F1", "1")}, false, {}),
                 ProtocolFileCreateError);
}

// These two kinds bring no stock movement, so the stock table is left out, while the table for
// extra columns is there regardless.
TEST_F(ProtocolTest, EmptyProtocolHasNoStockTable) {
    Seed([&](pqxx::work& tx) { SeedMasters(tx); });
    Write({Doc(kind::kSettings, kDate, "X"), Doc(kind::kAll, kDate, "Y")});
    auto names = TableNames();
    EXPECT_FALSE(names.count("Articles Stock"));
    EXPECT_TRUE(names.count("Protocol UniAdd"));
}

}  // namespace

namespace {

// Calls the exporter directly, first with no account number and then with a single account, to see
// what is written for all accounts and what a repeat adds.
TEST_F(ProtocolTest, CurrencyAccountsWithoutANumberWriteEveryAccount) {
    Seed([&](pqxx::work& tx) {
        SeedCurrencyAccount(tx, "BG11EUR", "EUR");
        tx.exec("INSERT INTO nomenklcurrency (codevaluta,name) VALUES ('USD','Dollar')");
        tx.exec("INSERT INTO valutatable (banknumber,codevaluta,bic) VALUES ('A''1','USD',NULL)");
        tx.exec("INSERT INTO fixingrate VALUES ('2020-01-02','USD',1.7),('2019-12-31','USD',1.6),('2020-01-01','GBP',2)");
    });
    {
        CFile file(Path().c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive);
        pqxx::work tx(*m_conn);
        // The test opens the file itself, so it must also restart the key counter, which otherwise
        // keeps its value from an earlier test.
        g_nUniAddKey = 0;
        ExportCurrencyAccounts(tx, "", &file);
        // A'1 was already covered by the first call. The two account records expected below show
        // that naming it again does not write it twice, and the apostrophe shows that the number
        // is passed on properly.
        ExportCurrencyAccounts(tx, "A'1", &file);
        file.Close();
    }
    EXPECT_EQ(Read(23020).size(), 2u);
    EXPECT_EQ(Read(23030).size(), 1u);
    auto currency = Read(23000);
    ASSERT_EQ(currency.size(), 2u);  // the lowest code of all accounts, then USD for the second call
    // Rates of the currencies some account uses, GBP not among them.
    EXPECT_EQ(Read(23101).size(), 3u);
    auto uni = UniAdds();
    ASSERT_EQ(uni.size(), 1u);  // NULL bic gives none
    EXPECT_EQ(uni[0].where, "banknumber='BG11EUR'");
}

}  // namespace
