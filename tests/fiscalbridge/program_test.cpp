/*
 * Checks the request parser with direct calls, then runs the whole program against a simulated
 * printer. A request is a row of texts joined by "~" and closed by an MD5 signature; the program
 * tests frame it with a length, feed it to standard input and judge the exit code, standard
 * output, the log and what the printer recorded. Field numbers in the tables are zero-based
 * positions in that row. Within one test the simulated printer, the log and the registry outlive
 * each run, so later steps build on earlier ones unless they reset that state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fiscalbridge/bridge_request.h"
#include "fiscalbridge/bridge_settings.h"
#include "fiscalbridge/ofp_errors.h"
#include "platform/win/registry.h"
#include "tests/support/printer_sim_fixture.h"

namespace {

using namespace testsupport;
using Lines = std::vector<std::string>;

// The two salts differ so that a mix-up shows: this one is hashed after the fields to sign the
// request, the other after the request signature to form the answer.
const char kReqSalt[] = "abcdef";
const char kRespSalt[] = "uvwxyz";

// A body with its signature appended the way a caller computes it.
std::string Signed(const std::string& fields) { return fields + "~" + Md5Hex(fields + kReqSalt); }

// The case of the digits matters because signatures are compared as text: a digest in capitals is
// refused further down.
TEST(BridgeRequestTest, Md5HexIsLowerCase) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

// Every value differs from its neighbours where it can, so a field read from the wrong position
// fails its own check.
TEST(BridgeRequestTest, FieldsAndSignature) {
    std::string fields =
        "2~SN123~USN-1~-12.50~0~10.0.0.5~4999~secret~2~77~2025-03-04 10:11~FM000001~x~2025~3~4~10~11~12~Item~"
        "^_!1\t2\tA\n~3~2~Operator Name~0";
    BridgeRequest r = ParseBridgeRequest(Signed(fields), kReqSalt, kRespSalt);
    EXPECT_EQ(r.command, 2);
    EXPECT_EQ(r.serialNumber, "SN123");
    EXPECT_EQ(r.uniqueSaleNumber, "USN-1");
    EXPECT_DOUBLE_EQ(r.totalAmount, -12.5);
    EXPECT_EQ(r.logFlag, 0);
    EXPECT_EQ(r.printerIp, "10.0.0.5");
    EXPECT_EQ(r.printerPort, "4999");
    // The parser adds the line feed itself: field 7 holds just "secret".
    EXPECT_EQ(r.lanPassword, "secret\n");
    EXPECT_EQ(r.stornoReason, 2);
    EXPECT_EQ(r.origReceiptNumber, 77);
    EXPECT_EQ(r.origReceiptDateTime, "2025-03-04 10:11");
    EXPECT_EQ(r.origFmNumber, "FM000001");
    EXPECT_EQ(r.operYear, 2025);
    EXPECT_EQ(r.operSecond, 12);
    EXPECT_EQ(r.itemName, "Item");
    EXPECT_EQ(r.itemText, "^_!1\t2\tA\n");
    EXPECT_EQ(r.paymentType, 3);
    EXPECT_EQ(r.vatGroup, 2);
    EXPECT_EQ(r.operatorName, "Operator Name");
    // The parser recomputes this from the text before the last "~" plus the request salt. The two
    // checks below build on it, so a mismatch stops the test here.
    ASSERT_EQ(r.requestSignature, Md5Hex(fields + kReqSalt));
    EXPECT_EQ(r.signature, r.requestSignature);
    EXPECT_EQ(r.responseSignature, Md5Hex(r.requestSignature + kRespSalt));
}

// An empty response signature is how the parser reports a request whose signature did not match;
// it does not fail in any other way.
TEST(BridgeRequestTest, WrongOrMissingSignatureLeavesTheResponseEmpty) {
    std::string fields = "1~0~0~1.00~1~0~0~0~1~0~0~0~0~2025~1~1~1~1~1~0~0~0~1~0~0";
    std::string good = Signed(fields);
    std::string upper = good;
    // Only the 32 digest characters at the end are raised. The fields stay as signed, so nothing
    // but the letter case can cause the refusal.
    for (std::size_t i = upper.size() - 32; i < upper.size(); ++i) upper[i] = static_cast<char>(toupper(upper[i]));
    std::string otherSalt = fields + "~" + Md5Hex(fields + "zzzzzz");
    EXPECT_FALSE(ParseBridgeRequest(good, kReqSalt, kRespSalt).responseSignature.empty());
    EXPECT_TRUE(ParseBridgeRequest(upper, kReqSalt, kRespSalt).responseSignature.empty());
    EXPECT_TRUE(ParseBridgeRequest(otherSalt, kReqSalt, kRespSalt).responseSignature.empty());
    // Too short for a signature: nothing is computed, nothing can match.
    BridgeRequest shortOne = ParseBridgeRequest("1~2~3", kReqSalt, kRespSalt);
    EXPECT_TRUE(shortOne.requestSignature.empty());
    EXPECT_TRUE(shortOne.responseSignature.empty());
}

// The long run of letters sits in field 20, the item text, which has no length limit.
TEST(BridgeRequestTest, SignatureCoversTheWholeOfALongBody) {
    // Two bodies that differ only beyond 65,536 bytes must not share a signature.
    const std::string head = "2~0~0~1.00~1~0~0~0~1~0~0~0~0~2025~1~1~1~1~1~0~";
    // The two bodies have equal length and part only at the 70,000th letter of the item text, well
    // beyond the 65,536 mark.
    std::string a = head + std::string(70000, 'a') + "~0~1~0~0";
    std::string b = head + std::string(69999, 'a') + "b~0~1~0~0";
    EXPECT_NE(ParseBridgeRequest(Signed(a), kReqSalt, kRespSalt).requestSignature,
              ParseBridgeRequest(Signed(b), kReqSalt, kRespSalt).requestSignature);
    // Differing hashes alone would not prove the right range was hashed. This match with a digest
    // computed over the full text does.
    EXPECT_FALSE(ParseBridgeRequest(Signed(a), kReqSalt, kRespSalt).responseSignature.empty());
}

// Neighbouring separators count as one, so a field left empty moves all later ones down by one.
// That is why the sample bodies send "0" for a value that is absent.
TEST(BridgeRequestTest, EmptyFieldsCollapseAndShortTextsCountAsAbsent) {
    BridgeRequest r = ParseBridgeRequest("1~~5", kReqSalt, kRespSalt);
    EXPECT_EQ(r.command, 1);
    EXPECT_EQ(r.serialNumber, "");  // "5" is field 1 but one character counts as absent
    // Leading separators are skipped, which makes "7" field 0 and "AB" field 1; the trailing one
    // adds no field.
    r = ParseBridgeRequest("~~7~~AB~", kReqSalt, kRespSalt);
    EXPECT_EQ(r.command, 7);
    EXPECT_EQ(r.serialNumber, "AB");
    // The refund reason keeps its low 8 bits.
    r = ParseBridgeRequest("1~0~0~1~1~0~0~0~300~12", kReqSalt, kRespSalt);
    // 300 is 256 + 44, so 44 remains and the value is not reported as bad.
    EXPECT_EQ(r.stornoReason, 300 & 0xFF);
    EXPECT_EQ(r.origReceiptNumber, 12);
    // -1 means that no field is bad. The body stops after field 9, so fields that are not there do
    // not count as bad either.
    EXPECT_EQ(r.badField, -1);
    // A zero byte ends the text.
    r = ParseBridgeRequest(std::string("3~SERIAL\0~more", 15), kReqSalt, kRespSalt);
    // The explicit length carries the zero byte into the string, where a plain literal would end
    // at it. Field 1 stops at that byte and "more" never becomes field 2.
    EXPECT_EQ(r.serialNumber, "SERIAL");
    EXPECT_EQ(r.uniqueSaleNumber, "");
}

TEST(BridgeRequestTest, NumbersArePlainDecimalText) {
    struct Case {
        std::string text;
        bool decimal;  // taken as a decimal number
        bool integer;  // taken as an integer
        // The expected result for whichever parser accepts the text; unused when both refuse it.
        double value;
    };
    // One digit on either side of the point is enough, so "5." and ".25" pass and "." does not. A
    // point rules out an integer. Twenty nines fit a double as 1e20 but exceed a 64-bit integer,
    // while 400 nines exceed even a double.
    const Case cases[] = {
        {"12.50", true, false, 12.5}, {"-7.5", true, false, -7.5}, {"+3", true, true, 3}, {"0", true, true, 0},
        {"5.", true, false, 5}, {".25", true, false, 0.25}, {"-12", true, true, -12},
        {"nan", false, false, 0}, {"inf", false, false, 0}, {"-inf", false, false, 0}, {"0x1p4", false, false, 0},
        {"0x10", false, false, 0}, {"1e3", false, false, 0}, {"12,50", false, false, 0}, {" 12", false, false, 0},
        {"12 ", false, false, 0}, {"12abc", false, false, 0}, {"1.2.3", false, false, 0}, {"-", false, false, 0},
        {".", false, false, 0}, {"", false, false, 0}, {"--1", false, false, 0},
        {std::string(400, '9'), false, false, 0}, {"99999999999999999999", true, false, 1e20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -42, so a parser that reports success without storing a result is caught.
        double d = -42;
        long l = -42;
        EXPECT_EQ(ParsePlainDecimal(c.text, &d), c.decimal);
        if (c.decimal) {
            EXPECT_DOUBLE_EQ(d, c.value);
        }
        EXPECT_EQ(ParsePlainInteger(c.text, &l), c.integer);
        if (c.integer) {
            EXPECT_EQ(l, static_cast<long>(c.value));
        }
    }

    // The request names its first bad field: a number field, the total out of range, a
    // payment type the printer does not know, a line list with a bad quantity or price.
    const std::string base[] = {"2", "0", "0", "12.50", "1", "0", "0", "0", "1", "0", "0", "0", "0", "2025",
                                "3", "4", "10", "11", "12", "0", "0", "0", "1", "0", "0"};
    // Each pair is a field number and the text put there. 100000000 is one above the largest total
    // served, and 4294967295 would turn into -1 if cut to a signed 32-bit value. In the last row
    // the first line has no price, so the next TAB lies in the second line and the text before it
    // is not a number.
    const std::pair<std::size_t, std::string> bad[] = {
        {0, "x"}, {3, "nan"}, {3, "100000000"}, {3, "-100000000.5"}, {4, "1x"}, {9, "12abc"}, {13, "2025.0"},
        {21, "-1"}, {21, "10"}, {21, "4294967295"}, {22, "0x1"}, {20, "^_!1\tnan\tA\n"}, {20, "^_!1e2\t1\tA\n"},
        {20, "^_!1\tName\n2\t3\tB\n"},
    };
    for (const auto& [field, value] : bad) {
        SCOPED_TRACE(value);
        std::string body;
        // One field at a time is replaced in an otherwise good body. The bodies carry no
        // signature: bad fields are reported whether or not the signature matches.
        for (std::size_t i = 0; i < 25; ++i) body += (i ? "~" : "") + (i == field ? value : base[i]);
        EXPECT_EQ(ParseBridgeRequest(body, kReqSalt, kRespSalt).badField, static_cast<int>(field));
    }
}

TEST(BridgeRequestTest, LineListIsReadInOnePassAsTheCallerWritesIt) {
    std::vector<SaleLine> lines;
    // The unfinished third line does not make the call fail; the result is still true.
    ASSERT_TRUE(ParseLineList("^_!2\t3.10\tApples\n-1\t5\tB\tC\n4\t1\tno end", &lines));
    ASSERT_EQ(lines.size(), 2u);  // the line without its LF is dropped
    EXPECT_EQ(lines[0].quantity, 2);
    // Compared exactly: the parsed price must be the same double the compiler makes of 3.1.
    EXPECT_EQ(lines[0].price, 3.1);
    EXPECT_EQ(lines[0].name, "Apples");
    EXPECT_EQ(lines[1].quantity, -1);
    EXPECT_EQ(lines[1].price, 5);
    EXPECT_EQ(lines[1].name, "B\tC");  // a TAB inside the name stays
    // The same vector is passed again and must hold only the new line, so each call replaces the
    // earlier contents.
    ASSERT_TRUE(ParseLineList("^_!7\tno price\n", &lines));
    ASSERT_EQ(lines.size(), 1u);  // no second TAB: price 0
    EXPECT_EQ(lines[0].price, 0);
    EXPECT_EQ(lines[0].name, "no price");
    // Not a line list, or nothing after the mark.
    EXPECT_TRUE(ParseLineList("^_!", &lines));
    EXPECT_TRUE(lines.empty());
    // Text without the leading mark is plain item text. It gives an empty list and still succeeds,
    // and its "1e3" is not judged as a number.
    EXPECT_TRUE(ParseLineList("free\ttext 1e3\n", &lines));
    EXPECT_TRUE(lines.empty());
}

TEST(BridgeRequestTest, HostileBodiesParseWithoutHarm) {
    // Covers no fields at all, separators only, numbers too large for their type, zero bytes,
    // bytes above 0x7F and printf conversions. None of them ends in a valid signature.
    const std::string bodies[] = {
        "", "~", std::string(5000, '~'), "1e400~0~0~1e400~99999999999999999999~" + std::string(3000, '9'),
        std::string("\0\0\0", 3), "-~-~-~-~-~-~-~-~-~-~-~-~-~-~-~-~-~-~-~-~-~-~-~-~-~-~-~-~-",
        std::string(40, '\xFF') + "~" + std::string(40, '\x80'), "2~\t\r\n~%s%n%x~0x10~nan~inf",
    };
    for (const std::string& body : bodies) {
        BridgeRequest r = ParseBridgeRequest(body, kReqSalt, kRespSalt);
        EXPECT_LE(r.serialNumber.size(), kFieldBuffer - 1);
        EXPECT_TRUE(r.responseSignature.empty());
    }
    // Random bytes, including every separator and NUL.
    unsigned seed = 12345;
    // The generator starts from a fixed seed, so a failing round repeats exactly. Lengths run from
    // 1 to 1394 bytes, on both sides of the 32 characters a signature takes.
    for (int round = 0; round < 200; ++round) {
        std::string body(1 + round * 7, '\0');
        for (char& c : body) {
            seed = seed * 1103515245u + 12345u;
            // About one byte in five becomes a separator, which gives many short fields instead of
            // one long one.
            c = static_cast<char>((seed >> 16) % 5 == 0 ? '~' : (seed >> 8));
        }
        // The result is dropped on purpose: the check is that the call returns.
        ParseBridgeRequest(body, kReqSalt, kRespSalt);
    }
}

TEST(BridgeRequestTest, FieldsAreCutToTheirBuffers) {
    std::string longText(2000, 'N');
    // The long text goes into fields 1, 2, 10, 11, 19, 20 and 23. Since field 20 arrives whole,
    // the cut-off rest of an earlier field is discarded and does not spill into the next one.
    std::string body = "2~" + longText + "~" + longText + "~1~1~0~0~0~1~1~" + longText + "~" + longText + "~0~2025~1~1~1~1~1~" +
                       longText + "~" + longText + "~0~1~" + longText;
    BridgeRequest r = ParseBridgeRequest(body, kReqSalt, kRespSalt);
    EXPECT_EQ(r.serialNumber.size(), kFieldBuffer - 1);
    EXPECT_EQ(r.uniqueSaleNumber.size(), kFieldBuffer - 1);
    EXPECT_EQ(r.origReceiptDateTime.size(), kFieldBuffer - 1);
    EXPECT_EQ(r.origFmNumber.size(), kFieldBuffer - 1);
    EXPECT_EQ(r.itemName.size(), kFieldBuffer - 1);
    EXPECT_EQ(r.itemText.size(), longText.size());  // the item text has no limit
    EXPECT_EQ(r.operatorName.size(), kFieldBuffer - 1);
}

// ---------------------------------------------------------------------------------------
// The program against the simulated printer

using ProgramTest = BridgeTest;

TEST_P(ProgramTest, HandshakeAnswersExactlyTheResponseSignature) {
    BridgeRequestFields r = NewRequest();
    r[0] = "1";
    std::string body = SignedBody(r.f, kDefaultRequestSalt);
    // The signature is the last 32 characters of the body, and the answer is derived from it, not
    // from the fields.
    std::string requestSignature = body.substr(body.size() - 32);
    BridgeRun run = Run(FramedRequest(body));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, Md5HexOf(requestSignature + kDefaultResponseSalt));
    EXPECT_TRUE(Commands().empty());  // nothing is printed

    // A wrong salt: still served, but no signature to answer with.
    run = RunOne(r, "wrong!");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");

    // The salts are settings shared with the caller.
    win::RegWriteString(HKEY_LOCAL_MACHINE, kBridgeKey, "RequestSalt", "Qq1234");
    // Each run is a new process, so the changed settings apply to the next one. Two different
    // values show that each setting serves its own direction.
    win::RegWriteString(HKEY_LOCAL_MACHINE, kBridgeKey, "ResponseSalt", "Rr5678");
    body = SignedBody(r.f, "Qq1234");
    run = Run(FramedRequest(body));
    EXPECT_EQ(run.out, Md5HexOf(body.substr(body.size() - 32) + "Rr5678"));
}

TEST_P(ProgramTest, SerialNumberIsChecked) {
    BridgeRequestFields r = NewRequest();
    r[0] = "1";
    // The simulated printer's own number, so the handshake gets its 32-character signature as
    // usual.
    r[1] = "ZK0000001";
    BridgeRun run = RunOne(r, kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.size(), 32u);

    r[0] = "2";
    r[1] = "ZK9999999";
    run = RunOne(r, kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.out, "");
    // The check comes before any printing, so a sale meant for another printer leaves no trace on
    // paper.
    EXPECT_EQ(m_printer->Printed(), std::vector<std::string>{});
    EXPECT_NE(m_env.ReadLog().find("ERROR 05 opertime: 2025-3-4 10:11:12 \r\n"), std::string::npos) << m_env.ReadLog();
}

// A printer that refuses one command makes its stage fail with the status as the error.
struct StageCase {
    // Command byte the simulated printer is told to refuse.
    uint8_t command;
    // Status it answers with; the program must turn it into the error text and log it in decimal.
    uint8_t status;
    // Serves both as the expected exit code and as the number after ERROR in the log.
    int stage;
};

TEST_P(ProgramTest, PrinterStatusErrorEndsItsStage) {
    const StageCase cases[] = {
        {0x60, 0x91, 4}, {0x20, 0x21, 3}, {0x68, 0x31, 6}, {0x48, 0x34, 7}, {0x6A, 0x92, 8},
        {0x4A, 0x94, 15}, {0x30, 0x41, 11}, {0x31, 0x58, 12}, {0x36, 0x78, 13},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.stage);
        SimPrinterState state;
        state.failWith[c.command] = c.status;
        // Replaces the whole state, so the refusal and any receipt left by the previous case are
        // gone. The log is removed for the same reason: a line from an earlier case must not
        // satisfy the search.
        m_printer->SetState(state);
        ::remove(m_env.LogPath().c_str());
        BridgeRequestFields r = NewRequest();
        // Stages 4, 7 and 15 need a reason to send their command: a serial number to compare, a
        // clock that is off, or an operator name to set.
        if (c.stage == 4) r[1] = "ZK0000001";
        if (c.stage == 7) r[17] = "13";              // two minutes ahead of the printer
        if (c.stage == 15) r[23] = "New Operator";
        BridgeRun run = RunOne(r, kDefaultRequestSalt);
        EXPECT_EQ(run.exitCode, c.stage);
        EXPECT_EQ(run.out, ErrorText(c.status, 1));
        // From the clock stage on, the year shows without its 2000.
        char line[96];
        // For stage 7 with status 0x34 this gives "ERROR 07 opertime: 25-3-4 10:13:12 error 52 ".
        std::snprintf(line, sizeof line, "ERROR %02d opertime: %d-3-4 10:%d:12 error %d ", c.stage,
                      c.stage >= 7 ? 25 : 2025, c.stage == 7 ? 13 : 11, c.status);
        std::string log = m_env.ReadLog();
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_NE(log.find(ErrorText(c.status, 1) + "\r\n"), std::string::npos);
    }
}

// Other tests take their expectation from ErrorText and would not notice wrong wording in it. Here
// the bytes are written out as octal escapes, independent of the encoding of this source.
TEST_P(ProgramTest, WindowsCodePageErrorTextOnStdout) {
    SimPrinterState state;
    state.failWith[0x30] = 0x41;
    m_printer->SetState(state);
    BridgeRun run = RunOne(NewRequest(), kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 11);
    // "65 (0041 hex) Ф.П.: отворен фискален бон / команда: невалидна!" in Windows-1251.
    EXPECT_EQ(run.out,
              "65 (0041 hex) \324.\317.: \356\362\342\356\360\345\355 \364\350\361\352\340\353\345\355 \341\356\355 / "
              "\352\356\354\340\355\344\340: \355\345\342\340\353\350\344\355\340!");
}

TEST_P(ProgramTest, RefundWithoutReceiptNumberEndsWithTen) {
    BridgeRequestFields r = NewRequest();
    // A negative total makes the request a refund.
    r[3] = "-5.00";
    BridgeRun run = RunOne(r, kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 10);
    EXPECT_EQ(run.out, "");
    // No printer status is involved, so the line ends right after the time, without an error
    // number or text. The clock stage has passed, hence the short year.
    EXPECT_NE(m_env.ReadLog().find("ERROR 10 opertime: 25-3-4 10:11:12\r\n"), std::string::npos) << m_env.ReadLog();
    EXPECT_FALSE(m_printer->State().fiscalOpen);
}

TEST_P(ProgramTest, ReceiptWhoseNumberCannotBeReadIsNotPaid) {
    // Without the open receipt's number, a failed payment could not be told from another
    // receipt: the receipt is left unpaid, and the next request cancels it.
    SimPrinterState state;
    state.failWith[0x72] = 0x01;
    m_printer->SetState(state);
    BridgeRun run = RunOne(NewRequest(), kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 13);
    EXPECT_EQ(run.out, ErrorText(0x01, 1));
    // rfind with position 0 tests for a prefix: the last thing printed is the sale line, so no
    // payment followed it.
    EXPECT_EQ(m_printer->Printed().back().rfind("SALE|", 0), 0u);
    EXPECT_TRUE(m_printer->State().fiscalOpen);

    // Edits the live state in place, which keeps the receipt of the first run open. The second run
    // has to find it to cancel it.
    m_printer->Change([](SimPrinterState& s) { s.failWith.clear(); });
    run = RunOne(NewRequest(), kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::vector<SimReceipt> receipts = m_printer->Receipts();
    ASSERT_EQ(receipts.size(), 2u);
    EXPECT_TRUE(receipts[0].cancelled);
    EXPECT_FALSE(receipts[1].cancelled);
}

TEST_P(ProgramTest, InputFraming) {
    BridgeRequestFields r = NewRequest();
    std::string good = FramedRequest(SignedBody(r.f, kDefaultRequestSalt));

    // End of input inside the length prefix: no request, exit 16, nothing written.
    BridgeRun run = Run(std::string("\x05\x00", 2));
    EXPECT_EQ(run.exitCode, 16);
    EXPECT_EQ(run.out, "");
    run = Run("");
    EXPECT_EQ(run.exitCode, 16);
    // End of input inside the body.
    run = Run(good.substr(0, good.size() - 10));
    EXPECT_EQ(run.exitCode, 16);

    // Just above the limit: the fixed message with its zero byte, exit -1.
    run = Run(std::string("\x01\xD0\x07\x00", 4) + std::string(100, 'x'));
    // An exit value of -1 reaches the parent process as its low 8 bits, 255.
    EXPECT_EQ(run.exitCode, 255);
    // The text has 39 characters with its line feed; the length of 40 takes in the zero byte,
    // which the program also writes.
    EXPECT_EQ(run.out, std::string("The data input is in incorrect format.\n", 40));
    EXPECT_TRUE(Commands().empty());

    // A read error: the fixed message with its zero byte, exit -1.
    run = m_env.RunWithStdinFrom(FISCALBRIDGE_EXE, m_env.DataDir());
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.out, std::string("Internal read error.\n", 22));

    // A request of length zero is skipped and the next one served.
    run = Run(std::string(4, '\0') + good);
    EXPECT_EQ(run.exitCode, 0);
    // The first 33 characters are the 32-character signature and the "~" before the rest of the
    // answer, which is not compared.
    EXPECT_EQ(run.out.substr(0, 33), Md5HexOf(SignedBody(r.f, kDefaultRequestSalt).substr(
                                           SignedBody(r.f, kDefaultRequestSalt).size() - 32) +
                                       kDefaultResponseSalt) + "~");

    // A body of exactly the largest size is served; one byte more is refused.
    {
        BridgeRequestFields big = NewRequest();
        big[20] = "^_!1\t12.50\t\n";
        const std::size_t base = SignedBody(big.f, kDefaultRequestSalt).size();
        // Keeps the unsigned subtraction below from wrapping round to a huge name length.
        ASSERT_LT(base, kMaxRequestBody);
        for (std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
            SCOPED_TRACE(extra);
            // The body measured above has an empty name and a signature of fixed length, so each
            // added letter lengthens it by exactly one byte.
            std::string name(kMaxRequestBody - base + extra, 'N');
            big[20] = "^_!1\t12.50\t" + name + "\n";
            std::string body = SignedBody(big.f, kDefaultRequestSalt);
            ASSERT_EQ(body.size(), kMaxRequestBody + extra);
            std::size_t frames = m_sim->Frames().size();
            run = Run(FramedRequest(body));
            if (extra == 0) {
                EXPECT_EQ(run.exitCode, 0) << run.out;
                // The long name is accepted but reaches the receipt cut to 36 characters.
                EXPECT_EQ(m_printer->Receipts().back().lines.at(0).name, std::string(36, 'N'));
            } else {
                EXPECT_EQ(run.exitCode, 255);
                EXPECT_EQ(run.out, std::string("The data input is in incorrect format.\n", 40));
                // An unchanged frame count shows that the oversized request was refused before
                // anything went to the printer.
                EXPECT_EQ(m_sim->Frames().size(), frames);
            }
        }
    }
}

TEST_P(ProgramTest, BadNumbersAreRefusedBeforeThePrinterIsTouched) {
    const std::pair<std::size_t, std::string> cases[] = {
        {3, "nan"},  {3, "inf"}, {3, "0x1p4"}, {3, "1e3"},   {3, "12,50"},         {3, "100000000"},
        {21, "-1"}, {21, "10"}, {21, "4294967295"}, {9, "12abc"}, {20, "^_!nan\t1.00\tX\n"},
    };
    for (const auto& [field, value] : cases) {
        SCOPED_TRACE(value);
        BridgeRequestFields r = NewRequest();
        r[field] = value;
        BridgeRun run = RunOne(r, kDefaultRequestSalt, 20);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.out, std::string("The data input is in incorrect format.\n", 40));
    }
    // Checked once after the loop, because the simulator gathers traffic from all the runs: a
    // single byte sent in one case would show here.
    EXPECT_TRUE(m_sim->Chunks().empty());  // not even a handshake
    EXPECT_EQ(m_sim->Connections(), 0);
    EXPECT_TRUE(m_printer->Printed().empty());
}

// Counterpart of the refusals above: 99999999 is served where 100000000 is not, and payment type 9
// where 10 is not.
TEST_P(ProgramTest, TheEdgesOfEveryRangeAreServed) {
    // The largest and smallest values each number field takes are printed, not refused.
    const std::pair<std::size_t, const char*> cases[] = {
        {13, "2099"}, {13, "2001"}, {13, "99"}, {13, "0"},  {14, "12"}, {14, "1"},  {15, "31"},
        {15, "1"},    {16, "23"},   {16, "0"},  {17, "59"}, {17, "0"},  {18, "59"}, {18, "0"},
        {3, "99999999"}, {21, "9"},
    };
    for (const auto& [field, value] : cases) {
        SCOPED_TRACE(std::to_string(field) + " = " + value);
        BridgeRequestFields r = NewRequest();
        r[field] = value;
        // Receipts pile up over the loop, so each case must add exactly one.
        std::size_t before = m_printer->Receipts().size();
        BridgeRun run = RunOne(r, kDefaultRequestSalt, 20);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        ASSERT_EQ(m_printer->Receipts().size(), before + 1);
        EXPECT_FALSE(m_printer->Receipts().back().cancelled);
    }
    EXPECT_EQ(m_printer->Receipts().back().qr.substr(0, 9), "50000001*");
    // Holds the output of all the cases. The payment line comes from the last case and the sale
    // line from the one with the largest total, so both are searched for instead of taken by
    // position.
    Lines printed = m_printer->Printed();
    EXPECT_NE(std::find(printed.begin(), printed.end(), "PAY|9;0;\""), printed.end());
    EXPECT_NE(std::find(printed.begin(), printed.end(), "SALE|" + std::string("\317\320\316\304\300\306\301\310") +
                                                          "|1|99999999|000001.000"),
              printed.end());
}

TEST_P(ProgramTest, LogLinesWhileLoggingIsOnNoneWhileOff) {
    BridgeRequestFields r = NewRequest();
    r[1] = "XX0000000";  // a failed stage
    BridgeRun run = RunOne(r, kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 5);
    std::string log = m_env.ReadLog();
    EXPECT_NE(log.find("ERROR 05 opertime: "), std::string::npos) << log;
    // The two links log under different prefixes, so the expected one depends on the test
    // parameter.
    const char* transport = GetParam() == BridgeLink::Tcp ? "DriverSocket " : "DriverHandle opertime: ";
    EXPECT_NE(log.find(transport), std::string::npos) << log;
    EXPECT_NE(log.find(" write "), std::string::npos) << log;

    ::remove(m_env.LogPath().c_str());
    // Field 4 is the log flag. The old log was removed first, so an empty result means this run
    // wrote nothing, while the exit code stays the same.
    r[4] = "0";
    run = RunOne(r, kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(m_env.ReadLog(), "");
}

// Runs every ProgramTest case twice, once per link, so the results above must not depend on how
// the printer is attached.
INSTANTIATE_TEST_SUITE_P(Links, ProgramTest, ::testing::Values(BridgeLink::Pty, BridgeLink::Tcp), LinkName);

// ---------------------------------------------------------------------------------------
// Link-specific paths

class ProgramTcpTest : public BridgeTest {};

TEST_P(ProgramTcpTest, ConnectStageFailures) {
    // Wrong LAN password: 272; busy with another connection: 271.
    SimOptions options;
    options.password = "secret";
    // Restarts the simulated printer with the given options.
    Start(options);
    BridgeRequestFields r = NewRequest();
    r[7] = "guess";
    BridgeRun run = RunOne(r, kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, ErrorText(272, 1));
    EXPECT_NE(m_env.ReadLog().find("ERROR 02 opertime: 2025-3-4 10:11:12 error 272 "), std::string::npos);

    r[7] = "secret";
    run = RunOne(r, kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // The simulator reports the password without the line feed the parser appends, since that byte
    // ends the line.
    EXPECT_EQ(m_sim->PasswordLines().back(), "secret");
    EXPECT_EQ(m_env.ReadLog().find("secret"), std::string::npos);  // never logged

    // Nobody listening: 273.
    BridgeRequestFields closed = NewRequest();
    closed[6] = "19";  // a port nobody listens on
    run = RunOne(closed, kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, ErrorText(273, 1));

    // Fresh options drop the password as well, so a busy printer is the only cause left for the
    // failure.
    options = SimOptions();
    options.lanBusy = true;
    Start(options);
    r = NewRequest();
    run = RunOne(r, kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, ErrorText(271, 1));
}

INSTANTIATE_TEST_SUITE_P(Links, ProgramTcpTest, ::testing::Values(BridgeLink::Tcp), LinkName);

// A suite name of its own lets these tests be instantiated for the serial link alone.
class ProgramPtyTest : public BridgeTest {};

TEST_P(ProgramPtyTest, PortSearchStoresThePortAndARequestWithoutPrinterIsDropped) {
    BridgeRun run = RunOne(NewRequest(), kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 0);
    // Starts at a value other than the expected 3, so a read that stores nothing cannot pass.
    DWORD com = 0;
    EXPECT_EQ(win::RegReadDword(HKEY_CURRENT_USER, "Software\\Halvoren\\ZMT", "COM", com), ERROR_SUCCESS);
    EXPECT_EQ(com, 3u);

    // No printer answers: the request is dropped and the next one read; input ends: 16.
    m_sim->SetMute(true);
    run = RunOne(NewRequest(), kDefaultRequestSalt);
    EXPECT_EQ(run.exitCode, 16);
    // Unlike a failed TCP connection, which ends with exit code 2 and an error text, a silent
    // serial printer gives the caller no output at all.
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Links, ProgramPtyTest, ::testing::Values(BridgeLink::Pty), LinkName);

}  // namespace
