// A protocol written by protocol creation from one company database is accepted into another.
#include <gtest/gtest.h>

#include "protocol_create/document_list.h"
#include "protocol_create/protocol_writer.h"
#include "tests/protocol_accept/accept_fixture.h"
#include "tests/support/company_seed.h"
#include "tests/support/pg_fixture.h"

namespace accepttest {
namespace {

class RoundTripTest : public AcceptTest {
protected:
    void TearDown() override {
        if (!m_source.empty()) testsupport::DropDatabase(m_source);
        AcceptTest::TearDown();
    }
    std::string m_source;
};

TEST_F(RoundTripTest, EveryKindOfDocumentWrittenThereArrivesHere) {
    m_source = testsupport::UniqueDatabaseName();
    testsupport::CreateCompanyDatabase(m_source);
    std::vector<ProtocolDocument> docs;
    {
        pqxx::connection source(testsupport::ServiceConnStringFor(m_source));
        {
            pqxx::work tx(source);
            testsupport::SeedOneOfEachKind(tx, "2024-03-05 00:00:00");
            tx.exec("UPDATE customer SET name = 'O''Brien \\ Кирил' WHERE customercode = 'C1'");
            tx.commit();
        }
        {
            pqxx::work tx(source);
            for (const auto& row : QueryProtocolDocuments(tx, nullptr, nullptr, -1, 0)) {
                ProtocolDocument d;
                d.date = row["date"].c_str();
                d.number = row["number"].c_str();
                d.stockcode = row["stockcode"].is_null() ? "" : row["stockcode"].c_str();
                d.tostockcode = row["tostockcode"].is_null() ? "" : row["tostockcode"].c_str();
                d.strcode = row["strcode"].is_null() ? "" : row["strcode"].c_str();
                d.kind = row["kind"].as<DocumentKind>();
                docs.push_back(d);
            }
        }
        ASSERT_GT(docs.size(), 10u);
        CreateProtocolFile(source, m_path, docs, false, ProtocolExportOptions{});
    }
    AcceptFile();

    // As many rows there as here (NULLs of the source arrive as empty texts and zeros: the old
    // format has no NULL).
    pqxx::connection source(testsupport::ServiceConnStringFor(m_source));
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
    EXPECT_EQ(Value("SELECT string_agg(invoicenumber || ':' || articlecode || ':' || round(quantity, 2), ',') FROM "
                    "invoiceitem"),
              "F1:A1:5.00");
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
        CreateProtocolFile(source, m_path, {}, true, ProtocolExportOptions{});
    }
    AcceptFile();
    pqxx::connection source(testsupport::ServiceConnStringFor(m_source));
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
