// Whether a sale printed, told by what the printer shows: after a failed pay-and-close, for a
// receipt left open, across a caller's retry, and for answers that belong to another run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fiscalbridge/bridge_settings.h"
#include "fiscalbridge/bridge_store.h"
#include "fiscalbridge/ofp_errors.h"
#include "fiscalbridge/ofp_frame.h"
#include "fiscalbridge/ofp_result.h"
#include "fiscalbridge/ofp_settings.h"
#include "platform/win/registry.h"
#include "tests/fiscalbridge/retry_fixture.h"
#include "tests/support/printer_sim_fixture.h"

namespace {

using namespace testsupport;
using Lines = std::vector<std::string>;

constexpr int kRunLimitSeconds = kRetryRunLimitSeconds;

class SettleTest : public RetryBridgeTest {};

TEST_P(SettleTest, ACancelledReceiptIsNotTakenForThePreviousOne) {
    // A 1.00 sale, then a 5.30 sale whose pay-and-close a device in between turns into a
    // cancel, dropping the answer with the link up or with the link closed.
    for (SimFault fault : {SimFault::CancelDropped, SimFault::CancelClose}) {
        SCOPED_TRACE(static_cast<int>(fault));
        Start(SimOptions());
        BridgeRequestFields first = NewRequest();
        first[2] = "FIRST";
        first[3] = "1.00";
        ASSERT_EQ(RunOne(first, kDefaultRequestSalt).exitCode, 0);

        BridgeRequestFields r = NewRequest();
        r[2] = "SECOND";
        r[3] = "5.30";
        m_sim->FaultOn(0x36, fault);
        BridgeRun run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
        EXPECT_EQ(run.exitCode, 13);
        EXPECT_EQ(run.out.find('~'), std::string::npos) << run.out;  // an error text, not an answer
        std::vector<SimReceipt> receipts = m_printer->Receipts();
        ASSERT_EQ(receipts.size(), 2u);
        EXPECT_EQ(receipts[1].number, 43u);
        EXPECT_TRUE(receipts[1].cancelled);

        // The caller's retry prints the sale once.
        run = RunUntilDone(r);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(run.out, AnswerPrefix(r) + m_printer->LastQr());
        EXPECT_EQ(m_printer->LastQr(), "50000001*000044*2025-03-04*10:11:00*5.30");
        EXPECT_EQ(Closed("SECOND"), 1);
    }
}

TEST_P(SettleTest, ALinkSilentAfterPayAndCloseIsAskedAgain) {
    // The printer closes the receipt; then the link says nothing either way, without closing.
    SimOptions options;
    options.silentMs = 1200;
    Start(options);
    m_sim->FaultOn(0x36, SimFault::SilentLink);
    BridgeRequestFields r = NewRequest();
    r[2] = "SILENT";
    BridgeRun run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, AnswerPrefix(r) + m_printer->LastQr());
    EXPECT_EQ(Closed("SILENT"), 1);
    // Over TCP the question went over a new connection, after "busy with another connection".
    if (GetParam() == BridgeLink::Tcp) {
        EXPECT_GE(m_sim->Connections(), 3);
    }
}

TEST_P(SettleTest, ACardSaleIsClosedWhenItsCloseIsRefusedOrItsPaymentAnswerLost) {
    const std::pair<uint8_t, SimFault> cases[] = {{0x38, SimFault::Refuse}, {0x35, SimFault::CutAnswer}};
    for (const auto& [command, fault] : cases) {
        SCOPED_TRACE(command);
        Start(SimOptions());
        m_sim->FaultOn(command, fault);
        BridgeRequestFields r = NewRequest();
        r[2] = "CARD";
        r[21] = "1";
        BridgeRun run = RunUntilDone(r);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(run.out, AnswerPrefix(r) + m_printer->LastQr());
        Lines printed = m_printer->Printed();
        EXPECT_EQ(std::count(printed.begin(), printed.end(), "PAY|1;0;\""), 1);
        EXPECT_EQ(printed.back(), "CLOSE");
        EXPECT_EQ(Closed("CARD"), 1);
        EXPECT_EQ(m_printer->Receipts().size(), 1u);
    }
}

TEST_P(SettleTest, AReceiptLeftOpenIsFinishedByHowFarItWasPaid) {
    struct Case {
        long long paid;  // cents of a total of 3.00; -1 nothing paid
        Lines finish;
    };
    const Case cases[] = {
        {-1, {"CANCEL"}},
        {100, {"PAY|0;0;-", "CLOSE"}},
        {300, {"CLOSE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paid);
        Start(SimOptions());
        m_printer->Change([&](SimPrinterState& s) {
            s.fiscalOpen = true;
            s.groupCents[1] = 300;
            s.paymentMade = c.paid >= 0;
            s.paidCents = c.paid >= 0 ? c.paid : 0;
        });
        BridgeRun run = RunOne(NewRequest(), kDefaultRequestSalt, kRunLimitSeconds);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        Lines printed = m_printer->Printed();
        ASSERT_GT(printed.size(), c.finish.size());
        EXPECT_EQ(Lines(printed.begin(), printed.begin() + c.finish.size()), c.finish);
        EXPECT_EQ(printed[c.finish.size()], "OPEN|");
    }
}

TEST_P(SettleTest, AnAnswerToAnotherRunIsNeverTakenForThisOne) {
    // A handshake that checks the serial number sends one frame; the sale after it starts
    // with another sequence byte, so the printer does not repeat its answer to that frame.
    BridgeRequestFields hello = NewRequest();
    hello[0] = "1";
    hello[1] = "ZK0000001";
    ASSERT_EQ(RunOne(hello, kDefaultRequestSalt).exitCode, 0);
    BridgeRequestFields sale = NewRequest();
    BridgeRun run = RunOne(sale, kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::vector<SimFrame> frames = m_sim->Frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_NE(frames[1].seq, frames[0].seq);
    for (const SimFrame& f : frames) EXPECT_FALSE(f.repeated);

    // A run that did not keep its sequence byte (a process killed): the printer repeats its
    // answer to the frame before, which is not taken for this command's.
    ASSERT_EQ(RunOne(hello, kDefaultRequestSalt).exitCode, 0);
    const uint8_t last = m_sim->Frames().back().seq;
    uint8_t before = 0;
    while (ofp::NextSequence(before) != last) ++before;
    SaveLastSequence(PrinterId(sale[5] == "0" ? "" : sale[5], sale[6], 3), before);
    std::size_t printed = m_printer->Printed().size();
    run = RunOne(sale, kDefaultRequestSalt);
    ASSERT_TRUE(m_sim->Frames().back().repeated);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, ErrorText(OfpError::kSequence, 1));
    EXPECT_EQ(m_printer->Printed().size(), printed);
    run = RunOne(sale, kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 0) << run.out;
}

TEST_P(SettleTest, AWeighedSaleWhosePayAnswerIsDamagedPrintsOnce) {
    // 0.35 x 1.50 = 0.525, 0.53 on the printer; the answer to pay-and-close is damaged after
    // the printer closed the receipt. The run (or its retry) answers with that receipt.
    for (SimFault fault : {SimFault::BadChecksum, SimFault::CutAnswer, SimFault::Silence}) {
        SCOPED_TRACE(static_cast<int>(fault));
        Start(SimOptions());
        m_sim->FaultOn(0x36, fault);
        BridgeRequestFields r = NewRequest();
        r[2] = "WEIGHED";
        r[3] = "0.53";
        r[20] = "^_!0.35\t1.50\tApples\n";
        int runs = 0;
        BridgeRun run = RunUntilDone(r, &runs);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(run.out, AnswerPrefix(r) + m_printer->LastQr());
        EXPECT_EQ(Closed("WEIGHED"), 1);
        EXPECT_FALSE(m_printer->Receipts().back().cancelled);
        EXPECT_EQ(m_printer->Receipts().back().cents, 53);
        SaleNote note;
        EXPECT_FALSE(LoadSaleNote(Printer(r), note));
    }
}

TEST_P(SettleTest, AClosedReceiptWithAnotherTotalIsAnsweredAfterAFailedPayment) {
    // The answer to pay-and-close is damaged; asked, the printer shows this sale's receipt
    // closed, with a total other than the request's: printed, answered, exit 17.
    const std::string qr = "50000001*000042*2025-03-04*10:11:00*12.49";
    m_sim->FaultOn(0x36, SimFault::BadChecksum);
    m_printer->Change([&](SimPrinterState& s) { s.qrOverride = qr; });
    BridgeRequestFields r = NewRequest();
    r[2] = "OTHER-TOTAL";
    BridgeRun run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
    EXPECT_EQ(run.exitCode, 17);
    EXPECT_EQ(run.out, AnswerPrefix(r) + qr);
    EXPECT_EQ(Closed("OTHER-TOTAL"), 1);
    EXPECT_EQ(m_printer->Receipts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Links, SettleTest, ::testing::Values(BridgeLink::Pty, BridgeLink::Tcp), LinkName);

TEST(SaleNoteTest, EachPrinterKeepsItsOwnNote) {
    BridgeEnv env;
    SaleNote a{"COM3", "aaaa", 42, 53}, b{"TCP 127.0.0.1:4999", "bbbb", 7, 100};
    SaveSaleNote(a);
    SaveSaleNote(b);
    SaleNote got;
    ASSERT_TRUE(LoadSaleNote("COM3", got));
    EXPECT_EQ(got.request, "aaaa");
    EXPECT_EQ(got.receipt, 42u);
    EXPECT_EQ(got.cents, 53);
    ASSERT_TRUE(LoadSaleNote("TCP 127.0.0.1:4999", got));
    EXPECT_EQ(got.request, "bbbb");
    ClearSaleNote("COM3");
    EXPECT_FALSE(LoadSaleNote("COM3", got));
    EXPECT_TRUE(LoadSaleNote("TCP 127.0.0.1:4999", got));
    EXPECT_FALSE(LoadSaleNote("COM4", got));

    // The single note an older version kept counts for the printer it names, and only for it.
    win::RegWriteString(HKEY_CURRENT_USER, kBridgeStoreKey, "PendingSale", "COM5\tcccc\t9\t250");
    EXPECT_FALSE(LoadSaleNote("COM3", got));
    ASSERT_TRUE(LoadSaleNote("COM5", got));
    EXPECT_EQ(got.request, "cccc");
    ClearSaleNote("COM3");
    EXPECT_TRUE(LoadSaleNote("COM5", got));
    ClearSaleNote("COM5");
    EXPECT_FALSE(LoadSaleNote("COM5", got));
    EXPECT_TRUE(LoadSaleNote("TCP 127.0.0.1:4999", got));
}

class SettlePtyTest : public SettleTest {};

TEST_P(SettlePtyTest, AnotherRequestFinishesAnUnsettledSaleAndPrintsItsOwn) {
    // The port hangs up with the answer to a card payment the printer took: the run cannot
    // see what became of the receipt and keeps a note of it.
    m_sim->FaultOn(0x35, SimFault::CutAnswer);
    BridgeRequestFields r = NewRequest();
    r[2] = "PAID";
    r[21] = "1";
    BridgeRun run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
    EXPECT_EQ(run.exitCode, 13);
    SaleNote note;
    ASSERT_TRUE(LoadSaleNote(Printer(r), note));
    EXPECT_EQ(note.receipt, 42u);
    EXPECT_EQ(note.cents, 1250);
    EXPECT_TRUE(m_printer->State().fiscalOpen);

    // Another sale: the paid receipt is closed, and the new sale printed and answered.
    BringPtyBack();
    BridgeRequestFields other = NewRequest();
    other[2] = "OTHER";
    other[3] = "2.00";
    run = RunOne(other, kDefaultRequestSalt, kRunLimitSeconds);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, AnswerPrefix(other) + m_printer->LastQr());
    EXPECT_EQ(Closed("PAID"), 1);
    EXPECT_EQ(Closed("OTHER"), 1);
    EXPECT_FALSE(LoadSaleNote(Printer(r), note));
}

TEST_P(SettlePtyTest, ANotedReceiptWithAnotherTotalIsAnsweredNotPrintedAgain) {
    // The port hangs up with the answer to pay-and-close: the run keeps a note. The printer
    // then shows the noted receipt with a total other than the request's: the retry answers
    // with it (exit 17) and prints nothing.
    m_sim->FaultOn(0x36, SimFault::CutAnswer);
    BridgeRequestFields r = NewRequest();
    r[2] = "NOTED";
    BridgeRun run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
    EXPECT_EQ(run.exitCode, 13);
    SaleNote note;
    ASSERT_TRUE(LoadSaleNote(Printer(r), note));
    const std::string qr = "50000001*000042*2025-03-04*10:11:00*12.51";
    m_printer->Change([&](SimPrinterState& s) { s.qrOverride = qr; });
    BringPtyBack();
    std::size_t printed = m_printer->Printed().size();
    run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
    EXPECT_EQ(run.exitCode, 17);
    EXPECT_EQ(run.out, AnswerPrefix(r) + qr);
    EXPECT_EQ(m_printer->Printed().size(), printed);
    EXPECT_EQ(Closed("NOTED"), 1);
    EXPECT_FALSE(LoadSaleNote(Printer(r), note));
}

INSTANTIATE_TEST_SUITE_P(Links, SettlePtyTest, ::testing::Values(BridgeLink::Pty), LinkName);

class SettleTcpTest : public SettleTest {};

TEST_P(SettleTcpTest, ClosingALinkIsBoundedWhenThePrinterLingers) {
    // After the bridge closes its side, the printer keeps the connection open and sends a
    // byte every half second: the close waits a second at most, not a read time-out per byte.
    SimOptions options;
    options.lingerMs = 30000;
    Start(options);
    BridgeRequestFields hello = NewRequest();
    hello[0] = "1";
    hello[1] = "ZK0000001";
    BridgeRun run = RunOne(hello, kDefaultRequestSalt, 8);
    ASSERT_FALSE(run.killed);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(m_env.ReadLog().find(" close with max_loop\r\n"), std::string::npos);
}

TEST_P(SettleTcpTest, APrinterHoldingASilentLinkIsWaitedOutOrNoted) {
    // The link goes silent right after pay-and-close and the printer holds the dead
    // connection, answering "busy with another connection" meanwhile. Within the run's five
    // answer time-outs the run waits it out; beyond them it keeps a note, and the retry (at
    // once, the printer still holding the link, longer than the retry's own five time-outs)
    // answers with the receipt.
    for (int silentMs : {1800, 4000, 8000}) {
        SCOPED_TRACE(silentMs);
        SimOptions options;
        options.silentMs = silentMs;
        Start(options);
        m_sim->FaultOn(0x36, SimFault::SilentLink);
        BridgeRequestFields r = NewRequest();
        r[2] = "HELD";
        BridgeRun run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
        if (silentMs < 2000) {
            EXPECT_EQ(run.exitCode, 0) << run.out;
        } else {
            EXPECT_EQ(run.exitCode, 13) << run.out;
            SaleNote note;
            EXPECT_TRUE(LoadSaleNote(Printer(r), note));
            // The retry at once: the printer still holds the dead link; the noted sale waits
            // for it rather than ending in the connect stage.
            run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
            EXPECT_EQ(run.exitCode, 0) << run.out;
        }
        EXPECT_EQ(run.out, AnswerPrefix(r) + m_printer->LastQr());
        EXPECT_EQ(Closed("HELD"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, SettleTcpTest, ::testing::Values(BridgeLink::Tcp), LinkName);

}  // namespace
