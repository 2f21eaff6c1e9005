// The extra-column pass: column values and carried statements applied last, and the records
// whose texts would do more than set a column or add a row.
#include <gtest/gtest.h>

#include "protocol_accept/importer_internal.h"
#include "tests/protocol_accept/accept_fixture.h"

namespace accepttest {
namespace {

OldFormatBuilder OneInvoice() {
    OldFormatBuilder b;
    b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", "123"}, {"stockCode", "S1"}, {"total", 1.0}});
    b.Add(8300, {{"date", "2024-04-01"}, {"stockNumber", "R1"}, {"stockCode", "S1"}});
    b.Add(8305, {{"date", "2024-04-01"}, {"stockNumber", "R1"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                 {"rowNumber", 1}, {"quantity", 0.5}, {"price", 12.5}});
    return b;
}

TEST_F(AcceptTest, ExtraColumnsSetValuesAndRunCarriedInserts) {
    OldFormatBuilder b = OneInvoice();
    int key = 0;
    b.Add(3050, {{"key", key++}, {"tablename", "invoice"}, {"colname", "osnovanie"}, {"valkind", 0},
                 {"strwhere", "invoicenumber='123'"}, {"strvalue", "It's \\ ок"}});
    // A condition of 300 characters arrives split after its 255th.
    std::string condition = "invoicenumber='123'";
    while (condition.size() < 300) condition += " AND true";
    b.Add(3050, {{"key", key++}, {"tablename", "invoice"}, {"colname", "ipaydays"}, {"valkind", 1},
                 {"strwhere", condition.substr(0, 255)}, {"reserved", condition.substr(255)}, {"fvalue", 0.5}});
    b.Add(3050, {{"key", key++}, {"tablename", "invoice"}, {"colname", "addtype"}, {"valkind", 1},
                 {"strwhere", "invoicenumber='123'"}, {"fvalue", 1.0}});
    b.Add(3050, {{"key", key++}, {"tablename", "stockitem"}, {"colname", "typeofstockitem"}, {"valkind", 1},
                 {"strwhere", "stocknumber='R1'"}, {"fvalue", 3.0}});
    b.Add(3050, {{"key", key++}, {"valkind", 2},
                 {"strwhere", "INSERT INTO dnevvhcon (date,purchasenumber,partida) VALUES ('2024-03-05','P1','a;b');"}});
    Accept(b);

    // Magnitudes below 1 travel in exponent form with 14 decimals, others with "%f".
    EXPECT_EQ(Value("SELECT osnovanie || '|' || ipaydays || '|' || addtype FROM invoice"),
              "It's \\ ок|0.500000000000000|1");
    EXPECT_EQ(Value("SELECT quantity || '|' || price || '|' || typeofstockitem FROM stockitem"),
              "0.500000000000000|12.500000|3");
    EXPECT_EQ(Value("SELECT purchasenumber || '|' || partida FROM dnevvhcon"), "P1|a;b");
}

struct HostileRecord {
    const char* name;
    const char* table;
    const char* column;
    int kind;
    const char* where;
};

class ExtraColumnRefusalTest : public AcceptTest, public ::testing::WithParamInterface<HostileRecord> {};

TEST_P(ExtraColumnRefusalTest, RecordThatWouldDoMoreMakesTheFileUnacceptable) {
    const HostileRecord& h = GetParam();
    OldFormatBuilder b = OneInvoice();
    b.Add(3050, {{"key", 0}, {"tablename", h.table}, {"colname", h.column}, {"valkind", h.kind},
                 {"strwhere", h.where}, {"strvalue", "x"}});
    EXPECT_THROW(Accept(b), CFileException);
    EXPECT_EQ(Count("invoice"), 0);
    EXPECT_EQ(Count("stockitem"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtraColumnRefusalTest,
    ::testing::Values(HostileRecord{"SecondStatementInCondition", "invoice", "text", 0, "true; DELETE FROM invoice"},
                      HostileRecord{"CommitInCondition", "invoice", "text", 1, "true; COMMIT"},
                      HostileRecord{"TableNameWithStatement", "invoice SET text='x'; DROP TABLE users; UPDATE invoice",
                                    "text", 0, "true"},
                      HostileRecord{"ColumnNameWithSpace", "invoice", "text = 'y', total", 0, "true"},
                      HostileRecord{"UnclosedQuote", "invoice", "text", 0, "text = 'x"},
                      HostileRecord{"CarriedDelete", "", "", 2, "DELETE FROM invoice;"},
                      HostileRecord{"CarriedAdministrator", "", "", 2,
                                    "INSERT INTO users (usercode, username, userposition) VALUES (999, 'x', 1);"},
                      HostileRecord{"UserMadeAdministrator", "users", "userposition", 1, "true"},
                      HostileRecord{"RightsGranted", "User_Menus", "menuright", 1, "true"},
                      HostileRecord{"SystemCatalog", "pg_settings", "setting", 0, "name = 'x'"},
                      HostileRecord{"CarriedInsertThenCommit", "", "", 2,
                                    "INSERT INTO dnevvhcon (purchasenumber) VALUES ('x'); COMMIT;"},
                      HostileRecord{"UnknownKind", "invoice", "text", 7, "true"}),
    [](const ::testing::TestParamInfo<HostileRecord>& info) { return std::string(info.param.name); });

TEST(StatementSplitTest, CountsStatementsOutsideQuotesAndComments) {
    using protocol_accept::CountStatements;
    EXPECT_EQ(CountStatements("INSERT INTO t VALUES (';');"), 1);
    EXPECT_EQ(CountStatements("INSERT INTO t VALUES (';');;"), 1);
    EXPECT_EQ(CountStatements("INSERT INTO t VALUES ('a''; b'); SELECT 1"), 2);
    EXPECT_EQ(CountStatements("SELECT \"a;b\" -- ; x\n"), 1);
    EXPECT_EQ(CountStatements("SELECT /* ; /* ; */ ; */ 1"), 1);
    EXPECT_EQ(CountStatements("SELECT $q$;$q$; SELECT 2"), 2);
    EXPECT_EQ(CountStatements("SELECT E'\\'; DROP'"), 1);
    EXPECT_EQ(CountStatements("SELECT 'open"), -1);
    EXPECT_EQ(CountStatements("SELECT /* open"), -1);
}

}  // namespace
}  // namespace accepttest
