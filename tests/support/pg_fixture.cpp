/*
 * Gives a database test its own PostgreSQL database. SetUp stops early when no server is
 * configured; otherwise it names and creates the database and derives the connection string from
 * that name, and TearDown drops it. Creating and dropping each open a short-lived connection of
 * their own to the configured server.
 */
#include "tests/support/pg_fixture.h"

#include "common/codepage.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace testsupport {

std::string ServerConnString() {
    const char* s = std::getenv("ZMT_TEST_PG");
    return s ? s : "";
}

bool ServerRequired() {
    const char* s = std::getenv("ZMT_TEST_PG_REQUIRED");
    return s && std::string(s) == "1";
}

std::string ConnStringFor(const std::string& dbname) {
    // libpq takes the last of repeated keywords.
    return ServerConnString() + " dbname=" + ConnStrQuote(dbname);
}

std::string UniqueDatabaseName() {
    static std::atomic<int> counter{0};
    return "zmt_t_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

void CreateDatabase(const std::string& name, const std::string& templateName) {
    pqxx::connection c(ServerConnString());
    // PostgreSQL refuses CREATE DATABASE inside a transaction block, so the statement must run in
    // a nontransaction.
    pqxx::nontransaction tx(c);
    std::string sql = "CREATE DATABASE " + tx.quote_name(name);
    if (!templateName.empty()) sql += " TEMPLATE " + tx.quote_name(templateName);
    tx.exec(sql);
}

void DropDatabase(const std::string& name) {
    pqxx::connection c(ServerConnString());
    pqxx::nontransaction tx(c);
    tx.exec("DROP DATABASE IF EXISTS " + tx.quote_name(name) + " WITH (FORCE)");
}

void PgDatabaseTest::SetUp() {
    ZMT_REQUIRE_PG();
    m_dbName = UniqueDatabaseName();
    CreateDatabase(m_dbName);
    m_connString = ConnStringFor(m_dbName);
}

void PgDatabaseTest::TearDown() {
    // gtest runs TearDown even after SetUp skipped; the name is still empty then.
    if (!m_dbName.empty()) DropDatabase(m_dbName);
}

}  // namespace testsupport
