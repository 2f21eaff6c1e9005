// The driver's link layer against the printer simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fiscalbridge/ofp_driver.h"
#include "fiscalbridge/ofp_frame.h"
#include "fiscalbridge/ofp_state.h"
#include "fiscalbridge/ofp_transport.h"
#include "tests/fiscalbridge/link_fixture.h"
#include "tests/support/printer_sim.h"

namespace {

using testsupport::PrinterSim;
using testsupport::SimDialect;
using testsupport::SimFault;
using testsupport::SimFrame;
using testsupport::SimOptions;
using testsupport::SimReply;

constexpr uint8_t kEchoCmd = 0x21;    // test command: answers its data back
constexpr uint8_t kStatusCmd = 0x22;  // test command: answers with a status frame

// Registers one handler for each shape of answer, data and status, so that the same fault can be
// tried on both reading paths of the driver.
std::unique_ptr<PrinterSim> StartSim(SimDialect dialect = SimDialect::Ping2) {
    SimOptions o;
    o.dialect = dialect;
    auto sim = PrinterSim::StartPty(o);
    sim->SetHandler(kEchoCmd, [](const SimFrame& f) { return SimReply::Data("re:" + f.data); });
    sim->SetHandler(kStatusCmd, [](const SimFrame&) { return SimReply::Ok(); });
    return sim;
}

// Sends cmd with data and reads a data answer through a borrowed view, like a command method.
int Exchange(COfpDriver& drv, uint8_t cmd, const std::string& data, std::string* answer) {
    COfpTransport view(drv.GetTransport());
    // With false the data answer is left on the link for ReceiveAnswer to read; the callers that
    // pass true take the whole result from SendCommand's return value.
    int r = drv.SendCommand(view, cmd, false, data.data(), data.size());
    if (r != 0) return r;
    char out[kOfpAnswerSize];
    uint8_t len = 0;
    r = drv.ReceiveAnswer(view, out, &len);
    if (r == 0 && answer) answer->assign(out, len);
    return r;
}

class DialectTest : public linktest::LinkTest,
                    public ::testing::WithParamInterface<SimDialect> {};

TEST_P(DialectTest, DataAndStatusAnswersAndTheDialectIsFoundOut) {
    auto sim = StartSim(GetParam());
    auto drv = ConnectSerial(*sim);
    ASSERT_EQ(g_nLastConnectError, 0);
    ASSERT_TRUE(drv->GetTransport()->IsOpen());
    // Connecting over serial asks the printer nothing about its dialect: the mode stays -1 until
    // the first command's handshake, then becomes 1 for Ping2 or 0 for the older one.
    EXPECT_EQ(drv->GetPingMode(), -1);

    std::string answer;
    ASSERT_EQ(Exchange(*drv, kEchoCmd, "1;abc", &answer), 0);
    EXPECT_EQ(answer, "re:1;abc");
    EXPECT_EQ(drv->GetPingMode(), GetParam() == SimDialect::Ping2 ? 1 : 0);

    COfpTransport view(drv->GetTransport());
    EXPECT_EQ(drv->SendCommand(view, kStatusCmd, true, "", 0), 0);
    // A command the printer does not know comes back as its status byte (command invalid).
    EXPECT_EQ(drv->SendCommand(view, 0x7F, true, nullptr, 0), 0x01);

    auto frames = sim->Frames();
    // Frames() holds command frames only; the handshakes that come before them are counted
    // separately by Handshakes().
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) {
        EXPECT_TRUE(f.checksumOk && f.terminatorOk && f.seqInOrder);
        EXPECT_FALSE(f.resend);
    }
    EXPECT_EQ(frames[0].data, "1;abc");
    EXPECT_EQ(frames[2].cmd, 0x7F);
}

TEST_P(DialectTest, ReadinessHandshakeWaitsOutABusyPrinter) {
    auto sim = StartSim(GetParam());
    auto drv = ConnectSerial(*sim);
    // Three busy answers are within the driver's patience, so the command still goes out; 1000 are
    // more than it will wait for.
    sim->HandshakeBusy(3);
    COfpTransport view(drv->GetTransport());
    EXPECT_EQ(drv->SendCommand(view, kStatusCmd, true, "", 0), 0);

    sim->HandshakeBusy(1000);  // never ready
    EXPECT_EQ(drv->SendCommand(view, kStatusCmd, true, "", 0), OfpError::kNotReady);
    // Only the first command's frame arrived: a printer that stays busy in the handshake is never
    // sent the command itself.
    EXPECT_EQ(sim->Frames().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothDialects, DialectTest,
                         ::testing::Values(SimDialect::Ping2, SimDialect::Older),
                         [](const auto& info) {
                             // The suffix becomes part of the test name, which googletest limits
                             // to letters, digits and underscores.
                             return info.param == SimDialect::Ping2 ? "Ping2" : "Older";
                         });

using OfpLinkTest = linktest::LinkTest;

TEST_F(OfpLinkTest, EveryLinkErrorOfOneFrame) {
    // Each script entry spoils the answer to one frame. Refusal (259) and busy (263) are retried
    // until the frame has gone out four times, so three faults end in success on the fourth frame
    // and four faults in an error. Silence, abort and damaged answers are not retried and show a
    // single frame.
    struct Case {
        const char* name;
        std::vector<SimFault> script;
        uint8_t cmd;
        int expected;
        std::size_t frames;  // frames the printer saw, resends included
    };
    const std::vector<Case> cases = {
        {"refused three times", {SimFault::Nak, SimFault::Nak, SimFault::Nak}, kEchoCmd, 0, 4},
        {"refused four times", std::vector<SimFault>(4, SimFault::Nak), kEchoCmd, 259, 4},
        {"busy three times", std::vector<SimFault>(3, SimFault::Busy), kEchoCmd, 0, 4},
        {"busy four times", std::vector<SimFault>(4, SimFault::Busy), kEchoCmd, 263, 4},
        {"refused then busy", {SimFault::Nak, SimFault::Busy, SimFault::Nak}, kStatusCmd, 0, 4},
        {"silence", {SimFault::Silence}, kEchoCmd, 258, 1},
        {"bad checksum in data", {SimFault::BadChecksum}, kEchoCmd, 260, 1},
        {"bad checksum in status", {SimFault::BadChecksum}, kStatusCmd, 260, 1},
        {"wrong sequence byte", {SimFault::WrongSequence}, kEchoCmd, 267, 1},
        {"bad terminator of data", {SimFault::BadTerminator}, kEchoCmd, 262, 1},
        {"bad terminator of status", {SimFault::BadTerminator}, kStatusCmd, 261, 1},
        {"abort byte", {SimFault::Abort}, kEchoCmd, 270, 1},
        // Bytes after an answer, in the same read: the answer is its LEN's worth.
        {"a byte after the data", {SimFault::StrayByte}, kEchoCmd, 0, 1},
        {"a line feed after the data", {SimFault::StrayLineFeed}, kEchoCmd, 0, 1},
        {"a byte after the status", {SimFault::StrayByte}, kStatusCmd, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulator and driver for each case keep unused faults and unread bytes from
        // reaching the next one; only the sequence byte carries over, as the driver class shares
        // it.
        auto sim = StartSim();
        auto drv = ConnectSerial(*sim);
        sim->Script(c.script);
        // Echo cases must go on to read the data answer through Exchange, while status cases are
        // finished when SendCommand returns.
        int r = c.cmd == kEchoCmd ? Exchange(*drv, c.cmd, "x", nullptr) : [&] {
            COfpTransport view(drv->GetTransport());
            return drv->SendCommand(view, c.cmd, true, "", 0);
        }();
        EXPECT_EQ(r, c.expected);
        auto frames = sim->Frames();
        // Fatal on purpose: the loop below reads frames[0] and would make no sense with a wrong
        // count.
        ASSERT_EQ(frames.size(), c.frames);
        for (std::size_t i = 1; i < frames.size(); ++i) {
            // A resend repeats the frame, sequence byte included.
            EXPECT_TRUE(frames[i].resend);
            EXPECT_EQ(frames[i].seq, frames[0].seq);
        }
        // Whatever was left behind does not disturb the next command.
        std::string answer;
        // After a stray byte or a half-read answer the link may still hold old input; the next
        // command must not take it for its own answer.
        EXPECT_EQ(Exchange(*drv, kEchoCmd, "next", &answer), 0);
        EXPECT_EQ(answer, "re:next");
    }
}

TEST_F(OfpLinkTest, AnAnswerToAnotherCommandIsNotTaken) {
    // A frame with the sequence byte of the one before is a repeat to the printer: it answers
    // what it answered then, here a data answer to the echo command.
    auto sim = StartSim();
    sim->SetHandler(0x60, [](const SimFrame&) { return SimReply::Data("ZK0000001;50000001"); });
    auto drv = ConnectSerial(*sim);
    ASSERT_EQ(Exchange(*drv, kEchoCmd, "x", nullptr), 0);
    const uint8_t seq = COfpDriver::SequenceByte();
    // Looks for the byte whose successor is seq, since the step has no inverse function here. For
    // seq 0x42 the search stops at 0x21: (33 + 1) mod 223 + 32 = 66. With the shared byte set back
    // to it, the next command goes out with seq once more.
    uint8_t before = 0;
    while (ofp::NextSequence(before) != seq) ++before;
    COfpDriver::SetSequenceByte(before);
    std::string answer;
    // The repeated answer has the right sequence byte and a good checksum but belongs to command
    // 0x21, so it is refused with the same 267 as a wrong sequence byte.
    EXPECT_EQ(Exchange(*drv, 0x60, "", &answer), 267);
    EXPECT_TRUE(sim->Frames().back().repeated);
    // The failed exchange still used up its sequence byte, so this one is new to the printer and
    // gets the real answer.
    EXPECT_EQ(Exchange(*drv, 0x60, "", &answer), 0);
    EXPECT_EQ(answer, "ZK0000001;50000001");
}

TEST_F(OfpLinkTest, StatusFromTheAcknowledgementIsTheResult) {
    auto sim = StartSim();
    sim->SetHandler(0x30, [](const SimFrame&) { return SimReply::Status(0x41); });
    auto drv = ConnectSerial(*sim);
    COfpTransport view(drv->GetTransport());
    // The status byte is returned as it is: 0x41 is 65. The link errors written as numbers in this
    // file start at 257, above any byte value, so the two cannot be confused.
    EXPECT_EQ(drv->SendCommand(view, 0x30, true, "1;0000;0;0;2", 12), 65);
}

TEST_F(OfpLinkTest, SequenceByteIsSharedByDriversAndWraps) {
    auto sim = StartSim();
    // From 0xC6 the next bytes are 0xE7, 0x29 and 0x4A, which puts the wrap between the first
    // driver's only command and the second driver's first.
    COfpDriver::SetSequenceByte(0xC6);
    auto first = ConnectSerial(*sim);
    EXPECT_EQ(Exchange(*first, kEchoCmd, "a", nullptr), 0);
    // The first driver has to let go of the port before the second can open it. The sequence byte
    // outlives it, so the printer sees one unbroken run.
    first.reset();
    auto second = ConnectSerial(*sim);
    EXPECT_EQ(Exchange(*second, kEchoCmd, "b", nullptr), 0);
    EXPECT_EQ(Exchange(*second, kEchoCmd, "c", nullptr), 0);
    auto frames = sim->Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].seq, 0xE7);
    EXPECT_EQ(frames[1].seq, 0x29);  // past the wrap
    EXPECT_EQ(frames[2].seq, 0x4A);
    EXPECT_TRUE(frames[1].seqInOrder && frames[2].seqInOrder);
    EXPECT_EQ(COfpDriver::SequenceByte(), 0x4A);
}

TEST_F(OfpLinkTest, LongestDataGoesOutAndLongerIsRefusedBeforeWriting) {
    auto sim = StartSim();
    auto drv = ConnectSerial(*sim);
    std::string longest(ofp::kMaxData, 'L');
    COfpTransport view(drv->GetTransport());
    EXPECT_EQ(drv->SendCommand(view, kStatusCmd, true, longest.data(), longest.size()), 0);
    ASSERT_EQ(sim->Frames().size(), 1u);
    EXPECT_EQ(sim->Frames()[0].data, longest);

    // 221 bytes, and 266 bytes (which an 8-bit length would have taken for 10).
    for (std::size_t n : {ofp::kMaxData + 1, std::size_t{266}}) {
        std::string tooLong(n, 'L');
        // A refused command must not use up a sequence byte, or the next frame would reach the
        // printer out of order.
        uint8_t seqBefore = COfpDriver::SequenceByte();
        EXPECT_EQ(drv->SendCommand(view, kStatusCmd, true, tooLong.data(), n), 257);
        EXPECT_EQ(COfpDriver::SequenceByte(), seqBefore);
    }
    EXPECT_EQ(sim->Frames().size(), 1u);
}

TEST_F(OfpLinkTest, ControlBytesPassTheSerialLineUnchanged) {
    // 0x11 and 0x13 are XON and XOFF, which a terminal line with software flow control would
    // swallow, and a line left in text mode could translate CR and LF. The literal is cut after
    // each escape because the letters A to F would otherwise be read as more hex digits.
    auto sim = StartSim();
    auto drv = ConnectSerial(*sim);
    // LF inside the data and the answer arriving byte by byte must not end the frame early.
    const std::string data("A\x0A" "B\x0D" "C\x11" "D\x13" "E\x0D\x0A", 11);
    sim->Script({SimFault::Trickle});
    std::string answer;
    ASSERT_EQ(Exchange(*drv, kEchoCmd, data, &answer), 0);
    EXPECT_EQ(answer, "re:" + data);
    ASSERT_EQ(sim->Frames().size(), 1u);
    EXPECT_EQ(sim->Frames()[0].data, data);
}

TEST_F(OfpLinkTest, EchoingDeviceIsNotAPrinter) {
    SimOptions o;
    // The device sends back whatever it receives, so there is an answer to the handshake, but not
    // one a printer would give.
    o.echo = true;
    auto sim = PrinterSim::StartPty(o);
    auto drv = ConnectSerial(*sim);
    COfpTransport view(drv->GetTransport());
    EXPECT_EQ(drv->CheckPresent(view, 2), OfpError::kUnknownDevice);
    // A second driver without a link of its own: the handshake methods work on whatever transport
    // they are handed.
    COfpDriver probe;
    EXPECT_EQ(probe.Ping2(view, 2), OfpError::kUnknownDevice);
    // A command gives up at the presence handshake.
    EXPECT_EQ(drv->SendCommand(view, kStatusCmd, true, "", 0), OfpError::kNotFound);
}

TEST_F(OfpLinkTest, SilentDeviceIsNotFound) {
    SimOptions o;
    o.mute = true;
    auto sim = PrinterSim::StartPty(o);
    auto drv = ConnectSerial(*sim);
    COfpTransport view(drv->GetTransport());
    EXPECT_EQ(drv->CheckPresent(view, 2), OfpError::kNotFound);
    // No answer means no hint of the dialect, so the mode stays undecided and a later try can
    // still find out either one.
    EXPECT_EQ(drv->GetPingMode(), -1);
}

TEST_F(OfpLinkTest, BusyFirstHandshakeSwitchesToPing2AndAsksForReadiness) {
    auto sim = StartSim();
    sim->HandshakeBusy(1);  // the first answer is 0x41
    auto drv = ConnectSerial(*sim);
    COfpTransport view(drv->GetTransport());
    // The busy answer proves that a printer is there but not that it is ready, so the driver
    // handshakes once more before it sends the frame.
    ASSERT_EQ(drv->SendCommand(view, kStatusCmd, true, "", 0), 0);
    EXPECT_EQ(drv->GetPingMode(), 1);
    EXPECT_EQ(sim->Handshakes(), 2);  // presence (busy) and the Ping2 readiness check

    // A printer found ready at once needs no readiness check for that first command.
    auto sim2 = StartSim();
    auto drv2 = ConnectSerial(*sim2, 4);
    COfpTransport view2(drv2->GetTransport());
    ASSERT_EQ(drv2->SendCommand(view2, kStatusCmd, true, "", 0), 0);
    EXPECT_EQ(sim2->Handshakes(), 1);
    ASSERT_EQ(drv2->SendCommand(view2, kStatusCmd, true, "", 0), 0);
    // The saving holds for the first command only: once the dialect is known, each command makes
    // its own readiness check, here the second handshake.
    EXPECT_EQ(sim2->Handshakes(), 2);
}

TEST_F(OfpLinkTest, OlderDialectAcceptsTheAlternativeAnswer) {
    SimOptions o;
    o.dialect = SimDialect::Older;
    o.olderAnswers07 = true;
    auto sim = PrinterSim::StartPty(o);
    auto drv = ConnectSerial(*sim);
    COfpTransport view(drv->GetTransport());
    // This simulator was started without handlers, so the status 0x01 (command invalid) shows that
    // the handshake was accepted and the frame did reach the printer.
    EXPECT_EQ(drv->SendCommand(view, kStatusCmd, true, "", 0), 0x01);
    EXPECT_EQ(drv->GetPingMode(), 0);
}

TEST_F(OfpLinkTest, WaitReadyEndsWhenReadyOrAtItsLimit) {
    auto sim = StartSim();
    auto drv = ConnectSerial(*sim);
    sim->HandshakeBusy(12);  // more than one round of ten tries
    // A limit of -1 keeps asking until the printer is ready, past the end of a round; with a limit
    // of 100 the endless busy answers end in kWaitTimeout.
    EXPECT_EQ(drv->WaitReady(-1), 0);
    sim->HandshakeBusy(100000);
    EXPECT_EQ(drv->WaitReady(100), OfpError::kWaitTimeout);
}

TEST_F(OfpLinkTest, RawCommandTextAndLastFrames) {
    auto sim = StartSim();
    testsupport::InstallBasicCommands(*sim, "ZK123456", "50111222");
    auto drv = ConnectSerial(*sim);
    char out[kOfpAnswerSize];
    uint8_t len = 0;
    // A command text must hold at least the command byte, so null and empty are refused with the
    // same 257 as data that is too long.
    EXPECT_EQ(drv->SendRawCommand(nullptr, out, &len), 257);
    EXPECT_EQ(drv->SendRawCommand("", out, &len), 257);
    ASSERT_EQ(drv->SendRawCommand("\x60", out, &len), 0);
    EXPECT_EQ(std::string(out, len), "ZK123456;50111222");

    uint8_t buf[ofp::kBufferSize];
    // The request has no data and is the bare seven bytes, with the command at index 3 after the
    // start, length and sequence bytes. The answer adds 17 data bytes, 8 + 1 + 8 for the two
    // numbers and the semicolon.
    std::size_t n = drv->GetLastRequest(buf);
    ASSERT_EQ(n, 7u);
    EXPECT_EQ(buf[3], 0x60);
    EXPECT_EQ(drv->GetLastResponse(buf), 7u + 17u);
    EXPECT_EQ(drv->DumpLastRequest().substr(0, 11), "00000000   ");
}

}  // namespace
