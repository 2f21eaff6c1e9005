// Compare functions of old-format field values: each takes pointers to two values of its type
// and returns -1, 0 or 1. The record engine orders keys with them and CSortedArray takes
// ComparePString as its default.
#pragma once
#include <cstdint>

using FieldCompareFn = int16_t (*)(const void* a, const void* b);

int16_t CompareChar(const void* a, const void* b);    // signed 8-bit
int16_t CompareByte(const void* a, const void* b);    // unsigned 8-bit
int16_t CompareShort(const void* a, const void* b);   // signed 16-bit
int16_t CompareUShort(const void* a, const void* b);  // unsigned 16-bit
int16_t CompareLong(const void* a, const void* b);    // signed 32-bit
int16_t CompareULong(const void* a, const void* b);   // unsigned 32-bit, also 1904 times
int16_t CompareDouble(const void* a, const void* b);  // 0 when either is not a number

// Counted strings (length byte, then text): an empty text sorts first; then the text bytes as
// unsigned over the shorter length; an equal prefix is decided by the length bytes taken as
// signed 8-bit values, as the old program generation did, so a text of 128 characters or more
// sorts before its own shorter prefixes.
int16_t ComparePString(const void* a, const void* b);
