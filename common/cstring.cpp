/*
 * Carries out the longer CString operations: formatting, searching, cutting and trimming.
 * Positions and counts are bytes, and arguments out of range give -1 or a shorter or empty string
 * where std::string would throw.
 */
#include "common/cstring.h"

#include <cstdarg>

#include "common/format.h"

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatStringV(m_str, format, args);
    va_end(args);
}

int CString::Find(const char* text, int start) const {
    // A start equal to the length is allowed; an empty text is found there.
    if (!text || start < 0 || static_cast<std::size_t>(start) > m_str.size()) return -1;
    auto pos = m_str.find(text, static_cast<std::size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(char c, int start) const {
    if (start < 0 || static_cast<std::size_t>(start) > m_str.size()) return -1;
    auto pos = m_str.find(c, static_cast<std::size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int count) const {
    if (count <= 0) return CString();
    return CString(m_str.substr(0, static_cast<std::size_t>(count)));
}

CString CString::Mid(int first, int count) const {
    // Only the start is moved, the count stays: Mid(-2, 3) of "abcdef" gives "abc".
    if (first < 0) first = 0;
    if (static_cast<std::size_t>(first) >= m_str.size()) return CString();
    if (count < 0) return CString(m_str.substr(static_cast<std::size_t>(first)));
    return CString(m_str.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CString CString::Right(int count) const {
    if (count <= 0) return CString();
    std::size_t n = static_cast<std::size_t>(count);
    return n >= m_str.size() ? *this : CString(m_str.substr(m_str.size() - n));
}

void CString::Trim() {
    const char* blanks = " \t\r\n";
    auto first = m_str.find_first_not_of(blanks);
    // All blanks: there is no first or last position to cut between.
    if (first == std::string::npos) { m_str.clear(); return; }
    auto last = m_str.find_last_not_of(blanks);
    m_str = m_str.substr(first, last - first + 1);
}
