// The rules of an old-format container, checked on its bytes by code of the test tree alone
// (it shares nothing with the record engine or its whole-container check but the table
// catalogue), so a test can tell for any file, damaged or not, whether a reader must refuse it
// and, when not, which records it must read. The rules:
//  - the directory (table 1) is at 0; its entries are unique and ascend by name;
//  - an entry whose name the catalogue gives a table id leads to a header carrying that id; an
//    entry whose name the catalogue lacks leads to a header whose id it lacks too (such a table
//    is not read; only its header and its blocks' first 8 bytes take up room);
//  - index links (the link field of an index table) lead to headers carrying the key lists' id;
//  - every block of a record file is inside the file as far as its records go, holds 1 to
//    records-per-block records, and the keys of the chain ascend without repeating;
//  - every free block lies inside the file whole;
//  - headers (10 bytes), blocks (8 + records per block x record size, cut at the end of the
//    file) and free blocks take up room that nothing else takes;
//  - an index table the directory lists lists every record of its table once, under the
//    record's value of the indexed field, and nothing else;
//  - room that nothing reachable takes holds no header of a catalogued table with a first
//    block (count possible) in free room, no block (count possible, records in free room)
//    whose link leads to a block of a catalogued chain, and, where free room begins right
//    behind a catalogued structure, nothing that reads as a block of a listed table with keys
//    ascending from behind its last record and a link to nothing or to free room. Emptied key
//    lists (a key list's header without blocks, and its free blocks) are taken first, as they
//    come in the file.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Where the structure of a sound file lies, for tests that damage it.
struct ContainerMap {
    std::vector<uint32_t> headers;       // every record-file header (directory, tables, key lists, foreign ones)
    std::vector<uint32_t> blocks;        // every block in use (foreign tables' included)
    std::vector<int16_t> blockTables;    // the table of each of them (its header's id)
    std::vector<uint32_t> freeBlocks;    // every free block
    std::vector<uint32_t> entries;       // each directory record (32-byte name, then the 4-byte header position)
    std::vector<uint32_t> indexLinks;    // each index record's link field
    // Per record of each catalogued record file: its position and its record layout's table id.
    struct Record {
        uint32_t at;
        int16_t table;
    };
    std::vector<Record> records;
};

struct ContainerVerdict {
    bool sound = false;
    std::string broken;  // the first rule found broken
    // Sound files: the records of every catalogued table the directory lists, in key order,
    // in memory form (numbers little-endian, texts Windows-1251 with the length clipped to the
    // field), as a reader must hand them out.
    std::map<int16_t, std::vector<std::vector<uint8_t>>> tables;
    ContainerMap map;
};

ContainerVerdict JudgeContainer(const std::vector<uint8_t>& bytes);

}  // namespace testsupport
