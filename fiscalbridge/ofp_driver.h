// Link layer of the Orveta fiscal printer driver: frames with a process-wide sequence byte
// and checksum, answers (data frame, status frame, single control byte), resends on refusal
// and busy, and the two handshake dialects. Every operation returns 0 for success, the
// printer's status byte (1-255), or a driver/link code (257-273, see OfpError).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "fiscalbridge/ofp_frame.h"
#include "fiscalbridge/ofp_result.h"

class COfpTransport;

// Room a caller gives ReceiveAnswer for the answer data (255 bytes and a terminating zero).
constexpr std::size_t kOfpAnswerSize = ofp::kBufferSize + 1;

class COfpDriver {
public:
    // Short-lived probe: no transport.
    COfpDriver();
    // Reads the settings and opens the owning transport (8N1, 1024-byte queues); the result
    // of the open is in g_nLastConnectError.
    COfpDriver(uint16_t port, uint32_t baud, uint16_t retries, uint32_t retryDelayMs);
    virtual ~COfpDriver();

    COfpDriver(const COfpDriver&) = delete;
    COfpDriver& operator=(const COfpDriver&) = delete;

    // Sends one frame. data is raw bytes; its length is checked at full width (> 220 -> 257).
    int SendCommand(COfpTransport& t, uint8_t cmd, bool wantAnswer, const void* data,
                    std::size_t length);
    // Reads the answer to the last frame. out, when given, must hold kOfpAnswerSize bytes: it
    // receives the data of a data answer and a terminating zero; outLength its length.
    int ReceiveAnswer(COfpTransport& t, char* out = nullptr, uint8_t* outLength = nullptr);
    int ReadStatusFrame(COfpTransport& t, std::size_t alreadyRead);

    int Ping2(COfpTransport& t, int tries, uint8_t* state = nullptr);
    int Ping(COfpTransport& t, uint8_t key, int unansweredCode, int tries);
    int CheckPresent(COfpTransport& t, int tries);
    int CheckReady(COfpTransport& t, int tries);
    int WaitReady(long timeoutMs);
    int WaitReadyOn(COfpTransport& t, long timeoutMs);  // -1 = no limit

    // text[0] is the command byte, the rest its data; 257 for a missing or empty text.
    int SendRawCommand(const char* text, char* out, uint8_t* outLength);

    void ResetBuffers();
    // Copies the last frame sent / answer received (buffer of 255 bytes); the count copied.
    std::size_t GetLastRequest(uint8_t* buffer) const;
    std::size_t GetLastResponse(uint8_t* buffer) const;
    std::string DumpLastRequest() const;
    std::string DumpLastResponse() const;

    int SetAlternativeAnswerForm(int value);  // 0 or 1, else 257
    int GetAlternativeAnswerForm() const { return m_nAltAnswer; }
    void SetReportWait(int ms) { m_nReportWait = ms; }
    int GetReportWait() const { return m_nReportWait; }
    uint16_t GetPort() const { return m_nPort; }
    uint32_t GetBaud() const { return m_nBaud; }
    int GetPingMode() const { return m_nPingMode; }
    uint8_t GetLastHandshakeByte() const { return m_nLastHandshake; }
    COfpTransport* GetTransport() const { return m_pTransport; }
    // True once the connection was found gone (the peer closed it, the port hung up).
    bool LinkGone() const;
    // Gives the connection up without waiting on it and opens a new one with the settings of
    // the first; the connect result.
    int Reconnect();

    static uint32_t GetOfpLibVersion() { return 0x00030408; }

    // The command set (its own files).
#include "fiscalbridge/ofp_commands.inc"

    // Process-wide values.
    static uint8_t SequenceByte();
    static void SetSequenceByte(uint8_t value);  // for tests
    static uint32_t ReadTimeout();
    static uint32_t PingTimeout();
    // Reads ReadTimeout and PingTimeout from the settings (done by every connecting construction).
    static void LoadSettings();

private:
    int ResendLast(COfpTransport& t);

    COfpTransport* m_pTransport = nullptr;
    uint16_t m_nPort = 0;
    uint32_t m_nBaud = 0;
    uint16_t m_nRetries = 3;
    uint16_t m_nRetryCounter = 3;
    uint32_t m_nRetryDelay = 1000;
    uint8_t m_request[ofp::kBufferSize] = {};
    uint8_t m_response[ofp::kBufferSize] = {};
    std::size_t m_nRequestLength = 0;
    std::size_t m_nResponseLength = 0;
    int m_nAltAnswer = 0;
    int m_nReportWait = 0;
    int16_t m_nPingMode = -1;
    uint8_t m_nLastHandshake = 0;
};

// One line per 16 bytes: offset, the values and the characters (control characters blank).
std::string HexDump(const uint8_t* bytes, std::size_t count);
