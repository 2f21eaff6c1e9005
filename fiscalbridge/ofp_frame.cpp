/*
 * Builds request frames, computes the checksum that both directions use and packs two status
 * characters into one byte.
 */
#include "fiscalbridge/ofp_frame.h"

#include <cstring>

namespace ofp {

void FrameChecksum(const uint8_t* bytes, std::size_t count, uint8_t out[2]) {
    uint8_t x = 0;
    for (std::size_t i = 0; i < count; ++i) x ^= bytes[i];
    out[0] = static_cast<uint8_t>(0x30 + (x >> 4));
    out[1] = static_cast<uint8_t>(0x30 + (x & 0x0F));
}

bool EncodeFrame(uint8_t seq, uint8_t cmd, const uint8_t* data, std::size_t n, uint8_t* out,
                 std::size_t* outLen) {
    if (n > kMaxData) return false;
    out[0] = kStx;
    out[1] = static_cast<uint8_t>(n + kLenBias);
    out[2] = seq;
    out[3] = cmd;
    if (n > 0) std::memcpy(out + 4, data, n);
    // Comes after LEN, sequence, command and data are in place, since it reads them back from out.
    FrameChecksum(out + 1, n + 3, out + 4 + n);
    out[6 + n] = kTerminator;
    *outLen = n + kFrameOverhead;
    return true;
}

uint8_t DecodeStatus(uint8_t high, uint8_t low) {
    // High 0x41 gives 10 and low 0x33 gives 3, so the status is 0xA3.
    unsigned h = high < 0x41 ? high : high - 0x37u;
    return static_cast<uint8_t>(((h << 4) & 0xF0u) | (low & 0x0Fu));
}

}  // namespace ofp
