// A receiver that already holds the file's documents, at fractions of a second; values that
// arrive exactly (signs, 3-6 decimals, NULL currency sums); damaged texts; refusals that name
// the document.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "protocol_create/document_list.h"
#include "protocol_create/protocol_writer.h"
#include "tests/protocol_accept/accept_fixture.h"
#include "tests/support/company_seed.h"
#include "tests/support/pg_fixture.h"

namespace accepttest {
namespace {

std::string RowsText(const MemoryResultList& list) {
    std::string s;
    for (const auto& row : list.RowsUtf8()) s += "\n  " + row[0] + " | " + row[1] + " | " + row[2];
    return s;
}

// Every timestamp of every table moved to `fraction` within its own second.
void MoveIntoTheSecond(pqxx::connection_base& c, const char* fraction) {
    pqxx::work tx(c);
    for (const auto& col : tx.exec("SELECT table_name, column_name FROM information_schema.columns WHERE "
                                   "table_schema = 'public' AND data_type LIKE 'timestamp%'")) {
        const std::string t = tx.quote_name(col[0].c_str()), n = tx.quote_name(col[1].c_str());
        tx.exec("UPDATE " + t + " SET " + n + " = date_trunc('second', " + n + ") + interval '" + fraction +
                " second' WHERE " + n + " IS NOT NULL");
    }
    tx.commit();
}

class HeldDocumentsTest : public AcceptTest {
protected:
    void SetUp() override {
        AcceptTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_source = testsupport::UniqueDatabaseName();
        testsupport::CreateCompanyDatabase(m_source);
        m_sourceConn = std::make_unique<pqxx::connection>(testsupport::ServiceConnStringFor(m_source));
    }
    void TearDown() override {
        m_sourceConn.reset();
        if (!m_source.empty()) testsupport::DropDatabase(m_source);
        AcceptTest::TearDown();
    }
    void SourceSql(const std::string& sql) {
        pqxx::work tx(*m_sourceConn);
        tx.exec(sql);
        tx.commit();
    }
    std::vector<ProtocolDocument> Listed() {
        pqxx::work tx(*m_sourceConn);
        std::vector<ProtocolDocument> docs;
        for (const auto& row : QueryProtocolDocuments(tx, nullptr, nullptr, -1, 0)) docs.push_back(ListedDocument(row));
        return docs;
    }
    void WriteProtocol(const std::vector<ProtocolDocument>& docs) {
        CreateProtocolFile(*m_sourceConn, m_path, docs, false, ProtocolExportOptions{});
    }
    std::string Rows() const { return RowsText(m_list); }

    std::string m_source;
    std::unique_ptr<pqxx::connection> m_sourceConn;
};

// One document of every kind, with an entry linked to the invoice, accepted once; then the
// receiver's times are moved into their seconds (.25), as a database keeps the server's time.
// The whole protocol and each document's own protocol are refused naming that document, and
// nothing changes; an unpaid copy that is there is left as it is.
TEST_F(HeldDocumentsTest, DocumentsHeldAtAFractionOfTheirSecondAreNeverStoredTwice) {
    {
        pqxx::work tx(*m_sourceConn);
        testsupport::SeedOneOfEachKind(tx, "2024-03-05 10:00:00.25");
        testsupport::SeedAccount(tx, "411", "Клиенти");
        testsupport::SeedEntry(tx, "2024-03-05 10:00:00.5", 77, 1, {"411"}, 1, "2024-03-05 10:00:00.25", "F1");
        tx.commit();
    }
    const std::vector<ProtocolDocument> docs = Listed();
    ASSERT_GT(docs.size(), 10u);
    WriteProtocol(docs);
    AcceptFile();
    MoveIntoTheSecond(*m_conn, "0.25");
    const auto held = Snapshot(*m_conn);

    m_list = MemoryResultList();
    try {
        AcceptFile();
        ADD_FAILURE() << "the whole protocol was accepted a second time";
    } catch (const protocol_accept::Refusal& e) {
        EXPECT_EQ(e.Kind(), protocol_accept::RefusalKind::kDuplicate) << Rows();
        EXPECT_EQ(m_list.GetItemCount(), 1) << Rows();
    }
    EXPECT_EQ(Snapshot(*m_conn), held);

    for (const ProtocolDocument& d : docs) {
        SCOPED_TRACE("kind " + std::to_string(d.kind) + " " + d.number + " " + d.date);
        try {
            WriteProtocol({d});
        } catch (const ProtocolRefusal&) {
            // An entry linked to a document travels only with it (the whole protocol above).
            EXPECT_EQ(d.kind, kind::kEntry);
            continue;
        }
        m_list = MemoryResultList();
        try {
            AcceptFile();
            // Only an unpaid copy is skipped when it is there.
            EXPECT_TRUE(d.kind == kind::kUnpaidInvoice || d.kind == kind::kUnpaidPurchase) << "accepted again";
        } catch (const protocol_accept::Refusal& e) {
            ASSERT_EQ(m_list.GetItemCount(), 1) << Rows();
            // The document itself, or for an invoice its linked entry, which comes first.
            const std::string shown = m_list.RowsUtf8()[0][0];
            EXPECT_TRUE(shown == d.number || (d.kind == kind::kInvoice && shown == "77")) << Rows();
            EXPECT_EQ(m_list.RowsUtf8()[0][1], "05.03.2024");
        }
        EXPECT_EQ(Snapshot(*m_conn), held);
    }
}

// A receiver that holds other documents in the same second, and master rows of its own: the
// file's documents arrive beside them and the held rows stay as they were.
TEST_F(HeldDocumentsTest, OtherDocumentsOfTheSameSecondStayAndTheFileArrives) {
    {
        pqxx::work tx(*m_sourceConn);
        testsupport::SeedOneOfEachKind(tx, "2024-03-05 10:00:00");
        tx.commit();
    }
    // The receiver's own invoice F1 of another stock, and its own name for article A1.
    Sql("INSERT INTO stockinfo (stockcode, name) VALUES ('9', 'Друг')");
    Sql("INSERT INTO article (articlecode, name) VALUES ('A1', 'Свой')");
    Sql("INSERT INTO invoice (date, invoicenumber, stockcode, total) VALUES ('2024-03-05 10:00:00.75', 'F1', '9', 7)");
    Sql("INSERT INTO items (date, number, itemsum) VALUES ('2024-03-05 10:00:00.75', 4000000000, 7)");
    // F1 of the file's stock just outside its second, on both sides.
    Sql("INSERT INTO invoice (date, invoicenumber, stockcode, total) VALUES ('2024-03-05 10:00:01', 'F1', '1', 8), "
        "('2024-03-05 09:59:59.999', 'F1', '1', 9)");
    const auto before = Snapshot(*m_conn);
    WriteProtocol(Listed());
    AcceptFile();
    EXPECT_EQ(Count("invoice", "invoicenumber = 'F1'"), 4);
    EXPECT_EQ(Value("SELECT total FROM invoice WHERE stockcode = '9'"), "7");
    EXPECT_EQ(Count("invoice", "invoicenumber = 'F1' AND stockcode = '1' AND date = '2024-03-05 10:00:00'"), 1);
    EXPECT_EQ(Count("items", "number = 4000000000"), 1);
    for (const auto& [table, rows] : before) {
        if (table == "article" || table == "articlebills" || table == "articlestock" || table == "stockinfo") continue;
        const auto now = Snapshot(*m_conn).at(table);
        for (const std::string& row : rows) EXPECT_GE(now.count(row), 1u) << table << ": " << row;
    }
}

// Ordinary invoice and purchase rows with signs and 3 to 6 decimals, and euro invoices of
// invoice type 2 with NULL and with filled currency sums (paid and unpaid): every value arrives
// as the source holds it, NULL as NULL, shipping in leva not converted again.
TEST_F(HeldDocumentsTest, NumbersAndCurrencySumsArriveExactly) {
    {
        pqxx::work tx(*m_sourceConn);
        testsupport::SeedUser(tx, 1, "Иван");
        testsupport::SeedStock(tx, "1", "Склад");
        testsupport::SeedCustomer(tx, "C1", "Клиент");
        testsupport::SeedVendor(tx, "V1", "Доставчик");
        testsupport::SeedArticle(tx, "A1", "Болт");
        testsupport::SeedArticle(tx, "A2", "Гайка");
        testsupport::SeedInvoice(tx, "2024-03-31 23:59:59.5", "F1", "1", "C1", 1, {{"A1", 1, 1}, {"A2", 2, 1}});
        testsupport::SeedPurchase(tx, "2024-02-29 00:00:01.125", "P1", "1", "V1", 1, {{"A1", 1, 1}, {"A2", 2, 1}});
        tx.exec("UPDATE invoiceitem SET quantity = -2.125, saleprice = 1.234567, nettosaleprice = 0.001, vat = 20.5 "
                "WHERE rownumber = 1");
        tx.exec("UPDATE invoiceitem SET quantity = 3.0005, saleprice = -12.345678, nettosaleprice = -0.5, "
                "vat = 0.125 WHERE rownumber = 2");
        tx.exec("UPDATE purchaseitem SET quantity = -0.001, purchaseprice = 987654.321, nettopurchaseprice = 1.5, "
                "vat = 9.999 WHERE rownumber = 1");
        tx.exec("UPDATE purchaseitem SET quantity = 12345.678901, purchaseprice = 0.000001, nettopurchaseprice = "
                "-0.02, vat = 0 WHERE rownumber = 2");
        // Euro invoices of type 2: F2 and its unpaid copy U2 without currency sums, F3 with them.
        for (const char* n : {"F2", "F3"}) {
            tx.exec(std::string("INSERT INTO invoice (date, invoicenumber, stockcode, customercode, typeofinvoice, sum, "
                                "shiping, total, currencycourse, currencycode, usercode, dateofinvoice) VALUES "
                                "('2024-03-06 12:00:00.75', '") +
                    n + "', '1', 'C1', 2, 100, 19.56, 139.56, 1.95583, 'EUR', 1, '2024-03-06')");
        }
        tx.exec("INSERT INTO unpaidinvoices (date, invoicenumber, stockcode, customercode, typeofinvoice, sum, shiping, "
                "total, currencycourse, currencycode, usercode, dateofinvoice) VALUES ('2024-03-06 12:00:00.75', 'U2', "
                "'1', 'C1', 2, 100, 19.56, 139.56, 1.95583, 'EUR', 1, '2024-03-06')");
        tx.exec("UPDATE invoice SET currencysum = 51.13, currencyshiping = 10.000001 WHERE invoicenumber = 'F3'");
        // Without an addition type too: the writer still marks its shipping as leva.
        tx.exec("UPDATE invoice SET addtype = NULL WHERE invoicenumber = 'F2'");
        tx.commit();
    }
    WriteProtocol(Listed());
    AcceptFile();

    // Compared by the server's numeric equality with the source's values.
    const auto same = [&](const std::string& table, const std::string& key, const std::string& columns,
                          const std::string& where = "true") {
        const std::string sql = "SELECT " + key + ", " + columns + " FROM " + table + " WHERE " + where + " ORDER BY 1";
        pqxx::work a(*m_sourceConn);
        const pqxx::result there = a.exec(sql);
        a.commit();
        pqxx::work b(*m_conn);
        const pqxx::result here = b.exec(sql);
        ASSERT_EQ(here.size(), there.size()) << table;
        for (pqxx::result::size_type i = 0; i < there.size(); ++i)
            for (pqxx::row::size_type c = 1; c < there[i].size(); ++c) {
                const bool nullThere = there[i][c].is_null(), nullHere = here[i][c].is_null();
                EXPECT_EQ(nullHere, nullThere) << table << " " << there[i][0].c_str() << " " << there[i][c].name();
                if (nullHere || nullThere) continue;
                EXPECT_TRUE(b.exec_params1("SELECT $1::numeric = $2::numeric", here[i][c].c_str(), there[i][c].c_str())[0]
                                .as<bool>())
                    << table << " " << there[i][0].c_str() << " " << there[i][c].name() << ": " << here[i][c].c_str()
                    << " for " << there[i][c].c_str();
            }
    };
    same("invoiceitem", "rownumber", "quantity, saleprice, nettosaleprice, vat");
    same("purchaseitem", "rownumber", "quantity, purchaseprice, nettopurchaseprice, vat");
    same("invoice", "invoicenumber", "sum, shiping, total, currencycourse, currencysum, currencyshiping",
         "invoicenumber IN ('F2', 'F3')");
    same("unpaidinvoices", "invoicenumber", "sum, shiping, total, currencycourse, currencysum, currencyshiping");
}

// A protocol of the old generation (no extra columns) carries a currency invoice's shipping in
// currency: it is turned into leva once, and the currency sums are derived.
TEST_F(AcceptTest, OldGenerationCurrencyInvoiceShippingTurnsIntoLeva) {
    OldFormatBuilder b;
    b.Add(7700, {{"date", "2024-03-06"}, {"invoiceNumber", "F2"}, {"stockCode", "1"}, {"typeOfInvoice", 2},
                 {"sum", 100.0}, {"shiping", 10.0}, {"total", 119.5583}, {"currencyCourse", 1.95583},
                 {"currencyCode", "EUR"}, {"dateOfInvoice", "2024-03-06"}});
    Accept(b);
    EXPECT_EQ(Value("SELECT shiping = 19.5583 AND currencyshiping = 10 AND currencysum = 51.13 FROM invoice"), "t");
}

// An analytic text longer than an item of its field can be arrives whole, without an item; a
// shorter one becomes the field's item.
TEST_F(AcceptTest, AnalyticTextLongerThanAnItemArrivesWithoutOne) {
    const std::string longText(40, 'x');
    OldFormatBuilder b;
    b.Add(1200, {{"date", "2024-03-05 10:00:00"}, {"number", 5}, {"itemSum", 1.0}});
    b.Add(1212, {{"date", "2024-03-05 10:00:00"}, {"number", 5}, {"bill", "411"}, {"rowNumber", 1},
                 {"fieldNumber", 1}, {"stringFieldContent", longText}});
    b.Add(1212, {{"date", "2024-03-05 10:00:00"}, {"number", 5}, {"bill", "411"}, {"rowNumber", 2},
                 {"fieldNumber", 1}, {"stringFieldContent", "кратко"}});
    Accept(b);
    EXPECT_EQ(Value("SELECT string_agg(stringfieldcontent, ',' ORDER BY rownumber) FROM analyticstring"),
              longText + ",кратко");
    EXPECT_EQ(Value("SELECT string_agg(partida, ',') FROM partida WHERE bill = '411'"), "кратко");
}

// The file's bytes with `from` replaced by `to` once (texts are ASCII, the same on disk).
void Patch(const std::string& path, const std::string& from, const std::string& to) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(from, at + 1), std::string::npos);
    bytes.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

OldFormatBuilder InvoiceN300(double sum, const char* text) {
    OldFormatBuilder b;
    b.Add(7700, {{"date", "2024-03-05 10:00:00"}, {"invoiceNumber", "N300"}, {"stockCode", "1"}, {"text", text},
                 {"sum", sum}, {"total", 1.0}, {"dateOfInvoice", "2024-03-05"}});
    b.Add(7700, {{"date", "2024-03-05 10:00:00"}, {"invoiceNumber", "N301"}, {"stockCode", "1"}, {"total", 2.0}});
    return b;
}

// A length byte past its field and a NaN are refused before anything is written, naming the
// document (kind, number, date) and the field, never the record's place; a text that a NUL
// cuts short arrives cut and is listed.
TEST_F(AcceptTest, DamagedTextsAndBadNumbersNameTheirDocument) {
    struct Case {
        const char* what;
        double sum;
        const char* text;
        std::string from, to;
        const char* field;
    };
    const Case cases[] = {
        {"length byte 200 in a field of 32", 1.0, "abc", std::string("\x03" "abc", 4), std::string("\xC8" "abc", 4),
         "text"},
        {"NaN", std::nan(""), "abc", "", "", "sum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InvoiceN300(c.sum, c.text).Write(m_path);
        if (!c.from.empty()) Patch(m_path, c.from, c.to);
        try {
            AcceptFile();
            ADD_FAILURE() << "accepted";
        } catch (const protocol_accept::BadValue& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("Ф-ра продажба"), std::string::npos) << message;
            EXPECT_NE(message.find("N300"), std::string::npos) << message;
            EXPECT_NE(message.find("05.03.2024 10:00:00"), std::string::npos) << message;
            EXPECT_NE(message.find("поле " + std::string(c.field)), std::string::npos) << message;
            EXPECT_EQ(message.find("запис"), std::string::npos) << message;
        }
        EXPECT_EQ(Count("invoice"), 0);
    }

    InvoiceN300(1.0, "abXcd").Write(m_path);
    Patch(m_path, "abXcd", std::string("ab\0cd", 5));
    m_list = MemoryResultList();
    AcceptFile();
    EXPECT_EQ(Value("SELECT text FROM invoice WHERE invoicenumber = 'N300'"), "ab");
    bool listed = false;
    for (const auto& row : m_list.RowsUtf8())
        listed |= row[2].find("Съкратен текст") != std::string::npos && row[2].find("N300") != std::string::npos &&
                  row[2].find("поле text: дължина 5, запазени 2") != std::string::npos;
    EXPECT_TRUE(listed) << RowsText(m_list);
}

}  // namespace
}  // namespace accepttest
