// The throw-away PostgreSQL server of the test run. scripts/test starts it and exports its
// superuser connection string as ZMT_TEST_PG; with ZMT_TEST_PG_REQUIRED=1 a missing server
// fails the test instead of skipping it, so CI cannot pass by skipping.
#pragma once
#include <gtest/gtest.h>

#include <pqxx/pqxx>
#include <string>

namespace testsupport {

// The superuser connection string, or "" when no test server is configured.
std::string ServerConnString();
bool ServerRequired();

// The server connection string pointed at another database (name is raw, quoted here).
std::string ConnStringFor(const std::string& dbname);

// A database name unique to this process and call: "zmt_t_<pid>_<n>".
std::string UniqueDatabaseName();

// Creates the database (optionally from a template) as the superuser; drops it with FORCE.
void CreateDatabase(const std::string& name, const std::string& templateName = "");
void DropDatabase(const std::string& name);

// Skips the current test when no server is configured, or fails it when one is required.
#define ZMT_REQUIRE_PG()                                                                 \
    do {                                                                                 \
        if (::testsupport::ServerConnString().empty()) {                                 \
            if (::testsupport::ServerRequired()) FAIL() << "ZMT_TEST_PG is not set";     \
            GTEST_SKIP() << "no PostgreSQL test server (ZMT_TEST_PG unset)";             \
        }                                                                                \
    } while (0)

// A fresh, empty database per test, dropped afterwards.
class PgDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string m_dbName;
    std::string m_connString;  // for m_dbName
};

}  // namespace testsupport
