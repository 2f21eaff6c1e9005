// Two data paths at once on one company: one of them is held in the middle of its run (at a
// step, a table or a progress title) while the other starts. Nothing is lost or half-written,
// and whoever gives way says why.
#include "tests/year/year_fixture.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace yeartest {
namespace {

using testsupport::OldFormatBuilder;

// Holds a worker at a point of its run until the test opens it; the test waits until the
// worker is there. The hold ends by itself after a minute, so no test waits for ever.
class Gate {
public:
    void Hold() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_used) return;
        m_used = m_reached = true;
        m_cv.notify_all();
        m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; });
    }
    bool Reached(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [this] { return m_reached; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_used = false, m_reached = false, m_open = false;
};

// An acceptance held at its first step from the purchases on, when users, entries and
// partners are written already.
struct HeldAcceptance : protocol_accept::ImportObserver {
    Gate gate;
    void OnStep(int step, int16_t) override {
        if (step >= 52) gate.Hold();
    }
};

// A conversion held at its 60th table.
struct HeldConversion : ConvertObserver {
    Gate gate;
    std::string failure;
    void OnTable(int position, int, int16_t) override {
        if (position == 60) gate.Hold();
    }
    void OnFailure(const std::string& lastStatement) override { failure = lastStatement; }
};

// A closing held when it starts on the stocks.
struct HeldClosing : ClosingStatus {
    Gate gate;
    void SetStatusText(const std::string& utf8) override {
        if (utf8 == "Складове...") gate.Hold();
    }
};

// A branch's protocol: its user 7, an entry, a stock receipt and a sales invoice of 2024.
OldFormatBuilder Protocol() {
    OldFormatBuilder b;
    b.Add(2452, {{"userCode", 7}, {"userName", "Клон"}});
    b.Add(1000, {{"bill", "501"}, {"name", "Каса"}, {"placeInBalance", 1}});
    b.Add(1205, {{"date", "2024-05-02 10:00:00"}, {"number", 5}, {"bill", "501"}, {"rowNumber", 1}, {"sum", 3.5}});
    b.Add(1200, {{"date", "2024-05-02 10:00:00"}, {"number", 5}, {"itemSum", 3.5}, {"UserCode", 7}});
    b.Add(8300, {{"date", "2024-05-03 10:00:00"}, {"stockNumber", "R9"}, {"stockCode", "S1"}, {"vendorCode", "V1"},
                 {"sum", 6.0}, {"userCode", 7}});
    b.Add(8305, {{"date", "2024-05-03 10:00:00"}, {"stockNumber", "R9"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                 {"rowNumber", 1}, {"quantity", 2.0}, {"price", 3.0}});
    b.Add(7700, {{"date", "2024-05-04 10:00:00"}, {"invoiceNumber", "F9"}, {"stockCode", "S1"},
                 {"customerCode", "C1"}, {"payMethod", 2}, {"total", 4.0}, {"userCode", 7}});
    b.Add(7705, {{"date", "2024-05-04 10:00:00"}, {"invoiceNumber", "F9"}, {"articleCode", "A1"}, {"stockCode", "S1"},
                 {"rowNumber", 1}, {"quantity", 1.0}, {"salePrice", 4.0}});
    return b;
}

// An old company file whose users include code 7 too.
OldFormatBuilder OldCompany() {
    OldFormatBuilder b;
    b.Add(2452, {{"userCode", 7}, {"userName", "Стар"}, {"password", "p"}});
    b.Add(2452, {{"userCode", 8}, {"userName", "Друг"}, {"password", "q"}});
    b.Add(1000, {{"bill", "702"}, {"name", "Приходи"}, {"placeInBalance", 2}});
    b.Add(7000, {{"stockCode", "S2"}, {"name", "Склад"}});
    b.Add(8300, {{"date", "2023-03-01 10:00:00"}, {"stockNumber", "R1"}, {"stockCode", "S2"}, {"sum", 1.0},
                 {"userCode", 8}});
    return b;
}

// The rows the protocol brings, as the company holds them.
std::string ProtocolRows(const std::string& db) {
    return Value(db, "SELECT (SELECT count(*) FROM items WHERE number=5) || '|' || (SELECT count(*) FROM stockitem "
                     "WHERE stocknumber='R9') || '|' || (SELECT count(*) FROM invoiceitem WHERE invoicenumber='F9') "
                     "|| '|' || (SELECT count(*) FROM users WHERE usercode=7)");
}

class RacesTest : public YearTest {
protected:
    // A company with a document of its own, and the protocol's file.
    void SetUp() override {
        YearTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_protocol = Path("branch.zmt");
        Protocol().Write(m_protocol);
    }
    // The consumption-price run the closing of 2024 values the protocol's issues by.
    void CalculationRunOnTheClosingDay(const std::string& db) {
        Exec(db, "INSERT INTO finishstock (datefinishing,finishnumber) VALUES ('2024-12-31 23:00:00','Z')");
    }
    std::string m_protocol;
};

TEST_F(RacesTest, AClosingRefusesWhileAnAcceptanceWritesAndRunsAfterIt) {
    const std::string company = Company("c");
    HeldAcceptance held;
    auto accepting = std::async(std::launch::async, [&] { return Accept(m_protocol, company, nullptr, &held); });
    ASSERT_TRUE(held.gate.Reached());
    try {
        Close(company, EndOfDay(2024, 12, 31));
        ADD_FAILURE() << "closed while an acceptance wrote";
    } catch (const ClosingRefused& e) {
        EXPECT_NE(std::string(e.what()).find("Към базата данни са свързани други клиенти"), std::string::npos)
            << e.what();
    }
    held.gate.Open();
    EXPECT_EQ(accepting.get(), "");
    // The company as it was, online, with the protocol whole; no new or archived database.
    EXPECT_EQ(ProtocolRows(company), "1|1|1|1");
    EXPECT_EQ(Value("postgres", "SELECT datallowconn FROM pg_database WHERE datname='" + company + "'"), "t");
    EXPECT_EQ(Value("postgres", "SELECT count(*) FROM pg_database WHERE datname LIKE '" + company + "%'"), "1");
    // Then it closes, and the archive keeps the protocol.
    CalculationRunOnTheClosingDay(company);
    const std::string archive = Close(company, EndOfDay(2024, 12, 31));
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(ProtocolRows(archive), "1|1|1|1");
}

TEST_F(RacesTest, AnAcceptanceDuringAClosingIsKeptOutThenTakenByTheNewYear) {
    const std::string company = Company("c");
    HeldClosing held;
    auto closing = std::async(std::launch::async, [&] { return Close(company, EndOfDay(2023, 12, 31), &held); });
    ASSERT_TRUE(held.gate.Reached());
    try {
        Accept(m_protocol, company);
        ADD_FAILURE() << "accepted during a closing";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("not currently accepting connections"), std::string::npos) << e.what();
    }
    held.gate.Open();
    const std::string archive = closing.get();
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(ProtocolRows(archive), "0|0|0|0");
    EXPECT_EQ(Accept(m_protocol, company), "");
    EXPECT_EQ(ProtocolRows(company), "1|1|1|1");
}

TEST_F(RacesTest, AnArchiveDuringAnAcceptanceHoldsTheCompanyAsItWasBefore) {
    const std::string company = Company("c");
    Exec(company, "INSERT INTO stockreceipt (date,stocknumber,stockcode) VALUES ('2024-01-02','R0','S1')");
    const std::string before = dbmainttest::DatabaseDigest(company);
    HeldAcceptance held;
    auto accepting = std::async(std::launch::async, [&] { return Accept(m_protocol, company, nullptr, &held); });
    ASSERT_TRUE(held.gate.Reached());
    ArchiveDatabase(m_tools, nullptr, company, Path(m_prefix + "a.sql"), m_first.get(), nullptr);
    held.gate.Open();
    EXPECT_EQ(accepting.get(), "");
    EXPECT_EQ(ProtocolRows(company), "1|1|1|1");

    ArchiveRestore restore(m_tools, Path(m_prefix + "a.sql.gz"), m_first.get(), m_second.get());
    restore.Prepare();
    restore.Load(nullptr);
    ASSERT_TRUE(restore.Done());
    EXPECT_EQ(dbmainttest::DatabaseDigest(m_prefix + "a"), before);
}

TEST_F(RacesTest, AConversionWaitsForAnAcceptanceAndRefusesNamingTheLoadedDatabase) {
    const std::string company = Company("c");
    const std::string file = Path("old.zmd");
    OldCompany().Write(file);
    HeldAcceptance held;
    auto accepting = std::async(std::launch::async, [&] { return Accept(m_protocol, company, nullptr, &held); });
    ASSERT_TRUE(held.gate.Reached());
    HeldConversion conversion;
    auto converting = std::async(std::launch::async, [&]() -> std::string {
        try {
            ConvertFile(file, company, &conversion);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    });
    // The conversion waits for the acceptance ...
    EXPECT_EQ(converting.wait_for(std::chrono::seconds(2)), std::future_status::timeout);
    held.gate.Open();
    EXPECT_EQ(accepting.get(), "");
    // ... and then finds the protocol's rows: refused for what the database holds, not for a key.
    const std::string refusal = converting.get();
    EXPECT_EQ(refusal.rfind(kDatabaseLoadedMessage, 0), 0u) << refusal;
    EXPECT_EQ(conversion.failure.rfind(kDatabaseLoadedStatement, 0), 0u) << conversion.failure;
    EXPECT_EQ(ProtocolRows(company), "1|1|1|1");
    EXPECT_EQ(Value(company, "SELECT count(*) FROM users"), "1");
    EXPECT_EQ(Value(company, "SELECT count(*) FROM topbill WHERE bill='702'"), "0");
}

TEST_F(RacesTest, AnAcceptanceDuringAConversionGivesWayNamingIt) {
    const std::string company = Company("c");
    const std::string file = Path("old.zmd");
    OldCompany().Write(file);
    HeldConversion conversion;
    auto converting = std::async(std::launch::async, [&]() -> std::string {
        try {
            ConvertFile(file, company, &conversion);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    });
    ASSERT_TRUE(conversion.gate.Reached());
    try {
        Accept(m_protocol, company);
        ADD_FAILURE() << "accepted beside a conversion";
    } catch (const protocol_accept::AcceptanceBusy& e) {
        EXPECT_EQ(std::string(e.what()), protocol_accept::kConversionUnderWay);
    }
    conversion.gate.Open();
    EXPECT_EQ(converting.get(), "");
    // The company is the old one, whole, and nothing of the protocol.
    EXPECT_EQ(ProtocolRows(company), "0|0|0|1");
    EXPECT_EQ(Value(company, "SELECT string_agg(usercode || ':' || username, ',' ORDER BY usercode) FROM users"),
              "7:Стар,8:Друг");
    EXPECT_EQ(Value(company, "SELECT count(*) FROM stockreceipt WHERE stocknumber='R1'"), "1");
}

}  // namespace
}  // namespace yeartest
