/*
 * Moves database rows into the fixed-size records of the old protocol format and reports what
 * would not survive the move. Rows come from SectionRows or RowsBy, FillRecord writes them into a
 * record by a field map, CheckRecord compares the source values with what the fields can hold, and
 * Register finds rows that fall on one key. WriteUniAdd carries single column values as separate
 * records. While g_pExportContext is set, the helpers share its open tables, prefetched rows and
 * cached column numbers; without it they query and look up directly.
 */
#include "protocol_create/export_common.h"

#include "common/codepage.h"
#include "common/dates.h"
#include "oldformat/mac_cyrillic.h"
#include "oldformat/protocol_columns.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {
// Windows-1251 text as it reads back from a file, which keeps texts in its own Mac Cyrillic
// tables: a few characters come back as others.
std::string ThroughDisk(std::string cp) {
    // One byte in, one byte out: the length does not change, so a text may be cut to its capacity
    // before this step.
    for (char& c : cp) c = static_cast<char>(MacToWinChar(WinToMacChar(static_cast<unsigned char>(c))));
    return cp;
}
}  // namespace

// The next key for an extra-column record. It is global so that writers using different scopes
// continue one sequence.
int32_t g_nUniAddKey = 0;
ProtocolExportOptions g_protocolExportOptions;
// Null when no shared export is running; the functions below test it and then work without caches,
// prefetched rows or collected problems.
ExportContext* g_pExportContext = nullptr;

// Opens a table on first use and returns the same object until Close. Noting the address of its
// layout is what allows Plan and FieldNumbers to cache by that address.
CRecordTable& ExportContext::Table(int16_t tableId) {
    auto& slot = m_tables[tableId];
    if (!slot) {
        slot = std::make_unique<CRecordTable>(m_file, tableId);
        m_layouts.insert(&slot->GetRecordLayout());
    }
    return *slot;
}

void ExportContext::Close() {
    // The tables are closed while they still exist. The caches go next, since they hold addresses
    // of the tables' layouts, and the table objects are destroyed last.
    for (auto& [id, table] : m_tables) table->Close();
    m_columns.clear();
    // m_last pointed into m_columns, which has just been emptied; clearing the id keeps Columns
    // from returning it.
    m_lastResult = nullptr;
    m_fields.clear();
    m_layouts.clear();
    m_tables.clear();
}

CRecordTable* SharedTable(CFile& file, int16_t tableId) {
    // The context's tables belong to one file. For another file, or without a context, the caller
    // gets null and has to open a table of its own.
    if (!g_pExportContext || &g_pExportContext->File() != &file) return nullptr;
    return &g_pExportContext->Table(tableId);
}

// Gives the current document's rows of a section. If the section was prefetched, sql is not run at
// all, so currentDoc must be set to the right document before the call.
std::vector<pqxx::row> SectionRows(pqxx::transaction_base& tx, const std::string& section, const Statement& sql) {
    if (g_pExportContext) {
        auto it = g_pExportContext->prefetched.find(section);
        if (it != g_pExportContext->prefetched.end()) {
            auto doc = it->second.find(g_pExportContext->currentDoc);
            // A document missing from a prefetched section has no rows there; that is an answer,
            // not a reason to ask the server.
            return doc == it->second.end() ? std::vector<pqxx::row>() : doc->second;
        }
    }
    pqxx::result res = tx.exec(sql.Text());
    // Each pqxx::row keeps its result alive, so the rows may be returned although res ends here.
    return std::vector<pqxx::row>(res.begin(), res.end());
}

// Runs one statement for many keys; it must return the key of each row in a column named zmt_key.
// Rows are appended, so prefetching the same key twice for one section would double its rows.
void PrefetchBy(pqxx::transaction_base& tx, const std::string& section, const std::string& sql,
                const std::set<std::string>& keys) {
    if (!g_pExportContext || keys.empty()) return;
    auto& byKey = g_pExportContext->prefetchedBy[section];
    pqxx::result res = tx.exec(sql);
    for (const auto& row : res) byKey[ColText(row, "zmt_key")].push_back(row);
    // All the keys asked for are noted, also those that got no rows, so that RowsBy can tell "no
    // rows" from "never asked". This comes after the query, so a query that throws marks nothing
    // as known.
    g_pExportContext->prefetchedKeys[section].insert(keys.begin(), keys.end());
}

// Like SectionRows, but by a free key instead of the current document. Only a key noted by
// PrefetchBy is answered from memory; for any other one sql is run.
std::vector<pqxx::row> RowsBy(pqxx::transaction_base& tx, const std::string& section, const std::string& key,
                              const Statement& sql) {
    if (g_pExportContext) {
        auto known = g_pExportContext->prefetchedKeys.find(section);
        if (known != g_pExportContext->prefetchedKeys.end() && known->second.count(key)) {
            const auto& byKey = g_pExportContext->prefetchedBy[section];
            auto rows = byKey.find(key);
            return rows == byKey.end() ? std::vector<pqxx::row>() : rows->second;
        }
    }
    pqxx::result res = tx.exec(sql.Text());
    return std::vector<pqxx::row>(res.begin(), res.end());
}

// The statement must return zmt_doc, the document's index as used in currentDoc. The section's
// entry is made even when no rows come, so SectionRows will not query for it again.
void PrefetchSection(pqxx::transaction_base& tx, const std::string& section, const std::string& sql) {
    if (!g_pExportContext) return;
    auto& byDoc = g_pExportContext->prefetched[section];
    pqxx::result res = tx.exec(sql);
    for (const auto& row : res) byDoc[static_cast<size_t>(ColInt(row, "zmt_doc"))].push_back(row);
}

KeyList::KeyList(std::initializer_list<const char*> types, std::string alias)
    : m_types(types), m_columns(types.size()), m_alias(std::move(alias)) {}

// Adds one row by appending one element to each column's array text, so all the arrays keep the
// same length. A row of the wrong width is refused before anything is appended.
void KeyList::Add(std::initializer_list<std::string> values) {
    if (values.size() != m_types.size()) throw std::logic_error("key list row of the wrong width");
    size_t c = 0;
    for (const std::string& v : values) {
        // Every element in double quotes, its quotes and backslashes escaped: no text reads as
        // NULL, a separator or a nested array.
        std::string& column = m_columns[c++];
        column += m_rows ? ",\"" : "\"";
        for (char ch : v) {
            if (ch == '"' || ch == '\\') column += '\\';
            column += ch;
        }
        column += '"';
    }
    ++m_rows;
}

// Builds a row source out of the collected arrays. With types text and bigint and the rows (A1, 5)
// and (B2, 6) it unnests the arrays {"A1","B2"} and {"5","6"}, which PostgreSQL pairs by position
// into two rows. An empty list gives an empty string, which cannot stand after FROM, so the caller
// must handle that case.
std::string KeyList::From() const {
    if (!m_rows) return std::string();
    std::string from = "unnest(";
    for (size_t c = 0; c < m_types.size(); ++c) {
        if (c) from += ',';
        // A second layer of quoting: Add has escaped the elements for the array syntax, and this
        // escapes the finished array for SQL.
        from += Quoted("{" + m_columns[c] + "}");
        from += "::";
        from += m_types[c];
        from += "[]";
    }
    return from + ") AS " + m_alias;
}

std::string DocumentName(DocumentKind kind, const std::string& number, const std::string& date) {
    std::string label = DocumentKindLabel(kind);
    if (label.empty()) label = "документ";
    return label + " № " + number + " от " + date;
}

std::string WholeSecondDate(const std::string& text) {
    // Only a date the format holds is cut to its second; any other stays as the server gave it.
    uint32_t seconds;
    // "2024-03-05 10:20:30.75" becomes "2024-03-05 10:20:30", and a plain "2024-03-05" gets "
    // 00:00:00" added.
    if (!ServerTimeTo1904(text, seconds)) return text;
    SYSTEMTIME st;
    std::string out;
    FormatDate(SecondsToDateRec(seconds, st), "%Y-%m-%d %H:%M:%S", out);
    return out;
}

// Paid and unpaid documents share one label. An unlisted kind gives an empty text, not null, and
// DocumentName then puts a general word in its place.
const char* DocumentKindLabel(DocumentKind k) {
    switch (k) {
        case kind::kEntry: return "Счетоводна статия";
        case kind::kInvoice: case kind::kUnpaidInvoice: return "Фактура продажба";
        case kind::kPurchase: case kind::kUnpaidPurchase: return "Фактура покупка";
        case kind::kStockReceipt: return "Складова разписка";
        case kind::kRequest: return "Складово искане";
        case kind::kTransfer: return "Пред. сведение";
        case kind::kQuery: return "Заявка от клиент";
        case kind::kDayReport: return "Дневен отчет продажби";
        case kind::kBankIncome: return "Постъпления банка";
        case kind::kBankPayment: return "Плащания банка";
        case kind::kPko: return "ПКО в лева";
        case kind::kRko: return "РКО в лева";
        case kind::kAct: return "Акт за брак";
        case kind::kCurrencyIncome: return "Пост. във валута";
        case kind::kCurrencyPayment: return "Плащ. във валута";
        case kind::kOtherCurrencyIncome: return "Др.пост. във валута";
        case kind::kOtherCurrencyPayment: return "Др.плащ. във валута";
        default: return "";
    }
}

// With a context that checks values the problem is noted and the call returns, so one run can
// collect many of them; otherwise it throws and ends the export. Callers must therefore be ready
// to go on after it.
void ValueProblem(const std::string& table, const std::string& column, const std::string& value,
                  const std::string& why) {
    const std::string text = "поле " + table + "." + column + " = " + value + " " + why;
    ExportContext* ctx = g_pExportContext;
    if (ctx && ctx->checkValues) ctx->Problem(text);
    else throw ProtocolRefusal("Протоколът не е създаден: " + text + ".");
}

void WriteUniAdd(CRecordTable& table, CRecord& rec, const char* tableName, const char* colName,
                 const std::string& where, ValKind valkind, const std::string& strvalue, double fvalue) {
    // The importer accepts only the listed columns: a record outside the list would make the
    // whole protocol unacceptable where it arrives.
    if (valkind != kValStatement && !protocol_columns::IsListed(tableName, colName, valkind))
        throw std::logic_error(std::string("extra column not in the protocol's list: ") + tableName + "." + colName);
    // The order must match the enum below. The array has to be static, because FieldNumbers uses
    // its address as a cache key.
    static const char* const kFields[] = {"key", "tablename", "colname", "strwhere", "reserved", "valkind",
                                          "strvalue", "fvalue"};
    enum { kKey, kTableName, kColName, kWhere, kReserved, kValKind, kValue, kNumber, kCount };
    int field[kCount];
    if (g_pExportContext) g_pExportContext->FieldNumbers(rec, kFields, kCount, field);
    else
        for (int i = 0; i < kCount; ++i) field[i] = rec.Field(kFields[i]);
    // The record is reused for one extra column after another; without this a long condition's
    // second part would stay in "reserved" for the next short one.
    rec.Clear();
    rec.SetInt(field[kKey], g_nUniAddKey);
    rec.SetTextUtf8(field[kTableName], tableName);
    rec.SetTextUtf8(field[kColName], colName);
    // Characters count in Windows-1251, one byte each.
    std::string cp = Utf8ToAnsiString(where);
    rec.SetText(field[kWhere], cp.substr(0, 255));
    // A condition of 300 bytes is stored as 255 in strwhere and 45 here. The two fields hold 510
    // bytes together, which is the limit tested below.
    if (cp.size() > 255) rec.SetText(field[kReserved], cp.substr(255, 255));
    rec.SetInt(field[kValKind], valkind);
    rec.SetTextUtf8(field[kValue], strvalue);
    if (g_pExportContext && g_pExportContext->checkKeys) {
        // A condition or statement the receiving side cannot read back as written would name
        // another row, or none.
        if (valkind != kValStatement && (cp.size() > 510 || AnsiToUtf8String(ThroughDisk(cp)) != where))
            g_pExportContext->Problem(std::string("условието на ") + tableName + "." + colName +
                                      " не се побира в стария формат");
        // Unlike the condition, a text value may be cut or altered: that is noted as a change and
        // does not make the document a problem.
        if (valkind == kValText) {
            std::string arriving = ArrivingText(strvalue, 255);
            if (arriving != strvalue) g_pExportContext->Changed(std::string(tableName) + "." + colName, strvalue, arriving);
        }
    }
    rec.SetDouble(field[kNumber], fvalue);
    table.Write(rec.Data());
    // Counted after the write, so a write that throws uses up no key.
    ++g_nUniAddKey;
}

// Writes one extra record for each listed column that is not NULL. All of them carry the same
// condition, which names the row they belong to.
void WriteExtraColumns(CRecordTable& table, CRecord& rec, const pqxx::row& row, const char* tableName,
                       const std::string& where, const ExtraColumn* cols, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        pqxx::field f = Col(row, cols[i].column);
        if (f.is_null()) continue;
        if (cols[i].valkind == kValNumber) {
            const double v = ColDouble(row, cols[i].column);
            // In a checking run ValueProblem returns, and the value is still written below.
            if (!std::isfinite(v)) ValueProblem(tableName, cols[i].column, f.c_str(), "не е крайно число");
            WriteUniAdd(table, rec, tableName, cols[i].column, where, kValNumber, "", v);
        }
        else
            WriteUniAdd(table, rec, tableName, cols[i].column, where, kValText, f.c_str(), 0);
    }
}

namespace {
// The number of a column by PQfnumber's rules, or -1 when the row has none.
long LookUpColumn(const pqxx::row& row, const char* column) {
    // pqxx reports an unknown column by throwing. Turning that into -1 lets a missing column be
    // cached like a found one.
    try {
        return static_cast<long>(row.column_number(column));
    } catch (const pqxx::argument_error&) {
        return -1;
    }
}
}  // namespace

// Finds the cached lookups that belong to the row's result. It reads the first column, so the row
// must have one; both callers test for an empty row beforehand.
ExportContext::ResultColumns& ExportContext::Columns(const pqxx::row& row) {
    // The first column's name lies in the result's own memory: while a row of the result is
    // kept here, no other result has it.
    const char* id = row[pqxx::row::size_type{0}].name();
    // Rows of one result are mostly handled in a run, so the last entry is tried before the map.
    if (id == m_lastResult) return *m_last;
    auto it = m_columns.find(id);
    if (it == m_columns.end()) {
        // Results read per document would otherwise pile up for the whole write.
        if (m_columns.size() >= 256) m_columns.clear();
        it = m_columns.emplace(id, ResultColumns{row, {}, {}}).first;
    }
    // The clear above may have removed the entry m_last pointed to, so the pair is set anew before
    // returning.
    m_lastResult = id;
    m_last = &it->second;
    return it->second;
}

// Caches by the address of the column name, which spares a text search when the same literal is
// used row after row. A result of -1 is cached too.
long ExportContext::ColumnNumber(const pqxx::row& row, const char* column) {
    if (row.empty()) return LookUpColumn(row, column);
    auto& numbers = Columns(row).numbers;
    auto it = numbers.find(column);
    // The same address may hold another name by now.
    if (it != numbers.end() && it->second.name == column) return it->second.number;
    const long n = LookUpColumn(row, column);
    numbers[column] = Known{column, n};
    return n;
}

// Works out once per result which record field and which column each map entry means. Null tells
// the caller to resolve the entries itself. The pointer is good only until Columns drops its
// cache, so use it for the row at hand and do not keep it.
const ExportContext::MapPlan* ExportContext::Plan(const CRecord& rec, const pqxx::row& row, const FieldSource* map,
                                                  size_t count) {
    // A layout of a table open here stays where it is until the write ends.
    if (row.empty() || !m_layouts.count(&rec.Layout())) return nullptr;
    std::deque<MapPlan>& plans = Columns(row).plans;
    // Maps are compared by address, not content, so a map must stay in place unchanged for as long
    // as the result is cached.
    for (const MapPlan& p : plans)
        if (p.layout == &rec.Layout() && p.map == map && p.fields.size() == count) return &p;
    MapPlan plan{&rec.Layout(), map, {}, {}};
    for (size_t i = 0; i < count; ++i) {
        plan.fields.push_back(ResolveField(rec, map[i].field));
        plan.columns.push_back(ColumnNumber(row, map[i].column));
    }
    // The plans are in a deque because adding at its end does not move the elements, so pointers
    // returned earlier stay valid.
    plans.push_back(std::move(plan));
    return &plans.back();
}

void ExportContext::FieldNumbers(const CRecord& rec, const char* const* names, size_t count, int* out) {
    std::vector<int>* known = nullptr;
    if (m_layouts.count(&rec.Layout())) {
        // The key is the address of the name array, so callers must pass an array that lives as
        // long as the context.
        known = &m_fields[{&rec.Layout(), names}];
        // An entry just made by the line above is empty; its size differs from count, and the
        // numbers are looked up and stored below.
        if (known->size() == count) {
            std::copy(known->begin(), known->end(), out);
            return;
        }
    }
    for (size_t i = 0; i < count; ++i) out[i] = rec.Field(names[i]);
    if (known) known->assign(out, out + count);
}

// number is set only when the result is true.
bool FindCol(const pqxx::row& row, const char* column, pqxx::row::size_type& number) {
    const long n = g_pExportContext ? g_pExportContext->ColumnNumber(row, column) : LookUpColumn(row, column);
    if (n < 0) return false;
    number = static_cast<pqxx::row::size_type>(n);
    return true;
}

pqxx::field Col(const pqxx::row& row, const char* column) {
    pqxx::row::size_type n;
    // Without the column, pqxx's own lookup throws its error.
    return FindCol(row, column, n) ? row[n] : row[column];
}

// NULL and an empty text both come back empty; a caller that must tell them apart has to use Col.
std::string ColText(const pqxx::row& row, const char* column) {
    pqxx::field f = Col(row, column);
    return f.is_null() ? std::string() : std::string(f.c_str());
}

namespace {
// Reads a number as the server prints it; "t" and "f" are its booleans and an empty text counts as
// 0. Trailing characters make it throw, so "12a" is not taken as 12. strtod also accepts "NaN" and
// "Infinity", so callers must test for a finite value.
double TextToDouble(const char* text) {
    if (!text || !*text) return 0;
    if (std::strcmp(text, "t") == 0) return 1;
    if (std::strcmp(text, "f") == 0) return 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end) throw std::invalid_argument(std::string("not a number: ") + text);
    return v;
}

int64_t TextToInt(const char* text) {
    double v = TextToDouble(text);
    // The limit lies just under 2^63 (about 9.22e18), so the cast below cannot overflow. The
    // fraction is cut toward zero: "-2.7" gives -2.
    if (!std::isfinite(v) || std::fabs(v) > 9.2e18) throw std::invalid_argument(std::string("number out of range: ") + text);
    return static_cast<int64_t>(std::trunc(v));
}
}  // namespace

// NULL gives 0, the same as a stored zero; WriteExtraColumns tests for NULL before it calls this.
double ColDouble(const pqxx::row& row, const char* column) {
    pqxx::field f = Col(row, column);
    return f.is_null() ? 0.0 : TextToDouble(f.c_str());
}

int64_t ColInt(const pqxx::row& row, const char* column) {
    pqxx::field f = Col(row, column);
    return f.is_null() ? 0 : TextToInt(f.c_str());
}

namespace {
// Digits from text[i] on, at least `min` of them (at most 9); false without.
bool Digits(const std::string& text, size_t& i, size_t min, int& value) {
    // At most nine digits are taken, so value cannot exceed 999999999 and an int holds it. i is
    // left on the first character not read.
    size_t start = i;
    value = 0;
    while (i < text.size() && i - start < 9 && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
    return i - start >= min;
}
}  // namespace

// Parses strictly and reports false for whatever the format cannot hold; callers use that result
// to refuse a date or to leave its text alone.
bool ServerTimeTo1904(const std::string& text, uint32_t& seconds) {
    // The server prints "YYYY-MM-DD[ HH:MM:SS[.ffffff]]", the year with all its digits (at least
    // four, so 0024 is the year 24) and " BC" after a date before the year 1; the two-digit
    // widening of typed dates does not apply to it.
    seconds = 0;
    size_t i = 0;
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!Digits(text, i, 4, year) || i >= text.size() || text[i++] != '-') return false;
    if (!Digits(text, i, 2, month) || i >= text.size() || text[i++] != '-' || !Digits(text, i, 2, day)) return false;
    // The space is consumed only if a digit follows. With " BC" the reading stops at the space,
    // and the test for the end of the text refuses it.
    if (i < text.size() && text[i] == ' ' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
        ++i;
        if (!Digits(text, i, 2, hour) || i >= text.size() || text[i++] != ':' || !Digits(text, i, 2, minute) ||
            i >= text.size() || text[i++] != ':' || !Digits(text, i, 2, second))
            return false;
        // Fractions of a second: the format holds whole seconds.
        if (i < text.size() && text[i] == '.') {
            // The fraction is checked and dropped, not rounded: 23:59:59.9 stays in the same
            // second and day.
            int fraction;
            ++i;
            if (!Digits(text, i, 1, fraction)) return false;
        }
    }
    if (i != text.size()) return false;  // " BC", a time zone, anything else
    // All of 2040 passes here, but an unsigned 32-bit count of seconds from 1904 ends at
    // 2040-02-06 06:28:15; the result of DateRecToSeconds at the end decides about later moments.
    if (year < 1904 || year > 2040 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return false;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Dividing by four is enough for leap years in this range: its only century year is 2000,
    // which is one.
    if (day > kDays[month - 1] || (month == 2 && day == 29 && year % 4 != 0)) return false;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    return DateRecToSeconds(st, seconds);
}

// A text the parser does not accept gives 0, which is also 1904-01-01 00:00:00. Use
// ServerTimeTo1904 where the two must be told apart.
uint32_t DateTextTo1904(const std::string& text) {
    uint32_t seconds = 0;
    ServerTimeTo1904(text, seconds);
    return seconds;
}

std::string Quoted(std::string text) {
    SqlQuote(text, true);
    return text;
}

// For text placed between quotes the statement already has; Quoted adds the outer quotes itself.
std::string QuotedInner(std::string text) {
    SqlQuote(text, false);
    return text;
}

// A map may name a repeated field by its occurrence: "code#2" is the second field called "code".
// "#2" has no name, and "code#0" or "code#x" gives an occurrence below 1, so these throw.
int ResolveField(const CRecord& rec, const char* field) {
    const char* hash = std::strchr(field, '#');
    if (!hash) return rec.Field(field);
    const int occurrence = std::atoi(hash + 1);
    if (hash == field || occurrence < 1) throw std::invalid_argument(std::string("no field ") + field);
    return rec.Field(std::string(field, hash), occurrence);
}

namespace {
// Entry i of a map: its field number, and the row's field for it.
int PlannedField(const ExportContext::MapPlan* plan, const CRecord& rec, const FieldSource* map, size_t i) {
    return plan ? plan->fields[i] : ResolveField(rec, map[i].field);
}
pqxx::field PlannedColumn(const ExportContext::MapPlan* plan, const pqxx::row& row, const FieldSource* map, size_t i) {
    // -1 in a plan marks a column the result does not have; the lookup by name below then throws
    // pqxx's own error for it.
    if (plan && plan->columns[i] >= 0) return row[static_cast<pqxx::row::size_type>(plan->columns[i])];
    return Col(row, map[i].column);
}
const ExportContext::MapPlan* PlanOf(const CRecord& rec, const pqxx::row& row, const FieldSource* map, size_t count) {
    return g_pExportContext ? g_pExportContext->Plan(rec, row, map, count) : nullptr;
}
}  // namespace

// Converts each value by the type of the target field, not of the column; NULL becomes an empty
// text or 0. The record is not cleared here, so fields outside the map keep what they held before.
void FillRecord(CRecord& rec, const pqxx::row& row, const FieldSource* map, size_t count) {
    const ExportContext::MapPlan* plan = PlanOf(rec, row, map, count);
    for (size_t i = 0; i < count; ++i) {
        int n = PlannedField(plan, rec, map, i);
        pqxx::field f = PlannedColumn(plan, row, map, i);
        switch (rec.Layout().Field(n).type) {
            case kFieldPString:
                rec.SetTextUtf8(n, f.is_null() ? "" : f.c_str());
                break;
            case kFieldDate:
                // A date outside the format becomes 0 without a word; it is CheckRecord that
                // reports it.
                rec.SetInt(n, f.is_null() ? 0 : DateTextTo1904(f.c_str()));
                break;
            case kFieldDouble:
                rec.SetDouble(n, f.is_null() ? 0.0 : TextToDouble(f.c_str()));
                break;
            default: {
                // A number no whole field holds is left 0 here; the write's check refuses it.
                const double v = f.is_null() ? 0.0 : TextToDouble(f.c_str());
                // The range is tested before the cast, because converting a double that int64_t
                // cannot hold is undefined. 12.9 is stored as 12.
                rec.SetInt(n, std::isfinite(v) && std::fabs(v) <= 9.2e18 ? static_cast<int64_t>(std::trunc(v)) : 0);
                break;
            }
        }
    }
}

// Says why a key text would not arrive exactly as it is, or returns an empty string if it would.
// The length is counted after conversion to one byte per character: ten Cyrillic letters are 20
// bytes in UTF-8 but take 10 here.
std::string KeyTextProblem(const std::string& utf8, size_t capacity) {
    std::string cp = Utf8ToAnsiString(utf8);
    // Converting there and back shows characters that were replaced on the way, since they return
    // as something else.
    if (AnsiToUtf8String(cp) != utf8) return "съдържа знаци извън кодовата таблица Windows-1251";
    if (ThroughDisk(cp) != cp) return "съдържа знаци, които старият формат не пази (" + AnsiToUtf8String(ThroughDisk(cp)) + ")";
    if (cp.size() > capacity) return "е по-дълъг от " + std::to_string(capacity) + " знака";
    return std::string();
}

// Gives the text as the receiving side will read it: converted, cut and passed through the file's
// character tables. Callers compare it with the original to find a change. The cut is made on
// single-byte text, so it cannot split a character.
std::string ArrivingText(const std::string& utf8, size_t capacity) {
    std::string cp = Utf8ToAnsiString(utf8);
    if (cp.size() > capacity) cp.resize(capacity);
    return AnsiToUtf8String(ThroughDisk(cp));
}

// Several record types can stand for one table: 7400, 7420 and 15010 all give "purchase". An
// unknown number gives an empty text, and CheckText then leaves the table out of its message.
const char* CompanyTableOf(int16_t tableId) {
    static const std::map<int16_t, const char*> kTables = {
        {1000, "topbill"}, {1001, "topbillanalytic"}, {1200, "items"}, {1205, "hron"}, {1210, "analyticlong"},
        {1211, "analyticdouble"}, {1212, "analyticstring"}, {1400, "partida"}, {1401, "addfield"},
        {2452, "users"}, {7000, "stockinfo"}, {7100, "article"}, {7105, "articlestock"}, {7120, "articlebills"},
        {7200, "vendor"}, {7210, "vendormol"}, {7215, "vendoradditionalinfo"}, {7300, "customer"},
        {7310, "customermol"}, {7315, "customeradditionalinfo"}, {7400, "purchase"}, {7405, "purchaseitem"},
        {7407, "purchaseserviceitem"}, {7415, "unpaidpurchases"}, {7420, "purchase"}, {7700, "invoice"},
        {7705, "invoiceitem"}, {7707, "invoiceserviceitem"}, {7715, "unpaidinvoices"}, {7720, "invoice"},
        {8300, "stockreceipt"}, {8305, "stockitem"}, {8400, "request"}, {8405, "requestitem"}, {8700, "protocol"},
        {8705, "protocolitem"}, {9000, "query"}, {9005, "queryitem"}, {9007, "queryserviceitem"},
        {10000, "dayreport"}, {10005, "dayreportitem"}, {10007, "dayreportserviceitem"}, {11700, "act"},
        {11705, "actitem"}, {15000, "purchaseitem"}, {15003, "purchaseitem"}, {15010, "purchase"},
        {15100, "invoiceitem"}, {15103, "invoiceitem"}, {15110, "invoice"}, {23000, "nomenklcurrency"},
        {23020, "valutatable"}, {23030, "beginsaldobankval"}, {23101, "fixingrate"}, {23115, "incomedocval"},
        {23120, "outcomedocval"}, {23168, "otherincomesval"}, {23228, "otheroutcomesval"}, {23550, "pkoleva"},
        {23560, "pkolevabanknotes"}, {23600, "rkoleva"}, {23610, "rkolevabanknotes"}, {24030, "incomedocleva"},
        {24230, "outcomedocleva"},
        // The settings export's own tables.
        {2100, "macros"}, {2101, "macrosanalyticlong"}, {2102, "macrosanalyticdouble"},
        {2103, "macrosanalyticstring"}, {2300, "options"}, {2350, "beginnumbers"}, {2400, "company"},
        {2456, "enableusercmd"}, {2500, "balancename"}, {2501, "balancebills"}, {2701, "grouptransact"},
        {2702, "transact"}, {2801, "section"}, {2802, "groupofbills"}, {23500, "cashiers"}};
    auto it = kTables.find(tableId);
    return it == kTables.end() ? "" : it->second;
}

namespace {

// Master records: written again for every document that names them, the same each time.
bool MasterTable(int16_t tableId) {
    // Register accepts an identical repeat for the tables listed here; for any other keyed table a
    // second record with the same key is a problem.
    switch (tableId) {
        case 1000: case 1001: case 1400: case 1401: case 2452: case 7000: case 7100: case 7120: case 7200:
        case 7210: case 7215: case 7300: case 7310: case 7315: case 23000: case 23020: case 23030: case 23101:
            return true;
        default:
            return false;
    }
}

// Columns that name another row (a code or an account): cut or changed, the reference breaks.
bool ReferenceColumn(const char* column) {
    // CheckRecord treats these columns like key fields: a text that would change is a problem, not
    // just a noted change.
    static const std::set<std::string> kColumns = {"stockcode", "fromstockcode", "tostockcode", "customercode",
                                                   "vendorcode", "articlecode", "bill", "banknumber",
                                                   "codevaluta", "numoflinkeddoc"};
    return kColumns.count(column) != 0;
}

// Record fields cut to their capacity whose whole text travels as an extra column of the row.
bool CarriedWholeElsewhere(int16_t tableId, const char* column) {
    const std::string c = column;
    // CheckRecord does not report a cut in these fields. A field may be added only if its whole
    // text is also written as an extra column, or the loss would go unnoticed.
    switch (tableId) {
        case 7407: case 7707: case 9007: case 10007: return c == "name";
        case 7100: return c == "name" || c == "additionalname";
        case 1000: return c == "name";
        case 7720: return c == "dealplace" || c == "mol";
        default: return false;
    }
}

// The fields of a table's record key: as a set, and in key order with their sizes.
struct TableKey {
    // The set answers whether a field is part of the key; the list gives the bytes for building
    // the key, where the order counts.
    std::set<int> fields;
    std::vector<std::pair<int, int>> parts;  // field, size
};
const TableKey& KeyOf(const CRecordTable& table) {
    // Kept for the life of the program and looked up by table number alone, which requires that a
    // number has the same key layout in every file. Returned references stay valid because a map
    // does not move its elements.
    static std::map<int16_t, TableKey> s_keys;
    auto it = s_keys.find(table.TableId());
    if (it == s_keys.end()) {
        TableKey key;
        if (table.GetDescriptor().keyId != 0)
            if (auto layout = LoadKeyLayout(table.GetDescriptor().keyId, table.GetRecordLayout()))
                for (const KeyPart& part : layout->parts) {
                    key.fields.insert(part.field);
                    key.parts.push_back({part.field, static_cast<int>(table.GetRecordLayout().Field(part.field).size)});
                }
        it = s_keys.emplace(table.TableId(), std::move(key)).first;
    }
    return it->second;
}

// Tells whether a whole number fits the field's type: 40000 fits an unsigned short but not a
// signed one. Types not listed have no limit here.
bool FitsField(int type, int64_t v) {
    switch (type) {
        case kFieldChar: return v >= INT8_MIN && v <= INT8_MAX;
        case kFieldByte: return v >= 0 && v <= UINT8_MAX;
        case kFieldShort: return v >= INT16_MIN && v <= INT16_MAX;
        case kFieldUShort: return v >= 0 && v <= UINT16_MAX;
        case kFieldLong: return v >= INT32_MIN && v <= INT32_MAX;
        case kFieldULong: return v >= 0 && v <= UINT32_MAX;
        default: return true;
    }
}

}  // namespace

std::string ExportContext::NameAt(size_t place) const {
    return place < documentNames.size() ? documentNames[place] : std::string("документ");
}

// Notes a problem once and marks the documents involved. Without otherDoc the current document's
// name is put in front; with it the text must already name the documents.
void ExportContext::Problem(const std::string& text, size_t otherDoc) {
    std::string line = otherDoc == SIZE_MAX ? NameAt(currentDoc) + ": " + text : text;
    // Problems and changes share one set of notes; the leading letter keeps them apart.
    if (!m_noted.insert("p\x1f" + line).second) return;
    problems.push_back(line);
    problemDocuments.insert(currentDoc);
    if (otherDoc != SIZE_MAX) problemDocuments.insert(otherDoc);
}

void ExportContext::Changed(const std::string& column, const std::string& from, const std::string& to) {
    // The document is not part of the note, so the same change of the same value is listed once,
    // under the first document that has it.
    if (!m_noted.insert("c\x1f" + column + '\x1f' + from).second) return;
    changes.push_back({currentDoc < documentNames.size() ? documentNames[currentDoc] : std::string(), column, from, to});
}

// Finds different rows that end up with one key in the old format, for example after their codes
// were cut. The first record with a key becomes its owner, and later ones are compared with it.
void ExportContext::Register(const CRecordTable& table, const CRecord& rec, const std::string& keyText) {
    if (table.GetDescriptor().keyId == 0) return;
    // Only a master record is compared with the one that owns its key: only those are kept.
    const bool master = MasterTable(table.TableId());
    std::string key, whole;
    if (master) whole.assign(reinterpret_cast<const char*>(rec.Data()), rec.Size());
    for (const auto& [field, size] : KeyOf(table).parts) {
        // The first byte of a counted string is its length, so a text of three characters gives
        // four bytes; the minimum keeps the read inside the field.
        const uint8_t* data = rec.FieldData(field);
        // A counted string counts up to its length; the bytes after it take no part.
        size_t n = rec.Layout().Field(field).type == kFieldPString ? std::min<size_t>(data[0] + 1u, size) : size;
        key.append(reinterpret_cast<const char*>(data), n).push_back('\0');
    }
    auto& owners = m_keys[table.TableId()];
    auto it = owners.find(key);
    if (it == owners.end()) {
        owners.emplace(std::move(key), KeyOwner{currentDoc, std::move(whole), keyText});
        return;
    }
    // The source key values show whether two records come from the same row even if their stored
    // keys are equal. An empty text means the values were not given, and then no difference is
    // assumed.
    const bool sameSource = it->second.keyText.empty() || keyText.empty() || it->second.keyText == keyText;
    // The normal repeat of a master record: same bytes and same source row. If the bytes differ,
    // the two documents would bring different versions of one row, and that is reported.
    if (master && it->second.record == whole && sameSource) return;
    std::string where = "един и същ ключ в стария формат (таблица \"" + table.GetDescriptor().name + "\"";
    if (!sameSource) {
        // Name both rows by their own key values.
        auto readable = [](std::string t) {
            // KeySourceText ends each value with this separator, so the last one is removed and
            // the others become spaces.
            if (!t.empty() && t.back() == '\x1f') t.pop_back();
            std::replace(t.begin(), t.end(), '\x1f', ' ');
            return "\"" + t + "\"";
        };
        where += ": " + readable(it->second.keyText) + " и " + readable(keyText);
    }
    where += "): ";
    // The document is passed explicitly even when both rows are in the current one, so that
    // Problem does not put its name in front a second time.
    if (it->second.doc == currentDoc)
        Problem(where + "два реда на " + NameAt(currentDoc), currentDoc);
    else
        Problem(where + NameAt(it->second.doc) + ", " + NameAt(currentDoc), it->second.doc);
}

// Joins the key's values as the server gave them, before any cutting or conversion, so that
// Register can tell two rows apart when their records no longer do. It gives an empty text when
// values are not checked or the table has no key.
std::string KeySourceText(const CRecordTable& table, const CRecord& rec, const pqxx::row& row, const FieldSource* map,
                          size_t count) {
    ExportContext* ctx = g_pExportContext;
    if (!ctx || !ctx->checkValues || table.GetDescriptor().keyId == 0) return std::string();
    const std::set<int>& keyFields = KeyOf(table).fields;
    const ExportContext::MapPlan* plan = PlanOf(rec, row, map, count);
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (!keyFields.count(PlannedField(plan, rec, map, i))) continue;
        pqxx::field f = PlannedColumn(plan, row, map, i);
        text += f.is_null() ? "NULL" : f.c_str();
        text += '\x1f';
    }
    return text;
}

// A code must arrive exactly, so any difference is a problem; for other texts the difference is
// only noted as a change. Without checkKeys nothing is examined.
void CheckText(const char* table, const char* column, const std::string& text, size_t capacity, bool code) {
    ExportContext* ctx = g_pExportContext;
    if (!ctx || !ctx->checkKeys) return;
    if (code) {
        const std::string problem = KeyTextProblem(text, capacity);
        if (!problem.empty())
            ctx->Problem((*table ? std::string(table) + "." : std::string()) + column + " \"" + text + "\" " + problem);
        return;
    }
    const std::string arriving = ArrivingText(text, capacity);
    if (arriving != text) ctx->Changed(std::string(table) + "." + column, text, arriving);
}

namespace {
// Fields whose column the format stores as its low byte (set-up codes of the accounts): any
// whole number travels, as that byte.
bool LowByteField(int16_t tableId, const char* column) {
    const std::string c = column;
    return (tableId == 1000 && (c == "isanalytic" || c == "placeinbalance")) ||
           (tableId == 1001 && (c == "typeoffield" || c == "gentypeoffield"));
}
}  // namespace

// Goes over the same map as FillRecord and compares the source values with the field types. It
// must run after FillRecord with the same record, because doubles are read back from the record
// itself.
void CheckRecord(const CRecordTable& table, const CRecord& rec, const pqxx::row& row, const FieldSource* map,
                 size_t count) {
    ExportContext* ctx = g_pExportContext;
    if (!ctx || !ctx->checkValues) return;
    const std::set<int>& keyFields = KeyOf(table).fields;
    const char* company = CompanyTableOf(table.TableId());
    const ExportContext::MapPlan* plan = PlanOf(rec, row, map, count);
    for (size_t i = 0; i < count; ++i) {
        int n = PlannedField(plan, rec, map, i);
        const FieldDescriptor& f = rec.Layout().Field(n);
        pqxx::field value = PlannedColumn(plan, row, map, i);
        // FillRecord has written NULL as an empty text or 0, so there is nothing that could fail
        // to fit.
        if (value.is_null()) continue;
        const std::string text = value.c_str();
        if (f.type == kFieldPString) {
            if (!ctx->checkKeys) continue;
            const bool code = keyFields.count(n) || ReferenceColumn(map[i].column);
            // One byte of the field holds the length, so the capacity is the size less one. Key
            // and reference columns are checked even when their whole text also travels
            // separately.
            if (code || !CarriedWholeElsewhere(table.TableId(), map[i].column))
                CheckText(company, map[i].column, text, static_cast<size_t>(f.size) - 1, code);
        } else if (f.type == kFieldDate) {
            uint32_t seconds;
            if (!ServerTimeTo1904(text, seconds))
                ValueProblem(company, map[i].column, "\"" + text + "\"",
                             "е извън обхвата на стария формат (1904-01-01 00:00:00 до 2040-02-06 06:28:15)");
        } else if (f.type == kFieldDouble) {
            if (!std::isfinite(rec.GetDouble(n))) ValueProblem(company, map[i].column, text, "не е крайно число");
        } else {
            double v = TextToDouble(text.c_str());
            // The settings export keeps the low bits of a whole number, as the old settings file
            // did (command ids above 32767 in 16 bits); protocols refuse a number cut short.
            const bool exact = ctx->checkKeys && !ctx->settings;
            // The finite and range tests come first, so the cast inside the FitsField call is
            // defined. In a protocol 70000 is refused for a 16-bit field, while a settings export
            // lets it pass.
            if (!std::isfinite(v) || std::fabs(v) > 9.2e18 ||
                (exact && !LowByteField(table.TableId(), map[i].column) &&
                 !FitsField(f.type, static_cast<int64_t>(std::trunc(v)))))
                ValueProblem(company, map[i].column, text, "не се побира в полето на стария формат");
            else if (exact && v != std::trunc(v) && std::strcmp(map[i].column, "number") != 0)
                ValueProblem(company, map[i].column, text, "има дробна част, а полето на стария формат е цяло число");
        }
    }
}

UniAddScope::UniAddScope(CFile* file, CRecordTable* table, CRecord* rec) : m_table(table), m_rec(rec) {
    // The table is the caller's, else the one shared by the context for this file, else one opened
    // here. file is used only when no table was given, so it may be null in that case.
    if (!m_table) m_table = SharedTable(*file, kUniAddTableId);
    if (!m_table) {
        m_ownTable = std::make_unique<CRecordTable>(*file, kUniAddTableId);
        m_table = m_ownTable.get();
    }
    if (!m_rec) {
        // Made from the layout of the table chosen above, so the table has to be settled first.
        m_ownRec = std::make_unique<CRecord>(m_table->GetRecordLayout());
        m_rec = m_ownRec.get();
    }
}

void UniAddScope::Finish() {
    // Closes only a table this scope opened. A shared one is still in use by others and is closed
    // by ExportContext::Close, and one passed in is left to its owner.
    if (m_ownTable) m_ownTable->Close();
}
