#include "oldformat/dbfile.h"

#include "common/sorted_array.h"

#include "oldformat/container_format.h"
#include "oldformat/mac_cyrillic.h"
#include "platform/win/exception.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <unordered_set>

using namespace oldformat;

namespace {

constexpr uint64_t kMaxPosition = 0xFFFFFFFFu;

bool HostIsLittleEndian() {
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

}  // namespace

// ---- record form ----

void DBFile::ClipStrings(const RecordLayout& layout, uint8_t* record) {
    for (const FieldDescriptor& f : layout.fields)
        if (f.type == kFieldPString && f.size > 0 && record[f.offset] > f.size - 1)
            record[f.offset] = static_cast<uint8_t>(f.size - 1);
}

namespace {

// Byte order of the numbers flips both ways alike; strings are clipped to their field and
// recoded with the given direction.
void ConvertRecord(const RecordLayout& layout, uint8_t* record, void (*recode)(unsigned char*, unsigned)) {
    for (const FieldDescriptor& f : layout.fields) {
        uint8_t* p = record + f.offset;
        switch (f.type) {
            case kFieldLink: case kFieldLong: case kFieldULong: case kFieldDate:
                if (f.size == 4) SwapLong(p);
                break;
            case kFieldShort: case kFieldUShort:
                if (f.size == 2) SwapShort(p);
                break;
            case kFieldDouble:
                if (f.size == 8) SwapDouble(p);
                break;
            case kFieldPString:
                if (p[0] > f.size - 1) p[0] = static_cast<uint8_t>(f.size - 1);
                recode(p, static_cast<unsigned>(f.size));
                break;
            default:
                break;
        }
    }
}

}  // namespace

void DBFile::RecordFromDisk(const RecordLayout& layout, uint8_t* record) {
    ConvertRecord(layout, record, MacToWinString);
}

void DBFile::RecordToDisk(const RecordLayout& layout, const uint8_t* memory, uint8_t* disk) {
    std::memcpy(disk, memory, layout.recordSize);
    ConvertRecord(layout, disk, WinToMacString);
}

// ---- construction ----

DBFile::DBFile(CFile& container, int16_t tableId)
    : DBFile(container, [&container] {
          ULONGLONG pos = container.GetPosition();
          if (pos > kMaxPosition) ThrowDamaged(container, 0, 0, "position beyond 4 GiB");
          return static_cast<uint32_t>(pos);
      }(), tableId) {}

DBFile::DBFile(CFile& container, uint32_t headerPosition, int16_t tableId)
    : m_container(container), m_uncaught(std::uncaught_exceptions()), m_header(headerPosition) {
    if (!HostIsLittleEndian()) throw std::logic_error("old-format records need a little-endian host");
    if (tableId != 0) {
        Init(tableId);
        uint8_t header[kHeaderSize] = {};
        StoreBE16(header, static_cast<uint16_t>(tableId));
        WriteAt(m_header, header, kHeaderSize);
        return;
    }
    uint8_t header[kHeaderSize];
    ReadAt(m_header, header, kHeaderSize);
    auto id = static_cast<int16_t>(LoadBE16(header));
    m_firstBlock = LoadBE32(header + kHeaderFirstBlock);
    m_freeHead = LoadBE32(header + kHeaderFreeList);
    try {
        Init(id);
    } catch (const CMemoryException&) {
        // Only our resources can be missing; a table id we do not know is a damaged header.
        if (id <= 0) Damaged(m_header, "unknown table id in the record-file header");
        try {
            LoadFileDescriptor(id);
        } catch (const CMemoryException&) {
            Damaged(m_header, "unknown table id in the record-file header");
        }
        throw;
    }
    OpenChain();
}

DBFile::~DBFile() {
    if (m_closed || !m_dirty || std::uncaught_exceptions() != m_uncaught) return;
    try {
        WriteBlockBody(m_current);
    } catch (...) {
        // A destructor must not throw; Close reports this failure to callers that ask.
    }
}

void DBFile::Close() {
    if (m_closed) return;
    if (m_current && m_dirty) WriteBlockBody(m_current);
    m_dirty = false;
    m_closed = true;
}

void DBFile::Init(int16_t tableId) {
    m_tableId = tableId;
    m_descriptor = LoadFileDescriptor(tableId);
    m_layout = LoadRecordLayout(m_descriptor.recId);
    if (!m_layout) AfxThrowMemoryException();
    m_key = LoadKeyLayout(m_descriptor.keyId, *m_layout);
    if (!m_key) AfxThrowMemoryException();
    m_recordSize = m_layout->recordSize;
    if (m_descriptor.recordsPerBlock < 1 || m_descriptor.splitCount < 1 ||
        m_descriptor.splitCount > m_descriptor.recordsPerBlock || m_recordSize == 0)
        AfxThrowMemoryException();
    m_perBlock = static_cast<uint32_t>(m_descriptor.recordsPerBlock);
    m_split = static_cast<uint32_t>(m_descriptor.splitCount);
    m_blockSize = kBlockRecords + m_perBlock * m_recordSize;
    m_record.assign(m_recordSize, 0);
    m_work.assign(m_recordSize, 0);
}

void DBFile::OpenChain() {
    std::unordered_set<uint32_t> seen;
    uint64_t length = m_container.GetLength();
    for (uint32_t pos = m_firstBlock; pos != 0;) {
        if (!seen.insert(pos).second) Damaged(pos, "block chain loops");
        // The block's head and first record in one read.
        std::vector<uint8_t> head(kBlockRecords + m_recordSize);
        ReadAt(pos, head.data(), static_cast<uint32_t>(head.size()));
        uint32_t next = LoadBE32(head.data() + kBlockNext);
        uint32_t count = LoadBE32(head.data() + kBlockCount);
        if (count == 0 || count > m_perBlock) Damaged(pos, "block record count out of range");
        if (pos + uint64_t{kBlockRecords} + uint64_t{count} * m_recordSize > length) Damaged(pos, "block runs past the end of the file");
        BlockEntry entry;
        entry.records.assign(head.begin() + kBlockRecords, head.end());
        NoteClipped(entry, 1, entry.records.data());
        RecordFromDisk(*m_layout, entry.records.data());
        entry.loaded = 1;
        entry.count = count;
        entry.position = pos;
        m_blocks.push_back(std::move(entry));
        pos = next;
    }
}

// ---- container access: every operation positions the shared container itself ----

void DBFile::ThrowDamaged(const CFile& container, int tableId, uint32_t position, const char* reason) {
    char detail[160];
    std::snprintf(detail, sizeof detail, "damaged file: table %d at %lu: %s", tableId, static_cast<unsigned long>(position), reason);
    throw CFileException(CFileException::invalidFile, 0, container.GetFilePath(), detail);
}

void DBFile::Damaged(uint32_t position, const char* reason) const { ThrowDamaged(m_container, m_tableId, position, reason); }

void DBFile::ThrowReadOnly(const CFile& container, int tableId) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "table %d is open for reading only", tableId);
    throw CFileException(CFileException::accessDenied, 0, container.GetFilePath(), detail);
}

void DBFile::CheckWritable() const {
    if (m_readOnly) ThrowReadOnly(m_container, m_tableId);
}

void DBFile::NoteClipped(BlockEntry& block, uint32_t record, const uint8_t* disk) const {
    for (size_t i = 0; i < m_layout->fields.size(); ++i) {
        const FieldDescriptor& f = m_layout->fields[i];
        if (f.type == kFieldPString && f.size > 0 && disk[f.offset] > f.size - 1)
            block.clipped.emplace_back(record, ClippedField{static_cast<int>(i + 1), f.nameUtf8, disk[f.offset], f.size});
    }
}

void DBFile::TakeClipped(const BlockEntry& block, uint32_t record) {
    m_lastClipped.clear();
    for (const auto& [at, field] : block.clipped)
        if (at == record) m_lastClipped.push_back(field);
}

void DBFile::ReadAt(uint32_t position, void* buffer, uint32_t size) {
    if (uint64_t{position} + size > m_container.GetLength()) Damaged(position, "the file ends early");
    m_container.Seek(position, CFile::begin);
    m_container.Read(buffer, size);
}

void DBFile::WriteAt(uint32_t position, const void* buffer, uint32_t size) {
    CheckWritable();
    if (uint64_t{position} + size > kMaxPosition) Damaged(position, "the file would grow beyond 4 GiB");
    m_container.Seek(position, CFile::begin);
    m_container.Write(buffer, size);
}

void DBFile::WriteHeaderField(uint32_t field, uint32_t value) {
    uint8_t b[4];
    StoreBE32(b, value);
    WriteAt(m_header + field, b, 4);
}

// ---- search ----

int16_t DBFile::CompareKeys(const void* a, const void* b) const {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (const KeyPart& part : m_key->parts) {
        int16_t c = part.compare(x + part.offset, y + part.offset);
        if (c != 0) return c;
    }
    return 0;
}

bool DBFile::FindBlock(const uint8_t* key, uint32_t& index) const {
    return FindSortedIndex(static_cast<uint32_t>(m_blocks.size()),
                           [&](uint32_t i) { return CompareKeys(key, m_blocks[i - 1].records.data()); }, index);
}

bool DBFile::FindInBlock(const uint8_t* key, uint32_t& index) {
    BlockEntry& b = Block(m_current);
    return FindSortedIndex(b.count, [&](uint32_t i) { return CompareKeys(key, RecordAt(b, i)); }, index);
}

const uint8_t* DBFile::Clean(const void* record) {
    if (record != m_work.data()) std::memmove(m_work.data(), record, m_recordSize);
    ClipStrings(*m_layout, m_work.data());
    return m_work.data();
}

bool DBFile::SeekClean(const uint8_t* key) {
    if (m_blocks.empty()) {
        m_cursor = 0;
        return false;
    }
    uint32_t index = 0;
    if (FindBlock(key, index)) {
        SelectBlock(index);
        return true;
    }
    if (index == 1) {
        SelectBlock(1);
        return false;
    }
    SelectBlock(index - 1);
    uint32_t cursor = 0;
    bool found = FindInBlock(key, cursor);
    m_cursor = cursor;
    return found;
}

bool DBFile::Seek(const void* key) { return SeekClean(Clean(key)); }

uint32_t DBFile::Find(const void* key) {
    if (!SeekClean(Clean(key))) return 0;
    std::memcpy(m_record.data(), RecordAt(Block(m_current), m_cursor), m_recordSize);
    TakeClipped(Block(m_current), m_cursor);
    return m_cursor;
}

bool DBFile::ReadNext(void* out) {
    m_lastClipped.clear();
    if (m_blocks.empty()) return false;
    if (m_current == 0) {
        SelectBlock(1);
    } else if (m_cursor > Block(m_current).count) {
        if (m_current == m_blocks.size()) return false;
        SelectBlock(m_current + 1);
    }
    if (m_cursor == 0) m_cursor = 1;
    std::memcpy(m_record.data(), RecordAt(Block(m_current), m_cursor), m_recordSize);
    TakeClipped(Block(m_current), m_cursor);
    if (out) std::memcpy(out, m_record.data(), m_recordSize);
    ++m_cursor;
    return true;
}

void DBFile::Rewind() {
    if (m_current == 1) m_cursor = 1;
    else UnloadBlock();
}

uint32_t DBFile::LinkValue(int field) const {
    const FieldDescriptor& f = m_layout->Field(field);
    if (f.size < 4) return 0;
    uint32_t v;
    std::memcpy(&v, m_record.data() + f.offset, 4);
    return v;
}

bool DBFile::SeekLink(int field) {
    uint32_t link = LinkValue(field);
    if (link == 0) return false;
    m_container.Seek(link, CFile::begin);
    return true;
}

// ---- blocks ----

void DBFile::LoadBlock(uint32_t index) {
    BlockEntry& b = Block(index);
    if (b.loaded == b.count) return;
    std::vector<uint8_t> records(static_cast<size_t>(b.count) * m_recordSize);
    ReadAt(b.position + kBlockRecords, records.data(), static_cast<uint32_t>(records.size()));
    b.clipped.clear();
    for (uint32_t i = 0; i < b.count; ++i) {
        NoteClipped(b, i + 1, records.data() + i * m_recordSize);
        RecordFromDisk(*m_layout, records.data() + i * m_recordSize);
    }
    b.records = std::move(records);
    b.loaded = b.count;
}

void DBFile::ShrinkToFirst(BlockEntry& block) {
    block.records.resize(m_recordSize);
    block.records.shrink_to_fit();
    block.loaded = 1;
}

void DBFile::UnloadBlock() {
    if (m_current == 0) return;
    if (m_dirty) WriteBlockBody(m_current);
    ShrinkToFirst(Block(m_current));
    m_current = 0;
    m_cursor = 0;
    m_dirty = false;
}

void DBFile::SelectBlock(uint32_t index) {
    if (m_current != index) {
        UnloadBlock();
        LoadBlock(index);
        m_current = index;
    }
    m_cursor = 1;
}

// The block's count and records; its next field stays.
void DBFile::WriteBlockBody(uint32_t index) {
    BlockEntry& b = Block(index);
    std::vector<uint8_t> out(4 + static_cast<size_t>(b.count) * m_recordSize);
    StoreBE32(out.data(), b.count);
    for (uint32_t i = 0; i < b.count; ++i)
        RecordToDisk(*m_layout, RecordAt(b, i + 1), out.data() + 4 + static_cast<size_t>(i) * m_recordSize);
    WriteAt(b.position + kBlockCount, out.data(), static_cast<uint32_t>(out.size()));
    if (index == m_current) m_dirty = false;
}

void DBFile::InsertRecordAt(uint32_t cursor, const uint8_t* record) {
    BlockEntry& b = Block(m_current);
    b.records.insert(b.records.begin() + static_cast<std::ptrdiff_t>((cursor - 1) * m_recordSize), record,
                     record + m_recordSize);
    ++b.count;
    ++b.loaded;
    m_dirty = true;
}

void DBFile::DeleteRecordAt(uint32_t cursor) {
    BlockEntry& b = Block(m_current);
    if (b.count == 1) {
        RemoveBlock(m_current);
        return;
    }
    auto at = b.records.begin() + static_cast<std::ptrdiff_t>((cursor - 1) * m_recordSize);
    b.records.erase(at, at + m_recordSize);
    --b.count;
    --b.loaded;
    m_dirty = true;
}

void DBFile::InsertBlock(const uint8_t* records, uint32_t count, uint32_t index) {
    uint32_t pos;
    if (m_freeHead != 0) {
        pos = m_freeHead;
        if (pos < kHeaderSize) Damaged(pos, "free list points into the directory header");
        for (const BlockEntry& b : m_blocks)
            if (b.position == pos) Damaged(pos, "free list names a block in use");
        if (uint64_t{pos} + m_blockSize > m_container.GetLength()) Damaged(pos, "free block runs past the end of the file");
        CheckFreeBlockUnused(pos);
        uint8_t next[4];
        ReadAt(pos, next, 4);
        m_freeHead = LoadBE32(next);
        WriteHeaderField(kHeaderFreeList, m_freeHead);
    } else {
        uint64_t length = m_container.GetLength();
        if (length + m_blockSize > kMaxPosition) Damaged(static_cast<uint32_t>(length > kMaxPosition ? kMaxPosition : length), "the file would grow beyond 4 GiB");
        pos = static_cast<uint32_t>(length);
        m_container.SetLength(length + m_blockSize);
    }

    BlockEntry entry;
    entry.records.assign(records, records + static_cast<size_t>(count) * m_recordSize);
    entry.loaded = count;
    entry.count = count;
    entry.position = pos;
    m_blocks.insert(m_blocks.begin() + (index - 1), std::move(entry));
    if (m_current >= index) ++m_current;

    uint32_t next = index < m_blocks.size() ? m_blocks[index].position : 0;
    if (index == 1) {
        m_firstBlock = pos;
        WriteHeaderField(kHeaderFirstBlock, pos);
    } else {
        uint8_t b[4];
        StoreBE32(b, pos);
        WriteAt(m_blocks[index - 2].position + kBlockNext, b, 4);
    }

    std::vector<uint8_t> out(kBlockRecords + static_cast<size_t>(count) * m_recordSize);
    StoreBE32(out.data() + kBlockNext, next);
    StoreBE32(out.data() + kBlockCount, count);
    for (uint32_t i = 0; i < count; ++i)
        RecordToDisk(*m_layout, records + static_cast<size_t>(i) * m_recordSize,
                     out.data() + kBlockRecords + static_cast<size_t>(i) * m_recordSize);
    WriteAt(pos, out.data(), static_cast<uint32_t>(out.size()));
}

void DBFile::RemoveBlock(uint32_t index) {
    uint32_t pos = m_blocks[index - 1].position;
    m_blocks.erase(m_blocks.begin() + (index - 1));

    uint8_t b[4];
    StoreBE32(b, m_freeHead);
    WriteAt(pos, b, 4);
    m_freeHead = pos;
    WriteHeaderField(kHeaderFreeList, pos);

    uint32_t following = index <= m_blocks.size() ? m_blocks[index - 1].position : 0;
    if (index == 1) {
        m_firstBlock = following;
        WriteHeaderField(kHeaderFirstBlock, following);
    } else {
        StoreBE32(b, following);
        WriteAt(m_blocks[index - 2].position + kBlockNext, b, 4);
    }

    if (m_current > index) {
        --m_current;
    } else if (m_current == index) {
        m_dirty = false;
        if (m_blocks.empty()) {
            m_current = 0;
            m_cursor = 0;
        } else if (index > m_blocks.size()) {
            m_current = static_cast<uint32_t>(m_blocks.size());
            LoadBlock(m_current);
            m_cursor = Block(m_current).count + 1;
        } else {
            m_current = index;
            LoadBlock(m_current);
            m_cursor = 1;
        }
    }
}

void DBFile::FlushBlock() {
    const uint32_t c = m_current;
    if (Block(c).count > m_perBlock) {
        const uint32_t s = m_split;
        const size_t moved = static_cast<size_t>(s) * m_recordSize;
        if (c >= 2 && Block(c - 1).count + s <= m_perBlock) {
            LoadBlock(c - 1);
            BlockEntry& prev = Block(c - 1);
            BlockEntry& cur = Block(c);
            prev.records.insert(prev.records.end(), cur.records.begin(), cur.records.begin() + static_cast<std::ptrdiff_t>(moved));
            prev.count += s;
            prev.loaded += s;
            cur.records.erase(cur.records.begin(), cur.records.begin() + static_cast<std::ptrdiff_t>(moved));
            cur.count -= s;
            cur.loaded -= s;
            WriteBlockBody(c - 1);
            ShrinkToFirst(Block(c - 1));
        } else if (c < m_blocks.size() && Block(c + 1).count + s <= m_perBlock) {
            LoadBlock(c + 1);
            BlockEntry& next = Block(c + 1);
            BlockEntry& cur = Block(c);
            next.records.insert(next.records.begin(), cur.records.end() - static_cast<std::ptrdiff_t>(moved), cur.records.end());
            next.count += s;
            next.loaded += s;
            cur.records.resize(cur.records.size() - moved);
            cur.count -= s;
            cur.loaded -= s;
            WriteBlockBody(c + 1);
            ShrinkToFirst(Block(c + 1));
        } else {
            BlockEntry& cur = Block(c);
            std::vector<uint8_t> tail(cur.records.end() - static_cast<std::ptrdiff_t>(moved), cur.records.end());
            cur.records.resize(cur.records.size() - moved);
            cur.count -= s;
            cur.loaded -= s;
            InsertBlock(tail.data(), s, c + 1);
            ShrinkToFirst(Block(c + 1));
        }
    }
    WriteBlockBody(c);
    m_dirty = false;
}

// A block taken from the free list must lie clear of every header and block in use: those of
// the directory, of every table it lists and of the key lists their index tables link to.
void DBFile::CheckFreeBlockUnused(uint32_t pos) {
    auto clash = [&](uint32_t from, uint32_t size) { return pos < uint64_t{from} + size && from < uint64_t{pos} + m_blockSize; };
    std::vector<uint32_t> headers{0};
    std::unordered_set<uint32_t> visited;
    for (size_t i = 0; i < headers.size(); ++i) {
        uint32_t header = headers[i];
        if (!visited.insert(header).second) continue;
        DBFile file(m_container, header, static_cast<int16_t>(0));
        char reason[96];
        if (clash(header, kHeaderSize)) {
            std::snprintf(reason, sizeof reason, "free list points into the header of table %d", file.TableId());
            Damaged(pos, reason);
        }
        for (const BlockEntry& b : file.Blocks())
            if (clash(b.position, file.m_blockSize)) {
                std::snprintf(reason, sizeof reason, "free list points into a block in use by table %d", file.TableId());
                Damaged(pos, reason);
            }
        const bool directory = header == 0;
        const bool index = !directory && file.m_layout->FieldCount() >= 2 && file.m_layout->Field(2).type == kFieldLink;
        if (!directory && !index) continue;
        file.Rewind();
        while (file.ReadNext(nullptr)) {
            uint32_t link = file.LinkValue(2);
            if (link != 0) headers.push_back(link);
        }
    }
}

// ---- changes ----

void DBFile::Write(const void* record) {
    CheckWritable();
    const uint8_t* r = Clean(record);
    if (m_blocks.empty()) {
        InsertBlock(r, 1, 1);
        m_current = 1;
        m_cursor = 1;
        return;
    }
    if (SeekClean(r)) {
        std::memcpy(RecordAt(Block(m_current), m_cursor), r, m_recordSize);
        m_dirty = true;
    } else {
        InsertRecordAt(m_cursor, r);
    }
    if (Block(m_current).count > m_perBlock) FlushBlock();
}

void DBFile::Delete(const void* key) {
    CheckWritable();
    if (SeekClean(Clean(key))) DeleteRecordAt(m_cursor);
}
