// One record file inside an old-format container: fixed-size records with unique keys, kept
// in ascending key order in a chain of blocks. Only the current block is held whole in memory;
// of every other block just its first record, which is enough to find the block of a key.
//
// Records are passed in memory form (integers little-endian, texts Windows-1251 counted
// strings, dates as seconds since 1904) and are converted to the disk form on the way out.
// A container that is truncated, whose block chain loops or leaves the file, or whose blocks
// hold an impossible record count raises CFileException (invalidFile) naming the table and
// position; nothing reads or writes outside its buffers.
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
    std::vector<uint8_t> records;  // memory form: all records when loaded, else the first one
    uint32_t loaded = 0;           // records held in the buffer
    uint32_t count = 0;            // records of the block
    uint32_t position = 0;         // of the block in the container
    // Length bytes clipped on reading the block: (record number in the block, field).
    std::vector<std::pair<uint32_t, ClippedField>> clipped;
};

class DBFile {
public:
    // Table id 0: opens the record file whose header is at the container's current position;
    // otherwise creates an empty record file of that table there.
    DBFile(CFile& container, int16_t tableId);
    // The same at an explicit header position.
    DBFile(CFile& container, uint32_t headerPosition, int16_t tableId);
    // Writes a pending block only on a normal scope exit, and never throws: call Close to
    // learn whether the last changes reached the file.
    virtual ~DBFile();
    DBFile(const DBFile&) = delete;
    DBFile& operator=(const DBFile&) = delete;

    // Writes the current block when it was changed; throws CFileException. The object is not
    // used afterwards.
    void Close();

    // From now on every change throws CFileException (accessDenied) before anything changes.
    void MakeReadOnly() { m_readOnly = true; }
    bool IsReadOnly() const { return m_readOnly; }

    // The counted strings clipped in the record last copied out by ReadNext or Find (empty for
    // a sound record). Meant for reading passes: after writes to the same record file it may
    // name fewer fields.
    const std::vector<ClippedField>& LastClipped() const { return m_lastClipped; }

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

    const uint8_t* RecordBuffer() const { return m_record.data(); }
    const RecordLayout& GetRecordLayout() const { return *m_layout; }
    const KeyLayout& GetKeyLayout() const { return *m_key; }
    const FileDescriptor& GetDescriptor() const { return m_descriptor; }
    uint32_t BlockCount() const { return static_cast<uint32_t>(m_blocks.size()); }
    uint32_t RecordSize() const { return m_recordSize; }
    int16_t TableId() const { return m_tableId; }
    uint32_t HeaderPosition() const { return m_header; }
    const std::vector<BlockEntry>& Blocks() const { return m_blocks; }

    int16_t CompareKeys(const void* a, const void* b) const;

    // Disk <-> memory form of one record. Counted strings are clipped to their capacity less
    // one on the way in and out, so no later reader runs past a field.
    static void RecordFromDisk(const RecordLayout& layout, uint8_t* record);
    static void RecordToDisk(const RecordLayout& layout, const uint8_t* memory, uint8_t* disk);
    static void ClipStrings(const RecordLayout& layout, uint8_t* record);

    // Throws CFileException (invalidFile) for a damaged container.
    [[noreturn]] static void ThrowDamaged(const CFile& container, int tableId, uint32_t position, const char* reason);
    [[noreturn]] static void ThrowReadOnly(const CFile& container, int tableId);

private:
    void Init(int16_t tableId);
    void CheckWritable() const;
    void NoteClipped(BlockEntry& block, uint32_t record, const uint8_t* disk) const;
    void TakeClipped(const BlockEntry& block, uint32_t record);
    void OpenChain();
    void ReadAt(uint32_t position, void* buffer, uint32_t size);
    void WriteAt(uint32_t position, const void* buffer, uint32_t size);
    void WriteHeaderField(uint32_t field, uint32_t value);
    [[noreturn]] void Damaged(uint32_t position, const char* reason) const;

    const uint8_t* Clean(const void* record);  // a clipped copy in m_work
    bool SeekClean(const uint8_t* key);
    uint8_t* RecordAt(BlockEntry& block, uint32_t index) { return block.records.data() + (index - 1) * m_recordSize; }
    BlockEntry& Block(uint32_t index) { return m_blocks[index - 1]; }

    bool FindBlock(const uint8_t* key, uint32_t& index) const;
    bool FindInBlock(const uint8_t* key, uint32_t& index);
    void LoadBlock(uint32_t index);
    void ShrinkToFirst(BlockEntry& block);
    void UnloadBlock();
    void SelectBlock(uint32_t index);
    void WriteBlockBody(uint32_t index);
    void InsertRecordAt(uint32_t cursor, const uint8_t* record);
    void DeleteRecordAt(uint32_t cursor);
    void InsertBlock(const uint8_t* records, uint32_t count, uint32_t index);
    void RemoveBlock(uint32_t index);
    void CheckFreeBlockUnused(uint32_t pos);
    void FlushBlock();

    CFile& m_container;
    FileDescriptor m_descriptor;
    std::unique_ptr<RecordLayout> m_layout;
    std::unique_ptr<KeyLayout> m_key;
    std::vector<BlockEntry> m_blocks;
    std::vector<uint8_t> m_record;  // found or read record
    std::vector<uint8_t> m_work;    // clipped copy of a caller's record
    uint32_t m_recordSize = 0;
    uint32_t m_blockSize = 0;  // on disk: 8 + records per block x record size
    uint32_t m_current = 0;    // 1-based, 0 = none
    uint32_t m_cursor = 0;     // 1-based within the current block
    bool m_dirty = false;
    bool m_closed = false;
    bool m_readOnly = false;
    std::vector<ClippedField> m_lastClipped;
    int m_uncaught = 0;
    uint32_t m_header = 0;  // position of the header
    uint32_t m_firstBlock = 0;
    uint32_t m_freeHead = 0;
    uint32_t m_perBlock = 0;
    uint32_t m_split = 0;
    int16_t m_tableId = 0;
};
