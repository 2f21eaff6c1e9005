// One record file inside an old-format container: fixed-size records with unique keys, kept
// in ascending key order in a chain of blocks.
//
// Records are passed in memory form (integers little-endian, texts Windows-1251 counted
// strings, dates as seconds since 1904); blocks are kept in disk form and a record is
// converted only when it is read or written. What the engine learns of a container (each
// record file's block chain, read and checked once, and a cache of whole blocks) hangs on
// the open CFile and lasts until it is closed: while it is open, the file is changed only
// through this engine. A changed block reaches the file when it is split, evicted from the
// cache, or when its record file is closed (Close, or the destructor on a normal exit); the
// file then holds exactly the bytes the one-block-at-a-time engine of the format wrote.
//
// A container that is truncated, whose block chain loops or leaves the file, whose blocks
// hold an impossible record count, or whose free list points into a header or block in use
// raises CFileException (invalidFile) naming the table and position; nothing reads or writes
// outside its buffers. After a failed write every further use of the container throws.
#pragma once
#include "oldformat/layout.h"
#include "platform/win/file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A counted string whose stored length byte exceeded its capacity less one (a damaged or
// foreign file). The record handed out holds it clipped to capacity - 1 bytes of text.
struct ClippedField {
    int field = 0;             // 1-based number in the record layout
    std::string name;          // UTF-8
    uint8_t storedLength = 0;  // the length byte as stored
    int capacity = 0;          // bytes of the field, length byte included
};

struct BlockEntry {
    std::vector<uint8_t> records;  // the block's first record, memory form
    uint32_t count = 0;            // records of the block
    uint32_t position = 0;         // of the block in the container
};

struct TableFormat;
struct ChainState;
class ContainerState;
struct CachedBlock;

class DBFile {
public:
    // Table id 0: opens the record file whose header is at the container's current position;
    // otherwise creates an empty record file of that table there.
    DBFile(CFile& container, int16_t tableId);
    // The same at an explicit header position.
    DBFile(CFile& container, uint32_t headerPosition, int16_t tableId);
    // On a normal scope exit writes what is pending and never throws: call Close to learn
    // whether the last changes reached the file. While an exception unwinds, the changes not
    // yet written of the current block are dropped.
    virtual ~DBFile();
    DBFile(const DBFile&) = delete;
    DBFile& operator=(const DBFile&) = delete;

    // Writes what is pending of this record file; throws CFileException. The object is not
    // used afterwards.
    void Close();
    // Ends the use of the object like Close, but of the changes only those to the current
    // block are settled: the file receives them, with the record file's other changes, when
    // their blocks leave the cache or a record file of this header is closed. The object is
    // not used afterwards.
    void Leave();

    // From now on every change throws CFileException (accessDenied) before anything changes,
    // and neither Close nor the destructor writes.
    void MakeReadOnly() { m_readOnly = true; }
    bool IsReadOnly() const { return m_readOnly; }

    // True when a record with an equal key exists; the current block and cursor then name it,
    // otherwise the place where it would be inserted.
    bool Seek(const void* key);
    // Seek; when found, the record is copied into the record buffer and its position in the
    // block (1 or more) returned; otherwise 0.
    uint32_t Find(const void* key);
    // The next record in key order into the record buffer (and into out when given).
    bool ReadNext(void* out);
    void Rewind();
    // Overwrites the record with an equal key or inserts it in key order.
    void Write(const void* record);
    // Removes the record with an equal key, if there is one.
    void Delete(const void* key);
    // The 32-bit value of field n (1-based) of the record buffer.
    uint32_t LinkValue(int field) const;
    // When LinkValue(n) > 0, positions the container there and returns true.
    bool SeekLink(int field);

    // The counted strings clipped in the record last copied out by ReadNext or Find (empty for
    // a sound record and after the last record).
    const std::vector<ClippedField>& LastClipped() const { return m_lastClipped; }

    const uint8_t* RecordBuffer() const { return m_record.data(); }
    const RecordLayout& GetRecordLayout() const;
    const KeyLayout& GetKeyLayout() const;
    const FileDescriptor& GetDescriptor() const;
    uint32_t BlockCount() const;
    uint32_t RecordSize() const { return m_recordSize; }
    int16_t TableId() const { return m_tableId; }
    uint32_t HeaderPosition() const { return m_header; }
    const std::vector<BlockEntry>& Blocks() const;

    // The directory's entries are checked against each other once per open container.
    bool DirectoryChecked() const;
    void SetDirectoryChecked();

    int16_t CompareKeys(const void* a, const void* b) const;

    // Bytes of block buffers each open container may keep (64 MiB unless set); the previous
    // value. Blocks in use and the last few stay whatever the budget.
    static size_t SetCacheBudget(size_t bytes);
    // The same for one open container, until it is closed (a file written in key order needs
    // little more than the blocks in use).
    static void SetCacheBudget(CFile& container, size_t bytes);

    // Disk <-> memory form of one record. Counted strings are clipped to their capacity less
    // one on the way in and out, so no later reader runs past a field.
    static void RecordFromDisk(const RecordLayout& layout, uint8_t* record);
    static void RecordToDisk(const RecordLayout& layout, const uint8_t* memory, uint8_t* disk);
    static void ClipStrings(const RecordLayout& layout, uint8_t* record);

    // Throws CFileException (invalidFile) for a damaged container.
    [[noreturn]] static void ThrowDamaged(const CFile& container, int tableId, uint32_t position, const char* reason);
    // Throws CFileException (accessDenied) for a change to a table open for reading only.
    [[noreturn]] static void ThrowReadOnly(const CFile& container, int tableId);

private:
    void OpenChain(uint32_t firstBlock, uint32_t freeHead);
    void ReadAt(uint32_t position, void* buffer, uint32_t size);
    void WriteAt(uint32_t position, const void* buffer, uint32_t size);
    void WriteHeaderField(uint32_t field, uint32_t value);
    void WriteLink(uint32_t index, uint32_t next);
    void CheckWritable() const;
    [[noreturn]] void Damaged(uint32_t position, const char* reason) const;

    const uint8_t* Clean(const void* record);  // a clipped copy in m_work
    bool SeekClean(const uint8_t* key);
    void CopyOut(uint8_t* slot);
    BlockEntry& Block(uint32_t index);
    uint32_t BlockCountNow() const;

    // sequential: a reader passing through; a block the cache lacks is read into a buffer of
    // this object's own and not cached.
    CachedBlock& Use(uint32_t index, bool sequential = false);
    void ReadBlock(const BlockEntry& block, CachedBlock& into);
    void Evict();
    CachedBlock& Remember(CachedBlock& block);
    void MarkChanged(CachedBlock& block, uint32_t from);
    uint8_t* Slot(CachedBlock& block, uint32_t record) const;
    void SetCount(CachedBlock& block, uint32_t index, uint32_t count);
    void FirstChanged(CachedBlock& block, uint32_t index);
    void Sync(CachedBlock& block);
    void WriteThrough(CachedBlock& block);
    void WriteBack(CachedBlock& block);
    void FlushChain();
    void DropPending();

    bool FindBlock(const uint8_t* key, uint32_t& index) const;
    bool FindInBlock(const uint8_t* key, uint32_t& index);
    void UnloadBlock();
    void SelectBlock(uint32_t index);
    void InsertRecordAt(uint32_t cursor, const uint8_t* disk);
    void DeleteRecordAt(uint32_t cursor);
    uint32_t TakeFreeBlock();
    void InsertBlock(const uint8_t* disk, uint32_t count, uint32_t index);
    void RemoveBlock(uint32_t index);
    void FlushBlock();
    void BuildUsedRanges();

    CFile& m_container;
    std::shared_ptr<ContainerState> m_state;
    std::shared_ptr<ChainState> m_chain;
    const TableFormat* m_format = nullptr;
    std::vector<uint8_t> m_record;  // found or read record
    std::vector<uint8_t> m_work;    // clipped copy of a caller's record
    std::vector<uint8_t> m_disk;    // a record in disk form
    std::vector<uint8_t> m_probe;   // key fields of a stored record, memory form
    std::vector<ClippedField> m_lastClipped;
    CachedBlock* m_block = nullptr;  // the block Use gave last, while m_blockEpoch holds
    uint64_t m_blockEpoch = 0;
    // The block a sequential read brought in beside the cache, valid while no change was made
    // to the container since (m_streamChanges): a table read once from end to end neither
    // grows the cache nor takes fresh memory per block.
    std::unique_ptr<CachedBlock> m_stream;
    uint64_t m_streamChanges = 0;
    uint32_t m_recordSize = 0;
    uint32_t m_current = 0;  // 1-based, 0 = none
    uint32_t m_cursor = 0;   // 1-based within the current block
    bool m_closed = false;
    bool m_readOnly = false;
    int m_uncaught = 0;
    uint32_t m_header = 0;  // position of the header
    int16_t m_tableId = 0;
};
