// Byte layout of the printer link.
//
// Request frame and data answer (n = data length, 0-220):
//   0     STX 0x02
//   1     LEN  n + 0x23
//   2     NBL  sequence byte
//   3     CMD  command byte
//   4     DATA n bytes
//   4+n   checksum high 0x30 + (x >> 4)
//   5+n   checksum low  0x30 + (x & 0x0F)      x = XOR of LEN .. end of DATA
//   6+n   terminator 0x0A
// Status answer (7 bytes): ACK, one byte, status high, status low, checksum of bytes 1-3, 0x0A.
// Single-byte answers: NAK refused, 0x0E busy, 0x03 not a device of this protocol.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ofp {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kAbort = 0x03;
constexpr uint8_t kKeyPresent = 0x04;
constexpr uint8_t kKeyReady = 0x05;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kKeyAlt = 0x07;  // accepted in place of the key by the older handshake
constexpr uint8_t kPing2 = 0x09;
constexpr uint8_t kTerminator = 0x0A;
constexpr uint8_t kBusy = 0x0E;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kOlderLead = 0x03;

// LEN is one byte, so n + 0x23 must stay within 0xFF: longer data cannot be framed.
constexpr std::size_t kMaxData = 0xFF - 0x23;
constexpr uint8_t kLenBias = 0x23;
constexpr std::size_t kFrameOverhead = 7;
constexpr std::size_t kBufferSize = 255;
constexpr std::size_t kStatusFrameSize = 7;

// State byte of the Ping2 handshake: (b & 0xC0) == 0x40; bit 0 = busy.
constexpr bool IsStateByte(uint8_t b) { return (b & 0xC0) == 0x40; }
constexpr bool IsBusyState(uint8_t b) { return (b & 0x01) != 0; }

// The sequence byte after prev: (prev + 1) mod 223 + 0x20.
constexpr uint8_t NextSequence(uint8_t prev) {
    return static_cast<uint8_t>((prev + 1u) % 223u + 0x20u);
}

// The two checksum characters of bytes[0..count).
void FrameChecksum(const uint8_t* bytes, std::size_t count, uint8_t out[2]);

// Builds a request frame into out (room for kMaxData + kFrameOverhead bytes). The length is
// checked at full width; false (nothing written) when the data are longer than kMaxData.
bool EncodeFrame(uint8_t seq, uint8_t cmd, const uint8_t* data, std::size_t n, uint8_t* out,
                 std::size_t* outLen);

// Status byte from the two status characters of a status answer.
uint8_t DecodeStatus(uint8_t high, uint8_t low);

}  // namespace ofp
