// What the record engine and the whole-container check know of a table (internal to
// oldformat/): its File descriptor, record and key layouts and the size of its blocks on disk;
// which table ids and names the catalogue holds; and a key field of a stored record in memory
// form for comparing.
#pragma once
#include "oldformat/layout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TableFormat {
    FileDescriptor descriptor;
    std::unique_ptr<RecordLayout> layout;
    std::unique_ptr<KeyLayout> key;
    std::vector<const FieldDescriptor*> keyFields;  // the field of each key part
    uint32_t recordSize = 0;
    uint32_t perBlock = 0;
    uint32_t split = 0;
    uint32_t blockSize = 0;  // on disk: 8 + records per block x record size
};

// Loaded once per table id for the program's life; CMemoryException for a missing or
// malformed resource.
const TableFormat& GetTableFormat(int16_t tableId);

// True when the catalogue describes the table id (its File resource exists).
bool IsCatalogueTable(int16_t tableId);
// The table id whose File resource carries this name (Windows-1251, as the directory keys
// it), or 0.
int16_t CatalogueTableNamed(const std::string& name);

// A table name read from a directory entry, as a message shows it between double quotes:
// UTF-8, with control bytes (a damaged name may hold a NUL) written as \xNN so the message is
// never cut, and a quote or backslash behind a backslash so the name ends where it seems to.
std::string ShownTableName(const std::string& ansiName);

// A key field of a stored record (disk form) into out in memory form, as far as its compare
// function reads: a counted string clipped to its capacity less one and recoded up to its
// length, numbers byte-reversed.
void KeyFieldFromDisk(const FieldDescriptor& f, const uint8_t* disk, uint8_t* out);
// Compares two records in memory form by the key's parts.
int16_t CompareByKey(const KeyLayout& key, const uint8_t* a, const uint8_t* b);
