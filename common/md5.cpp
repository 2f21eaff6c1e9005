/*
 * Computes MD5 digests of data that may arrive in pieces. A caller runs MD5Init, then MD5Update as
 * often as needed, then MD5Final; the context carries the bit count, the chaining state and the
 * unfinished block between the calls. MD5Update cuts the input into 64-byte blocks, and
 * TransformBytes turns each into words for MD5Transform, which mixes them into the state. MD5Final
 * sends its padding and length through MD5Update too, so the last blocks take the same path.
 */
#include "common/md5.h"

#include <cstring>

namespace {

// n must be 1 to 31, since a shift by 32 is undefined; the steps below use 4 to 23. Example:
// 0x80000001 rotated by 4 gives 0x00000018.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// A bitwise choice: where a bit of x is 1 the result takes y's bit, elsewhere z's.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
// The same kind of choice with z as the selector: x where z is 1, y where it is 0.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Overwrites only its first working variable; sums wrap modulo 2^32 because the operands are
// uint32_t. That argument must be a plain variable, as it is both read and assigned.
#define MD5_STEP(f, a, b, c, d, x, s, t) (a) = (b) + Rotl((a) + f((b), (c), (d)) + (x) + (t), (s))

// Builds the words by shifts, so the result depends neither on the machine's byte order nor on the
// alignment of the input: bytes 01 02 03 04 give 0x04030201. The cast before each shift keeps a
// high byte from overflowing a signed int.
void TransformBytes(uint32_t state[4], const unsigned char* bytes) {
    uint32_t block[16];
    for (int i = 0; i < 16; ++i)
        block[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                   uint32_t(bytes[4 * i + 3]) << 24;
    MD5Transform(state, block);
}

}  // namespace

// Also needed before a context is used again, because MD5Final leaves the old count and state in
// place.
void MD5Init(Md5Context* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
    std::memset(ctx->digest, 0, sizeof ctx->digest);
}

void MD5Update(Md5Context* ctx, const void* input, std::size_t length) {
    const auto* in = static_cast<const unsigned char*>(input);
    // Bytes waiting in the buffer, taken before the count is raised. Example: 800 bits are 100
    // bytes, so 36 are waiting.
    std::size_t used = (ctx->count[0] >> 3) & 63;
    // Added in 64 bits so that a carry out of the low word reaches the high one.
    uint64_t bits = (uint64_t(ctx->count[1]) << 32 | ctx->count[0]) + uint64_t(length) * 8;
    ctx->count[0] = uint32_t(bits);
    ctx->count[1] = uint32_t(bits >> 32);

    if (used) {
        std::size_t take = 64 - used;
        // Still no full block: the bytes are only stored, and the raised count tells the next call
        // where to go on.
        if (length < take) {
            std::memcpy(ctx->buffer + used, in, length);
            return;
        }
        std::memcpy(ctx->buffer + used, in, take);
        TransformBytes(ctx->state, ctx->buffer);
        in += take;
        length -= take;
    }
    // The buffer is empty here, so whole blocks are hashed straight from the input. With 36 bytes
    // waiting and 100 arriving, 28 complete the first block, 64 go through this loop and 8 are
    // kept.
    for (; length >= 64; in += 64, length -= 64) TransformBytes(ctx->state, in);
    if (length) std::memcpy(ctx->buffer, in, length);
}

void MD5Final(Md5Context* ctx) {
    // The length must be saved before padding, because the MD5Update calls below raise the count
    // as well.
    unsigned char bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = static_cast<unsigned char>(ctx->count[0] >> (8 * i));
        bits[4 + i] = static_cast<unsigned char>(ctx->count[1] >> (8 * i));
    }
    std::size_t used = (ctx->count[0] >> 3) & 63;
    // Pads up to byte 56 of a block, leaving 8 for the length: 36 bytes waiting need 20, while 56
    // need 64 and so run into another block. The result is 1 to 64, which kPadding can always
    // supply.
    std::size_t pad = used < 56 ? 56 - used : 120 - used;
    static const unsigned char kPadding[64] = {0x80};
    MD5Update(ctx, kPadding, pad);
    // These 8 bytes fill the block exactly, so MD5Update hashes it and the state is final.
    MD5Update(ctx, bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) ctx->digest[4 * i + k] = static_cast<unsigned char>(ctx->state[i] >> (8 * k));
}

void MD5Transform(uint32_t state[4], const uint32_t x[16]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // The variables change places from step to step instead of their values being moved; after
    // four steps each has been updated once. The order of the lines therefore matters, as each
    // step reads the results of those before it.
    MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

    // From here the words are taken five apart, modulo 16, starting at 1: 1, 6, 11, 0 and so on.
    MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Words three apart, starting at 5: 5, 8, 11, 14, 1.
    MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

    // Words seven apart, starting at 0: 0, 7, 14, 5.
    MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

    // The result is added to the incoming state, not stored over it, so each block's outcome
    // builds on all blocks before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}
