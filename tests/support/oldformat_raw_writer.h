// Writes an old-format container byte by byte from the format description, without the record
// engine: the records of an OldFormatBuilder, each table sorted by its key, in full blocks after
// its 10-byte header, the directory first (and, when asked, tables the catalogue lacks and free
// blocks at the end). Tests that must not trust the engine's writer use it,
// and it tells where every header, block and field landed so tests can damage them.
// Texts: ASCII and the Cyrillic letters А-я (other bytes throw std::invalid_argument).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/oldformat_builder.h"

namespace testsupport {

struct RawTable {
    uint32_t header = 0;
    std::vector<uint32_t> blocks;
    uint32_t perBlock = 0;
    uint32_t recordSize = 0;
    std::shared_ptr<RecordLayout> layout;  // null for a foreign table
    size_t directoryEntry = 0;  // its record's number (0-based) in the directory
};

struct RawContainer {
    std::vector<uint8_t> bytes;
    std::map<int16_t, RawTable> tables;  // by table id; 1 is the directory

    // Offset in the file of a field of the n-th record (0-based, key order) of a table.
    uint32_t FieldOffset(int16_t table, size_t record, const std::string& field) const;
    void PutBE32(uint32_t at, uint32_t value);
    void Save(const std::string& path) const;
    // Appends n blocks of a table to the end of the file and pushes them on its free list.
    void AppendFreeBlocks(int16_t table, size_t n);
};

// A table the catalogue does not carry (one of the previous program generation's): listed in
// the directory under its name, with a header carrying its id and `records` records of
// patterned bytes in blocks of perBlock.
struct ForeignTable {
    std::string name;  // ASCII
    int16_t id;
    uint32_t recordSize;
    uint32_t perBlock;
    uint32_t records;
};

RawContainer WriteRawContainer(const OldFormatBuilder& builder, const std::vector<ForeignTable>& foreign = {});

}  // namespace testsupport
