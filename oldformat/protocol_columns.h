// The vocabulary of a protocol file's extra-column records (table 3050): which columns of which
// company tables the protocol writer sets, of what value kind, and which key columns name the
// row. Writer and importer share this one list: the writer may emit only what it holds, and
// the importer accepts nothing else, so a record from the file only ever picks an entry here and
// never brings SQL text of its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace protocol_columns {

// Value kinds of an extra-column record.
constexpr int16_t kText = 0;       // strvalue: a text the column's type reads
constexpr int16_t kNumber = 1;     // fvalue: a number
constexpr int16_t kStatement = 2;  // strwhere + reserved: one row of the incoming-control journal

// The one table a carried statement may insert into.
extern const char kStatementTable[];  // "dnevvhcon"

struct Column {
    const char* name;
    int16_t kind;  // kText or kNumber
};

struct Table {
    const char* name;               // lower case, as the company schema spells it
    std::vector<const char*> key;   // the columns of the row condition, in the writer's order
    std::vector<Column> columns;    // the columns a record may set
};

const std::vector<Table>& Tables();

// The entry of a table (ASCII case ignored); nullptr when the list lacks it.
const Table* FindTable(const std::string& name);
// The entry of a column of a table (ASCII case ignored); nullptr when the list lacks it.
const Column* FindColumn(const Table& table, const std::string& name);
// Whether the writer may set this column with this value kind.
bool IsListed(const std::string& table, const std::string& column, int16_t kind);

}  // namespace protocol_columns
