// A connection cut while the acceptance commits: the outcome is the server's, so the run says
// that it is unknown and how to find out, never a plain error that reads as "nothing written".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/protocol_accept/accept_fixture.h"

namespace accepttest {
namespace {

TEST_F(AcceptTest, ACommitCutByATerminatedConnectionSaysTheOutcomeIsUnknown) {
    // The commit runs a deferred trigger that waits: long enough for another session to end
    // the connection in the middle of it.
    Sql("CREATE FUNCTION slow_commit() RETURNS trigger AS $$ BEGIN PERFORM pg_sleep(30); RETURN NULL; END $$ "
        "LANGUAGE plpgsql; CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT ON invoice DEFERRABLE INITIALLY "
        "DEFERRED FOR EACH ROW EXECUTE FUNCTION slow_commit()");
    OldFormatBuilder b;
    b.Add(7700, {{"date", "2024-03-05 10:00:00"}, {"invoiceNumber", "77"}, {"stockCode", "S1"}, {"total", 12.5}});
    b.Add(7700, {{"date", "2024-03-06 10:00:00"}, {"invoiceNumber", "78"}, {"stockCode", "S1"}, {"total", 1.0}});

    std::atomic<bool> terminated{false};
    std::thread cutter = TerminateWhen("state = 'active' AND query = 'COMMIT'", terminated);
    try {
        Accept(b);
        ADD_FAILURE() << "the commit was not cut";
    } catch (const protocol_accept::CommitOutcomeUnknown& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("не е известно дали документите"), std::string::npos) << what;
        EXPECT_NE(what.find("приеме отново"), std::string::npos) << what;
        EXPECT_FALSE(e.Detail().empty());
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not told as unknown: " << e.what();
    }
    cutter.join();
    EXPECT_TRUE(terminated);
    // The documents to look for stay listed.
    const auto rows = m_list.RowsUtf8();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "77");
    EXPECT_EQ(rows[1][0], "78");

    // As the text says: the protocol again. Cut before the server committed, it arrives now.
    m_conn = std::make_unique<pqxx::connection>(m_connString);
    EXPECT_EQ(Count("invoice"), 0);
    Sql("DROP TRIGGER slow_commit ON invoice");
    m_list = MemoryResultList();
    AcceptFile();
    EXPECT_EQ(Count("invoice"), 2);
    // Had it arrived, the protocol is refused as a repeat and nothing is stored twice.
    m_list = MemoryResultList();
    EXPECT_THROW(AcceptFile(), protocol_accept::Refusal);
    EXPECT_EQ(Count("invoice"), 2);
}

}  // namespace
}  // namespace accepttest
