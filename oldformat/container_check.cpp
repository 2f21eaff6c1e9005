#include "oldformat/container_check.h"

#include "common/codepage.h"
#include "oldformat/container_format.h"
#include "oldformat/dbfile.h"
#include "oldformat/table_format.h"
#include "platform/win/exception.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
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
            m_file.Seek(static_cast<LONGLONG>(start), CFile::begin);
            m_file.Read(s.data.get(), static_cast<UINT>(std::min<uint64_t>(kPageSize, m_length - start)));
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
};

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
    void WalkChain(const RecordFile& file, const std::function<void(const uint8_t*)>& onRecord);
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
void Pass::WalkChain(const RecordFile& file, const std::function<void(const uint8_t*)>& onRecord) {
    const TableFormat& f = *file.format;
    std::vector<uint8_t> records, key(f.recordSize), previous(f.recordSize);
    bool first = true;
    for (uint32_t at = m_bytes.BE32(file.header + kHeaderFirstBlock); at != 0;) {
        if (!m_bytes.Inside(at, kBlockRecords)) Damaged(file.table, at, "block runs past the end of the file");
        const uint32_t next = m_bytes.BE32(at + kBlockNext);
        const uint32_t count = m_bytes.BE32(at + kBlockCount);
        if (count == 0 || count > f.perBlock) Damaged(file.table, at, "block record count out of range");
        if (!m_bytes.Inside(at, kBlockRecords + uint64_t{count} * f.recordSize))
            Damaged(file.table, at, "block runs past the end of the file");
        Take(Claim{Area::kBlock, file.table, at, file.header, -1}, f.blockSize);
        records.resize(static_cast<size_t>(count) * f.recordSize);
        m_bytes.Read(at + kBlockRecords, static_cast<uint32_t>(records.size()), records.data());
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* disk = records.data() + static_cast<size_t>(i) * f.recordSize;
            for (const FieldDescriptor* k : f.keyFields) KeyFieldFromDisk(*k, disk + k->offset, key.data() + k->offset);
            if (!first) {
                const int16_t order = CompareByKey(*f.key, previous.data(), key.data());
                if (order >= 0) {
                    const bool directory = file.table == kDirectoryTableId;
                    Damaged(file.table, at + kBlockRecords + i * f.recordSize,
                            order == 0 ? (directory ? "a table is listed twice in the directory" : "a record key repeats")
                                       : (directory ? "directory entries out of key order" : "record keys out of order"));
                }
            }
            first = false;
            key.swap(previous);
            if (onRecord) onRecord(disk);
        }
        at = next;
    }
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
    }
}

void Pass::Run() {
    const uint64_t length = m_bytes.Length();
    if (length == 0) return;
    if (length < kHeaderSize) Damaged(kDirectoryTableId, 0, "the file ends inside the directory header");
    if (m_bytes.BE16(0) != static_cast<uint16_t>(kDirectoryTableId)) Damaged(0, 0, "no directory at the start of the file");

    // Used areas first, so that a free list running into one is told as such.
    std::vector<RecordFile> files{{0, kDirectoryTableId, &GetTableFormat(kDirectoryTableId)}};
    Take(Claim{Area::kHeader, kDirectoryTableId, 0, 0, -1}, kHeaderSize);
    const TableFormat& directory = *files[0].format;
    const FieldDescriptor& nameField = directory.layout->Field(1);
    const FieldDescriptor& seekField = directory.layout->Field(2);
    WalkChain(files[0], [&](const uint8_t* disk) {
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
    }
    for (const DirectoryEntry& e : m_entries) {
        const auto id = static_cast<int16_t>(m_bytes.BE16(e.header));
        const int16_t named = CatalogueTableNamed(e.name);
        if (named == kDirectoryTableId) Damaged(kDirectoryTableId, e.header, "a directory entry without a name");
        if (named != 0) {
            if (id != named) Damaged(named, e.header, "the directory entry leads to the header of table " + std::to_string(id));
            files.push_back({e.header, id, &GetTableFormat(id)});
        } else if (IsCatalogueTable(id)) {
            Damaged(id, e.header, "the directory entry \"" + ShownTableName(e.name) + "\" is not the name of table " +
                                      std::to_string(id) + " that its header carries");
        } else {
            unknown.emplace_back(e.header, id);
        }
    }

    // The listed tables, then the key lists their index tables link to (a queue: a key list
    // is walked after every record file before it).
    for (size_t i = 1; i < files.size(); ++i) {
        const RecordFile file = files[i];
        const RecordLayout& layout = *file.format->layout;
        std::function<void(const uint8_t*)> onRecord;
        if (layout.FieldCount() >= 2 && layout.Field(2).type == kFieldLink) {
            const FieldDescriptor& link = layout.Field(2);
            onRecord = [&, file](const uint8_t* disk) {
                const uint32_t at = LoadBE32(disk + link.offset);
                if (at == 0) return;
                if (!m_bytes.Inside(at, kHeaderSize)) Damaged(file.table, at, "an index link leads past the end of the file");
                Take(Claim{Area::kHeader, link.subFile, at, at, -1}, kHeaderSize);
                const auto id = static_cast<int16_t>(m_bytes.BE16(at));
                if (id != link.subFile)
                    Damaged(link.subFile, at, "the index link of table " + std::to_string(file.table) +
                                                  " leads to the header of table " + std::to_string(id) + ", not to a key list");
                files.push_back({at, id, &GetTableFormat(id)});
            };
        }
        WalkChain(file, onRecord);
    }
    for (const auto& [header, id] : unknown) WalkHeads(header, id);

    for (const RecordFile& file : files) WalkFreeList(file);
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
