// The whole-container check for readers that must trust a file they did not write.
#pragma once
#include "platform/win/file.h"

// One read-only pass over a whole old-format container; the conversion and the protocol
// acceptance run it before they read a table. It refuses, with CFileException (invalidFile)
// "damaged file: table T at P: <rule>", the first rule that fails:
//  - the directory is at 0; its entries are unique and in key order;
//  - each entry's header carries the table id that the catalogue gives its name. An entry whose
//    name and header id the catalogue both lack (a table of the previous program generation)
//    is not read: only its header and the heads of its blocks are checked not to overlap
//    anything;
//  - every block of a record file (the directory, each listed table, the key lists its index
//    tables link to) lies inside the file and holds 1 to records-per-block records, whose keys
//    ascend without repeating along the chain;
//  - headers, blocks and free blocks are disjoint: no block in two chains, no chain or free
//    list that loops, no free block in use;
//  - every free block lies inside the file.
// Work and memory are bounded by the file's size: every step claims bytes that no earlier step
// claimed, or the pass stops. Reads the file only; leaves it positioned at its start. An empty
// file holds no tables and passes.
void ValidateContainer(CFile& file);
