// The receipt on the (simulated) printer, driven through the real fiscalbridge program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fiscalbridge/bridge_settings.h"
#include "fiscalbridge/ofp_errors.h"
#include "fiscalbridge/ofp_result.h"
#include "tests/fiscalbridge/exact_decimal.h"
#include "tests/support/printer_sim_fixture.h"

namespace {

using namespace testsupport;
using Lines = std::vector<std::string>;

// Both names are spelled as Windows-1251 bytes, one per letter, in octal escapes, so the
// comparison with the printed lines does not depend on the encoding this source is saved in.
const std::string kSales = "\317\320\316\304\300\306\301\310";                  // ПРОДАЖБИ
const std::string kCorrection = "\312\356\360\345\352\366\350\377 \361\362.";  // Корекция ст.

// The expected response signature is the MD5, in hex, of the last 32 characters of the signed
// request body followed by the response salt. Pass the fields exactly as they were sent: a field
// changed after the run gives another signature. The body must have at least 32 characters, or the
// subtraction wraps and substr throws.
std::string Signature(const BridgeRequestFields& r) {
    std::string body = SignedBody(r.f, kDefaultRequestSalt);
    return Md5HexOf(body.substr(body.size() - 32) + kDefaultResponseSalt);
}

using ReceiptTest = BridgeTest;

TEST_P(ReceiptTest, SaleWithRoundingCorrectionLine) {
    BridgeRequestFields r = NewRequest();
    r[2] = "USN-000123";
    // The lines come to 2 x 3.10 + 1 x 4.00 = 10.20 against a request total of 12.50, so a
    // correction line of 2.30 makes up the rest. The long name is cut to its first 36 characters,
    // and the text without tabs gives no sale line.
    r[20] = "^_!2\t3.10\tApples\n1\t4.00\tBread with a name longer than thirty-six characters\nno tabs here\n";
    BridgeRun run = RunOne(r, kDefaultRequestSalt);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(m_printer->Printed(),
              (Lines{"OPEN|$USN-000123              ", "SALE|Apples|1|0000003.10|000002.000",
                     "SALE|Bread with a name longer than thirty|1|0000004.00|000001.000",
                     "SALE|" + kCorrection + "|1|0000002.30|000001.000", "CASHCLOSE"}));
    // The answer: response signature, "~", the printer's QR text.
    EXPECT_EQ(run.out, Signature(r) + "~" + m_printer->LastQr());
    EXPECT_EQ(m_printer->LastQr(), "50000001*000042*2025-03-04*10:11:00*12.50");

    // The frames the printer got, each well-formed and in sequence.
    EXPECT_EQ(Commands(), (std::vector<int>{0x20, 0x68, 0x6A, 0x30, 0x31, 0x31, 0x31, 0x33, 0x72, 0x68, 0x36, 0x72}));
    for (const SimFrame& f : m_sim->Frames()) {
        EXPECT_TRUE(f.checksumOk);
        EXPECT_TRUE(f.terminatorOk);
        EXPECT_TRUE(f.seqInOrder);
    }
    // Frame 3 is the 0x30 that opens the receipt, after the three queries 0x20, 0x68 and 0x6A. The
    // sale number from field 2 follows the "$", padded with spaces.
    EXPECT_EQ(m_sim->Frames()[3].data, "1;0000  ;0;0;2$USN-000123              ");
    EXPECT_EQ(m_sim->Frames().back().data, "B");
}

TEST_P(ReceiptTest, SaleWithDiscountWhenLinesExceedTheTotal) {
    BridgeRequestFields r = NewRequest();
    r[3] = "10.00";
    r[22] = "2";
    r[20] = "^_!1\t6.30\tA\n2\t2.00\tB\n-1\t5\tskipped on a sale\n";
    BridgeRun run = RunOne(r, kDefaultRequestSalt);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(m_printer->Printed(), (Lines{"OPEN|", "SALE|A|2|0000006.30|000001.000", "SALE|B|2|0000002.00|000002.000",
                                           "DISCOUNT|1;0:-000000.30", "CASHCLOSE"}));
    EXPECT_EQ(run.out, Signature(r) + "~50000001*000042*2025-03-04*10:11:00*10.00");
}

// The three runs share one printer, whose printed lines add up. The first two runs print three
// lines each, so the second is checked from index 3 and the third from index 6. A change to what
// an earlier run prints moves these offsets.
TEST_P(ReceiptTest, LinesMatchingTheTotalOrNoneQualifying) {
    BridgeRequestFields r = NewRequest();
    r[3] = "5.00";
    r[20] = "^_!2\t2.50\tExact\n";
    ASSERT_EQ(RunOne(r, kDefaultRequestSalt).exitCode, 0);
    EXPECT_EQ(m_printer->Printed(), (Lines{"OPEN|", "SALE|Exact|1|0000002.50|000002.000", "CASHCLOSE"}));

    r[20] = "^_!-1\t2.50\tNegative on a sale\n";  // nothing qualifies: one line at the total
    ASSERT_EQ(RunOne(r, kDefaultRequestSalt).exitCode, 0);
    Lines printed = m_printer->Printed();
    EXPECT_EQ(Lines(printed.begin() + 3, printed.end()),
              (Lines{"OPEN|", "SALE|" + kSales + "|1|0000005.00|000001.000", "CASHCLOSE"}));

    // A total of 0: the lines, then a discount of all of them.
    r[3] = "0";
    r[20] = "^_!1\t2.00\tFree\n";
    ASSERT_EQ(RunOne(r, kDefaultRequestSalt).exitCode, 0);
    printed = m_printer->Printed();
    EXPECT_EQ(Lines(printed.begin() + 6, printed.end()),
              (Lines{"OPEN|", "SALE|Free|1|0000002.00|000001.000", "DISCOUNT|1;0:-000002.00", "CASHCLOSE"}));
}

TEST_P(ReceiptTest, WeighedLinesAreRegisteredAsThePrinterWorksThemOut) {
    // Each line's amount is quantity x price in exact decimal, half-up to the cent; the
    // request's total is that, so no correction line is needed and the receipt carries it.
    struct Case {
        std::string quantity, price, total;
    };
    // Most of these products fall on half a cent, where binary floating point could land just
    // below and round down. The refund shows that the half goes away from zero: -0.525 becomes
    // -0.53, not -0.52.
    const Case cases[] = {
        {"0.35", "1.50", "0.53"},     // 0.525
        {"0.75", "49.90", "37.43"},   // 37.425
        {"-0.35", "1.50", "-0.53"},   // a refund of 0.525
        {"2.005", "0.10", "0.20"},    // 0.2005
        {"1.115", "3.00", "3.35"},    // 3.345
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quantity + " x " + c.price);
        BridgeRequestFields r = NewRequest();
        r[3] = c.total;
        r[20] = "^_!" + c.quantity + "\t" + c.price + "\tApples\n";
        // A negative total makes the request a refund, which also carries the details of the
        // receipt being refunded in fields 9 to 11.
        if (c.total[0] == '-') {
            r[9] = "77";
            r[10] = "2025-03-01T09";
            r[11] = "50000001";
        }
        BridgeRun run = RunOne(r, kDefaultRequestSalt);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        const SimReceipt receipt = m_printer->Receipts().back();
        EXPECT_FALSE(receipt.cancelled);
        // The simulated receipt holds a refund's amounts as positive cents, so the signed request
        // total is compared by magnitude: -0.53 is expected as 53.
        const long long total = std::llabs(exact::TextCents(c.total));
        EXPECT_EQ(receipt.cents, total);
        ASSERT_EQ(receipt.lines.size(), 1u);
        EXPECT_EQ(receipt.lines[0].name, "Apples");
        // The line is checked twice: against the product worked out by the test's own exact
        // arithmetic, and against the total in the table. A wrong table entry therefore fails here
        // too, rather than passing as a rounding difference.
        EXPECT_EQ(receipt.lines[0].cents, std::llabs(exact::ProductCents(c.quantity, c.price)));
        EXPECT_EQ(receipt.lines[0].cents, total);
        EXPECT_EQ(run.out, Signature(r) + "~" + receipt.qr);
        EXPECT_EQ(receipt.qr.substr(receipt.qr.rfind('*') + 1), exact::Money(total));
    }
}

TEST_P(ReceiptTest, ASubtotalOtherThanTheTotalIsCancelledNeverPaid) {
    // A printer that cuts line amounts to the cent: 0.35 x 1.50 registers 0.52, not the 0.53
    // planned. The receipt is cancelled before any payment.
    m_printer->Change([](SimPrinterState& s) { s.truncatesLines = true; });
    BridgeRequestFields r = NewRequest();
    r[3] = "0.53";
    r[20] = "^_!0.35\t1.50\tApples\n";
    BridgeRun run = RunOne(r, kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 12);
    EXPECT_EQ(run.out, ErrorText(OfpError::kBadData, 1));
    ASSERT_EQ(m_printer->Receipts().size(), 1u);
    EXPECT_TRUE(m_printer->Receipts()[0].cancelled);
    EXPECT_FALSE(m_printer->State().fiscalOpen);
    // The search with position 0 matches only at the start of a line, so this rejects every PAY
    // line whatever its type and amount. CASHCLOSE is checked as well because it pays and closes
    // in one step, without a PAY line.
    for (const std::string& line : m_printer->Printed()) {
        EXPECT_NE(line.rfind("PAY", 0), 0u) << line;
        EXPECT_NE(line, "CASHCLOSE");
    }
}

TEST_P(ReceiptTest, AFiftyLineReceiptTakesOneFrameMoreForItsSubtotal) {
    BridgeRequestFields r = NewRequest();
    std::string list = "^_!";
    long long total = 0;
    // Each product is rounded to the cent before it is added, as the printer registers line by
    // line. The first item is 1.005 x 1.99 = 1.99995, which counts as 2.00. Rounding only the
    // final sum could give a total some cents away, and the run would then add a correction or a
    // discount.
    for (int i = 0; i < 50; ++i) {
        std::string quantity = exact::Milli(1005 + 10 * i), price = exact::Money(199 + i);
        total += exact::ProductCents(quantity, price);
        list += quantity + "\t" + price + "\tItem " + std::to_string(i) + "\n";
    }
    r[3] = exact::Money(total);
    r[20] = list;
    BridgeRun run = RunOne(r, kDefaultRequestSalt);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // Four frames come before the items and each item takes one 0x31, so the subtotal read 0x33
    // sits at index 4 + 50 = 54. The status, payment and QR frames after it do not grow with the
    // number of lines.
    std::vector<int> expected{0x20, 0x68, 0x6A, 0x30};
    expected.insert(expected.end(), 50, 0x31);
    expected.insert(expected.end(), {0x33, 0x72, 0x68, 0x36, 0x72});
    EXPECT_EQ(Commands(), expected);
    EXPECT_EQ(m_sim->Frames()[54].data, "0;0");  // the subtotal read prints nothing
    EXPECT_EQ(m_printer->Receipts().back().cents, total);
    EXPECT_EQ(m_printer->Receipts().back().lines.size(), 50u);
}

TEST_P(ReceiptTest, AClosedReceiptWithAnotherTotalIsAnsweredAndToldApart) {
    // The printer shows this sale's receipt, number 42, with a total other than the request's:
    // it printed, so it is answered, with exit 17 in place of 0.
    const std::string qr = "50000001*000042*2025-03-04*10:11:00*12.49";
    // Only the QR text the printer shows is replaced. The receipt itself still closes at 12.50,
    // which the last check confirms, so the exit code comes from the one-cent difference in the
    // shown total.
    m_printer->Change([&](SimPrinterState& s) { s.qrOverride = qr; });
    BridgeRequestFields r = NewRequest();
    BridgeRun run = RunOne(r, kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 17);
    EXPECT_EQ(run.out, Signature(r) + "~" + qr);
    ASSERT_EQ(m_printer->Receipts().size(), 1u);
    EXPECT_EQ(m_printer->Receipts()[0].cents, 1250);
}

// A request signed with another salt is not refused: the sale prints and the exit code stays 0.
// The caller can tell only by the answer, which has nothing in front of the "~".
TEST_P(ReceiptTest, WrongSignatureStillPrintsAndAnswersWithoutSignature) {
    BridgeRun run = RunOne(NewRequest(), "wrong!");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "~" + m_printer->LastQr());
    EXPECT_EQ(m_printer->Printed().back(), "CASHCLOSE");
}

TEST_P(ReceiptTest, RefundWithOtherPayment) {
    // Also on a printer that gives a refund receipt's subtotal as a negative amount.
    for (bool negative : {false, true}) {
        SCOPED_TRACE(negative);
        // Each pass starts the simulator afresh, so both expect receipt 42 and a printed list
        // holding this refund alone. The subtotal sign is set after the start, on the printer the
        // run will talk to.
        Start(SimOptions());
        m_printer->Change([&](SimPrinterState& s) { s.refundSubtotalNegative = negative; });
        BridgeRequestFields r = NewRequest();
        r[3] = "-7.50";
        r[8] = "2";
        r[9] = "77";
        r[10] = "2025-03-01T09";
        r[11] = "5000";
        r[21] = "1";
        // The line is -3 x 2.50 = -7.50, equal to the total, so no correction follows. Inside a
        // refund receipt the quantity is sent as positive 3.000. Field 21 selects the other
        // payment, hence a separate PAY and CLOSE in place of CASHCLOSE.
        r[20] = "^_!-3\t2.50\tReturned\n";
        BridgeRun run = RunOne(r, kDefaultRequestSalt);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(m_printer->Printed(), (Lines{"STORNO|2;77;2025-03-01T09 ;5000    ",
                                               "SALE|Returned|1|0000002.50|000003.000", "PAY|1;0;\"", "CLOSE"}));
        EXPECT_EQ(run.out, Signature(r) + "~50000001*000042*2025-03-04*10:11:00*7.50");
    }
}

TEST_P(ReceiptTest, FreeTextThenOneSaleLine) {
    BridgeRequestFields r = NewRequest();
    r[19] = "Service";
    // Without the "^_!" mark the field is free text, not a list of items. Only text ended by a
    // line break is printed, padded to 34 characters, so the second piece is dropped. The whole
    // 12.50 then goes on one line named by field 19.
    r[20] = "First line\nsecond line without end";
    ASSERT_EQ(RunOne(r, kDefaultRequestSalt).exitCode, 0);
    EXPECT_EQ(m_printer->Printed(), (Lines{"OPEN|", "TEXT|First line" + std::string(24, ' '),
                                           "SALE|Service|1|0000012.50|000001.000", "CASHCLOSE"}));
}

TEST_P(ReceiptTest, ReceiptLeftOpenIsCancelledOrVoided) {
    SimPrinterState state;
    state.fiscalOpen = true;
    state.groupCents[1] = 300;
    m_printer->SetState(state);
    ASSERT_EQ(RunOne(NewRequest(), kDefaultRequestSalt).exitCode, 0);
    EXPECT_EQ(m_printer->Printed().front(), "CANCEL");

    // The printer refuses the cancel: void per tax group, pay and close, then the sale.
    state = m_printer->State();
    // The second part starts from the printer's current state, not a new one, so what the first
    // run left behind is kept. That run printed four lines, CANCEL and the three of the sale,
    // which is why the voids are looked for from index 4.
    state.fiscalOpen = true;
    state.refusesCancel = true;
    state.groupCents[1] = 300;
    state.groupCents[4] = 150;
    // Each group is voided with the opposite sign: -3.00, -1.50 and +1.00 against 3.00, 1.50 and
    // -1.00. The receipt comes to zero and can be paid with 0 and closed.
    state.groupCents[6] = -100;  // an amount, not the mark of a group the answer left out
    m_printer->SetState(state);
    BridgeRequestFields r = NewRequest();
    BridgeRun run = RunOne(r, kDefaultRequestSalt);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    Lines printed = m_printer->Printed();
    ASSERT_GE(printed.size(), 11u);
    EXPECT_EQ(Lines(printed.begin() + 4, printed.begin() + 9),
              (Lines{"SALE|(void)|1|-000003.00|000001.000", "SALE|(void)|4|-000001.50|000001.000",
                     "SALE|(void)|6|0000001.00|000001.000", "PAY|0;0;\"", "CLOSE"}));
    EXPECT_EQ(printed[9], "OPEN|");
}

TEST_P(ReceiptTest, ClockIsSetWhenTwoMinutesOffNotOne) {
    SimPrinterState state;
    state.minute = 10;  // one minute behind 10:11
    m_printer->SetState(state);
    ASSERT_EQ(RunOne(NewRequest(), kDefaultRequestSalt).exitCode, 0);
    for (const std::string& line : m_printer->Printed()) EXPECT_EQ(line.rfind("CLOCK", 0), std::string::npos);

    state = m_printer->State();
    // Now 10:09 against the request's 10:11, two minutes behind, so the clock is set, to the
    // request's time with its seconds.
    state.minute = 9;
    m_printer->SetState(state);
    ASSERT_EQ(RunOne(NewRequest(), kDefaultRequestSalt).exitCode, 0);
    Lines printed = m_printer->Printed();
    EXPECT_NE(std::find(printed.begin(), printed.end(), "CLOCK|04-03-25 10:11:12"), printed.end());

    // A two-digit year is taken as it is; the year 2000 itself cannot be sent.
    BridgeRequestFields r = NewRequest();
    r[13] = "25";
    // The printed list still holds the earlier runs, so the index of this run's first line is
    // taken beforehand. OPEN there means no CLOCK line came first: year 25 was read as the
    // printer's own 25.
    std::size_t before = m_printer->Printed().size();
    ASSERT_EQ(RunOne(r, kDefaultRequestSalt).exitCode, 0);
    EXPECT_EQ(m_printer->Printed()[before], "OPEN|");
    r[13] = "2000";
    BridgeRun run = RunOne(r, kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 7);
    // Only the error number is compared, 257 being 0101 in hex, so the wording after it may change
    // without breaking the test.
    EXPECT_EQ(run.out.substr(0, 15), "257 (0101 hex) ");
}

TEST_P(ReceiptTest, OperatorIsRenamedAndQrFallsBack) {
    SimPrinterState state;
    // A QR answer without a "*" is not passed on. The run builds the text itself, and it differs
    // in form from the printer's: the receipt number is 42 without leading zeros and the time has
    // no seconds.
    state.qrOverride = "no star in this answer";
    m_printer->SetState(state);
    BridgeRequestFields r = NewRequest();
    r[1] = "ZK0000001";  // the fiscal-memory number comes with the serial number
    r[23] = "Maria Ivanova";
    BridgeRun run = RunOne(r, kDefaultRequestSalt);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(m_printer->Printed().front(), "OPERATOR|Maria Ivanova       |0000  ");
    EXPECT_EQ(run.out, Signature(r) + "~50000001*42*2025-03-04*10:11*12.50");
}

TEST_P(ReceiptTest, EveryTaxGroupIsSentAsTheRequestNamesIt) {
    // 0, 2 and 3 as they are; any other value as 1.
    const std::pair<const char*, const char*> cases[] = {{"0", "0"}, {"1", "1"}, {"2", "2"}, {"3", "3"},
                                                         {"4", "1"}, {"9", "1"}, {"-2", "1"}};
    for (const auto& [field, group] : cases) {
        SCOPED_TRACE(field);
        BridgeRequestFields r = NewRequest();
        r[22] = field;
        r[20] = "^_!1\t12.50\tTaxed\n";
        ASSERT_EQ(RunOne(r, kDefaultRequestSalt).exitCode, 0);
        Lines printed = m_printer->Printed();
        ASSERT_GE(printed.size(), 2u);
        // The sale line is found from the end, just before CASHCLOSE, because all seven runs print
        // on the same printer.
        EXPECT_EQ(printed[printed.size() - 2], std::string("SALE|Taxed|") + group + "|0000012.50|000001.000");
        EXPECT_EQ(m_printer->Receipts().back().lines.at(0).group, group[0] - '0');
    }
}

TEST_P(ReceiptTest, ClockOffInEitherDirectionIsSetWithinAMinuteLeftAlone) {
    // The request says 2025-03-04 10:11; the printer's clock, behind or ahead. A printer that
    // answers the year with four digits is read the same.
    struct Case {
        unsigned day, month, year, hour, minute;
        bool fourDigits;
        bool set;
    };
    // The cases with the same hour and minute but another day, month or year show that the whole
    // date and time is compared, not just the time of day. Likewise 9:11 has the right minute but
    // is an hour off.
    const Case cases[] = {
        {4, 3, 25, 10, 10, false, false}, {4, 3, 25, 10, 12, false, false}, {4, 3, 25, 10, 11, true, false},
        {4, 3, 25, 10, 12, true, false},  {4, 3, 25, 10, 9, false, true},   {4, 3, 25, 10, 13, false, true},
        {4, 3, 25, 9, 11, false, true},   {4, 3, 25, 11, 11, false, true},  {3, 3, 25, 10, 11, false, true},
        {5, 3, 25, 10, 11, false, true},  {4, 2, 25, 10, 11, false, true},  {4, 4, 25, 10, 11, false, true},
        {4, 3, 24, 10, 11, false, true},  {4, 3, 26, 10, 11, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month) + "." + std::to_string(c.year) + " " +
                     std::to_string(c.hour) + ":" + std::to_string(c.minute) + (c.fourDigits ? " yyyy" : ""));
        // A case that sets the clock leaves it changed for the next one, so every clock field the
        // table names is written again before each run.
        m_printer->Change([&](SimPrinterState& s) {
            s.day = c.day, s.month = c.month, s.year = c.year, s.hour = c.hour, s.minute = c.minute;
            s.fourDigitYear = c.fourDigits;
        });
        std::size_t before = m_printer->Printed().size();
        ASSERT_EQ(RunOne(NewRequest(), kDefaultRequestSalt).exitCode, 0);
        Lines printed = m_printer->Printed();
        EXPECT_EQ(printed.at(before), c.set ? "CLOCK|04-03-25 10:11:12" : "OPEN|");
    }
}

TEST_P(ReceiptTest, TheFallbackQrShowsThePrinterClockAsItWasSet) {
    // A printer without a QR text of its own, its clock an hour behind and answering a
    // four-digit year: the clock is set, and the answer shows it as the printer has it now.
    m_printer->Change([](SimPrinterState& s) {
        // The clock starts at 9:02. An answer built from the time read before the clock was set
        // would show 09:02, while the expected text has 10:11.
        s.qrWithoutStar = true;
        s.fourDigitYear = true;
        s.hour = 9;
        s.minute = 2;
    });
    BridgeRequestFields r = NewRequest();
    r[1] = "ZK0000001";
    BridgeRun run = RunOne(r, kDefaultRequestSalt);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(m_printer->Printed().front(), "CLOCK|04-03-25 10:11:12");
    EXPECT_EQ(run.out, Signature(r) + "~50000001*42*2025-03-04*10:11*12.50");
}

// Each test above runs once over a pseudo-terminal and once over TCP with the same expectations,
// so neither the printed receipt nor the answer may depend on the link.
INSTANTIATE_TEST_SUITE_P(Links, ReceiptTest, ::testing::Values(BridgeLink::Pty, BridgeLink::Tcp), LinkName);

}  // namespace
