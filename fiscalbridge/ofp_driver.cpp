/*
 * Carries commands to the printer and brings back its answers over a transport passed in by the
 * caller or owned by the driver. SendCommand asks whether the printer is there and ready, then
 * frames the data and writes them; ReceiveAnswer takes the reply, resends the kept frame on
 * refusal or busy, and leaves acknowledgements to ReadStatusFrame. m_nPingMode steers both checks:
 * -1 until the dialect is known, 0 for the older one, 1 for Ping2. Sequence byte and time-outs are
 * shared by the process, so a command must get its answer before another driver sends.
 */
#include "fiscalbridge/ofp_driver.h"

#include <cstdio>
#include <cstring>

#include "fiscalbridge/ofp_settings.h"
#include "fiscalbridge/ofp_state.h"
#include "fiscalbridge/ofp_transport.h"

namespace {

constexpr uint32_t kDefaultReadTimeout = 2000;
constexpr uint32_t kDefaultPingTimeout = 200;
// Read time-outs a status answer may pause between its bytes once its rest has begun.
constexpr uint32_t kCutStatusTimeouts = 3;

// Shared by every driver of the process; never reset.
uint8_t g_nSequence = 0;
uint32_t g_nReadTimeout = kDefaultReadTimeout;
uint32_t g_nPingTimeout = kDefaultPingTimeout;

// Unsigned subtraction keeps the result right when the tick counter wraps: start 0xFFFFFFF0 and
// now 0x10 give 0x20.
uint32_t Elapsed(uint32_t start) { return OfpTickCount() - start; }

// Time left for a read, 0 once the limit is reached. The cap is for 64-bit limits whose remainder
// would not fit an int.
int Remaining(uint32_t start, uint64_t limit) {
    uint32_t e = Elapsed(start);
    return e >= limit ? 0 : static_cast<int>(limit - e > 0x7FFFFFFF ? 0x7FFFFFFF : limit - e);
}

// Reads one byte, waiting at most waitMs on a socket; a serial port never waits here.
bool ReadByte(COfpTransport& t, uint8_t* b, int waitMs) {
    std::size_t n = 0;
    return t.Read(b, 1, &n, waitMs) && n == 1;
}

bool IsAnswerLead(uint8_t b) {
    return b == ofp::kStx || b == ofp::kAck || b == ofp::kNak || b == ofp::kBusy ||
           b == ofp::kAbort;
}

}  // namespace

uint8_t COfpDriver::SequenceByte() { return g_nSequence; }
void COfpDriver::SetSequenceByte(uint8_t value) { g_nSequence = value; }
uint32_t COfpDriver::ReadTimeout() { return g_nReadTimeout; }
uint32_t COfpDriver::PingTimeout() { return g_nPingTimeout; }

// Replaces the values for the whole process, so building one driver also changes the time-outs
// other drivers use from then on.
void COfpDriver::LoadSettings() {
    g_nReadTimeout = ReadOfpLibDword("ReadTimeout", kDefaultReadTimeout);
    g_nPingTimeout = ReadOfpLibDword("PingTimeout", kDefaultPingTimeout);
}

COfpDriver::COfpDriver() = default;

COfpDriver::COfpDriver(uint16_t port, uint32_t baud, uint16_t retries, uint32_t retryDelayMs)
    : m_nPort(port), m_nBaud(baud), m_nRetries(retries), m_nRetryCounter(retries),
      m_nRetryDelay(retryDelayMs) {
    LoadSettings();
    m_nPingMode = -1;
    m_pTransport = new COfpTransport(port, baud, nullptr, 8, 0, 0, 1024, 1024);
}

bool COfpDriver::LinkGone() const { return m_pTransport && m_pTransport->LinkGone(); }

int COfpDriver::Reconnect() {
    // The old connection is given up without waiting on it: it stopped answering.
    if (m_pTransport) m_pTransport->MarkGone();
    delete m_pTransport;
    // If the allocation below throws, the destructor and LinkGone then meet a null pointer instead
    // of a deleted one.
    m_pTransport = nullptr;
    m_nPingMode = -1;
    // Set beforehand, so an open that stores no result of its own counts as not found instead of
    // repeating an earlier result.
    g_nLastConnectError = OfpError::kNotFound;
    m_pTransport = new COfpTransport(m_nPort, m_nBaud, nullptr, 8, 0, 0, 1024, 1024);
    return g_nLastConnectError;
}

COfpDriver::~COfpDriver() {
    m_nPingMode = -1;
    delete m_pTransport;
}

// Also refills the retry counter, which makes the resend allowance one per command. SendCommand
// calls it after the handshake, so a failed handshake leaves the previous request and answer in
// place for the dumps.
void COfpDriver::ResetBuffers() {
    std::memset(m_request, 0, sizeof m_request);
    std::memset(m_response, 0, sizeof m_response);
    m_nRequestLength = 0;
    m_nResponseLength = 0;
    m_nRetryCounter = m_nRetries;
}

int COfpDriver::SendCommand(COfpTransport& t, uint8_t cmd, bool wantAnswer, const void* data,
                            std::size_t length) {
    // A nonzero result, even kUnknownDevice, is reported as kNotFound. In Ping2 mode this call
    // sends nothing and zeroes m_nLastHandshake, so CheckReady below is not skipped.
    if (CheckPresent(t, 10) != 0) return OfpError::kNotFound;
    // Right after the handshake dialect was found out, a printer that said it is not busy
    // needs no second question.
    bool justSeenReady = m_nPingMode == 1 && m_nLastHandshake != 0 &&
                         (m_nLastHandshake & 0xC1) != 0x41;
    if (!justSeenReady && CheckReady(t, 10) != 0) return OfpError::kNotReady;
    ResetBuffers();
    // Late bytes of an earlier answer could otherwise be taken for the lead byte of this one.
    t.ClearInQueue();
    // Tested before the sequence byte moves on, so rejected data use up no number; the request
    // stays empty.
    if (length > ofp::kMaxData || (length > 0 && !data)) return OfpError::kBadInput;

    g_nSequence = ofp::NextSequence(g_nSequence);
    ofp::EncodeFrame(g_nSequence, cmd, static_cast<const uint8_t*>(data), length, m_request,
                     &m_nRequestLength);
    t.Write(m_request, m_nRequestLength);
    return wantAnswer ? ReceiveAnswer(t) : 0;
}

// Repeats the kept frame under its old sequence byte, so an answer to either copy passes the check
// in ReceiveAnswer. Callers test the unsigned counter for 0 first, or it would wrap; with 3
// retries a frame goes out at most 4 times.
int COfpDriver::ResendLast(COfpTransport& t) {
    OfpSleep(m_nRetryDelay);
    --m_nRetryCounter;
    return t.Write(m_request, m_nRequestLength);
}

// Each turn of the outer loop waits for one answer on a fresh clock, and a resend starts the next
// turn. out and outLength are written only for a valid data answer; on an error or a status answer
// the caller's values stand.
int COfpDriver::ReceiveAnswer(COfpTransport& t, char* out, uint8_t* outLength) {
    const uint32_t timeout = g_nReadTimeout;
    for (;;) {
        uint32_t start = OfpTickCount();
        uint8_t lead = 0;
        for (;;) {
            // Bytes that cannot open an answer are dropped, but they do not prolong the wait,
            // since start stays put.
            if (ReadByte(t, &lead, Remaining(start, timeout)) && IsAnswerLead(lead)) break;
            if (t.LinkGone() || Elapsed(start) >= timeout) return OfpError::kTimeout;
            t.WaitInput(Remaining(start, timeout));
        }
        m_response[0] = lead;
        m_nResponseLength = 1;

        if (lead == ofp::kNak) {
            if (m_nRetryCounter == 0) return OfpError::kNak;
            ResendLast(t);
            continue;
        }
        if (lead == ofp::kAbort) return OfpError::kUnknownDevice;
        if (lead == ofp::kAck) return ReadStatusFrame(t, 1);
        if (lead == ofp::kBusy) {
            if (m_nRetryCounter == 0) return OfpError::kBusy;
            ResendLast(t);
            continue;
        }

        // Data frame: LEN first, then exactly the frame it announces. Whatever follows the
        // frame stays unread (the next command drops it), and a 0x0A inside the data cannot
        // end the frame early.
        std::size_t have = 1;
        std::size_t expected = 0;
        for (;;) {
            if (expected == 0 && have >= 2) {
                if (m_response[1] < ofp::kLenBias) return OfpError::kBadData;
                // LEN 0x25 means 2 data bytes, so 0x25 - 0x23 + 7 = 9 bytes in all. The highest
                // LEN, 0xFF, gives 227, which still fits m_response.
                expected = m_response[1] - ofp::kLenBias + ofp::kFrameOverhead;
            }
            if (expected != 0 && have >= expected) break;
            // Until LEN is known, a single byte is requested, so the read cannot run past the
            // frame.
            std::size_t want = expected != 0 ? expected - have : 1;
            std::size_t n = 0;
            if (t.Read(m_response + have, want, &n, Remaining(start, timeout)) && n > 0) {
                have += n;
                m_nResponseLength = have;
                continue;
            }
            // Lead byte and frame share one read time-out, tested only when a read brings nothing.
            if (t.LinkGone() || Elapsed(start) >= timeout) return OfpError::kTimeout;
            t.WaitInput(20);
        }
        m_nResponseLength = have;
        if (m_response[have - 1] != ofp::kTerminator) return OfpError::kBadData;
        uint8_t sum[2];
        // Leaves out the lead byte, both checksum characters and the terminator: a 9-byte frame
        // sums bytes 1 to 5 and compares with bytes 6 and 7.
        ofp::FrameChecksum(m_response + 1, have - 4, sum);
        if (sum[0] != m_response[have - 3] || sum[1] != m_response[have - 2])
            return OfpError::kChecksum;
        // Compared with the shared value, not with m_request[2]: a frame sent by another driver in
        // between makes this fail.
        if (m_response[2] != g_nSequence) return OfpError::kSequence;
        // An answer to another command under our sequence byte: a printer repeating what it
        // answered to another run's frame, not an answer to this one.
        if (m_nRequestLength > 3 && m_response[3] != m_request[3]) return OfpError::kSequence;

        std::size_t n = have - ofp::kFrameOverhead;
        if (out) {
            std::memcpy(out, m_response + 4, n);
            out[n] = '\0';
        }
        if (outLength) *outLength = static_cast<uint8_t>(n);
        return 0;
    }
}

// Completes a status answer whose first alreadyRead bytes are in m_response. Results up to 255 are
// the printer's own status, with 0 for success; larger ones come from the driver.
int COfpDriver::ReadStatusFrame(COfpTransport& t, std::size_t alreadyRead) {
    // The printer may hold the rest of the acknowledgement back while it works. Once the
    // rest has begun, its bytes follow one another: an answer that stops part-way is lost,
    // and the wait for the next byte is that of an answer, a few read time-outs at most.
    const uint64_t limit = static_cast<uint64_t>(g_nReadTimeout) * 120u;
    // With a read time-out of 2000 ms the printer has 240 s to begin the rest, but then at most 6
    // s between reads that bring bytes.
    const uint64_t cutLimit = static_cast<uint64_t>(g_nReadTimeout) * kCutStatusTimeouts;
    uint32_t start = OfpTickCount();
    std::size_t have = alreadyRead > ofp::kStatusFrameSize ? ofp::kStatusFrameSize : alreadyRead;
    const std::size_t lead = have;
    uint32_t lastByte = start;
    while (have < ofp::kStatusFrameSize) {
        const bool begun = have > lead;
        const uint64_t left = begun ? Remaining(lastByte, cutLimit) : Remaining(start, limit);
        std::size_t n = 0;
        if (t.Read(m_response + have, ofp::kStatusFrameSize - have, &n, left) && n > 0) {
            have += n;
            lastByte = OfpTickCount();
        }
        m_nResponseLength = have;
        // Matters for a call with nothing read yet; ReceiveAnswer comes here with an ACK already
        // stored.
        if (have == 1 && m_response[0] == ofp::kNak) return OfpError::kNak;
        if (have >= ofp::kStatusFrameSize) break;
        // The long wait is for a printer that is still there.
        if (t.LinkGone() || Elapsed(start) >= limit) return OfpError::kTimeout;
        if (have > lead && Elapsed(lastByte) >= cutLimit) return OfpError::kTimeout;
        t.WaitInput(20);
    }
    m_nResponseLength = have;
    if (m_response[0] != ofp::kAck || m_response[6] != ofp::kTerminator)
        return OfpError::kBadResponse;
    uint8_t sum[2];
    ofp::FrameChecksum(m_response + 1, 3, sum);
    if (sum[0] != m_response[4] || sum[1] != m_response[5]) return OfpError::kChecksum;
    return ofp::DecodeStatus(m_response[2], m_response[3]);
}

// Asks for the state byte up to tries times, waiting three ping time-outs for each. state is
// written only when the printer is ready, while m_nLastHandshake also keeps a busy answer.
int COfpDriver::Ping2(COfpTransport& t, int tries, uint8_t* state) {
    const uint64_t window = 3ull * g_nPingTimeout;
    for (int attempt = 0; attempt < tries && !t.LinkGone(); ++attempt) {
        t.ClearInQueue();
        const uint8_t ping = ofp::kPing2;
        t.Write(&ping, 1);
        uint32_t start = OfpTickCount();
        uint8_t b = 0;
        bool found = false;
        for (;;) {
            if (ReadByte(t, &b, Remaining(start, window))) {
                // The ping byte coming straight back is an echo, not a state, so further tries are
                // pointless.
                if (b == ofp::kPing2) return OfpError::kUnknownDevice;
                if (ofp::IsStateByte(b)) {
                    found = true;
                    break;
                }
                continue;
            }
            if (t.LinkGone() || Elapsed(start) >= window) break;
            t.WaitInput(10);
        }
        if (!found) continue;
        m_nLastHandshake = b;
        if (ofp::IsBusyState(b)) {
            if (attempt == tries - 1) return OfpError::kNotReady;
            OfpSleep(g_nPingTimeout);
            continue;
        }
        if (state) *state = b;
        return 0;
    }
    // Also reached when an earlier try was answered busy but the last one met silence.
    return OfpError::kNotFound;
}

// Older handshake, which also finds out the dialect. With 10 tries and a ping time-out of 200 ms,
// silence costs about 2 s before unansweredCode is returned.
int COfpDriver::Ping(COfpTransport& t, uint8_t key, int unansweredCode, int tries) {
    for (int attempt = 0; attempt < tries && !t.LinkGone(); ++attempt) {
        // While the dialect is unknown, the lead byte is the Ping2 byte, which a printer of
        // the newer dialect answers with its state.
        const uint8_t lead = m_nPingMode == -1 ? ofp::kPing2 : ofp::kOlderLead;
        t.ClearInQueue();
        const uint8_t request[2] = {lead, key};
        t.Write(request, 2);
        uint32_t start = OfpTickCount();
        for (;;) {
            uint8_t b = 0;
            if (ReadByte(t, &b, Remaining(start, g_nPingTimeout))) {
                // The first byte heard settles the dialect: 0x40 to 0x7F is a state byte and
                // selects Ping2, anything else the older form.
                if (m_nPingMode == -1) {
                    if (ofp::IsStateByte(b)) {
                        m_nPingMode = 1;
                        m_nLastHandshake = b;
                        // Gives a busy printer a pause before the readiness question that
                        // SendCommand and WaitReadyOn ask next.
                        if (key == ofp::kKeyPresent && ofp::IsBusyState(b)) OfpSleep(g_nPingTimeout);
                        return 0;
                    }
                    m_nPingMode = 0;
                }
                if (b == key || b == ofp::kKeyAlt) return 0;
                if (b == lead) return OfpError::kUnknownDevice;
                continue;
            }
            if (t.LinkGone() || Elapsed(start) >= g_nPingTimeout) break;
            t.WaitInput(10);
        }
    }
    return unansweredCode;
}

// In Ping2 mode presence is taken for granted and left for CheckReady to prove. Clearing the
// handshake byte keeps SendCommand from relying on an old state.
int COfpDriver::CheckPresent(COfpTransport& t, int tries) {
    if (m_nPingMode == 1) {
        m_nLastHandshake = 0;
        return 0;
    }
    return Ping(t, ofp::kKeyPresent, OfpError::kNotFound, tries);
}

int COfpDriver::CheckReady(COfpTransport& t, int tries) {
    if (m_nPingMode == 1) return Ping2(t, tries);
    return Ping(t, ofp::kKeyReady, OfpError::kNotReady, tries);
}

int COfpDriver::WaitReady(long timeoutMs) {
    OfpSleep(50);
    COfpTransport view(m_pTransport);
    return WaitReadyOn(view, timeoutMs);
}

// Repeats both checks until the printer is ready. In Ping2 mode a silent printer on a live link
// does not end the loop; only the time limit does.
int COfpDriver::WaitReadyOn(COfpTransport& t, long timeoutMs) {
    uint32_t start = OfpTickCount();
    while (CheckPresent(t, 10) == 0) {
        if (CheckReady(t, 10) == 0) return 0;
        if (t.LinkGone()) return OfpError::kNotFound;
        OfpSleep(g_nPingTimeout);
        t.ClearInQueue();
        // Tested between rounds, so the wait can overrun: ten silent Ping2 tries at 3 x 200 ms
        // take 6 s.
        if (timeoutMs != -1 && Elapsed(start) > static_cast<unsigned long>(timeoutMs))
            return OfpError::kWaitTimeout;
    }
    return OfpError::kNotFound;
}

int COfpDriver::SendRawCommand(const char* text, char* out, uint8_t* outLength) {
    if (!text || !*text) return OfpError::kBadInput;
    COfpTransport view(m_pTransport);
    std::size_t len = std::strlen(text);
    // The answer is fetched separately because SendCommand has no way to hand its data to out. A
    // text of one character sends a frame without data.
    int r = SendCommand(view, static_cast<uint8_t>(text[0]), false, text + 1, len - 1);
    if (r != 0) return r;
    return ReceiveAnswer(view, out, outLength);
}

std::size_t COfpDriver::GetLastRequest(uint8_t* buffer) const {
    if (m_nRequestLength >= 256) return 0;
    std::memcpy(buffer, m_request, m_nRequestLength);
    return m_nRequestLength;
}

// The length grows with each read, so after a time-out part-way through a frame this returns the
// bytes that did arrive.
std::size_t COfpDriver::GetLastResponse(uint8_t* buffer) const {
    if (m_nResponseLength >= 256) return 0;
    std::memcpy(buffer, m_response, m_nResponseLength);
    return m_nResponseLength;
}

std::string COfpDriver::DumpLastRequest() const { return HexDump(m_request, m_nRequestLength); }
std::string COfpDriver::DumpLastResponse() const { return HexDump(m_response, m_nResponseLength); }

int COfpDriver::SetAlternativeAnswerForm(int value) {
    if (value != 0 && value != 1) return OfpError::kBadInput;
    m_nAltAnswer = value;
    return 0;
}

// 20 bytes give two lines, the second at offset 00000010 with 4 values; a count of 0 gives an
// empty string.
std::string HexDump(const uint8_t* bytes, std::size_t count) {
    std::string text;
    char buf[16];
    for (std::size_t line = 0; line < count; line += 16) {
        std::snprintf(buf, sizeof buf, "%08x   ", static_cast<unsigned>(line));
        text += buf;
        std::size_t n = count - line < 16 ? count - line : 16;
        for (std::size_t i = 0; i < 16; ++i) {
            if (i < n) {
                std::snprintf(buf, sizeof buf, "%02x ", bytes[line + i]);
                text += buf;
            } else {
                // Fills the missing cells of a short last line, so its characters start in the
                // same column.
                text += "   ";
            }
        }
        text += "  ";
        for (std::size_t i = 0; i < n; ++i) {
            char c = static_cast<char>(bytes[line + i]);
            switch (c) {
                // These would break or shift the line; other bytes go into the text unchanged.
                case '\n': case '\r': case '\t': case '\f': case '\b': case '\a': case '\v':
                case '\0':
                    c = ' ';
                    break;
                default:
                    break;
            }
            text += c;
        }
        text += "\r\n";
    }
    return text;
}
