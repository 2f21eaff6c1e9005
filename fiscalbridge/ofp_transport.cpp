/*
 * Moves bytes to and from the printer over a serial port or a TCP socket. The shared printer
 * address is looked at again on each operation, so it must not change between empty and set while
 * a transport is open. Opening over TCP also pings the printer and answers a password request.
 * When an operation finds the link dead, the view and its owner are both flagged, and later reads
 * and writes return at once. The search functions at the end open a short-lived transport for each
 * port and rate they try.
 */
#include "fiscalbridge/ofp_transport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "fiscalbridge/bridge_log.h"
#include "fiscalbridge/ofp_driver.h"
#include "fiscalbridge/ofp_settings.h"
#include "fiscalbridge/ofp_state.h"
#include "platform/win/serial.h"
#include "platform/win/socket.h"

namespace {

constexpr uint32_t kAcceptedBauds[] = {110,  300,   600,   1200,  2400,  4800,
                                       9600, 19200, 38400, 57600, 115200};
constexpr uint32_t kSearchBauds[] = {115200, 57600, 38400, 19200, 9600};
constexpr std::size_t kDrainChunk = 256;
// Bounds one drain to 33 reads of up to 256 bytes, 8448 bytes in all, so a peer that keeps sending
// cannot hold the caller.
constexpr int kMaxDrainChunks = 33;

bool UseTcp() { return !g_printerIp.empty(); }

// Used for log lines only; durations are worked out from the unsigned OfpTickCount, whose
// differences survive the wrap.
long Ticks() { return static_cast<long>(OfpTickCount()); }

// One probe: a fresh owning transport and a fresh driver asking for presence twice.
bool ProbePrinter(uint16_t port, uint32_t baud) {
    // The null owner makes this transport open the link itself. Its destructor closes it on
    // return, which frees the port for the next rate tried. With a printer address set, port and
    // baud play no part.
    COfpTransport probe(port, baud, nullptr, 8, 0, 0, 1024, 1024);
    if (!probe.IsOpen()) return false;
    COfpDriver driver;
    return driver.CheckPresent(probe, 2) == 0;
}

}  // namespace

bool IsAcceptedBaud(uint32_t baud) {
    return std::find(std::begin(kAcceptedBauds), std::end(kAcceptedBauds), baud) !=
           std::end(kAcceptedBauds);
}

std::string FormatSystemError(long err) { return win::SystemErrorText(static_cast<int>(err)); }

COfpTransport::COfpTransport(uint16_t port, uint32_t baud, const COfpTransport* owner,
                             int dataBits, int parity, int stopBits, int inQueue, int outQueue) {
    // A view copies the handles as they are now, so the owner must outlive it and must not be
    // reopened meanwhile. The remaining arguments are ignored.
    if (owner) {
        m_pOwner = owner;
        m_hPort = owner->m_hPort;
        m_socket = owner->m_socket;
        m_baud = owner->m_baud;
        m_bGone = owner->m_bGone;
        m_bBorrowed = 1;
        return;
    }
    Open(port, baud, dataBits, parity, stopBits, inQueue, outQueue);
}

COfpTransport::COfpTransport(const COfpTransport* owner) {
    if (owner) {
        m_pOwner = owner;
        m_hPort = owner->m_hPort;
        m_socket = owner->m_socket;
        m_baud = owner->m_baud;
        m_bGone = owner->m_bGone;
    }
    // Set for a null owner too: such a view has no handles, so Open returns 0 and reads and writes
    // fail.
    m_bBorrowed = 1;
}

// Const because views hold a const pointer to their owner; the flag is mutable. The call climbs
// through nested views to the real owner. Handles stay open until Close.
void COfpTransport::MarkGone() const {
    m_bGone = true;
    if (m_pOwner) m_pOwner->MarkGone();
}

COfpTransport::~COfpTransport() {
    if (!m_bBorrowed) Close();
}

int COfpTransport::Open(uint16_t port, uint32_t baud, int dataBits, int parity, int stopBits,
                        int inQueue, int outQueue) {
    if (m_bBorrowed) return 0;
    m_nInQueue = inQueue;
    if (UseTcp()) return OpenTcp();
    return OpenSerial(port, baud, dataBits, parity, stopBits);
}

int COfpTransport::OpenSerial(uint16_t port, uint32_t baud, int dataBits, int parity,
                              int stopBits) {
    // Releases an earlier port and resets m_bGone, without which Write and Read would refuse the
    // new link.
    Close();
    g_nLastConnectError = 0;
    // A rate not in the list returns 0 with the error still 0, so callers must judge by the return
    // value or IsOpen.
    if (!IsAcceptedBaud(baud)) return 0;
    int fd = -1;
    if (win::SerialOpen(win::ComPortDevicePath(port), &fd) != 0) {
        g_nLastConnectError = OfpError::kUnknownDevice;
        return 0;
    }
    m_hPort = fd;
    m_baud = baud;
    // Raw 8N1, no flow control, DTR and RTS low; RTS is raised only while writing.
    win::SerialConfigure(fd, baud, dataBits, parity, stopBits);
    win::SerialSetDtr(fd, false);
    win::SerialSetRts(fd, false);
    OfpSleep(10);
    // Purging after the line setup and the pause keeps bytes that arrived meanwhile from being
    // taken for an answer to the first command.
    ClearInQueue();
    return 1;
}

int COfpTransport::OpenTcp() {
    Close();
    // Stands until a ping gives a result, so each failure before that reports no answer.
    g_nLastConnectError = OfpError::kLanNoAnswer;
    unsigned char addr[4];
    char* end = nullptr;
    long tcpPort = std::strtol(g_printerPort.c_str(), &end, 10);
    // end must reach the end of the text, so "80x" is refused. A number too large for long comes
    // back as LONG_MAX or LONG_MIN and fails the range test.
    if (!win::ParseIpv4(g_printerIp, addr) || g_printerPort.empty() || *end != '\0' ||
        tcpPort <= 0 || tcpPort > 65535)
        return 0;

    int s = win::TcpSocketCreate();
    if (s < 0) {
        BridgeLog("Socket creation error opertime: %ld\r\n", Ticks());
        return 0;
    }
    // Stored before connecting, because CloseSocketLogged, the ping and the password write all
    // work on m_socket.
    m_socket = s;
    BridgeLog("socket %ld opertime: %ld\r\n", static_cast<long>(s), Ticks());

    // Non-blocking, so that the connect returns at once and the wait for it is limited by
    // kConnectTimeoutMs.
    if (int err = win::SocketSetNonBlocking(s, true)) {
        CloseSocketLogged("select fcntl get 1 error", err);
        return 0;
    }
    win::SocketSetNoDelay(s);

    int err = win::SocketConnectStart(s, addr, static_cast<unsigned>(tcpPort));
    // These two codes mean the connect is still under way; 0 means it is already complete and the
    // wait below is skipped.
    if (err != 0 && err != EINPROGRESS && err != EAGAIN) {
        CloseSocketLogged("connect error", err);
        return 0;
    }
    if (err != 0) {
        int waitErr = 0;
        int r = win::SocketWaitConnected(s, kConnectTimeoutMs, &waitErr);
        if (r == 0) {
            BridgeLog("DriverSocket %ld opertime: %ld select timeout\r\n", static_cast<long>(s),
                      Ticks());
            win::SocketClose(s);
            m_socket = -1;
            return 0;
        }
        if (r < 0) {
            CloseSocketLogged(r == -1 ? "select error" : "select getsockopt error", waitErr);
            return 0;
        }
    }
    if (int e = win::SocketSetNonBlocking(s, false)) {
        CloseSocketLogged("select fcntl get 2 error", e);
        return 0;
    }

    // The printer may ask for the LAN password ("P"), say it serves another connection ("`")
    // or refuse the password ("p").
    for (int pass = 0; pass < 2; ++pass) {
        // The first ping shows the printer's state. After a password is sent, the second pass
        // pings again to learn whether it was taken.
        COfpDriver probe;
        uint8_t state = 0;
        int result = probe.Ping2(*this, 3, &state);
        BridgeLog("DriverSocket %ld opertime: %ld Ping2 result %d of response %02X\r\n",
                  static_cast<long>(s), Ticks(), result, state);
        g_nLastConnectError = result;
        if (result != 0) break;
        if (state == 'P') {
            // Drops leftovers so that the next ping reads an answer given after the password.
            ClearInQueue();
            if (!WriteSocket(g_lanPassword.data(), g_lanPassword.size(), true)) {
                BridgeLog("DriverSocket %ld opertime: %ld write pass failed\r\n",
                          static_cast<long>(s), Ticks());
                win::SocketClose(s);
                m_socket = -1;
                g_nLastConnectError = OfpError::kLanNoAnswer;
                return 0;
            }
            continue;
        }
        if (state == '`') g_nLastConnectError = OfpError::kLanBusy;
        if (state == 'p') g_nLastConnectError = OfpError::kLanPassword;
        break;
    }
    // The socket stays open and 1 is returned even when the ping failed, the printer is busy or
    // the password was refused. Callers must look at g_nLastConnectError as well.
    return 1;
}

// For failures during connection setup: closes without the shutdown and drain that Close does, and
// leaves g_nLastConnectError as it was.
void COfpTransport::CloseSocketLogged(const char* what, int err) {
    BridgeLog("DriverSocket %ld opertime: %ld %s %ld %s\r\n", static_cast<long>(m_socket),
              Ticks(), what, static_cast<long>(err), FormatSystemError(err).c_str());
    win::SocketClose(m_socket);
    m_socket = -1;
}

void COfpTransport::Close() {
    if (m_bBorrowed) return;
    if (m_hPort >= 0) win::SerialClose(m_hPort);
    if (m_socket >= 0) {
        int s = m_socket;
        // A link found gone has nothing left to say; a live one gets a short while to finish,
        // so neither a printer that keeps its side open nor one that trickles bytes holds us.
        if (!m_bGone && win::SocketShutdownSend(s) == 0) {
            // The sending side is now shut, so the printer sees the end of the stream. Reading
            // until it closes its own side lets the exchange end in order; closing with unread
            // input could reset the connection.
            char chunk[kDrainChunk];
            const uint32_t start = OfpTickCount();
            for (int i = 0;; ++i) {
                // Unsigned subtraction stays right across the wrap: from 0xFFFFFFF0 to 0x10 is 32
                // ms.
                uint32_t spent = OfpTickCount() - start;
                if (i == kMaxDrainChunks || spent >= kCloseDrainMs) {
                    BridgeLog("DriverSocket %ld opertime: %ld close with %s\r\n",
                              static_cast<long>(s), Ticks(), "max_loop");
                    break;
                }
                // Each read gets only what is left of the total: after 700 ms, at most 300. The
                // test above keeps this difference positive.
                long n = win::SocketRecv(s, chunk, sizeof chunk, static_cast<int>(kCloseDrainMs - spent));
                if (n == 0) {
                    BridgeLog("DriverSocket %ld opertime: %ld close with %s\r\n",
                              static_cast<long>(s), Ticks(), "EOF");
                    break;
                }
                if (n < 0 && errno == EAGAIN) continue;  // the time is up: said at the loop's head
                if (n < 0) {
                    int err = errno;
                    BridgeLog("DriverSocket %ld opertime: %ld shutdown->read error %ld %s\r\n",
                              static_cast<long>(s), Ticks(), static_cast<long>(err),
                              FormatSystemError(err).c_str());
                    break;
                }
            }
        }
        win::SocketClose(s);
    }
    // Leaves the object ready for another Open.
    m_hPort = -1;
    m_socket = -1;
    m_bGone = false;
}

bool COfpTransport::WriteSocket(const void* bytes, std::size_t count, bool secret) {
    // errno is tested straight after the send, before logging can change it. A partial send counts
    // as a failed write but does not mark the link gone.
    long n = win::SocketSend(m_socket, bytes, count, kSendTimeoutMs);
    // A reset or closed connection; a full send queue (EAGAIN) is only a failed write.
    if (n < 0 && errno != EAGAIN) MarkGone();
    std::string prefix = BridgeFormat("DriverSocket %ld opertime: %ld write %ld of %ld:",
                                      static_cast<long>(m_socket), Ticks(), n,
                                      static_cast<long>(count));
    // For a secret only the counts are handed to the log, not the bytes.
    BridgeLogBytes(prefix, secret ? nullptr : bytes, n, static_cast<long>(count));
    return n >= 0 && static_cast<std::size_t>(n) == count;
}

int COfpTransport::Write(const void* bytes, std::size_t count) {
    if (m_bGone) return 0;
    if (UseTcp()) {
        if (m_socket < 0) return 0;
        return WriteSocket(bytes, count, false) ? 1 : 0;
    }
    if (m_hPort < 0) return 0;
    win::SerialSetRts(m_hPort, true);
    bool ok = win::SerialWrite(m_hPort, bytes, count);
    // A failed write alone does not prove the port is lost; this check without waiting tells a
    // dead device from a write that merely failed.
    if (!ok && win::SerialWaitInput(m_hPort, 0) < 0) MarkGone();
    std::string prefix = BridgeFormat("DriverHandle opertime: %ld write %ld of %ld:", Ticks(),
                                      ok ? static_cast<long>(count) : 0L,
                                      static_cast<long>(count));
    BridgeLogBytes(prefix, bytes, ok ? static_cast<long>(count) : 0L, static_cast<long>(count));
    // RTS must stay high until the last byte has left the port; lowering it with output still
    // queued could cut the command short.
    if (ok) win::SerialDrain(m_hPort);
    win::SerialSetRts(m_hPort, false);
    return ok ? 1 : 0;
}

int COfpTransport::Read(void* buffer, std::size_t size, std::size_t* count, int waitLimitMs) {
    *count = 0;
    // A zero-size receive would return 0, which further down means the end of the stream.
    if (size == 0 || m_bGone) return 0;
    if (UseTcp()) {
        if (m_socket < 0) return 0;
        int wait = kRecvTimeoutMs;
        // The limit can only shorten the wait: 500 gives 500 ms, while 5000 and -1 both leave
        // 3000.
        if (waitLimitMs >= 0 && waitLimitMs < wait) wait = waitLimitMs;
        long n = win::SocketRecv(m_socket, buffer, size, wait);
        // 0 is the end of the stream; an error other than the time-out is a reset link.
        if (n == 0 || (n < 0 && errno != EAGAIN)) MarkGone();
        std::string prefix = BridgeFormat("DriverSocket %ld opertime: %ld read %ld of %ld:",
                                          static_cast<long>(m_socket), Ticks(), n,
                                          static_cast<long>(size));
        BridgeLogBytes(prefix, buffer, n, static_cast<long>(size));
        if (n <= 0) return 0;
        *count = static_cast<std::size_t>(n);
        return 1;
    }
    if (m_hPort < 0) return 0;
    // Asking for the queued count first keeps the read from blocking. With 10 bytes queued and
    // room for 4, 4 are read and the rest wait for the next call.
    long queued = win::SerialQueued(m_hPort);
    if (queued < 0) MarkGone();
    // An empty queue is the normal case of no answer yet; only a negative count marks the link
    // gone.
    if (queued <= 0) return 0;
    long n = win::SerialRead(m_hPort, buffer, std::min(size, static_cast<std::size_t>(queued)));
    std::string prefix = BridgeFormat("DriverHandle opertime: %ld read %ld of %ld:", Ticks(), n,
                                      static_cast<long>(size));
    BridgeLogBytes(prefix, buffer, n, static_cast<long>(size));
    if (n < 0) MarkGone();  // a device error (a hung-up port fails the queue question first)
    if (n <= 0) return 0;
    *count = static_cast<std::size_t>(n);
    return 1;
}

void COfpTransport::ClearInQueue() {
    if (m_bGone) return;
    if (UseTcp()) {
        if (m_socket < 0) return;
        char chunk[kDrainChunk];
        for (int i = 0; i < kMaxDrainChunks && win::SocketPending(m_socket) > 0; ++i) {
            // Zero wait: only input that has already arrived is dropped.
            long n = win::SocketRecv(m_socket, chunk, sizeof chunk, 0);
            if (n < 0) {
                // Saved first, since the calls below may overwrite errno.
                int err = errno;
                if (err != EAGAIN) MarkGone();
                BridgeLog("DriverSocket %ld opertime: %ld ClearInQueue->read error %ld %s\r\n",
                          static_cast<long>(m_socket), Ticks(), static_cast<long>(err),
                          FormatSystemError(err).c_str());
                break;
            }
            std::string prefix =
                BridgeFormat("DriverSocket %ld opertime: %ld ClearInQueue read %ld of %ld:",
                             static_cast<long>(m_socket), Ticks(), n,
                             static_cast<long>(kDrainChunk));
            BridgeLogBytes(prefix, chunk, n, static_cast<long>(kDrainChunk));
            if (n == 0) {
                MarkGone();
                break;
            }
        }
        return;
    }
    if (m_hPort >= 0) win::SerialPurge(m_hPort);
}

void COfpTransport::WaitInput(int timeoutMs) {
    int fd = UseTcp() ? m_socket : m_hPort;
    if (m_bGone) return;
    if (fd < 0) {
        // Sleeping in place of the wait keeps a polling caller from spinning when nothing is open.
        // timeoutMs must not be negative: -1 would turn into a sleep of about 49 days.
        OfpSleep(static_cast<uint32_t>(timeoutMs));
        return;
    }
    if (win::SerialWaitInput(fd, timeoutMs) < 0) MarkGone();
}

int ListComPorts(int* flags, int length) {
    for (int i = 0; i < length; ++i) flags[i] = 0;
    int count = 0;
    for (unsigned port : win::PresentComPorts()) {
        // The port number is the index into flags, so with length 16 the highest port reported is
        // COM15.
        if (static_cast<int>(port) < length) {
            flags[port] = 1;
            ++count;
        }
    }
    return count;
}

uint32_t FindPrinter() {
    int flags[16];
    ListComPorts(flags, 16);
    for (int port = 15; port >= 0; --port) {
        if (!flags[port]) continue;
        for (uint32_t baud : kSearchBauds) {
            // The rate fits in the low 24 bits and the port goes above it: COM3 at 9600 returns 3
            // * 16777216 + 9600 = 50341248.
            if (ProbePrinter(static_cast<uint16_t>(port), baud))
                return (static_cast<uint32_t>(port) << 24) + baud;
        }
    }
    return 0;
}

uint32_t FindBaudRate(uint16_t port) {
    for (uint32_t baud : kSearchBauds) {
        if (ProbePrinter(port, baud)) return baud;
    }
    return 0;
}

uint16_t FindPortAtBaud(uint32_t baud) {
    // Ports are listed once before probing, so one that appears during the search is not tried.
    std::vector<int> flags(256);
    ListComPorts(flags.data(), 256);
    for (int port = 0; port < 256; ++port) {
        if (flags[port] && ProbePrinter(static_cast<uint16_t>(port), baud))
            return static_cast<uint16_t>(port);
    }
    return 0;
}

uint32_t FindPrinterAnyPort() {
    // The rate goes into the upper 16 bits, the reverse of FindPrinter's layout: 9600 on COM3
    // returns 629145603. A rate above 65535, such as 115200, would not fit.
    for (uint32_t baud : {9600u, 19200u}) {
        if (uint16_t port = FindPortAtBaud(baud)) return (baud << 16) + port;
    }
    return 0;
}
