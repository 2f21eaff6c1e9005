#include "oldformat/container_check.h"

#include "common/codepage.h"
#include "common/dates.h"
#include "oldformat/container_format.h"
#include "oldformat/dbfile.h"
#include "oldformat/mac_cyrillic.h"
#include "oldformat/table_format.h"
#include "platform/win/exception.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace oldformat;

namespace {

constexpr uint32_t kPageShift = 14;
constexpr uint32_t kPageSize = 1u << kPageShift;
constexpr size_t kPageSlots = 512;  // 8 MiB of pages at most

// The file's bytes through a direct-mapped cache of 16 KiB pages: a file up to 8 MiB is read
// once, a larger one page by page as the walk comes to them (a free list that jumps to and fro
// costs a page read per entry at worst).
class FileBytes {
public:
    explicit FileBytes(CFile& file) : m_file(file), m_slots(kPageSlots) {
        // Positions are 32-bit: nothing beyond 4 GiB can be reached.
        m_length = std::min<uint64_t>(file.GetLength(), 0xFFFFFFFFu);
    }
    uint64_t Length() const { return m_length; }
    bool Inside(uint32_t position, uint64_t size) const { return uint64_t{position} + size <= m_length; }
    // Only what Inside admits.
    void Read(uint32_t position, uint32_t size, uint8_t* out) {
        while (size > 0) {
            const uint8_t* page = Page(position >> kPageShift);
            const uint32_t offset = position & (kPageSize - 1);
            const uint32_t n = std::min(size, kPageSize - offset);
            std::memcpy(out, page + offset, n);
            out += n;
            position += n;
            size -= n;
        }
    }
    uint32_t BE32(uint32_t position) {
        uint8_t b[4];
        Read(position, 4, b);
        return LoadBE32(b);
    }
    uint16_t BE16(uint32_t position) {
        uint8_t b[2];
        Read(position, 2, b);
        return LoadBE16(b);
    }

private:
    struct Slot {
        uint64_t page = UINT64_MAX;
        std::unique_ptr<uint8_t[]> data;  // allocated on first use
    };
    const uint8_t* Page(uint32_t page) {
        Slot& s = m_slots[page % kPageSlots];
        if (s.page != page) {
            const uint64_t start = uint64_t{page} << kPageShift;
            if (!s.data) s.data.reset(new uint8_t[kPageSize]);
            s.page = UINT64_MAX;
            // One positioned read: a file shorter now than when measured is refused as a read
            // past its end.
            const auto want = static_cast<UINT>(std::min<uint64_t>(kPageSize, m_length - start));
            const UINT got = m_file.ReadSomeAt(start, s.data.get(), want);
            if (got != want)
                throw CFileException(CFileException::endOfFile, 0, m_file.GetFilePath(),
                                     "read " + std::to_string(got) + " of " + std::to_string(want) + " bytes");
            s.page = page;
        }
        return s.data.get();
    }

    CFile& m_file;
    uint64_t m_length = 0;
    std::vector<Slot> m_slots;
};

// One bit per byte of the file: which bytes a header, block or free block has claimed. Zeroed
// by the system as it is first touched.
class ClaimedBytes {
public:
    explicit ClaimedBytes(uint64_t length)
        : m_bits(static_cast<uint64_t*>(std::calloc(static_cast<size_t>((length + 63) / 64) + 1, sizeof(uint64_t)))) {
        if (!m_bits) AfxThrowMemoryException();
    }
    // Claims [start, end); false, with the first byte claimed before in clash, when some was.
    bool Claim(uint64_t start, uint64_t end, uint64_t& clash) {
        for (uint64_t i = start; i < end;) {
            const size_t word = static_cast<size_t>(i >> 6);
            const unsigned bit = static_cast<unsigned>(i & 63);
            const uint64_t n = std::min<uint64_t>(64 - bit, end - i);
            const uint64_t mask = (n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1) << bit;
            if (const uint64_t hit = m_bits[word] & mask) {
                clash = (uint64_t{word} << 6) + static_cast<uint64_t>(__builtin_ctzll(hit));
                return false;
            }
            m_bits[word] |= mask;
            i += n;
        }
        return true;
    }

    bool Taken(uint64_t i) const { return (m_bits[i >> 6] >> (i & 63)) & 1; }
    // The first byte from `from` on (below end) that is claimed (taken) or not; end if none.
    uint64_t Next(uint64_t from, uint64_t end, bool taken) const {
        uint64_t i = from;
        while (i < end) {
            const size_t word = static_cast<size_t>(i >> 6);
            const unsigned bit = static_cast<unsigned>(i & 63);
            uint64_t w = taken ? m_bits[word] : ~m_bits[word];
            w &= ~uint64_t{0} << bit;
            if (w) return std::min<uint64_t>(end, (uint64_t{word} << 6) + static_cast<uint64_t>(__builtin_ctzll(w)));
            i = uint64_t{word + 1} << 6;
        }
        return end;
    }
    bool AllFree(uint64_t start, uint64_t end) const { return Next(start, end, true) == end; }

private:
    struct Free {
        void operator()(uint64_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint64_t[], Free> m_bits;
};

enum class Area { kHeader, kBlock, kBlockHead, kFreeBlock };

struct Claim {
    Area area = Area::kHeader;
    int16_t table = 0;
    uint32_t start = 0;
    uint32_t header = 0;  // of the record file it belongs to
    int entry = -1;       // the directory entry that leads to a header, if any
};

// A claim on bytes claimed before (first run), and the earlier claim on that byte (second run).
struct Clash {
    Claim claim;
    uint64_t at;
};
struct Located {
    Claim claim;
};

struct RecordFile {
    uint32_t header;
    int16_t table;
    const TableFormat* format;
    int side = -1;               // a key list: the index cross-check it feeds
    std::vector<uint8_t> value;  // a key list: the indexed value its index record gives it
};

// One index of a table (an indexed field and its index table), checked against the table:
// entries of the indexed value and the key, in memory form with every byte behind a text's
// length zero, then the position of the record they come from (4 bytes, not compared).
struct IndexSide {
    int16_t main = 0;
    int16_t indexTable = 0;
    const FieldDescriptor* valueField = nullptr;
    uint32_t width = 0;  // value and key parts
    bool mainListed = false;
    bool indexListed = false;
    std::vector<uint8_t> fromMain, fromIndex;
};

// Index tables of the catalogue: id -> (the table it indexes, the indexed field). Only those
// whose value field and key lists match the indexed table field for field.
const std::unordered_map<int16_t, std::pair<int16_t, int16_t>>& CatalogueIndexes() {
    static const std::unordered_map<int16_t, std::pair<int16_t, int16_t>> indexes = [] {
        std::unordered_map<int16_t, std::pair<int16_t, int16_t>> m;
        for (int16_t id : CatalogueTableIds()) {
            const TableFormat& f = GetTableFormat(id);
            if (f.descriptor.indxId == 0) continue;
            std::unique_ptr<IndexList> list = LoadIndexList(f.descriptor.indxId);
            if (!list) continue;
            for (const IndexEntry& e : *list) {
                if (!IsCatalogueTable(e.indexTable)) continue;
                const TableFormat& x = GetTableFormat(e.indexTable);
                if (x.layout->FieldCount() < 2 || x.layout->Field(2).type != kFieldLink) continue;
                const FieldDescriptor& value = f.layout->Field(e.field);
                if (x.layout->Field(1).type != value.type || x.layout->Field(1).size != value.size) continue;
                if (!IsCatalogueTable(x.layout->Field(2).subFile)) continue;
                const TableFormat& keys = GetTableFormat(x.layout->Field(2).subFile);
                bool same = keys.keyFields.size() == f.keyFields.size();
                for (size_t i = 0; same && i < f.keyFields.size(); ++i)
                    same = keys.keyFields[i]->type == f.keyFields[i]->type && keys.keyFields[i]->size == f.keyFields[i]->size;
                if (same) m.emplace(e.indexTable, std::make_pair(id, e.field));
            }
        }
        return m;
    }();
    return indexes;
}

bool IsKeyListTable(int16_t id) {
    static const std::unordered_set<int16_t> ids = [] {
        std::unordered_set<int16_t> out;
        for (int16_t t : CatalogueTableIds())
            for (const FieldDescriptor& f : GetTableFormat(t).layout->fields)
                if (f.type == kFieldLink && f.subFile != 0) out.insert(f.subFile);
        return out;
    }();
    return ids.count(id) != 0;
}

// Catalogue ids as a bit per id, for the scan of unreachable bytes.
const std::vector<bool>& CatalogueIdBits() {
    static const std::vector<bool> bits = [] {
        std::vector<bool> b(65536);
        for (int16_t id : CatalogueTableIds()) b[static_cast<uint16_t>(id)] = true;
        return b;
    }();
    return bits;
}

// A table's key compared on the disk bytes of two records, as the key's compare functions
// compare their memory form (numbers byte-reversed, texts clipped to their field and recoded):
// the check reads every record, so it converts none.
class DiskKeyOrder {
public:
    explicit DiskKeyOrder(const TableFormat& f) {
        for (size_t i = 0; i < f.key->parts.size(); ++i) {
            const KeyPart& p = f.key->parts[i];
            const FieldDescriptor& field = *f.keyFields[i];
            Part part{Kind::kOther, static_cast<uint32_t>(field.offset), &field, p.compare};
            const int size = field.size;
            if (p.compare == ComparePString && field.type == kFieldPString && size >= 1) part.kind = Kind::kText;
            else if (p.compare == CompareULong && size == 4 && field.type != kFieldPString) part.kind = Kind::kU32;
            else if (p.compare == CompareLong && size == 4 && field.type != kFieldPString) part.kind = Kind::kI32;
            else if (p.compare == CompareUShort && size == 2 && field.type != kFieldPString) part.kind = Kind::kU16;
            else if (p.compare == CompareShort && size == 2 && field.type != kFieldPString) part.kind = Kind::kI16;
            else if (p.compare == CompareByte && size == 1) part.kind = Kind::kU8;
            else if (p.compare == CompareChar && size == 1) part.kind = Kind::kI8;
            m_parts.push_back(part);
        }
    }
    int Compare(const uint8_t* a, const uint8_t* b) const {
        for (const Part& p : m_parts) {
            const int c = ComparePart(p, a + p.offset, b + p.offset);
            if (c != 0) return c;
        }
        return 0;
    }

private:
    enum class Kind { kU32, kI32, kU16, kI16, kU8, kI8, kText, kOther };
    struct Part {
        Kind kind;
        uint32_t offset;
        const FieldDescriptor* field;
        FieldCompareFn compare;
    };
    template <typename T>
    static int Order(T x, T y) { return x < y ? -1 : (y < x ? 1 : 0); }
    static int ComparePart(const Part& p, const uint8_t* a, const uint8_t* b) {
        switch (p.kind) {
            case Kind::kU32: return Order(LoadBE32(a), LoadBE32(b));
            case Kind::kI32: return Order(static_cast<int32_t>(LoadBE32(a)), static_cast<int32_t>(LoadBE32(b)));
            case Kind::kU16: return Order(LoadBE16(a), LoadBE16(b));
            case Kind::kI16: return Order(static_cast<int16_t>(LoadBE16(a)), static_cast<int16_t>(LoadBE16(b)));
            case Kind::kU8: return Order(a[0], b[0]);
            case Kind::kI8: return Order(static_cast<int8_t>(a[0]), static_cast<int8_t>(b[0]));
            case Kind::kText: {
                static const std::vector<uint8_t> win = [] {
                    std::vector<uint8_t> t(256);
                    for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = MacToWinChar(static_cast<unsigned char>(c));
                    return t;
                }();
                const unsigned capacity = static_cast<unsigned>(p.field->size) - 1;
                const unsigned l1 = std::min<unsigned>(a[0], capacity), l2 = std::min<unsigned>(b[0], capacity);
                if (l1 == 0 || l2 == 0) return Order(l1, l2);
                const unsigned n = std::min(l1, l2);
                for (unsigned i = 1; i <= n; ++i)
                    if (a[i] != b[i] && win[a[i]] != win[b[i]]) return win[a[i]] < win[b[i]] ? -1 : 1;
                return Order(static_cast<int8_t>(l1), static_cast<int8_t>(l2));
            }
            case Kind::kOther: break;
        }
        uint8_t x[256], y[256];
        std::memset(x, 0, sizeof x);
        std::memset(y, 0, sizeof y);
        KeyFieldFromDisk(*p.field, a, x);
        KeyFieldFromDisk(*p.field, b, y);
        return p.compare(x, y);
    }
    std::vector<Part> m_parts;
};

const DiskKeyOrder& DiskOrderOf(const TableFormat& f) {
    static std::mutex mutex;
    static std::unordered_map<const TableFormat*, std::unique_ptr<DiskKeyOrder>> orders;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = orders[&f];
    if (!slot) slot = std::make_unique<DiskKeyOrder>(f);
    return *slot;
}

// A field in memory form with nothing behind a text's length.
void CanonicalField(const FieldDescriptor& f, const uint8_t* disk, uint8_t* out) {
    std::memset(out, 0, static_cast<size_t>(f.size));
    KeyFieldFromDisk(f, disk, out);
}

// A field of an entry as a message shows it: a number, a date, or a text in quotes.
std::string ShownValue(const FieldDescriptor& f, const uint8_t* memory) {
    uint32_t u = 0;
    switch (f.type) {
        case kFieldPString: return "\"" + ShownTableName(std::string(reinterpret_cast<const char*>(memory + 1), memory[0])) + "\"";
        case kFieldChar: return std::to_string(static_cast<int8_t>(memory[0]));
        case kFieldByte: return std::to_string(memory[0]);
        case kFieldShort: return std::to_string(static_cast<int16_t>(memory[0] | (memory[1] << 8)));
        case kFieldUShort: return std::to_string(memory[0] | (memory[1] << 8));
        case kFieldDouble: {
            double d;
            std::memcpy(&d, memory, 8);
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", d);
            return text;
        }
        default: break;
    }
    std::memcpy(&u, memory, 4);
    if (f.type == kFieldLong) return std::to_string(static_cast<int32_t>(u));
    if (f.type == kFieldDate) {
        SYSTEMTIME rec;
        std::string out;
        return FormatDate(SecondsToDateRec(u, rec), "%Y-%m-%d %H:%M:%S", out);
    }
    return std::to_string(u);
}

struct DirectoryEntry {
    std::string name;  // Windows-1251, clipped to the field
    uint32_t header;
};

// The walk over the whole container. Run once to check; when a claim clashes, run again to
// find the earlier claim on the clashing byte (the walk takes the same steps up to there).
class Pass {
public:
    Pass(CFile& file, FileBytes& bytes, const uint64_t* locate)
        : m_file(file), m_bytes(bytes), m_locate(locate), m_claimed(locate ? 0 : bytes.Length()) {}

    void Run();
    const std::vector<DirectoryEntry>& Entries() const { return m_entries; }

private:
    void Take(const Claim& claim, uint64_t size);
    void WalkChain(const RecordFile& file, const std::function<void(const uint8_t*, uint32_t)>& onRecord);
    void CrossCheck(IndexSide& side);
    std::string ShownEntry(const IndexSide& side, const uint8_t* entry) const;
    void AccountForSpace(const std::vector<RecordFile>& files);
    void WalkHeads(uint32_t header, int16_t table);
    void WalkFreeList(const RecordFile& file);
    [[noreturn]] void Damaged(int table, uint32_t position, const std::string& reason) const {
        DBFile::ThrowDamaged(m_file, table, position, reason.c_str());
    }

    CFile& m_file;
    FileBytes& m_bytes;
    const uint64_t* m_locate;
    ClaimedBytes m_claimed;
    std::vector<DirectoryEntry> m_entries;
    // Start of every block in a chain of a catalogued record file, and its table.
    std::vector<std::pair<uint32_t, int16_t>> m_chainBlocks;  // sorted before the room is accounted for
    // Ends of the headers, blocks and free blocks of catalogued record files: where the next
    // structure of the file began when it was written.
    std::vector<uint32_t> m_tileEnds;  // sorted likewise; emptied key lists add theirs after
    bool TileEnd(uint32_t at) const {
        return std::binary_search(m_tileEnds.begin(), m_tileEnds.end(), at) ||
               m_lateTileEnds.count(at) != 0;
    }
    std::unordered_set<uint32_t> m_lateTileEnds;
    // The key of the last record of each listed table's chain (memory form), by header.
    std::unordered_map<uint32_t, std::vector<uint8_t>> m_lastKeys;
    std::vector<IndexSide> m_sides;
};

void Pass::Take(const Claim& claim, uint64_t size) {
    const uint64_t end = std::min<uint64_t>(uint64_t{claim.start} + size, m_bytes.Length());
    if (m_locate) {
        if (*m_locate >= claim.start && *m_locate < end) throw Located{claim};
        return;
    }
    uint64_t clash = 0;
    if (!m_claimed.Claim(claim.start, end, clash)) throw Clash{claim, clash};
}

// The blocks of a record file in chain order: each inside the file with a possible count,
// claimed whole (as far as the file goes), its keys above every key before it.
void Pass::WalkChain(const RecordFile& file, const std::function<void(const uint8_t*, uint32_t)>& onRecord) {
    const TableFormat& f = *file.format;
    const DiskKeyOrder& order = DiskOrderOf(f);
    std::vector<uint8_t> records, carried(f.recordSize);
    const uint8_t* previous = nullptr;  // the record before, in disk form
    for (uint32_t at = m_bytes.BE32(file.header + kHeaderFirstBlock); at != 0;) {
        if (!m_bytes.Inside(at, kBlockRecords)) Damaged(file.table, at, "block runs past the end of the file");
        const uint32_t next = m_bytes.BE32(at + kBlockNext);
        const uint32_t count = m_bytes.BE32(at + kBlockCount);
        if (count == 0 || count > f.perBlock) Damaged(file.table, at, "block record count out of range");
        if (!m_bytes.Inside(at, kBlockRecords + uint64_t{count} * f.recordSize))
            Damaged(file.table, at, "block runs past the end of the file");
        Take(Claim{Area::kBlock, file.table, at, file.header, -1}, f.blockSize);
        if (!m_locate) {
            m_chainBlocks.emplace_back(at, file.table);
            m_tileEnds.push_back(at + f.blockSize);
        }
        if (previous) {
            std::memcpy(carried.data(), previous, f.recordSize);
            previous = carried.data();
        }
        records.resize(static_cast<size_t>(count) * f.recordSize);
        m_bytes.Read(at + kBlockRecords, static_cast<uint32_t>(records.size()), records.data());
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* disk = records.data() + static_cast<size_t>(i) * f.recordSize;
            if (previous) {
                const int c = order.Compare(previous, disk);
                if (c >= 0) {
                    const bool directory = file.table == kDirectoryTableId;
                    Damaged(file.table, at + kBlockRecords + i * f.recordSize,
                            c == 0 ? (directory ? "a table is listed twice in the directory" : "a record key repeats")
                                   : (directory ? "directory entries out of key order" : "record keys out of order"));
                }
            }
            previous = disk;
            if (onRecord) onRecord(disk, at + kBlockRecords + i * f.recordSize);
        }
        at = next;
    }
    if (previous && !m_locate) m_lastKeys[file.header].assign(previous, previous + f.recordSize);
}

// A table the catalogue lacks: its block chain is followed only to claim the blocks' heads.
void Pass::WalkHeads(uint32_t header, int16_t table) {
    for (uint32_t at = m_bytes.BE32(header + kHeaderFirstBlock); at != 0; at = m_bytes.BE32(at + kBlockNext)) {
        if (!m_bytes.Inside(at, kBlockRecords)) Damaged(table, at, "block runs past the end of the file");
        Take(Claim{Area::kBlockHead, table, at, header, -1}, kBlockRecords);
    }
}

void Pass::WalkFreeList(const RecordFile& file) {
    const uint32_t blockSize = file.format->blockSize;
    for (uint32_t at = m_bytes.BE32(file.header + kHeaderFreeList); at != 0; at = m_bytes.BE32(at)) {
        if (!m_bytes.Inside(at, blockSize)) Damaged(file.table, at, "free block runs past the end of the file");
        Take(Claim{Area::kFreeBlock, file.table, at, file.header, -1}, blockSize);
        if (!m_locate) m_tileEnds.push_back(at + blockSize);
    }
}

void Pass::Run() {
    const uint64_t length = m_bytes.Length();
    if (length == 0) return;
    if (length < kHeaderSize) Damaged(kDirectoryTableId, 0, "the file ends inside the directory header");
    if (m_bytes.BE16(0) != static_cast<uint16_t>(kDirectoryTableId)) Damaged(0, 0, "no directory at the start of the file");

    // Used areas first, so that a free list running into one is told as such.
    std::vector<RecordFile> files{{0, kDirectoryTableId, &GetTableFormat(kDirectoryTableId), -1, {}}};
    Take(Claim{Area::kHeader, kDirectoryTableId, 0, 0, -1}, kHeaderSize);
    if (!m_locate) m_tileEnds.push_back(kHeaderSize);
    const TableFormat& directory = *files[0].format;
    const FieldDescriptor& nameField = directory.layout->Field(1);
    const FieldDescriptor& seekField = directory.layout->Field(2);
    WalkChain(files[0], [&](const uint8_t* disk, uint32_t) {
        std::vector<uint8_t> name(static_cast<size_t>(nameField.size));
        KeyFieldFromDisk(nameField, disk + nameField.offset, name.data());
        m_entries.push_back({std::string(reinterpret_cast<const char*>(&name[1]), name[0]), LoadBE32(disk + seekField.offset)});
    });

    std::vector<std::pair<uint32_t, int16_t>> unknown;  // header, table id
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const DirectoryEntry& e = m_entries[i];
        if (!m_bytes.Inside(e.header, kHeaderSize))
            Damaged(kDirectoryTableId, e.header,
                    "the directory entry \"" + ShownTableName(e.name) + "\" leads past the end of the file");
        const auto id = static_cast<int16_t>(m_bytes.BE16(e.header));
        Take(Claim{Area::kHeader, id, e.header, e.header, static_cast<int>(i)}, kHeaderSize);
        if (!m_locate && IsCatalogueTable(id)) m_tileEnds.push_back(e.header + kHeaderSize);
    }
    for (const DirectoryEntry& e : m_entries) {
        const auto id = static_cast<int16_t>(m_bytes.BE16(e.header));
        const int16_t named = CatalogueTableNamed(e.name);
        if (named == kDirectoryTableId) Damaged(kDirectoryTableId, e.header, "a directory entry without a name");
        if (named != 0) {
            if (id != named) Damaged(named, e.header, "the directory entry leads to the header of table " + std::to_string(id));
            files.push_back({e.header, id, &GetTableFormat(id), -1, {}});
        } else if (IsCatalogueTable(id)) {
            Damaged(id, e.header, "the directory entry \"" + ShownTableName(e.name) + "\" is not the name of table " +
                                      std::to_string(id) + " that its header carries");
        } else {
            unknown.emplace_back(e.header, id);
        }
    }

    // The indexes of the listed tables, each checked against its table after the walk.
    std::unordered_map<int16_t, std::vector<int>> sidesOfMain;
    std::unordered_map<int16_t, int> sideOfIndex;
    if (!m_locate) {
        for (size_t i = 1; i < files.size(); ++i) {
            auto found = CatalogueIndexes().find(files[i].table);
            if (found == CatalogueIndexes().end()) continue;
            sideOfIndex[files[i].table] = -1;  // listed; given its side below
        }
        for (const auto& [indexTable, of] : CatalogueIndexes()) {
            const bool indexListed = sideOfIndex.count(indexTable) != 0;
            bool mainListed = false;
            for (size_t i = 1; i < files.size(); ++i) mainListed = mainListed || files[i].table == of.first;
            if (!indexListed && !mainListed) continue;
            IndexSide side;
            side.main = of.first;
            side.indexTable = indexTable;
            const TableFormat& main = GetTableFormat(of.first);
            side.valueField = &main.layout->Field(of.second);
            side.width = static_cast<uint32_t>(side.valueField->size);
            for (const FieldDescriptor* k : main.keyFields) side.width += static_cast<uint32_t>(k->size);
            side.mainListed = mainListed;
            side.indexListed = indexListed;
            m_sides.push_back(std::move(side));
            const int n = static_cast<int>(m_sides.size()) - 1;
            sidesOfMain[of.first].push_back(n);
            if (indexListed) sideOfIndex[indexTable] = n;
        }
    }

    // The listed tables, then the key lists their index tables link to (a queue: a key list
    // is walked after every record file before it).
    for (size_t i = 1; i < files.size(); ++i) {
        const RecordFile file = files[i];
        const TableFormat& format = *file.format;
        const RecordLayout& layout = *format.layout;
        std::function<void(const uint8_t*, uint32_t)> onRecord;
        std::vector<uint8_t> entry;
        if (layout.FieldCount() >= 2 && layout.Field(2).type == kFieldLink) {
            const FieldDescriptor& link = layout.Field(2);
            const FieldDescriptor& valueField = layout.Field(1);
            auto side = sideOfIndex.find(file.table);
            const int sideNumber = side == sideOfIndex.end() ? -1 : side->second;
            onRecord = [&, file, sideNumber](const uint8_t* disk, uint32_t) {
                const uint32_t at = LoadBE32(disk + link.offset);
                if (at == 0) return;
                if (!m_bytes.Inside(at, kHeaderSize)) Damaged(file.table, at, "an index link leads past the end of the file");
                Take(Claim{Area::kHeader, link.subFile, at, at, -1}, kHeaderSize);
                const auto id = static_cast<int16_t>(m_bytes.BE16(at));
                if (id != link.subFile)
                    Damaged(link.subFile, at, "the index link of table " + std::to_string(file.table) +
                                                  " leads to the header of table " + std::to_string(id) + ", not to a key list");
                RecordFile keys{at, id, &GetTableFormat(id), -1, {}};
                if (!m_locate) m_tileEnds.push_back(at + kHeaderSize);
                if (sideNumber >= 0) {
                    keys.side = sideNumber;
                    keys.value.resize(static_cast<size_t>(valueField.size));
                    CanonicalField(valueField, disk + valueField.offset, keys.value.data());
                }
                files.push_back(std::move(keys));
            };
        } else if (file.side >= 0) {
            IndexSide& side = m_sides[static_cast<size_t>(file.side)];
            onRecord = [&, file](const uint8_t* disk, uint32_t position) {
                entry.assign(file.value.begin(), file.value.end());
                for (const FieldDescriptor* k : format.keyFields) {
                    entry.resize(entry.size() + static_cast<size_t>(k->size));
                    CanonicalField(*k, disk + k->offset, entry.data() + entry.size() - static_cast<size_t>(k->size));
                }
                entry.resize(entry.size() + 4);
                StoreBE32(entry.data() + entry.size() - 4, position);
                side.fromIndex.insert(side.fromIndex.end(), entry.begin(), entry.end());
            };
        } else if (auto sides = sidesOfMain.find(file.table); sides != sidesOfMain.end()) {
            const std::vector<int>& mine = sides->second;
            onRecord = [&, mine](const uint8_t* disk, uint32_t position) {
                for (int n : mine) {
                    IndexSide& side = m_sides[static_cast<size_t>(n)];
                    entry.resize(side.width + 4);
                    uint8_t* out = entry.data();
                    CanonicalField(*side.valueField, disk + side.valueField->offset, out);
                    out += side.valueField->size;
                    for (const FieldDescriptor* k : format.keyFields) {
                        CanonicalField(*k, disk + k->offset, out);
                        out += k->size;
                    }
                    StoreBE32(out, position);
                    side.fromMain.insert(side.fromMain.end(), entry.begin(), entry.end());
                }
            };
        }
        WalkChain(file, onRecord);
    }
    for (const auto& [header, id] : unknown) WalkHeads(header, id);

    for (const RecordFile& file : files) WalkFreeList(file);
    if (m_locate) return;

    for (IndexSide& side : m_sides)
        if (side.indexListed) CrossCheck(side);
    AccountForSpace(files);
}

std::string Pass::ShownEntry(const IndexSide& side, const uint8_t* entry) const {
    const TableFormat& main = GetTableFormat(side.main);
    std::string key;
    const uint8_t* at = entry + side.valueField->size;
    for (const FieldDescriptor* k : main.keyFields) {
        if (!key.empty()) key += "/";
        key += ShownValue(*k, at);
        at += k->size;
    }
    return key + " (" + ShownValue(*side.valueField, entry) + ")";
}

// What the index lists against what the table holds: every record once under its value.
void Pass::CrossCheck(IndexSide& side) {
    const size_t stride = side.width + 4;
    auto order = [&](std::vector<uint8_t>& entries) {
        std::vector<const uint8_t*> sorted;
        sorted.reserve(entries.size() / stride);
        for (size_t at = 0; at < entries.size(); at += stride) sorted.push_back(entries.data() + at);
        std::sort(sorted.begin(), sorted.end(),
                  [&](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, side.width) < 0; });
        return sorted;
    };
    const std::vector<const uint8_t*> main = order(side.fromMain), index = order(side.fromIndex);
    const std::string pair = "table " + std::to_string(side.main) + " and its index table " + std::to_string(side.indexTable);
    size_t i = 0, j = 0;
    while (i < main.size() || j < index.size()) {
        const int c = i == main.size() ? 1 : j == index.size() ? -1 : std::memcmp(main[i], index[j], side.width);
        if (c == 0) {
            if (j + 1 < index.size() && std::memcmp(index[j], index[j + 1], side.width) == 0)
                Damaged(side.indexTable, LoadBE32(index[j + 1] + side.width),
                        pair + " disagree: the index lists the key " + ShownEntry(side, index[j]) + " twice");
            ++i;
            ++j;
        } else if (c < 0) {
            Damaged(side.main, LoadBE32(main[i] + side.width),
                    pair + " disagree: the index lacks the key " + ShownEntry(side, main[i]));
        } else {
            Damaged(side.indexTable, LoadBE32(index[j] + side.width),
                    pair + " disagree: the table lacks the key " + ShownEntry(side, index[j]) + " that the index lists");
        }
    }
}

// Bytes that nothing reachable claims. Left alone: emptied key lists (their header, its free
// blocks) and what lies behind a foreign table's block heads. Refused: a header of a
// catalogued table that holds records; a block whose link leads into a catalogued chain; and,
// right behind a catalogued structure, what reads as a block of a listed table beyond its
// last record (a chain cut there).
void Pass::AccountForSpace(const std::vector<RecordFile>& files) {
    const uint64_t length = m_bytes.Length();
    const std::vector<bool>& catalogue = CatalogueIdBits();
    std::sort(m_chainBlocks.begin(), m_chainBlocks.end());
    std::sort(m_tileEnds.begin(), m_tileEnds.end());
    auto stretchEnd = [&](uint64_t from) { return m_claimed.Next(from, length, true); };
    auto refuse = [&](int table, uint64_t at, const std::string& what) {
        Damaged(table, static_cast<uint32_t>(at),
                "the unreachable bytes " + std::to_string(at) + "-" + std::to_string(stretchEnd(at) - 1) + " hold " + what);
    };
    // Listed tables (the directory first) with a record file of their own.
    std::vector<const RecordFile*> listed;
    for (const RecordFile& f : files)
        if (f.side < 0 && !IsKeyListTable(f.table)) listed.push_back(&f);
    std::vector<uint8_t> key, previous;

    for (uint64_t q = m_claimed.Next(0, length, false); q < length;) {
        // A header of a catalogued table.
        if (q + kHeaderSize <= length && m_claimed.AllFree(q, q + kHeaderSize)) {
            const uint16_t id = m_bytes.BE16(static_cast<uint32_t>(q));
            if (id != kDirectoryTableId && catalogue[id]) {
                const TableFormat& f = GetTableFormat(static_cast<int16_t>(id));
                const uint32_t first = m_bytes.BE32(static_cast<uint32_t>(q + kHeaderFirstBlock));
                if (first == 0 && IsKeyListTable(static_cast<int16_t>(id))) {
                    // An emptied key list: its header and the free blocks it keeps.
                    uint64_t clash = 0;
                    m_claimed.Claim(q, q + kHeaderSize, clash);
                    m_lateTileEnds.insert(static_cast<uint32_t>(q + kHeaderSize));
                    for (uint32_t at = m_bytes.BE32(static_cast<uint32_t>(q + kHeaderFreeList));
                         at != 0 && m_bytes.Inside(at, f.blockSize) && m_claimed.AllFree(at, uint64_t{at} + f.blockSize);
                         at = m_bytes.BE32(at)) {
                        m_claimed.Claim(at, uint64_t{at} + f.blockSize, clash);
                        m_lateTileEnds.insert(at + f.blockSize);
                    }
                    q = m_claimed.Next(q, length, false);
                    continue;
                }
                if (first != 0 && m_bytes.Inside(first, kBlockRecords) && m_claimed.AllFree(first, uint64_t{first} + kBlockRecords)) {
                    const uint32_t count = m_bytes.BE32(first + kBlockCount);
                    if (count >= 1 && count <= f.perBlock)
                        refuse(id, q, "a header of table " + std::to_string(id) + " whose records nothing reaches");
                }
            }
        }
        // A block whose link leads into a chain.
        if (q + kBlockRecords <= length && m_claimed.AllFree(q, q + kBlockRecords)) {
            const uint32_t next = m_bytes.BE32(static_cast<uint32_t>(q));
            auto owner = std::lower_bound(m_chainBlocks.begin(), m_chainBlocks.end(), std::make_pair(next, int16_t{INT16_MIN}));
            if (next != 0 && owner != m_chainBlocks.end() && owner->first == next) {
                const TableFormat& f = GetTableFormat(owner->second);
                const uint32_t count = m_bytes.BE32(static_cast<uint32_t>(q + kBlockCount));
                const uint64_t end = q + kBlockRecords + uint64_t{count} * f.recordSize;
                if (count >= 1 && count <= f.perBlock && end <= length && m_claimed.AllFree(q, end))
                    refuse(owner->second, q, "a block of table " + std::to_string(owner->second) + " that links into its chain");
            }
        }
        // Right behind a catalogued structure: a block cut off the end of a listed table's chain.
        if (q > 0 && m_claimed.Taken(q - 1) && TileEnd(static_cast<uint32_t>(q))) {
            const uint64_t gapEnd = stretchEnd(q);
            const uint32_t next = m_bytes.BE32(static_cast<uint32_t>(q));
            const uint32_t count = q + kBlockRecords <= length ? m_bytes.BE32(static_cast<uint32_t>(q + kBlockCount)) : 0;
            const bool nextFree = next == 0 || (m_bytes.Inside(next, kBlockRecords) && m_claimed.AllFree(next, uint64_t{next} + kBlockRecords));
            for (const RecordFile* file : nextFree && count > 0 ? listed : std::vector<const RecordFile*>()) {
                const TableFormat& f = *file->format;
                if (count > f.perBlock || q + f.blockSize > gapEnd) continue;
                const DiskKeyOrder& order = DiskOrderOf(f);
                auto last = m_lastKeys.find(file->header);
                bool ascending = true;
                bool any = last != m_lastKeys.end();
                if (any) previous = last->second;
                for (uint32_t r = 0; r < count && ascending; ++r) {
                    key.resize(f.recordSize);
                    m_bytes.Read(static_cast<uint32_t>(q + kBlockRecords + uint64_t{r} * f.recordSize), f.recordSize, key.data());
                    if (any) ascending = order.Compare(previous.data(), key.data()) < 0;
                    any = true;
                    key.swap(previous);
                }
                if (ascending)
                    refuse(file->table, q, "what reads as a block of table " + std::to_string(file->table) + " after its last record");
            }
        }
        ++q;
        if (q < length && m_claimed.Taken(q)) q = m_claimed.Next(q, length, false);
    }
}

std::string Describe(const Claim& c) {
    const char* what = c.area == Area::kHeader ? "the header" : c.area == Area::kFreeBlock ? "a free block" : "a block";
    return std::string(what) + " of table " + std::to_string(c.table) + " at " + std::to_string(c.start);
}

// The rule a clash breaks, in the words of the later claim.
std::string ClashReason(const Claim& later, const Claim& earlier, const std::vector<DirectoryEntry>& entries) {
    const bool sameStart = later.header == earlier.header && later.start == earlier.start;
    switch (later.area) {
        case Area::kFreeBlock:
            if (earlier.area == Area::kFreeBlock && sameStart) return "free list loops";
            if (earlier.area == Area::kFreeBlock) return "free list runs into " + Describe(earlier);
            return "free list points into a header or block in use by table " + std::to_string(earlier.table);
        case Area::kHeader:
            if (earlier.area == Area::kHeader && later.entry >= 0 && earlier.entry >= 0)
                return "directory entries \"" + ShownTableName(entries[static_cast<size_t>(earlier.entry)].name) + "\" and \"" +
                       ShownTableName(entries[static_cast<size_t>(later.entry)].name) + "\" share one record-file header";
            return "the header overlaps " + Describe(earlier);
        default:
            if (earlier.area != Area::kHeader && earlier.area != Area::kFreeBlock && sameStart) return "block chain loops";
            return "the block overlaps " + Describe(earlier);
    }
}

}  // namespace

void ValidateContainer(CFile& file) {
    FileBytes bytes(file);
    try {
        Pass(file, bytes, nullptr).Run();
    } catch (const Clash& clash) {
        Pass again(file, bytes, &clash.at);
        Claim earlier = clash.claim;
        try {
            again.Run();
        } catch (const Located& located) {
            earlier = located.claim;
        }
        const Claim& later = clash.claim;
        const int table = later.area == Area::kHeader && later.entry >= 0 && earlier.entry >= 0 ? kDirectoryTableId : later.table;
        DBFile::ThrowDamaged(file, table, later.start, ClashReason(later, earlier, again.Entries()).c_str());
    }
    file.SeekToBegin();
}
