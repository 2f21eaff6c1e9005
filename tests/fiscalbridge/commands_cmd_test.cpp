// The command set against the simulated printer: argument checks, the data text of each
// command, answer parsing, finishing a receipt left open and the print settings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fiscalbridge/bridge_settings.h"
#include "fiscalbridge/ofp_settings.h"
#include "fiscalbridge/ofp_state.h"
#include "platform/win/registry.h"
#include "tests/fiscalbridge/link_fixture.h"
#include "tests/support/printer_sim_fiscal.h"

namespace {

using testsupport::PrinterSim;
using testsupport::SimFiscalPrinter;
using testsupport::SimFrame;
using testsupport::SimReply;

// Each test scripts the printer in one of two ways: m_printer->Change edits the model's state,
// while Answer or SetHandler fixes what one command replies. LastData then gives the data text
// last sent for a command number.
class CommandTest : public linktest::SimulatedPrinterTest {
protected:
    void BeforeConnect() override { m_printer = std::make_unique<SimFiscalPrinter>(*m_sim); }
    // The order matters: the driver goes first, then the model built on *m_sim, then the base
    // fixture. The print mode is set through a static call, so it outlives the driver; left at
    // 0x09, it would make the next test's non-fiscal open append ";1".
    void TearDown() override {
        m_driver.reset();
        m_printer.reset();
        COfpDriver::SetPrintMode(0);
        SimulatedPrinterTest::TearDown();
    }

    std::unique_ptr<SimFiscalPrinter> m_printer;
};

// Return code 257 means that the driver itself refused an argument. The test needs no printer
// state because no call may get as far as a frame.
TEST_F(CommandTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
    COfpDriver& d = *m_driver;
    const double kNaN = std::nan("");
    std::string a, b;
    double subtotal = 0;
    // Each entry spoils one argument, so a 257 can be laid to that check. The three year cases
    // belong together: SetDateTime takes two digits, so 25 passes while 100 and 2000 do not. The
    // lambdas capture locals by reference and must run inside this test.
    const std::vector<std::function<int()>> calls = {
        [&] { return d.ReadOperator(0, a, b); },
        [&] { return d.ReadOperator(21, a, b); },
        [&] { return d.ProgramOperator(21, "x", "1"); },
        [&] { return d.OpenFiscalReceipt(0, "1", 0, 0); },
        [&] { return d.SellItem("x", 1, 1.0, 1000000.0); },
        [&] { return d.SellItem("x", 1, 100000000.0, 1.0); },
        [&] { return d.SellItem("x", 1, -100000000.0, 1.0); },
        [&] { return d.SellItem("x", 1, 1.0, -1.0); },
        [&] { return d.SellItem("x", 1, 1.0, 1.0, 1000.0); },
        [&] { return d.SellItemEx(8, "x", 1, 1.0, 1.0); },
        [&] { return d.SellItemEx(4, "x", 1, 1.0, 1.5, 0, 4); },  // fraction needs a whole quantity
        [&] { return d.SellItemEx(4, "x", 1, 1.0, 3.0, 0, 0); },  // and a denominator
        [&] { return d.SetDateTime(0, 1, 25, 0, 0, 0); },
        [&] { return d.SetDateTime(32, 1, 25, 0, 0, 0); },
        [&] { return d.SetDateTime(1, 13, 25, 0, 0, 0); },
        [&] { return d.SetDateTime(1, 1, 100, 0, 0, 0); },
        [&] { return d.SetDateTime(1, 1, 2000, 0, 0, 0); },
        [&] { return d.SetDateTime(1, 1, 25, 24, 0, 0); },
        [&] { return d.SetDateTime(1, 1, 25, 0, 60, 0); },
        [&] { return d.SetDateTime(1, 1, 25, 0, 0, 60); },
        [&] { return d.Payment(10, 0, 1.0); },
        [&] { return d.Payment(0, 0, -2.0); },
        [&] { return d.PaymentEx(0, 0, 10000000000.0, 0, false); },
        [&] { return d.ApplyDiscount(&subtotal, 4, 1000.0); },
        [&] { return d.ApplyDiscount(&subtotal, 0, 10000000000.0); },
        [&] { return d.CashInOut(1, "1", 10, 1.0); },
        [&] { return d.PrintReport(0x76, 'Q'); },
        // NaN fails every comparison, so each range check must refuse it.
        [&] { return d.SellItem("x", 1, kNaN, 1.0); },
        [&] { return d.SellItem("x", 1, 1.0, kNaN); },
        [&] { return d.SellItem("x", 1, 1.0, 1.0, kNaN); },
        [&] { return d.SellToDepartment("x", 1, kNaN, 1.0); },
        [&] { return d.SellArticle(1, 1, nullptr, kNaN); },
        [&] { return d.Payment(0, 0, kNaN); },
        [&] { return d.PaymentEx(0, 0, kNaN, 0, false); },
        [&] { return d.ApplyDiscount(&subtotal, 0, kNaN); },
        [&] { return d.ApplyDiscount(&subtotal, 4, kNaN); },
        [&] { return d.CashInOut(1, "1", 0, kNaN); },
    };
    // The lambdas have no names, so the index, counted from 0, is what identifies a failing entry.
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), 257) << "call " << i;
    // Checked once after the whole list: a single frame from any of the calls would show here.
    EXPECT_TRUE(m_sim->Frames().empty());
}

// The steps share one printer state, so their order counts: sales need the receipt opened above
// them, the close follows the payments, and the storno receipt opens only after that close. Where
// a return value is not checked, only the text sent matters.
TEST_F(CommandTest, DataTextOfEachCommand) {
    COfpDriver& d = *m_driver;
    m_printer->Change([](testsupport::SimPrinterState& s) { s.operatorPassword = "123456"; });

    EXPECT_EQ(d.SetDateTime(4, 3, 25, 9, 5, 7), 0);
    EXPECT_EQ(LastData(0x48), "04-03-25 09:05:07");
    // The name is cut to 20 characters and the password to 6, which leaves "123456", the password
    // the receipts below are opened with.
    EXPECT_EQ(d.ProgramOperator(1, "A name much longer than twenty", "12345678"), 0);
    EXPECT_EQ(LastData(0x4A), "1;A name much longer t;123456");
    EXPECT_EQ(d.OpenFiscalReceipt(1, "123456", 1, 0, "USN"), 0);
    EXPECT_EQ(LastData(0x30), "1;123456;1;0;2$USN                     ");

    // Price comes before quantity: 1.5 becomes 0000001.50 and 2.0 becomes 000002.000, both ten
    // characters wide. The name is cut or padded to exactly 36, so the fields after it keep their
    // positions.
    EXPECT_EQ(d.SellItem("A forty character name, cut at thirty-six!", 1, 1.5, 2.0), 0);
    EXPECT_EQ(LastData(0x31), "A forty character name, cut at thirt;1;0000001.50*000002.000");
    // From 10,000,000 the price loses its decimals: 10000000.00 would take eleven characters where
    // the field has ten.
    EXPECT_EQ(d.SellItem("Tea", 0, 10000000.0, 0.5), 0);
    EXPECT_EQ(LastData(0x31), "Tea" + std::string(33, ' ') + ";0;10000000*000000.500");
    EXPECT_EQ(d.SellItem("Tea", 'B', 1.0, 1.0, 10.0), 157 == 0 ? 1 : 9);  // group B: the printer refuses it
    // LastData shows what was sent, not what was accepted, so the text of a refused sale can still
    // be compared. A percentage follows a comma.
    EXPECT_EQ(LastData(0x31), "Tea" + std::string(33, ' ') + ";B;0000001.00*000001.000,010.00%");
    // With mode 1 the last argument is an amount of money: 1.5 goes out after a colon as
    // 0000001.50, not after a comma as a percentage.
    EXPECT_EQ(d.SellItemEx(1, "Tea", 2, 1.0, 1.0, 1.5), 0);
    EXPECT_EQ(LastData(0x31), "Tea" + std::string(33, ' ') + ";2;0000001.00*000001.000:0000001.50");
    // The minus sign takes one of the ten places, so 1.5 is written -000001.50 and the field keeps
    // its width.
    d.VoidItem("Tea", 2, 1.5, 1.0);
    EXPECT_EQ(LastData(0x3C), "Tea" + std::string(33, ' ') + ";2;-000001.50*000001.000");
    // Mode 4 goes out under another command, 0x3D, and writes the quantity as a fraction: 3.0 with
    // denominator 4 gives 3/4. That is why the refusal test rejects a quantity of 1.5 or a
    // denominator of 0 in this mode.
    d.SellItemEx(4, "Tea", 2, 1.0, 3.0, 0, 4);
    EXPECT_EQ(LastData(0x3D), "Tea" + std::string(33, ' ') + ";2;0000001.00*3/4");

    double subtotal = 0;
    // The kind reads as bits in these three calls: 1 sets the first digit, 2 the second, and 4
    // makes the value a percentage. So 1 gives "1;0" with an amount, 4 gives "0;0" with a
    // percentage and 3 gives "1;1". A value of zero is left out altogether.
    EXPECT_EQ(d.ApplyDiscount(&subtotal, 1, -0.3), 0);
    EXPECT_EQ(LastData(0x33), "1;0:-000000.30");
    d.ApplyDiscount(&subtotal, 4, 5.0);
    EXPECT_EQ(LastData(0x33), "0;0,  5.00%");
    d.ApplyDiscount(&subtotal, 3, 0.0);
    EXPECT_EQ(LastData(0x33), "1;1");

    // All three alignments fill 34 characters. Centring "mid" leaves 31 spaces, and the odd one
    // goes to the right: 15 before, 16 after.
    d.PrintFreeText("left", 0);
    EXPECT_EQ(LastData(0x37), "left" + std::string(30, ' '));
    d.PrintFreeText("right", 1);
    EXPECT_EQ(LastData(0x37), std::string(29, ' ') + "right");
    d.PrintFreeText("mid", 2);
    EXPECT_EQ(LastData(0x37), std::string(15, ' ') + "mid" + std::string(16, ' '));

    // An amount of -1.0 is a special value that sends "-" in place of a sum; other negatives such
    // as -2.0 are refused with 257.
    d.Payment(1, 1, -1.0);
    EXPECT_EQ(LastData(0x35), "1;1;-");
    d.PaymentEx(2, 0, 5.0, 3, false);
    EXPECT_EQ(LastData(0x35), "2;0;0000005.00;3");
    // With the last flag true, a quotation mark replaces the amount, and both the 5.0 and the 3
    // are dropped.
    d.PaymentEx(2, 0, 5.0, 3, true);
    EXPECT_EQ(LastData(0x35), "2;0;\"");
    EXPECT_EQ(d.CloseFiscalReceipt(), 0);

    // The reason 5 goes out as 0, whereas the 2 used further down is sent as it is. A null last
    // argument leaves its field out.
    EXPECT_EQ(d.OpenStornoReceipt(1, "123456", 0, 0, 5, 12, "2025-03-01", "FM1", nullptr), 0);
    EXPECT_EQ(LastData(0x30), "1;123456;0;0;B;0;12;2025-03-01    ;FM1     ");
    EXPECT_EQ(d.CancelReceipt(), 0);
    // Empty date and memory number still go out as blanks of full width, so the fields after them
    // do not shift.
    d.OpenStornoReceipt(1, "123456", 0, 1, 2, 7, "", "", "USN");
    EXPECT_EQ(LastData(0x30), "1;123456;0;1;B;2;7;              ;        ;USN                     ");
}

// Code 262 marks an answer that arrived but could not be parsed, as distinct from 257 for a bad
// argument.
TEST_F(CommandTest, AnswersAreParsedOrRefused) {
    COfpDriver& d = *m_driver;
    std::string serial, fm;
    Answer(0x60, " ZK123 ;  FM0000001234567;");
    EXPECT_EQ(d.ReadSerialAndFmNumbers(serial, fm), 0);
    EXPECT_EQ(serial, "ZK123");
    EXPECT_EQ(fm, "FM00000012");  // the 12 characters after ";", trimmed
    Answer(0x60, "no separator");
    EXPECT_EQ(d.ReadSerialAndFmNumbers(serial, fm), 262);
    // Thirteen characters stand before the separator here, and the answer is refused although it
    // has one.
    Answer(0x60, "SERIAL4567890;FM");
    EXPECT_EQ(d.ReadSerialAndFmNumbers(serial, fm), 262);

    unsigned day = 0, month = 0, year = 0, hour = 0, minute = 0;
    // The minutes are missing, so the whole answer is refused instead of being read in part.
    Answer(0x68, "04-03-25 10");
    EXPECT_EQ(d.ReadDateTime(day, month, year, hour, minute), 262);
    Answer(0x68, "04-03-25 10:07");
    EXPECT_EQ(d.ReadDateTime(day, month, year, hour, minute), 0);
    EXPECT_EQ(minute, 7u);

    std::string name, password;
    Answer(0x6A, "12;Operator twelve     ;pw12  ");
    EXPECT_EQ(d.ReadOperator(12, name, password), 0);
    EXPECT_EQ(name, "Operator twelve");
    EXPECT_EQ(password, "pw12");

    std::string qr;
    Answer(0x72, "no star here");
    EXPECT_EQ(d.ReadQrData(qr), 262);
    Answer(0x72, "  " + std::string(58, 'Q') + "*tail beyond sixty");
    EXPECT_EQ(d.ReadQrData(qr), 0);
    EXPECT_EQ(qr, std::string(58, 'Q'));  // sixty characters, then trimmed
    // The QR read and the receipt info below share command 0x72; the "B" in the data marks the QR
    // request.
    EXPECT_EQ(LastData(0x72), "B");

    COfpDriver::ReceiptInfo info;
    // A lone "0" is a complete answer meaning that no receipt is open. The short answer starting
    // with 1 further down is refused, because an open receipt must bring its other fields.
    Answer(0x72, "0");
    EXPECT_EQ(d.ReadCurrentReceiptInfo(info), 0);
    EXPECT_EQ(info.state, 0u);
    // The leading 1 gives bit 1, and the seven flags after the three amounts give bits 2 to 128 in
    // order: 1;0;0;1;0;0;1 sets 2, 16 and 128. The receipt number is the last field.
    Answer(0x72, "1;2;1.00;2.00;3.00;1;0;0;1;0;0;1;4.00;0;5.00;6.00;7.00;8.00;9.00;57");
    EXPECT_EQ(d.ReadCurrentReceiptInfo(info), 0);
    EXPECT_EQ(info.state, 1u | 2u | 16u | 128u);
    EXPECT_EQ(info.receiptNumber, 57u);
    Answer(0x72, "1;2;1.00");
    EXPECT_EQ(d.ReadCurrentReceiptInfo(info), 262);

    double subtotal = 0;
    Answer(0x33, "nothing");
    EXPECT_EQ(d.ApplyDiscount(&subtotal, 0, 0.0), 262);
}

// The cases run on one printer, and Printed() keeps growing, so later checks look only at its end.
TEST_F(CommandTest, FinishOpenReceipt) {
    COfpDriver& d = *m_driver;
    // Nothing open: nothing to do.
    EXPECT_EQ(d.FinishOpenReceipt(0), 0);
    EXPECT_TRUE(m_printer->Printed().empty());

    // A non-fiscal receipt is closed.
    m_printer->Change([](testsupport::SimPrinterState& s) { s.nonFiscalOpen = true; });
    EXPECT_EQ(d.FinishOpenReceipt(0), 0);
    EXPECT_EQ(m_printer->Printed(), std::vector<std::string>{"NONFISCALCLOSE"});

    // With the flag set an open fiscal receipt is paid in cash and closed.
    m_printer->Change([](testsupport::SimPrinterState& s) {
        s.fiscalOpen = true;
        // Puts 4.00 in tax group 2, so the receipt has a sum to pay.
        s.groupCents[2] = 400;
    });
    EXPECT_EQ(d.FinishOpenReceipt(1), 0);
    EXPECT_EQ(m_printer->Printed().back(), "CASHCLOSE");

    // The cancel refused and nothing to void: paid with the smallest amount and closed.
    m_printer->Change([](testsupport::SimPrinterState& s) {
        s.fiscalOpen = true;
        s.refusesCancel = true;
    });
    EXPECT_EQ(d.FinishOpenReceipt(0), 0);
    std::vector<std::string> printed = m_printer->Printed();
    EXPECT_EQ(std::vector<std::string>(printed.end() - 2, printed.end()),
              (std::vector<std::string>{"PAY|0;0;\"", "CLOSE"}));

    // A failing status read is returned.
    m_printer->Change([](testsupport::SimPrinterState& s) { s.failWith[0x20] = 0x31; });
    // The error answered to command 0x20 comes back unchanged: without the status the driver
    // cannot tell which receipt is open.
    EXPECT_EQ(d.FinishOpenReceipt(0), 0x31);
}

TEST_F(CommandTest, LineWidthAndPrintMode) {
    COfpDriver& d = *m_driver;
    m_printer->Change([](testsupport::SimPrinterState& s) { s.fiscalOpen = true; });
    win::RegWriteDword(HKEY_LOCAL_MACHINE, kOfpLibKey, "FPLineWidth", 48);
    d.PrintFreeText("x", 1);
    EXPECT_EQ(LastData(0x37), std::string(43, ' ') + "x");  // 48 - 4
    // Read at every use; a width that no frame could carry is bounded.
    win::RegWriteDword(HKEY_LOCAL_MACHINE, kOfpLibKey, "FPLineWidth", 100000);
    EXPECT_EQ(d.PrintFreeText("x", 0), 0);
    EXPECT_EQ(LastData(0x37).size(), ofp::kMaxData);

    // The reply holds 31 characters after the separator, yet the width expected is 30: the closing
    // E is not counted.
    m_sim->SetHandler(0x69, [](const SimFrame& f) { return SimReply::Data(f.data + ";" + std::string(30, 'L') + "E"); });
    EXPECT_EQ(d.SetLineWidth(0), 0);  // the width of a header line as the printer has it
    DWORD width = 0;
    win::RegReadDword(HKEY_LOCAL_MACHINE, kOfpLibKey, "FPLineWidth", width);
    EXPECT_EQ(width, 30u);
    // A width of 5 is not refused but raised to 16 before it is stored.
    EXPECT_EQ(d.SetLineWidth(5), 0);
    win::RegReadDword(HKEY_LOCAL_MACHINE, kOfpLibKey, "FPLineWidth", width);
    EXPECT_EQ(width, 16u);

    // PrintMode: the non-fiscal open appends ";1" with 0x08 and 0x01; 0x10 makes the close
    // commands drop the held value; bit 0x40000000 stores the value.
    COfpDriver::SetPrintMode(0x09);
    m_printer->Change([](testsupport::SimPrinterState& s) { s.fiscalOpen = false; });
    m_sim->SetHandler(0x2E, [](const SimFrame&) { return SimReply::Data("1"); });
    d.OpenNonFiscalReceipt(1, "0000");
    EXPECT_EQ(LastData(0x2E), "1;0000  ;0;1");
    // The call returns 0x09, equal to the mode held before it. Neither the storing bit nor 0x10
    // reaches the registry, which holds 0x09.
    EXPECT_EQ(COfpDriver::SetPrintMode(0x40000000u | 0x80000000u | 0x19u), 0x09u);
    DWORD stored = 0;
    EXPECT_EQ(win::RegReadDword(HKEY_LOCAL_MACHINE, kOfpLibKey, "PrintMode", stored), ERROR_SUCCESS);
    EXPECT_EQ(stored, 0x09u);
    d.CloseNonFiscalReceipt();
    // The close cleared the held mode because 0x10 was set.
    EXPECT_EQ(COfpDriver::GetPrintMode(), 0u);
}

TEST_F(CommandTest, FamilyDataTexts) {
    COfpDriver& d = *m_driver;
    const double rates[3] = {20, 9, 0};
    struct Case {
        std::function<int()> call;
        int cmd;
        std::string data;
    };
    // Numbers are padded to the width of their field, so parameter 12 becomes 0012, and each
    // character of "1010" becomes a field of its own. Display text is preceded by its length, 02
    // for "Hi". Report dates keep two year digits, so 2025 and 25 both end in 25.
    const Case cases[] = {
        {[&] { return d.SimpleCommand(0x2B); }, 0x2B, ""},
        {[&] { return d.PrintHeaderText(0x25, "Header"); }, 0x25, "Header" + std::string(14, ' ')},
        {[&] { return d.SetCodePageDigit(7); }, 0x23, "7"},
        {[&] { return d.PaperCommand("2"); }, 0x2A, "B"},
        {[&] { return d.OpenNonFiscalReceipt(3, "pw", true); }, 0x2E, "3;pw    ;J"},
        {[&] { return d.CashInOut(1, "pw", 0, 12.5); }, 0x3B, "1;pw    ;0;0000012.50$0"},
        {[&] { return d.SubtotalDiscount(0x10 | 0x02 | 0x04, 5); }, 0x3E, "2;1,  5.00%"},
        {[&] { return d.SetTaxRates("pw", rates, 3); }, 0x42, "pw    ;20.00%;9.00%;0.00%"},
        {[&] { return d.SetParameters(12, "1010"); }, 0x45, "0012;1;0;1;0"},
        {[&] { return d.ProgramDepartment(5, "Bread", '2'); }, 0x47, "05;Bread               ;2"},
        {[&] { return d.ProgramHeaderLine(1, "Shop"); }, 0x49, "1;Shop" + std::string(34, ' ')},
        {[&] { return d.SetSerialNumbers("AB", "12"); }, 0x50, "        AB;        12"},
        {[&] { return d.DisplayCommand('P', "Hi", 1); }, 0x51, "P;1;02;Hi"},
        {[&] { return d.SetMode(2, "pw"); }, 0x57, "2;pw    "},
        {[&] { return d.PrintReport(0x76, 'Z'); }, 0x76, "Z"},
        {[&] { return d.PrintOperatorReport('X', 4); }, 0x7D, "X;4"},
        {[&] { return d.PrintFmReportByNumber(false, 1, 25); }, 0x79, "0001;0025"},
        {[&] { return d.PrintFmReportByDate(true, 1, 2, 2025, 3, 4, 25); }, 0x7A, "010225;030425"},
        {[&] { return d.PrintJournalReport(); }, 0x7C, "E"},
    };
    for (const Case& c : cases) {
        // The return value is dropped on purpose: the model may refuse a command in this state,
        // and only the text sent is compared.
        c.call();
        EXPECT_EQ(LastData(c.cmd), c.data) << std::hex << c.cmd;
    }
}

TEST_F(CommandTest, FixedPositionReadsAndFileTransfers) {
    COfpDriver& d = *m_driver;
    COfpDriver::DepartmentInfo dep;
    Answer(0x67, "05;Bread               ;2;123.45;7.000");
    EXPECT_EQ(d.ReadDepartment(5, dep), 0);
    EXPECT_EQ(LastData(0x67), "05");
    EXPECT_EQ(dep.name, "Bread");
    EXPECT_EQ(dep.taxGroup, '2');
    EXPECT_DOUBLE_EQ(dep.turnover, 123.45);
    // Fields absent from the answer get fixed defaults: 0xFFFF for the report number and 2000 for
    // the year.
    EXPECT_EQ(dep.reportNumber, 0xFFFF);  // no date in a short answer
    EXPECT_EQ(dep.year, 2000u);
    EXPECT_EQ(d.ReadDepartment(100, dep), 257);

    std::string text;
    Answer(0x74, "12;second;third");
    EXPECT_EQ(d.ReadSecondText(text), 0);
    EXPECT_EQ(text, "second");

    // Files: a missing one, and one that is no bitmap or lies about its size.
    EXPECT_EQ(d.SendLogo("/nonexistent/logo.bmp"), 257);
    EXPECT_EQ(d.SendLogo("logo.bmp", 10), 257);
    std::FILE* f = std::fopen("logo.bmp", "wb");
    std::fwrite("BM\x10\0\0\0abcdefghij", 1, 16, f);
    std::fclose(f);
    // A bitmap stores its file size in the four bytes after "BM", lowest byte first. Here they
    // claim 0x99, or 153 bytes, while the file has 16, hence 264 and not the 257 of a file that
    // cannot be opened.
    f = std::fopen("fake.bmp", "wb");
    std::fwrite("BM\x99\0\0\0abcdefghij", 1, 16, f);
    std::fclose(f);
    EXPECT_EQ(d.SendLogo("fake.bmp"), 264);
    // The two frames are the successful ReadDepartment and ReadSecondText; department 100 and the
    // logos added none.
    EXPECT_EQ(m_sim->Frames().size(), 2u);  // nothing more went out
    EXPECT_EQ(d.ReadJournalToFile(""), 257);
    EXPECT_EQ(d.ReadJournalToFile("/nonexistent/dir/journal.txt"), 257);
    EXPECT_EQ(d.ControlText(std::string(249, 'x').c_str()), 257);
    EXPECT_EQ(d.ControlCommand("S5"), 257);
}

}  // namespace
