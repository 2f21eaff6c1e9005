// Company databases for tests. The first call in a test run builds a template company database
// from the schema script (resource TEXT 1023) as the service role tavik_admin, which owns it;
// after that every company database is a CREATE DATABASE ... TEMPLATE copy, a fraction of a
// second. Safe when several test programs run at once (ctest -j): the build happens under a
// server-wide advisory lock, and a template counts only once it is complete.
//
// A test program that uses these helpers must link zmt_resources (the scripts live there).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <pqxx/pqxx>
#include <string>

namespace testsupport {

// The service role of the test server: LOGIN CREATEDB, owner of every company database.
extern const char* const kServiceRole;  // "tavik_admin"

// The service role's password on the test server (derived from the server's connection string,
// so it differs per run and every test process agrees on it).
std::string ServicePassword();

// Connection string as the service role to database `dbname` (raw; quoted here), with the
// session settings the program uses: client_encoding UTF8, standard_conforming_strings on,
// DateStyle ISO, YMD.
std::string ServiceConnStringFor(const std::string& dbname);

// Makes sure the groups "Select" and "Clients" and the service role exist. Idempotent.
void EnsureServiceRoles();

// Name of the template company database of this schema script (built on first use).
std::string CompanyTemplateName();

// Builds the template company database unless it is already there. Idempotent, race-safe.
void EnsureCompanyTemplate();

// Creates an empty company database `name` (raw) from the template, owned by the service role:
// the state the schema script leaves, without the initial data or any user.
// Drop it with DropDatabase (pg_fixture.h).
void CreateCompanyDatabase(const std::string& name);

// The text of resource TEXT `id`; throws std::runtime_error when it is missing or empty.
std::string ScriptResource(unsigned id);

// Runs resource TEXT `id` as one statement text on `tx`.
void RunScriptResource(pqxx::transaction_base& tx, unsigned id);

constexpr unsigned kSchemaScriptId = 1023;
constexpr unsigned kInitialDataScriptId = 1024;

// A fresh company database per test (from the template), dropped afterwards.
// m_connString connects as the service role.
class CompanyDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string m_dbName;
    std::string m_connString;
};

// The same with a connection to it as the service role, closed before the database is dropped.
class CompanyConnectionTest : public CompanyDatabaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<pqxx::connection> m_conn;
};

}  // namespace testsupport
