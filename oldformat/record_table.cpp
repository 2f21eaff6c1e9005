/*
 * Opens a table through the container's directory and keeps its indexes in step with its records.
 * An index has two levels: a record of the index table pairs a field value with the position of a
 * key-list file, and that file holds the main keys of the records with this value. Write first
 * compares the new record with the stored one, lets Delete take out outdated entries, adds the new
 * ones and writes the main record last. Index files touched on the way are noted in m_indexChanged
 * and closed together by Close or the destructor.
 */
#include "oldformat/record_table.h"

#include "oldformat/container_format.h"
#include "oldformat/table_format.h"
#include "platform/win/exception.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

using namespace oldformat;

// For a read-only table that the container lacks, m_main stays null; the reading methods allow for
// that, while CompareRecords and MainFile need a main file.
CRecordTable::CRecordTable(CFile& container, int16_t tableId, TableAccess access)
    : m_container(container), m_tableId(tableId), m_access(access) {
    m_descriptor = LoadFileDescriptor(tableId);
    m_layout = LoadRecordLayout(m_descriptor.recId);
    if (!m_layout) AfxThrowMemoryException();
    if (m_descriptor.indxId != 0) m_index = LoadIndexList(m_descriptor.indxId);
    m_main = OpenFile(tableId);
    m_work.assign(m_layout->recordSize, 0);
    // Checked once on opening, so later lookups of an indexed field can't fail halfway through an
    // index update.
    if (m_index)
        for (const IndexEntry& e : *m_index)
            if (e.field < 1 || e.field > m_layout->FieldCount()) AfxThrowMemoryException();
}

CRecordTable::~CRecordTable() {
    try {
        CloseIndexFiles();
    } catch (...) {
        // A destructor must not throw; Close reports this failure to callers that ask.
    }
}

void CRecordTable::Close() {
    if (m_main) m_main->Close();
    CloseIndexFiles();
}

// The set holds each header once, so a key list changed by a hundred records is closed once.
void CRecordTable::LeaveIndexFile(DBFile& file) {
    m_indexChanged.insert(file.HeaderPosition());
    file.Leave();
}

void CRecordTable::CloseIndexFiles() {
    while (!m_indexChanged.empty()) {
        const uint32_t header = *m_indexChanged.begin();
        // Erased before the file is closed: if Close throws, a later call goes on with the
        // remaining headers and the loop still ends.
        m_indexChanged.erase(m_indexChanged.begin());
        DBFile(m_container, header, static_cast<int16_t>(0)).Close();
    }
}

namespace {

// Two directory entries naming one header would let one table's records be read, or written,
// as another's.
void CheckDirectoryHeaders(CFile& container, DBFile& directory) {
    std::vector<uint8_t> entry(directory.RecordSize());
    std::map<uint32_t, std::string> byHeader;
    directory.Rewind();
    while (directory.ReadNext(entry.data())) {
        // The first byte is the name's length; it is capped so that a damaged one can't read past
        // the name field.
        std::string name(reinterpret_cast<const char*>(&entry[1]), std::min<size_t>(entry[0], kDirectoryNameSize - 1));
        // On a repeated header emplace adds nothing and returns the earlier entry, so the message
        // can name both tables.
        auto [it, added] = byHeader.emplace(directory.LinkValue(2), name);
        if (!added) {
            std::string reason = "directory entries \"" + ShownTableName(it->second) + "\" and \"" + ShownTableName(name) +
                                 "\" share one record-file header";
            DBFile::ThrowDamaged(container, 0, it->first, reason.c_str());
        }
    }
}

}  // namespace

// Id 0 bypasses the directory. Otherwise the table is looked up by its descriptor's name; if it is
// missing, read-write access appends it and read-only access gets null.
std::unique_ptr<DBFile> CRecordTable::OpenFile(int16_t tableId) {
    const bool readOnly = m_access == TableAccess::kReadOnly;
    if (tableId == 0) {
        auto file = std::make_unique<DBFile>(m_container, static_cast<int16_t>(0));
        if (readOnly) file->MakeReadOnly();
        return file;
    }

    // Loaded once per table id (index upkeep opens its tables for every record).
    const FileDescriptor& d = GetTableFormat(tableId).descriptor;
    std::unique_ptr<DBFile> directory;
    if (m_container.GetLength() == 0) {
        if (readOnly) return nullptr;
        // Giving a table id creates a new file at that position, here the directory at 0; passing
        // id 0, as below, opens the one already there.
        directory = std::make_unique<DBFile>(m_container, 0u, kDirectoryTableId);
    } else {
        directory = std::make_unique<DBFile>(m_container, 0u, static_cast<int16_t>(0));
        if (directory->TableId() != kDirectoryTableId) DBFile::ThrowDamaged(m_container, 0, 0, "no directory at the start of the file");
    }
    if (readOnly) directory->MakeReadOnly();
    // The check reads every directory entry, so it is skipped once the directory is marked as
    // checked.
    if (!directory->DirectoryChecked()) {
        CheckDirectoryHeaders(m_container, *directory);
        directory->SetDirectoryChecked();
    }

    const RecordLayout& dl = directory->GetRecordLayout();
    const FieldDescriptor& nameField = dl.Field(1);
    const FieldDescriptor& seekField = dl.Field(2);
    // A search record needs only its key, the name: a length byte and then the text, cut to the
    // field's capacity less one.
    std::vector<uint8_t> entry(dl.recordSize, 0);
    size_t nameLength = std::min<size_t>(d.name.size(), static_cast<size_t>(nameField.size - 1));
    entry[nameField.offset] = static_cast<uint8_t>(nameLength);
    std::memcpy(&entry[nameField.offset + 1], d.name.data(), nameLength);

    std::unique_ptr<DBFile> file;
    if (directory->Find(entry.data())) {
        uint32_t pos = directory->LinkValue(2);
        file = std::make_unique<DBFile>(m_container, pos, static_cast<int16_t>(0));
        // The header picks the layout and the records; another table's header, even of the
        // same layout, would hand out that table's records as this one's.
        if (file->TableId() != tableId) {
            std::string reason = "the directory entry leads to the header of table " + std::to_string(file->TableId());
            DBFile::ThrowDamaged(m_container, tableId, pos, reason.c_str());
        }
        if (readOnly) file->MakeReadOnly();
    } else {
        if (readOnly) return nullptr;
        uint64_t end = m_container.GetLength();
        // Positions are stored in 32 bits. The sum is formed in 64 bits, so it can't wrap round
        // and slip under the limit.
        if (end + kHeaderSize > 0xFFFFFFFFu) DBFile::ThrowDamaged(m_container, tableId, 0, "the file would grow beyond 4 GiB");
        auto pos = static_cast<uint32_t>(end);
        file = std::make_unique<DBFile>(m_container, pos, tableId);
        // The entry must hold the same position the new file was just created at, or the next
        // opening would be led elsewhere.
        std::memcpy(&entry[seekField.offset], &pos, 4);
        directory->Write(entry.data());
    }
    directory->Close();
    return file;
}

// A result of 0 doesn't mean identical records: fields that are neither key nor indexed are
// ignored, and Write relies on this to leave the indexes alone.
int16_t CRecordTable::CompareRecords(const void* a, const void* b) const {
    int16_t c = m_main->CompareKeys(a, b);
    if (c != 0 || !m_index) return c;
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (const IndexEntry& e : *m_index) {
        const FieldDescriptor& f = m_main->GetRecordLayout().Field(e.field);
        FieldCompareFn compare = g_pTypeTable[f.type].compare;
        // Types without a compare function are compared as bytes and give 1 for any difference, so
        // here the result tells that records differ, not which comes first.
        c = compare ? compare(x + f.offset, y + f.offset) : static_cast<int16_t>(std::memcmp(x + f.offset, y + f.offset, f.size) != 0);
        if (c != 0) return c;
    }
    return 0;
}

void CRecordTable::Rewind() {
    if (m_main) m_main->Rewind();
}

int CRecordTable::ReadNext(void* record) { return m_main && m_main->ReadNext(record) ? 1 : 0; }

const std::vector<ClippedField>& CRecordTable::LastClipped() const {
    // Static, so the returned reference stays valid when there is no main file.
    static const std::vector<ClippedField> kNone;
    return m_main ? m_main->LastClipped() : kNone;
}

// Field 1 of an index table holds the indexed value. The rest stays zero, so the link is 0 until
// AddToIndex fills it in.
std::vector<uint8_t> CRecordTable::IndexRecord(const DBFile& index, const IndexEntry& entry, const uint8_t* record) const {
    const RecordLayout& il = index.GetRecordLayout();
    const FieldDescriptor& source = m_main->GetRecordLayout().Field(entry.field);
    const FieldDescriptor& value = il.Field(1);
    std::vector<uint8_t> r(il.recordSize, 0);
    std::memcpy(&r[value.offset], record + source.offset, static_cast<size_t>(std::min(source.size, value.size)));
    return r;
}

// Pairs the key parts by their place in the key, not by field number: part 0 of the main key goes
// to part 0 of the key list, and so on. Both keys must therefore have the same number of parts.
std::vector<uint8_t> CRecordTable::KeyListRecord(const DBFile& keyList, const uint8_t* record) const {
    const RecordLayout& kl = keyList.GetRecordLayout();
    const auto& parts = keyList.GetKeyLayout().parts;
    const auto& mainParts = m_main->GetKeyLayout().parts;
    if (parts.size() != mainParts.size()) AfxThrowMemoryException();
    std::vector<uint8_t> r(kl.recordSize, 0);
    for (size_t j = 0; j < parts.size(); ++j) {
        // The smaller of the two sizes keeps the copy inside both records.
        int16_t size = std::min(kl.Field(parts[j].field).size, m_main->GetRecordLayout().Field(mainParts[j].field).size);
        std::memcpy(&r[parts[j].offset], record + mainParts[j].offset, static_cast<size_t>(size));
    }
    return r;
}

std::unique_ptr<DBFile> CRecordTable::OpenKeyList(uint32_t position, int16_t expectedTable) {
    auto keyList = std::make_unique<DBFile>(m_container, position, static_cast<int16_t>(0));
    // A link into anything but a key list would let index upkeep write into another table.
    if (keyList->TableId() != expectedTable) DBFile::ThrowDamaged(m_container, expectedTable, position, "index link does not lead to a key list");
    return keyList;
}

// Tries the remembered header first, which saves the directory search, and falls back to the
// directory if another table's id is found there. OpenFile can't return null here because Write
// and Delete turn read-only tables away before index upkeep starts.
std::unique_ptr<DBFile> CRecordTable::OpenIndex(int16_t tableId) {
    auto known = m_indexHeaders.find(tableId);
    if (known != m_indexHeaders.end()) {
        auto index = std::make_unique<DBFile>(m_container, known->second, static_cast<int16_t>(0));
        if (index->TableId() == tableId) return index;
    }
    std::unique_ptr<DBFile> index = OpenFile(tableId);
    m_indexHeaders[tableId] = index->HeaderPosition();
    return index;
}

void CRecordTable::AddToIndex(const IndexEntry& entry, const uint8_t* record) {
    std::unique_ptr<DBFile> index = OpenIndex(entry.indexTable);
    const FieldDescriptor& link = index->GetRecordLayout().Field(2);
    std::vector<uint8_t> ir = IndexRecord(*index, entry, record);
    std::unique_ptr<DBFile> keyList;
    uint32_t pos = 0;
    // An entry whose link is 0 counts as having no key list and gets a new one. For two records
    // with the same value, the first creates the entry and its key list, and the second only adds
    // its key to that list.
    if (index->Find(ir.data()) && (pos = index->LinkValue(2)) > 0) {
        keyList = OpenKeyList(pos, link.subFile);
    } else {
        uint64_t end = m_container.GetLength();
        if (end + kHeaderSize > 0xFFFFFFFFu) DBFile::ThrowDamaged(m_container, m_tableId, 0, "the file would grow beyond 4 GiB");
        pos = static_cast<uint32_t>(end);
        std::memcpy(&ir[link.offset], &pos, 4);
        keyList = std::make_unique<DBFile>(m_container, pos, link.subFile);
        index->Write(ir.data());
    }
    LeaveIndexFile(*index);
    std::vector<uint8_t> kr = KeyListRecord(*keyList, record);
    // A key already listed is not written again.
    if (!keyList->Find(kr.data())) keyList->Write(kr.data());
    LeaveIndexFile(*keyList);
}

// Needs the record as stored, because the entry sits under the old field value, not the new one.
void CRecordTable::RemoveFromIndex(const IndexEntry& entry, const uint8_t* stored) {
    std::unique_ptr<DBFile> index = OpenIndex(entry.indexTable);
    const FieldDescriptor& link = index->GetRecordLayout().Field(2);
    std::vector<uint8_t> ir = IndexRecord(*index, entry, stored);
    if (index->Find(ir.data())) {
        uint32_t pos = index->LinkValue(2);
        if (pos > 0) {
            std::unique_ptr<DBFile> keyList = OpenKeyList(pos, link.subFile);
            std::vector<uint8_t> kr = KeyListRecord(*keyList, stored);
            keyList->Delete(kr.data());
            // No blocks left means no record has this value any more, so the index entry goes too.
            bool empty = keyList->BlockCount() == 0;
            LeaveIndexFile(*keyList);
            if (empty) index->Delete(ir.data());
        } else {
            index->Delete(ir.data());
        }
    }
    LeaveIndexFile(*index);
}

void CRecordTable::Write(const void* record) {
    if (IsReadOnly()) DBFile::ThrowReadOnly(m_container, m_tableId);
    // Works on a copy, so clipping leaves the caller's record as it was.
    std::memmove(m_work.data(), record, m_work.size());
    DBFile::ClipStrings(m_main->GetRecordLayout(), m_work.data());
    const uint8_t* r = m_work.data();
    if (!m_index) {
        // Without indexes there is nothing to compare: overwrite or insert.
        m_main->Write(r);
        return;
    }
    bool indexesKept = false;
    if (m_main->Find(r)) {
        // Find matched the key, so a difference can only lie in an indexed field. If that changes
        // from 5 to 7, Delete removes the stored record with its entry under 5, and the loop below
        // adds one under 7. If only other fields change, the index files are not touched.
        if (CompareRecords(r, m_main->RecordBuffer()) != 0) Delete(r);
        else indexesKept = true;
    }
    if (m_index && !indexesKept)
        for (const IndexEntry& e : *m_index) AddToIndex(e, r);
    m_main->Write(r);
}

void CRecordTable::Delete(const void* record) {
    // Also ensures a main file exists for the calls below, since only read-only access can lack
    // one.
    if (IsReadOnly()) DBFile::ThrowReadOnly(m_container, m_tableId);
    if (m_index && m_main->Find(record)) {
        // The caller may fill in only the key, so the indexed values come from the stored record,
        // copied out of the main file's buffer before the index work begins.
        std::vector<uint8_t> stored(m_main->RecordBuffer(), m_main->RecordBuffer() + m_main->RecordSize());
        for (const IndexEntry& e : *m_index) RemoveFromIndex(e, stored.data());
    }
    m_main->Delete(record);
}
