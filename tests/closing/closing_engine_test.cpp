// The closing against the real server: what the new database holds, the name swap, and what
// a failure leaves behind.
#include "closing/closing.h"
#include "closing/row_copy.h"
#include "common/oledatetime.h"
#include "tests/closing/closing_fixture.h"
#include "tests/support/pg_fixture.h"
#include "tests/support/template_db.h"

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace closingtest;

namespace {

// Test double for the progress display. It keeps the titles in the order they come and can run a
// test's own code at a chosen step: the hook runs inside SetStatusText, so the closing stands
// still meanwhile, and an exception thrown by the hook travels out into the closing as if the step
// itself had failed.
class RecordingStatus : public ClosingStatus {
public:
    // The title is stored before the hook runs, so a hook that throws still leaves its title in
    // the list.
    void SetStatusText(const std::string& utf8) override {
        titles.push_back(utf8);
        if (onTitle) onTitle(utf8);
    }
    std::vector<std::string> titles;
    // Left empty, the object merely records. The hooks set below capture locals of the test by
    // reference, so they must not be called after that test has returned.
    std::function<void(const std::string&)> onTitle;
};

using ClosePeriodTest = ClosingTest;

// One full run, then both databases are read back through fresh connections. The rows come from
// Seed, and the expected texts pin order, number format and dates together, so a change in any of
// them shows up as a differing string.
TEST_F(ClosePeriodTest, CarriesOpenItemsAndBalancesAndSwapsTheNames) {
    Seed();
    // A doubled apostrophe inside an SQL literal stands for one, so the comment stored is Фирма
    // 'А', главна книга. The apostrophes check that the closing quotes the text again when it
    // writes the comment to the databases.
    Exec("postgres", "COMMENT ON DATABASE " + SqlQuoteIdent(m_company) + " IS 'Фирма ''А'', главна книга'");
    m_session = OpenSession(m_company);
    RecordingStatus status;
    bool refusedDuringRun = true;
    // The question to the server is asked from within the title call, which is the one way to see
    // the state halfway through the closing: after ClosePeriod returns, connections are allowed
    // again.
    status.onTitle = [&](const std::string& title) {
        if (title == "Сч.статии...") refusedDuringRun = !AllowsConnections(m_company);
    };
    ClosePeriod(&m_session, m_env->m_host.c_str(), m_company.c_str(), 200, ClosingDay(), &status);

    // The closing takes the address of the session pointer so that it can clear it. After a
    // success it is null and the caller has to connect anew; the refused and failed runs below
    // find it still set.
    EXPECT_EQ(m_session, nullptr);
    EXPECT_TRUE(refusedDuringRun) << "new connections to the old database are refused while it closes";
    // ASSERT and not EXPECT: front() and back() on an empty vector are undefined, so the test has
    // to stop here if no titles came.
    ASSERT_GE(status.titles.size(), 16u);
    EXPECT_EQ(status.titles.front(), "Дневник за вх.контрол...");
    EXPECT_EQ(status.titles.back(), "Макети на счетоводни операции ...");

    // Names: the company name is the new database, the old one is archived, nothing temporary.
    const std::string archive = ArchiveOf();
    // ArchiveOf answers with an empty text or "more than one" when there is no single archive.
    // Both are ruled out before the value is used as a database name further down.
    ASSERT_FALSE(archive.empty());
    ASSERT_NE(archive, "more than one");
    // The company database and its archive make two. A temporary database left behind would be a
    // third.
    EXPECT_EQ(DatabasesLike().size(), 2u);
    EXPECT_TRUE(AllowsConnections(m_company));
    EXPECT_TRUE(AllowsConnections(archive));
    EXPECT_EQ(Count(archive, "SELECT count(*) FROM hron"), 7) << "the archive keeps the old data";
    EXPECT_EQ(Value(m_company, "SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname=current_database()"),
              "tavik_admin");
    // The administrator's comment stays on the archive and goes with the name; no mark is left.
    for (const std::string& db : {m_company, archive}) {
        EXPECT_EQ(CommentOf(db), "Фирма 'А', главна книга") << db;
        EXPECT_EQ(RoleSettingsIn(db), "") << db;
    }

    const std::string& db = m_company;
    // Opening entry of the accounts: 411 (analytic, side 1) before 501, rows 1, 2, 3.
    EXPECT_EQ(Value(db, "SELECT string_agg(bill||':'||rownumber||':'||typeofrow||':'||sum||':'||partname,"
                        "' ' ORDER BY rownumber) FROM hron WHERE number=0 AND date='1904-01-01'"),
              "411:1:1:-20.000000:Клиент 'А' 411:2:1:75.000000:Клиент 'А' 501:3:0:70.500000:");
    // Analytic rows repeat the row number and side of their hron row. Rows 1 and 2 belong to 411;
    // row 3, account 501, has no analytic row.
    EXPECT_EQ(Value(db, "SELECT string_agg(rownumber||':'||fieldnumber||':'||stringfieldcontent||':'||typeofrow,' ' "
                        "ORDER BY rownumber) FROM analyticstring WHERE number=0"),
              "1:1:Клиент 'А':1 2:1:Клиент 'А':1");
    EXPECT_EQ(Count(db, "SELECT count(*) FROM hron WHERE date='2025-01-05'"), 1) << "later entries are carried";
    // Three opening rows and one later entry. The seven rows of the archive are thus not copied
    // but replaced by balances.
    EXPECT_EQ(Count(db, "SELECT count(*) FROM hron"), 4);

    // Opening stock: 10 received at 2.00, 2 issued at the run's 2.50.
    EXPECT_EQ(Value(db, "SELECT date||' '||stocknumber||' '||vendorcode||' '||sum||' '||usercode FROM "
                        "stockreceipt WHERE stocknumber='0'"),
              "2025-01-01 00:00:00 0 0 01.01.25 15.000000 200");
    // The price is derived from the remaining value, not taken from a receipt: 10 at 2.00 is
    // 20.00, less 2 at 2.50 is 15.00, and 15.00 over the 8 units left gives 1.875. The sum on the
    // opening receipt above is the same 15.00.
    EXPECT_EQ(Value(db, "SELECT articlecode||' '||quantity||' '||price FROM stockitem "
                        "WHERE stocknumber='0'"),
              "ART1 8.000000 1.875000");
    // The opening receipt needs a vendor of its own. Its code is a counter and the new day, and
    // its name is built from the same code.
    EXPECT_EQ(Value(db, "SELECT name FROM vendor WHERE vendorcode='0 01.01.25'"), "Инв.опис 0 01.01.25");
    EXPECT_EQ(Count(db, "SELECT count(*) FROM stockreceipt WHERE stocknumber='R2'"), 1);
    EXPECT_EQ(Count(db, "SELECT count(*) FROM stockreceipt WHERE stocknumber='R1'"), 0);
    EXPECT_EQ(Value(db, "SELECT quantity||' '||stockbill||' '||stockplace||' '||totalsum FROM "
                        "articlestock WHERE articlecode='ART1' AND stockcode='S1'"),
              "12.000000 302 A1 99.000000");

    // Journal: only the group that does not run to zero, dated the next day.
    EXPECT_EQ(Value(db, "SELECT string_agg(date||' '||incomedate||' '||purchasenumber||' '||partida||' '||dockind||' '||"
                        "quantity,';') FROM dnevvhcon"),
              "2025-01-01 00:00:00 2025-01-01 00:00:00 0 B7 31 2.5");

    // Vendor: P1 is open (0.01 short) with both payments; P2 settled stays behind.
    EXPECT_EQ(Value(db, "SELECT string_agg(numofdoc,',' ORDER BY numofdoc) FROM outcomedocleva"), "O1,O2,O4");
    // O4 is among the carried payment documents but has no allocation here, so the two lists
    // differ on purpose.
    EXPECT_EQ(Value(db, "SELECT string_agg(numpaidorder,',' ORDER BY numpaidorder) FROM paidpurchleva"), "O1,O2");
    EXPECT_EQ(Value(db, "SELECT string_agg(purchasenumber,',') FROM unpaidpurchases"), "P1");
    // The open purchase P1 moves to unpaidpurchases and is not kept in purchase as well, where it
    // would count twice. P3 stays in the ordinary table.
    EXPECT_EQ(Value(db, "SELECT string_agg(purchasenumber,',') FROM purchase"), "P3");

    // Cash in currency: 400 at the weighted 1.9575, less 50 paid out.
    EXPECT_EQ(Value(db, "SELECT codevaluta||' '||valqty||' '||currencycource FROM "
                        "beginsaldocashval"),
              "EUR 350.000000 1.957500");
    EXPECT_EQ(Count(db, "SELECT count(*) FROM users"), 1);
}

// The failure comes from the status hook, at the same title where the first test sees the old
// database closed to new connections. The closing therefore has something to undo on both sides: a
// new database to drop and an old one to reopen.
TEST_F(ClosePeriodTest, FailureDuringCarryOverDropsTheNewDatabaseAndReopensTheOld) {
    Seed();
    Exec("postgres", "COMMENT ON DATABASE " + SqlQuoteIdent(m_company) + " IS 'бележка'");
    // Two temporary names already taken: the closing works under the third.
    const std::string taken1 = m_company + ".tmp", taken2 = m_company + "1.tmp", third = m_company + "2.tmp";
    testsupport::CreateDatabase(taken1);
    testsupport::CreateDatabase(taken2);
    m_session = OpenSession(m_company);
    RecordingStatus status;
    bool thirdExisted = false;
    status.onTitle = [&](const std::string& title) {
        if (title != "Сч.статии...") return;
        // The working database can be observed only while the closing runs, since it is gone
        // afterwards. The name is looked up before the throw for that reason.
        for (const auto& db : DatabasesLike()) thirdExisted = thirdExisted || db == third;
        throw std::runtime_error("injected");
    };
    EXPECT_THROW(ClosePeriod(&m_session, m_env->m_host.c_str(), m_company.c_str(), 200, ClosingDay(), &status),
                 std::runtime_error);

    // Without this check the comparison of names below would also pass if the third database had
    // never been created.
    EXPECT_TRUE(thirdExisted);
    // Both lists are sorted because the comparison is about which names are left, not their order.
    // The two databases that held the temporary names beforehand must survive: cleaning up may
    // drop only what this run created.
    std::vector<std::string> left = DatabasesLike(), expected{m_company, taken1, taken2};
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(AllowsConnections(m_company));
    EXPECT_EQ(CommentOf(m_company), "бележка");
    EXPECT_EQ(RoleSettingsIn(m_company), "");
    // The session connection is still open and the old data are untouched and writable again.
    ASSERT_NE(m_session, nullptr);
    // Uses the caller's own connection, not a new one. Starting a transaction on it fails if the
    // closing left it broken or inside a transaction, and the INSERT fails if it was left
    // read-only.
    pqxx::work t(*m_session);
    EXPECT_EQ(t.exec("SELECT count(*) FROM hron")[0][0].as<long>(), 7);
    EXPECT_EQ(t.exec("SELECT count(*) FROM stockreceipt")[0][0].as<long>(), 2);
    t.exec("INSERT INTO vendor (vendorcode) VALUES ('after')");
    t.commit();
}

// Another client on the database, here inside a transaction that holds a lock: the closing
// names it and refuses at once, before anything changes, instead of waiting for it.
TEST_F(ClosePeriodTest, AnotherClientIsNamedAndNothingChanges) {
    Seed();
    m_session = OpenSession(m_company);
    // Connection parameters are keyword=value pairs, so the name can be appended. It is the text
    // the refusal has to contain, which lets the user find the desk that is still connected.
    pqxx::connection other(testsupport::ConnStringFor(m_company) + " application_name=kasa-2");
    // Declared after its connection, so it is destroyed first, as pqxx requires. ROW EXCLUSIVE is
    // the lock an ordinary INSERT or UPDATE takes and is held until the transaction ends.
    pqxx::work holding(other);
    holding.exec("LOCK TABLE hron IN ROW EXCLUSIVE MODE");
    try {
        ClosePeriod(&m_session, m_env->m_host.c_str(), m_company.c_str(), 200, ClosingDay(), nullptr);
        // Records the failure without throwing, so the transaction is still aborted and the state
        // of the databases is still checked.
        ADD_FAILURE() << "the closing ran beside another client";
    } catch (const ClosingRefused& e) {
        EXPECT_NE(std::string(e.what()).find("kasa-2"), std::string::npos) << e.what();
    }
    holding.abort();
    EXPECT_NE(m_session, nullptr) << "the session keeps its connection";
    // No second database may be left by a refusal.
    EXPECT_EQ(DatabasesLike(), std::vector<std::string>{m_company});
    EXPECT_TRUE(AllowsConnections(m_company));
    EXPECT_EQ(RoleSettingsIn(m_company), "") << "the closing's mark is gone";
    EXPECT_EQ(Count(m_company, "SELECT count(*) FROM hron"), 7);
}

// In PostgreSQL the SELECT privilege covers only the weakest table lock, ACCESS SHARE. A stronger
// lock is refused with a permission error, which pqxx raises as an sql_error and which reaches the
// caller unchanged in type.
TEST_F(ClosePeriodTest, RefusedLockDropsTheEmptyNewDatabase) {
    // A table the service account may read but not lock: the closing stops before it copies
    // anything.
    Exec(m_company, "CREATE TABLE zz_private (x int); GRANT SELECT ON zz_private TO tavik_admin");
    m_session = OpenSession(m_company);
    EXPECT_THROW(ClosePeriod(&m_session, m_env->m_host.c_str(), m_company.c_str(), 200, ClosingDay(), nullptr),
                 pqxx::sql_error);
    EXPECT_EQ(DatabasesLike(), std::vector<std::string>{m_company});
    EXPECT_TRUE(AllowsConnections(m_company));
    ASSERT_NE(m_session, nullptr);
    // The session must have come back usable and able to write, not just non-null.
    pqxx::work t(*m_session);
    t.exec("INSERT INTO vendor (vendorcode) VALUES ('writable')");
    t.commit();
}

// Two kinds of failure: a null argument throws the integer -1, a name that is too long throws
// length_error. Neither may create a database or rename one.
TEST_F(ClosePeriodTest, BadArgumentsThrowMinusOneAndTouchNothing) {
    m_session = OpenSession(m_company);
    // The second call passes a valid address that holds a null connection, which counts as a
    // missing argument just like a null address.
    pqxx::connection* none = nullptr;
    for (auto call : std::vector<std::function<void()>>{
             [&] { ClosePeriod(nullptr, "h", m_company.c_str(), 1, ClosingDay(), nullptr); },
             [&] { ClosePeriod(&none, "h", m_company.c_str(), 1, ClosingDay(), nullptr); },
             [&] { ClosePeriod(&m_session, nullptr, m_company.c_str(), 1, ClosingDay(), nullptr); },
             [&] { ClosePeriod(&m_session, "h", nullptr, 1, ClosingDay(), nullptr); },
         }) {
        // Only an int is caught. An exception of another type leaves the test body, and the
        // framework reports it as a failure.
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (int code) {
            EXPECT_EQ(code, -1);
        }
    }
    EXPECT_EQ(DatabasesLike(), std::vector<std::string>{m_company});
    // A name the server would cut short once the moment is appended.
    const std::string longName = m_company + std::string(63 - 20 + 1 - m_company.size(), 'x');
    EXPECT_THROW(ClosePeriod(&m_session, "h", longName.c_str(), 1, ClosingDay(), nullptr), std::length_error);
    EXPECT_EQ(DatabasesLike(), std::vector<std::string>{m_company});
}

// The boundaries of settlement, stock valuation, receipt moments, account sides and the
// journal's year.
TEST_F(ClosePeriodTest, EdgesOfSettlementStockAccountsAndJournal) {
    {
        // The block ends the connection before the closing starts. Still open, it would be another
        // client on the database and the closing would refuse to run.
        pqxx::connection c(testsupport::ServiceConnStringFor(m_company));
        pqxx::work t(c);
        // Run in order in one transaction, so a statement that fails leaves no half-filled
        // database. The table groups are largely independent of each other, but the dates matter:
        // what is dated after 2024-12-31 has to be carried as it is.
        const char* const statements[] = {
            "INSERT INTO vendor (vendorcode,name) VALUES ('V1','a'),('0 01.01.25','taken')",
            // P1 settled within half a stotinka; P4 paid in full but only after the day; O6 pays
            // P5 and P6, both open; P7 cash and unpaid; P8 unpaid, kept in both tables.
            "INSERT INTO purchase (date,purchasenumber,stockcode,vendorcode,paymethod,total) VALUES "
            "('2024-10-01','P1','S1','V1',1,100),('2024-10-02','P4','S1','V1',2,30),('2024-10-03','P5','S1','V1',2,40),"
            "('2024-10-04','P6','S1','V1',2,40),('2024-10-05','P7','S1','V1',2,9),('2024-10-06','P8','S1','V1',1,8)",
            "INSERT INTO unpaidpurchases (date,purchasenumber,stockcode,vendorcode,paymethod,total) VALUES "
            "('2024-10-06','P8','S1','V1',1,8)",
            "INSERT INTO outcomedocleva (vendorcode,dateofdoc,numofdoc,typeofdoc,allleva,statusbord) VALUES "
            "('V1','2024-10-05','O1',1,60,2),('V1','2024-10-06','O2',1,39.996,2),('V1','2025-01-03','O5',1,30,2),"
            "('V1','2024-10-07','O6',1,40,2)",
            "INSERT INTO paidpurchleva (vendorcode,datepaidorder,numpaidorder,date,purchasenumber,sumalloclv,usercode) "
            "VALUES ('V1','2024-10-05','O1','2024-10-01','P1',60,1),('V1','2024-10-06','O2','2024-10-01','P1',39.996,1),"
            "('V1','2025-01-03','O5','2024-10-02','P4',30,1),('V1','2024-10-07','O6','2024-10-03','P5',20,1),"
            "('V1','2024-10-07','O6','2024-10-04','P6',20,1)",
            // Currency bank: receipts 100 at 1.95 and 300 at 1.96 that stay behind, a payment of 50.
            "INSERT INTO incomedocval (customercode,dateofdoc,numofdoc,typeofdoc,valqty,rate,statusbord,banknumber) "
            "VALUES ('C1','2024-05-01','I1',1,100,1.95,2,'BG01'),('C1','2024-06-01','I2',1,300,1.96,2,'BG01')",
            "INSERT INTO outcomedocval (vendorcode,dateofdoc,numofdoc,typeofdoc,valqty,rate,statusbord,banknumber) "
            "VALUES ('V1','2024-07-01','X1',1,50,1.97,2,'BG01')",
            // Stock S2: A 10 at 2.50; B one unit in at 3.50 and out again unpriced; C half a unit.
            "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
            "('2024-02-01','R1','A','S2',1,10,2.5),('2024-02-01','R1','B','S2',2,1,3.5),"
            "('2024-02-01','R1','C','S2',3,0.5,0.4)",
            "INSERT INTO finishstock (datefinishing,finishnumber) VALUES ('2024-12-31 10:00:00','F1')",
            "INSERT INTO requestitem (date,requestnumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
            "('2024-06-01','Q1','B','S2',1,1,3.5)",
            // Receipts already on the first two seconds of the new year.
            "INSERT INTO stockreceipt (date,stocknumber,stockcode,vendorcode,sum,usercode) VALUES "
            "('2025-01-01 00:00:00','N1','S9','V1',0,1),('2025-01-01 00:00:01','N2','S9','V1',0,1)",
            // Accounts: 601 credit-heavy on the debit side, 602 only later, 603 balanced.
            "INSERT INTO topbill (bill,isanalytic,placeinbalance) VALUES ('601',0,1),('602',0,1),('603',0,3)",
            "INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) VALUES "
            "('2024-01-01',1,'601',1,0,10,''),('2024-01-02',2,'601',1,1,25,''),('2025-02-01',3,'602',1,0,5,''),"
            "('2024-01-03',4,'603',1,0,5,''),('2024-01-04',5,'603',1,1,5,'')",
            // Journal: too old, undated receipt, two receipt dates of one group.
            "INSERT INTO dnevvhcon (date,purchasenumber,articlecode,stockcode,rownumber,incomedate,partida,quantity) "
            "VALUES ('2023-06-01','J1','A','S2',1,'2023-06-01','',3),('2024-06-01','J2','A','S2',1,NULL,'',1),"
            "('2024-02-01','J3','A','S2',1,'2024-02-01','',2),('2024-03-01','J4','A','S2',1,'2024-03-01','',2)",
            // Production: a receipt after the day with its items (one material of a NULL type, a
            // material by the column's default), one before it with items.
            "INSERT INTO productreceipt (receiptdate,receiptnumber,stockcode,fromstockcode,fordate) VALUES "
            "('2025-01-05','PR2','S2','S3','2025-01-05'),('2024-12-01','PR1','S2','S3','2024-12-01')",
            "INSERT INTO productitem (receiptdate,receiptnumber,stockcode,articlecode,quantity,typeofproduct) VALUES "
            "('2025-01-05','PR2','S2','A',1,1),('2025-01-05','PR2','S3','B',1,0),('2024-12-01','PR1','S2','A',1,1),"
            "('2025-01-05','PR2','S3','C',1,NULL)",
        };
        for (const char* sql : statements) t.exec(sql);
        t.commit();
    }
    m_session = OpenSession(m_company);
    ClosePeriod(&m_session, m_env->m_host.c_str(), m_company.c_str(), 7, ClosingDay(), nullptr);
    const std::string& db = m_company;

    // P1 has 60 + 39.996 = 99.996 of 100 paid. The missing 0.004 is under half a stotinka, so it
    // counts as settled and O1 and O2 stay behind. O5 is dated after the day. O6 pays two open
    // purchases but must arrive once.
    EXPECT_EQ(Value(db, "SELECT string_agg(numofdoc,',' ORDER BY numofdoc) FROM outcomedocleva"), "O5,O6");
    // Allocations follow the open purchases: P4 was still unpaid on the closing day although O5
    // settles it in January, and P5 and P6 have 20 of 40 each. The two rows of P1 stay behind.
    EXPECT_EQ(Value(db, "SELECT string_agg(purchasenumber,',' ORDER BY purchasenumber) FROM paidpurchleva"),
              "P4,P5,P6");
    // P8 stands in purchase and in unpaidpurchases and must come out once. P4 to P7 have paymethod
    // 2 and do not enter this table, even where their allocations are carried.
    EXPECT_EQ(Value(db, "SELECT string_agg(purchasenumber,',' ORDER BY purchasenumber) FROM unpaidpurchases"), "P8");
    // The receipts give (100 * 1.95 + 300 * 1.96) / 400 = 783 / 400 = 1.9575. The payment takes 50
    // off the quantity, and its own rate of 1.97 does not enter the average.
    EXPECT_EQ(Value(db, "SELECT banknumber||' '||valqty||' '||finalrate FROM "
                        "beginsaldobankval"),
              "BG01 350.000000 1.957500");

    // Seconds 0 and 1 of the new day are taken by N1 and N2, so the opening receipt moves to
    // second 2, although those two belong to another stock. Vendor code 0 01.01.25 exists already,
    // so the counter goes to 1. The sum is 10 * 2.50 + 1 * 3.50 + 0.5 * 0.40 = 28.70.
    EXPECT_EQ(Value(db, "SELECT date||' '||vendorcode||' '||sum||' '||usercode FROM stockreceipt WHERE "
                        "stocknumber='0'"),
              "2025-01-01 00:00:02 1 01.01.25 28.700000 7");
    // B has no quantity left but still has a value of 3.50, because run F1 holds no price for it
    // and the issue counts at 0.00. It is written as two rows, -1 at 0.00 and 1 at 3.50, which add
    // up to zero units and 3.50. The values are compared as text, so the number of decimals is
    // part of the expectation.
    EXPECT_EQ(Value(db, "SELECT string_agg(rownumber||':'||articlecode||':'||quantity||':'||"
                        "price,' ' ORDER BY rownumber) FROM stockitem WHERE stocknumber='0'"),
              "1:A:10.000000:2.500000 2:B:-1.00:0.00 3:B:1.000000:3.500000 4:C:0.500000000000000:0.400000000000000");
    EXPECT_EQ(Value(db, "SELECT name FROM vendor WHERE vendorcode='1 01.01.25'"), "Инв.опис 1 01.01.25");

    // 601 has 10 on side 0 and 25 on side 1. It stays on side 0 with 10 - 25 = -15 and does not
    // change sides. 602 has no entry up to the closing day and 603 comes to 5 - 5 = 0, so neither
    // gets an opening row.
    EXPECT_EQ(Value(db, "SELECT string_agg(bill||':'||typeofrow||':'||sum,' ' ORDER BY rownumber) "
                        "FROM hron WHERE number=0"),
              "601:0:-15.000000");

    // J1 was received too long ago and is dropped, while J2 without a receipt date is kept with 1.
    // J3 and J4 differ only in receipt date and stay two rows of 2; grouping without that date
    // would give one row of 4.
    EXPECT_EQ(Value(db, "SELECT string_agg(quantity::text,',' ORDER BY quantity) FROM dnevvhcon"), "1,2,2");

    EXPECT_EQ(Value(db, "SELECT string_agg(receiptnumber,',') FROM productreceipt"), "PR2");
    // The materials B and C lie in S3, the stock the receipt draws from, while the receipt itself
    // is for S2. Matching items by the receipt's own stock would lose them, and a plain comparison
    // on typeofproduct would lose C, whose type is NULL.
    EXPECT_EQ(Value(db, "SELECT string_agg(receiptnumber||'/'||articlecode,',' ORDER BY articlecode) FROM productitem"),
              "PR2/A,PR2/B,PR2/C");
}

// A purchase and a sale, in leva and in currency, each paid 60 before the closing day and 40
// after it: open at the closing moment, so each is carried with both payment documents and
// their allocations, whichever allocation row the server reads first. A payment dated with
// fractions of a second is found and carried too.
TEST_F(ClosePeriodTest, PartlyPaidDocumentsAreCarriedInEitherRowOrder) {
    // Rows that are the same in both rounds. PF is half paid by a document dated a quarter of a
    // second past 10:00:00, so a date cut to whole seconds on the way would no longer match its
    // payment.
    const char* const documents[] = {
        "INSERT INTO vendor (vendorcode,name) VALUES ('V1','a'),('V2','b')",
        "INSERT INTO customer (customercode,name) VALUES ('C1','c')",
        "INSERT INTO purchase (date,purchasenumber,stockcode,vendorcode,paymethod,total,currencytotal) VALUES "
        "('2024-10-01','PL','S1','V1',1,100,0),('2024-10-02','PV','S1','V1',1,195,100),"
        "('2024-10-05','PF','S1','V2',1,100,0)",
        "INSERT INTO invoice (date,invoicenumber,stockcode,customercode,paymethod,total,currencytotal) VALUES "
        "('2024-10-03','IL','S1','C1',1,100,0),('2024-10-04','IV','S1','C1',1,195,100)",
        "INSERT INTO outcomedocleva (vendorcode,dateofdoc,numofdoc,typeofdoc,allleva,statusbord) VALUES "
        "('V1','2024-12-20','OL1',1,60,2),('V1','2025-01-10','OL2',1,40,2),"
        "('V2','2024-11-05 10:00:00.25','OF',1,50,2)",
        "INSERT INTO outcomedocval (vendorcode,dateofdoc,numofdoc,typeofdoc,valqty,rate,statusbord,banknumber) VALUES "
        "('V1','2024-12-21','OV1',1,60,1.95,2,'BG1'),('V1','2025-01-11','OV2',1,40,1.95,2,'BG1')",
        "INSERT INTO incomedocleva (customercode,dateofdoc,numofdoc,typeofdoc,allleva,statusbord) VALUES "
        "('C1','2024-12-22','IL1',1,60,2),('C1','2025-01-12','IL2',1,40,2)",
        "INSERT INTO incomedocval (customercode,dateofdoc,numofdoc,typeofdoc,valqty,rate,statusbord,banknumber) VALUES "
        "('C1','2024-12-23','IV1',1,60,1.95,2,'BG2'),('C1','2025-01-13','IV2',1,40,1.95,2,'BG2')",
        "INSERT INTO paidpurchleva (vendorcode,datepaidorder,numpaidorder,date,purchasenumber,sumalloclv,usercode) "
        "VALUES ('V2','2024-11-05 10:00:00.25','OF','2024-10-05','PF',50,1)",
        // An allocation without a payment date pays nothing that could be carried.
        "INSERT INTO paidpurchval (vendorcode,datebankbord,numbankbord,date,purchasenumber,sumallocval,sumalloclv,"
        "usercode) VALUES ('V1',NULL,'OX','2024-10-02','PV',0,0,1)",
    };
    // Per side: the allocation before the closing day, then the one after it.
    const char* const allocations[][2] = {
        {"INSERT INTO paidpurchleva (vendorcode,datepaidorder,numpaidorder,date,purchasenumber,sumalloclv,usercode) "
         "VALUES ('V1','2024-12-20','OL1','2024-10-01','PL',60,1)",
         "INSERT INTO paidpurchleva (vendorcode,datepaidorder,numpaidorder,date,purchasenumber,sumalloclv,usercode) "
         "VALUES ('V1','2025-01-10','OL2','2024-10-01','PL',40,1)"},
        {"INSERT INTO paidpurchval (vendorcode,datebankbord,numbankbord,date,purchasenumber,sumallocval,sumalloclv,"
         "usercode) VALUES ('V1','2024-12-21','OV1','2024-10-02','PV',60,117,1)",
         "INSERT INTO paidpurchval (vendorcode,datebankbord,numbankbord,date,purchasenumber,sumallocval,sumalloclv,"
         "usercode) VALUES ('V1','2025-01-11','OV2','2024-10-02','PV',40,78,1)"},
        {"INSERT INTO paidinvleva (customercode,datebankbord,numbankbord,date,invoicenumber,sumalloclv,usercode) "
         "VALUES ('C1','2024-12-22','IL1','2024-10-03','IL',60,1)",
         "INSERT INTO paidinvleva (customercode,datebankbord,numbankbord,date,invoicenumber,sumalloclv,usercode) "
         "VALUES ('C1','2025-01-12','IL2','2024-10-03','IL',40,1)"},
        {"INSERT INTO paidinvval (customercode,datebankbord,numbankbord,date,invoicenumber,sumallocval,sumalloclv,"
         "usercode) VALUES ('C1','2024-12-23','IV1','2024-10-04','IV',60,117,1)",
         "INSERT INTO paidinvval (customercode,datebankbord,numbankbord,date,invoicenumber,sumallocval,sumalloclv,"
         "usercode) VALUES ('C1','2025-01-13','IV2','2024-10-04','IV',40,78,1)"},
    };
    // Rows of a freshly filled table are normally read in the order they were inserted, so
    // swapping the two inserts changes which allocation is met first. The result must not depend
    // on it: at the closing moment 60 of 100 is paid either way.
    for (const bool laterFirst : {false, true}) {
        SCOPED_TRACE(laterFirst ? "later allocation stored first" : "earlier allocation stored first");
        if (laterFirst) {
            // The first round has closed the company already, so the second one needs new
            // databases.
            TearDown();
            SetUp();
        }
        {
            pqxx::connection c(testsupport::ServiceConnStringFor(m_company));
            pqxx::work t(c);
            for (const char* sql : documents) t.exec(sql);
            for (const auto& pair : allocations) {
                // Index 0 holds the allocation before the closing day and index 1 the one after
                // it; laterFirst just swaps the two inserts.
                t.exec(pair[laterFirst ? 1 : 0]);
                t.exec(pair[laterFirst ? 0 : 1]);
            }
            t.commit();
        }
        CloseCompany(7);
        // Each aggregate is sorted, so one set of values serves both rounds. OX, the allocation
        // without a payment date, must not appear in paidpurchval. The last line expects no
        // opening bank balance: the currency payments of 2024 are carried as documents themselves,
        // and a balance containing them would count them twice.
        ExpectValues({
            {"SELECT string_agg(purchasenumber,',' ORDER BY purchasenumber) FROM unpaidpurchases", "PF,PL,PV"},
            {"SELECT string_agg(invoicenumber,',' ORDER BY invoicenumber) FROM unpaidinvoices", "IL,IV"},
            {"SELECT string_agg(numofdoc||'@'||dateofdoc,',' ORDER BY numofdoc) FROM outcomedocleva",
             "OF@2024-11-05 10:00:00.25,OL1@2024-12-20 00:00:00,OL2@2025-01-10 00:00:00"},
            {"SELECT string_agg(numofdoc,',' ORDER BY numofdoc) FROM outcomedocval", "OV1,OV2"},
            {"SELECT string_agg(numofdoc,',' ORDER BY numofdoc) FROM incomedocleva", "IL1,IL2"},
            {"SELECT string_agg(numofdoc,',' ORDER BY numofdoc) FROM incomedocval", "IV1,IV2"},
            {"SELECT string_agg(numpaidorder,',' ORDER BY numpaidorder) FROM paidpurchleva", "OF,OL1,OL2"},
            {"SELECT string_agg(numbankbord,',' ORDER BY numbankbord) FROM paidpurchval", "OV1,OV2"},
            {"SELECT string_agg(numbankbord,',' ORDER BY numbankbord) FROM paidinvleva", "IL1,IL2"},
            {"SELECT string_agg(numbankbord,',' ORDER BY numbankbord) FROM paidinvval", "IV1,IV2"},
            {"SELECT count(*) FROM beginsaldobankval", "0"},
        });
    }
}

// Stock issued after the last consumption-price run of the closing day cannot be valued: the
// closing refuses and names the document; once the calculation has run again it closes with
// the issue subtracted.
TEST_F(ClosePeriodTest, IssueAfterTheLastPriceRunIsRefusedUntilTheRunIsRepeated) {
    // The issue of 3 units at 15:00 falls on the closing day but five hours after the run F1,
    // which therefore has not taken it into account.
    Exec(m_company,
         "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
         "('2024-06-01','R1','ART9','S1',1,16,2);"
         "INSERT INTO finishstock (datefinishing,finishnumber) VALUES ('2024-12-31 10:00:00','F1');"
         "INSERT INTO finisharticles (datefinishing,finishnumber,articlecode,price) VALUES "
         "('2024-12-31 10:00:00','F1','ART9',2);"
         "INSERT INTO requestitem (date,requestnumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
         "('2024-12-31 15:00:00','Q9','ART9','S1',1,3,2)");
    m_session = OpenSession(m_company);
    try {
        ClosePeriod(&m_session, m_env->m_host.c_str(), m_company.c_str(), 7, ClosingDay(), nullptr);
        ADD_FAILURE() << "closed with an issue that no run valued";
    } catch (const ClosingRefused& e) {
        const std::string text = e.what();
        // The message has to give the kind of document, its number and its moment, so that the
        // user can find it. The moment of the last run, checked next, shows why the document was
        // not covered.
        EXPECT_NE(text.find("складово искане Q9 от 2024-12-31 15:00:00"), std::string::npos) << text;
        EXPECT_NE(text.find("2024-12-31 10:00:00"), std::string::npos) << text;
    }
    // The same session is used for the second attempt below, so a refusal must leave it open.
    ASSERT_NE(m_session, nullptr);
    EXPECT_EQ(DatabasesLike(), std::vector<std::string>{m_company});
    EXPECT_TRUE(AllowsConnections(m_company));

    // F2 runs at 16:00, after the issue at 15:00, which is what makes the stock possible to value.
    Exec(m_company,
         "INSERT INTO finishstock (datefinishing,finishnumber) VALUES ('2024-12-31 16:00:00','F2');"
         "INSERT INTO finisharticles (datefinishing,finishnumber,articlecode,price) VALUES "
         "('2024-12-31 16:00:00','F2','ART9',2)");
    ClosePeriod(&m_session, m_env->m_host.c_str(), m_company.c_str(), 7, ClosingDay(), nullptr);
    // 16 - 3 = 13 units, and (32 - 6) / 13 = 2.00, so the price stays the same. The current stock
    // in articlestock has to show the same 13.
    EXPECT_EQ(Value(m_company, "SELECT quantity||' '||price FROM stockitem WHERE "
                               "stocknumber='0' AND articlecode='ART9'"),
              "13.000000 2.000000");
    EXPECT_EQ(Value(m_company, "SELECT quantity FROM articlestock WHERE articlecode='ART9'"), "13.000000");
}

// Keys and codes with letters outside the Cyrillic code page stay apart and arrive unchanged;
// the fixed-price rows of later documents are carried with them.
TEST_F(ClosePeriodTest, KeysOutsideTheCodePageAndFixedPriceRowsArriveWhole) {
    // The names differ only in letters such as ü and ö. Replaced by a common substitute character
    // they would become one key, and the balances 10 and 20 would merge into 30. The articles Ärt
    // and Ört would merge in the same way, 4 and 5 into 9.
    Exec(m_company,
         "INSERT INTO topbill (bill,name,isanalytic,placeinbalance) VALUES ('411','Клиенти',1,1);"
         "INSERT INTO topbillanalytic (bill,fieldnumber,fieldname,typeoffield,gentypeoffield) VALUES "
         "('411',1,'Клиент',3,1),('411',2,'Сума',2,2);"
         "INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) VALUES "
         "('2024-06-01',1,'411',1,0,10,''),('2024-06-02',2,'411',1,0,20,'');"
         "INSERT INTO analyticstring (date,number,bill,rownumber,fieldnumber,stringfieldcontent,typeofrow) VALUES "
         "('2024-06-01',1,'411',1,1,'Müller GmbH',0),('2024-06-02',2,'411',1,1,'Möller GmbH',0);"
         "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
         "('2024-02-01','R1','Ärt','Škład',1,4,1),('2024-02-01','R1','Ört','Škład',2,5,1);"
         "INSERT INTO purchasefp (date,purchasenumber,fixedprice) VALUES ('2025-01-15','P3',7.5),('2024-05-01','P0',1);"
         "INSERT INTO purchaseitemfp (date,purchasenumber,articlecode,stockcode,rownumber,fixedprice) VALUES "
         "('2025-01-15','P3','Ärt','S1',1,7.5),('2024-05-01','P0','Ärt','S1',1,1);"
         "INSERT INTO invoicefp (date,invoicenumber,fixedprice) VALUES ('2025-01-16','I3',8.25),('2024-05-01','I0',1);"
         "INSERT INTO invoiceitemfp (date,invoicenumber,articlecode,stockcode,rownumber,fixedprice) VALUES "
         "('2025-01-16','I3','Ört','S1',1,8.25),('2024-05-01','I0','Ört','S1',1,1)");
    CloseCompany(7);
    // Two separate balances are expected in each table, with the letters intact in keys and in
    // contents. Of the fixed-price rows, those of January 2025 arrive and those of May 2024 stay
    // behind. The test inserts no purchases or invoices for them, so they are carried by their own
    // date.
    ExpectValues({
        {"SELECT string_agg(stringfieldcontent,',' ORDER BY rownumber) FROM analyticstring WHERE number=0",
         "Möller GmbH,Müller GmbH"},
        {"SELECT string_agg(partname||':'||sum,',' ORDER BY rownumber) FROM hron WHERE number=0",
         "Möller GmbH:20.000000,Müller GmbH:10.000000"},
        {"SELECT string_agg(articlecode||'/'||stockcode||':'||quantity,',' ORDER BY articlecode) FROM "
         "stockitem WHERE stocknumber='0'",
         "Ärt/Škład:4.000000,Ört/Škład:5.000000"},
        {"SELECT string_agg(articlecode||'/'||stockcode||':'||quantity,',' ORDER BY articlecode) FROM "
         "articlestock",
         "Ärt/Škład:4.000000,Ört/Škład:5.000000"},
        {"SELECT string_agg(purchasenumber||':'||fixedprice,',') FROM purchasefp", "P3:7.5"},
        {"SELECT string_agg(purchasenumber||':'||articlecode||':'||fixedprice,',') FROM purchaseitemfp", "P3:Ärt:7.5"},
        {"SELECT string_agg(invoicenumber||':'||fixedprice,',') FROM invoicefp", "I3:8.25"},
        {"SELECT string_agg(invoicenumber||':'||articlecode||':'||fixedprice,',') FROM invoiceitemfp", "I3:Ört:8.25"},
    });
}

// Parts are padded to two digits and the time uses underscores in place of colons. The added part
// is 20 characters long, the figure behind the limit on the company name tested above.
TEST(ArchiveNameTest, NameAndMoment) {
    EXPECT_EQ(ArchiveName("firma", COleDateTime(2025, 1, 31, 14, 5, 9)), "firma 31.01.2025-14_05_09");
}

// Row copy between two company databases.
class RowCopyTest : public ::testing::Test {
protected:
    // The names are set only after the server requirement has been passed, which is what TearDown
    // relies on.
    void SetUp() override {
        ZMT_REQUIRE_PG();
        m_from = testsupport::UniqueDatabaseName();
        m_to = testsupport::UniqueDatabaseName();
        testsupport::CreateCompanyDatabase(m_from);
        testsupport::CreateCompanyDatabase(m_to);
    }
    void TearDown() override {
        // The framework calls TearDown even when SetUp ended early by a skip. An empty name then
        // means that no databases were created.
        if (m_from.empty()) return;
        testsupport::DropDatabase(m_from);
        testsupport::DropDatabase(m_to);
    }
    std::string m_from, m_to;
};

// Quotes, a backslash, a tab, a line break and a piece of SQL inside a value show whether the copy
// treats contents as data. NULL and the empty text are both present because they are easily
// confused.
TEST_F(RowCopyTest, ValuesArriveExactlyAndIntoTheNamedTable) {
    {
        pqxx::connection c(testsupport::ServiceConnStringFor(m_from));
        pqxx::work t(c);
        // The difficult texts go in as parameters, so the test does no quoting of its own that
        // could hide a mistake in the copy.
        t.exec_params("INSERT INTO purchase (date,purchasenumber,stockcode,vendorcode,text,mol,total) VALUES "
                      "('2024-10-01',$1,'S1',NULL,'',$2,12.5),('2024-10-02','keep','S1','V','x',NULL,1)",
                      std::string("a'b\\c"), std::string("line1\nline2\t\"q\" ') OR 1=1 --"));
        t.commit();
    }
    // A PostgreSQL connection serves one database, so the copy needs a connection and a
    // transaction for each side.
    pqxx::connection from(testsupport::ServiceConnStringFor(m_from)), to(testsupport::ServiceConnStringFor(m_to));
    pqxx::work source(from), target(to);
    // The table name is accepted in capitals. The condition picks the row of 1 October and leaves
    // out 'keep', dated exactly on the limit, and the last argument sends the row to a table other
    // than its source.
    CopyTableRows(source, target, "PURCHASE", "date<'2024-10-02'", "unpaidpurchases");
    // Without a target name the rows go to the table of the same name. A condition that is never
    // true is valid and copies nothing, which the count of 0 at the end confirms.
    CopyTableRows(source, target, "purchase", "FALSE");
    // Only the target has changes to keep. The commit also frees the connection for the next
    // transaction object, since pqxx allows one active at a time.
    target.commit();
    pqxx::nontransaction check(to);
    auto r = check.exec("SELECT purchasenumber,vendorcode,text,mol,total FROM unpaidpurchases");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_STREQ(r[0][0].c_str(), "a'b\\c");
    // c_str() gives an empty text for NULL too, so is_null() is needed to tell vendorcode, which
    // must stay NULL, from text, which must stay empty.
    EXPECT_TRUE(r[0][1].is_null());
    EXPECT_FALSE(r[0][2].is_null());
    EXPECT_STREQ(r[0][2].c_str(), "");
    EXPECT_STREQ(r[0][3].c_str(), "line1\nline2\t\"q\" ') OR 1=1 --");
    EXPECT_STREQ(r[0][4].c_str(), "12.5");
    EXPECT_EQ(check.exec("SELECT count(*) FROM purchase")[0][0].as<long>(), 0);
}

TEST_F(RowCopyTest, UnknownTableIsRefused) {
    pqxx::connection from(testsupport::ServiceConnStringFor(m_from)), to(testsupport::ServiceConnStringFor(m_to));
    pqxx::work source(from), target(to);
    EXPECT_THROW(CopyTableRows(source, target, "no_such_table", "TRUE"), pqxx::sql_error);
}

// Strings with their length in the first byte and no terminator. CopyPStrPart counts start from 1
// and shortens count to what is there: from 4 for 10 in a string of 5 gives "DE". A start of 0 or
// past the end gives an empty string.
TEST(CountedStringCopyTest, WholeAndParts) {
    // The literal is in two pieces because a hexadecimal escape takes in as many hex digits as
    // follow, and A to F are such digits.
    const unsigned char code12[] = "\x0c" "ABCDEFGHIJKL";
    const unsigned char code5[] = "\x05" "ABCDE";
    struct Case {
        const unsigned char* source;
        int16_t start, count;
        std::string expected;
    } cases[] = {
        {code12, 1, 11, "ABCDEFGHIJK"}, {code5, 1, 11, "ABCDE"}, {code5, 3, 2, "CD"},
        {code5, 6, 1, ""},             {code5, 0, 3, ""},       {code5, 4, 10, "DE"},
    };
    for (const auto& c : cases) {
        unsigned char out[32];
        // The filling makes an unwritten length byte read as 170. In a zeroed buffer the cases
        // that expect an empty string would pass even if nothing had been written.
        std::memset(out, 0xAA, sizeof out);
        CopyPStrPart(c.source, c.start, c.count, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), out[0]), c.expected) << c.start << "/" << c.count;
    }
    unsigned char whole[16];
    CopyPStr(code12, whole);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(whole + 1), whole[0]), "ABCDEFGHIJKL");
}

// Another session keeps a lock on the company's database (here by an open COMMENT): the name
// swap gives up after the lock time-out instead of waiting with the company offline, names the
// database and who holds it, and the company is online under its name with its data.
TEST_F(ClosePeriodTest, LockedCompanyDatabaseEndsTheSwapWithTheHolderNamed) {
    Seed();
    // Connected to "postgres" and not to the company database, so it is not one of that database's
    // clients. What stops the closing is the lock alone, and it does so at the swap, when the
    // carry-over is already done.
    pqxx::connection blocker(testsupport::ConnStringFor("postgres"));
    pqxx::work hold(blocker);
    hold.exec("SET application_name='other desk'");
    hold.exec("COMMENT ON DATABASE " + SqlQuoteIdent(m_company) + " IS 'заключена'");
    HoldFor holding(hold, std::chrono::seconds(40));
    // This text stays if the closing goes through, and the two searches below then fail and print
    // it.
    std::string text = "not refused";
    try {
        CloseCompany(200);
    } catch (const ClosingRefused& e) {
        text = e.what();
    }
    holding.Release();
    EXPECT_NE(text.find("\"" + m_company + "\" е заключена"), std::string::npos) << text;
    // The holder is given by application name and by the database it is connected to, since it
    // would not be found among the company's own clients.
    EXPECT_NE(text.find("other desk), свързан към \"postgres\""), std::string::npos) << text;
    EXPECT_EQ(DatabasesLike(), std::vector<std::string>{m_company});
    EXPECT_TRUE(AllowsConnections(m_company));
    EXPECT_EQ(RoleSettingsIn(m_company), "");
    // Seven rows are the old data. A completed closing of the same seed leaves four, so the new
    // database has not taken over the name.
    EXPECT_EQ(Count(m_company, "SELECT count(*) FROM hron"), 7);
}

}  // namespace
