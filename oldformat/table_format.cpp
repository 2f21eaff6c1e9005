/*
 * Loads and caches what is needed to read a table's stored blocks, and answers which ids and names
 * the catalogue knows. Loading runs in a chain: the descriptor supplies the ids of the record and
 * key layouts, and the key layout is built against the record layout. To compare a stored record,
 * KeyFieldFromDisk first turns its key fields into memory form, and CompareByKey then works on
 * records in that form.
 */
#include "oldformat/table_format.h"

#include "common/codepage.h"

#include "oldformat/container_format.h"
#include "oldformat/mac_cyrillic.h"
#include "platform/win/exception.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

using namespace oldformat;

const TableFormat& GetTableFormat(int16_t tableId) {
    static std::mutex mutex;
    static std::map<int16_t, std::unique_ptr<TableFormat>> formats;
    std::lock_guard<std::mutex> lock(mutex);
    // The lock is held through loading, so threads asking for the same id load it once. A failed
    // load erases its empty slot, and a filled slot is never erased, so returned references stay
    // valid.
    auto& slot = formats[tableId];
    if (slot) return *slot;
    auto f = std::make_unique<TableFormat>();
    try {
        f->descriptor = LoadFileDescriptor(tableId);
        f->layout = LoadRecordLayout(f->descriptor.recId);
        if (!f->layout) AfxThrowMemoryException();
        f->key = LoadKeyLayout(f->descriptor.keyId, *f->layout);
        if (!f->key) AfxThrowMemoryException();
    } catch (...) {
        formats.erase(tableId);
        throw;
    }
    f->recordSize = f->layout->recordSize;
    // The split count must lie between 1 and the records per block. A descriptor out of range
    // raises the same exception type as a null layout.
    if (f->descriptor.recordsPerBlock < 1 || f->descriptor.splitCount < 1 ||
        f->descriptor.splitCount > f->descriptor.recordsPerBlock || f->recordSize == 0) {
        formats.erase(tableId);
        AfxThrowMemoryException();
    }
    for (const KeyPart& part : f->key->parts) f->keyFields.push_back(&f->layout->Field(part.field));
    f->perBlock = static_cast<uint32_t>(f->descriptor.recordsPerBlock);
    f->split = static_cast<uint32_t>(f->descriptor.splitCount);
    // With 20 records of 50 bytes, a block takes 8 + 20 x 50 = 1008 bytes.
    f->blockSize = kBlockRecords + f->perBlock * f->recordSize;
    slot = std::move(f);
    return *slot;
}

namespace {

struct Catalogue {
    std::map<std::string, int16_t> byName;
    std::map<int16_t, bool> known;  // every id asked about so far
    std::mutex mutex;
};

Catalogue& TheCatalogue() {
    static Catalogue c;
    static std::once_flag once;
    // If a load throws, call_once leaves the flag unset and the next caller tries again. For a
    // duplicate name, emplace keeps the first id. The name map is not changed afterwards, so
    // CatalogueTableNamed reads it without the mutex.
    std::call_once(once, [] {
        for (int16_t id : CatalogueTableIds()) c.byName.emplace(LoadFileDescriptor(id).name, id);
    });
    return c;
}

}  // namespace

bool IsCatalogueTable(int16_t tableId) {
    Catalogue& c = TheCatalogue();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.known.find(tableId);
    if (it != c.known.end()) return it->second;
    bool known = true;
    // Only CMemoryException means "not in the catalogue"; another exception passes through and no
    // answer is remembered.
    try {
        LoadFileDescriptor(tableId);
    } catch (const CMemoryException&) {
        known = false;
    }
    c.known.emplace(tableId, known);
    return known;
}

int16_t CatalogueTableNamed(const std::string& name) {
    const Catalogue& c = TheCatalogue();
    auto it = c.byName.find(name);
    return it == c.byName.end() ? 0 : it->second;
}

void KeyFieldFromDisk(const FieldDescriptor& f, const uint8_t* disk, uint8_t* out) {
    switch (f.size) {
        case 1: out[0] = disk[0]; return;
        // Bytes 34 12 on disk become 12 34. A counted string of this size leaves the switch for
        // the string branch below.
        case 2: if (f.type != kFieldPString) { out[0] = disk[1]; out[1] = disk[0]; return; } break;
        case 4: if (f.type != kFieldPString) { StoreBE32(out, LoadBE32(disk)); SwapLong(out); return; } break;
        case 8: if (f.type == kFieldDouble) { for (int i = 0; i < 8; ++i) out[i] = disk[7 - i]; return; } break;
        default: break;
    }
    if (f.type == kFieldPString && f.size > 0) {
        // The length byte is clipped to the field: with size 10 and a stored length of 200, n is 9
        // and ten bytes are copied, the length byte included.
        const unsigned n = std::min<unsigned>(disk[0], static_cast<unsigned>(f.size - 1));
        std::memcpy(out, disk, n + 1);
        out[0] = static_cast<uint8_t>(n);
        MacToWinString(out, static_cast<unsigned>(f.size));
        return;
    }
    // A width the cases above do not cover: copied as it stands.
    std::memcpy(out, disk, static_cast<size_t>(f.size));
}

int16_t CompareByKey(const KeyLayout& key, const uint8_t* a, const uint8_t* b) {
    // Parts are tried in key order and the first difference decides.
    for (const KeyPart& part : key.parts) {
        int16_t c = part.compare(a + part.offset, b + part.offset);
        if (c != 0) return c;
    }
    return 0;
}

std::string ShownTableName(const std::string& ansiName) {
    std::string clean;
    for (char c : ansiName) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            clean += '\\';
            clean += c;
        } else if (b < 0x20 || b == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            clean += hex;
        } else {
            clean += c;
        }
    }
    // Conversion comes last, so the tests above see one byte per character.
    return AnsiToUtf8String(clean);
}
