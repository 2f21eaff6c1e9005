// MD5 message digest (RFC 1321). User passwords are stored as the hex text of the digest.
// Light on purpose: FiscalBridge links it without the database or window layers.
#pragma once
#include <cstddef>
#include <cstdint>

struct Md5Context {
    uint32_t count[2];        // bits hashed so far, modulo 2^64, low word first
    uint32_t state[4];        // A, B, C, D
    unsigned char buffer[64];  // the block being filled
    unsigned char digest[16];  // written by MD5Final
};

void MD5Init(Md5Context* context);
// Hashes all `length` bytes; several calls hash the concatenation.
void MD5Update(Md5Context* context, const void* input, std::size_t length);
// Pads, hashes the bit count and leaves the digest in context->digest.
void MD5Final(Md5Context* context);
// The compression function on one 64-byte block of 16 little-endian words.
void MD5Transform(uint32_t state[4], const uint32_t block[16]);
