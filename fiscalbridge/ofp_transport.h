// Byte transport to the fiscal printer: a serial port, or a TCP connection when the
// process-wide printer address (g_printerIp) is not empty. An owning transport opens at
// construction and closes at destruction; a borrowed view shares its owner's port or socket
// for one command and never opens or closes anything.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class COfpTransport {
public:
    // Owning transport: opens the connection (result in g_nLastConnectError and IsOpen()).
    COfpTransport(uint16_t port, uint32_t baud, const COfpTransport* owner, int dataBits,
                  int parity, int stopBits, int inQueue, int outQueue);
    // Borrowed view over owner's port and socket.
    explicit COfpTransport(const COfpTransport* owner);
    virtual ~COfpTransport();

    COfpTransport(const COfpTransport&) = delete;
    COfpTransport& operator=(const COfpTransport&) = delete;

    // 1 connected, 0 not; sets g_nLastConnectError. parity 0 none, 1 odd, 2 even;
    // stopBits 0 one, 2 two.
    int Open(uint16_t port, uint32_t baud, int dataBits, int parity, int stopBits, int inQueue,
             int outQueue);
    void Close();

    // 1 when every byte went out.
    int Write(const void* bytes, std::size_t count);
    // 1 when at least one byte came (count set), else 0 with count 0: either nothing came
    // yet, or the link is gone (LinkGone). A serial port never waits; a socket waits up to
    // its receive time-out, or up to waitLimitMs when that is smaller and not negative.
    int Read(void* buffer, std::size_t size, std::size_t* count, int waitLimitMs = -1);
    // Drops pending input.
    void ClearInQueue();
    // Waits up to timeoutMs for input without reading it (a yield when nothing comes).
    void WaitInput(int timeoutMs);
    // True once a read, write or wait found the peer gone: end of stream, hang-up, a reset
    // or a device error. No wait can bring an answer any more, so every wait loop ends at
    // once; reads and writes then do nothing. Views pass it on to their owner, so the next
    // command's view knows it before touching the link.
    bool LinkGone() const { return m_bGone; }
    // Gives a link up: one that stopped answering counts as gone, so no wait is spent on it
    // any more and closing it does not wait for the peer.
    void MarkGone() const;

    bool IsOpen() const { return m_hPort >= 0 || m_socket >= 0; }
    int GetHandle() const { return m_hPort; }
    int GetSocket() const { return m_socket; }
    uint32_t GetBaud() const { return m_baud; }
    bool IsBorrowed() const { return m_bBorrowed != 0; }

    // Written by some command methods on their view; changes nothing.
    int m_nMode = 0;

    static constexpr int kRecvTimeoutMs = 3000;
    static constexpr int kSendTimeoutMs = 2000;
    static constexpr int kConnectTimeoutMs = 3001;
    // Closing a TCP link waits at most this long, in all, for the printer to close its side.
    static constexpr uint32_t kCloseDrainMs = 1000;

private:
    int OpenSerial(uint16_t port, uint32_t baud, int dataBits, int parity, int stopBits);
    int OpenTcp();
    bool WriteSocket(const void* bytes, std::size_t count, bool secret);
    void CloseSocketLogged(const char* what, int err);

    const COfpTransport* m_pOwner = nullptr;  // views only
    mutable bool m_bGone = false;
    int m_hPort = -1;  // serial descriptor, -1 = none
    uint32_t m_baud = 0;
    int m_nInQueue = 0;
    int m_bBorrowed = 0;
    int m_socket = -1;
};

// Accepted serial baud rates.
bool IsAcceptedBaud(uint32_t baud);

// Clears flags[0..length) and flags each present COM port whose number is below length;
// returns the number flagged.
int ListComPorts(int* flags, int length);

// Searches COM15 down to COM0 at 115200, 57600, 38400, 19200, 9600: port << 24 | baud, or 0.
uint32_t FindPrinter();
// The first of those rates at which a printer answers on port, or 0.
uint32_t FindBaudRate(uint16_t port);
// All ports (of 256) at 9600, then at 19200: baud << 16 | port, or 0.
uint32_t FindPrinterAnyPort();
// First port (of 256) answering at baud, or 0.
uint16_t FindPortAtBaud(uint32_t baud);

// The system's message text for an error number.
std::string FormatSystemError(long err);
