#include "closing/row_copy.h"

#include "common/codepage.h"

#include <cctype>
#include <string>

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
    const pqxx::result columns = source.exec(
        "SELECT column_name FROM information_schema.columns WHERE table_schema='public' AND table_name=" +
        nameLiteral + " ORDER BY ordinal_position;");
    // An unknown table leaves the list empty and the SELECT below is refused, as it should be.
    std::string list;
    for (const auto& row : columns) {
        if (!list.empty()) list += ',';
        list += SqlQuoteIdent(row["column_name"].c_str());
    }
    const pqxx::result rows =
        source.exec("SELECT " + list + " FROM " + SqlQuoteIdent(name) + " WHERE " + condition + ";");
    // Many rows per statement: one round trip per batch instead of one per row.
    constexpr size_t kBatchBytes = 1 << 20;
    const std::string head =
        "INSERT INTO " + SqlQuoteIdent(targetTable ? Lower(targetTable) : name) + " (" + list + ") VALUES ";
    std::string sql;
    for (const auto& row : rows) {
        sql += sql.empty() ? head + "(" : ",(";
        for (pqxx::row::size_type i = 0; i < row.size(); ++i) {
            if (i) sql += ',';
            if (row[i].is_null()) {
                sql += "NULL";
            } else {
                std::string value(row[i].c_str(), row[i].size());
                sql += SqlQuote(value, true);
            }
        }
        sql += ')';
        if (sql.size() >= kBatchBytes) {
            target.exec(sql);
            sql.clear();
        }
    }
    if (!sql.empty()) target.exec(sql);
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
