#include "common/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// glibc iconv as the oracle; false when it refuses the text.
bool Iconv(const char* from, const char* to, const std::string& in, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::vector<char> buf(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return false;
    out.assign(buf.data(), buf.size() - dstLeft);
    return true;
}

std::string Utf8Of(char32_t cp) {
    std::string s;
    EncodeText(kCodePageUtf8, std::u32string(1, cp), s);
    return s;
}

std::vector<unsigned char> PStr(const std::string& text) {
    std::vector<unsigned char> p(256, 0xEE);  // junk behind the text
    p[0] = static_cast<unsigned char>(text.size());
    std::memcpy(p.data() + 1, text.data(), text.size());
    return p;
}

// Every byte of Windows-1251 to UTF-8 and back, against iconv. The one byte iconv leaves
// unassigned (0x98) passes through as U+0098, as on the original platform.
TEST(CodePage, All1251BytesAgainstIconv) {
    int unassigned = 0;
    for (int b = 1; b < 256; ++b) {
        const std::string ansi(1, static_cast<char>(b));
        CString utf8, back;
        std::string expected;
        if (Iconv("CP1251", "UTF-8", ansi, expected)) {
            EXPECT_EQ(AnsiToUtf8(ansi.c_str(), utf8), static_cast<int>(expected.size()) + 1) << b;
            EXPECT_EQ(utf8.str(), expected) << "byte " << b;
        } else {
            ++unassigned;
            EXPECT_EQ(b, 0x98);
            AnsiToUtf8(ansi.c_str(), utf8);
            EXPECT_EQ(utf8.str(), "\xC2\x98");
        }
        EXPECT_EQ(Utf8ToAnsi(utf8, back), 2) << b;
        EXPECT_EQ(back.str(), ansi) << "byte " << b;
    }
    EXPECT_EQ(unassigned, 1);
}

// Every character of the Basic Multilingual Plane (and a few beyond) to Windows-1251: the
// byte iconv gives, or '?' where iconv finds none.
TEST(CodePage, UnicodeTo1251AgainstIconv) {
    std::vector<char32_t> cps;
    for (char32_t cp = 1; cp < 0x10000; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF) cps.push_back(cp);
    cps.insert(cps.end(), {0x1F600, 0x10000, 0x10FFFF});
    for (char32_t cp : cps) {
        if (cp == 0x98) continue;  // unassigned in iconv's table, see above
        const std::string utf8 = Utf8Of(cp);
        std::string expected;
        if (!Iconv("UTF-8", "CP1251", utf8, expected)) expected = "?";
        CString ansi;
        Utf8ToAnsi(utf8.c_str(), ansi);
        ASSERT_EQ(ansi.str(), expected) << "U+" << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(CodePage, WholeTexts) {
    const std::string bg = "Програмен продукт Тавик Про";
    CString ansi, utf8;
    EXPECT_EQ(Utf8ToAnsi(bg.c_str(), ansi), 28);
    EXPECT_EQ(AnsiToUtf8(ansi, utf8), static_cast<int>(bg.size()) + 1);
    EXPECT_EQ(utf8.str(), bg);
    EXPECT_EQ(Utf8ToAnsiString(bg), ansi.str());
    EXPECT_EQ(AnsiToUtf8String(ansi.str()), bg);

    // The empty text gives the terminator only; a long text converts like a short one.
    EXPECT_EQ(Utf8ToAnsi("", ansi), 1);
    EXPECT_TRUE(ansi.IsEmpty());
    std::string longText;
    for (int i = 0; i < 3000; ++i) longText += "Жx";
    EXPECT_EQ(Utf8ToAnsi(longText.c_str(), ansi), 6001);
    EXPECT_EQ(AnsiToUtf8(ansi, utf8), static_cast<int>(longText.size()) + 1);
    EXPECT_EQ(utf8.str(), longText);

    // A character outside the page becomes '?'; damaged UTF-8 does not fail the text.
    EXPECT_EQ(Utf8ToAnsi("a\xE4\xB8\xAD" "b", ansi), 4);  // CJK
    EXPECT_EQ(ansi.str(), "a?b");
    Utf8ToAnsi("a\xD0\xE2\x82z\xFF", ansi);
    EXPECT_EQ(ansi.str(), "a??z?");
    EXPECT_EQ(Utf8ToAnsi(nullptr, ansi), -1);
    EXPECT_TRUE(ansi.IsEmpty());
}

TEST(CountedString, ToText) {
    std::string out;
    const struct {
        std::string field;  // length byte's text
        int lengthByte;     // -1: the text's size
        bool quote;
        std::string expected;
    } cases[] = {
        {std::string("AB\0CD", 5), -1, false, "AB"},                 // inner NUL ends the text
        {"", -1, true, "''"},                                        // empty field -> ''
        {"", -1, false, ""},
        {"O'B\\x", -1, true, "'O''B\\x'"},                           // backslash kept
        {"''", -1, true, "''''''"},
        {"\\", -1, true, "'\\'"},                                    // trailing backslash
        {"\xCF\xF0\xEE\xE1\xE0", -1, false, "Проба"},
        {"\xCF\xF0\xEE\xE1\xE0", 3, false, "Про"},                   // the length byte rules
        {"\xC4'\xC0", -1, true, "'Д''А'"},
    };
    for (const auto& c : cases) {
        auto p = PStr(c.field);
        if (c.lengthByte >= 0) p[0] = static_cast<unsigned char>(c.lengthByte);
        EXPECT_STREQ(PStrToUtf8(p.data(), out, c.quote), c.expected.c_str()) << c.field;
    }
    // A damaged length byte reads no further than the field.
    auto damaged = PStr("abcdefgh");
    damaged[0] = 200;
    EXPECT_STREQ(PStrToUtf8(damaged.data(), out, false, 4), "abc");
    // The general form, also UTF-8 to 1251.
    auto p = PStr("Ж'");
    EXPECT_EQ(std::string(PStrConvert(p.data(), kCodePageUtf8, out, kCodePage1251, true)), "'\xC6'''");
    EXPECT_EQ(std::string(PStrConvert(p.data(), 437, out, kCodePage1251, true)), "''");  // unknown page
}

TEST(CountedString, FromText) {
    unsigned char field[256];
    // 40 Cyrillic letters into a field of capacity 32: 31 bytes.
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "Я";
    std::memset(field, 0xEE, sizeof field);
    Utf8ToPStr(forty.c_str(), field, 32);
    EXPECT_EQ(field[0], 31);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field + 1), 31), std::string(31, '\xDF'));
    EXPECT_EQ(field[32], 0xEE);  // nothing written past the field

    Utf8ToPStr("Ab", field, 2);  // capacity 2 holds one character
    EXPECT_EQ(field[0], 1);
    EXPECT_EQ(field[1], 'A');
    field[1] = 'z';
    Utf8ToPStr("Ab", field, 1);  // only the length byte
    EXPECT_EQ(field[0], 0);
    EXPECT_EQ(field[1], 'z');
    Utf8ToPStr("", field, 10);
    EXPECT_EQ(field[0], 0);
    Utf8ToPStr(std::string(300, 'x').c_str(), field, 0);  // missing capacity: 256
    EXPECT_EQ(field[0], 255);
    Utf8ToPStr(std::string(300, 'x').c_str(), field, 1000);
    EXPECT_EQ(field[0], 255);

    // Into UTF-8 a cut never splits a character.
    TextToPStr("\xC6\xC6\xC6", kCodePage1251, field, kCodePageUtf8, 6);
    EXPECT_EQ(field[0], 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field + 1), 4), "ЖЖ");

    // And back to UTF-8.
    std::string out;
    Utf8ToPStr("Тавик 'Про'", field, 64);
    EXPECT_STREQ(PStrToUtf8(field, out, false), "Тавик 'Про'");
}

TEST(Quoting, SqlQuoteAndFriends) {
    std::string s = "O'B\\x";
    EXPECT_STREQ(SqlQuote(s, true), "'O''B\\x'");
    s = "O'B\\x";
    EXPECT_STREQ(SqlQuote(s, false), "O''B\\x");
    s = "";
    EXPECT_STREQ(SqlQuote(s, true), "''");
    EXPECT_EQ(SqlQuoteIdent("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(ConnStrQuote("it's a\\b"), "'it\\'s a\\\\b'");
}

}  // namespace

// The one spelling of a text for windows that show Windows-1251 only, and back: every
// character outside it and every control character as {U+XXXX}; Cyrillic, quotes and the
// rest of Windows-1251 as they are.
TEST(SpellFor1251, SpellsWhatWindows1251LacksAndReadsItBack) {
    const struct {
        std::string text, spelled;
    } cases[] = {
        {"Müller N", "M{U+00FC}ller N"},
        {"Фирма \"А\" 'Б' №5 €", "Фирма \"А\" 'Б' №5 €"},
        {"Łódź", "{U+0141}{U+00F3}d{U+017A}"},
        {"tab\there\n", "tab{U+0009}here{U+000A}"},
        {"\x7f\xc2\x80", "{U+007F}{U+0080}"},
        {"😀", "{U+1F600}"},
        {"", ""},
        {"{U+00FC}", "{U+00FC}"},  // already a spelling: read back as the character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SpellFor1251(c.text), c.spelled);
        // What is spelled is shown whole in Windows-1251.
        EXPECT_EQ(AnsiToUtf8String(Utf8ToAnsiString(SpellFor1251(c.text))), SpellFor1251(c.text));
    }
    for (const auto& c : cases) {
        if (c.text == "{U+00FC}") continue;
        EXPECT_EQ(UnspellFrom1251(c.spelled), c.text) << c.spelled;
    }
    // Not spellings: kept as typed.
    for (const std::string kept : {"{U+FC}", "{U+00fc}", "{U+0000FC0}", "{U+00FC", "U+00FC}", "{u+00FC}", "{}"})
        EXPECT_EQ(UnspellFrom1251(kept), kept);
    EXPECT_EQ(UnspellFrom1251("{U+00FC}"), "ü");
    EXPECT_EQ(UnspellFrom1251("{U+110000}"), "{U+110000}");
}
