// A fiscal printer simulator for the driver tests: it speaks the printer's side of the link
// on a pseudo-terminal pair or on a loopback TCP port, from a thread of its own that stops
// when the object is destroyed or its lifetime runs out.
//
// What it does with each frame can be scripted (refuse it, say busy, keep silent, corrupt the
// answer, ...), command answers come from a table of handlers keyed by the command byte, and
// everything it receives is kept in a journal for assertions.
//
//   auto sim = PrinterSim::StartPty();            // or StartTcp(options); sim->Port()
//   // map COM3 to sim->DevicePath() in the registry, then drive it
//   sim->SetHandler(0x60, [](const SimFrame& f) { return SimReply::Data("ZK1;5001"); });
//   sim->SetHandler(0x30, [](const SimFrame& f) { return SimReply::Status(0x41); });
//   sim->Script({SimFault::Nak, SimFault::Nak});  // the next two frames are refused
//   ... sim->Frames()[0].data, .seq, .resend, .checksumOk ...
//
// Handlers run on the simulator's thread; they keep whatever printer state they need in their
// own captures (guard it when the test thread reads it too).
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

enum class SimDialect {
    Ping2,  // answers 0x09 with its state byte (0x40 | busy bit)
    Older,  // answers the key of "lead, 0x04" and "lead, 0x05" (or 0x07)
};

// What the simulator does with one received frame; consumed one per frame, in order.
enum class SimFault {
    None,           // answered by its handler
    Nak,            // refused (0x15)
    Busy,           // busy (0x0E)
    Silence,        // no answer at all
    BadChecksum,    // the answer's checksum is wrong
    WrongSequence,  // a data answer carries another sequence byte
    BadTerminator,  // the answer does not end with 0x0A
    Abort,          // 0x03: not a device of this protocol
    Trickle,        // the answer is written one byte at a time, a few ms apart
    // Faults of the link itself. "Closing the link" drops the TCP connection (the simulator
    // then waits for the next one) or hangs the pseudo-terminal up for good.
    CutAnswer,      // the printer does the command; its answer stops after 3 bytes, the link closes
    CloseLink,      // the link closes before the printer takes the command
    StallStatus,    // a status answer's first byte, a pause of SimOptions::stallMs, then the rest
    // The printer does the command; its answer stops after 3 bytes and the rest never comes,
    // the link staying up.
    HaltAnswer,
    // The printer does the command, then the link goes silent both ways for
    // SimOptions::silentMs without closing: nothing is answered or read. Over TCP the dead
    // connection is held meanwhile, and a new one is told "busy with another connection".
    SilentLink,
    // A cancel (0x39) is done in place of the command, as a device in between might; its
    // answer is dropped and the link stays up, or (CancelClose) the link closes.
    CancelDropped,
    CancelClose,
    Refuse,         // refused with the status SimOptions::refuseStatus; the command is not done
    StrayByte,      // the answer is followed by 0x40 in the same write
    StrayLineFeed,  // the answer is followed by a line feed in the same write
};

// An answer to a command: a status frame (state and command-result nibbles) or a data frame.
struct SimReply {
    bool isData = false;
    uint8_t state = 0;   // high nibble of the status byte
    uint8_t result = 0;  // low nibble
    std::string data;    // data frame contents

    static SimReply Ok() { return {}; }
    static SimReply Status(uint8_t statusByte) {
        SimReply r;
        r.state = statusByte >> 4;
        r.result = statusByte & 0x0F;
        return r;
    }
    static SimReply Data(std::string bytes) {
        SimReply r;
        r.isData = true;
        r.data = std::move(bytes);
        return r;
    }
};

// One frame as the simulator received it, with its own checks of the frame.
struct SimFrame {
    std::string raw;
    uint8_t seq = 0;
    uint8_t cmd = 0;
    std::string data;
    bool checksumOk = false;
    bool terminatorOk = false;
    bool resend = false;      // the same bytes as the frame before it
    bool seqInOrder = false;  // sequence byte follows the frame before (or repeats it on a resend)
    SimFault fault = SimFault::None;  // what was done with it
    // Its sequence byte was that of the frame before, so the printer repeated its answer to
    // that frame and did nothing else.
    bool repeated = false;
    unsigned baud = 0;                // line speed when it arrived (pty only)
};

// Bytes that arrived in one read, and whether the baud filter let them through.
struct SimChunk {
    std::string bytes;
    unsigned baud = 0;
    bool accepted = true;
};

using SimHandler = std::function<SimReply(const SimFrame&)>;

struct SimOptions {
    SimDialect dialect = SimDialect::Ping2;
    uint8_t stateByte = 0x40;    // Ping2 state when idle (bit 0 is set while busy)
    bool olderAnswers07 = false; // older dialect answers 0x07 instead of the key
    unsigned baud = 0;           // pty: only bytes sent at this rate are understood (0 = any)
    bool echo = false;           // echoes every byte and answers nothing: not a printer
    bool mute = false;           // answers nothing
    std::string password;        // TCP: asks for this password line ("P") before serving
    bool askPasswordTwice = false;  // asks "P" once more after the right password
    bool lanBusy = false;        // TCP: "`", busy with another connection
    int lifetimeMs = 30000;      // stops by itself after this long
    int stallMs = 3000;          // pause of a StallStatus answer
    int silentMs = 1000;         // how long a SilentLink stays silent
    // TCP: when the driver closes its side, the printer keeps the connection open this long,
    // sending a byte every lingerStepMs, before it closes too.
    int lingerMs = 0;
    int lingerStepMs = 500;
    uint8_t refuseStatus = 0x12; // status of a Refuse answer
};

class PrinterSim {
public:
    static std::unique_ptr<PrinterSim> StartPty(const SimOptions& options = {});
    static std::unique_ptr<PrinterSim> StartTcp(const SimOptions& options = {});
    ~PrinterSim();

    PrinterSim(const PrinterSim&) = delete;
    PrinterSim& operator=(const PrinterSim&) = delete;

    void Stop();
    // pty: a path of the simulator's own leading to the terminal side; it disappears when
    // the terminal hangs up.
    std::string DevicePath() const;
    // After a hang-up, a new terminal pair with the printer as it was (a printer restarted
    // or plugged in again), at the same path. Waits until it is there.
    void ReopenPty();
    bool PtyOpen() const;
    unsigned Port() const { return m_port; }                 // TCP: the listening port

    // Command table: the handler answers frames with this command byte. Commands without a
    // handler are answered with status 0x01 (command invalid).
    void SetHandler(uint8_t cmd, SimHandler handler);

    // Appends faults; each received frame takes the next one (then None).
    void Script(std::vector<SimFault> faults);
    // Drops the faults not yet taken.
    void ClearScript();
    // The next frame with this command byte takes the fault (after any scripted ones).
    void FaultOn(uint8_t cmd, SimFault fault);
    // Hangs the pseudo-terminal up or drops the TCP connection now.
    void CloseLink();
    void Refuse(int times) { Script(std::vector<SimFault>(times, SimFault::Nak)); }
    void SayBusy(int times) { Script(std::vector<SimFault>(times, SimFault::Busy)); }
    // The next k readiness handshakes answer busy (Ping2: state bit 0; older: no answer to 0x05).
    void HandshakeBusy(int times);
    void SetEcho(bool on);
    void SetMute(bool on);

    // Journal.
    std::vector<SimFrame> Frames() const;
    std::vector<SimChunk> Chunks() const;
    std::vector<std::string> PasswordLines() const;  // as received, without the LF
    int Handshakes() const;                           // handshake requests answered or seen
    int Connections() const;                          // TCP connections accepted
    void ClearJournal();

private:
    explicit PrinterSim(const SimOptions& options);
    void Run();
    void OnBytes(const uint8_t* bytes, std::size_t n);
    void OnByte(uint8_t b);
    void OnFrame();
    void OnPing2();
    void Send(const std::string& bytes, bool trickle = false);
    void ResetSession();
    void CloseLinkNow();
    bool LinkOpen() const { return m_master >= 0 || m_conn >= 0; }
    unsigned LineBaud() const;
    void OpenPty();
    bool Silent() const;
    void GoSilent();
    void Answer(const SimFrame& f, const std::string& out);

    SimOptions m_options;
    std::string m_devicePath;
    std::string m_linkDir;
    unsigned m_port = 0;
    int m_master = -1;   // pty master
    int m_slave = -1;    // held open so the terminal keeps its settings between users
    int m_listen = -1;   // TCP
    int m_conn = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;
    std::map<uint8_t, SimHandler> m_handlers;
    std::deque<SimFault> m_script;
    std::map<uint8_t, std::deque<SimFault>> m_faultOn;
    bool m_closeRequested = false;
    bool m_reopenRequested = false;
    std::condition_variable m_reopened;
    int m_handshakeBusy = 0;
    std::vector<SimFrame> m_frames;
    std::vector<SimChunk> m_chunks;
    std::vector<std::string> m_passwords;
    int m_handshakes = 0;
    int m_connections = 0;

    // The printer's memory of its last answer, kept across connections: a frame with the
    // same sequence byte gets these bytes again. Simulator's thread only.
    int m_cachedSeq = -1;
    std::string m_cachedAnswer;
    // A silent link (SilentLink): until when, and the TCP connection held meanwhile.
    std::chrono::steady_clock::time_point m_silentUntil{};
    int m_deadConn = -1;
    // A connection kept open after the driver closed its side (SimOptions::lingerMs).
    int m_lingerConn = -1;
    std::chrono::steady_clock::time_point m_lingerUntil{}, m_lingerNext{};

    // Session state, used by the simulator's thread only.
    std::string m_frame;        // frame being received
    std::string m_lastFrame;    // previous complete frame
    bool m_collectingPassword = false;
    bool m_passwordAsked = false;
    bool m_authenticated = false;
    int m_passwordPasses = 0;
    std::string m_passwordLine;
    bool m_havePasswordLine = false;
};

// Example handlers the later command set builds on: 0x60 answers "serial;fiscal memory".
void InstallBasicCommands(PrinterSim& sim, const std::string& serial = "ZK0000001",
                          const std::string& fiscalMemory = "50000001");

// Frame helpers of the printer's side, written independently of the driver.
std::string SimChecksum(const std::string& bytes);
std::string SimDataFrame(uint8_t seq, uint8_t cmd, const std::string& data);
std::string SimStatusFrame(uint8_t byte1, uint8_t state, uint8_t result);

}  // namespace testsupport
