// The real program against printers of the other kinds a fiscal printer may be: one whose QR
// answer has no "*", one whose current-receipt read gives the receipt's total, paid amount and
// rest where others give tax groups, one that refuses both the cancel and the void of a receipt
// left open; and against links that stop part-way through an answer or are held dead by the
// printer. Across the caller's retries a sale prints at most once, and exit 0 (or 17) comes
// exactly when it printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fiscalbridge/bridge_settings.h"
#include "fiscalbridge/bridge_store.h"
#include "fiscalbridge/ofp_errors.h"
#include "fiscalbridge/ofp_settings.h"
#include "platform/win/registry.h"
#include "tests/fiscalbridge/retry_fixture.h"
#include "tests/support/printer_sim_fixture.h"

namespace {

using namespace testsupport;
using Lines = std::vector<std::string>;

constexpr int kRunLimitSeconds = kRetryRunLimitSeconds;

enum class QrForm { Star, NoStar };

// "Fiscal receipt 42 left open blocks the printer" in Windows-1251, and without a number.
const std::string kBlocked42 =
    "\316\362\342\356\360\345\355 \364\350\361\352\340\353\345\355 \341\356\355 42 "
    "\341\353\356\352\350\360\340 \357\360\350\355\362\345\360\340";

class VariantTest : public RetryBridgeTest {
protected:
    // A run that answers 17 (printed with another total) ends the retries too.
    BridgeRun RunUntilDone(const BridgeRequestFields& r, int* runs = nullptr) {
        return RetryBridgeTest::RunUntilDone(r, runs, true);
    }

    // The answer for this sale's receipt 42 of 12.50 closed at 10:11 on 2025-03-04: the
    // printer's own QR text, or the one built from the receipt's number, clock and total.
    std::string Expected(QrForm form) {
        return form == QrForm::Star ? m_printer->LastQr() : "50000001*42*2025-03-04*10:11*12.50";
    }

    // A cash sale of 12.50 that reads the fiscal-memory number with the serial number.
    BridgeRequestFields Sale(const std::string& usn) const {
        BridgeRequestFields r = NewRequest();
        r[1] = "ZK0000001";
        r[2] = usn;
        return r;
    }

    void StartPrinter(QrForm form) {
        Start(SimOptions());
        m_printer->Change([&](SimPrinterState& s) { s.qrWithoutStar = form == QrForm::NoStar; });
    }
};

TEST_P(VariantTest, ADamagedPayAndCloseAnswerPrintsOnceWhateverTheQrForm) {
    // The printer closes the receipt; its answer to pay-and-close is spoiled, or cut with the
    // link (a terminal that hangs up cannot be asked: the run keeps a note for the retry).
    for (QrForm form : {QrForm::Star, QrForm::NoStar}) {
        for (SimFault fault : {SimFault::BadChecksum, SimFault::CutAnswer}) {
            SCOPED_TRACE(std::string(form == QrForm::Star ? "star " : "no star ") + std::to_string(int(fault)));
            StartPrinter(form);
            m_sim->FaultOn(0x36, fault);
            BridgeRequestFields r = Sale("DAMAGED");
            int runs = 0;
            BridgeRun run = RunUntilDone(r, &runs);
            ASSERT_EQ(run.exitCode, 0) << run.out;
            EXPECT_EQ(run.out, AnswerPrefix(r) + Expected(form));
            EXPECT_EQ(Closed("DAMAGED"), 1);
            EXPECT_EQ(m_printer->Receipts().size(), 1u);
            if (fault == SimFault::BadChecksum) {
                EXPECT_EQ(runs, 1);  // the printer was asked, and showed the receipt closed
            }
            SaleNote note;
            EXPECT_FALSE(LoadSaleNote(Printer(r), note));
        }
    }
}

TEST_P(VariantTest, ACardSaleWhoseCloseIsRefusedTwicePrintsOnceWhateverTheQrForm) {
    // Paid by card; the printer refuses the close, and again when the run asks it to close
    // the paid receipt: the run keeps a note, and the retry closes the receipt and answers.
    for (QrForm form : {QrForm::Star, QrForm::NoStar}) {
        SCOPED_TRACE(form == QrForm::Star ? "star" : "no star");
        StartPrinter(form);
        m_sim->FaultOn(0x38, SimFault::Refuse);
        m_sim->FaultOn(0x38, SimFault::Refuse);
        BridgeRequestFields r = Sale("CARD");
        r[21] = "1";
        BridgeRun run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
        EXPECT_EQ(run.exitCode, 13) << run.out;
        SaleNote note;
        ASSERT_TRUE(LoadSaleNote(Printer(r), note));
        EXPECT_EQ(note.receipt, 42u);
        EXPECT_TRUE(note.hasClock);

        run = RunUntilDone(r);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(run.out, AnswerPrefix(r) + Expected(form));
        Lines printed = m_printer->Printed();
        EXPECT_EQ(std::count(printed.begin(), printed.end(), "PAY|1;0;\""), 1);
        EXPECT_EQ(std::count_if(printed.begin(), printed.end(),
                                [](const std::string& l) { return l.rfind("OPEN|$CARD ", 0) == 0; }),
                  1);
        EXPECT_EQ(Closed("CARD"), 1);
        EXPECT_EQ(m_printer->Receipts().size(), 1u);
        EXPECT_FALSE(LoadSaleNote(Printer(r), note));
    }
}

TEST_P(VariantTest, AReceiptCancelledInsteadOfClosedIsToldApartByItsQrText) {
    // A device in between turns pay-and-close into a cancel: the printer's QR text still
    // names the receipt before, so the run fails and the retry prints the sale once.
    Start(SimOptions());
    m_sim->FaultOn(0x36, SimFault::CancelDropped);
    BridgeRequestFields r = Sale("CANCELLED");
    BridgeRun run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
    EXPECT_EQ(run.exitCode, 13) << run.out;
    run = RunUntilDone(r);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Closed("CANCELLED"), 1);
    EXPECT_EQ(run.out, AnswerPrefix(r) + m_printer->LastQr());
}

TEST_P(VariantTest, ANoteOfAnOlderVersionIsAnsweredWithThePrinterClock) {
    // A note without the clock, of a receipt that is no longer open, on a printer without a
    // QR text: the answer is built with the printer's clock as it reads now.
    StartPrinter(QrForm::NoStar);
    BridgeRequestFields r = Sale("OLDNOTE");
    std::string body = SignedBody(r.f, kDefaultRequestSalt);
    m_printer->Change([](SimPrinterState& s) {
        s.receiptNumber = 42;  // receipt 42 closed before
        s.hour = 11;
        s.minute = 30;
    });
    win::RegWriteString(HKEY_CURRENT_USER, kBridgeStoreKey, ("PendingSale " + Printer(r)).c_str(),
                        Printer(r) + "\t" + body.substr(body.size() - 32) + "\t42\t1250");
    BridgeRun run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, AnswerPrefix(r) + "50000001*42*2025-03-04*11:30*12.50");
    EXPECT_TRUE(m_printer->Printed().empty());
}

TEST_P(VariantTest, ANoteIsSettledOnlyByItsOwnReceipt) {
    // The note of this request names receipt 40; open on the printer is receipt 42, partly
    // paid. That one is not this sale's: its rest is paid in cash (not by the request's card)
    // and it is closed; receipt 40 is not the last one closed, so the sale is printed.
    for (QrForm form : {QrForm::Star, QrForm::NoStar}) {
        SCOPED_TRACE(form == QrForm::Star ? "star" : "no star");
        StartPrinter(form);
        BridgeRequestFields r = Sale("NOTED");
        r[21] = "1";
        std::string body = SignedBody(r.f, kDefaultRequestSalt);
        SaleNote note;
        note.printer = Printer(r);
        note.request = body.substr(body.size() - 32);
        note.receipt = 40;
        note.cents = 1250;
        note.hasClock = true;
        const unsigned clock[5] = {4, 3, 25, 9, 58};
        std::copy(clock, clock + 5, note.clock);
        SaveSaleNote(note);
        m_printer->Change([](SimPrinterState& s) {
            s.fiscalOpen = true;
            s.groupCents[1] = 300;
            s.paymentMade = true;
            s.paidCents = 100;
        });
        BridgeRun run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
        Lines printed = m_printer->Printed();
        ASSERT_GE(printed.size(), 2u) << run.out;
        EXPECT_EQ(Lines(printed.begin(), printed.begin() + 2), (Lines{"PAY|0;0;-", "CLOSE"}));
        if (form == QrForm::Star) {
            ASSERT_EQ(run.exitCode, 0) << run.out;
            EXPECT_EQ(Closed("NOTED"), 1);
            EXPECT_EQ(run.out, AnswerPrefix(r) + m_printer->LastQr());
        } else {
            // Without a QR text the noted receipt, no longer open, counts as this sale's.
            ASSERT_EQ(run.exitCode, 0) << run.out;
            EXPECT_EQ(Closed("NOTED"), 0);
            EXPECT_EQ(run.out, AnswerPrefix(r) + "50000001*40*2025-03-04*09:58*12.50");
        }
        EXPECT_FALSE(LoadSaleNote(Printer(r), note));
    }
}

TEST_P(VariantTest, AnotherReceiptOpenAfterAFailedPaymentIsNotClosedAsThisSale) {
    // Pay-and-close is refused, and the printer then shows another receipt open and paid:
    // it is not this sale's, and the run leaves it alone.
    Start(SimOptions());
    SimFiscalPrinter* printer = m_printer.get();
    m_sim->SetHandler(0x36, [printer](const SimFrame&) {
        printer->Change([](SimPrinterState& s) {
            s.receiptNumber += 5;
            s.paymentMade = true;
            s.paidCents = 1250;
        });
        return SimReply::Status(0x52);
    });
    BridgeRequestFields r = Sale("OTHER-OPEN");
    BridgeRun run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
    EXPECT_EQ(run.exitCode, 13) << run.out;
    Lines printed = m_printer->Printed();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "CLOSE"), 0);
    EXPECT_TRUE(m_printer->State().fiscalOpen);
    EXPECT_TRUE(m_printer->Receipts().empty());
}

struct LeftOpenCase {
    const char* name;
    bool otherLayout;
    bool refusesVoid;
    long long groups[8];
    Lines finish;  // what the printer prints before the sale; empty: the run ends with 18
};

TEST_P(VariantTest, AReceiptLeftOpenIsVoidedUnderEitherLayoutOrNamed) {
    // The printer refuses the cancel of a receipt an earlier run left open. The void goes by
    // the printer's subtotal whatever the layout of its current-receipt read; a printer that
    // refuses the void too, or a receipt whose groups cannot be made out, blocks the sale:
    // exit 18 naming the receipt, nothing paid, nothing printed.
    const LeftOpenCase cases[] = {
        {"groups as read", false, false, {0, 0, 0, 300, 0, 0, 0, 0},
         {"SALE|(void)|3|-000003.00|000001.000", "PAY|0;0;\"", "CLOSE"}},
        {"total paid rest", true, false, {0, 0, 0, 300, 0, 0, 0, 0},
         {"SALE|(void)|3|-000003.00|000001.000", "PAY|0;0;\"", "CLOSE"}},
        {"total paid rest, group 0", true, false, {275, 0, 0, 0, 0, 0, 0, 0},
         {"SALE|(void)|0|-000002.75|000001.000", "PAY|0;0;\"", "CLOSE"}},
        {"void refused", false, true, {0, 0, 0, 300, 0, 0, 0, 0}, {}},
        {"void refused, total paid rest", true, true, {0, 0, 0, 300, 0, 0, 0, 0}, {}},
        {"two groups, total paid rest", true, false, {0, 300, 200, 0, 0, 0, 0, 0}, {}},
    };
    for (const LeftOpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start(SimOptions());
        m_printer->Change([&](SimPrinterState& s) {
            s.fiscalOpen = true;
            s.refusesCancel = true;
            s.otherAmountLayout = c.otherLayout;
            s.refusesVoid = c.refusesVoid;
            std::copy(c.groups, c.groups + 8, s.groupCents);
        });
        BridgeRequestFields r = Sale("AFTER");
        BridgeRun run = RunOne(r, kDefaultRequestSalt, kRunLimitSeconds);
        Lines printed = m_printer->Printed();
        if (c.finish.empty()) {
            EXPECT_EQ(run.exitCode, 18) << run.out;
            EXPECT_EQ(run.out.substr(0, kBlocked42.size()), kBlocked42) << run.out;
            EXPECT_NE(run.out.find(ErrorText(0x47, 1)), std::string::npos) << run.out;
            EXPECT_TRUE(printed.empty());
            SimPrinterState s = m_printer->State();
            EXPECT_TRUE(s.fiscalOpen);
            EXPECT_FALSE(s.paymentMade);
            EXPECT_TRUE(m_printer->Receipts().empty());
            EXPECT_NE(m_env.ReadLog().find("ERROR 18 opertime: "), std::string::npos);
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.out;
        ASSERT_GT(printed.size(), c.finish.size());
        EXPECT_EQ(Lines(printed.begin(), printed.begin() + c.finish.size()), c.finish);
        EXPECT_EQ(printed[c.finish.size()].rfind("OPEN|$AFTER ", 0), 0u) << printed[c.finish.size()];
        std::vector<SimReceipt> receipts = m_printer->Receipts();
        ASSERT_EQ(receipts.size(), 2u);
        EXPECT_EQ(receipts[0].cents, 0);  // the voided receipt closed with nothing on it
        EXPECT_EQ(Closed("AFTER"), 1);
    }
}

TEST_P(VariantTest, AStatusAnswerCutPartWayEndsWithinAFewReadTimeouts) {
    // The answer stops after three bytes and the link stays up. Its wait is that of a lost
    // answer, not the long one of a printer still at work (120 read time-outs, 96 s here).
    win::RegWriteDword(HKEY_LOCAL_MACHINE, kOfpLibKey, "ReadTimeout", 800);
    const std::pair<uint8_t, int> cases[] = {{0x31, 12}, {0x36, 0}};
    for (const auto& [command, exitCode] : cases) {
        SCOPED_TRACE(command);
        Start(SimOptions());
        m_sim->FaultOn(command, SimFault::HaltAnswer);
        BridgeRequestFields r = Sale("HALTED");
        BridgeRun run = RunOne(r, kDefaultRequestSalt, 20);
        ASSERT_FALSE(run.killed);
        EXPECT_EQ(run.exitCode, exitCode) << run.out;
        if (exitCode == 0) {
            EXPECT_EQ(run.out, AnswerPrefix(r) + m_printer->LastQr());
            EXPECT_EQ(Closed("HALTED"), 1);
        } else {
            EXPECT_EQ(run.out, ErrorText(258, 1));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Links, VariantTest, ::testing::Values(BridgeLink::Pty, BridgeLink::Tcp), LinkName);

}  // namespace
