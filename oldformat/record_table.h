// One table of an old-format container, opened by its table id: found by name in the
// container's directory, or appended empty when the container lacks it. Read in key order, or
// written with the table's indexes (index tables and their key-list files) kept up to date.
// Records are in memory form; see oldformat/record.h for field access by name or position.
#pragma once
#include "oldformat/dbfile.h"
#include "oldformat/layout.h"
#include "platform/win/file.h"

#include <cstdint>
#include <memory>

class CRecordTable {
public:
    // The container must be open for reading and writing (a missing table is appended) and
    // must outlive the table. Throws CMemoryException for an unknown table id and
    // CFileException for a failing or damaged container.
    CRecordTable(CFile& container, int16_t tableId);
    // Writes a pending block only on a normal scope exit and never throws; call Close to
    // learn whether the last changes reached the file.
    virtual ~CRecordTable();
    CRecordTable(const CRecordTable&) = delete;
    CRecordTable& operator=(const CRecordTable&) = delete;

    // Writes what is pending; throws CFileException. The table is not used afterwards.
    void Close();

    void Rewind();
    // Copies the next record in key order into record (RecordSize bytes); 1, or 0 after the
    // last record (record unchanged).
    int ReadNext(void* record);
    // Inserts the record in key order or replaces the stored one with an equal key.
    void Write(const void* record);
    // Removes the record with the key of record (other fields do not matter), if present.
    void Delete(const void* record);

    // The record file of a table (0: the one whose header is at the container's position).
    std::unique_ptr<DBFile> OpenFile(int16_t tableId);

    // Keys first, then the indexed fields; 0 when neither differs.
    int16_t CompareRecords(const void* a, const void* b) const;

    int16_t TableId() const { return m_tableId; }
    const FileDescriptor& GetDescriptor() const { return m_main->GetDescriptor(); }
    const RecordLayout& GetRecordLayout() const { return m_main->GetRecordLayout(); }
    uint32_t RecordSize() const { return m_main->RecordSize(); }
    const IndexList* GetIndexList() const { return m_index.get(); }
    DBFile& MainFile() { return *m_main; }

private:
    void AddToIndex(const IndexEntry& entry, const uint8_t* record);
    void RemoveFromIndex(const IndexEntry& entry, const uint8_t* stored);
    std::vector<uint8_t> IndexRecord(const DBFile& index, const IndexEntry& entry, const uint8_t* record) const;
    std::vector<uint8_t> KeyListRecord(const DBFile& keyList, const uint8_t* record) const;
    std::unique_ptr<DBFile> OpenKeyList(uint32_t position, int16_t expectedTable);

    CFile& m_container;
    int16_t m_tableId;
    std::unique_ptr<DBFile> m_main;
    std::unique_ptr<IndexList> m_index;
    std::vector<uint8_t> m_work;
};
