// A company database with a year of data to close, the service account's settings pointing
// at the test server, and helpers to look at the databases afterwards.
#pragma once
#include "closing/closing_context.h"
#include "common/scrambler.h"
#include "platform/win/wintypes.h"
#include "server/server_backend.h"
#include "server/server_settings.h"
#include "tests/server/backend_test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace closingtest {

// 31.12.2024 23:59:59
inline SYSTEMTIME ClosingDay() {
    SYSTEMTIME st{};
    st.wYear = 2024;
    st.wMonth = 12;
    st.wDay = 31;
    st.wHour = 23;
    st.wMinute = 59;
    st.wSecond = 59;
    return st;
}

// Lowers the closing's copy batches (keys, row places, rows per statement) for a scope, so that
// a few rows cross every batch boundary, and puts them back.
class BatchesOf {
public:
    BatchesOf(size_t keys, size_t places, size_t rows) : m_saved(closing::Batches()) {
        closing::Batches() = closing::CopyBatches{keys, places, rows};
    }
    ~BatchesOf() { closing::Batches() = m_saved; }
    BatchesOf(const BatchesOf&) = delete;
    BatchesOf& operator=(const BatchesOf&) = delete;

private:
    closing::CopyBatches m_saved;
};

// Keeps a transaction (holding some lock) open until `release` is called or `limit` has passed,
// then aborts it: a test of a time-out ends even when the code under test waits for ever.
class HoldFor {
public:
    HoldFor(pqxx::work& hold, std::chrono::seconds limit);
    ~HoldFor() { Release(); }
    void Release();

private:
    pqxx::work& m_hold;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

class ClosingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Seeds the year: accounts and entries, stock, purchases with payments, cash in currency.
    void Seed();
    // Opens a session connection to the company database as the program does.
    pqxx::connection* OpenSession(const std::string& db);
    // Closes database db at day through a session of its own, which is let go however it ends.
    void CloseDatabase(const std::string& db, const SYSTEMTIME& day);

    // The names on the server that start with the company name.
    std::vector<std::string> DatabasesLike() const;
    bool AllowsConnections(const std::string& db) const;
    std::string ArchiveOf() const;  // the one archive name, or ""
    // One value of a query as the superuser on a database ("" for no row, "NULL" for null).
    std::string Value(const std::string& db, const std::string& sql) const;
    long Count(const std::string& db, const std::string& sql) const { return std::stol(Value(db, sql)); }
    void Exec(const std::string& db, const std::string& sql) const;
    // The database's comment ("NULL" for none), and what the service account keeps set for
    // itself in it ("" for nothing).
    std::string CommentOf(const std::string& db) const;
    std::string RoleSettingsIn(const std::string& db) const;

    // Opens a session and closes the company at ClosingDay() with the user code.
    void CloseCompany(int32_t userCode);
    // Each query's one value in the company database, compared with the expected text.
    struct Expected {
        const char* sql;
        const char* value;
    };
    void ExpectValues(const std::vector<Expected>& checks) const;

    std::unique_ptr<backendtest::ServerEnv> m_env;
    std::string m_company;
    pqxx::connection* m_session = nullptr;
};

}  // namespace closingtest
