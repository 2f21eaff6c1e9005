/*
 * Measures the formatted length with a first vsnprintf pass, then formats into a buffer of that
 * size plus the NUL; the variadic form wraps the va_list form.
 */
#include "common/format.h"

#include <cstdio>
#include <new>
#include <vector>

std::string& FormatStringV(std::string& out, const char* format, va_list args) {
    // No argument may point into out, because its text is gone before the arguments are read.
    out.clear();
    if (!format) return out;
    va_list measure;
    // Measuring uses up a va_list, so it gets a copy and args stays fresh for the second pass.
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0) return out;
    try {
        std::vector<char> buf(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, args);
        out.assign(buf.data(), static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        out.clear();  // out of memory: an empty text, as callers expect
    }
    return out;
}

std::string& FormatString(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatStringV(out, format, args);
    va_end(args);
    return out;
}
