#include "closing/row_copy.h"

#include "common/codepage.h"

#include <cctype>
#include <pqxx/tablewriter>

#include <string>
#include <vector>

namespace {

std::string Lower(const char* name) {
    std::string out = name;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

void CopyTableRows(pqxx::transaction_base& source, pqxx::transaction_base& target, const char* table,
                   const char* condition, const char* targetTable) {
    if (!table || !condition) throw -1;
    const std::string name = Lower(table);
    std::string nameLiteral = name;
    SqlQuote(nameLiteral, true);
    // The catalogue directly: the information schema costs tens of milliseconds per table.
    const pqxx::result columns = source.exec(
        "SELECT a.attname AS column_name FROM pg_attribute a JOIN pg_class c ON c.oid=a.attrelid JOIN pg_namespace n "
        "ON n.oid=c.relnamespace WHERE n.nspname='public' AND c.relname=" + nameLiteral +
        " AND a.attnum>0 AND NOT a.attisdropped ORDER BY a.attnum;");
    // An unknown table leaves the list empty and the SELECT below is refused, as it should be.
    std::string list;
    std::vector<std::string> quoted;
    for (const auto& row : columns) {
        quoted.push_back(SqlQuoteIdent(row["column_name"].c_str()));
        list += (list.empty() ? "" : ",") + quoted.back();
    }
    // The rows stream from one server's COPY into the other's in the COPY text form, so every
    // value (NULL included) arrives exactly as stored, without a statement per row.
    pqxx::stream_from from(source, "(SELECT " + list + " FROM " + SqlQuoteIdent(name) + " WHERE " + condition + ")");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    pqxx::tablewriter to(target, SqlQuoteIdent(targetTable ? Lower(targetTable) : name), quoted.begin(), quoted.end());
#pragma GCC diagnostic pop
    std::string line;
    while (from.get_raw_line(line)) to.write_raw_line(line);
    from.complete();
    to.complete();
}

void CopyPStr(const unsigned char* source, unsigned char* dest) {
    dest[0] = 0;
    while (dest[0] < source[0]) {
        dest[dest[0] + 1] = source[dest[0] + 1];
        ++dest[0];
    }
}

void CopyPStrPart(const unsigned char* source, int16_t start, int16_t count, unsigned char* dest) {
    dest[0] = 0;
    if (start < 1 || count <= 0 || start > source[0]) return;
    for (int i = start; i < start + count && i <= source[0]; ++i) dest[++dest[0]] = source[i];
}
