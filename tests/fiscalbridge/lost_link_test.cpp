// The real program when the printer's link fails under it: a closed connection, a hung-up
// terminal, an answer cut short, a status answer held back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fiscalbridge/bridge_settings.h"
#include "fiscalbridge/ofp_errors.h"
#include "fiscalbridge/ofp_settings.h"
#include "platform/win/registry.h"
#include "tests/support/printer_sim_fixture.h"

namespace {

using namespace testsupport;

// Generous bounds for a shared machine: a lost link ends the run in well under a second and
// with a few dozen log lines, where a bridge that keeps reading a dead link runs for
// minutes and writes a line per empty read.
constexpr int kRunLimitSeconds = 20;
constexpr std::size_t kMaxLogLines = 150;

// Short answer time-outs: a run that cannot reach the printer after pay-and-close keeps
// asking for five of them.
class LostLinkTest : public BridgeTest {
protected:
    void SetUp() override {
        win::RegWriteDword(HKEY_LOCAL_MACHINE, kOfpLibKey, "ReadTimeout", 800);
        BridgeTest::SetUp();
    }
};

struct LostLinkCase {
    uint8_t command;
    SimFault fault;
    int stage;
};

TEST_P(LostLinkTest, LinkLostAtEachStageEndsThatStageAtOnce) {
    const LostLinkCase cases[] = {
        {0x20, SimFault::CloseLink, 3},  {0x68, SimFault::CutAnswer, 6}, {0x6A, SimFault::CloseLink, 8},
        {0x30, SimFault::CutAnswer, 11}, {0x31, SimFault::CutAnswer, 12}, {0x36, SimFault::CloseLink, 13},
    };
    for (const LostLinkCase& c : cases) {
        SCOPED_TRACE(c.stage);
        Start(SimOptions());  // a hung-up terminal is gone for good
        ::remove(m_env.LogPath().c_str());
        m_sim->FaultOn(c.command, c.fault);
        BridgeRun run = RunOne(NewRequest(), kDefaultRequestSalt, kRunLimitSeconds);
        ASSERT_FALSE(run.killed);
        EXPECT_EQ(run.exitCode, c.stage);
        EXPECT_EQ(run.out, ErrorText(258, 1));
        EXPECT_LT(m_env.LogLines(), kMaxLogLines);
        char line[32];
        std::snprintf(line, sizeof line, "ERROR %02d opertime: ", c.stage);
        EXPECT_NE(m_env.ReadLog().find(line), std::string::npos);
    }
}

TEST_P(LostLinkTest, StatusAnswerHeldBackOnALiveLinkIsAwaited) {
    SimOptions options;
    options.stallMs = 1500;  // longer than the read time-out of a data answer
    Start(options);
    m_sim->FaultOn(0x36, SimFault::StallStatus);
    BridgeRun run = RunOne(NewRequest(), kDefaultRequestSalt, kRunLimitSeconds);
    ASSERT_FALSE(run.killed);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(m_printer->Printed().back(), "CASHCLOSE");
    EXPECT_LT(m_env.LogLines(), kMaxLogLines);
}

TEST_P(LostLinkTest, LostPayAndCloseAnswerThenARetryPrintsOneReceipt) {
    // The printer closes the receipt, but its answer arrives spoiled, or cut short with the
    // connection (a hung-up terminal cannot be asked again, so that case is TCP only).
    std::vector<SimFault> faults{SimFault::BadChecksum};
    if (GetParam() == BridgeLink::Tcp) faults.push_back(SimFault::CutAnswer);
    for (SimFault fault : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        Start(SimOptions());
        m_sim->FaultOn(0x36, fault);
        BridgeRequestFields r = NewRequest();
        // The caller retries a failed sale once.
        BridgeRun run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
        if (run.exitCode != 0) run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
        std::vector<std::string> printed = m_printer->Printed();
        EXPECT_EQ(std::count(printed.begin(), printed.end(), "CASHCLOSE"), 1);
        EXPECT_EQ(std::count(printed.begin(), printed.end(), "OPEN|"), 1);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        std::string body = SignedBody(r.f, kDefaultRequestSalt);
        EXPECT_EQ(run.out, Md5HexOf(body.substr(body.size() - 32) + kDefaultResponseSalt) + "~" + m_printer->LastQr());
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LostLinkTest, ::testing::Values(BridgeLink::Pty, BridgeLink::Tcp), LinkName);

}  // namespace
