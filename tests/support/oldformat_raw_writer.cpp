/*
 * Builds a container image byte by byte, without the record-table layer, so tests can compare or
 * damage it at known places. Records from the builder are sorted by key in memory form, turned
 * into big-endian disk form and laid out as a table header followed by its blocks. The directory
 * sits at offset 0 but is filled last, once the header offset of every table is known.
 * RawContainer keeps those offsets, which FieldOffset and AppendFreeBlocks then use.
 */
#include "tests/support/oldformat_raw_writer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

// The ten bytes are the table id (2), the offset of the first block (4) and the head of the
// free-block list (4), all big-endian; an offset of 0 means none.
constexpr uint32_t kHeader = 10;
constexpr int16_t kDirectory = 1;

// Stores the high byte first; the caller must have made room for four bytes at the offset.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24); b[at + 1] = uint8_t(v >> 16); b[at + 2] = uint8_t(v >> 8); b[at + 3] = uint8_t(v);
}

// Windows-1251 -> Mac OS Cyrillic for the letters; ASCII stays.
uint8_t MacByte(uint8_t c) {
    // Capitals move down by 0x40, so 0xC0 becomes 0x80, while small letters except the last keep
    // their byte. Other bytes from 0x80 to 0xBF throw, so a test cannot silently get a wrong
    // character.
    if (c < 0x80) return c;
    if (c >= 0xC0 && c <= 0xDF) return static_cast<uint8_t>(c - 0x40);  // А-Я
    if (c >= 0xE0 && c <= 0xFE) return c;                               // а-ю
    if (c == 0xFF) return 0xDF;                                         // я
    throw std::invalid_argument("the raw writer knows no Mac OS Cyrillic byte for this character");
}

// One record, memory form -> disk form, field by field.
std::vector<uint8_t> DiskForm(const RecordLayout& layout, const uint8_t* memory) {
    std::vector<uint8_t> disk(memory, memory + layout.recordSize);
    for (const FieldDescriptor& f : layout.fields) {
        uint8_t* p = disk.data() + f.offset;
        switch (f.type) {
            case kFieldPString:
                // p[0] is the length and stays as it is. The bound stops a length larger than the
                // field from reaching into the next one; bytes after the text are not converted.
                for (int i = 1; i <= std::min<int>(p[0], f.size - 1); ++i) p[i] = MacByte(p[i]);
                break;
            case kFieldLink: case kFieldLong: case kFieldULong: case kFieldDate:
            case kFieldShort: case kFieldUShort: case kFieldDouble:
                // Reverses the little-endian bytes of memory into the big-endian order of the
                // disk.
                std::reverse(p, p + f.size);
                break;
            default:
                break;
        }
    }
    return disk;
}

}  // namespace

uint32_t RawContainer::FieldOffset(int16_t table, size_t record, const std::string& field) const {
    const RawTable& t = tables.at(table);
    const int n = t.layout->FindField(field);
    // Fields are numbered from 1, so 0 means not found.
    if (n == 0) throw std::invalid_argument("no field " + field);
    // The record index follows key order, not the order of Add. With 4 records per block, record 5
    // is in block 1 at slot 1, after the 8 bytes of next-block offset and record count.
    return t.blocks.at(record / t.perBlock) + 8 + static_cast<uint32_t>(record % t.perBlock) * t.layout->recordSize +
           static_cast<uint32_t>(t.layout->Field(n).offset);
}

void RawContainer::PutBE32(uint32_t at, uint32_t value) { Put32(bytes, at, value); }

void RawContainer::Save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void RawContainer::AppendFreeBlocks(int16_t table, size_t n) {
    const RawTable& t = tables.at(table);
    // Must match the block size used when the tables are placed.
    const uint32_t blockSize = 8 + t.perBlock * t.recordSize;
    for (size_t i = 0; i < n; ++i) {
        const auto at = static_cast<uint32_t>(bytes.size());
        // The filler makes leftover content easy to tell from zeroed space.
        bytes.resize(bytes.size() + blockSize, 0xEE);
        // Pushed on the list as the engine frees a block: the old head goes into its first bytes.
        Put32(bytes, at, (uint32_t{bytes[t.header + 6]} << 24) | (uint32_t{bytes[t.header + 7]} << 16) |
                             (uint32_t{bytes[t.header + 8]} << 8) | bytes[t.header + 9]);
        // Done after the old head is saved in the block. Two blocks added to an empty list leave
        // the second as head, pointing to the first, which points to 0.
        Put32(bytes, t.header + 6, at);
    }
}

RawContainer WriteRawContainer(const OldFormatBuilder& builder, const std::vector<ForeignTable>& foreign) {
    // Records per table, in memory form, sorted by the table's key.
    std::map<int16_t, std::vector<std::vector<uint8_t>>> byTable;
    for (const auto& [id, rec] : builder.Records()) byTable[id].emplace_back(rec.Data(), rec.Data() + rec.Size());

    struct Table {
        int16_t id;
        std::string name;
        uint32_t perBlock;
        std::shared_ptr<RecordLayout> layout;  // null for a foreign table
        uint32_t recordSize;
        std::vector<std::vector<uint8_t>> disk;  // records in disk form, in key order
    };
    std::vector<Table> tables;
    for (auto& [id, records] : byTable) {
        const FileDescriptor d = LoadFileDescriptor(id);
        Table t{id, d.name, static_cast<uint32_t>(d.recordsPerBlock), LoadRecordLayout(d.recId), 0, {}};
        t.recordSize = t.layout->recordSize;
        std::shared_ptr<KeyLayout> key = LoadKeyLayout(d.keyId, *t.layout);
        // Compares key parts in turn on the memory form, before conversion, because the comparison
        // functions expect that form. The stable sort keeps records with equal keys in Add order.
        std::stable_sort(records.begin(), records.end(), [&key](const auto& a, const auto& b) {
            for (const KeyPart& part : key->parts) {
                int16_t c = part.compare(a.data() + part.offset, b.data() + part.offset);
                if (c != 0) return c < 0;
            }
            return false;
        });
        for (const auto& r : records) t.disk.push_back(DiskForm(*t.layout, r.data()));
        tables.push_back(std::move(t));
    }
    for (const ForeignTable& f : foreign) {
        Table t{f.id, f.name, f.perBlock, nullptr, f.recordSize, {}};
        for (uint32_t i = 0; i < f.records; ++i) {
            std::vector<uint8_t> r(f.recordSize);
            // A predictable pattern modulo 256: record 0 starts 0, 1, 2 and record 1 starts 7, 8,
            // 9. It goes in unconverted, as there is no layout for it.
            for (uint32_t j = 0; j < f.recordSize; ++j) r[j] = static_cast<uint8_t>(i * 7 + j);
            t.disk.push_back(std::move(r));
        }
        tables.push_back(std::move(t));
    }
    // The directory lists the tables by name (a counted-string key: empty first, then bytes
    // unsigned, a shorter prefix first).
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) {
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) { return static_cast<uint8_t>(x) < static_cast<uint8_t>(y); });
    });

    RawContainer out;
    auto place = [&out](int16_t id, uint32_t perBlock, uint32_t size, const std::shared_ptr<RecordLayout>& layout,
                        const std::vector<std::vector<uint8_t>>& records, uint32_t header) {
        RawTable& t = out.tables[id];
        t = RawTable();
        t.header = header;
        t.perBlock = perBlock;
        t.recordSize = size;
        t.layout = layout;
        const uint32_t blockSize = 8 + t.perBlock * size;
        // Rounds up: 9 records at 4 per block take 3 blocks. With no records there are no blocks,
        // and the first-block offset stays 0.
        const size_t blocks = (records.size() + t.perBlock - 1) / t.perBlock;
        // Only ever grows the image; the directory is placed last at offset 0, and a plain resize
        // would cut off the tables behind it.
        out.bytes.resize(std::max(out.bytes.size(), header + kHeader + blocks * blockSize), 0);
        out.bytes[header] = uint8_t(uint16_t(id) >> 8);
        out.bytes[header + 1] = uint8_t(id);
        for (size_t b = 0; b < blocks; ++b) {
            const uint32_t at = header + kHeader + static_cast<uint32_t>(b) * blockSize;
            t.blocks.push_back(at);
            if (b == 0) Put32(out.bytes, header + 2, at);
            const size_t first = b * t.perBlock;
            const size_t count = std::min<size_t>(t.perBlock, records.size() - first);
            // Blocks of a table lie one after another, so the next offset is one block further,
            // and the last block ends the chain with 0.
            Put32(out.bytes, at, b + 1 < blocks ? at + blockSize : 0);
            Put32(out.bytes, at + 4, static_cast<uint32_t>(count));
            for (size_t i = 0; i < count; ++i)
                std::copy(records[first + i].begin(), records[first + i].end(), out.bytes.begin() + at + 8 + static_cast<long>(i * size));
        }
    };

    // The directory comes first; its size is known before the tables are placed.
    const FileDescriptor dd = LoadFileDescriptor(kDirectory);
    std::shared_ptr<RecordLayout> dl = LoadRecordLayout(dd.recId);
    const size_t perBlock = static_cast<size_t>(dd.recordsPerBlock);
    // Reserves the directory's header and whole blocks, so the first table starts right behind
    // them.
    out.bytes.resize(kHeader + (tables.size() + perBlock - 1) / perBlock * (8 + perBlock * dl->recordSize), 0);
    std::vector<std::vector<uint8_t>> entries(tables.size(), std::vector<uint8_t>(dl->recordSize, 0));
    for (size_t i = 0; i < tables.size(); ++i) {
        const uint32_t header = static_cast<uint32_t>(out.bytes.size());
        place(tables[i].id, tables[i].perBlock, tables[i].recordSize, tables[i].layout, tables[i].disk, header);
        // Set after the call, since place resets the table's entry.
        out.tables[tables[i].id].directoryEntry = i;
        std::vector<uint8_t>& e = entries[i];
        const FieldDescriptor& name = dl->Field(1);
        const FieldDescriptor& link = dl->Field(2);
        // One byte of the field is taken by the length, so a longer name is cut to size - 1.
        const size_t length = std::min<size_t>(tables[i].name.size(), static_cast<size_t>(name.size - 1));
        e[name.offset] = static_cast<uint8_t>(length);
        std::copy_n(tables[i].name.begin(), length, e.begin() + name.offset + 1);
        // Copied in the machine's byte order because DiskForm reverses it just below; writing it
        // big-endian here would turn it back.
        std::copy_n(reinterpret_cast<const uint8_t*>(&header), 4, e.begin() + link.offset);  // memory form
        e = DiskForm(*dl, e.data());
    }
    place(kDirectory, static_cast<uint32_t>(perBlock), dl->recordSize, dl, entries, 0);
    return out;
}

}  // namespace testsupport
