// Text between UTF-8 (database, source files), Windows-1251 (windows, old-format record
// fields in memory) and counted strings (a length byte, then the text), and SQL quoting.
// Our own tables; no function here throws. A character the target lacks becomes '?'.
#pragma once
#include <cstddef>
#include <string>

#include "common/cstring.h"

constexpr unsigned kCodePage1251 = 1251;
constexpr unsigned kCodePageUtf8 = 65001;

// Bytes of a code page -> Unicode code points (the platform's "wide" step). Invalid UTF-8
// becomes U+FFFD. False for an unknown code page.
bool DecodeText(unsigned codePage, const char* bytes, std::size_t length, std::u32string& out);
// Code points -> bytes of a code page; characters the page lacks become '?'.
bool EncodeText(unsigned codePage, const std::u32string& text, std::string& out);

// The character of one Windows-1251 byte (0x98, unassigned, maps to U+0098 and back).
char32_t CodePoint1251(unsigned char byte);
// The Windows-1251 byte of a character, or -1 when the page lacks it.
int To1251(char32_t codePoint);

// NUL-terminated UTF-8 -> Windows-1251. Returns the size of the result including the
// terminator, or -1 (output empty) on failure.
int Utf8ToAnsi(const char* utf8, CString& out);
// NUL-terminated Windows-1251 -> UTF-8; same result convention.
int AnsiToUtf8(const char* ansi, CString& out);

// The same as plain strings, for code that holds std::string (empty on failure).
std::string Utf8ToAnsiString(const std::string& utf8);
std::string AnsiToUtf8String(const std::string& ansi);

// A text (UTF-8) spelled for windows that show Windows-1251 only: every character outside it,
// and every control character, as "{U+XXXX}", so "Müller" never looks like "M?ller"; the rest
// stays as it is (UTF-8). The one spelling of such names in lists, titles and messages; a
// whole message keeps its line breaks and tabs (keepLineBreaks).
std::string SpellFor1251(const std::string& utf8, bool keepLineBreaks = false);
// Back from that spelling: each "{U+XXXX}" (4 to 6 hex digits, upper case) becomes its
// character again; other text stays.
std::string UnspellFrom1251(const std::string& spelled);

// Counted string -> text of the target code page. The length byte gives the size; an inner
// NUL ends the text early. With sqlLiteral the result is a complete SQL literal: apostrophes
// doubled and wrapped in apostrophes (an empty field gives ''). Backslashes are kept as they
// are: connections run with standard_conforming_strings=on. Returns out.c_str().
// capacity: the field's size with its length byte; a length byte beyond it (a damaged
// record) is clipped so nothing past the field is read.
const char* PStrConvert(const unsigned char* pstr, unsigned sourceCodePage, std::string& out,
                        unsigned targetCodePage, bool sqlLiteral, int capacity = 256);
// The same from Windows-1251 to UTF-8.
const char* PStrToUtf8(const unsigned char* pstr, std::string& out, bool sqlLiteral, int capacity = 256);

// NUL-terminated text -> counted string of a field of `capacity` bytes (length byte
// included), keeping at most capacity-1 bytes. A capacity of 0 or less, or above 256, is
// taken as 256.
void TextToPStr(const char* text, unsigned sourceCodePage, unsigned char* pstr, unsigned targetCodePage,
                int capacity);
// The same from UTF-8 to Windows-1251.
void Utf8ToPStr(const char* utf8, unsigned char* pstr, int capacity);

inline const char* PStrConvert(const char* pstr, unsigned src, std::string& out, unsigned dst, bool sqlLiteral,
                               int capacity = 256) {
    return PStrConvert(reinterpret_cast<const unsigned char*>(pstr), src, out, dst, sqlLiteral, capacity);
}
inline const char* PStrToUtf8(const char* pstr, std::string& out, bool sqlLiteral, int capacity = 256) {
    return PStrToUtf8(reinterpret_cast<const unsigned char*>(pstr), out, sqlLiteral, capacity);
}
inline void TextToPStr(const char* text, unsigned src, char* pstr, unsigned dst, int capacity) {
    TextToPStr(text, src, reinterpret_cast<unsigned char*>(pstr), dst, capacity);
}
inline void Utf8ToPStr(const char* utf8, char* pstr, int capacity) {
    Utf8ToPStr(utf8, reinterpret_cast<unsigned char*>(pstr), capacity);
}

// Turns a raw text (database or typed, UTF-8) into SQL literal text in place: apostrophes
// doubled, and with wrap the whole put in apostrophes. Backslashes stay as they are (the
// connection runs with standard_conforming_strings=on). Returns text.c_str().
const char* SqlQuote(std::string& text, bool wrap);

// A raw identifier (table, column, database or role name) as a quoted SQL identifier:
// "..." with every " doubled.
std::string SqlQuoteIdent(const std::string& name);

// A raw value for a libpq connection string ("key=value ..."): '...' with ' and \ escaped.
std::string ConnStrQuote(const std::string& value);
