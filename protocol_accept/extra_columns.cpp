// The extra-column pass (step 91): column values the old layouts cannot carry, and the rows of
// the incoming-control journal, applied last so every row they name exists.
//
// A protocol comes from outside, so no text of these records becomes SQL. A record must be
// what the protocol writer produces: a (table, column, value kind) of the shared list with a
// condition that is an AND of `key column = literal` over exactly that table's key, or one
// INSERT of a journal row with literal values. The table, column and key names of the
// statements come from the list and the catalog; every value and literal is a parameter. The
// whole table is read and checked before anything is written; a record outside these forms is
// an UnsafeRecord.
//
// Records that set the same column of the same row are applied once, the last one winning, as
// when they ran one after the other; what remains goes to the server one statement per table
// and set of columns, its rows as arrays.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "common/codepage.h"
#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

namespace {

// A cursor over a record's text; every accepted form is read token by token.
class Scanner {
public:
    explicit Scanner(const std::string& text) : m_text(text) {}
    void SkipBlanks() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
    }
    bool AtEnd() {
        SkipBlanks();
        return m_pos >= m_text.size();
    }
    bool Char(char c) {
        SkipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // A name of ASCII letters, digits and underscores, not starting with a digit.
    bool Name(std::string& out) {
        const char* name;
        size_t length;
        if (!NameAt(name, length)) return false;
        out.assign(name, length);
        return true;
    }
    // The same, left in the text.
    bool NameAt(const char*& name, size_t& length) {
        SkipBlanks();
        size_t end = m_pos;
        while (end < m_text.size() &&
               (std::isalnum(static_cast<unsigned char>(m_text[end])) || m_text[end] == '_') &&
               static_cast<unsigned char>(m_text[end]) < 0x80)
            ++end;
        if (end == m_pos || std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) return false;
        name = m_text.data() + m_pos;
        length = end - m_pos;
        m_pos = end;
        return true;
    }
    bool Word(const char* word) {
        const size_t save = m_pos;
        const char* name;
        size_t length;
        if (NameAt(name, length) && EqualsNoCase(name, length, word)) return true;
        m_pos = save;
        return false;
    }
    // '...' with apostrophes doubled, or a plain decimal number. `null` is set for NULL when
    // allowed.
    bool Literal(std::string& out, bool* null = nullptr) {
        SkipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == '\'') {
            out.clear();
            for (size_t i = m_pos + 1; i < m_text.size(); ++i) {
                if (m_text[i] != '\'') {
                    out += m_text[i];
                    continue;
                }
                if (i + 1 < m_text.size() && m_text[i + 1] == '\'') {
                    out += '\'';
                    ++i;
                    continue;
                }
                m_pos = i + 1;
                if (null) *null = false;
                return true;
            }
            return false;
        }
        if (null && Word("NULL")) {
            out.clear();
            *null = true;
            return true;
        }
        size_t end = m_pos;
        if (end < m_text.size() && m_text[end] == '-') ++end;
        const size_t digits = end;
        while (end < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[end]))) ++end;
        if (end == digits) return false;
        if (end < m_text.size() && m_text[end] == '.') {
            ++end;
            while (end < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[end]))) ++end;
        }
        out.assign(m_text, m_pos, end - m_pos);
        m_pos = end;
        if (null) *null = false;
        return true;
    }

    // Names are ASCII: compared without the locale.
    static bool EqualsNoCase(const char* a, size_t size, const char* b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        size_t i = 0;
        for (; b[i] != '\0'; ++i)
            if (i >= size || lower(a[i]) != lower(b[i])) return false;
        return i == size;
    }

private:
    const std::string& m_text;
    size_t m_pos = 0;
};

// The key literals of a row condition in the table's key order; false when the condition is
// not an AND of `key column = literal` naming every key column once and nothing else.
bool ParseCondition(const std::string& text, const protocol_columns::Table& table, std::vector<std::string>& key) {
    Scanner s(text);
    key.assign(table.key.size(), std::string());
    std::vector<bool> seen(table.key.size(), false);
    std::string literal;
    do {
        const char* name;
        size_t length;
        if (!s.NameAt(name, length) || !s.Char('=') || !s.Literal(literal)) return false;
        size_t i = 0;
        while (i < table.key.size() && !Scanner::EqualsNoCase(name, length, table.key[i])) ++i;
        if (i == table.key.size() || seen[i]) return false;
        seen[i] = true;
        key[i] = literal;
    } while (s.Word("AND"));
    if (!s.AtEnd()) return false;
    for (bool b : seen)
        if (!b) return false;
    return true;
}

// INSERT INTO dnevvhcon [(columns)] VALUES (literals or NULL) [;]
bool ParseCarriedRow(const std::string& text, CarriedRow& row) {
    Scanner s(text);
    if (!s.Word("INSERT") || !s.Word("INTO") || !s.Word(protocol_columns::kStatementTable)) return false;
    if (s.Char('(')) {
        do {
            std::string name;
            if (!s.Name(name)) return false;
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            row.columns.push_back(name);
        } while (s.Char(','));
        if (!s.Char(')')) return false;
    }
    if (!s.Word("VALUES") || !s.Char('(')) return false;
    do {
        std::string value;
        bool null = false;
        if (!s.Literal(value, &null)) return false;
        row.values.push_back(value);
        row.nulls.push_back(null);
    } while (s.Char(','));
    if (!s.Char(')')) return false;
    s.Char(';');
    if (!s.AtEnd()) return false;
    return row.columns.empty() || row.columns.size() == row.values.size();
}

// A text[] literal of the values (nulls[i] gives NULL), sent as one parameter.
std::string ArrayLiteral(const std::vector<const std::string*>& values) {
    std::string out = "{";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        if (!values[i]) {
            out += "NULL";
            continue;
        }
        out += '"';
        for (char c : *values[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

std::string NumberText(double value) {
    std::string out;
    // Small magnitudes keep their digits in exponent form.
    if (value != 0.0 && std::fabs(value) < 1.0) {
        FormatString(out, "%1.14e", value);
    } else {
        // "%f" without the format parser: the same digits, many records.
        char text[400];
        const std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
        if (r.ec == std::errc()) out.assign(text, r.ptr);
        else FormatString(out, "%f", value);
    }
    return out;
}

// The kind of document whose rows a listed table holds, as the result list names it; empty for
// master rows.
std::string DocumentOfTable(const std::string& table) {
    static const std::pair<const char*, const char*> kKinds[] = {
        {"invoice", "Ф-ра продажба"},          {"unpaidinvoices", "Неплатена ф-ра продажба"},
        {"invoiceitem", "Ф-ра продажба"},      {"invoiceserviceitem", "Ф-ра продажба"},
        {"purchase", "Ф-ра покупка"},          {"unpaidpurchases", "Неплатена ф-ра покупка"},
        {"purchaseitem", "Ф-ра покупка"},      {"purchaseserviceitem", "Ф-ра покупка"},
        {"stockreceipt", "Складова р-ка"},     {"stockitem", "Складова р-ка"},
        {"requestitem", "Складово искане"},    {"protocolitem", "Пред. сведение"},
        {"query", "Заявка"},                   {"queryitem", "Заявка"},
        {"queryserviceitem", "Заявка"},        {"dayreport", "Дневен отчет"},
        {"dayreportitem", "Дневен отчет"},     {"dayreportserviceitem", "Дневен отчет"},
        {"actitem", "Акт за брак"}};
    for (const auto& k : kKinds)
        if (table == k.first) return k.second;
    return "";
}

// An extra-column record as messages name it: "Таблица 3050 (...), запис 7: Ф-ра продажба:
// invoice.addtype = 100000, date 2024-03-05 00:00:00, invoicenumber 123, stockcode S1".
std::string ExtraRecordName(const ExtraValue& v) {
    std::string out = TableText(3050) + ", запис " + std::to_string(v.valueKey) + ": ";
    const std::string kind = DocumentOfTable(v.table->name);
    if (!kind.empty()) out += kind + ": ";
    out += std::string(v.table->name) + "." + v.column->name + " = " + v.value;
    for (size_t k = 0; k < v.key.size(); ++k) out += ", " + std::string(v.table->key[k]) + " " + v.key[k];
    return out;
}

// A carried journal row named by its record and the document it belongs to.
std::string CarriedRowName(const CarriedRow& row) {
    std::string out = TableText(3050) + ", запис " + std::to_string(row.recordKey) + ": " +
                      protocol_columns::kStatementTable;
    for (size_t i = 0; i < row.columns.size() && i < row.values.size(); ++i) {
        const std::string& c = row.columns[i];
        if (c == "date" || c == "purchasenumber" || c == "stockcode")
            out += ", " + c + " " + (row.nulls[i] ? std::string("NULL") : row.values[i]);
    }
    return out;
}

// How a key literal of a column type is brought to its one form (see NormaliseLiteral).
enum class LiteralKind { kDate, kInteger, kNumber, kText };

LiteralKind KindOfType(const std::string& type) {
    if (type.rfind("timestamp", 0) == 0 || type == "date") return LiteralKind::kDate;
    if (type == "integer" || type == "smallint" || type == "bigint") return LiteralKind::kInteger;
    if (type == "numeric" || type == "double precision" || type == "real") return LiteralKind::kNumber;
    return LiteralKind::kText;
}

// Whether NormaliseLiteral would give the literal back as it is: texts, and the writer's own
// forms, as nearly every record carries them ("YYYY-MM-DD hh:mm:ss" with its fields in range,
// integers without a plus or zeros in front). False only means "ask NormaliseLiteral".
bool NormalAlready(LiteralKind kind, const std::string& literal) {
    const auto digits = [&](size_t from, size_t count, long low, long high) {
        long value = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (literal[i] < '0' || literal[i] > '9') return false;
            value = value * 10 + (literal[i] - '0');
        }
        return value >= low && value <= high;
    };
    switch (kind) {
        case LiteralKind::kDate:
            return literal.size() == 19 && literal[4] == '-' && literal[7] == '-' && literal[10] == ' ' &&
                   literal[13] == ':' && literal[16] == ':' && digits(0, 4, 0, 9999) && digits(5, 2, 1, 12) &&
                   digits(8, 2, 1, 31) && digits(11, 2, 0, 23) && digits(14, 2, 0, 59) && digits(17, 2, 0, 59);
        case LiteralKind::kInteger: {
            const size_t from = !literal.empty() && literal[0] == '-' ? 1 : 0;
            if (literal.size() == from || literal.size() - from > 18 || !digits(from, literal.size() - from, 0, LONG_MAX))
                return false;
            // "0" but not "-0", and no zero in front of other digits.
            return literal[from] != '0' || (literal.size() == 1);
        }
        case LiteralKind::kNumber: break;
        case LiteralKind::kText: return true;
    }
    return false;
}

}  // namespace

bool NormaliseLiteral(const std::string& type, const std::string& literal, std::string& out) {
    const auto digits = [&](size_t from, size_t count) {
        if (from + count > literal.size()) return -1L;
        long value = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(literal[i]))) return -1L;
            value = value * 10 + (literal[i] - '0');
        }
        return value;
    };
    if (type.rfind("timestamp", 0) == 0 || type == "date") {
        // The writer's own form, "YYYY-MM-DD hh:mm:ss", is its normal form when its fields are
        // in range.
        if (literal.size() == 19 && literal[4] == '-' && literal[7] == '-' && literal[10] == ' ' && literal[13] == ':' &&
            literal[16] == ':') {
            const long month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2), minute = digits(14, 2),
                       second = digits(17, 2);
            if (digits(0, 4) >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 &&
                minute >= 0 && minute <= 59 && second >= 0 && second <= 59) {
                out = literal;
                return true;
            }
        }
        // YYYY-MM-DD[ hh:mm[:ss[.fraction]]]
        const long year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
        if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || literal[4] != '-' || literal[7] != '-')
            return false;
        long hour = 0, minute = 0, second = 0;
        std::string fraction;
        size_t pos = 10;
        if (pos < literal.size()) {
            if (literal[pos] != ' ' && literal[pos] != 'T') return false;
            hour = digits(pos + 1, 2), minute = digits(pos + 4, 2);
            if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || literal[pos + 3] != ':') return false;
            pos += 6;
            if (pos < literal.size()) {
                second = digits(pos + 1, 2);
                if (literal[pos] != ':' || second < 0 || second > 59) return false;
                pos += 3;
                if (pos < literal.size()) {
                    if (literal[pos] != '.' || pos + 1 == literal.size()) return false;
                    fraction = literal.substr(pos + 1);
                    for (char c : fraction)
                        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
                    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
                }
            }
        }
        FormatString(out, "%04ld-%02ld-%02ld %02ld:%02ld:%02ld", year, month, day, hour, minute, second);
        if (!fraction.empty()) out += "." + fraction;
        return true;
    }
    const bool integer = type == "integer" || type == "smallint" || type == "bigint";
    if (integer || type == "numeric" || type == "double precision" || type == "real") {
        size_t pos = 0;
        const bool negative = !literal.empty() && literal[0] == '-';
        if (negative || (!literal.empty() && literal[0] == '+')) ++pos;
        std::string whole, fraction;
        while (pos < literal.size() && std::isdigit(static_cast<unsigned char>(literal[pos]))) whole += literal[pos++];
        if (pos < literal.size() && literal[pos] == '.') {
            ++pos;
            while (pos < literal.size() && std::isdigit(static_cast<unsigned char>(literal[pos]))) fraction += literal[pos++];
        }
        if (pos != literal.size() || (whole.empty() && fraction.empty())) return false;
        whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        if (integer && !fraction.empty()) return false;
        if (whole.empty()) whole = "0";
        out = (negative && (whole != "0" || !fraction.empty()) ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
        return true;
    }
    out = literal;
    return true;
}

std::string Importer::ColumnType(const std::string& table, const std::string& column) const {
    const auto it = m_catalog.find(table);
    if (it != m_catalog.end())
        for (const auto& c : it->second)
            if (c.first == column) return c.second;
    // The server names the missing column when the statement runs.
    return "text";
}

void Importer::ReadExtraColumns() {
    // Every record first, in file order; merged once their keys read alike.
    std::vector<ExtraValue> records;
    {
        // As many as the table holds records, at most: the vector is not moved as it grows.
        size_t count = 0;
        CRecordTable table(m_file, 3050, TableAccess::kReadOnly);
        if (table.HasMainFile())
            for (const BlockEntry& b : table.MainFile().Blocks()) count += b.count;
        records.reserve(count);
    }
    // Fields by number and the list's entries by name, looked up once: the writer sends a
    // record for every carried value, several per item row.
    int fKey = 0, fWhere = 0, fReserved = 0, fKind = 0, fTable = 0, fColumn = 0, fText = 0, fNumber = 0;
    std::unordered_map<std::string, std::pair<const protocol_columns::Table*, const protocol_columns::Column*>> listed;
    std::string tableName, columnName, where, reserved;
    ForEach(3050, [&](Rec& r) {
        if (!fKey) {
            fKey = r.F("key"), fWhere = r.F("strwhere"), fReserved = r.F("reserved"), fKind = r.F("valkind");
            fTable = r.F("tablename"), fColumn = r.F("colname"), fText = r.F("strvalue"), fNumber = r.F("fvalue");
        }
        // The survey's look at the record, told when the survey reaches this table.
        if (!m_extraSurvey.refusal) {
            try {
                SurveyValues(3050, r, &m_extraSurvey.rows);
            } catch (const BadValue&) {
                m_extraSurvey.refusal = std::current_exception();
            }
        }
        const long key = r.L(fKey);
        PStrToUtf8(r.Raw(fWhere), where, false, r.Capacity(fWhere));
        PStrToUtf8(r.Raw(fReserved), reserved, false, r.Capacity(fReserved));
        where += reserved;
        const long kind = r.L(fKind);
        if (kind == protocol_columns::kStatement) {
            CarriedRow row;
            row.recordKey = key;
            if (!ParseCarriedRow(where, row))
                throw UnsafeRecord(key, "изразът не е един ред от дневника на входящия контрол с буквални стойности");
            // The writer carries a journal row once per document of its key: a row it carries
            // twice lands once.
            for (const CarriedRow& earlier : m_carriedRows)
                if (earlier.columns == row.columns && earlier.values == row.values && earlier.nulls == row.nulls) return;
            m_carriedRows.push_back(std::move(row));
            return;
        }
        if (kind != protocol_columns::kText && kind != protocol_columns::kNumber)
            throw UnsafeRecord(key, "непознат вид на стойността " + std::to_string(kind));
        PStrToUtf8(r.Raw(fTable), tableName, false, r.Capacity(fTable));
        PStrToUtf8(r.Raw(fColumn), columnName, false, r.Capacity(fColumn));
        auto found = listed.find(tableName + '\x1f' + columnName);
        if (found == listed.end()) {
            const protocol_columns::Table* table = protocol_columns::FindTable(tableName);
            const protocol_columns::Column* column = table ? protocol_columns::FindColumn(*table, columnName) : nullptr;
            found = listed.emplace(tableName + '\x1f' + columnName, std::make_pair(table, column)).first;
        }
        const protocol_columns::Table* table = found->second.first;
        const protocol_columns::Column* column = found->second.second;
        if (!column || column->kind != kind)
            throw UnsafeRecord(key, "протокол не задава " + tableName + "." + columnName +
                                        (column ? " с такъв вид стойност" : ""));
        ExtraValue v{key, key, table, column, {}, {}};
        if (!ParseCondition(where, *table, v.key)) {
            std::string keyNames;
            for (const char* k : table->key) keyNames += (keyNames.empty() ? "" : ", ") + std::string(k);
            throw UnsafeRecord(key, "условието за реда не е ключът на " + std::string(table->name) + " (" + keyNames +
                                        ") с буквални стойности");
        }
        if (kind == protocol_columns::kText) {
            PStrToUtf8(r.Raw(fText), v.value, false, r.Capacity(fText));
        } else {
            const double number = r.Dbl(fNumber);
            if (!std::isfinite(number)) throw UnsafeRecord(key, "стойността не е крайно число");
            v.value = NumberText(number);
        }
        records.push_back(std::move(v));
    });

    // Column names and types of the tables concerned, to read the key literals and to cast
    // the text parameters.
    std::set<std::string> tables;
    for (const ExtraValue& v : records) tables.insert(v.table->name);
    if (!m_carriedRows.empty()) tables.insert(protocol_columns::kStatementTable);
    if (tables.empty()) return;
    std::vector<std::string> names(tables.begin(), tables.end());
    std::vector<const std::string*> refs;
    for (const std::string& n : names) refs.push_back(&n);
    pqxx::result columns = Params(
        "SELECT c.relname, a.attname, format_type(a.atttypid, NULL) FROM pg_catalog.pg_attribute a "
        "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = 'public' AND c.relname = ANY ($1::text[]) AND a.attnum > 0 AND NOT a.attisdropped "
        "ORDER BY c.relname, a.attnum",
        ArrayLiteral(refs));
    for (const auto& row : columns) m_catalog[row[0].c_str()].emplace_back(row[1].c_str(), row[2].c_str());

    // The key columns' types of each table, looked up once.
    std::map<const protocol_columns::Table*, std::vector<std::string>> keyTypes;
    std::map<const protocol_columns::Table*, std::vector<LiteralKind>> keyKinds;
    // Row and column -> index in records (plus one; 0: free), open addressing: a later
    // record for them replaces the value.
    size_t capacity = 16;
    while (capacity < 2 * records.size()) capacity *= 2;
    std::vector<uint32_t> index(capacity, 0);
    // The first record of each row and column stays where it is, moved down over the records
    // merged into an earlier one.
    size_t kept = 0;
    std::string normal;
    const std::vector<std::string>* lastTypes = nullptr;
    const std::vector<LiteralKind>* lastKinds = nullptr;
    const protocol_columns::Table* lastTable = nullptr;
    for (ExtraValue& v : records) {
        if (v.table != lastTable) {
            std::vector<std::string>& types = keyTypes[v.table];
            std::vector<LiteralKind>& kinds = keyKinds[v.table];
            if (types.empty())
                for (const char* k : v.table->key) {
                    types.push_back(ColumnType(v.table->name, k));
                    kinds.push_back(KindOfType(types.back()));
                }
            lastTable = v.table;
            lastTypes = &types;
            lastKinds = &kinds;
        }
        const std::vector<std::string>& types = *lastTypes;
        uint64_t hash = std::hash<const void*>()(v.table) * 31 + std::hash<const void*>()(v.column);
        for (size_t k = 0; k < v.key.size(); ++k) {
            if (NormalAlready((*lastKinds)[k], v.key[k])) {
                hash = hash * 1000003 ^ std::hash<std::string>()(v.key[k]);
                continue;
            }
            if (!NormaliseLiteral(types[k], v.key[k], normal))
                throw UnsafeRecord(v.recordKey, "стойността '" + v.key[k] + "' на ключа " + v.table->key[k] +
                                                    " не е от типа на колоната (" + types[k] + ")");
            v.key[k].swap(normal);
            hash = hash * 1000003 ^ std::hash<std::string>()(v.key[k]);
        }
        size_t at = hash & (capacity - 1);
        while (index[at] != 0) {
            const ExtraValue& earlier = records[index[at] - 1];
            if (earlier.table == v.table && earlier.column == v.column && earlier.key == v.key) break;
            at = (at + 1) & (capacity - 1);
        }
        if (index[at] == 0) {
            if (&records[kept] != &v) records[kept] = std::move(v);
            index[at] = static_cast<uint32_t>(++kept);
        } else {
            records[index[at] - 1].value = std::move(v.value);
            records[index[at] - 1].valueKey = v.valueKey;
        }
    }
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
    m_extraValues = std::move(records);
    CheckCarriedRows();
}

void Importer::CheckCarriedRows() {
    const auto& journal = m_catalog[protocol_columns::kStatementTable];
    for (CarriedRow& row : m_carriedRows) {
        if (row.columns.empty()) {
            if (row.values.size() > journal.size())
                throw UnsafeRecord(row.recordKey, "редът от дневника има повече стойности, отколкото таблицата колони");
            for (size_t i = 0; i < row.values.size(); ++i) row.columns.push_back(journal[i].first);
            continue;
        }
        std::set<std::string> seen;
        for (const std::string& name : row.columns) {
            bool known = false;
            for (const auto& column : journal) known = known || column.first == name;
            if (!known || !seen.insert(name).second)
                throw UnsafeRecord(row.recordKey, "дневникът няма колона " + name + " или тя е посочена два пъти");
        }
    }
}

// Folding. A row inserted with the value an extra-column record sets for it ends as it would
// after the pass, which runs last, when no statement between its INSERT and the pass reads or
// writes that column of that row: the callers allow only such columns. The row is found by its
// key as inserted: dates and numbers in the forms the key literals were normalised to, texts
// as they are (the file's key fields are shorter than their columns, so the server stores and
// compares them unchanged). A value no row takes here stays with the pass.
void Importer::TakeExtraValues(const protocol_columns::Table& table, const std::vector<std::string>& key,
                               unsigned columns, std::vector<std::pair<size_t, std::string>>& out, bool taken,
                               bool typed) {
    out.clear();
    if (m_oneByOne || m_extraValues.empty() || columns == 0) return;
    std::string rowKey;
    const auto keyOf = [&rowKey](const protocol_columns::Table* t, const std::vector<std::string>& k) {
        rowKey.assign(reinterpret_cast<const char*>(&t), sizeof t);
        for (const std::string& part : k) rowKey.append(1, '\x1f').append(part);
    };
    if (!m_foldIndexed) {
        m_foldIndexed = true;
        m_folded.assign(m_extraValues.size(), 0);
        for (size_t i = 0; i < m_extraValues.size(); ++i) {
            const ExtraValue& v = m_extraValues[i];
            // A text with a NUL cannot be a literal of a statement's text.
            if (v.value.find('\0') != std::string::npos) continue;
            keyOf(v.table, v.key);
            m_foldRows[rowKey].push_back(i);
        }
    }
    keyOf(&table, key);
    const auto found = m_foldRows.find(rowKey);
    if (found == m_foldRows.end()) return;
    for (size_t i : found->second) {
        const ExtraValue& v = m_extraValues[i];
        const size_t column = static_cast<size_t>(v.column - table.columns.data());
        if (column >= 32 || !(columns & (1u << column))) continue;
        std::string sql;
        sql.reserve(v.value.size() + 2);
        sql += '\'';
        for (char c : v.value) {
            if (c == '\'') sql += '\'';
            sql += c;
        }
        sql += '\'';
        // As the pass casts it: a number as a number, a text to the column's type.
        if (typed) sql += "::" + FoldedType(table, *v.column);
        out.emplace_back(column, std::move(sql));
        if (taken) m_folded[i] = 1;
    }
    std::sort(out.begin(), out.end());
}

std::string Importer::FoldedType(const protocol_columns::Table& table, const protocol_columns::Column& column) const {
    return column.kind == protocol_columns::kNumber ? "numeric" : ColumnType(table.name, column.name);
}

unsigned Importer::ListColumns(const char* table, std::initializer_list<const char*> names) {
    const protocol_columns::Table* t = protocol_columns::FindTable(table);
    unsigned bits = 0;
    for (const char* name : names) {
        const protocol_columns::Column* c = t ? protocol_columns::FindColumn(*t, name) : nullptr;
        if (c) bits |= 1u << (c - t->columns.data());
    }
    return bits;
}

void Importer::ExtraColumnPass() {
    Step(91, 3050);

    // The values of each row, then one UPDATE per table and set of columns: a row changes once
    // however many of its columns the file sets. Values and key literals go as text arrays,
    // each cast to the type of the column it meets.
    struct RowValues {
        const ExtraValue* first;
        std::vector<const ExtraValue*> values;
    };
    // Replayed one statement at a time, every value is a statement of its own, so that a
    // refusal names the one record whose value the column does not take.
    std::vector<RowValues> rows;
    rows.reserve(m_extraValues.size());
    std::unordered_map<std::string, size_t> rowIndex;
    std::string rowKey;
    for (const ExtraValue& v : m_extraValues) {
        // Given to its row by the row's INSERT.
        if (!m_folded.empty() && m_folded[static_cast<size_t>(&v - m_extraValues.data())]) continue;
        if (m_oneByOne) {
            rows.push_back(RowValues{&v, {&v}});
            continue;
        }
        rowKey.assign(reinterpret_cast<const char*>(&v.table), sizeof v.table);
        for (const std::string& k : v.key) rowKey.append(1, '\x1f').append(k);
        auto slot = rowIndex.emplace(rowKey, rows.size());
        if (slot.second) rows.push_back(RowValues{&v, {}});
        rows[slot.first->second].values.push_back(&v);
    }
    std::vector<std::vector<const RowValues*>> groups;
    if (m_oneByOne) {
        for (const RowValues& row : rows) groups.push_back({&row});
    } else {
        std::map<std::pair<const void*, std::vector<const void*>>, size_t> groupIndex;
        for (const RowValues& row : rows) {
            std::vector<const void*> columns;
            for (const ExtraValue* v : row.values) columns.push_back(v->column);
            auto slot = groupIndex.emplace(std::make_pair(row.first->table, columns), groups.size());
            if (slot.second) groups.emplace_back();
            groups[slot.first->second].push_back(&row);
        }
    }
    for (const auto& group : groups) {
        const RowValues& sample = *group.front();
        const protocol_columns::Table& t = *sample.first->table;
        const std::string table = t.name;
        const size_t columns = sample.values.size(), keys = t.key.size();
        std::vector<std::vector<const std::string*>> arrays(columns + keys);
        for (const RowValues* row : group) {
            for (size_t c = 0; c < columns; ++c) arrays[c].push_back(&row->values[c]->value);
            for (size_t k = 0; k < keys; ++k) arrays[columns + k].push_back(&row->first->key[k]);
        }
        std::string set, names, from, where;
        for (size_t c = 0; c < columns; ++c) {
            const protocol_columns::Column& column = *sample.values[c]->column;
            // A number reaches the column as a number, as a literal 0.5 would.
            const std::string type =
                column.kind == protocol_columns::kNumber ? "numeric" : ColumnType(table, column.name);
            set += (c ? "," : "") + SqlQuoteIdent(column.name) + " = v.c" + std::to_string(c) + "::" + type;
        }
        for (size_t i = 0; i < columns + keys; ++i) {
            names += (i ? ",c" : "c") + std::to_string(i);
            from += (i ? ",$" : "$") + std::to_string(i + 1) + "::text[]";
        }
        for (size_t k = 0; k < keys; ++k)
            where += (k ? " AND " : "") + SqlQuoteIdent(table) + "." + SqlQuoteIdent(t.key[k]) + " = v.c" +
                     std::to_string(columns + k) + "::" + ColumnType(table, t.key[k]);
        // Document rows only when this run wrote them: the file carries them, but a row it
        // did not insert (an unpaid copy that was there already) keeps its values.
        if (IsDocumentTable(table)) where += Ours(SqlQuoteIdent(table).c_str());
        // A row whose integer columns hold these numbers already would not change: it is left
        // alone (a value the column cannot take is never held, so it is still refused). The
        // replay one statement at a time sends the statement as it always was, for its message.
        bool integers = !m_oneByOne;
        std::string held, values;
        for (size_t c = 0; c < columns; ++c) {
            const protocol_columns::Column& column = *sample.values[c]->column;
            const std::string type = ColumnType(table, column.name);
            integers = integers && column.kind == protocol_columns::kNumber &&
                       (type == "integer" || type == "smallint" || type == "bigint");
            held += (c ? "," : "") + SqlQuoteIdent(table) + "." + SqlQuoteIdent(column.name);
            values += (c ? ",v.c" : "v.c") + std::to_string(c) + "::numeric";
        }
        if (integers) where += " AND ROW(" + held + ") IS DISTINCT FROM ROW(" + values + ")";
        std::vector<std::string> params;
        for (const auto& a : arrays) params.push_back(ArrayLiteral(a));
        ExtraStatement("UPDATE " + SqlQuoteIdent(table) + " SET " + set + " FROM unnest(" + from + ") AS v(" + names +
                           ") WHERE " + where,
                       params, ExtraRecordName(*sample.values.front()));
    }

    // Journal rows: one INSERT per column list.
    std::vector<std::vector<const CarriedRow*>> inserts;
    std::map<std::vector<std::string>, size_t> insertIndex;
    for (const CarriedRow& row : m_carriedRows) {
        if (m_oneByOne) {
            inserts.push_back({&row});
            continue;
        }
        auto slot = insertIndex.emplace(row.columns, inserts.size());
        if (slot.second) inserts.emplace_back();
        inserts[slot.first->second].push_back(&row);
    }
    const std::string journal = protocol_columns::kStatementTable;
    for (const auto& group : inserts) {
        const std::vector<std::string>& columns = group.front()->columns;
        std::vector<std::vector<const std::string*>> arrays(columns.size());
        for (const CarriedRow* row : group)
            for (size_t i = 0; i < columns.size(); ++i) arrays[i].push_back(row->nulls[i] ? nullptr : &row->values[i]);
        std::string list, select, from, names;
        for (size_t i = 0; i < columns.size(); ++i) {
            const std::string c = "c" + std::to_string(i);
            list += (i ? "," : "") + SqlQuoteIdent(columns[i]);
            select += (i ? "," : "") + c + "::" + ColumnType(journal, columns[i]);
            from += (i ? ",$" : "$") + std::to_string(i + 1) + "::text[]";
            names += (i ? "," : "") + c;
        }
        std::vector<std::string> params;
        for (const auto& a : arrays) params.push_back(ArrayLiteral(a));
        ExtraStatement("INSERT INTO " + SqlQuoteIdent(journal) + " (" + list + ") SELECT " + select + " FROM unnest(" +
                           from + ") AS v(" + names + ")",
                       params, CarriedRowName(*group.front()));
    }
}

void Importer::ExtraStatement(const std::string& sql, const std::vector<std::string>& params, const std::string& record) {
    try {
        Params(sql, pqxx::prepare::make_dynamic_params(params));
    } catch (const pqxx::sql_error& e) {
        if (!m_oneByOne) throw BatchFailed{};
        std::string statement = sql;
        for (size_t i = 0; i < params.size(); ++i) statement += "\n$" + std::to_string(i + 1) + " = " + params[i];
        throw RecordFailure(record + ": " + e.what(), statement, e.sqlstate());
    }
}

}  // namespace protocol_accept
