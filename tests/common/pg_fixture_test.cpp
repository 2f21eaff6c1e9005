#include "tests/support/pg_fixture.h"

namespace {

using FixtureTest = testsupport::PgDatabaseTest;

// The fixture's own database is reachable and private to the test.
TEST_F(FixtureTest, ConnectsToItsOwnDatabase) {
    pqxx::connection c(m_connString);
    pqxx::work tx(c);
    EXPECT_EQ(tx.exec1("SELECT current_database()")[0].as<std::string>(), m_dbName);
}

}  // namespace
