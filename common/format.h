// printf-style formatting into a std::string, with no length limit. Every SQL statement is
// built this way; text values must arrive already quoted (common/codepage.h).
#pragma once
#include <cstdarg>
#include <string>

// Empties out and formats into it; a null format leaves it empty. Returns out.
std::string& FormatString(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string& FormatStringV(std::string& out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
