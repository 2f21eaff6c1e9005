// One table of an old-format container, opened by its table id: found by name in the
// container's directory, or appended empty when the container lacks it. Read in key order, or
// written with the table's indexes (index tables and their key-list files) kept up to date.
// Records are in memory form; see oldformat/record.h for field access by name or position.
#pragma once
#include "oldformat/dbfile.h"
#include "oldformat/layout.h"
#include "platform/win/file.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

enum class TableAccess {
    kReadWrite,  // a table the container lacks is appended (empty) on opening
    kReadOnly,   // nothing is ever written: a missing table (or an empty container) reads as
                 // empty, and Write, Delete and OpenFile of a missing table throw
                 // CFileException (accessDenied); the container may be opened modeRead
};

class CRecordTable {
public:
    // The container must outlive the table; for kReadWrite it must be open for reading and
    // writing. Throws CMemoryException for an unknown table id and CFileException for a
    // failing or damaged container: among others a directory entry whose header carries
    // another table's id, two directory entries sharing one header, and a free list that
    // points into a block or header in use; the message names the table.
    CRecordTable(CFile& container, int16_t tableId, TableAccess access = TableAccess::kReadWrite);
    // Writes a pending block only on a normal scope exit (the index upkeep already settled
    // whatever the exit) and never throws; call Close to learn whether the last changes
    // reached the file.
    virtual ~CRecordTable();
    CRecordTable(const CRecordTable&) = delete;
    CRecordTable& operator=(const CRecordTable&) = delete;

    // Writes what is pending; throws CFileException. The table is not used afterwards.
    void Close();

    void Rewind();
    // Copies the next record in key order into record (RecordSize bytes); 1, or 0 after the
    // last record (record unchanged).
    int ReadNext(void* record);
    // The counted strings whose stored length byte was beyond their capacity less one in the
    // record the last ReadNext returned (that record holds them clipped); empty for a sound
    // record or after the last record. The conversion reports them as damage.
    const std::vector<ClippedField>& LastClipped() const;
    // Inserts the record in key order or replaces the stored one with an equal key.
    void Write(const void* record);
    // Removes the record with the key of record (other fields do not matter), if present.
    void Delete(const void* record);

    // The record file of a table (0: the one whose header is at the container's position).
    std::unique_ptr<DBFile> OpenFile(int16_t tableId);

    // Keys first, then the indexed fields; 0 when neither differs.
    int16_t CompareRecords(const void* a, const void* b) const;

    int16_t TableId() const { return m_tableId; }
    bool IsReadOnly() const { return m_access == TableAccess::kReadOnly; }
    const FileDescriptor& GetDescriptor() const { return m_descriptor; }
    const RecordLayout& GetRecordLayout() const { return *m_layout; }
    uint32_t RecordSize() const { return m_layout->recordSize; }
    const IndexList* GetIndexList() const { return m_index.get(); }
    // The table's record file; a read-only table that the container lacks has none.
    bool HasMainFile() const { return m_main != nullptr; }
    DBFile& MainFile() { return *m_main; }

private:
    void AddToIndex(const IndexEntry& entry, const uint8_t* record);
    void RemoveFromIndex(const IndexEntry& entry, const uint8_t* stored);
    std::vector<uint8_t> IndexRecord(const DBFile& index, const IndexEntry& entry, const uint8_t* record) const;
    std::vector<uint8_t> KeyListRecord(const DBFile& keyList, const uint8_t* record) const;
    std::unique_ptr<DBFile> OpenKeyList(uint32_t position, int16_t expectedTable);
    std::unique_ptr<DBFile> OpenIndex(int16_t tableId);

    CFile& m_container;
    int16_t m_tableId;
    TableAccess m_access;
    FileDescriptor m_descriptor;
    std::unique_ptr<RecordLayout> m_layout;
    std::unique_ptr<DBFile> m_main;
    std::unique_ptr<IndexList> m_index;
    std::vector<uint8_t> m_work;
    // Where the headers of the index tables are, once found in the directory: a record file's
    // header never moves, and index upkeep opens them for every record.
    std::map<int16_t, uint32_t> m_indexHeaders;
    // Headers of the index tables and key lists changed since the last Close: index upkeep
    // leaves their blocks to reach the file together, not after every record.
    std::set<uint32_t> m_indexChanged;
    void LeaveIndexFile(DBFile& file);
    void CloseIndexFiles();
};
