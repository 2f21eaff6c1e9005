// A file changes only what it carries: records naming rows outside the file, rows of documents
// the file lacks, dated rows in a closed period and values no column takes are refused before
// anything is written; two spellings of one key are one row; a second run gives up; the cash
// warning comes after the commit.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <map>

#include "tests/protocol_accept/accept_fixture.h"

namespace accepttest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A company with documents in a closed period (closing 2024-01-31): invoice OLD1, order Q0,
// receipt R0 with one item, purchase PC, entry 5 with rows 1 and 2.
const char kCompany[] =
    "INSERT INTO finishstock (datefinishing, finishnumber) VALUES ('2024-01-31', 'Z1');"
    "INSERT INTO invoice (date, invoicenumber, stockcode, vatdate, currencysum, total) VALUES "
    "('2024-01-10', 'OLD1', 'S1', '2024-01-10', 500, 600);"
    "INSERT INTO query (date, querynumber, stockcode, sum) VALUES ('2024-01-11', 'Q0', 'S1', 100);"
    "INSERT INTO stockreceipt (date, stocknumber, stockcode, discount) VALUES ('2024-01-12', 'R0', 'S1', 0);"
    "INSERT INTO stockitem (date, stocknumber, articlecode, stockcode, rownumber, quantity, typeofstockitem) VALUES "
    "('2024-01-12', 'R0', 'A1', 'S1', 1, 1, 0);"
    "INSERT INTO purchase (date, purchasenumber, stockcode) VALUES ('2024-01-13', 'PC', 'S1');"
    "INSERT INTO items (date, number, itemsum) VALUES ('2024-01-10', 5, 100);"
    "INSERT INTO hron (date, number, bill, rownumber, sum, partname) VALUES ('2024-01-10', 5, '501', 1, 100, 'p'), "
    "('2024-01-10', 5, '702', 2, -100, 'p');"
    "INSERT INTO pkoleva (pkonumber, date, sum) VALUES ('K1', '2024-02-09', 10);";

// One new invoice after the closing, as a sound file starts.
OldFormatBuilder NewInvoice() {
    OldFormatBuilder b;
    b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", "N1"}, {"stockCode", "S1"}, {"total", 1.0}});
    return b;
}

void Extra(OldFormatBuilder& b, int key, const char* table, const char* column, int kind, const char* where,
           double number = 0, const char* text = "") {
    b.Add(3050, {{"key", key}, {"tablename", table}, {"colname", column}, {"valkind", kind}, {"strwhere", where},
                 {"strvalue", text}, {"fvalue", number}});
}

struct Case {
    const char* name;
    std::function<OldFormatBuilder()> protocol;
    const char* refusal;  // keyword, or "unsafe" for an UnsafeRecord, "value" for a BadValue
    Rows list;            // the list of a keyword refusal
};

class RefusedBeforeWritingTest : public AcceptTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RefusedBeforeWritingTest, NothingChanges) {
    const Case& c = GetParam();
    Sql(kCompany);
    const auto before = Snapshot(*m_conn);
    std::string refusal = "accepted";
    try {
        Accept(c.protocol());
    } catch (const protocol_accept::Refusal& e) {
        refusal = e.what();
        EXPECT_EQ(m_list.RowsUtf8(), c.list);
    } catch (const protocol_accept::UnsafeRecord& e) {
        refusal = "unsafe";
        EXPECT_FALSE(e.Reason().empty());
    } catch (const protocol_accept::BadValue&) {
        refusal = "value";
    }
    EXPECT_EQ(refusal, c.refusal);
    EXPECT_EQ(m_observer.lastStep, -1) << "a step ran before the refusal";
    EXPECT_EQ(Snapshot(*m_conn), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBeforeWritingTest,
    ::testing::Values(
        // Extra-column records of listed pairs on rows the file does not carry.
        Case{"InvoiceVatDateOfAnotherDocument",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 Extra(b, 0, "invoice", "vatdate", 0, "date='2024-01-10 00:00:00' AND invoicenumber='OLD1' AND stockcode='S1'",
                       0, "2024-03-01");
                 return b;
             },
             "unsafe", {}},
        Case{"InvoiceCurrencySumOfAnotherDocument",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 Extra(b, 0, "invoice", "currencysum", 1,
                       "date='2024-01-10 00:00:00' AND invoicenumber='OLD1' AND stockcode='S1'");
                 return b;
             },
             "unsafe", {}},
        Case{"OrderSumOfAnotherDocument",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 Extra(b, 0, "query", "sum", 1, "date='2024-01-11 00:00:00' AND querynumber='Q0' AND stockcode='S1'", 1);
                 return b;
             },
             "unsafe", {}},
        Case{"ReceiptItemStockTypeOfAnotherDocument",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 Extra(b, 0, "stockitem", "typeofstockitem", 1,
                       "date='2024-01-12 00:00:00' AND stocknumber='R0' AND stockcode='S1' AND articlecode='A1' AND "
                       "rownumber=1",
                       2);
                 return b;
             },
             "unsafe", {}},
        Case{"JournalRowOfNoDocumentOfTheFile",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 b.Add(3050, {{"key", 0}, {"valkind", 2},
                              {"strwhere", "INSERT INTO dnevvhcon (date,purchasenumber,stockcode) VALUES "
                                           "('2023-12-01 00:00:00','PC','S1');"}});
                 return b;
             },
             "unsafe", {}},
        // Journal and analytic rows without their entry, even one this database has.
        Case{"JournalRowOfAnEntryTheFileLacks",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 b.Add(1205, {{"date", "2024-01-10"}, {"number", 5}, {"bill", "501"}, {"rowNumber", 3}, {"sum", 900.0}});
                 return b;
             },
             "missing", {{"5", "10.01.2024", "Счетоводна статия", ""}}},
        Case{"AnalyticValueOfAnEntryTheFileLacks",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 b.Add(1210, {{"date", "2024-03-07"}, {"number", 6}, {"bill", "501"}, {"rowNumber", 1},
                              {"fieldNumber", 1}, {"longFieldContent", 7}});
                 return b;
             },
             "missing", {{"6", "07.03.2024", "Счетоводна статия", ""}}},
        // Rows added to a document of this database.
        Case{"PurchaseRowOfAnExistingPurchase",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 b.Add(7405, {{"date", "2024-01-13"}, {"purchaseNumber", "PC"}, {"articleCode", "A1"},
                              {"stockCode", "S1"}, {"rowNumber", 2}, {"quantity", 1.0}});
                 return b;
             },
             "missing", {{"PC", "13.01.2024", "Ф-ра покупка", ""}}},
        Case{"BanknoteOfAnExistingCashReceipt",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 b.Add(23560, {{"#1", "K1"}, {"#2", "2024-02-09"}, {"#3", 10.0}, {"#4", 1.0}});
                 return b;
             },
             "missing", {{"K1", "09.02.2024", "ПКО", ""}}},
        // Dated rows in the closed period, of every kind that is not a document header.
        Case{"UnpaidCopyInTheClosedPeriod",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 b.Add(7715, {{"date", "2024-01-05"}, {"invoiceNumber", "U1"}, {"stockCode", "S1"}, {"total", 3.0}});
                 return b;
             },
             "infinperiod", {{"U1", "05.01.2024", "Неплатена ф-ра продажба", "3.00"}}},
        Case{"OrphanBanknoteInTheClosedPeriod",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 b.Add(23560, {{"#1", "K9"}, {"#2", "2024-01-09"}, {"#3", 10.0}, {"#4", 1.0}});
                 return b;
             },
             "infinperiod", {{"K9", "09.01.2024", "ПКО", ""}}},
        Case{"EntryRowsInTheClosedPeriod",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 b.Add(1205, {{"date", "2023-12-01"}, {"number", 9}, {"bill", "501"}, {"rowNumber", 1}, {"sum", 5.0}});
                 b.Add(1200, {{"date", "2023-12-01"}, {"number", 9}, {"itemSum", 5.0}});
                 return b;
             },
             "infinperiod", {{"9", "01.12.2023", "Счетоводна статия", "5.00"}}},
        // An entry of a sales invoice the file lacks.
        Case{"EntryOfAnAbsentInvoice",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 b.Add(1200, {{"date", "2024-03-05"}, {"number", 18}, {"typeOfLinkedDoc", 1},
                              {"dateOfLinkedDoc", "2024-03-04"}, {"numOfLinkedDoc", "N1"}, {"itemSum", 5.0}});
                 return b;
             },
             "missing", {{"N1", "04.03.2024", "Ф-ра продажба", ""}}},
        // Values no column takes, in a document and in a master record.
        Case{"NaNInAnInvoiceTotal",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 b.Add(7700, {{"date", "2024-03-06"}, {"invoiceNumber", "N2"}, {"stockCode", "S1"},
                              {"total", std::numeric_limits<double>::quiet_NaN()}});
                 return b;
             },
             "value", {}},
        Case{"InfinityInAnArticlePrice",
             [] {
                 OldFormatBuilder b = NewInvoice();
                 b.Add(7100, {{"articleCode", "A9"}, {"sellPrice2", -std::numeric_limits<double>::infinity()}});
                 return b;
             },
             "value", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The refusal of a value names the table, the record in key order and the field.
TEST_F(AcceptTest, NaNIsNamedByTableDocumentAndField) {
    OldFormatBuilder b;
    for (int i = 1; i <= 599; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%05d", i);
        b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", number}, {"stockCode", "S1"},
                     {"total", i == 300 ? std::numeric_limits<double>::quiet_NaN() : 1.0}});
    }
    try {
        Accept(b);
        ADD_FAILURE() << "accepted";
    } catch (const protocol_accept::BadValue& e) {
        EXPECT_EQ(e.TableId(), 7700);
        EXPECT_EQ(e.Record(), 300);
        EXPECT_EQ(e.Field(), "total");
        EXPECT_STREQ(e.what(),
                     "Таблица 7700 (Invoice), Ф-ра продажба: date 05.03.2024 00:00:00, invoiceNumber 00300, поле total: NaN");
    }
    EXPECT_TRUE(m_list.Rows().empty());
    EXPECT_EQ(Count("invoice"), 0);
}

// A statement the server refuses inside a batch is replayed alone: the failure names its
// record and shows its statement only.
TEST_F(AcceptTest, ARefusedBatchNamesItsRecord) {
    Sql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.customercode = 'K25' THEN "
        "RAISE EXCEPTION 'value out of range' USING ERRCODE = 'numeric_value_out_of_range'; END IF; RETURN NEW; END $$");
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON customer FOR EACH ROW EXECUTE FUNCTION refuse()");
    OldFormatBuilder b;
    for (int i = 1; i <= 40; ++i) b.Add(7300, {{"customerCode", "K" + std::to_string(i)}, {"name", "Клиент"}});
    try {
        Accept(b);
        ADD_FAILURE() << "accepted";
    } catch (const protocol_accept::RecordFailure& e) {
        // Named by its key, not by its place in key order (18th).
        EXPECT_EQ(std::string(e.what()).rfind("Таблица 7300 (Customers), customerCode K25: ", 0), 0u) << e.what();
        EXPECT_NE(e.query().find("'K25'"), std::string::npos);
        EXPECT_EQ(e.query().find("'K24'"), std::string::npos) << e.query();
        EXPECT_EQ(e.sqlstate(), "22003");
    }
    EXPECT_EQ(Count("customer"), 0);
}

// One row named by two spellings of its key: one row, the later record wins.
TEST_F(AcceptTest, TwoSpellingsOfOneKeyAreOneRowAndTheLaterRecordWins) {
    struct Spelling {
        const char* earlier;
        const char* later;
    };
    const Spelling spellings[] = {
        {"date='2024-03-05 00:00:00' AND invoicenumber='N1' AND stockcode='S1'",
         "date='2024-03-05' AND invoicenumber='N1' AND stockcode='S1'"},
        {"date='2024-03-05' AND invoicenumber='N1' AND stockcode='S1'",
         "stockcode='S1' AND invoicenumber='N1' AND date='2024-03-05 00:00:00.000'"},
    };
    for (const Spelling& s : spellings) {
        SCOPED_TRACE(s.later);
        Sql("DELETE FROM invoice; DELETE FROM invoiceitem;");
        OldFormatBuilder b = NewInvoice();
        b.Add(7705, {{"date", "2024-03-05"}, {"invoiceNumber", "N1"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                     {"rowNumber", 2}});
        Extra(b, 0, "invoice", "osnovanie", 0, s.earlier, 0, "първо");
        Extra(b, 1, "invoice", "osnovanie", 0, s.later, 0, "второ");
        Extra(b, 2, "invoiceitem", "discountrow", 1,
              "date='2024-03-05 00:00:00' AND invoicenumber='N1' AND stockcode='S1' AND articlecode='A1' AND rownumber=2",
              1.5);
        Extra(b, 3, "invoiceitem", "discountrow", 1,
              "date='2024-03-05' AND invoicenumber='N1' AND stockcode='S1' AND articlecode='A1' AND rownumber=02.0", 2.5);
        Accept(b);
        EXPECT_EQ(Value("SELECT osnovanie FROM invoice"), "второ");
        EXPECT_EQ(Value("SELECT round(discountrow, 1) FROM invoiceitem"), "2.5");
    }
}

// Returned packaging keeps its sign and every document its own row numbers, so the packaging
// rows' extra columns find them.
TEST_F(AcceptTest, PackagingRowsKeepTheirSignAndTheirNumbersPerDocument) {
    OldFormatBuilder b;
    for (const char* number : {"F1", "F2"})
        b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", number}, {"stockCode", "S1"}, {"total", 1.0}});
    for (int row = 1; row <= 2; ++row)
        b.Add(7705, {{"date", "2024-03-05"}, {"invoiceNumber", "F1"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                     {"rowNumber", row}, {"quantity", 1.0}});
    for (int row = 1; row <= 5; ++row)
        b.Add(7705, {{"date", "2024-03-05"}, {"invoiceNumber", "F2"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                     {"rowNumber", row}, {"quantity", 1.0}});
    // F1's returned packaging: row 3 in the source with quantity -2, stored as row 1, magnitude 2.
    b.Add(15103, {{"date", "2024-03-05"}, {"invoiceNumber", "F1"}, {"articleCode", "BOX"}, {"stockCode", "S1"},
                  {"rowNumber", 1}, {"quantity", 2.0}, {"nettoSalePrice", 0.5}});
    Extra(b, 0, "invoiceitem", "discountrow", 1,
          "date='2024-03-05 00:00:00' AND invoicenumber='F1' AND stockcode='S1' AND articlecode='BOX' AND rownumber=3", 7.5);
    // A purchase's returned packaging likewise.
    b.Add(7400, {{"date", "2024-03-06"}, {"purchaseNumber", "P1"}, {"stockCode", "S1"}, {"total", 1.0}});
    b.Add(15003, {{"date", "2024-03-06"}, {"purchaseNumber", "P1"}, {"articleCode", "BOX"}, {"stockCode", "S1"},
                  {"rowNumber", 1}, {"quantity", 2.0}, {"nettoPurchasePrice", 0.5}});
    Accept(b);
    EXPECT_EQ(Value("SELECT string_agg(rownumber || ':' || round(quantity) || ':' || coalesce(discountrow::text, '-'), ',' "
                    "ORDER BY rownumber) FROM invoiceitem WHERE invoicenumber = 'F1'"),
              "1:1:-,2:1:-,3:-2:7.500000");
    EXPECT_EQ(Value("SELECT round(sumambin, 2) FROM invoice WHERE invoicenumber = 'F1'"), "-1.00");
    EXPECT_EQ(Value("SELECT rownumber || ':' || round(quantity) || ':' || round(p.sumambin, 2) FROM purchaseitem JOIN "
                    "purchase p USING (date, purchasenumber, stockcode)"),
              "1:-2:-1.00");
}

// An entry that names its invoice by the invoice's own invoice date finds it.
TEST_F(AcceptTest, AnEntryLinkedByTheInvoiceDateFindsItsInvoice) {
    OldFormatBuilder b;
    b.Add(7700, {{"date", "2024-03-07"}, {"invoiceNumber", "F7"}, {"stockCode", "S1"}, {"dateOfInvoice", "2024-03-05"},
                 {"total", 1.0}});
    b.Add(1200, {{"date", "2024-03-07"}, {"number", 70}, {"typeOfLinkedDoc", 1}, {"dateOfLinkedDoc", "2024-03-05"},
                 {"numOfLinkedDoc", "F7"}, {"itemSum", 1.0}});
    Accept(b);
    EXPECT_EQ(Count("items"), 1);
    EXPECT_EQ(Count("invoice"), 1);
}

// Rows of the opening entry, the rates and the currency closings of a closed period stay as the
// database has them, so a settings export still arrives.
TEST_F(AcceptTest, SetUpRowsOfAClosedPeriodStayAsTheyAre) {
    Sql("INSERT INTO finishstock (datefinishing, finishnumber) VALUES ('2024-01-31', 'Z1')");
    OldFormatBuilder b;
    b.Add(1205, {{"date", "1904-01-01"}, {"number", 0}, {"bill", "501"}, {"rowNumber", 1}, {"sum", 10.0}});
    b.Add(23101, {{"dateCurRate", "2024-01-15"}, {"codeVal", "EUR"}, {"currentRate", 1.95}});
    b.Add(23101, {{"dateCurRate", "2024-02-15"}, {"codeVal", "EUR"}, {"currentRate", 1.96}});
    Accept(b);
    EXPECT_EQ(Count("hron"), 0);
    EXPECT_EQ(Value("SELECT string_agg(datecurrencyrate::date::text, ',') FROM fixingrate"), "2024-02-15");
}

// A second acceptance into the same database gives up after a few seconds with its own error,
// not waiting without end; the run that holds the lock is not disturbed.
TEST_F(AcceptTest, ASecondRunGivesUpWhileTheFirstHoldsTheLock) {
    pqxx::connection holder(m_connString);
    pqxx::work hold(holder);
    hold.exec("SELECT pg_advisory_xact_lock(" + std::to_string(protocol_accept::kAcceptLockKey) + ")");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Accept(NewInvoice()), protocol_accept::AcceptanceBusy);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, protocol_accept::kLockWaitSeconds - 0.5);
    EXPECT_LT(waited, protocol_accept::kLockWaitSeconds + 10);
    hold.abort();
    EXPECT_EQ(Count("invoice"), 0);
    EXPECT_EQ(Refusal(NewInvoice()), "");
    EXPECT_EQ(Count("invoice"), 1);
}

// The cash-customer warning is shown after the commit: while it is open, the rows are there for
// every other session and the lock is free.
TEST_F(AcceptTest, TheCashWarningComesAfterTheCommit) {
    struct Seeing : Observer {
        std::string connString;
        long invoices = -1;
        bool lockFree = false;
        void OnCashCustomerWarning(const std::string& text) override {
            Observer::OnCashCustomerWarning(text);
            pqxx::connection other(connString);
            pqxx::work tx(other);
            invoices = tx.exec1("SELECT count(*) FROM invoice")[0].as<long>();
            lockFree = tx.exec1("SELECT pg_try_advisory_xact_lock(" + std::to_string(protocol_accept::kAcceptLockKey) +
                                ")")[0]
                           .as<bool>();
        }
    } seeing;
    seeing.connString = m_connString;
    OldFormatBuilder b;
    b.Add(7300, {{"customerCode", "C1"}, {"name", "Касов"}, {"payMethod", 2}});
    b.Add(7700, {{"date", "2024-03-05"}, {"invoiceNumber", "1"}, {"stockCode", "S1"}, {"customerCode", "C1"},
                 {"payMethod", 1}, {"total", 1.0}});
    b.Write(m_path);
    CFile file(m_path.c_str(), CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary);
    protocol_accept::ImportProtocolFile(*m_conn, m_list, file, &seeing);
    file.Close();
    ASSERT_EQ(seeing.warnings.size(), 1u);
    EXPECT_EQ(seeing.invoices, 1);
    EXPECT_TRUE(seeing.lockFree);
}

}  // namespace
}  // namespace accepttest
