/*
 * Pins down the byte format of the printer link without a device: how a frame is built, how its
 * checksum and sequence byte come about, how status characters are read and how a hex dump is laid
 * out. Encode turns the encoder's buffer and length into a string, so whole frames can be compared
 * with literals. The longest frame is also checked against the simulator's framing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fiscalbridge/ofp_driver.h"
#include "fiscalbridge/ofp_frame.h"
#include "tests/support/printer_sim.h"

namespace {

std::string Encode(uint8_t seq, uint8_t cmd, const std::string& data, bool* ok = nullptr) {
    uint8_t out[ofp::kMaxData + ofp::kFrameOverhead + 8] = {};
    std::size_t len = 0;
    bool r = ofp::EncodeFrame(seq, cmd, reinterpret_cast<const uint8_t*>(data.data()),
                              data.size(), out, &len);
    if (ok) *ok = r;
    return std::string(reinterpret_cast<char*>(out), len);
}

TEST(OfpFrame, EmptyDataFrameIsSevenBytes) {
    // XOR of 0x23, 0x21, 0x20 is 0x22: checksum characters "2" "2".
    EXPECT_EQ(Encode(0x21, 0x20, ""), std::string("\x02\x23\x21\x20\x32\x32\x0A", 7));
}

TEST(OfpFrame, ChecksumCharactersCoverEveryNibble) {
    // x = 0x24 ^ 0x42 ^ 0x31 ^ 'A'(0x41) = 0x16 -> "1" "6"; nibbles above 9 give ":" to "?".
    EXPECT_EQ(Encode(0x42, 0x31, "A"), std::string("\x02\x24\x42\x31" "A" "\x31\x36\x0A", 8));
    // 0xF0 ^ 0x0A is 0xFA, and each nibble goes out as 0x30 plus its value: F gives 0x3F '?', A
    // gives 0x3A ':'.
    uint8_t sum[2];
    const uint8_t bytes[] = {0xF0, 0x0A};
    ofp::FrameChecksum(bytes, 2, sum);
    EXPECT_EQ(sum[0], '?');
    EXPECT_EQ(sum[1], ':');
}

TEST(OfpFrame, LongestDataFillsTheLengthByteAndOneMoreIsRefused) {
    std::string longest(ofp::kMaxData, 'x');
    bool ok = false;
    std::string frame = Encode(0x63, 0x37, longest, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(frame.size(), 220u + 7u);
    // The length byte is 35 plus the data size: 35 + 220 = 255, so 221 bytes would no longer fit
    // in it.
    EXPECT_EQ(static_cast<uint8_t>(frame[1]), 0xFF);
    // The simulator's own framing agrees byte for byte.
    EXPECT_EQ(frame, testsupport::SimDataFrame(0x63, 0x37, longest));

    Encode(0x63, 0x37, longest + "x", &ok);
    EXPECT_FALSE(ok);
}

TEST(OfpFrame, SequenceByteRunsPastItsWrap) {
    // The step is (seq + 1) mod 223 + 32: 0xE7 is 231, 232 mod 223 is 9, and 9 + 32 is 0x29.
    const uint8_t expected[] = {0x21, 0x42, 0x63, 0x84, 0xA5, 0xC6, 0xE7, 0x29, 0x4A};
    uint8_t seq = 0;
    for (uint8_t e : expected) {
        seq = ofp::NextSequence(seq);
        EXPECT_EQ(seq, e);
    }
    EXPECT_EQ(ofp::NextSequence(0xDE), 0x20);  // 0xDF mod 223 = 0
    EXPECT_EQ(ofp::NextSequence(0xFE), 0x40);
    // Every value stays within 0x20-0xFE over many turns.
    seq = 0;
    for (int i = 0; i < 3 * 223; ++i) {
        seq = ofp::NextSequence(seq);
        ASSERT_GE(seq, 0x20);
        ASSERT_LE(seq, 0xFE);
    }
}

TEST(OfpFrame, StatusCharactersDecode) {
    struct Case {
        uint8_t high, low, status;
    };
    // Digits run on to ':' through '?' for 10 to 15, but hex letters are read too, so ':' and 'A'
    // both give 0xA.
    const Case cases[] = {
        {'0', '0', 0x00}, {'4', '1', 0x41}, {':', '0', 0xA0}, {'?', '?', 0xFF},
        {'A', '5', 0xA5}, {'F', '9', 0xF9}, {'0', 'O', 0x0F},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ofp::DecodeStatus(c.high, c.low), c.status) << c.high << c.low;
}

TEST(OfpFrame, HexDumpLinesUpShortLastLine) {
    std::vector<uint8_t> bytes;
    // 'A' to 'Q' is one byte more than a line of 16, so 'Q' (0x51) stands alone and its missing
    // neighbours are padded with three spaces each.
    for (int i = 0; i < 17; ++i) bytes.push_back(static_cast<uint8_t>('A' + i));
    bytes[1] = '\n';
    std::string dump = HexDump(bytes.data(), bytes.size());
    std::string first = "00000000   41 0a 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50   A CDEFGHIJKLMNOP\r\n";
    std::string second = "00000010   51 " + std::string(15 * 3, ' ') + "  Q\r\n";
    EXPECT_EQ(dump, first + second);
}

}  // namespace
