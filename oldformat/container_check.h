// Whole-container checks for a reader that must trust a file it only reads.
#pragma once
#include "platform/win/file.h"

// A free list that runs into a header or block in use means the file was damaged where a
// table's records lie, even though a reading pass never takes a free block (the record layer
// checks a free list only when it first takes a block from it). Walks every record file as the
// record layer finds them (the directory, the tables it lists, the key lists their index tables
// link to) and throws CFileException naming the table for a free list that loops, leaves the
// file or points into a header or block in use. Leaves the file positioned at its start.
void CheckFreeLists(CFile& file);
