// Serial and TCP transport, the port list and the printer search, against the simulator.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fiscalbridge/ofp_driver.h"
#include "fiscalbridge/ofp_state.h"
#include "fiscalbridge/ofp_transport.h"
#include "platform/win/registry.h"
#include "platform/win/serial.h"
#include "tests/fiscalbridge/link_fixture.h"
#include "tests/support/printer_sim.h"

namespace {

using testsupport::PrinterSim;
using testsupport::SimChunk;
using testsupport::SimFrame;
using testsupport::SimOptions;
using testsupport::SimReply;

using TransportTest = linktest::LinkTest;

// The line speeds at which bytes arrived, in order, repeats folded.
std::vector<unsigned> ProbeBauds(const std::vector<SimChunk>& chunks) {
    // Only neighbours are folded: 115200, 115200, 57600 becomes 115200, 57600, while a return to
    // an earlier speed would be listed again.
    std::vector<unsigned> bauds;
    for (const auto& c : chunks)
        if (bauds.empty() || bauds.back() != c.baud) bauds.push_back(c.baud);
    return bauds;
}

TEST_F(TransportTest, PortListTakesTheConfiguredDevicesThatExist) {
    auto a = PrinterSim::StartPty();
    auto b = PrinterSim::StartPty();
    linktest::MapComPort(3, a->DevicePath());
    linktest::MapComPort(10, b->DevicePath());
    linktest::MapComPort(5, "/dev/pts/no-such-terminal");
    linktest::MapComPort(20, a->DevicePath());  // beyond the list's length
    ASSERT_EQ(win::RegWriteString(HKEY_LOCAL_MACHINE, win::kSerialPortsKey, "com12", a->DevicePath()),
              ERROR_SUCCESS);
    ASSERT_EQ(win::RegWriteString(HKEY_LOCAL_MACHINE, win::kSerialPortsKey, "COM123", a->DevicePath()),
              ERROR_SUCCESS);  // not a device name of the system
    // The array is indexed by port number, so 16 entries reach COM15. COM3, COM10 and the
    // lower-case com12 count; COM5 has no device behind it.
    int flags[16];
    EXPECT_EQ(ListComPorts(flags, 16), 3);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(flags[i], i == 3 || i == 10 || i == 12) << i;
    // With room for 256 ports COM20 joins the other three. COM123 is still left out although its
    // number would fit.
    int all[256];
    EXPECT_EQ(ListComPorts(all, 256), 4);
    EXPECT_EQ(all[20], 1);
    EXPECT_EQ(win::ComPortDevicePath(10), b->DevicePath());
    // A port that is not configured gives an empty path rather than an error.
    EXPECT_EQ(win::ComPortDevicePath(4), "");
}

TEST_F(TransportTest, SearchFindsThePrinterOnItsOnePortAndRate) {
    SimOptions at19200;
    at19200.baud = 19200;
    auto printer = PrinterSim::StartPty(at19200);
    SimOptions at1200;  // a printer on a rate the search never tries
    at1200.baud = 1200;
    auto other = PrinterSim::StartPty(at1200);
    linktest::MapComPort(3, printer->DevicePath());
    linktest::MapComPort(7, other->DevicePath());

    // The port number sits in the top byte and the rate below it: 3 * 16777216 + 19200 = 50350848.
    // Zero is left to mean that nothing was found.
    EXPECT_EQ(FindPrinter(), (3u << 24) + 19200u);

    // COM7 first, at every rate; then COM3 down to 19200.
    const std::vector<unsigned> all = {115200, 57600, 38400, 19200, 9600};
    EXPECT_EQ(ProbeBauds(other->Chunks()), all);
    auto chunks = printer->Chunks();
    const std::vector<unsigned> upTo19200 = {115200, 57600, 38400, 19200};
    EXPECT_EQ(ProbeBauds(chunks), upTo19200);
    // Bytes sent at another speed reach the simulator but are not accepted, so only the probe at
    // 19200 could have been answered.
    for (const auto& c : chunks) EXPECT_EQ(c.accepted, c.baud == 19200);

    // The search of a single port returns the bare rate, and 0 both for a port where nothing
    // answers and for one that does not exist.
    EXPECT_EQ(FindBaudRate(3), 19200u);
    EXPECT_EQ(FindBaudRate(7), 0u);
    EXPECT_EQ(FindBaudRate(9), 0u);  // no such port
}

TEST_F(TransportTest, SearchWithoutPrinterFindsNothing) {
    SimOptions mute;
    mute.mute = true;
    auto sim = PrinterSim::StartPty(mute);
    // The port exists and can be opened, so the search has to give up on the missing answers and
    // not on a failed open.
    linktest::MapComPort(2, sim->DevicePath());
    EXPECT_EQ(FindPrinter(), 0u);
}

TEST_F(TransportTest, SerialOpenFailures) {
    auto sim = PrinterSim::StartPty();
    linktest::MapComPort(3, sim->DevicePath());

    // A port that cannot be opened sets 270, whether it is not configured, as here, or held by
    // someone else, as further down.
    COfpTransport unknown(9, 115200, nullptr, 8, 0, 0, 1024, 1024);
    EXPECT_FALSE(unknown.IsOpen());
    EXPECT_EQ(g_nLastConnectError, 270);

    // An unsupported rate leaves the transport closed yet sets the error to 0, clearing the 270
    // from before. Callers therefore have to check IsOpen and cannot go by the error alone.
    COfpTransport oddRate(3, 14400, nullptr, 8, 0, 0, 1024, 1024);
    EXPECT_FALSE(oddRate.IsOpen());
    EXPECT_EQ(g_nLastConnectError, 0);

    COfpTransport first(3, 9600, nullptr, 8, 0, 0, 1024, 1024);
    ASSERT_TRUE(first.IsOpen());
    EXPECT_EQ(g_nLastConnectError, 0);
    COfpTransport second(3, 9600, nullptr, 8, 0, 0, 1024, 1024);  // held by the first
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(g_nLastConnectError, 270);

    // Close gives up the hold on the port at once, though the object lives on; the third open
    // depends on it.
    first.Close();
    COfpTransport third(3, 9600, nullptr, 8, 0, 0, 1024, 1024);
    EXPECT_TRUE(third.IsOpen());
}

TEST_F(TransportTest, ViewSharesTheOwnersPortAndNeverClosesIt) {
    auto sim = PrinterSim::StartPty();
    linktest::MapComPort(3, sim->DevicePath());
    COfpTransport owner(3, 115200, nullptr, 8, 0, 0, 1024, 1024);
    ASSERT_TRUE(owner.IsOpen());
    {
        // A view borrows the owner's handle. Neither its Close nor its destructor may end the
        // link, or each command method would cut off the next one; the handshake after the block
        // shows the port still works.
        COfpTransport view(&owner);
        EXPECT_EQ(view.GetHandle(), owner.GetHandle());
        view.Close();
    }
    COfpDriver probe;
    EXPECT_EQ(probe.CheckPresent(owner, 2), 0);
}

TEST_F(TransportTest, SerialLogLinesCarryTheBytes) {
    g_logFlag = 1;
    auto sim = PrinterSim::StartPty();
    auto drv = ConnectSerial(*sim);
    COfpTransport view(drv->GetTransport());
    ASSERT_EQ(drv->CheckPresent(view, 2), 0);
    std::string log = linktest::ReadLog();
    // Log lines give the count done, the count asked for, the bytes in hex and then the raw bytes.
    // Here the handshake's two bytes go out and its one-byte answer, 0x40 or '@', comes in.
    EXPECT_NE(log.find(" write 2 of 2:09 04 \x09\x04\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("DriverHandle opertime: "), std::string::npos);
    EXPECT_NE(log.find(" read 1 of 1:40 @\r\n"), std::string::npos) << log;
}

TEST_F(TransportTest, ReadTellsNothingYetFromALinkGone) {
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "pty");
        auto sim = tcp ? PrinterSim::StartTcp() : PrinterSim::StartPty();
        auto drv = tcp ? ConnectTcp(*sim) : ConnectSerial(*sim);
        ASSERT_EQ(g_nLastConnectError, 0);
        COfpTransport view(drv->GetTransport());
        char b[8];
        // Starts at 9 so that a Read which left the count untouched would be noticed.
        std::size_t n = 9;
        EXPECT_EQ(view.Read(b, sizeof b, &n, 50), 0);
        EXPECT_EQ(n, 0u);
        EXPECT_FALSE(view.LinkGone());  // a quiet printer is still there

        sim->CloseLink();  // TCP: the connection drops; pty: the terminal hangs up
        // The hang-up reaches this side some time after CloseLink, so the test polls for it; the
        // 200 rounds keep it from hanging if the loss is never seen.
        for (int i = 0; i < 200 && !view.LinkGone(); ++i) {
            view.Read(b, sizeof b, &n, 20);
            view.WaitInput(20);
        }
        EXPECT_TRUE(view.LinkGone());
        // The owner and the next command's view know it before touching the link.
        EXPECT_TRUE(drv->GetTransport()->LinkGone());
        // Each command makes its own view, so the loss has to be kept with the owner: a view made
        // afterwards must know it too, write nothing and let the command fail with kNotFound.
        COfpTransport next(drv->GetTransport());
        EXPECT_TRUE(next.LinkGone());
        EXPECT_EQ(next.Write("x", 1), 0);
        EXPECT_EQ(drv->SendCommand(next, 0x21, true, "x", 1), OfpError::kNotFound);
    }
}

// ---- TCP ----

TEST_F(TransportTest, TcpExchangeWithoutPassword) {
    auto sim = PrinterSim::StartTcp();
    sim->SetHandler(0x21, [](const SimFrame& f) { return SimReply::Data(f.data); });
    auto drv = ConnectTcp(*sim);
    EXPECT_EQ(g_nLastConnectError, 0);
    ASSERT_TRUE(drv->GetTransport()->IsOpen());
    COfpTransport view(drv->GetTransport());
    // The line feed inside the data is also a frame's last byte; over TCP as well the end of the
    // frame must come from its length.
    ASSERT_EQ(drv->SendCommand(view, 0x21, false, "a\nb", 3), 0);
    char out[kOfpAnswerSize];
    uint8_t len = 0;
    ASSERT_EQ(drv->ReceiveAnswer(view, out, &len), 0);
    EXPECT_EQ(std::string(out, len), "a\nb");
    // A printer that does not ask for a password must not be sent one, since the line would arrive
    // as stray input before the first frame.
    EXPECT_TRUE(sim->PasswordLines().empty());

    sim->Script({testsupport::SimFault::Silence});
    EXPECT_EQ(drv->SendCommand(view, 0x21, true, "x", 1), OfpError::kTimeout);
}

TEST_F(TransportTest, TcpPasswordAnswers) {
    struct Case {
        const char* name;
        std::string required;
        std::string given;
        bool askTwice;
        bool lanBusy;
        int expected;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"accepted", "s3cr3t", "s3cr3t", false, false, 0, {"s3cr3t"}},
        {"refused", "s3cr3t", "wrong!", false, false, 272, {"wrong!"}},
        // Asked again after the right password: sent twice, then taken as connected.
        {"asked twice", "s3cr3t", "s3cr3t", true, false, 0, {"s3cr3t", "s3cr3t"}},
        {"busy with another connection", "", "", false, true, 271, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The password exchange happens while connecting, so every outcome is read from
        // g_nLastConnectError: 272 for a refused password, 271 for a printer busy with another
        // connection.
        SimOptions o;
        o.password = c.required;
        o.askPasswordTwice = c.askTwice;
        o.lanBusy = c.lanBusy;
        auto sim = PrinterSim::StartTcp(o);
        g_logFlag = 1;
        auto drv = ConnectTcp(*sim, c.given);
        EXPECT_EQ(g_nLastConnectError, c.expected);
        drv.reset();  // the close waits for the printer's side to end, so all input is journaled
        EXPECT_EQ(sim->PasswordLines(), c.lines);
        // Neither password may show up in the log, accepted or refused, although logging is on
        // throughout the connection.
        std::string log = linktest::ReadLog();
        EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
        EXPECT_EQ(log.find("wrong!"), std::string::npos) << log;
        // Both passwords have six characters, and the line feed that ends the line makes the seven
        // bytes of the log entry.
        if (!c.lines.empty()) {
            // The password line is logged with its counts only.
            EXPECT_NE(log.find(" write 7 of 7:\r\n"), std::string::npos) << log;
        }
        EXPECT_NE(log.find(" close with EOF\r\n"), std::string::npos) << log;
        // Removes the log so that the next case searches only its own lines.
        unlink("tavik_log.txt");
    }
}

TEST_F(TransportTest, TcpClosedPortAndBadAddress) {
    // A port that was just free: nobody listens there.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which lets the system pick a free one; getsockname
    // then tells which it was. The socket never listens and is closed before the driver tries the
    // port.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    unsigned port = ntohs(sa.sin_port);
    close(s);

    g_logFlag = 1;
    g_printerIp = "127.0.0.1";
    g_printerPort = std::to_string(port);
    COfpDriver closed(0, 115200, 3, linktest::kRetryDelayMs);
    EXPECT_EQ(g_nLastConnectError, 273);
    EXPECT_FALSE(closed.GetTransport()->IsOpen());
    // Refused at once or while waiting for the connection, depending on the system.
    EXPECT_NE(linktest::ReadLog().find(" error 111 Connection refused\r\n"), std::string::npos)
        << linktest::ReadLog();

    // Only four complete numbers up to 255 are taken: one part missing, 256, a host name and
    // trailing text all fail with the 273 of a refused connection.
    for (const char* bad : {"127.0.0", "127.0.0.256", "localhost", "1.2.3.4x"}) {
        g_printerIp = bad;
        COfpDriver drv(0, 115200, 3, linktest::kRetryDelayMs);
        EXPECT_EQ(g_nLastConnectError, 273) << bad;
        EXPECT_FALSE(drv.GetTransport()->IsOpen()) << bad;
    }
}

TEST_F(TransportTest, TcpEchoAndSilence) {
    SimOptions echo;
    echo.echo = true;
    auto sim = PrinterSim::StartTcp(echo);
    auto drv = ConnectTcp(*sim);
    // Over TCP the presence check is part of connecting, so the wrong device is known before any
    // command; a serial connect leaves the error at 0 and finds out later.
    EXPECT_EQ(g_nLastConnectError, OfpError::kUnknownDevice);

    SimOptions mute;
    mute.mute = true;
    auto quiet = PrinterSim::StartTcp(mute);
    auto drv2 = ConnectTcp(*quiet);
    EXPECT_EQ(g_nLastConnectError, OfpError::kNotFound);
}

}  // namespace
