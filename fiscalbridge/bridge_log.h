// FiscalBridge's log file "tavik_log.txt" in the current directory: each line is appended
// by opening, writing and closing the file, so other processes may append between lines.
// Nothing is written unless g_logFlag is 1; a file that cannot be opened loses the line.
#pragma once
#include <cstddef>
#include <string>

constexpr const char* kBridgeLogFile = "tavik_log.txt";

void BridgeLogText(const std::string& text);
void BridgeLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A transport line: the prefix, then, when 0 < done <= requested, each byte as "%02X " and
// the same bytes raw, then "\r\n".
void BridgeLogBytes(const std::string& prefix, const void* bytes, long done, long requested);

// printf into a std::string (no length limit).
std::string BridgeFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
