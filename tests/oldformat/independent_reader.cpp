/*
 * Rebuilds record files from a container held in memory, checking the structure on the way. Read
 * takes the header, follows the block chain and then the free list, and gives each range to Claim
 * before using it. The claimed ranges belong to the Container, so a later Read also collides with
 * areas an earlier one took, and reading the same header twice throws. Directory is itself a Read
 * at 0 and yields header positions for further Reads.
 */
#include "tests/oldformat/independent_reader.h"

#include <stdexcept>

namespace testreader {

namespace {

[[noreturn]] void Fail(const std::string& what, uint32_t at) {
    throw std::runtime_error(what + " at " + std::to_string(at));
}

}  // namespace

uint32_t BE32(const std::vector<uint8_t>& f, uint32_t at) {
    // The sum is made in 64 bits because a damaged link near 0xFFFFFFFF would wrap in 32 bits and
    // pass the check.
    if (uint64_t{at} + 4 > f.size()) Fail("32-bit value past the end", at);
    return (uint32_t{f[at]} << 24) | (uint32_t{f[at + 1]} << 16) | (uint32_t{f[at + 2]} << 8) | f[at + 3];
}

uint16_t BE16(const std::vector<uint8_t>& f, uint32_t at) {
    if (uint64_t{at} + 2 > f.size()) Fail("16-bit value past the end", at);
    return static_cast<uint16_t>((f[at] << 8) | f[at + 1]);
}

void Container::Claim(uint32_t from, uint32_t size, const char* what) {
    uint64_t end = uint64_t{from} + size;
    if (end > m_file.size()) Fail(std::string(what) + " past the end of the file", from);
    // Claimed ranges never overlap, so testing the two neighbours is enough. With 0 to 10 claimed,
    // a block at 20 fits, while one at 8 fails because the previous range ends at 10.
    auto next = m_claimed.lower_bound(from);
    if (next != m_claimed.end() && next->first < end) Fail(std::string(what) + " overlaps another area", from);
    if (next != m_claimed.begin()) {
        auto prev = std::prev(next);
        if (prev->second > from) Fail(std::string(what) + " overlaps another area", from);
    }
    m_claimed[from] = static_cast<uint32_t>(end);
}

RecordFile Container::Read(uint32_t header, uint32_t recordSize, uint32_t perBlock) {
    RecordFile rf;
    rf.header = header;
    Claim(header, 10, "header");
    rf.tableId = BE16(m_file, header);
    const uint32_t blockSize = 8 + perBlock * recordSize;
    std::set<uint32_t> seen;
    for (uint32_t at = BE32(m_file, header + 2); at != 0; at = BE32(m_file, at)) {
        if (!seen.insert(at).second) Fail("block chain loops", at);
        Claim(at, blockSize, "block");
        uint32_t n = BE32(m_file, at + 4);
        if (n < 1 || n > perBlock) Fail("record count out of range", at);
        rf.blocks.push_back(at);
        rf.counts.push_back(n);
        for (uint32_t i = 0; i < n; ++i) {
            // Claim has checked the whole block and n is at most perBlock, so these iterators stay
            // inside the file.
            uint32_t r = at + 8 + i * recordSize;
            rf.records.emplace_back(m_file.begin() + r, m_file.begin() + r + recordSize);
        }
    }
    for (uint32_t at = BE32(m_file, header + 6); at != 0; at = BE32(m_file, at)) {
        if (!seen.insert(at).second) Fail("free list loops or names a block in use", at);
        Claim(at, blockSize, "free block");
        rf.freeBlocks.push_back(at);
    }
    return rf;
}

std::map<std::string, uint32_t> Container::Directory() {
    RecordFile dir = Read(0, 36, 10);
    if (dir.tableId != 1) Fail("no directory", 0);
    std::map<std::string, uint32_t> out;
    for (auto& r : dir.records) {
        std::string name = MacText(r.data());
        uint32_t pos = (uint32_t{r[32]} << 24) | (uint32_t{r[33]} << 16) | (uint32_t{r[34]} << 8) | r[35];
        if (!out.emplace(name, pos).second) Fail("table listed twice: " + name, 0);
    }
    return out;
}

std::string MacText(const uint8_t* field) {
    // Mac OS Cyrillic -> Windows-1251, only what the tests write: ASCII, the capital letters
    // (0x80-0x9F), the small letters (0xE0-0xFE) and the small ya (0xDF).
    std::string out;
    for (unsigned i = 1; i <= field[0]; ++i) {
        unsigned char c = field[i];
        // Capitals lie 0x40 lower on the Mac side: 0x92 becomes 0xD2. Small letters from 0xE0 pass
        // through unchanged.
        if (c >= 0x80 && c <= 0x9F) c = static_cast<unsigned char>(c + 0x40);
        else if (c == 0xDF) c = 0xFF;
        else if (c >= 0xA0 && c < 0xE0) c = '?';
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace testreader
