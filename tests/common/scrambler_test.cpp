#include "common/scrambler.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/hex.h"

namespace {

// Textbook RC4, written apart from the product code.
std::vector<unsigned char> Rc4Keystream(const std::vector<unsigned char>& key, std::size_t n) {
    unsigned char s[256];
    for (int x = 0; x < 256; ++x) s[x] = static_cast<unsigned char>(x);
    int j = 0;
    for (int x = 0; x < 256; ++x) {
        j = (j + s[x] + key[x % key.size()]) % 256;
        std::swap(s[x], s[j]);
    }
    std::vector<unsigned char> out;
    int i = 0;
    j = 0;
    while (out.size() < n) {
        i = (i + 1) % 256;
        j = (j + s[i]) % 256;
        std::swap(s[i], s[j]);
        out.push_back(s[(s[i] + s[j]) % 256]);
    }
    return out;
}

std::string Stream(CRc4Stream& rc4, std::size_t n) {
    std::string s;
    for (std::size_t k = 0; k < n; ++k) s += static_cast<char>(rc4.NextByte());
    return s;
}

std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

// RFC 6229 keystreams (offsets 0 and 16) for the 56- and 64-bit keys, and the whole first
// 4 KiB against the textbook version; Restart goes back to the start.
TEST(Rc4, Rfc6229Keystreams) {
    const struct {
        std::vector<unsigned char> key;
        const char* first32;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7},
         "293F02D47F37C9B633F2AF5285FEB46BE620F1390D19BD84E2E0FD752031AFC1"},
        {{1, 2, 3, 4, 5, 6, 7, 8},
         "97AB8A1BF0AFB96132F2F67258DA15A88263EFDB45C4A18684EF87E6B19E5B09"},
    };
    for (const auto& c : cases) {
        CRc4Stream rc4;
        rc4.SetKey(c.key.data(), c.key.size());
        std::string got = Stream(rc4, 4112);
        EXPECT_EQ(HexString(got.data(), 32), c.first32);
        EXPECT_EQ(Bytes(got), Rc4Keystream(c.key, 4112));
        rc4.Restart();
        EXPECT_EQ(Stream(rc4, 32), got.substr(0, 32));
    }
    // Well-known plaintext pairs.
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } pairs[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "45A01F645FC35B383552544B9BF5"},
    };
    for (const auto& p : pairs) {
        CRc4Stream rc4;
        rc4.SetKey(reinterpret_cast<const unsigned char*>(p.key), std::string(p.key).size());
        std::string c = p.plain;
        for (char& ch : c) ch = static_cast<char>(ch ^ rc4.NextByte());
        EXPECT_EQ(HexString(c.data(), c.size()), p.cipher) << p.key;
    }
}

// The transform written out step by step over the textbook keystream.
std::string ReferenceTransform(const std::string& key, int L, const std::string& input) {
    auto ks = Rc4Keystream(Bytes(key), 1 + 2 * L * input.size());
    std::size_t at = 0;
    unsigned char f = ks[at++];
    std::string out;
    for (unsigned char c : input) {
        std::vector<unsigned char> A(L), B(L);
        for (int k = 0; k < L; ++k) {
            A[k] = ks[at++];
            B[k] = ks[at++];
        }
        unsigned char a = c;
        for (int k = L - 1; k >= 1; --k) a = static_cast<unsigned char>((a - B[k]) ^ A[k]);
        unsigned char o = static_cast<unsigned char>(A[0] ^ static_cast<unsigned char>(a - B[0]) ^ f);
        out += static_cast<char>(o);
        f ^= o;
    }
    return out;
}

TEST(TextScrambler, ValuesFromTheKeystream) {
    // By hand: RC4("Key") starts EB 9F 77 81 B7 ..., so f0 = EB; with L = 1,
    // 'A': 9F ^ (41 - 77) ^ EB = BE, f = 55; 'B': 81 ^ (42 - B7) ^ 55 = 5F.
    // With L = 2, 'A': a = (41 - B7) ^ 81 = 0B; 9F ^ (0B - 77) ^ EB = E0.
    {
        CTextScrambler s("Key", 1);
        std::string out;
        s.Transform("AB", out);
        EXPECT_EQ(HexString(out.data(), out.size()), "BE5F");
    }
    {
        CTextScrambler s("Key", 2);
        std::string out;
        s.Transform("A", out);
        EXPECT_EQ(HexString(out.data(), out.size()), "E0");
    }
    const std::string input("host=%s dbname=%s\0tail\xff", 23);
    for (int L : {1, 7, 8, 9}) {
        const std::string key = L == 7 ? "k7Ab!x2" : "k8Cd#y3z";
        CTextScrambler s(key, L);
        std::string out;
        s.Transform(input, out);
        EXPECT_EQ(out.size(), input.size());
        EXPECT_EQ(out, ReferenceTransform(key, L, input)) << "L = " << L;
    }
}

TEST(TextScrambler, ResetAndCarryOver) {
    CTextScrambler s("abcdefgh", 8);
    std::string first, second, again;
    s.Transform("service", first);
    s.Transform("service", second);
    EXPECT_NE(first, second);  // keystream and feedback carry on
    s.Reset();
    s.Transform("service", again);
    EXPECT_EQ(first, again);

    // The empty text draws nothing from the keystream.
    s.Reset();
    std::string empty = "stale", afterEmpty;
    s.Transform("", empty);
    EXPECT_EQ(empty, "");
    s.Transform("service", afterEmpty);
    EXPECT_EQ(afterEmpty, first);

    // Two texts in one call equal the same texts in two calls without Reset.
    CTextScrambler joined("abcdefgh", 8);
    std::string both;
    joined.Transform("serviceservice", both);
    EXPECT_EQ(both, first + second);

    // Input and output may be the same string.
    s.Reset();
    std::string inPlace = "service";
    s.Transform(inPlace, inPlace);
    EXPECT_EQ(inPlace, first);
}

}  // namespace
