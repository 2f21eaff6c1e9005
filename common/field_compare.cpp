/*
 * Copies both numbers into typed locals and orders them with two less-than tests; the numeric
 * functions merely fix the type. Counted strings are compared on their bytes in place.
 */
#include "common/field_compare.h"

#include <cstring>

namespace {

template <typename T>
int16_t CompareAs(const void* a, const void* b) {
    T x, y;  // field values need not be aligned inside a record
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // Less-than tests, not a subtraction: 2000000000 minus -2000000000 would overflow a 32-bit
    // int.
    return x < y ? -1 : (y < x ? 1 : 0);
}

}  // namespace

int16_t CompareChar(const void* a, const void* b) { return CompareAs<int8_t>(a, b); }
int16_t CompareByte(const void* a, const void* b) { return CompareAs<uint8_t>(a, b); }
int16_t CompareShort(const void* a, const void* b) { return CompareAs<int16_t>(a, b); }
int16_t CompareUShort(const void* a, const void* b) { return CompareAs<uint16_t>(a, b); }
int16_t CompareLong(const void* a, const void* b) { return CompareAs<int32_t>(a, b); }
int16_t CompareULong(const void* a, const void* b) { return CompareAs<uint32_t>(a, b); }
// NaN compares neither less nor greater, so it yields 0 as the old program did.
int16_t CompareDouble(const void* a, const void* b) { return CompareAs<double>(a, b); }

int16_t ComparePString(const void* a, const void* b) {
    const auto* s1 = static_cast<const unsigned char*>(a);
    const auto* s2 = static_cast<const unsigned char*>(b);
    unsigned l1 = s1[0], l2 = s2[0];
    // Empty texts are settled here with unsigned lengths; in the last step a length of 200 would
    // count as -56 and sort before the empty text.
    if (l1 == 0 || l2 == 0) return l1 < l2 ? -1 : (l1 > l2 ? 1 : 0);
    unsigned n = l1 < l2 ? l1 : l2;
    for (unsigned i = 1; i <= n; ++i)
        if (s1[i] != s2[i]) return s1[i] < s2[i] ? -1 : 1;
    // After an equal prefix, lengths 200 and 100 become -56 and 100, so the result is -1.
    auto c1 = static_cast<int8_t>(l1), c2 = static_cast<int8_t>(l2);
    return c1 < c2 ? -1 : (c1 > c2 ? 1 : 0);
}
