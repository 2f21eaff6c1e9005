/*
 * Builds log text in memory and appends it to the log file. BridgeLog and BridgeLogBytes each
 * assemble a whole string before handing it to BridgeLogText, which opens the file and writes the
 * string with a single fwrite. BridgeFormat shares the same formatter but works whatever g_logFlag
 * holds.
 */
#include "fiscalbridge/bridge_log.h"

#include <cstdarg>
#include <cstdio>

#include "fiscalbridge/ofp_state.h"

namespace {

std::string FormatV(const char* format, va_list args) {
    va_list copy;
    // Measuring uses up a va_list, so it runs on a copy and args stays unread for the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return "";
    // vsnprintf also writes a terminator, so the buffer has one extra byte, which the resize below
    // drops.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

std::string BridgeFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatV(format, args);
    va_end(args);
    return out;
}

void BridgeLogText(const std::string& text) {
    if (g_logFlag != 1 || text.empty()) return;
    FILE* f = std::fopen(kBridgeLogFile, "a+b");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

void BridgeLog(const char* format, ...) {
    if (g_logFlag != 1) return;
    va_list args;
    va_start(args, format);
    std::string line = FormatV(format, args);
    va_end(args);
    BridgeLogText(line);
}

void BridgeLogBytes(const std::string& prefix, const void* bytes, long done, long requested) {
    if (g_logFlag != 1) return;
    std::string line = prefix;
    if (done > 0 && done <= requested && bytes) {
        const unsigned char* b = static_cast<const unsigned char*>(bytes);
        char hex[4];
        for (long i = 0; i < done; ++i) {
            std::snprintf(hex, sizeof hex, "%02X ", b[i]);
            line += hex;
        }
        line.append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(done));
    }
    line += "\r\n";
    BridgeLogText(line);
}
