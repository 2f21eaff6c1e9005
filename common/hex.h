// Bytes as hex text. ZMT writes upper-case digits; FiscalBridge's signatures need lower case.
// Light on purpose: FiscalBridge links it.
#pragma once
#include <cstddef>
#include <string>

// Writes 2n hex digits and a NUL. When *text is null a buffer is allocated with malloc and
// handed back through it (the caller frees it with free); otherwise *text must hold 2n + 1
// bytes. Returns 2n + 1 (1 and the empty text for n = 0), or 0 when memory runs out.
int BytesToHex(const unsigned char* bytes, int n, char** text);       // "%02X"
int BytesToHexLower(const unsigned char* bytes, int n, char** text);  // "%02x"

// The same into a std::string.
std::string HexString(const void* bytes, std::size_t n, bool lowerCase = false);
