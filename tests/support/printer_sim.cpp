/*
 * Runs a poll loop on one thread that reads bytes from a pseudo-terminal or a TCP connection,
 * turns them into frames and writes back answers. Run hands each read to OnBytes, which journals
 * and filters it; OnByte sorts the bytes into password lines, frames and handshakes, and OnFrame
 * checks a whole frame, picks its fault, calls the handler and passes the answer to Send. Test
 * threads reach the loop through setters, requests and journal getters guarded by m_mutex, with a
 * pipe to wake it. Session state and the remembered answer belong to the loop's thread and take no
 * lock.
 */
#include "tests/support/printer_sim.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {
namespace {

constexpr uint8_t kStx = 0x02, kAbort = 0x03, kAck = 0x06, kPing2 = 0x09, kLf = 0x0A,
                  kBusy = 0x0E, kNak = 0x15;

// Results stay within 0x20 to 0xFE. It is not a plain increment: 0x20 gives 33 % 223 + 0x20 =
// 0x41.
uint8_t NextSeq(uint8_t prev) { return static_cast<uint8_t>((prev + 1u) % 223u + 0x20u); }

// speed_t values are codes, not rates, hence the table. An unlisted speed gives 0, which OnBytes
// then rejects whenever a baud filter is set.
unsigned SpeedToBaud(speed_t s) {
    switch (s) {
        case B110: return 110;
        case B300: return 300;
        case B600: return 600;
        case B1200: return 1200;
        case B2400: return 2400;
        case B4800: return 4800;
        case B9600: return 9600;
        case B19200: return 19200;
        case B38400: return 38400;
        case B57600: return 57600;
        case B115200: return 115200;
        default: return 0;
    }
}

// Reads errno, so call it right after the failed call, before anything else can change it.
[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string("printer simulator: ") + what + ": " +
                             std::strerror(errno));
}

}  // namespace

// XORs the bytes and writes each nibble as 0x30 plus its value, so nibbles above 9 become ':' to
// '?' and not letters. For 0x24, 0x20, 0x60 the XOR is 0x64 and the result "64"; an XOR of 0x3C
// gives "3<".
std::string SimChecksum(const std::string& bytes) {
    uint8_t x = 0;
    for (char c : bytes) x ^= static_cast<uint8_t>(c);
    std::string out(2, '\0');
    out[0] = static_cast<char>(0x30 + (x >> 4));
    out[1] = static_cast<char>(0x30 + (x & 0x0F));
    return out;
}

// The length byte is the data size plus 0x23, so data can be at most 220 bytes before it
// overflows. Ten data bytes give 0x2D and a frame of 17 bytes: the data plus start byte, length,
// sequence, command, two checksum characters and line feed.
std::string SimDataFrame(uint8_t seq, uint8_t cmd, const std::string& data) {
    std::string body;
    body += static_cast<char>(data.size() + 0x23);
    body += static_cast<char>(seq);
    body += static_cast<char>(cmd);
    body += data;
    return std::string(1, static_cast<char>(kStx)) + body + SimChecksum(body) +
           static_cast<char>(kLf);
}

// The two nibbles are written differently: state 10 becomes 'A', while result 10 becomes ':'.
// State 4 with result 1 reads "41". Callers here pass the sequence byte as byte1.
std::string SimStatusFrame(uint8_t byte1, uint8_t state, uint8_t result) {
    std::string body;
    body += static_cast<char>(byte1);
    body += static_cast<char>(state < 10 ? '0' + state : 'A' + (state - 10));
    body += static_cast<char>('0' + (result & 0x0F));
    return std::string(1, static_cast<char>(kAck)) + body + SimChecksum(body) +
           static_cast<char>(kLf);
}

PrinterSim::PrinterSim(const SimOptions& options) : m_options(options) {
    // Non-blocking at both ends: Run drains the pipe until a read fails, and a test thread must
    // not hang on a full pipe.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) Fail("pipe");
}

std::unique_ptr<PrinterSim> PrinterSim::StartPty(const SimOptions& options) {
    std::unique_ptr<PrinterSim> sim(new PrinterSim(options));
    sim->OpenPty();
    // The thread starts last, so Run finds the descriptors already set. If OpenPty throws, there
    // is no thread to join.
    sim->m_thread = std::thread(&PrinterSim::Run, sim.get());
    return sim;
}

void PrinterSim::OpenPty() {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) Fail("posix_openpt");
    if (grantpt(m) != 0 || unlockpt(m) != 0) Fail("unlockpt");
    char name[128];
    if (ptsname_r(m, name, sizeof name) != 0) Fail("ptsname");
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave < 0) Fail("open pty");
    // With a non-blocking master a read in Run cannot stall the loop, and Send sees EAGAIN when
    // the terminal's buffer is full.
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    // The port is reached through a link of this simulator's own: terminal numbers are
    // reused at once, so a hung-up terminal's number may soon be another simulator's.
    if (m_linkDir.empty()) {
        // mkdtemp writes the final name into this array, so it must be writable. The directory is
        // made once and kept, which gives a reopened terminal the same path.
        char dir[] = "/tmp/printer-sim.XXXXXX";
        if (!mkdtemp(dir)) Fail("mkdtemp");
        m_linkDir = dir;
    }
    std::string link = m_linkDir + "/com";
    // symlink fails if the name already exists, so a leftover link goes first.
    unlink(link.c_str());
    if (symlink(name, link.c_str()) != 0) Fail("symlink");
    // Taken only for publishing the members, which DevicePath and PtyOpen read from other threads.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_master = m;
    m_slave = slave;
    m_devicePath = link;
}

std::string PrinterSim::DevicePath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devicePath;
}

bool PrinterSim::PtyOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_master >= 0;
}

// Does nothing while the terminal is open or in TCP mode. Otherwise it posts a request and waits
// for Run to clear it, so the loop must still be running. After CloseLink, wait until PtyOpen is
// false before calling this, since the hang-up happens later on the other thread.
void PrinterSim::ReopenPty() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_master >= 0 || m_listen >= 0) return;
    m_reopenRequested = true;
    char c = 0;
    (void)!write(m_wake[1], &c, 1);
    m_reopened.wait(lock, [this] { return !m_reopenRequested; });
}

std::unique_ptr<PrinterSim> PrinterSim::StartTcp(const SimOptions& options) {
    std::unique_ptr<PrinterSim> sim(new PrinterSim(options));
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) Fail("socket");
    // Handed over before the next calls can throw, so the destructor closes the socket on failure.
    sim->m_listen = s;
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back below. m_port is set
    // before the thread starts and not changed after, so Port needs no lock.
    sa.sin_port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) Fail("bind");
    if (listen(s, 4) != 0) Fail("listen");
    socklen_t len = sizeof sa;
    getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    sim->m_port = ntohs(sa.sin_port);
    sim->m_thread = std::thread(&PrinterSim::Run, sim.get());
    return sim;
}

PrinterSim::~PrinterSim() {
    // The loop must have ended before its descriptors are closed under it.
    Stop();
    for (int fd : {m_master, m_slave, m_listen, m_conn, m_deadConn, m_lingerConn, m_wake[0], m_wake[1]})
        if (fd >= 0) close(fd);
    if (!m_linkDir.empty()) {
        // rmdir works only on an empty directory, so the link goes first.
        unlink((m_linkDir + "/com").c_str());
        rmdir(m_linkDir.c_str());
    }
}

// The flag is set before the wake-up byte, so a woken loop sees it. Calling this again is
// harmless, because a joined thread is no longer joinable; the destructor relies on that.
void PrinterSim::Stop() {
    m_stop = true;
    if (m_wake[1] >= 0) {
        char c = 1;
        (void)!write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable()) m_thread.join();
}

void PrinterSim::SetHandler(uint8_t cmd, SimHandler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlers[cmd] = std::move(handler);
}

void PrinterSim::Script(std::vector<SimFault> faults) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script.insert(m_script.end(), faults.begin(), faults.end());
}

// Drops both the general script and the faults queued per command by FaultOn.
void PrinterSim::ClearScript() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script.clear();
    m_faultOn.clear();
}

void PrinterSim::FaultOn(uint8_t cmd, SimFault fault) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faultOn[cmd].push_back(fault);
}

// Only posts the request; the link closes when the loop gets to it, so it may still be open on
// return.
void PrinterSim::CloseLink() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closeRequested = true;
    }
    char c = 0;
    (void)!write(m_wake[1], &c, 1);
}

// On the simulator's thread: a pseudo-terminal is hung up for good (its device disappears),
// a TCP connection is dropped and the next one accepted.
void PrinterSim::CloseLinkNow() {
    if (m_master >= 0) {
        // m_master is changed under the lock because PtyOpen and ReopenPty read it from test
        // threads. m_conn below is used by the loop's thread while it runs.
        std::lock_guard<std::mutex> lock(m_mutex);
        close(m_master);
        m_master = -1;
        if (m_slave >= 0) close(m_slave);
        m_slave = -1;
        unlink(m_devicePath.c_str());
    }
    if (m_conn >= 0) {
        close(m_conn);
        m_conn = -1;
    }
    ResetSession();
}

// Replaces the remaining count; it does not add to it.
void PrinterSim::HandshakeBusy(int times) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handshakeBusy = times;
}

// OnBytes copies this option for each read, so a change applies from the next chunk on.
void PrinterSim::SetEcho(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options.echo = on;
}

void PrinterSim::SetMute(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options.mute = on;
}

std::vector<SimFrame> PrinterSim::Frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

std::vector<SimChunk> PrinterSim::Chunks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chunks;
}

std::vector<std::string> PrinterSim::PasswordLines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_passwords;
}

int PrinterSim::Handshakes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handshakes;
}

int PrinterSim::Connections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

// The connection count is left alone, as are handlers, queued faults and the remembered answer.
void PrinterSim::ClearJournal() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
    m_chunks.clear();
    m_passwords.clear();
    m_handshakes = 0;
}

unsigned PrinterSim::LineBaud() const {
    termios tio;
    // On a pseudo-terminal the master sees the settings its terminal side was given.
    if (m_master < 0 || tcgetattr(m_master, &tio) != 0) return 0;
    return SpeedToBaud(cfgetospeed(&tio));
}

bool PrinterSim::Silent() const { return std::chrono::steady_clock::now() < m_silentUntil; }

// Over TCP the connection is set aside so that Run, seeing m_conn empty, accepts a new one. A
// pseudo-terminal stays open, and OnBytes discards what arrives until the time is up.
void PrinterSim::GoSilent() {
    m_silentUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.silentMs);
    if (m_conn >= 0) {
        if (m_deadConn >= 0) close(m_deadConn);
        m_deadConn = m_conn;  // held, never read: whatever comes over it is lost
        m_conn = -1;
        ResetSession();
    }
}

// Starts a new conversation, but m_cachedSeq and m_cachedAnswer stay: a driver that reconnects and
// repeats its frame gets the old answer and the command is not done twice. With m_lastFrame empty,
// the next frame counts as in order and not as a resend.
void PrinterSim::ResetSession() {
    m_frame.clear();
    m_lastFrame.clear();
    m_collectingPassword = false;
    m_authenticated = false;
    m_passwordPasses = 0;
    m_passwordLine.clear();
    m_havePasswordLine = false;
}

void PrinterSim::Run() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_options.lifetimeMs);
    uint8_t buf[512];
    while (!m_stop && Clock::now() < deadline) {
        if (m_deadConn >= 0 && !Silent()) {  // the printer drops the connection it held
            close(m_deadConn);
            m_deadConn = -1;
        }
        // With lingerMs 1200 and lingerStepMs 500, bytes go out at about 0, 500 and 1000 ms and
        // the connection closes at 1200. MSG_NOSIGNAL matters because the peer may be gone, and
        // SIGPIPE would end the process.
        if (m_lingerConn >= 0) {
            auto now = Clock::now();
            if (now >= m_lingerUntil) {
                close(m_lingerConn);
                m_lingerConn = -1;
            } else if (now >= m_lingerNext) {
                (void)!send(m_lingerConn, "x", 1, MSG_NOSIGNAL);
                m_lingerNext = now + std::chrono::milliseconds(m_options.lingerStepMs);
            }
        }
        pollfd fds[3];
        int n = 0;
        // The wake pipe is always entry 0; the other two depend on the link's state, so their
        // indexes are recorded.
        fds[n++] = {m_wake[0], POLLIN, 0};
        int dataFd = m_master >= 0 ? m_master : m_conn;
        int dataIndex = -1, listenIndex = -1;
        if (dataFd >= 0) {
            dataIndex = n;
            fds[n++] = {dataFd, POLLIN, 0};
        }
        // One connection is served at a time. Later ones wait in the listen backlog until m_conn
        // is free.
        if (m_listen >= 0 && m_conn < 0) {
            listenIndex = n;
            fds[n++] = {m_listen, POLLIN, 0};
        }
        // The 20 ms limit lets the loop check its lifetime, the silent period and the lingering
        // connection when nothing arrives.
        int r = poll(fds, static_cast<nfds_t>(n), 20);
        if (r <= 0) continue;
        if (fds[0].revents) {
            char c = 0;
            // Emptied completely, or poll would return at once again. The bytes carry no meaning;
            // the flags say what was asked.
            while (read(m_wake[0], &c, 1) == 1) {
            }
            bool close = false, reopen = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                std::swap(close, m_closeRequested);
                reopen = m_reopenRequested;
            }
            if (reopen) {
                // OpenPty locks m_mutex itself, so it must run without the lock. The flag is
                // cleared after it, so ReopenPty returns with the new terminal in place.
                OpenPty();
                ResetSession();
                std::lock_guard<std::mutex> lock(m_mutex);
                m_reopenRequested = false;
                m_reopened.notify_all();
                continue;
            }
            // Stop raises neither flag, so a wake-up without a request ends the loop.
            if (!close) break;  // stop
            CloseLinkNow();
            continue;
        }
        if (listenIndex >= 0 && (fds[listenIndex].revents & POLLIN)) {
            int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                m_conn = c;
                ResetSession();
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_connections;
            }
        }
        if (dataIndex >= 0 && (fds[dataIndex].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t got = read(dataFd, buf, sizeof buf);
            if (got > 0) {
                OnBytes(buf, static_cast<std::size_t>(got));
            } else if (m_conn >= 0 && got == 0 && m_options.lingerMs > 0) {
                if (m_lingerConn >= 0) close(m_lingerConn);
                // Moved out of m_conn, so a new connection can be accepted while this one lingers.
                // An earlier lingering connection is closed to make room.
                m_lingerConn = m_conn;  // the driver closed its side; this printer lingers
                m_lingerUntil = Clock::now() + std::chrono::milliseconds(m_options.lingerMs);
                m_lingerNext = Clock::now();
                m_conn = -1;
                ResetSession();
            } else if (m_conn >= 0 && (got == 0 || (errno != EAGAIN && errno != EINTR))) {
                close(m_conn);  // the driver closed its side
                m_conn = -1;
                ResetSession();
            } else if (got < 0 && errno == EIO) {
                // The hang-up condition makes poll return at once, so without this pause the loop
                // would spin.
                usleep(2000);  // nobody holds the terminal side
            }
        }
    }
}

// The chunk is journaled before any filter, so Chunks also shows bytes that are then rejected,
// echoed, muted or lost to silence. The options are copied and the lock released before Send,
// which may sleep. The baud filter applies to a pseudo-terminal and not to TCP.
void PrinterSim::OnBytes(const uint8_t* bytes, std::size_t n) {
    SimChunk chunk;
    chunk.bytes.assign(reinterpret_cast<const char*>(bytes), n);
    chunk.baud = LineBaud();
    bool echo, mute;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        chunk.accepted = m_options.baud == 0 || m_master < 0 || chunk.baud == m_options.baud;
        m_chunks.push_back(chunk);
        echo = m_options.echo;
        mute = m_options.mute;
    }
    if (!chunk.accepted) {
        m_frame.clear();  // what arrives at another rate is noise
        return;
    }
    if (m_master >= 0 && Silent()) return;
    if (echo) {
        Send(chunk.bytes);
        return;
    }
    if (mute) return;
    // A fault may close the link or set it aside partway through the chunk; the remaining bytes
    // then belong to no session and are dropped.
    for (std::size_t i = 0; i < n && LinkOpen(); ++i) OnByte(bytes[i]);
}

// The order of the tests matters: inside a password line or a frame, a byte equal to a handshake
// or start byte is content.
void PrinterSim::OnByte(uint8_t b) {
    if (m_collectingPassword) {
        if (b == '\n') {
            m_collectingPassword = false;
            m_havePasswordLine = true;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_passwords.push_back(m_passwordLine);
        } else {
            m_passwordLine += static_cast<char>(b);
        }
        return;
    }
    if (!m_frame.empty()) {
        m_frame += static_cast<char>(b);
        uint8_t len = static_cast<uint8_t>(m_frame[1]);
        // 0x23 is the length byte of a frame without data; a smaller value would make the size
        // below wrong. The check runs from the second byte on.
        if (len < 0x23) {  // cannot be a frame
            m_frame.clear();
            Send(std::string(1, static_cast<char>(kNak)));
            return;
        }
        // A length byte of 0x24 means one data byte, so the frame is complete at 8 bytes.
        if (m_frame.size() == static_cast<std::size_t>(len - 0x23 + 7)) {
            OnFrame();
            m_frame.clear();
        }
        return;
    }
    if (b == kStx) {
        m_frame.assign(1, static_cast<char>(b));
        return;
    }
    if (m_options.dialect == SimDialect::Ping2) {
        if (b == kPing2) OnPing2();
        return;
    }
    if (b == 0x04 || b == 0x05) {
        bool silent = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_handshakes;
            // Only 0x05 uses up a busy count; 0x04 is answered regardless.
            if (b == 0x05 && m_handshakeBusy > 0) {
                --m_handshakeBusy;
                silent = true;
            }
        }
        if (!silent) Send(std::string(1, static_cast<char>(m_options.olderAnswers07 ? 0x07 : b)));
    }
}

// Over TCP a password turns the handshake into several rounds: a ping gets "P", the driver sends
// its line, and the next ping judges it. A wrong line gets "p" and is forgotten, so the ping after
// that gets "P" again. With askPasswordTwice the first right line gets another "P", and the second
// lets the ping through to the state byte.
void PrinterSim::OnPing2() {
    uint8_t state = m_options.stateByte;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_handshakes;
    }
    if (m_conn >= 0) {
        if (m_options.lanBusy || (m_deadConn >= 0 && Silent())) {
            Send("`");
            return;
        }
        if (!m_options.password.empty() && !m_authenticated) {
            if (!m_havePasswordLine) {
                m_collectingPassword = true;
                m_passwordLine.clear();
                Send("P");
                return;
            }
            m_havePasswordLine = false;
            if (m_passwordLine != m_options.password) {
                Send("p");
                return;
            }
            if (m_options.askPasswordTwice && m_passwordPasses++ == 0) {
                m_collectingPassword = true;
                m_passwordLine.clear();
                Send("P");
                return;
            }
            m_authenticated = true;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Reached after the password rounds, so those use up no busy count. An idle state of 0x40
        // becomes 0x41.
        if (m_handshakeBusy > 0) {
            --m_handshakeBusy;
            state |= 0x01;
        }
    }
    Send(std::string(1, static_cast<char>(state)));
}

// OnByte guarantees at least 7 bytes here. In an 8-byte frame the data is the byte at index 4, the
// checksum covers indexes 1 to 4 and stands at 5 and 6, and the line feed is at 7.
void PrinterSim::OnFrame() {
    SimFrame f;
    f.raw = m_frame;
    f.baud = LineBaud();
    const std::size_t size = m_frame.size();
    f.seq = static_cast<uint8_t>(m_frame[2]);
    f.cmd = static_cast<uint8_t>(m_frame[3]);
    f.data = m_frame.substr(4, size - 7);
    f.checksumOk = SimChecksum(m_frame.substr(1, size - 4)) == m_frame.substr(size - 3, 2);
    f.terminatorOk = static_cast<uint8_t>(m_frame[size - 1]) == kLf;
    f.resend = !m_lastFrame.empty() && m_frame == m_lastFrame;
    if (m_lastFrame.size() < 3) {
        f.seqInOrder = true;
    } else {
        uint8_t prev = static_cast<uint8_t>(m_lastFrame[2]);
        f.seqInOrder = f.seq == prev || f.seq == NextSeq(prev);
    }
    // Remembered even when the frame is damaged, so resend compares with the last frame received,
    // while repeated compares with the last one whose answer was kept.
    m_lastFrame = m_frame;

    // Handlers are copied under the lock and called after it is released, so a handler may itself
    // call the simulator's locking methods. A damaged frame takes no fault from the queues.
    SimHandler handler, cancel;
    if (f.checksumOk && f.terminatorOk) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_cachedSeq starts at -1, which no sequence byte equals. Only the sequence byte counts
        // here; the command and data may differ.
        f.repeated = m_cachedSeq == f.seq;
        auto on = m_faultOn.find(f.cmd);
        if (f.repeated) {
            // a repeat takes no fault: the printer only says again what it said
        } else if (!m_script.empty()) {
            f.fault = m_script.front();
            m_script.pop_front();
        } else if (on != m_faultOn.end() && !on->second.empty()) {
            f.fault = on->second.front();
            on->second.pop_front();
        }
        auto it = m_handlers.find(f.cmd);
        if (it != m_handlers.end()) handler = it->second;
        it = m_handlers.find(0x39);
        if (it != m_handlers.end()) cancel = it->second;
    }
    {
        // Journaled before any answer goes out, so a test that has received the answer finds the
        // frame in Frames.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(f);
    }
    if (!f.checksumOk || !f.terminatorOk) {
        Send(std::string(1, static_cast<char>(kNak)));
        return;
    }
    if (f.repeated) {
        Send(m_cachedAnswer);
        return;
    }
    // The faults that return from this switch skip the command's own handler. Nak, Busy, Abort,
    // Silence and CloseLink also leave the remembered answer unchanged, so a resend of a new frame
    // is then handled as new.
    switch (f.fault) {
        case SimFault::Nak: Send(std::string(1, static_cast<char>(kNak))); return;
        case SimFault::Busy: Send(std::string(1, static_cast<char>(kBusy))); return;
        case SimFault::Abort: Send(std::string(1, static_cast<char>(kAbort))); return;
        case SimFault::Silence: return;
        case SimFault::CloseLink: CloseLinkNow(); return;
        case SimFault::Refuse:
            // A refuseStatus of 0x12 is sent as state 1 and result 2. Answer keeps it, so a repeat
            // is refused alike.
            Answer(f, SimStatusFrame(f.seq, m_options.refuseStatus >> 4, m_options.refuseStatus & 0x0F));
            return;
        case SimFault::CancelDropped:
        case SimFault::CancelClose: {
            SimFrame c = f;
            c.cmd = 0x39;
            c.data.clear();
            SimReply reply = cancel ? cancel(c) : SimReply::Status(0x01);
            // Nothing is sent now, but the cancel's status is kept under the original sequence
            // byte; a repeat of the frame receives it in place of the command's answer.
            m_cachedSeq = f.seq;
            m_cachedAnswer = SimStatusFrame(f.seq, reply.state, reply.result);
            if (f.fault == SimFault::CancelClose) CloseLinkNow();
            return;
        }
        default: break;
    }
    // From here the command has been done. The answer is remembered before it is spoiled or cut,
    // so a repeat gets it whole without running the handler again.
    SimReply reply = handler ? handler(f) : SimReply::Status(0x01);
    uint8_t seq = f.fault == SimFault::WrongSequence ? NextSeq(f.seq) : f.seq;
    std::string out = reply.isData ? SimDataFrame(seq, f.cmd, reply.data)
                                   : SimStatusFrame(seq, reply.state, reply.result);
    // What the printer keeps to say again is its answer as it left it.
    m_cachedSeq = f.seq;
    m_cachedAnswer = reply.isData ? SimDataFrame(f.seq, f.cmd, reply.data)
                                  : SimStatusFrame(f.seq, reply.state, reply.result);
    // Flips the low bit of the second checksum character, which stays within the checksum's
    // character range.
    if (f.fault == SimFault::BadChecksum) out[out.size() - 2] ^= 0x01;
    if (f.fault == SimFault::BadTerminator) out[out.size() - 1] = 0x0B;
    if (f.fault == SimFault::StrayByte) out += '\x40';
    if (f.fault == SimFault::StrayLineFeed) out += '\n';
    if (f.fault == SimFault::SilentLink) {
        GoSilent();
        return;
    }
    if (f.fault == SimFault::CutAnswer) {
        Send(out.substr(0, 3));
        usleep(20000);  // let the bytes leave before the link goes
        CloseLinkNow();
        return;
    }
    if (f.fault == SimFault::HaltAnswer) {
        Send(out.substr(0, 3));
        return;
    }
    // A data answer ignores this fault and is sent normally. The pause blocks the simulator's
    // thread, so Stop waits for it too.
    if (f.fault == SimFault::StallStatus && !reply.isData) {
        Send(out.substr(0, 1));
        usleep(static_cast<useconds_t>(m_options.stallMs) * 1000);
        Send(out.substr(1));
        return;
    }
    Send(out, f.fault == SimFault::Trickle);
}

// An answer the printer gives and remembers for a repeat of the frame.
void PrinterSim::Answer(const SimFrame& f, const std::string& out) {
    m_cachedSeq = f.seq;
    m_cachedAnswer = out;
    Send(out);
}

// Writes to whichever link is open and returns quietly if there is none. A full buffer or an
// interrupted call is retried; another error drops the rest of the bytes. With trickle a 9-byte
// answer takes at least 27 ms.
void PrinterSim::Send(const std::string& bytes, bool trickle) {
    int fd = m_master >= 0 ? m_master : m_conn;
    if (fd < 0) return;
    std::size_t step = trickle ? 1 : bytes.size();
    for (std::size_t off = 0; off < bytes.size(); off += step) {
        std::size_t n = std::min(step, bytes.size() - off);
        std::size_t done = 0;
        while (done < n) {
            ssize_t w = m_master >= 0 ? write(fd, bytes.data() + off + done, n - done)
                                      : send(fd, bytes.data() + off + done, n - done, MSG_NOSIGNAL);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
            } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                usleep(1000);
            } else {
                return;
            }
        }
        if (trickle) usleep(3000);
    }
}

void InstallBasicCommands(PrinterSim& sim, const std::string& serial,
                          const std::string& fiscalMemory) {
    // The strings are captured by value because the handler outlives this call. The defaults give
    // "ZK0000001;50000001", 18 data bytes.
    sim.SetHandler(0x60, [serial, fiscalMemory](const SimFrame&) {
        return SimReply::Data(serial + ";" + fiscalMemory);
    });
}

}  // namespace testsupport
