#include "oldformat/container_check.h"

#include "oldformat/container_format.h"
#include "oldformat/dbfile.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

void CheckFreeLists(CFile& file) {
    struct Owner {
        uint32_t end;
        int16_t table;
    };
    std::map<uint32_t, Owner> used;  // start -> end, owner
    struct FreeList {
        uint32_t head;
        uint32_t blockSize;
        int16_t table;
    };
    std::vector<FreeList> lists;
    std::vector<uint32_t> headers{0};
    std::set<uint32_t> seen;
    for (size_t i = 0; i < headers.size(); ++i) {
        if (!seen.insert(headers[i]).second) continue;
        DBFile records(file, headers[i], static_cast<int16_t>(0));
        records.MakeReadOnly();
        const uint32_t blockSize = oldformat::kBlockRecords +
                                   static_cast<uint32_t>(records.GetDescriptor().recordsPerBlock) * records.RecordSize();
        used[headers[i]] = {headers[i] + oldformat::kHeaderSize, records.TableId()};
        for (const BlockEntry& b : records.Blocks()) used[b.position] = {b.position + blockSize, records.TableId()};
        uint8_t head[4];
        file.Seek(headers[i] + oldformat::kHeaderFreeList, CFile::begin);
        file.Read(head, sizeof head);
        lists.push_back({oldformat::LoadBE32(head), blockSize, records.TableId()});
        const RecordLayout& layout = records.GetRecordLayout();
        const bool links = headers[i] == 0 || (layout.FieldCount() >= 2 && layout.Field(2).type == kFieldLink);
        if (!links) continue;
        records.Rewind();
        while (records.ReadNext(nullptr))
            if (uint32_t link = records.LinkValue(2)) headers.push_back(link);
    }
    const ULONGLONG length = file.GetLength();
    for (const FreeList& list : lists) {
        std::set<uint32_t> visited;
        for (uint32_t at = list.head; at != 0;) {
            if (!visited.insert(at).second) DBFile::ThrowDamaged(file, list.table, at, "free list loops");
            if (uint64_t{at} + 4 > length) DBFile::ThrowDamaged(file, list.table, at, "free list leaves the file");
            // The first range that starts past the block; the one before it is the only candidate.
            auto next = used.upper_bound(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{at} + list.blockSize - 1, UINT32_MAX)));
            if (next != used.begin() && std::prev(next)->second.end > at) {
                std::string reason = "free list points into a header or block in use by table " +
                                     std::to_string(std::prev(next)->second.table);
                DBFile::ThrowDamaged(file, list.table, at, reason.c_str());
            }
            uint8_t link[4];
            file.Seek(at, CFile::begin);
            file.Read(link, sizeof link);
            at = oldformat::LoadBE32(link);
        }
    }
    file.SeekToBegin();
}
