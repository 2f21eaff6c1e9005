/*
 * Gives each closing test its own PostgreSQL company database, runs a period closing against it
 * and reads back the results. SetUp creates the database, Seed fills it with rows around the
 * closing day, and CloseCompany or CloseDatabase runs ClosePeriod. The query helpers then open
 * short connections of their own, so they see committed data rather than the state of the closing
 * session. Databases are found by the shared name prefix m_company, which also lets TearDown drop
 * those the closing leaves behind. A separate helper keeps a transaction open on a background
 * thread until it is released or a time limit passes.
 */
#include "tests/closing/closing_fixture.h"

#include "closing/closing.h"

#include "tests/support/pg_fixture.h"
#include "tests/support/template_db.h"

#include <unistd.h>

namespace closingtest {

namespace {
int g_counter = 0;
}

// The thread uses the caller's transaction by reference, so the transaction must outlive the
// thread and should not be used elsewhere until Release returns.
HoldFor::HoldFor(pqxx::work& hold, std::chrono::seconds limit) : m_hold(hold) {
    m_thread = std::thread([this, limit] {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers a Release that comes before the wait starts, as well as spurious
        // wakeups. With a limit of 5 s and no Release, the wait ends after 5 s and the abort still
        // happens.
        m_cv.wait_for(lock, limit, [this] { return m_done; });
        // Aborting ends the transaction and so gives up the locks it holds, whichever way the wait
        // ended.
        m_hold.abort();
    });
}

// Returns only after the abort has run, so a caller can rely on the transaction being over. A
// second call finds the thread already joined and does nothing.
void HoldFor::Release() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

void ClosingTest::SetUp() {
    ZMT_REQUIRE_PG();
    m_env.reset(new backendtest::ServerEnv);
    // Quotes of both kinds and a blank prove the names are quoted wherever they are used.
    m_company = "zmt_cl o's\"e_" + std::to_string(::getpid()) + "_" + std::to_string(++g_counter);
    testsupport::CreateCompanyDatabase(m_company);
}

void ClosingTest::TearDown() {
    // The session goes first because PostgreSQL refuses to drop a database that still has
    // connections.
    delete m_session;
    m_session = nullptr;
    if (m_company.empty() || testsupport::ServerConnString().empty()) return;
    for (const auto& db : DatabasesLike()) backendtest::DropDatabaseQuietly(db);
}

// The caller owns the returned connection and must delete it.
pqxx::connection* ClosingTest::OpenSession(const std::string& db) {
    std::unique_ptr<CTextScrambler> scrambler(NewFirstScrambler());
    pqxx::connection* conn = nullptr;
    OpenDatabaseConnection(&conn, m_env->m_host.c_str(), db.c_str(), scrambler.get(), 0);
    return conn;
}

void ClosingTest::CloseDatabase(const std::string& db, const SYSTEMTIME& day) {
    pqxx::connection* session = OpenSession(db);
    // Holds a reference to the pointer, not a copy, so it deletes whatever session points to after
    // ClosePeriod, even when that call replaces the connection or throws.
    struct Owner {
        pqxx::connection*& conn;
        ~Owner() { delete conn; }
    } owner{session};
    ClosePeriod(&session, m_env->m_host.c_str(), db.c_str(), 7, day, nullptr);
}

// Lists the company database and every other one whose name starts with the same text, in name
// order.
std::vector<std::string> ClosingTest::DatabasesLike() const {
    pqxx::connection c(testsupport::ConnStringFor("postgres"));
    pqxx::nontransaction t(c);
    std::vector<std::string> out;
    // Comparing with left() keeps the match literal; under LIKE the underscores in the name would
    // act as wildcards.
    for (const auto& row : t.exec_params("SELECT datname FROM pg_database WHERE left(datname, length($1)) = $1 "
                                         "ORDER BY datname",
                                         m_company))
        out.push_back(row[0].c_str());
    return out;
}

// False also means that no database of that name exists.
bool ClosingTest::AllowsConnections(const std::string& db) const {
    pqxx::connection c(testsupport::ConnStringFor("postgres"));
    pqxx::nontransaction t(c);
    auto r = t.exec_params("SELECT datallowconn FROM pg_database WHERE datname=$1", db);
    return !r.empty() && std::string(r[0][0].c_str()) == "t";
}

// An archive is recognised by shape: the company name, a blank and 19 more characters. No match
// gives an empty string, and several give a marker text so that a comparison with a real name
// fails.
std::string ClosingTest::ArchiveOf() const {
    std::string found;
    for (const auto& db : DatabasesLike())
        if (db.size() == m_company.size() + 20 && db[m_company.size()] == ' ') {
            if (!found.empty()) return "more than one";
            found = db;
        }
    return found;
}

// Returns the first column of the first row. No rows give an empty string while an SQL null gives
// "NULL", so tests can tell the two apart.
std::string ClosingTest::Value(const std::string& db, const std::string& sql) const {
    pqxx::connection c(testsupport::ConnStringFor(db));
    pqxx::nontransaction t(c);
    auto r = t.exec(sql);
    if (r.empty()) return "";
    return r[0][0].is_null() ? "NULL" : r[0][0].c_str();
}

// Runs outside a transaction block, so each statement takes effect at once.
void ClosingTest::Exec(const std::string& db, const std::string& sql) const {
    pqxx::connection c(testsupport::ConnStringFor(db));
    pqxx::nontransaction t(c);
    t.exec(sql);
}

std::string ClosingTest::CommentOf(const std::string& db) const {
    return Value(db, "SELECT shobj_description(oid,'pg_database') FROM pg_database WHERE datname=current_database()");
}

// The aggregate yields one null row when there are no settings; COALESCE turns it into an empty
// string instead of Value's "NULL".
std::string ClosingTest::RoleSettingsIn(const std::string& db) const {
    return Value(db, "SELECT COALESCE(string_agg(array_to_string(setconfig,','),','),'') FROM pg_db_role_setting WHERE "
                     "setdatabase=(SELECT oid FROM pg_database WHERE datname=current_database())");
}

// Keeps the session in m_session, passed by address, so a test can inspect it after the closing;
// TearDown deletes it.
void ClosingTest::CloseCompany(int32_t userCode) {
    m_session = OpenSession(m_company);
    ClosePeriod(&m_session, m_env->m_host.c_str(), m_company.c_str(), userCode, ClosingDay(), nullptr);
}

void ClosingTest::ExpectValues(const std::vector<Expected>& checks) const {
    for (const auto& c : checks) EXPECT_EQ(Value(m_company, c.sql), c.value) << c.sql;
}

// The amounts are chosen so that a wrong rule shows. The request of 2 pieces is worth 5 at the
// run's price of 2.5 but 4 at its own price of 2. Payments on P1 add up to 99.99 of 100, leaving
// 0.01 open. The currency opening and receipt make 400 units for 195 + 588 = 783, an average of
// 1.9575, unlike either rate. The two journal rows for P1 cancel only if an empty partida and a
// blank one count as the same group.
void ClosingTest::Seed() {
    pqxx::connection c(testsupport::ServiceConnStringFor(m_company));
    pqxx::work t(c);
    const char* const statements[] = {
        "INSERT INTO users (usercode,username,spassword,name,userposition) VALUES (200,'admin','x','Админ',1)",
        // Accounts: a plain one and an analytic one with a text key and the amount.
        "INSERT INTO topbill (bill,name,isanalytic,placeinbalance) VALUES ('501','Каса',0,1),('411','Клиенти',1,2)",
        "INSERT INTO topbillanalytic (bill,fieldnumber,fieldname,typeoffield,gentypeoffield) VALUES "
        "('411',1,'Клиент',3,1),('411',2,'Сума',2,2)",
        "INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) VALUES "
        "('2024-03-01',1,'501',1,0,100,''),('2024-05-01',2,'501',1,1,30,''),"
        "('2024-12-31 23:59:59',3,'501',1,0,0.5,''),('2025-01-05',4,'501',1,0,7,''),"
        "('2024-06-01',5,'411',1,1,50,''),('2024-07-01',6,'411',1,1,25,''),('2024-08-01',7,'411',1,0,20,'')",
        "INSERT INTO analyticstring (date,number,bill,rownumber,fieldnumber,stringfieldcontent,typeofrow) VALUES "
        "('2024-06-01',5,'411',1,1,'Клиент ''А''',1),('2024-07-01',6,'411',1,1,'Клиент ''А''',1),"
        "('2024-08-01',7,'411',1,1,'Клиент ''А''',0)",
        // Stock: a receipt in the year and one after it; a calculation run on the closing day; a
        // request in the year valued at the run's price.
        "INSERT INTO stockreceipt (date,stocknumber,stockcode,vendorcode,sum,usercode) VALUES "
        "('2024-02-01','R1','S1','V1',20,200),('2025-01-10','R2','S1','V1',12,200)",
        "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
        "('2024-02-01','R1','ART1','S1',1,10,2),('2025-01-10','R2','ART1','S1',1,4,3)",
        "INSERT INTO finishstock (datefinishing,finishnumber) VALUES ('2024-12-31 10:00:00','F1')",
        "INSERT INTO finisharticles (datefinishing,finishnumber,articlecode,price) VALUES "
        "('2024-12-31 10:00:00','F1','ART1',2.5)",
        "INSERT INTO requestitem (date,requestnumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
        "('2024-06-01','Q1','ART1','S1',1,2,2)",
        "INSERT INTO articlestock (articlecode,stockcode,stockbill,quantity,totalsum,stockplace) VALUES "
        "('ART1','S1','302',99,99,'A1')",
        // Journal: one group that runs to zero, one that does not.
        "INSERT INTO dnevvhcon (date,purchasenumber,articlecode,stockcode,rownumber,incomedate,partida,quantity) "
        "VALUES ('2024-05-01','P1','ART1','S1',1,'2024-05-01','',5),('2024-06-01','P1','ART1','S1',1,'2024-05-01',"
        "' ',-5),('2024-09-01','P2','ART1','S1',1,'2024-09-01','B7',2.5)",
        // Vendor: P1 paid 60 + 39.99 of 100 (open), P2 paid in full (settled), P3 after the day.
        "INSERT INTO vendor (vendorcode,name) VALUES ('V1','Доставчик')",
        "INSERT INTO purchase (date,purchasenumber,stockcode,vendorcode,paymethod,total) VALUES "
        "('2024-10-01','P1','S1','V1',1,100),('2024-11-01','P2','S1','V1',1,50),('2025-01-15','P3','S1','V1',1,10)",
        "INSERT INTO outcomedocleva (vendorcode,dateofdoc,numofdoc,typeofdoc,allleva,statusbord) VALUES "
        "('V1','2024-10-05','O1',1,60,2),('V1','2024-10-06','O2',1,39.99,2),('V1','2024-11-02','O3',1,50,2),"
        "('V1','2024-12-01','O4',1,15,1)",
        "INSERT INTO paidpurchleva (vendorcode,datepaidorder,numpaidorder,date,purchasenumber,sumalloclv,usercode) "
        "VALUES ('V1','2024-10-05','O1','2024-10-01','P1',60,200),('V1','2024-10-06','O2','2024-10-01','P1',39.99,200),"
        "('V1','2024-11-02','O3','2024-11-01','P2',50,200)",
        // Cash in currency: opening 100 at 1.95, in 300 at 1.96, out 50.
        "INSERT INTO beginsaldocashval (codevaluta,valqty,currencycource) VALUES ('EUR',100,1.95)",
        "INSERT INTO pkovaluta (date,number,codevaluta,currencysum,currencycource) VALUES ('2024-03-01','1','EUR',300,1.96)",
        "INSERT INTO rkovaluta (date,number,codevaluta,sumval) VALUES ('2024-04-01','1','EUR',50)",
    };
    // One transaction covers all the inserts, so a failing statement throws before the commit and
    // leaves no partial data.
    for (const char* sql : statements) t.exec(sql);
    t.commit();
}

}  // namespace closingtest
