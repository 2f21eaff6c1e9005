// A protocol written by protocol creation from one company database is accepted into another.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "oldformat/protocol_columns.h"
#include "oldformat/record.h"
#include "oldformat/record_table.h"
#include "protocol_create/document_list.h"
#include "protocol_create/protocol_writer.h"
#include "tests/protocol_accept/accept_fixture.h"
#include "tests/support/company_seed.h"
#include "tests/support/pg_fixture.h"

namespace accepttest {
namespace {

// Every document the source's list offers.
std::vector<ProtocolDocument> AllDocuments(pqxx::connection& source) {
    // The transaction only reads and is never committed, so it ends with the function and leaves
    // the connection free for the caller's next one; libpqxx allows one open transaction per
    // connection.
    pqxx::work tx(source);
    std::vector<ProtocolDocument> docs;
    for (const auto& row : QueryProtocolDocuments(tx, nullptr, nullptr, -1, 0)) docs.push_back(ListedDocument(row));
    return docs;
}

// Adds a second company database, the source, to the receiver that the base fixture provides. Each
// test stores the source's name in m_source, and the teardown uses that name to drop the database.
class RoundTripTest : public AcceptTest {
protected:
    // Runs after a failed ASSERT too, so the source does not outlive its test. The tests hold
    // their source connections as locals, closed by now; PostgreSQL normally refuses to drop a
    // database that still has sessions. The base teardown comes last.
    void TearDown() override {
        if (!m_source.empty()) testsupport::DropDatabase(m_source);
        AcceptTest::TearDown();
    }
    // Empty until a test names its source database; while empty, the teardown has nothing to drop.
    std::string m_source;
};

// Seeds the source, writes its documents to the file at m_path, accepts that file into the
// receiver, then compares the two databases by row counts and a few chosen values.
TEST_F(RoundTripTest, EveryKindOfDocumentWrittenThereArrivesHere) {
    m_source = testsupport::UniqueDatabaseName();
    testsupport::CreateCompanyDatabase(m_source);
    // Declared outside the block because the number of documents is compared with the acceptance
    // list at the end.
    std::vector<ProtocolDocument> docs;
    {
        pqxx::connection source(testsupport::ServiceConnStringFor(m_source));
        {
            pqxx::work tx(source);
            testsupport::SeedOneOfEachKind(tx, "2024-03-05 00:00:00");
            tx.exec("UPDATE customer SET name = 'O''Brien \\ Кирил' WHERE customercode = 'C1'");
            tx.commit();
        }
        docs = AllDocuments(source);
        // Stops the test if the source offers hardly any documents; the comparisons below would
        // then prove little.
        ASSERT_GT(docs.size(), 10u);
        CreateProtocolFile(source, m_path, docs, false, ProtocolExportOptions{});
    }
    AcceptFile();

    // As many rows there as here (NULLs of the source arrive as empty texts and zeros: the old
    // format has no NULL).
    pqxx::connection source(testsupport::ServiceConnStringFor(m_source));
    // Counts must match exactly, but two empty tables match as well; the later loop therefore asks
    // for at least one row in the tables it names.
    for (const char* table : {"items", "hron", "invoice", "invoiceitem", "purchase", "purchaseitem", "stockreceipt",
                              "stockitem", "request", "requestitem", "protocol", "protocolitem", "query", "dayreport",
                              "dayreportitem", "dayreportserviceitem", "act", "actitem", "unpaidinvoices",
                              "unpaidpurchases", "incomedocleva", "outcomedocleva", "pkoleva", "pkolevabanknotes",
                              "rkoleva", "rkolevabanknotes", "incomedocval", "outcomedocval", "otherincomesval",
                              "otheroutcomesval", "topbill", "stockinfo", "users"}) {
        pqxx::work a(source);
        const long there = a.exec1(std::string("SELECT count(*) FROM ") + table)[0].as<long>();
        a.commit();
        EXPECT_EQ(Count(table), there) << table;
    }
    // Rounding fixes the scale, so a quantity of 5 reads 5.00 however it is stored. A second line
    // in the table would lengthen the aggregated text and fail the comparison.
    EXPECT_EQ(Value("SELECT string_agg(invoicenumber || ':' || articlecode || ':' || round(quantity, 2), ',') FROM "
                    "invoiceitem"),
              "F1:A1:5.00");
    // Customers, vendors and articles appear here and not in the count comparison above, because
    // they travel only for the documents that name them and may be fewer than in the source.
    for (const char* table : {"items", "invoice", "invoiceitem", "purchase", "purchaseitem", "stockreceipt",
                              "stockitem", "request", "protocol", "protocolitem", "query", "queryitem", "dayreport",
                              "act", "incomedocleva", "outcomedocleva", "pkoleva", "rkoleva", "incomedocval",
                              "outcomedocval", "otherincomesval", "otheroutcomesval", "customer", "vendor",
                              "article", "stockinfo", "users"}) {
        EXPECT_GE(Count(table), 1) << table;
    }
    EXPECT_EQ(Value("SELECT name FROM customer WHERE customercode = 'C1'"), "O'Brien \\ Кирил");
    EXPECT_EQ(static_cast<size_t>(m_list.GetItemCount()) + 2, docs.size());  // unpaid copies are not listed
}

// Every row of every table the protocol carries, column by column. The old format has no NULL:
// a NULL of the source arrives as an empty text, 0, false or the 1904 zero date, so both sides
// are compared in that form.
std::vector<std::string> NormalisedRows(pqxx::connection& c, const std::string& table,
                                        const std::set<std::string>& skipped) {
    // Lets the database build one text per row, name=value pairs joined by '|', so that rows from
    // two databases compare as plain strings and a mismatch shows the column's name.
    pqxx::work tx(c);
    std::string columns;
    for (const auto& col : tx.exec_params("SELECT column_name, data_type FROM information_schema.columns WHERE "
                                          "table_schema = 'public' AND table_name = $1 ORDER BY ordinal_position",
                                          table)) {
        const std::string name = col[0].c_str(), type = col[1].c_str();
        // mod_date: when this database wrote the row.
        if (skipped.count(table + "." + name) || name == "mod_date") continue;
        const std::string q = tx.quote_name(name);
        std::string value;
        // Four fixed decimals make equal numbers equal texts whatever their type or scale: 2.5 and
        // 2.50 both give 2.5000. Differences that vanish in that rounding are not seen.
        if (type == "numeric" || type == "integer" || type == "smallint" || type == "bigint" || type == "real" ||
            type == "double precision")
            value = "round(coalesce(" + q + ",0)::numeric, 4)::text";
        else if (type.rfind("timestamp", 0) == 0)
            value = "coalesce(" + q + ", '1904-01-01')::text";
        else if (type == "boolean")
            value = "coalesce(" + q + ", false)::text";
        else
            value = "coalesce(" + q + "::text, '')";
        // Each value has passed through coalesce before it is joined. A single NULL operand would
        // turn the whole || chain, and so the whole row, into NULL.
        columns += (columns.empty() ? "" : " || '|' || ") + ("'" + name + "=' || " + value);
    }
    std::vector<std::string> rows;
    // Sorted by the built text, the only selected column, so the order of insertion does not
    // matter. Repeated rows stay in the result, and comparing the vectors also catches a row
    // stored twice.
    for (const auto& r : tx.exec("SELECT " + columns + " FROM " + tx.quote_name(table) + " ORDER BY 1"))
        rows.push_back(r[0].c_str());
    return rows;
}

TEST_F(RoundTripTest, EveryColumnOfEveryCarriedRowArrivesWithItsValue) {
    m_source = testsupport::UniqueDatabaseName();
    testsupport::CreateCompanyDatabase(m_source);
    pqxx::connection source(testsupport::ServiceConnStringFor(m_source));
    {
        pqxx::work tx(source);
        testsupport::SeedOneOfEachKind(tx, "2024-03-05 00:00:00");
        // The seed must be committed before the next step, which opens a transaction of its own on
        // this same connection.
        tx.commit();
    }
    CreateProtocolFile(source, m_path, AllDocuments(source), false, ProtocolExportOptions{});
    // Every extra-column record the writer emitted is in the list the importer accepts.
    {
        // The block closes the file again before the acceptance reads the same path.
        CFile file(m_path.c_str(), CFile::modeRead | CFile::typeBinary);
        CRecordTable uni(file, 3050, TableAccess::kReadOnly);
        CRecord r(uni.GetRecordLayout());
        int records = 0;
        while (uni.ReadNext(r.Data())) {
            ++records;
            const auto kind = static_cast<int16_t>(r.GetInt("valkind"));
            // A statement record carries a whole SQL statement in strwhere, so it is checked by
            // its beginning: rfind from position 0 returns 0 only for a text that starts with the
            // prefix. Other kinds name a table and a column, looked up together with the kind.
            if (kind == protocol_columns::kStatement)
                EXPECT_EQ(r.GetTextUtf8("strwhere").rfind("INSERT INTO dnevvhcon ", 0), 0u);
            else
                EXPECT_TRUE(protocol_columns::IsListed(r.GetTextUtf8("tablename"), r.GetTextUtf8("colname"), kind))
                    << r.GetTextUtf8("tablename") << "." << r.GetTextUtf8("colname");
        }
        // Without records the loop above would check nothing and still pass.
        EXPECT_GT(records, 10);
    }
    AcceptFile();

    // What the acceptance sets by design: the payment status the protocol stands for, and the
    // event date of a document taken from its date.
    const std::set<std::string> skipped = {
        "invoice.statusinv",         "invoice.dateofevent",          "unpaidinvoices.statusinv",
        "purchase.statuspurch",      "purchase.dateofevent",         "unpaidpurchases.statuspurch",
        "incomedocleva.statusbord",  "outcomedocleva.statusbord",    "incomedocval.statusbord",
        "outcomedocval.statusbord"};
    // These tables must be equal in both directions: a row missing, added, repeated or changed on
    // either side fails.
    for (const char* table :
         {"items", "hron", "invoice", "invoiceitem", "invoiceserviceitem", "purchase", "purchaseitem",
          "purchaseserviceitem", "stockreceipt", "stockitem", "request", "requestitem", "protocol", "protocolitem",
          "query", "dayreport", "dayreportitem", "dayreportserviceitem", "act", "actitem", "unpaidinvoices",
          "unpaidpurchases", "incomedocleva", "outcomedocleva", "pkoleva", "pkolevabanknotes", "rkoleva",
          "rkolevabanknotes", "incomedocval", "outcomedocval", "otherincomesval", "otheroutcomesval", "dnevvhcon"}) {
        EXPECT_EQ(NormalisedRows(*m_conn, table, skipped), NormalisedRows(source, table, skipped)) << table;
    }
    // Master data travels for the documents that name it: every row that arrived equals its
    // source row.
    for (const char* table : {"topbill", "stockinfo", "customer", "vendor", "article", "articlebills"}) {
        // Compared one way only: the source may hold master rows that no document names, so rows
        // that stayed behind are no error.
        const std::vector<std::string> there = NormalisedRows(source, table, skipped);
        const std::vector<std::string> here = NormalisedRows(*m_conn, table, skipped);
        // The loop over the arrived rows passes on an empty table, so at least one row is required
        // first.
        EXPECT_FALSE(here.empty()) << table;
        for (const std::string& row : here)
            EXPECT_NE(std::find(there.begin(), there.end(), row), there.end()) << table << ": " << row;
    }
}

TEST_F(RoundTripTest, SettingsWrittenWithTheProtocolArriveToo) {
    m_source = testsupport::UniqueDatabaseName();
    testsupport::CreateCompanyDatabase(m_source);
    {
        pqxx::connection source(testsupport::ServiceConnStringFor(m_source));
        {
            pqxx::work tx(source);
            testsupport::SeedOneOfEachKind(tx, "2024-03-05 00:00:00");
            testsupport::SeedSetUpRows(tx);
            tx.commit();
        }
        // No documents and the settings flag set: whatever arrives in the tables below comes from
        // the settings and not from a document that names it.
        CreateProtocolFile(source, m_path, {}, true, ProtocolExportOptions{});
    }
    AcceptFile();
    pqxx::connection source(testsupport::ServiceConnStringFor(m_source));
    // Here customers, vendors and articles must arrive in full number, unlike in a protocol of
    // documents. Only the counts are compared, not the values.
    for (const char* table : {"grouptransact", "transact", "section", "groupofbills", "balancename", "balancebills",
                              "cashiers", "topbill", "topbillanalytic", "customer", "vendor", "article",
                              "articlebills", "stockinfo"}) {
        pqxx::work a(source);
        const long there = a.exec1(std::string("SELECT count(*) FROM ") + table)[0].as<long>();
        a.commit();
        EXPECT_EQ(Count(table), there) << table;
    }
}

}  // namespace
}  // namespace accepttest
