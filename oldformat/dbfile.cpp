#include "oldformat/dbfile.h"

#include "common/sorted_array.h"

#include "oldformat/container_format.h"
#include "oldformat/mac_cyrillic.h"
#include "oldformat/table_format.h"
#include "platform/win/exception.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <list>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

using namespace oldformat;

namespace {

constexpr uint64_t kMaxPosition = 0xFFFFFFFFu;
// Bytes of block buffers one open container may keep; the blocks in use are kept whatever the
// budget, and never fewer than kMinCachedBlocks.
size_t g_cacheBudget = size_t{64} << 20;
constexpr size_t kMinCachedBlocks = 8;

bool HostIsLittleEndian() {
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

}  // namespace

// ---- shared state of one open container ----

struct ChainState {
    int16_t tableId = 0;
    const TableFormat* format = nullptr;
    uint32_t header = 0;
    uint32_t firstBlock = 0;
    uint32_t freeHead = 0;
    std::vector<BlockEntry> blocks;
    std::set<uint32_t> unwritten;  // cached blocks whose written state has not reached the file
};

// A block in disk form, twice: `working` as the engine holds it now (its count at +4), and
// `written` as the file holds it once every write so far has reached it. The records of
// `working` from `changedFrom` on differ from `written` until the next Sync. `written` is
// copied only when a change reaches a record it holds: records appended behind them need none.
struct CachedBlock {
    uint32_t position = 0;
    uint32_t header = 0;  // of the record file that owns it
    uint32_t bytes = 0;   // of each buffer
    std::unique_ptr<uint8_t[]> working;
    std::unique_ptr<uint8_t[]> written;  // null while it equals `working`
    bool pending = false;
    uint32_t changedFrom = 0;   // first changed record (1-based) while pending
    uint32_t writtenCount = 0;  // the count of `written`
    uint32_t writtenSlots = 0;  // records of `written` that may reach the file
    // Of `written`, the file lacks the count and the bytes from unwrittenFrom to unwrittenEnd
    // (offsets in the block).
    bool unwritten = false;
    uint32_t unwrittenFrom = 0;
    uint32_t unwrittenEnd = 0;

    const uint8_t* Written() const { return written ? written.get() : working.get(); }
    size_t Footprint() const { return written ? 2 * size_t{bytes} : bytes; }
};

class ContainerState {
public:
    static std::shared_ptr<ContainerState> Of(CFile& file) {
        std::shared_ptr<void>& slot = file.Attachment();
        if (!slot) slot = std::make_shared<ContainerState>();
        return std::static_pointer_cast<ContainerState>(slot);
    }

    std::map<uint32_t, std::shared_ptr<ChainState>> chains;  // by header position
    std::list<CachedBlock> lru;                                // most recent first
    std::unordered_map<uint32_t, std::list<CachedBlock>::iterator> byPosition;
    size_t cachedBytes = 0;
    size_t budget = 0;   // of this container; 0: the program's
    uint64_t epoch = 0;  // grows whenever a cached block goes
    uint64_t changes = 0;  // grows with every change to a block or to the file
    bool directoryChecked = false;
    bool failed = false;  // a write failed: what the file holds is no longer known
    // Headers and blocks in use, by start: end and table id; built when a free list is first used.
    bool usedKnown = false;
    struct Range {
        uint32_t end;
        int16_t table;
        bool header;
    };
    std::map<uint32_t, Range> used;

    CachedBlock* Cached(uint32_t position) {
        auto it = byPosition.find(position);
        if (it == byPosition.end()) return nullptr;
        if (it->second != lru.begin()) lru.splice(lru.begin(), lru, it->second);
        return &*it->second;
    }

    void Forget(uint32_t position) {
        auto it = byPosition.find(position);
        if (it == byPosition.end()) return;
        cachedBytes -= it->second->Footprint();
        ++epoch;
        lru.erase(it->second);
        byPosition.erase(it);
    }

    void AddUsed(uint32_t start, uint32_t size, int16_t table, bool header) {
        if (usedKnown) used[start] = Range{start + size, table, header};
    }
    void RemoveUsed(uint32_t start) {
        if (usedKnown) used.erase(start);
    }
    const std::pair<const uint32_t, Range>* Overlap(uint32_t start, uint32_t size) const {
        auto it = used.lower_bound(start + size);
        if (it == used.begin()) return nullptr;
        --it;
        return it->second.end > start ? &*it : nullptr;
    }

    // Forgets everything learned of the file (after a failure part-way through a change).
    void Reset() {
        ++epoch;
        ++changes;
        chains.clear();
        lru.clear();
        byPosition.clear();
        cachedBytes = 0;
        usedKnown = false;
        used.clear();
        directoryChecked = false;
    }
};

// ---- record form ----

void DBFile::ClipStrings(const RecordLayout& layout, uint8_t* record) {
    for (const FieldDescriptor& f : layout.fields)
        if (f.type == kFieldPString && f.size > 0 && record[f.offset] > f.size - 1)
            record[f.offset] = static_cast<uint8_t>(f.size - 1);
}

namespace {

using Recode = void (*)(unsigned char*, unsigned);

// Byte order of the numbers flips both ways alike; strings are clipped to their field and
// recoded with the given direction.
inline void ConvertField(const FieldDescriptor& f, uint8_t* p, Recode recode) {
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

void ConvertRecord(const RecordLayout& layout, uint8_t* record, Recode recode) {
    for (const FieldDescriptor& f : layout.fields) ConvertField(f, record + f.offset, recode);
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
    : m_container(container), m_state(ContainerState::Of(container)), m_uncaught(std::uncaught_exceptions()),
      m_header(headerPosition) {
    if (!HostIsLittleEndian()) throw std::logic_error("old-format records need a little-endian host");
    if (m_state->failed) Damaged(m_header, "an earlier write to the file failed");
    if (tableId != 0) {
        m_tableId = tableId;
        m_format = &GetTableFormat(tableId);
        uint8_t header[kHeaderSize] = {};
        StoreBE16(header, static_cast<uint16_t>(tableId));
        WriteAt(m_header, header, kHeaderSize);
        m_chain = std::make_shared<ChainState>();
        m_chain->tableId = tableId;
        m_chain->format = m_format;
        m_chain->header = m_header;
        m_state->chains[m_header] = m_chain;
        m_state->AddUsed(m_header, kHeaderSize, tableId, true);
    } else if (auto it = m_state->chains.find(m_header); it != m_state->chains.end()) {
        m_chain = it->second;
        m_tableId = m_chain->tableId;
        m_format = m_chain->format;
    } else {
        uint8_t header[kHeaderSize];
        ReadAt(m_header, header, kHeaderSize);
        auto id = static_cast<int16_t>(LoadBE16(header));
        m_tableId = id;
        try {
            m_format = &GetTableFormat(id);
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
        OpenChain(LoadBE32(header + kHeaderFirstBlock), LoadBE32(header + kHeaderFreeList));
    }
    m_recordSize = m_format->recordSize;
    m_record.assign(m_recordSize, 0);
    m_work.assign(m_recordSize, 0);
    m_disk.assign(m_recordSize, 0);
    m_probe.assign(m_recordSize, 0);
}

DBFile::~DBFile() {
    if (m_closed || m_readOnly) return;
    try {
        if (std::uncaught_exceptions() != m_uncaught) DropPending();
        else if (m_current)
            if (CachedBlock* c = m_state->Cached(Block(m_current).position)) Sync(*c);
        FlushChain();
    } catch (...) {
        // A destructor must not throw; Close reports this failure to callers that ask.
    }
}

void DBFile::Close() {
    if (m_closed) return;
    if (!m_readOnly) {
        if (m_current)
            if (CachedBlock* c = m_state->Cached(Block(m_current).position)) Sync(*c);
        FlushChain();
    }
    m_closed = true;
}

void DBFile::Leave() {
    if (m_closed) return;
    if (!m_readOnly && m_current)
        if (CachedBlock* c = m_state->Cached(Block(m_current).position)) Sync(*c);
    m_closed = true;
}

void DBFile::OpenChain(uint32_t firstBlock, uint32_t freeHead) {
    auto chain = std::make_shared<ChainState>();
    chain->tableId = m_tableId;
    chain->format = m_format;
    chain->header = m_header;
    chain->firstBlock = firstBlock;
    chain->freeHead = freeHead;
    std::unordered_set<uint32_t> seen;
    const uint64_t length = m_container.GetLength();
    const uint32_t perBlock = m_format->perBlock;
    const uint32_t size = m_format->recordSize;
    std::vector<uint8_t> head(kBlockRecords + size);
    for (uint32_t pos = firstBlock; pos != 0;) {
        if (!seen.insert(pos).second) Damaged(pos, "block chain loops");
        // The block's head and first record in one read.
        ReadAt(pos, head.data(), static_cast<uint32_t>(head.size()));
        uint32_t next = LoadBE32(head.data() + kBlockNext);
        uint32_t count = LoadBE32(head.data() + kBlockCount);
        if (count == 0 || count > perBlock) Damaged(pos, "block record count out of range");
        if (pos + uint64_t{kBlockRecords} + uint64_t{count} * size > length) Damaged(pos, "block runs past the end of the file");
        BlockEntry entry;
        entry.records.assign(head.begin() + kBlockRecords, head.end());
        RecordFromDisk(*m_format->layout, entry.records.data());
        entry.count = count;
        entry.position = pos;
        chain->blocks.push_back(std::move(entry));
        pos = next;
    }
    m_chain = chain;
    m_state->chains[m_header] = chain;
}

size_t DBFile::SetCacheBudget(size_t bytes) {
    size_t old = g_cacheBudget;
    g_cacheBudget = bytes;
    return old;
}

void DBFile::SetCacheBudget(CFile& container, size_t bytes) {
    ContainerState::Of(container)->budget = bytes ? bytes : 1;
}

const RecordLayout& DBFile::GetRecordLayout() const { return *m_format->layout; }
const KeyLayout& DBFile::GetKeyLayout() const { return *m_format->key; }
const FileDescriptor& DBFile::GetDescriptor() const { return m_format->descriptor; }
uint32_t DBFile::BlockCount() const { return BlockCountNow(); }
uint32_t DBFile::BlockCountNow() const { return static_cast<uint32_t>(m_chain->blocks.size()); }
const std::vector<BlockEntry>& DBFile::Blocks() const { return m_chain->blocks; }
BlockEntry& DBFile::Block(uint32_t index) { return m_chain->blocks[index - 1]; }
bool DBFile::DirectoryChecked() const { return m_state->directoryChecked; }
void DBFile::SetDirectoryChecked() { m_state->directoryChecked = true; }

// ---- container access: at explicit positions; the container's file position is left alone ----

void DBFile::ThrowDamaged(const CFile& container, int tableId, uint32_t position, const char* reason) {
    const std::string detail = "damaged file: table " + std::to_string(tableId) + " at " + std::to_string(position) + ": " + reason;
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
    if (m_state->failed) Damaged(m_header, "an earlier write to the file failed");
}

void DBFile::ReadAt(uint32_t position, void* buffer, uint32_t size) {
    if (m_container.ReadSomeAt(position, buffer, size) != size) Damaged(position, "the file ends early");
}

void DBFile::WriteAt(uint32_t position, const void* buffer, uint32_t size) {
    CheckWritable();
    ++m_state->changes;
    if (uint64_t{position} + size > kMaxPosition) Damaged(position, "the file would grow beyond 4 GiB");
    try {
        m_container.WriteAt(position, buffer, size);
    } catch (const CFileException&) {
        // Part of a change may be in the file and part not: nothing learned of it holds now.
        m_state->failed = true;
        m_state->Reset();
        throw;
    }
}

void DBFile::WriteHeaderField(uint32_t field, uint32_t value) {
    uint8_t b[4];
    StoreBE32(b, value);
    WriteAt(m_header + field, b, 4);
}

// The next field of block index (0: the header's first-block field).
void DBFile::WriteLink(uint32_t index, uint32_t next) {
    if (index == 0) {
        m_chain->firstBlock = next;
        WriteHeaderField(kHeaderFirstBlock, next);
        return;
    }
    uint8_t b[4];
    StoreBE32(b, next);
    WriteAt(Block(index).position + kBlockNext, b, 4);
}

// ---- the block cache ----

// The whole block as the file holds it into `into` (its buffer made on first use): what lies
// behind its records stays as it is.
void DBFile::ReadBlock(const BlockEntry& b, CachedBlock& into) {
    const uint32_t size = m_recordSize;
    into.header = m_header;
    if (!into.working) {
        // One spare record: a block holds one record more for the span of a write.
        into.bytes = m_format->blockSize + size;
        into.working.reset(new uint8_t[into.bytes]);
    }
    const uint32_t bytes = m_container.ReadSomeAt(b.position, into.working.get(), m_format->blockSize);
    if (bytes < kBlockRecords + uint64_t{b.count} * size) Damaged(b.position, "block runs past the end of the file");
    std::memset(into.working.get() + bytes, 0, into.bytes - bytes);
    if (LoadBE32(into.working.get() + kBlockCount) != b.count) Damaged(b.position, "block record count changed");
    into.position = b.position;
    into.writtenCount = into.writtenSlots = b.count;
}

CachedBlock& DBFile::Use(uint32_t index, bool sequential) {
    ContainerState& s = *m_state;
    if (s.failed) Damaged(m_header, "an earlier write to the file failed");
    const BlockEntry& b = Block(index);
    if (sequential && m_stream && m_stream->position == b.position && m_streamChanges == s.changes) return *m_stream;
    if (m_block && m_blockEpoch == s.epoch && m_block->position == b.position) {
        if (s.lru.begin()->position != b.position) s.Cached(b.position);
        return *m_block;
    }
    if (CachedBlock* c = s.Cached(b.position)) return Remember(*c);
    if (sequential) {
        if (!m_stream) m_stream = std::make_unique<CachedBlock>();
        m_stream->position = 0;  // until it holds the block
        ReadBlock(b, *m_stream);
        m_stream->position = b.position;
        m_streamChanges = s.changes;
        return *m_stream;
    }
    CachedBlock nb;
    ReadBlock(b, nb);
    s.lru.push_front(std::move(nb));
    s.byPosition[b.position] = s.lru.begin();
    s.cachedBytes += s.lru.front().Footprint();
    Evict();
    return Remember(s.lru.front());
}

// Brings the cache back within its budget after a block came in at the front: from the cold
// end, blocks whose changes are synced reach the file and go. Blocks with changes not yet
// synced belong to an open record file's current block and stay.
void DBFile::Evict() {
    ContainerState& s = *m_state;
    auto it = std::prev(s.lru.end());
    const size_t budget = s.budget ? s.budget : g_cacheBudget;
    while (s.cachedBytes > budget && s.lru.size() > kMinCachedBlocks && it != s.lru.begin()) {
        auto victim = it--;
        if (victim->pending || (victim->unwritten && m_readOnly)) continue;
        WriteBack(*victim);
        s.Forget(victim->position);
    }
}

CachedBlock& DBFile::Remember(CachedBlock& block) {
    m_block = &block;
    m_blockEpoch = m_state->epoch;
    return block;
}

uint8_t* DBFile::Slot(CachedBlock& block, uint32_t record) const {
    return block.working.get() + kBlockRecords + static_cast<size_t>(record - 1) * m_recordSize;
}

void DBFile::SetCount(CachedBlock& block, uint32_t index, uint32_t count) {
    StoreBE32(block.working.get() + kBlockCount, count);
    Block(index).count = count;
}

void DBFile::FirstChanged(CachedBlock& block, uint32_t index) {
    BlockEntry& b = Block(index);
    b.records.assign(Slot(block, 1), Slot(block, 1) + m_recordSize);
    RecordFromDisk(*m_format->layout, b.records.data());
}

// Called before records from `from` on change.
void DBFile::MarkChanged(CachedBlock& block, uint32_t from) {
    ++m_state->changes;
    if (!block.written && from <= block.writtenSlots) {
        // The first change: keep what the file holds (or will hold once written) beside it.
        block.written.reset(new uint8_t[block.bytes]);
        std::memcpy(block.written.get(), block.working.get(), block.bytes);
        m_state->cachedBytes += block.bytes;
    }
    block.changedFrom = block.pending ? std::min(block.changedFrom, from) : from;
    block.pending = true;
}

// What the one-block engine wrote when it left a changed block: its count and records.
void DBFile::Sync(CachedBlock& block) {
    if (!block.pending) return;
    const uint32_t count = LoadBE32(block.working.get() + kBlockCount);
    block.writtenCount = count;
    block.writtenSlots = std::max(block.writtenSlots, count);
    if (block.written && block.changedFrom <= count) {
        size_t from = kBlockRecords + static_cast<size_t>(block.changedFrom - 1) * m_recordSize;
        size_t to = kBlockRecords + static_cast<size_t>(count) * m_recordSize;
        std::memcpy(block.written.get() + from, block.working.get() + from, to - from);
    }
    const uint32_t to = kBlockRecords + count * m_recordSize;
    const uint32_t from = std::min(to, kBlockRecords + (block.changedFrom - 1) * m_recordSize);
    if (!block.unwritten || block.unwrittenFrom >= block.unwrittenEnd) {
        block.unwrittenFrom = from;
        block.unwrittenEnd = to;
    } else if (from < to) {
        block.unwrittenFrom = std::min(block.unwrittenFrom, from);
        block.unwrittenEnd = std::max(block.unwrittenEnd, to);
    }
    block.unwritten = true;
    block.pending = false;
    if (auto chain = m_state->chains.find(block.header); chain != m_state->chains.end())
        chain->second->unwritten.insert(block.position);
}

// The count and the synced records the file lacks; the records between are the file's already.
void DBFile::WriteBack(CachedBlock& block) {
    if (!block.unwritten) return;
    uint8_t* w = block.written ? block.written.get() : block.working.get();
    if (block.pending && !block.written) {
        // Records appended since the last sync sit in `working`; its count is theirs.
        uint8_t count[4];
        StoreBE32(count, block.writtenCount);
        WriteAt(block.position + kBlockCount, count, 4);
    } else {
        StoreBE32(w + kBlockCount, block.writtenCount);
        if (block.unwrittenFrom == kBlockRecords && block.unwrittenFrom < block.unwrittenEnd) {
            WriteAt(block.position + kBlockCount, w + kBlockCount, block.unwrittenEnd - kBlockCount);
            block.unwrittenFrom = block.unwrittenEnd;
        } else {
            WriteAt(block.position + kBlockCount, w + kBlockCount, 4);
        }
    }
    if (block.unwrittenFrom < block.unwrittenEnd)
        WriteAt(block.position + block.unwrittenFrom, w + block.unwrittenFrom, block.unwrittenEnd - block.unwrittenFrom);
    block.unwritten = false;
    if (auto chain = m_state->chains.find(block.header); chain != m_state->chains.end())
        chain->second->unwritten.erase(block.position);
}

void DBFile::WriteThrough(CachedBlock& block) {
    Sync(block);
    WriteBack(block);
}

void DBFile::FlushChain() {
    std::vector<uint32_t> positions(m_chain->unwritten.begin(), m_chain->unwritten.end());
    for (uint32_t pos : positions) {
        CachedBlock* c = m_state->Cached(pos);
        if (c) WriteThrough(*c);
        else m_chain->unwritten.erase(pos);
    }
}

// The changes to the current block that were not yet synced go; the block is as it was when
// last left.
void DBFile::DropPending() {
    if (!m_current) return;
    CachedBlock* c = m_state->Cached(Block(m_current).position);
    if (!c || !c->pending) return;
    ++m_state->changes;
    if (c->written) std::memcpy(c->working.get(), c->written.get(), c->bytes);
    c->pending = false;
    SetCount(*c, m_current, c->writtenCount);
    FirstChanged(*c, m_current);
}

// ---- search ----

int16_t DBFile::CompareKeys(const void* a, const void* b) const {
    return CompareByKey(*m_format->key, static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b));
}

bool DBFile::FindBlock(const uint8_t* key, uint32_t& index) const {
    const auto& blocks = m_chain->blocks;
    return FindSortedIndex(static_cast<uint32_t>(blocks.size()),
                           [&](uint32_t i) { return CompareKeys(key, blocks[i - 1].records.data()); }, index);
}

// Binary search over the current block's records in disk form: only the key fields of a
// probed record are brought to memory form.
bool DBFile::FindInBlock(const uint8_t* key, uint32_t& index) {
    CachedBlock& c = Use(m_current);
    const uint32_t count = Block(m_current).count;
    auto probe = [&](uint32_t i) {
        const uint8_t* slot = Slot(c, i);
        for (size_t k = 0; k < m_format->keyFields.size(); ++k) {
            const FieldDescriptor& f = *m_format->keyFields[k];
            KeyFieldFromDisk(f, slot + f.offset, m_probe.data() + f.offset);
            const KeyPart& part = m_format->key->parts[k];
            int16_t r = part.compare(key + part.offset, m_probe.data() + part.offset);
            if (r != 0) return r;
        }
        return int16_t{0};
    };
    // Keys written in ascending order land behind the last record: one probe.
    const int16_t last = count ? probe(count) : int16_t{-1};
    if (last >= 0) {
        index = last == 0 ? count : count + 1;
        return last == 0;
    }
    return FindSortedIndex(count, probe, index);
}

const uint8_t* DBFile::Clean(const void* record) {
    if (record != m_work.data()) std::memmove(m_work.data(), record, m_recordSize);
    ClipStrings(*m_format->layout, m_work.data());
    return m_work.data();
}

bool DBFile::SeekClean(const uint8_t* key) {
    if (m_chain->blocks.empty()) {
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

// A stored record into the record buffer, noting the length bytes that had to be clipped.
void DBFile::CopyOut(uint8_t* slot) {
    m_lastClipped.clear();
    const RecordLayout& layout = *m_format->layout;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldDescriptor& f = layout.fields[i];
        if (f.type == kFieldPString && f.size > 0 && slot[f.offset] > f.size - 1)
            m_lastClipped.push_back(ClippedField{static_cast<int>(i + 1), f.nameUtf8, slot[f.offset], f.size});
    }
    std::memcpy(m_record.data(), slot, m_recordSize);
    RecordFromDisk(layout, m_record.data());
}

uint32_t DBFile::Find(const void* key) {
    if (!SeekClean(Clean(key))) return 0;
    CopyOut(Slot(Use(m_current), m_cursor));
    return m_cursor;
}

bool DBFile::ReadNext(void* out) {
    m_lastClipped.clear();
    if (m_chain->blocks.empty()) return false;
    if (m_current == 0) {
        SelectBlock(1);
    } else if (m_cursor > Block(m_current).count) {
        if (m_current == BlockCountNow()) return false;
        SelectBlock(m_current + 1);
    }
    if (m_cursor == 0) m_cursor = 1;
    CopyOut(Slot(Use(m_current, true), m_cursor));
    if (out) std::memcpy(out, m_record.data(), m_recordSize);
    ++m_cursor;
    return true;
}

void DBFile::Rewind() {
    if (m_current == 1) m_cursor = 1;
    else UnloadBlock();
}

uint32_t DBFile::LinkValue(int field) const {
    const FieldDescriptor& f = m_format->layout->Field(field);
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

void DBFile::UnloadBlock() {
    // A reader changes nothing; a block it leaves may be another record file object's current one.
    if (m_current != 0 && !m_readOnly)
        if (CachedBlock* c = m_state->Cached(Block(m_current).position)) Sync(*c);
    m_current = 0;
    m_cursor = 0;
}

void DBFile::SelectBlock(uint32_t index) {
    if (m_current != index) {
        UnloadBlock();
        m_current = index;
    }
    m_cursor = 1;
}

void DBFile::InsertRecordAt(uint32_t cursor, const uint8_t* disk) {
    CachedBlock& c = Use(m_current);
    const uint32_t count = Block(m_current).count;
    MarkChanged(c, cursor);
    std::memmove(Slot(c, cursor + 1), Slot(c, cursor), static_cast<size_t>(count + 1 - cursor) * m_recordSize);
    std::memcpy(Slot(c, cursor), disk, m_recordSize);
    SetCount(c, m_current, count + 1);
    if (cursor == 1) FirstChanged(c, m_current);
}

void DBFile::DeleteRecordAt(uint32_t cursor) {
    const uint32_t count = Block(m_current).count;
    if (count == 1) {
        RemoveBlock(m_current);
        return;
    }
    CachedBlock& c = Use(m_current);
    MarkChanged(c, cursor);
    std::memmove(Slot(c, cursor), Slot(c, cursor + 1), static_cast<size_t>(count - cursor) * m_recordSize);
    SetCount(c, m_current, count - 1);
    if (cursor == 1) FirstChanged(c, m_current);
}

// Headers and blocks of every record file in the container: the directory, every table it
// lists and the key lists their index tables link to. A listed table the catalogue lacks is
// not read; its header is in use all the same.
void DBFile::BuildUsedRanges() {
    ContainerState& s = *m_state;
    s.used.clear();
    s.usedKnown = true;
    std::vector<uint32_t> headers{0};
    size_t listed = 0;  // headers[1..listed] come from the directory
    std::unordered_set<uint32_t> visited;
    try {
        for (size_t i = 0; i < headers.size(); ++i) {
            const uint32_t header = headers[i];
            if (!visited.insert(header).second) continue;
            if (i >= 1 && i <= listed && !s.chains.count(header)) {
                uint8_t id[2];
                ReadAt(header, id, 2);
                const auto table = static_cast<int16_t>(LoadBE16(id));
                if (!IsCatalogueTable(table)) {
                    s.used[header] = ContainerState::Range{header + kHeaderSize, table, true};
                    continue;
                }
            }
            DBFile file(m_container, header, static_cast<int16_t>(0));
            file.MakeReadOnly();
            s.used[header] = ContainerState::Range{header + kHeaderSize, file.TableId(), true};
            for (const BlockEntry& b : file.Blocks())
                s.used[b.position] = ContainerState::Range{b.position + file.m_format->blockSize, file.TableId(), false};
            const RecordLayout& layout = *file.m_format->layout;
            const bool links = header == 0 || (layout.FieldCount() >= 2 && layout.Field(2).type == kFieldLink);
            if (!links) continue;
            while (file.ReadNext(nullptr)) {
                uint32_t link = file.LinkValue(2);
                if (link != 0) headers.push_back(link);
            }
            if (header == 0) listed = headers.size() - 1;
        }
    } catch (...) {
        s.usedKnown = false;
        s.used.clear();
        throw;
    }
}

// The head of the free list, checked: inside the file and clear of everything in use.
uint32_t DBFile::TakeFreeBlock() {
    const uint32_t pos = m_chain->freeHead;
    const uint32_t blockSize = m_format->blockSize;
    if (pos < kHeaderSize) Damaged(pos, "free list points into the directory header");
    for (const BlockEntry& b : m_chain->blocks)
        if (b.position == pos) Damaged(pos, "free list names a block in use");
    if (uint64_t{pos} + blockSize > m_container.GetLength()) Damaged(pos, "free block runs past the end of the file");
    if (!m_state->usedKnown) BuildUsedRanges();
    if (const auto* hit = m_state->Overlap(pos, blockSize)) {
        char reason[96];
        std::snprintf(reason, sizeof reason, hit->second.header ? "free list points into the header of table %d"
                                                                : "free list points into a block in use by table %d",
                      hit->second.table);
        Damaged(pos, reason);
    }
    uint8_t next[4];
    ReadAt(pos, next, 4);
    m_chain->freeHead = LoadBE32(next);
    WriteHeaderField(kHeaderFreeList, m_chain->freeHead);
    return pos;
}

void DBFile::InsertBlock(const uint8_t* disk, uint32_t count, uint32_t index) {
    const uint32_t blockSize = m_format->blockSize;
    CachedBlock nb;
    nb.bytes = blockSize + m_recordSize;
    nb.working.reset(new uint8_t[nb.bytes]);
    uint32_t pos;
    if (m_chain->freeHead != 0) {
        pos = TakeFreeBlock();
        // What lies behind the new records stays as the freed block left it.
        ReadAt(pos, nb.working.get(), blockSize);
        std::memset(nb.working.get() + blockSize, 0, m_recordSize);
    } else {
        // A new block at the end. What the buffer holds behind the records is never written:
        // a record slot reaches the file only after a record was put there.
        uint64_t length = m_container.GetLength();
        if (length + blockSize > kMaxPosition) Damaged(static_cast<uint32_t>(length > kMaxPosition ? kMaxPosition : length), "the file would grow beyond 4 GiB");
        pos = static_cast<uint32_t>(length);
        CheckWritable();
        try {
            m_container.SetLength(length + blockSize);
        } catch (const CFileException&) {
            m_state->failed = true;
            m_state->Reset();
            throw;
        }
    }

    BlockEntry entry;
    entry.count = count;
    entry.position = pos;
    m_chain->blocks.insert(m_chain->blocks.begin() + (index - 1), std::move(entry));
    if (m_current >= index) ++m_current;
    m_state->AddUsed(pos, blockSize, m_tableId, false);

    const uint32_t next = index < BlockCountNow() ? Block(index + 1).position : 0;
    WriteLink(index - 1, pos);

    StoreBE32(nb.working.get() + kBlockNext, next);
    StoreBE32(nb.working.get() + kBlockCount, count);
    std::memcpy(nb.working.get() + kBlockRecords, disk, static_cast<size_t>(count) * m_recordSize);
    // The link now, the count and records with the block's other synced changes.
    WriteAt(pos, nb.working.get(), kBlockNext + 4);
    nb.position = pos;
    nb.header = m_header;
    nb.writtenCount = nb.writtenSlots = count;
    nb.unwritten = true;
    nb.unwrittenFrom = kBlockRecords;
    nb.unwrittenEnd = kBlockRecords + count * m_recordSize;
    m_chain->unwritten.insert(pos);
    ContainerState& s = *m_state;
    s.Forget(pos);
    s.lru.push_front(std::move(nb));
    s.byPosition[pos] = s.lru.begin();
    s.cachedBytes += s.lru.front().Footprint();
    FirstChanged(s.lru.front(), index);
    // A file written in key order reads no block back: the budget holds for new blocks too.
    Evict();
}

void DBFile::RemoveBlock(uint32_t index) {
    const uint32_t pos = Block(index).position;
    // What was last written of it reaches the file first, as it did when the block was left.
    if (CachedBlock* c = m_state->Cached(pos)) {
        c->pending = false;
        WriteBack(*c);
        m_chain->unwritten.erase(pos);
        m_state->Forget(pos);
    }
    m_chain->blocks.erase(m_chain->blocks.begin() + (index - 1));
    m_state->RemoveUsed(pos);

    uint8_t b[4];
    StoreBE32(b, m_chain->freeHead);
    WriteAt(pos, b, 4);
    m_chain->freeHead = pos;
    WriteHeaderField(kHeaderFreeList, pos);

    const uint32_t following = index <= BlockCountNow() ? Block(index).position : 0;
    WriteLink(index - 1, following);

    if (m_current > index) {
        --m_current;
    } else if (m_current == index) {
        if (m_chain->blocks.empty()) {
            m_current = 0;
            m_cursor = 0;
        } else if (index > BlockCountNow()) {
            m_current = BlockCountNow();
            m_cursor = Block(m_current).count + 1;
        } else {
            m_current = index;
            m_cursor = 1;
        }
    }
}

// Splits the current block when it holds more than records per block. The blocks it changes
// are synced (what the file will hold) and reach the file together, at the latest when the
// record file is closed or its object destroyed, also while an exception unwinds.
void DBFile::FlushBlock() {
    const uint32_t c = m_current;
    const uint32_t s = m_format->split;
    const uint32_t perBlock = m_format->perBlock;
    const size_t moved = static_cast<size_t>(s) * m_recordSize;
    CachedBlock* cur = &Use(c);
    const uint32_t count = Block(c).count;
    if (count > perBlock) {
        if (c >= 2 && Block(c - 1).count + s <= perBlock) {
            CachedBlock& prev = Use(c - 1);
            cur = &Use(c);
            const uint32_t pc = Block(c - 1).count;
            MarkChanged(prev, pc + 1);
            std::memcpy(Slot(prev, pc + 1), Slot(*cur, 1), moved);
            SetCount(prev, c - 1, pc + s);
            MarkChanged(*cur, 1);
            std::memmove(Slot(*cur, 1), Slot(*cur, s + 1), static_cast<size_t>(count - s) * m_recordSize);
            SetCount(*cur, c, count - s);
            FirstChanged(*cur, c);
            Sync(prev);
        } else if (c < BlockCountNow() && Block(c + 1).count + s <= perBlock) {
            CachedBlock& next = Use(c + 1);
            cur = &Use(c);
            const uint32_t nc = Block(c + 1).count;
            MarkChanged(next, 1);
            std::memmove(Slot(next, s + 1), Slot(next, 1), static_cast<size_t>(nc) * m_recordSize);
            std::memcpy(Slot(next, 1), Slot(*cur, count - s + 1), moved);
            SetCount(next, c + 1, nc + s);
            FirstChanged(next, c + 1);
            MarkChanged(*cur, count - s + 1);
            SetCount(*cur, c, count - s);
            Sync(next);
        } else {
            // Checking a free block walks every record file; this one must be whole for it.
            if (m_chain->freeHead != 0 && !m_state->usedKnown) BuildUsedRanges();
            std::vector<uint8_t> tail(Slot(*cur, count - s + 1), Slot(*cur, count - s + 1) + moved);
            MarkChanged(*cur, count - s + 1);
            SetCount(*cur, c, count - s);
            InsertBlock(tail.data(), s, c + 1);
        }
        cur = &Use(m_current);
    }
    MarkChanged(*cur, Block(m_current).count + 1);
    Sync(*cur);
}

// ---- changes ----

void DBFile::Write(const void* record) {
    CheckWritable();
    const uint8_t* r = Clean(record);
    RecordToDisk(*m_format->layout, r, m_disk.data());
    if (m_chain->blocks.empty()) {
        InsertBlock(m_disk.data(), 1, 1);
        m_current = 1;
        m_cursor = 1;
        return;
    }
    if (SeekClean(r)) {
        CachedBlock& c = Use(m_current);
        MarkChanged(c, m_cursor);
        std::memcpy(Slot(c, m_cursor), m_disk.data(), m_recordSize);
        if (m_cursor == 1) FirstChanged(c, m_current);
    } else {
        InsertRecordAt(m_cursor, m_disk.data());
    }
    if (Block(m_current).count > m_format->perBlock) FlushBlock();
}

void DBFile::Delete(const void* key) {
    CheckWritable();
    if (SeekClean(Clean(key))) DeleteRecordAt(m_cursor);
}
