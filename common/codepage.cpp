/*
 * Converts text between UTF-8, Windows-1251 and counted strings, and quotes it for SQL and
 * connection strings. Text that isn't plain ASCII goes through code points: DecodeText reads the
 * source bytes, EncodeText writes the target bytes, and Convert joins the two, turning a lack of
 * memory into false and an empty result. The CString, std::string and counted-string functions
 * wrap Convert and differ in how they find the length and report failure. SpellFor1251 and
 * UnspellFrom1251 stay in UTF-8 and swap characters for their code numbers and back. The only
 * shared state is constant.
 */
#include "common/codepage.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Windows-1251, bytes 0x80..0xFF. 0x98 is unassigned; like the platform we pass it through
// as U+0098 so that old texts survive a round trip byte for byte.
const char16_t kHigh1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// Marks malformed UTF-8 on decoding and impossible code points on encoding. Windows-1251 lacks it,
// so there it ends up as '?'.
constexpr char32_t kReplacement = 0xFFFD;

// Continuation bytes have the bit form 10xxxxxx: 0x96 passes, ASCII and lead bytes don't.
bool IsCont(unsigned char b) { return (b & 0xC0) == 0x80; }

// UTF-8 with invalid sequences replaced by U+FFFD, one per maximal invalid subpart.
void DecodeUtf8(const unsigned char* s, std::size_t n, std::u32string& out) {
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) { out += b; ++i; continue; }
        int need;
        char32_t cp;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
        // The lead byte gives the count of bytes to follow and the top bits of the character. D0
        // 96 starts with 0x10, and 0x10 << 6 | 0x16 gives U+0416. C0 and C1 are left out because
        // they could only begin overlong forms of ASCII.
        if (b >= 0xC2 && b <= 0xDF) { need = 1; cp = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) {
            need = 2; cp = b & 0x0F;
            // Below A0 the value would fit in two bytes; F0 has the same kind of lower limit at
            // 90, where four bytes become necessary.
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3; cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            // F4 8F BF BF is U+10FFFF, the last code point; a higher second byte would pass it.
            if (b == 0xF4) hi = 0x8F;
        } else { out += kReplacement; ++i; continue; }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= n) { ok = false; break; }
            unsigned char c = s[j];
            if (k == 0 ? (c < lo || c > hi) : !IsCont(c)) { ok = false; break; }
            cp = (cp << 6) | (c & 0x3F);
        }
        out += ok ? cp : kReplacement;
        // After a failure j is at the byte that didn't fit, which is then read afresh as a
        // possible start. E2 82 41 thus gives one U+FFFD and then 'A', so a broken character never
        // swallows the good one after it.
        i = j;
    }
}

void EncodeUtf8(char32_t cp, std::string& out) {
    // Surrogates have no valid UTF-8 form, yet one can arrive here from a spelling such as
    // "{U+D800}".
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Goes one level deep at most, since U+FFFD takes the three-byte branch.
        EncodeUtf8(kReplacement, out);
    }
}

bool IsKnownCodePage(unsigned codePage) { return codePage == kCodePageUtf8 || codePage == kCodePage1251; }

// ASCII reads the same in both code pages.
bool IsAscii(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    return true;
}

// Source bytes -> target bytes through the wide form; false on an unknown code page or
// when memory runs out (out is then empty).
bool Convert(unsigned from, const char* bytes, std::size_t n, unsigned to, std::string& out) {
    out.clear();
    try {
        // Both pages are checked before the shortcut, so an unknown page fails for ASCII text too
        // and not just once the first accented letter turns up.
        if (IsKnownCodePage(from) && IsKnownCodePage(to) && IsAscii(bytes, n)) {
            out.assign(bytes, n);
            return true;
        }
        std::u32string wide;
        if (!DecodeText(from, bytes, n, wide)) return false;
        if (!EncodeText(to, wide, out)) { out.clear(); return false; }
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}

// Returns the length plus one for the terminator, so an empty text gives 1 and is distinct from
// the -1 of a failure. The text must not point into out, which is emptied before the text is read.
int ConvertToCString(unsigned from, const char* text, unsigned to, CString& out) {
    out.Empty();
    if (!text) return -1;
    std::string converted;
    if (!Convert(from, text, std::strlen(text), to, converted)) return -1;
    // Keeps the size plus one within int.
    if (converted.size() >= static_cast<std::size_t>(INT_MAX)) return -1;
    try {
        out = converted;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return static_cast<int>(converted.size()) + 1;
}

}  // namespace

char32_t CodePoint1251(unsigned char byte) {
    return byte < 0x80 ? char32_t(byte) : char32_t(kHigh1251[byte - 0x80]);
}

// Inverse of CodePoint1251. U+0416 is 6 past U+0410 and gives 0xC6 by arithmetic; the euro sign
// U+20AC is found by the scan at index 8 and gives 0x88.
int To1251(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    // А..я, most of any Bulgarian text, lie in one run at 0xC0.
    if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(cp - 0x0410) + 0xC0;
    for (int i = 0; i < 128; ++i)
        if (kHigh1251[i] == cp) return 0x80 + i;
    return -1;
}

bool DecodeText(unsigned codePage, const char* bytes, std::size_t length, std::u32string& out) {
    out.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    // A null pointer is accepted only with length 0, which decodes to empty text.
    if (length && !s) return false;
    switch (codePage) {
    case kCodePageUtf8:
        // Enough for any input: each code point added uses up at least one byte.
        out.reserve(length);
        DecodeUtf8(s, length, out);
        return true;
    case kCodePage1251:
        out.reserve(length);
        for (std::size_t i = 0; i < length; ++i) out += CodePoint1251(s[i]);
        return true;
    default:
        return false;
    }
}

bool EncodeText(unsigned codePage, const std::u32string& text, std::string& out) {
    out.clear();
    switch (codePage) {
    case kCodePageUtf8:
        for (char32_t cp : text) EncodeUtf8(cp, out);
        return true;
    case kCodePage1251:
        out.reserve(text.size());
        for (char32_t cp : text) {
            int b = To1251(cp);
            // The test for -1 must come before the cast, which would turn it into the byte 0xFF, a
            // real letter of this page.
            out += b < 0 ? '?' : static_cast<char>(b);
        }
        return true;
    default:
        return false;
    }
}

int Utf8ToAnsi(const char* utf8, CString& out) { return ConvertToCString(kCodePageUtf8, utf8, kCodePage1251, out); }

int AnsiToUtf8(const char* ansi, CString& out) { return ConvertToCString(kCodePage1251, ansi, kCodePageUtf8, out); }

// Passes the size, so inner NULs are converted too, whereas Utf8ToAnsi stops at the first one. The
// result of Convert is dropped: a failure looks the same as empty input.
std::string Utf8ToAnsiString(const std::string& utf8) {
    std::string out;
    Convert(kCodePageUtf8, utf8.data(), utf8.size(), kCodePage1251, out);
    return out;
}

std::string AnsiToUtf8String(const std::string& ansi) {
    std::string out;
    Convert(kCodePage1251, ansi.data(), ansi.size(), kCodePageUtf8, out);
    return out;
}

// The returned pointer belongs to out and holds until out changes. A null pstr, an empty field and
// a failed conversion all give empty text, or '' as a literal, so the SQL around it stays well
// formed.
const char* PStrConvert(const unsigned char* pstr, unsigned sourceCodePage, std::string& out,
                        unsigned targetCodePage, bool sqlLiteral, int capacity) {
    out.clear();
    if (capacity < 1 || capacity > 256) capacity = 256;
    if (pstr) {
        std::size_t n = pstr[0];
        // With capacity 10, a length byte of 200 is cut to 9, the text bytes the field can hold.
        if (n > static_cast<std::size_t>(capacity - 1)) n = static_cast<std::size_t>(capacity - 1);
        const void* nul = std::memchr(pstr + 1, 0, n);
        if (nul) n = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - (pstr + 1));
        if (n) Convert(sourceCodePage, reinterpret_cast<const char*>(pstr + 1), n, targetCodePage, out);
    }
    // Quoting comes after the conversion so that it works on the final bytes, and runs even for
    // empty text to supply the two apostrophes.
    if (sqlLiteral) SqlQuote(out, true);
    return out.c_str();
}

const char* PStrToUtf8(const unsigned char* pstr, std::string& out, bool sqlLiteral, int capacity) {
    return PStrConvert(pstr, kCodePage1251, out, kCodePageUtf8, sqlLiteral, capacity);
}

void TextToPStr(const char* text, unsigned sourceCodePage, unsigned char* pstr, unsigned targetCodePage,
                int capacity) {
    if (!pstr) return;
    // The field becomes a valid empty string before anything can fail, so each early return leaves
    // it empty, not stale. Only the length byte and the text are written; bytes after them keep
    // their old content.
    pstr[0] = 0;
    if (!text) return;
    if (capacity <= 0 || capacity > 256) capacity = 256;  // missing: the largest field
    if (capacity == 1) return;                            // room for the length byte only
    std::string converted;
    if (!Convert(sourceCodePage, text, std::strlen(text), targetCodePage, converted)) return;
    std::size_t n = converted.size();
    std::size_t max = static_cast<std::size_t>(capacity - 1);
    if (n > max) {
        n = max;
        // Never leave half a character behind in a UTF-8 field.
        if (targetCodePage == kCodePageUtf8)
            while (n > 0 && IsCont(static_cast<unsigned char>(converted[n]))) --n;
    }
    if (n == 0) return;
    std::memcpy(pstr + 1, converted.data(), n);
    pstr[0] = static_cast<unsigned char>(n);
}

void Utf8ToPStr(const char* utf8, unsigned char* pstr, int capacity) {
    TextToPStr(utf8, kCodePageUtf8, pstr, kCodePage1251, capacity);
}

// O'Brien becomes O''Brien, or 'O''Brien' with wrap. Call it once per value: a second call would
// double the apostrophes again.
const char* SqlQuote(std::string& text, bool wrap) {
    try {
        // Built apart and swapped in at the end, so text never holds a half-quoted value.
        std::string quoted;
        quoted.reserve(text.size() + 2);
        if (wrap) quoted += '\'';
        for (char c : text) {
            if (c == '\'') quoted += '\'';
            quoted += c;
        }
        if (wrap) quoted += '\'';
        text.swap(quoted);
    } catch (const std::bad_alloc&) {
        // Out of memory: never hand back unquoted text.
        text.clear();
        if (wrap) text = "''";
    }
    return text.c_str();
}

std::string SqlQuoteIdent(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// libpq escapes with a backslash here, unlike SQL's doubling: a'b\c becomes 'a\'b\\c'. The quotes
// also let a value be empty or contain blanks.
std::string ConnStrQuote(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

namespace {
// The range 0x7F to 0x9F is excluded separately because To1251 accepts U+0098, a control character
// that the table maps to byte 0x98.
bool Shown1251(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c < 0xA0) && To1251(c) >= 0; }
}  // namespace

std::string SpellFor1251(const std::string& utf8, bool keepLineBreaks) {
    std::u32string chars;
    DecodeText(kCodePageUtf8, utf8.data(), utf8.size(), chars);
    std::u32string shown;
    for (char32_t c : chars) {
        if (Shown1251(c) || (keepLineBreaks && (c == U'\n' || c == U'\r' || c == U'\t'))) {
            shown += c;
            continue;
        }
        // The longest spelling, "{U+10FFFF}", takes 11 bytes with its terminator.
        char code[16];
        std::snprintf(code, sizeof code, "{U+%04X}", static_cast<unsigned>(c));
        for (const char* p = code; *p; ++p) shown += static_cast<char32_t>(*p);
    }
    std::string out;
    EncodeText(kCodePageUtf8, shown, out);
    return out;
}

std::string UnspellFrom1251(const std::string& spelled) {
    std::u32string chars, out;
    DecodeText(kCodePageUtf8, spelled.data(), spelled.size(), chars);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // A brace that doesn't open a complete spelling is copied as it is, and the scan goes on
        // with the very next character.
        if (chars[i] == U'{' && i + 3 < chars.size() && chars[i + 1] == U'U' && chars[i + 2] == U'+') {
            std::size_t j = i + 3;
            unsigned long code = 0;
            // Stops after six digits, which keeps code small; a seventh digit then fails the test
            // for the closing brace. For "{U+00FC}" four digits give 0xFC.
            while (j < chars.size() && j - (i + 3) < 6 &&
                   ((chars[j] >= U'0' && chars[j] <= U'9') || (chars[j] >= U'A' && chars[j] <= U'F'))) {
                code = code * 16 + (chars[j] <= U'9' ? chars[j] - U'0' : chars[j] - U'A' + 10);
                ++j;
            }
            if (j - (i + 3) >= 4 && j < chars.size() && chars[j] == U'}' && code <= 0x10FFFF) {
                out += static_cast<char32_t>(code);
                // Lands on the closing brace, which the loop's ++i then skips.
                i = j;
                continue;
            }
        }
        out += chars[i];
    }
    std::string text;
    EncodeText(kCodePageUtf8, out, text);
    return text;
}
