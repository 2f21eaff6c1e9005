/*
 * Decodes the table catalogue, held as binary resources, into the descriptors and layouts that
 * describe records, keys and indexes. Each loader copies a resource with LoadResourceData and
 * reads it through the bounds-checked Reader. Record and key layouts also rely on a process-wide
 * type table, which they load on first need: it supplies default field sizes and the compare
 * functions for keys. A key layout is built against an already loaded record layout, since its
 * parts name fields by number. Missing or malformed resources end in AfxThrowMemoryException,
 * while a record or key layout with a count of zero gives a null pointer.
 */
#include "oldformat/layout.h"

#include "platform/win/exception.h"
#include "platform/win/resource.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace oldformat {
void RegisterLayoutResources();  // generated from the table catalogue
}

// Null until LoadTypeTable has succeeded; code that indexes it calls that function first.
FieldTypeEntry* g_pTypeTable = nullptr;

namespace {

// Sizes in bytes of the stored entries, which the loaders use as strides and minimum lengths. A
// name takes 32 bytes, its length byte included; a file entry is a name and five 16-bit numbers,
// 42 in all; a field entry is 8 bytes of numbers and a name.
constexpr size_t kNameSize = 32;
constexpr size_t kFileSize = 42;
constexpr size_t kFieldSize = 40;
constexpr size_t kKeyPartSize = 8;
constexpr size_t kTypeSize = 10;

// Bounded little-endian readers over a resource image; a resource too short to hold what its
// counts promise is treated like a missing one.
class Reader {
public:
    // Keeps a reference, so the vector must outlive the reader.
    explicit Reader(const std::vector<uint8_t>& data) : m_data(data) {}
    void Need(size_t offset, size_t n) const {
        // Subtracting instead of adding offset and n keeps a huge value from wrapping round and
        // passing. With 42 bytes, a read of 4 at offset 40 fails because only 2 remain.
        if (offset > m_data.size() || n > m_data.size() - offset) AfxThrowMemoryException();
    }
    uint16_t U16(size_t at) const {
        Need(at, 2);
        return static_cast<uint16_t>(m_data[at] | (m_data[at + 1] << 8));
    }
    int16_t I16(size_t at) const { return static_cast<int16_t>(U16(at)); }
    uint32_t U32(size_t at) const {
        Need(at, 4);
        // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would
        // be shifted into the sign bit.
        return static_cast<uint32_t>(m_data[at]) | (static_cast<uint32_t>(m_data[at + 1]) << 8) |
               (static_cast<uint32_t>(m_data[at + 2]) << 16) | (static_cast<uint32_t>(m_data[at + 3]) << 24);
    }
    // Counted string of capacity 32; a length byte over 31 is cut to 31.
    std::string Name(size_t at) const {
        // The full 32 bytes must be present even when the name is shorter.
        Need(at, kNameSize);
        size_t len = std::min<size_t>(m_data[at], kNameSize - 1);
        return std::string(reinterpret_cast<const char*>(&m_data[at + 1]), len);
    }

private:
    const std::vector<uint8_t>& m_data;
};

// Layout names hold ASCII and Cyrillic letters only; that is all this needs to decode.
std::string NameToUtf8(const std::string& cp1251) {
    std::string out;
    // The loop variable is unsigned so that Cyrillic bytes do not turn negative and miss the range
    // tests. 0xC0 maps to U+0410 and is written as 0xD0 0x90.
    for (unsigned char c : cp1251) {
        char32_t cp = c;
        if (c >= 0xC0) cp = 0x410 + (c - 0xC0);
        else if (c == 0xA8) cp = 0x401;
        else if (c == 0xB8) cp = 0x451;
        else if (c >= 0x80) cp = '?';
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else {
            // Two bytes are enough, as the highest code point produced above is 0x451, below the
            // 0x800 where a third begins.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace

// Looks an id up first as a number, then as a resource named by its decimal digits; a negative id
// can only be found by name. Registration is requested on every call, so it has to tolerate
// repetition.
std::vector<uint8_t> LoadResourceData(const char* type, long id) {
    oldformat::RegisterLayoutResources();
    const win::ResourceEntry* entry = nullptr;
    if (id >= 0) entry = win::FindResourceEntry(type, static_cast<unsigned>(id));
    if (!entry) {
        char name[32];
        std::snprintf(name, sizeof name, "%ld", id);
        entry = win::FindResourceEntry(type, name);
    }
    // An entry of size zero may have no data and yields an empty vector; the error then comes from
    // the first read.
    if (!entry || (!entry->data && entry->size)) AfxThrowMemoryException();
    return std::vector<uint8_t>(entry->data, entry->data + entry->size);
}

void LoadTypeTable() {
    if (g_pTypeTable) return;
    static const int16_t kIds[] = {0, 1, 2, 3, 4, 5, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    LoadResourceData("Type", kIds[std::size(kIds) - 1]);  // a check that the types are there
    // The table is filled through a local pointer and published at the very end, so a failure
    // halfway frees it, leaves the global null and lets the next call try again.
    auto* table = new FieldTypeEntry[kTypeTableSize]();
    try {
        for (int16_t id : kIds) {
            std::vector<uint8_t> data = LoadResourceData("Type", id);
            Reader r(data);
            r.Need(0, kTypeSize);
            table[id].size = r.U16(0);
            // The stored compare value is a placeholder (type 2 stores -1); it is never a
            // function, so only the ids below get one.
            table[id].compare = nullptr;
            table[id].typeCode = r.U32(6);
        }
    } catch (...) {
        delete[] table;
        throw;
    }
    // Ids 0 to 4 get no compare function, which makes LoadKeyLayout refuse them as key parts.
    table[5].compare = ComparePString;
    table[19].compare = ComparePString;
    table[11].compare = CompareChar;
    table[12].compare = CompareByte;
    table[13].compare = CompareShort;
    table[14].compare = CompareUShort;
    table[15].compare = CompareLong;
    table[16].compare = CompareULong;
    table[17].compare = CompareULong;
    table[18].compare = CompareDouble;
    g_pTypeTable = table;
}

FileDescriptor LoadFileDescriptor(int16_t tableId) {
    std::vector<uint8_t> data = LoadResourceData("File", tableId);
    Reader r(data);
    r.Need(0, kFileSize);
    FileDescriptor d;
    d.tableId = tableId;
    // The name keeps its stored bytes; only field names also get a UTF-8 form.
    d.name = r.Name(0);
    d.recordsPerBlock = r.I16(32);
    d.splitCount = r.I16(34);
    d.recId = r.I16(36);
    d.keyId = r.I16(38);
    d.indxId = r.I16(40);
    return d;
}

// Pairs of 16-bit numbers follow the count, four bytes each, so the second pair lies at 6 and 8. A
// count of zero gives an empty list, not a null pointer.
std::unique_ptr<IndexList> LoadIndexList(int16_t indxId) {
    std::vector<uint8_t> data = LoadResourceData("Indx", indxId);
    Reader r(data);
    auto list = std::make_unique<IndexList>();
    uint16_t n = r.U16(0);
    for (uint16_t i = 0; i < n; ++i) list->push_back({r.I16(2 + 4 * i), r.I16(4 + 4 * i)});
    return list;
}

const FieldDescriptor& RecordLayout::Field(int number) const {
    if (number < 1 || number > FieldCount()) throw std::out_of_range("no field " + std::to_string(number) + " in this layout");
    return fields[static_cast<size_t>(number - 1)];
}

int RecordLayout::FindField(const std::string& name, int occurrence) const {
    // The occurrence is counted down only when a name matches, in either encoding, so 2 finds the
    // second field of that name. The result is 1-based, as Field expects, and 0 means no such
    // field.
    for (size_t i = 0; i < fields.size(); ++i)
        if ((fields[i].name == name || fields[i].nameUtf8 == name) && --occurrence == 0) return static_cast<int>(i) + 1;
    return 0;
}

// Fields are packed without padding, each starting where the previous one ends: sizes 2, 4 and 32
// give offsets 0, 2 and 6 and a record of 38 bytes.
std::unique_ptr<RecordLayout> LoadRecordLayout(int16_t recId) {
    LoadTypeTable();
    std::vector<uint8_t> data = LoadResourceData("Rec", recId);
    Reader r(data);
    uint16_t count = r.U16(2);
    if (count == 0) return nullptr;
    auto layout = std::make_unique<RecordLayout>();
    uint32_t offset = 0;
    for (uint16_t i = 0; i < count; ++i) {
        size_t at = 4 + kFieldSize * i;
        FieldDescriptor f;
        f.type = r.I16(at);
        f.size = r.I16(at + 2);
        f.subFile = r.I16(at + 6);
        f.name = r.Name(at + 8);
        f.nameUtf8 = NameToUtf8(f.name);
        if (f.type < 0 || f.type >= kTypeTableSize) AfxThrowMemoryException();
        // A stored size of zero means the default of the type. A default too large for 16 signed
        // bits turns negative here and is refused by the next check.
        if (f.size == 0) f.size = static_cast<int16_t>(g_pTypeTable[f.type].size);
        if (f.size <= 0) AfxThrowMemoryException();
        f.offset = static_cast<int16_t>(offset);
        offset += static_cast<uint32_t>(f.size);
        // Tested before the next field is placed, so that its offset still fits the signed 16-bit
        // member.
        if (offset > 0x7FFF) AfxThrowMemoryException();
        layout->fields.push_back(std::move(f));
    }
    layout->recordSize = static_cast<uint16_t>(offset);
    return layout;
}

// The layout must be the one of the same table, because offsets and types are taken from it. Parts
// keep their stored order.
std::unique_ptr<KeyLayout> LoadKeyLayout(int16_t keyId, const RecordLayout& layout) {
    LoadTypeTable();
    std::vector<uint8_t> data = LoadResourceData("Key", keyId);
    Reader r(data);
    uint16_t count = r.U16(0);
    if (count == 0) return nullptr;
    auto key = std::make_unique<KeyLayout>();
    for (uint16_t i = 0; i < count; ++i) {
        KeyPart p;
        p.field = r.I16(2 + kKeyPartSize * i);
        // Checked here so that a bad number raises the same exception as other broken resources
        // instead of the out_of_range of Field.
        if (p.field < 1 || p.field > layout.FieldCount()) AfxThrowMemoryException();
        const FieldDescriptor& f = layout.Field(p.field);
        p.offset = f.offset;
        p.compare = g_pTypeTable[f.type].compare;
        if (!p.compare) AfxThrowMemoryException();  // a key on a type that cannot be ordered
        key->parts.push_back(p);
    }
    return key;
}

// Loads the descriptor and the layout anew on each call and keeps neither.
uint16_t TableRecordSize(int16_t tableId) {
    std::unique_ptr<RecordLayout> layout = LoadRecordLayout(LoadFileDescriptor(tableId).recId);
    if (!layout) AfxThrowMemoryException();
    return layout->recordSize;
}

std::vector<int16_t> CatalogueTableIds() {
    oldformat::RegisterLayoutResources();
    std::vector<int16_t> ids;
    size_t n = win::CountResources("File");
    for (size_t i = 0; i < n; ++i) {
        const win::ResourceEntry* e = win::ResourceAt("File", i);
        // Named entries and ids that do not fit a positive int16_t are left out, although
        // LoadResourceData can find a named one.
        if (e && !e->name && e->id <= 0x7FFF) ids.push_back(static_cast<int16_t>(e->id));
    }
    std::sort(ids.begin(), ids.end());
    // Unique drops only neighbouring duplicates, hence the sort before it.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}
