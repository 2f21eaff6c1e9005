/*
 * Judges a container by walking everything reachable from the directory at position 0 and claiming
 * each byte range it meets, so that overlaps show up as a second claim on the same room. The chain
 * walk turns records into memory form and checks their order. Index records add their key lists to
 * the list of files still to walk. Free lists, index contents and the leftover room come
 * afterwards, in that order, because the last check reads whatever is still unclaimed as
 * unreachable. The first broken rule throws and ends the judgement, and the entry function turns
 * that into the verdict.
 */
#include "tests/support/oldformat_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

#include "oldformat/layout.h"
#include "platform/win/exception.h"

namespace testsupport {

namespace {

// Carries a broken rule up to JudgeContainer, which catches this type alone, so any other
// exception reaches the test as an error and does not pass for a verdict on the file.
struct Broken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The number is mostly a file position in decimal; the index checks pass the index table's id
// instead.
[[noreturn]] void Fail(const std::string& rule, uint64_t at) { throw Broken(rule + " at " + std::to_string(at)); }

// Mac OS Cyrillic -> Windows-1251 as the old program generation maps it.
uint8_t WinOf(uint8_t mac) {
    // Indexed by the byte minus 0xA0, so it must keep exactly 64 entries to cover 0xA0 to 0xDF.
    static const uint8_t kFromA0[64] = {
        0x86, 0xB0, 0x63, 0x4C, 0xA7, 0x95, 0xB6, 0xB2, 0xAE, 0xA9, 0x99, 0x8E, 0x9E, 0xAD, 0x81, 0x83,
        0x88, 0xB1, 0x3C, 0x3E, 0xB3, 0xB5, 0x98, 0xA3, 0xAA, 0xBA, 0xAF, 0xBF, 0x8A, 0x9A, 0x8C, 0x9C,
        0xBC, 0xBD, 0xAC, 0x56, 0x66, 0x7E, 0x5F, 0xAB, 0xBB, 0x85, 0xA0, 0x80, 0x90, 0x8D, 0x9D, 0xBE,
        0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0x2F, 0x84, 0xA1, 0xA2, 0x8F, 0x9F, 0xB9, 0xA8, 0xB8, 0xFF,
    };
    // A plain shift: 0x80 becomes 0xC0 and 0x9F becomes 0xDF.
    if (mac >= 0x80 && mac <= 0x9F) return static_cast<uint8_t>(mac + 0x40);
    if (mac >= 0xA0 && mac <= 0xDF) return kFromA0[mac - 0xA0];
    // Bytes below 0x80 and from 0xE0 up stand for themselves.
    return mac;
}

// What the catalogue says of a table: all this file takes from the engine's side.
struct Geometry {
    // A full block takes 8 + perBlock * recordSize bytes: with 10 records of 36 bytes, 368.
    uint32_t perBlock = 0;
    uint32_t recordSize = 0;
    std::vector<FieldDescriptor> fields;
    std::vector<size_t> key;  // field indices, most significant first
    bool index = false;       // field 2 links to key lists
    int16_t keyListId = 0;
    std::vector<std::pair<size_t, int16_t>> indexes;  // indexed field, index table
};

// Null means the catalogue lacks the id. That answer is cached as well, so probing the same
// unknown id again costs only a lookup. The returned pointer stays valid while the cache grows,
// since the map owns each Geometry through a unique_ptr.
const Geometry* GeometryOf(int16_t id) {
    static std::map<int16_t, std::unique_ptr<Geometry>> cache;
    auto found = cache.find(id);
    if (found != cache.end()) return found->second.get();
    std::unique_ptr<Geometry> g;
    try {
        const FileDescriptor d = LoadFileDescriptor(id);
        std::unique_ptr<RecordLayout> layout = LoadRecordLayout(d.recId);
        std::unique_ptr<KeyLayout> key = LoadKeyLayout(d.keyId, *layout);
        g = std::make_unique<Geometry>();
        g->perBlock = static_cast<uint32_t>(d.recordsPerBlock);
        g->recordSize = layout->recordSize;
        g->fields = layout->fields;
        // The catalogue counts fields from 1, the fields vector from 0.
        for (const KeyPart& p : key->parts) g->key.push_back(static_cast<size_t>(p.field - 1));
        // An index table is recognised by its second field being a link; the link's subFile gives
        // the id that its key lists' headers must carry.
        g->index = g->fields.size() >= 2 && g->fields[1].type == kFieldLink;
        g->keyListId = g->index ? g->fields[1].subFile : 0;
        if (d.indxId != 0)
            if (std::unique_ptr<IndexList> list = LoadIndexList(d.indxId))
                for (const IndexEntry& e : *list) g->indexes.emplace_back(static_cast<size_t>(e.field - 1), e.indexTable);
    } catch (const CMemoryException&) {
        // A load can throw after g was created, so the half-filled geometry is dropped and the id
        // counts as unknown.
        g.reset();
    }
    return cache.emplace(id, std::move(g)).first->second.get();
}

// Returns 0 for a name the catalogue lacks. Names must match byte for byte, in the encoding that
// MemoryForm produces.
int16_t IdOfName(const std::string& name) {
    static const std::map<std::string, int16_t> byName = [] {
        std::map<std::string, int16_t> m;
        for (int16_t id : CatalogueTableIds()) m.emplace(LoadFileDescriptor(id).name, id);
        return m;
    }();
    auto it = byName.find(name);
    return it == byName.end() ? 0 : it->second;
}

// True when some index table of the catalogue links to key lists of this id. Such files hang off
// index records, so they are handled apart from ordinary tables.
bool KeyListId(int16_t id) {
    static const std::set<int16_t> ids = [] {
        std::set<int16_t> out;
        for (int16_t t : CatalogueTableIds())
            if (const Geometry* g = GeometryOf(t))
                if (g->index) out.insert(g->keyListId);
        return out;
    }();
    return ids.count(id) != 0;
}

// Keeps references to the bytes and the verdict, so both must outlive it. The claimed room and the
// collected index entries pile up during Run, so one object judges one file, once.
class Judge {
public:
    explicit Judge(const std::vector<uint8_t>& bytes, ContainerVerdict& verdict) : m_b(bytes), m_v(verdict) {}
    void Run();

private:
    uint64_t Size() const { return m_b.size(); }
    // Big-endian: 00 00 01 0A reads as 266. Positions are 64-bit here so that adding 4 to a
    // position near the 32-bit limit cannot wrap round and pass the bounds check.
    uint32_t U32(uint64_t at) const {
        if (at + 4 > Size()) Fail("a 32-bit field past the end", at);
        return (uint32_t{m_b[at]} << 24) | (uint32_t{m_b[at + 1]} << 16) | (uint32_t{m_b[at + 2]} << 8) | m_b[at + 3];
    }
    uint16_t U16(uint64_t at) const {
        if (at + 2 > Size()) Fail("a 16-bit field past the end", at);
        return static_cast<uint16_t>((m_b[at] << 8) | m_b[at + 1]);
    }
    // Ranges are half-open. Since claimed ranges never overlap, looking at the nearest neighbour
    // on each side is enough. With 0 to 10 claimed, 10 to 20 is free, but 9 to 12 is not, because
    // the earlier range ends at 10.
    bool Free(uint64_t from, uint64_t to) const {
        auto next = m_room.lower_bound(from);
        if (next != m_room.end() && next->first < to) return false;
        if (next != m_room.begin() && std::prev(next)->second > from) return false;
        return true;
    }
    // The only place that adds to m_room, which keeps its ranges disjoint, as Free relies on.
    void Take(uint64_t from, uint64_t to, const char* what) {
        if (!Free(from, to)) Fail(std::string(what) + " takes up room in use", from);
        m_room[from] = to;
    }
    // The index tables against their tables, then the room nothing reachable takes.
    void IndexesAgree();
    void RoomNothingReaches();
    // Needs a record in memory form, where a string's length already fits its field. Bytes behind
    // the text are zeroed so that leftovers there don't make two equal texts differ when index
    // entries are compared.
    std::vector<uint8_t> Value(const FieldDescriptor& f, const std::vector<uint8_t>& memory) const {
        std::vector<uint8_t> v(memory.begin() + f.offset, memory.begin() + f.offset + f.size);
        if (f.type == kFieldPString) std::fill(v.begin() + 1 + v[0], v.end(), 0);
        return v;
    }
    std::vector<uint8_t> MemoryForm(const Geometry& g, uint64_t at) const;
    int CompareKeys(const Geometry& g, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const;
    // The records of the record file at header, checked as the rules say.
    std::vector<std::vector<uint8_t>> Chain(uint32_t header, const Geometry& g, std::vector<uint32_t>* positions);
    void FreeList(uint32_t header, const Geometry& g);

    const std::vector<uint8_t>& m_b;
    ContainerVerdict& m_v;
    std::map<uint64_t, uint64_t> m_room;  // start -> end
    // RoomNothingReaches looks for a cut-off block only at these positions.
    std::set<uint64_t> m_structureEnds;   // of catalogued headers, blocks and free blocks
    // Block position to the id in its chain's header; foreign tables' blocks are left out.
    std::map<uint32_t, int16_t> m_chainBlocks;
    struct Listed {
        int16_t id;
        std::vector<std::vector<uint8_t>> records;
    };
    std::vector<Listed> m_listed;  // the directory, then the tables it lists
    // Per index table: (value, key) of every key its key lists hold.
    std::map<int16_t, std::multiset<std::vector<uint8_t>>> m_indexed;
    std::set<int16_t> m_listedIds;
    // Keeps the previous record alive while RoomNothingReaches decodes the next one.
    std::vector<uint8_t> m_scratch;
};

// The caller must have checked that the whole record lies inside the file; nothing here checks it
// again.
std::vector<uint8_t> Judge::MemoryForm(const Geometry& g, uint64_t at) const {
    std::vector<uint8_t> r(m_b.begin() + static_cast<long>(at), m_b.begin() + static_cast<long>(at + g.recordSize));
    for (const FieldDescriptor& f : g.fields) {
        uint8_t* p = r.data() + f.offset;
        // Type and size must both match before a field is reversed, so a numeric type of an
        // unexpected size keeps its bytes in file order. A 4-byte 00 00 01 0A becomes 0A 01 00 00.
        const bool swapped = ((f.type == kFieldLink || f.type == kFieldLong || f.type == kFieldULong || f.type == kFieldDate) && f.size == 4) ||
                             ((f.type == kFieldShort || f.type == kFieldUShort) && f.size == 2) || (f.type == kFieldDouble && f.size == 8);
        if (swapped) std::reverse(p, p + f.size);
        if (f.type == kFieldPString) {
            // A 32-byte field claiming 200 characters is cut to 31. The loop below, CompareKeys
            // and Value all trust this length to stay inside the field.
            if (p[0] > f.size - 1) p[0] = static_cast<uint8_t>(f.size - 1);
            for (int i = 1; i <= p[0]; ++i) p[i] = WinOf(p[i]);
        }
    }
    return r;
}

// Compares the key fields of two records in memory form, field by field, by each field's type.
int Judge::CompareKeys(const Geometry& g, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
    for (size_t k : g.key) {
        const FieldDescriptor& f = g.fields[k];
        const uint8_t* x = a.data() + f.offset;
        const uint8_t* y = b.data() + f.offset;
        int c = 0;
        if (f.type == kFieldPString) {
            const int lx = x[0], ly = y[0];
            // An empty text sorts before any other, and two empty ones are equal.
            if (lx == 0 || ly == 0) {
                c = (lx > ly) - (lx < ly);
            } else {
                c = std::memcmp(x + 1, y + 1, static_cast<size_t>(std::min(lx, ly)));
                c = (c > 0) - (c < 0);
                // When the shorter text is a prefix of the longer, the lengths decide, read as
                // signed bytes. So 200 counts as -56, and a text of that length sorts before its
                // own 5-character prefix.
                if (c == 0) c = (static_cast<int8_t>(lx) > static_cast<int8_t>(ly)) - (static_cast<int8_t>(lx) < static_cast<int8_t>(ly));
            }
        } else if (f.type == kFieldDouble) {
            double dx, dy;
            std::memcpy(&dx, x, 8);
            std::memcpy(&dy, y, 8);
            // A NaN equals everything, which leaves the decision to the next key field.
            c = std::isnan(dx) || std::isnan(dy) ? 0 : (dx > dy) - (dx < dy);
        } else {
            // Little-endian integers of 1, 2 or 4 bytes; types 11, 13 and 15 are signed.
            int64_t vx = 0, vy = 0;
            for (int i = f.size - 1; i >= 0; --i) {
                vx = (vx << 8) | x[i];
                vy = (vy << 8) | y[i];
            }
            if (f.type == kFieldChar || f.type == kFieldShort || f.type == kFieldLong) {
                // Spreads the sign bit: for a 2-byte field the shift is 48, so 0xFFFE becomes -2.
                // Links, dates and the unsigned types skip this and compare as read.
                const int bits = 64 - 8 * f.size;
                vx = static_cast<int64_t>(static_cast<uint64_t>(vx) << bits) >> bits;
                vy = static_cast<int64_t>(static_cast<uint64_t>(vy) << bits) >> bits;
            }
            c = (vx > vy) - (vx < vy);
        }
        if (c != 0) return c;
    }
    return 0;
}

// The header holds the id at 0 and the first block's position at 2; a block holds the next block's
// position at 0, its record count at 4 and its records from 8. Records come back in chain order,
// and positions, when given, gets one entry for each of them. The walk also claims the blocks and
// notes them in the map.
std::vector<std::vector<uint8_t>> Judge::Chain(uint32_t header, const Geometry& g, std::vector<uint32_t>* positions) {
    std::vector<std::vector<uint8_t>> records;
    std::set<uint32_t> seen;
    const uint64_t blockSize = 8 + uint64_t{g.perBlock} * g.recordSize;
    for (uint32_t at = U32(header + 2); at != 0; at = U32(at)) {
        // Tested before Take, so a loop is reported as a loop and not as room in use.
        if (!seen.insert(at).second) Fail("a block chain loops", at);
        if (at + uint64_t{8} > Size()) Fail("a block past the end", at);
        const uint32_t count = U32(at + 4);
        if (count < 1 || count > g.perBlock) Fail("a block's record count out of range", at);
        if (at + 8 + uint64_t{count} * g.recordSize > Size()) Fail("a block's records past the end", at);
        // The last block of a file may lack its unused tail. A 368-byte block at 1000 with 2
        // records of 36 bytes needs 80 bytes, so in a file of 1200 it is accepted and takes 1000
        // to 1200.
        Take(at, std::min(at + blockSize, Size()), "a block");
        m_v.map.blocks.push_back(at);
        m_v.map.blockTables.push_back(static_cast<int16_t>(U16(header)));
        m_chainBlocks[at] = static_cast<int16_t>(U16(header));
        m_structureEnds.insert(at + blockSize);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t r = at + 8 + i * g.recordSize;
            records.push_back(MemoryForm(g, r));
            // The previous record may belong to the block before, so the order holds across block
            // borders. Equal keys fail too.
            if (records.size() > 1 && CompareKeys(g, records[records.size() - 2], records.back()) >= 0)
                Fail("keys that do not ascend", r);
            if (positions) positions->push_back(r);
        }
    }
    return records;
}

// The list starts at offset 6 of the header. Only the links and the room are checked; whatever
// else a free block holds doesn't matter.
void Judge::FreeList(uint32_t header, const Geometry& g) {
    const uint64_t blockSize = 8 + uint64_t{g.perBlock} * g.recordSize;
    std::set<uint32_t> seen;
    for (uint32_t at = U32(header + 6); at != 0; at = U32(at)) {
        if (!seen.insert(at).second) Fail("a free list loops", at);
        if (at + blockSize > Size()) Fail("a free block past the end", at);
        Take(at, at + blockSize, "a free block");
        m_v.map.freeBlocks.push_back(at);
        m_structureEnds.insert(at + blockSize);
    }
}

// The order of steps matters: all listed headers are claimed before any table's chain is walked,
// so a block lying over a header fails when the block is reached.
void Judge::Run() {
    // A file of no bytes counts as sound and has no tables.
    if (m_b.empty()) return;
    if (U16(0) != 1) Fail("no directory", 0);
    const Geometry& dg = *GeometryOf(1);
    Take(0, 10, "the directory header");
    m_structureEnds.insert(10);
    m_v.map.headers.push_back(0);
    struct Entry {
        std::string name;
        uint32_t header;
    };
    std::vector<Entry> entries;
    std::vector<uint32_t> at;
    const std::vector<std::vector<uint8_t>> directory = Chain(0, dg, &at);
    for (const auto& r : directory) {
        uint32_t header;
        // The link is already little-endian in memory form, so a plain copy gives the number on a
        // little-endian host.
        std::memcpy(&header, r.data() + dg.fields[1].offset, 4);
        entries.push_back({std::string(reinterpret_cast<const char*>(r.data() + 1), r[0]), header});
    }
    m_v.map.entries = at;
    for (const Entry& e : entries) {
        if (e.header + uint64_t{10} > Size()) Fail("a header past the end", e.header);
        // Two entries sharing a header fail here, as does an entry pointing at 0, where the
        // directory's own header lies.
        Take(e.header, e.header + uint64_t{10}, "a header");
        if (GeometryOf(static_cast<int16_t>(U16(e.header)))) m_structureEnds.insert(e.header + uint64_t{10});
        m_v.map.headers.push_back(e.header);
    }
    struct File {
        uint32_t header;
        int16_t id;
        bool listed;
        int16_t indexTable;            // a key list: the index table that links to it
        std::vector<uint8_t> value;    // and the value it lists keys under
    };
    // The directory goes first so that its free list is walked with the others; the main loop
    // starts at 1 because its chain has been read already.
    std::vector<File> files{{0, 1, false, 0, {}}};
    std::vector<uint32_t> foreign;
    for (const Entry& e : entries) {
        const auto id = static_cast<int16_t>(U16(e.header));
        const int16_t named = IdOfName(e.name);
        if (named == 1) Fail("an entry named like the directory", e.header);
        if (named != 0 && id != named) Fail("an entry leading to another table's header", e.header);
        // Past these checks, a name the catalogue lacks comes with an id it lacks, so the table
        // can be treated as foreign.
        if (named == 0 && GeometryOf(id)) Fail("an unknown name leading to a known table's header", e.header);
        if (named != 0) files.push_back({e.header, id, true, 0, {}});
        else foreign.push_back(e.header);
    }
    m_listed.push_back({1, directory});
    // The list grows during the loop: each index table appends the key lists it links to, and they
    // are walked in later rounds.
    for (size_t i = 1; i < files.size(); ++i) {
        // A copy, since the push_back below may move the vector's elements.
        const File f = files[i];
        const Geometry& g = *GeometryOf(f.id);
        std::vector<uint32_t> positions;
        std::vector<std::vector<uint8_t>> records = Chain(f.header, g, &positions);
        if (f.indexTable != 0) {
            const Geometry& k = *GeometryOf(f.id);
            for (const auto& r : records) {
                // An entry is the indexed value followed by the key fields, each at its full field
                // size. IndexesAgree builds its expected entries the same way, so the two can be
                // compared as bytes.
                std::vector<uint8_t> entry = f.value;
                for (size_t part : k.key) {
                    const std::vector<uint8_t> v = Value(k.fields[part], r);
                    entry.insert(entry.end(), v.begin(), v.end());
                }
                m_indexed[f.indexTable].insert(entry);
            }
        }
        // Key lists listed in the directory are still read, but kept out of the index comparison
        // and the search for cut-off blocks.
        if (f.listed && !KeyListId(f.id)) m_listed.push_back({f.id, records});
        if (f.listed) m_listedIds.insert(f.id);
        for (uint32_t p : positions) m_v.map.records.push_back({p, f.id});
        if (g.index) {
            for (size_t r = 0; r < records.size(); ++r) {
                uint32_t link;
                std::memcpy(&link, records[r].data() + g.fields[1].offset, 4);
                m_v.map.indexLinks.push_back(positions[r] + static_cast<uint32_t>(g.fields[1].offset));
                // No key list hangs off this record; its link field is in the map all the same.
                if (link == 0) continue;
                if (link + uint64_t{10} > Size()) Fail("an index link past the end", link);
                // Two index records leading to one key list fail here, on the second claim.
                Take(link, link + uint64_t{10}, "a key list's header");
                m_v.map.headers.push_back(link);
                if (U16(link) != static_cast<uint16_t>(g.keyListId)) Fail("an index link to something but a key list", link);
                m_structureEnds.insert(link + uint64_t{10});
                // Only key lists of a listed index table carry its id; a 0 keeps their keys out of
                // m_indexed.
                files.push_back({link, g.keyListId, false, f.listed ? f.id : static_cast<int16_t>(0), Value(g.fields[0], records[r])});
            }
        }
        // Moves the records away, so it must stay the last use of them.
        if (f.listed) m_v.tables[f.id] = std::move(records);
    }
    for (uint32_t header : foreign) {
        std::set<uint32_t> seen;
        for (uint32_t b = U32(header + 2); b != 0; b = U32(b)) {
            if (!seen.insert(b).second) Fail("a foreign table's chain loops", b);
            if (b + uint64_t{8} > Size()) Fail("a foreign table's block past the end", b);
            // The record size of a foreign table is unknown, so only the link and the count of
            // each block can be claimed.
            Take(b, b + uint64_t{8}, "a foreign table's block");
            m_v.map.blocks.push_back(b);
            m_v.map.blockTables.push_back(static_cast<int16_t>(U16(header)));
        }
    }
    // By now files holds the key lists too, so their free lists are covered. Foreign tables' free
    // lists are not followed.
    for (const File& f : files) FreeList(f.header, *GeometryOf(f.id));
    IndexesAgree();
    RoomNothingReaches();
}

// Rebuilds from each table's records what its index should hold and compares that with what the
// key lists held.
void Judge::IndexesAgree() {
    for (const Listed& table : m_listed) {
        const Geometry& g = *GeometryOf(table.id);
        for (const auto& [field, indexTable] : g.indexes) {
            // An index table the directory doesn't list is not required to exist.
            if (!m_listedIds.count(indexTable)) continue;
            // A multiset, so that a key listed twice under the same value shows up as a
            // difference.
            std::multiset<std::vector<uint8_t>> expected;
            for (const auto& r : table.records) {
                std::vector<uint8_t> entry = Value(g.fields[field], r);
                for (size_t part : g.key) {
                    const std::vector<uint8_t> v = Value(g.fields[part], r);
                    entry.insert(entry.end(), v.begin(), v.end());
                }
                expected.insert(entry);
            }
            // An index without key lists gets an empty set here, which agrees with a table without
            // records and with no other.
            if (expected != m_indexed[indexTable]) Fail("an index that disagrees with its table", static_cast<uint64_t>(indexTable));
        }
    }
    // An index whose table the directory does not list must list nothing.
    for (const auto& [indexTable, entries] : m_indexed) {
        // The lookup above may have created empty sets, and those say nothing against an index.
        if (entries.empty()) continue;
        bool found = false;
        for (const Listed& table : m_listed)
            for (const auto& ix : GeometryOf(table.id)->indexes) found = found || ix.second == indexTable;
        if (!found) Fail("an index of a table the directory lacks", static_cast<uint64_t>(indexTable));
    }
}

// Goes through the unclaimed bytes one position at a time, since a lost structure may begin
// anywhere. Emptied key lists are claimed on the way, which changes what counts as free for the
// positions after them.
void Judge::RoomNothingReaches() {
    auto freeEnd = [&](uint64_t q) {
        auto next = m_room.lower_bound(q);
        return next == m_room.end() ? Size() : next->first;
    };
    for (uint64_t q = 0; q < Size(); ++q) {
        if (!Free(q, q + 1)) continue;
        if (q + 10 <= Size() && Free(q, q + 10)) {
            const auto id = static_cast<int16_t>(U16(q));
            // The directory's id is left out, so a stray 1 in free room isn't probed as a header.
            const Geometry* g = id == 1 ? nullptr : GeometryOf(id);
            if (g) {
                const uint32_t first = U32(q + 2);
                if (first == 0 && KeyListId(id)) {
                    Take(q, q + 10, "an emptied key list");
                    m_structureEnds.insert(q + 10);
                    const uint64_t blockSize = 8 + uint64_t{g->perBlock} * g->recordSize;
                    // Unlike FreeList, a link that doesn't fit just ends the walk. A loop ends it
                    // too, because a block claimed once is no longer free.
                    for (uint32_t b = U32(q + 6); b != 0 && b + blockSize <= Size() && Free(b, b + blockSize); b = U32(b)) {
                        Take(b, b + blockSize, "an emptied key list's block");
                        m_structureEnds.insert(b + blockSize);
                    }
                    // Together with the loop's own step this moves on 10 bytes, to just behind the
                    // header.
                    q += 9;
                    continue;
                }
                if (first != 0 && first + uint64_t{8} <= Size() && Free(first, first + 8)) {
                    const uint32_t count = U32(first + 4);
                    if (count >= 1 && count <= g->perBlock) Fail("a header with records that nothing reaches", q);
                }
            }
        }
        if (q + 8 <= Size() && Free(q, q + 8)) {
            auto owner = m_chainBlocks.find(U32(q));
            if (U32(q) != 0 && owner != m_chainBlocks.end()) {
                const Geometry& g = *GeometryOf(owner->second);
                const uint32_t count = U32(q + 4);
                const uint64_t end = q + 8 + uint64_t{count} * g.recordSize;
                if (count >= 1 && count <= g.perBlock && end <= Size() && Free(q, end)) Fail("a block that links into a chain but nothing reaches", q);
            }
        }
        // Only a spot directly behind claimed room that is also the full end of a catalogued
        // structure qualifies; behind a foreign table's block nothing is tried.
        if (q > 0 && !Free(q - 1, q) && m_structureEnds.count(q) && q + 8 <= Size()) {
            const uint32_t next = U32(q), count = U32(q + 4);
            const bool nextFree = next == 0 || (next + uint64_t{8} <= Size() && Free(next, next + uint64_t{8}));
            for (const Listed& table : m_listed) {
                const Geometry& g = *GeometryOf(table.id);
                // The block must fit whole before the next claimed range or the end of the file.
                // At 500, with 10 records of 36 bytes, the room must be free up to 868.
                if (!nextFree || count < 1 || count > g.perBlock || q + 8 + uint64_t{g.perBlock} * g.recordSize > freeEnd(q)) continue;
                bool ascending = true;
                // A table without records sets no lower bound, so the first record is accepted
                // whatever its key.
                const std::vector<uint8_t>* before = table.records.empty() ? nullptr : &table.records.back();
                std::vector<uint8_t> r;
                for (uint32_t i = 0; i < count && ascending; ++i) {
                    r = MemoryForm(g, q + 8 + uint64_t{i} * g.recordSize);
                    if (before) ascending = CompareKeys(g, *before, r) < 0;
                    // The next round overwrites r, so the record to compare with has to be a copy.
                    m_scratch = r;
                    before = &m_scratch;
                }
                if (ascending) Fail("a block cut off a listed table's chain", q);
            }
        }
    }
}

}  // namespace

ContainerVerdict JudgeContainer(const std::vector<uint8_t>& bytes) {
    ContainerVerdict v;
    try {
        Judge(bytes, v).Run();
        v.sound = true;
    } catch (const Broken& e) {
        // Starts afresh to drop the map and tables gathered before the failure; a refused file's
        // verdict holds just the rule.
        v = ContainerVerdict();
        v.broken = e.what();
    }
    return v;
}

}  // namespace testsupport
