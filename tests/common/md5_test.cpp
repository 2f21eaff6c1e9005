/*
 * Checks the MD5 functions against published digests, against the md5sum tool and against
 * themselves. Each context goes through init, one or more updates and final, in that order, and
 * only then is its digest read and compared as upper-case hex. How the input is cut into updates
 * must not matter, so the tests feed the same bytes whole, in two parts, in pieces and one by one.
 */
#include "common/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/hex.h"

namespace {

std::string Md5Hex(const std::string& data) {
    Md5Context ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, data.data(), data.size());
    MD5Final(&ctx);
    return HexString(ctx.digest, 16);
}

// The test suite of RFC 1321, in ZMT's upper-case text form.
TEST(Md5, Rfc1321Vectors) {
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.input), c.digest) << '"' << c.input << '"';
}

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    // Gives 11, 48, 85 and so on. Since 37 is odd, the values repeat only after 256 bytes, so a
    // block that is skipped, swapped or read twice changes the digest.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return s;
}

// Lengths around the padding and block edges against coreutils md5sum, and every two-part
// split against the single call.
TEST(Md5, SplitUpdatesAroundTheBlockEdge) {
    // Padding adds one byte and an 8-byte length: 55 + 1 + 8 = 64 just fills a block, while 56
    // needs a second one. 119 and 120 are the same edge one block later.
    for (std::size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u}) {
        const std::string data = Pattern(n);
        // mkstemp writes the chosen name over the X's, so this has to be a writable array.
        char path[] = "/tmp/md5_testXXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        FILE* f = fdopen(fd, "wb");
        fwrite(data.data(), 1, data.size(), f);
        // Flushes the data and closes fd too; md5sum could otherwise read a short file.
        fclose(f);
        std::string cmd = std::string("md5sum ") + path;
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_TRUE(p);
        char out[64] = {};
        // Takes just the 32 digits; the file name that md5sum prints after them is left unread.
        ASSERT_EQ(fread(out, 1, 32, p), 32u);
        pclose(p);
        std::remove(path);
        std::string expected(out, 32);
        for (char& ch : expected) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(Md5Hex(data), expected) << "length " << n;

        // Both ends are included, so at cut 0 and cut n one of the updates has length zero and
        // must leave the state as it was.
        for (std::size_t cut = 0; cut <= n; ++cut) {
            Md5Context ctx;
            MD5Init(&ctx);
            MD5Update(&ctx, data.data(), cut);
            MD5Update(&ctx, data.data() + cut, n - cut);
            MD5Final(&ctx);
            ASSERT_EQ(HexString(ctx.digest, 16), expected) << "length " << n << " cut " << cut;
        }
        Md5Context bytewise;
        MD5Init(&bytewise);
        for (char ch : data) MD5Update(&bytewise, &ch, 1);
        MD5Final(&bytewise);
        EXPECT_EQ(HexString(bytewise.digest, 16), expected) << "length " << n;
    }
}

// The whole input counts, also past 64 KiB in one call (the old 16-bit length cut it).
TEST(Md5, LongInputInOneCall) {
    EXPECT_EQ(Md5Hex(std::string(1000000, 'a')), "7707D6AE4E027C70EEA2A935C2296F21");
    // 65537 is 0x10001, which cut to 16 bits would be 1. The digest would then equal that of the
    // first byte alone, which the last check rules out.
    const std::string big = Pattern(65537);
    Md5Context pieces;
    MD5Init(&pieces);
    // 1000 is 15 blocks and 40 bytes, so pieces end inside a block and leave a partial one to
    // carry over. The last piece has 537 bytes.
    for (std::size_t at = 0; at < big.size(); at += 1000)
        MD5Update(&pieces, big.data() + at, std::min<std::size_t>(1000, big.size() - at));
    MD5Final(&pieces);
    EXPECT_EQ(Md5Hex(big), HexString(pieces.digest, 16));
    EXPECT_NE(Md5Hex(big), Md5Hex(big.substr(0, 1)));
}

}  // namespace
