// A small reader of old-format containers written for the tests from the format description
// alone; it shares no code with the engine, so the two cannot share a misreading. It works on
// the file's bytes, returns records in disk form, and checks the structure as it goes: blocks
// inside the file, counts 1..records per block, no loops, no block used twice.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testreader {

uint32_t BE32(const std::vector<uint8_t>& file, uint32_t at);
uint16_t BE16(const std::vector<uint8_t>& file, uint32_t at);

struct RecordFile {
    uint32_t header = 0;
    uint16_t tableId = 0;
    std::vector<uint32_t> blocks;           // positions in chain order
    std::vector<uint32_t> counts;           // records per block, chain order
    std::vector<uint32_t> freeBlocks;       // positions along the free list
    std::vector<std::vector<uint8_t>> records;  // disk form, chain order
};

class Container {
public:
    explicit Container(std::vector<uint8_t> bytes) : m_file(std::move(bytes)) {}

    // Reads the record file at header; recordSize and perBlock are the caller's knowledge of
    // the table. Throws std::runtime_error on any structural fault, and remembers every byte
    // range it saw so overlaps between record files are caught too.
    RecordFile Read(uint32_t header, uint32_t recordSize, uint32_t perBlock);

    // Directory (table 1 at 0): table name (Windows-1251/ASCII as stored) -> header position.
    std::map<std::string, uint32_t> Directory();

    const std::vector<uint8_t>& Bytes() const { return m_file; }

private:
    void Claim(uint32_t from, uint32_t size, const char* what);
    std::vector<uint8_t> m_file;
    std::map<uint32_t, uint32_t> m_claimed;  // start -> end
};

// Mac OS Cyrillic text of a counted string on disk -> Windows-1251 (the old program's table).
std::string MacText(const uint8_t* field);

}  // namespace testreader
