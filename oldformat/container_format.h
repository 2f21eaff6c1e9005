// Byte layout of an old-format container (.zmt protocols, .zmd company files), shared by the
// reader and the writer. All numbers on disk are big-endian; positions are unsigned 32-bit
// offsets from the start of the container, 0 meaning "none".
//
//   record-file header, 10 bytes at H:  H+0 table id (16)  H+2 first block (32)  H+6 first free block (32)
//   block at B, 8 + records per block x record size bytes, whatever it holds:
//                                       B+0 next block (32)  B+4 record count n (32)  B+8 n records
//   free block:                         B+0 next free block (32); the rest undefined
//   directory: the record file of table 1 at 0; records (name: counted string 32, header position: 32)
//
// Fields of a record on disk, by type: links, 32-bit integers and dates byte-reversed; 16-bit
// integers byte-reversed; doubles all 8 bytes reversed; bytes as they are; counted strings as
// the length byte, the text in Mac OS Cyrillic, then the rest of the field as it was in memory.
#pragma once
#include <cstdint>
#include <cstring>

namespace oldformat {

constexpr uint32_t kHeaderSize = 10;
constexpr uint32_t kHeaderFirstBlock = 2;  // from the header's start
constexpr uint32_t kHeaderFreeList = 6;
constexpr uint32_t kBlockNext = 0;
constexpr uint32_t kBlockCount = 4;
constexpr uint32_t kBlockRecords = 8;
constexpr uint32_t kDirectoryNameSize = 32;

inline uint16_t LoadBE16(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t LoadBE32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
}
inline void StoreBE16(void* p, uint16_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
}
inline void StoreBE32(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

}  // namespace oldformat

// Reverse the bytes of a value in place (memory form <-> disk form on a little-endian host).
inline void SwapShort(void* p) {
    auto* b = static_cast<uint8_t*>(p);
    uint8_t t = b[0]; b[0] = b[1]; b[1] = t;
}
inline void SwapLong(void* p) {
    auto* b = static_cast<uint8_t*>(p);
    for (int i = 0; i < 2; ++i) { uint8_t t = b[i]; b[i] = b[3 - i]; b[3 - i] = t; }
}
inline void SwapDouble(void* p) {
    auto* b = static_cast<uint8_t*>(p);
    for (int i = 0; i < 4; ++i) { uint8_t t = b[i]; b[i] = b[7 - i]; b[7 - i] = t; }
}
