/*
 * Turns each byte into two digits, high half first, by table lookup. The two malloc-style
 * functions share one routine and differ in the digit table, while the string version runs its own
 * loop.
 */
#include "common/hex.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char kUpper[] = "0123456789ABCDEF";
const char kLower[] = "0123456789abcdef";

int ToHex(const unsigned char* bytes, int n, char** text, const char* digits) {
    if (!text) return 0;
    // A negative count, or a null pointer with a positive count, is treated as no bytes: the
    // caller still gets an empty text and 1.
    if (n < 0 || (n > 0 && !bytes)) n = 0;
    // Keeps 2n + 1 within int, the return type; a larger n gives 0 and leaves *text alone.
    if (n > (INT_MAX - 1) / 2) return 0;
    std::size_t size = 2 * static_cast<std::size_t>(n) + 1;
    char* out = *text ? *text : static_cast<char*>(std::malloc(size));
    if (!out) return 0;
    for (int i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    out[2 * n] = '\0';
    *text = out;
    return static_cast<int>(size);
}

}  // namespace

int BytesToHex(const unsigned char* bytes, int n, char** text) { return ToHex(bytes, n, text, kUpper); }

int BytesToHexLower(const unsigned char* bytes, int n, char** text) { return ToHex(bytes, n, text, kLower); }

std::string HexString(const void* bytes, std::size_t n, bool lowerCase) {
    const char* digits = lowerCase ? kLower : kUpper;
    const auto* b = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 0x0F];
    }
    return out;
}
