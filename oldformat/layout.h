// Layout resources of the old-format tables and their loaders: the table descriptor (File),
// the record layout (Rec), the key layout (Key), the index list (Indx) and the field types
// (Type). The resources are little-endian byte images built from resources/oldformat_tables.txt;
// the loaders complete offsets, sizes and compare functions as the old program did.
// A missing or malformed resource throws CMemoryException, as the original loaders reported it.
#pragma once
#include "common/field_compare.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Field type ids. Layouts use 0, 11, 13 to 19; keys use 13, 15 to 19.
enum FieldTypeId : int16_t {
    kFieldLink = 0,      // 32-bit position of a key-list file in the same container
    kFieldChar = 11,     // signed 8-bit
    kFieldByte = 12,     // unsigned 8-bit
    kFieldShort = 13,    // signed 16-bit
    kFieldUShort = 14,   // unsigned 16-bit
    kFieldLong = 15,     // signed 32-bit
    kFieldULong = 16,    // unsigned 32-bit
    kFieldDate = 17,     // seconds since 1904, unsigned 32-bit
    kFieldDouble = 18,   // IEEE 754 double
    kFieldPString = 19,  // counted string: length byte, then Windows-1251 text
};
constexpr int kTypeTableSize = 20;
constexpr int16_t kDirectoryTableId = 1;

struct FieldTypeEntry {
    uint16_t size = 0;
    FieldCompareFn compare = nullptr;  // null: the type cannot be a key part
    uint32_t typeCode = 0;             // four characters, never read
};

// 20 entries, by type id; built once by LoadTypeTable and never freed.
extern FieldTypeEntry* g_pTypeTable;
// Builds g_pTypeTable from the Type resources (idempotent; the loaders call it when needed).
void LoadTypeTable();

// A copy of a resource's bytes, looked up by id and then by the id's decimal text as its name.
std::vector<uint8_t> LoadResourceData(const char* type, long id);

// File resource.
struct FileDescriptor {
    int16_t tableId = 0;
    std::string name;  // Windows-1251; the directory key ("" only for the directory)
    int16_t recordsPerBlock = 0;
    int16_t splitCount = 0;
    int16_t recId = 0;
    int16_t keyId = 0;
    int16_t indxId = 0;  // 0: no index
};
FileDescriptor LoadFileDescriptor(int16_t tableId);

// Indx resource: (indexed field number, 1-based; index table id) pairs.
struct IndexEntry {
    int16_t field = 0;
    int16_t indexTable = 0;
};
using IndexList = std::vector<IndexEntry>;
std::unique_ptr<IndexList> LoadIndexList(int16_t indxId);

struct FieldDescriptor {
    int16_t type = 0;
    int16_t size = 0;     // bytes; a counted string's capacity, length byte included
    int16_t offset = 0;   // in the record
    int16_t subFile = 0;  // link fields: table id of the key-list files they point to
    std::string name;     // Windows-1251, as the resource holds it
    std::string nameUtf8;
};

struct RecordLayout {
    uint16_t recordSize = 0;
    std::vector<FieldDescriptor> fields;

    int FieldCount() const { return static_cast<int>(fields.size()); }
    // 1-based, as field numbers are everywhere in the format; throws std::out_of_range.
    const FieldDescriptor& Field(int number) const;
    // 1-based number of the occurrence-th field with this name (UTF-8 or Windows-1251), or 0.
    // Names repeat in a few layouts, hence the occurrence.
    int FindField(const std::string& name, int occurrence = 1) const;
};
// Null when the layout has no fields.
std::unique_ptr<RecordLayout> LoadRecordLayout(int16_t recId);

struct KeyPart {
    int16_t field = 0;  // 1-based
    int16_t offset = 0;
    FieldCompareFn compare = nullptr;
};
struct KeyLayout {
    std::vector<KeyPart> parts;  // most significant first
};
// Null when the key has no parts.
std::unique_ptr<KeyLayout> LoadKeyLayout(int16_t keyId, const RecordLayout& layout);

// Record size of a table (its completed record layout), for callers sizing buffers.
uint16_t TableRecordSize(int16_t tableId);

// Ids of every File resource compiled in, ascending (the directory 1 included).
std::vector<int16_t> CatalogueTableIds();
