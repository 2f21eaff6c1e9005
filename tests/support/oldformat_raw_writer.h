// Writes an old-format container byte by byte from the format description, without the record
// engine: the records of an OldFormatBuilder, each table sorted by its key, in full blocks after
// its 10-byte header, the directory first. Tests that must not trust the engine's writer use it,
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
    std::shared_ptr<RecordLayout> layout;
    size_t directoryEntry = 0;  // its record's number (0-based) in the directory
};

struct RawContainer {
    std::vector<uint8_t> bytes;
    std::map<int16_t, RawTable> tables;  // by table id; 1 is the directory

    // Offset in the file of a field of the n-th record (0-based, key order) of a table.
    uint32_t FieldOffset(int16_t table, size_t record, const std::string& field) const;
    void PutBE32(uint32_t at, uint32_t value);
    void Save(const std::string& path) const;
};

RawContainer WriteRawContainer(const OldFormatBuilder& builder);

}  // namespace testsupport
