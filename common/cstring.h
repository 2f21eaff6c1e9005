// A small text class in the shape of MFC's CString: a byte string (Windows-1251 where the
// text is "ANSI", as the window layer expects), convertible to const char* like the original.
#pragma once
#include <cstddef>
#include <string>

// Wraps a std::string behind the CString interface, so that code written for MFC can pass it
// wherever a const char* is wanted. Null pointers count as empty text when building, assigning,
// appending and comparing with ==, and the operators build on the same m_str. It knows no code
// page: lengths, indexes and comparisons work on bytes, so the caller must keep track of the
// encoding.
class CString {
public:
    CString() = default;
    CString(const char* text) : m_str(text ? text : "") {}
    // Copies exactly length bytes, inner NULs included, so text must have that many. A length of 0
    // or less gives an empty string.
    CString(const char* text, int length) : m_str(text && length > 0 ? std::string(text, length) : std::string()) {}
    CString(const std::string& text) : m_str(text) {}
    CString(std::string&& text) : m_str(std::move(text)) {}

    CString& operator=(const char* text) { m_str = text ? text : ""; return *this; }
    CString& operator=(const std::string& text) { m_str = text; return *this; }

    // The pointer stays the property of this object and holds until the string changes or is
    // destroyed; one taken from a temporary must be used within the same expression.
    operator const char*() const { return m_str.c_str(); }
    const char* GetString() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    // Throws std::out_of_range for an index at or past the length; a negative one turns into a
    // huge unsigned value and throws too.
    char GetAt(int index) const { return m_str.at(static_cast<std::size_t>(index)); }

    CString& operator+=(const CString& other) { m_str += other.m_str; return *this; }
    CString& operator+=(const char* text) { if (text) m_str += text; return *this; }
    CString& operator+=(char c) { m_str += c; return *this; }

    // printf-style, no length limit.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Index of the first occurrence at or after start, or -1.
    int Find(const char* text, int start = 0) const;
    int Find(char c, int start = 0) const;
    CString Left(int count) const;
    CString Mid(int first, int count = -1) const;
    CString Right(int count) const;
    void Trim();

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.m_str + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.m_str); }
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char* b) { return a.m_str == (b ? b : ""); }
    friend bool operator==(const char* a, const CString& b) { return b == a; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const CString& b) { return !(b == a); }
    // Orders by byte value, not by the alphabet of a language.
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }

private:
    std::string m_str;
};
