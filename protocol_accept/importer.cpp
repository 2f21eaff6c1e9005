// The importer's frame: the order of the tables, the record loop, the document steps, the
// result list, the final checks and the commit.
#include "protocol_accept/importer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <unordered_set>

#include "common/codepage.h"
#include "common/copy_text.h"
#include "common/dates.h"
#include "common/format.h"
#include "oldformat/container_check.h"
#include "oldformat/dbfile.h"
#include "oldformat/layout.h"
#include "platform/win/registry.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

const char kDuplicate[] = "duplicate";
const char kMissing[] = "missing";
const char kInClosedPeriod[] = "infinperiod";

namespace {
const char* KeywordOf(RefusalKind kind) {
    switch (kind) {
        case RefusalKind::kDuplicate: return kDuplicate;
        case RefusalKind::kMissing: return kMissing;
        case RefusalKind::kInClosedPeriod: break;
    }
    return kInClosedPeriod;
}
}  // namespace

Refusal::Refusal(RefusalKind kind) : pqxx::sql_error(KeywordOf(kind), ""), m_kind(kind) {}

UnsafeRecord::UnsafeRecord(long key, const std::string& reason)
    : std::runtime_error("запис " + std::to_string(key) + " от допълнителните колони: " + reason),
      m_key(key),
      m_reason(reason) {}

BadValue::BadValue(int16_t tableId, const std::string& tableName, long record, const std::string& recordName,
                   const std::string& field, const std::string& reason)
    : std::runtime_error("Таблица " + std::to_string(tableId) + " (" + tableName + "), " + recordName + ", поле " +
                         field + ": " + reason),
      m_tableId(tableId),
      m_tableName(tableName),
      m_field(field),
      m_reason(reason),
      m_record(record) {}

AcceptanceBusy::AcceptanceBusy()
    : std::runtime_error("В тази база данни тече друго приемане на протокол. Опитайте отново, когато то "
                         "завърши.") {}

const char kConversionUnderWay[] =
    "В тази база данни тече конвертиране на стара фирма. Опитайте отново, когато то завърши.";

AcceptanceBusy::AcceptanceBusy(const char* text) : std::runtime_error(text) {}

CommitOutcomeUnknown::CommitOutcomeUnknown(const std::string& detail)
    : std::runtime_error(
          "Връзката със сървъра прекъсна, докато приемането се потвърждаваше, и не е известно дали документите "
          "от списъка са записани в базата данни. Проверете дали ги има в нея, след като връзката се "
          "възстанови. Протокол с документи може да се приеме отново без опасност: ако документите вече са "
          "приети, той ще бъде отказан като повторение и нищо няма да се запише два пъти."),
      m_detail(detail) {}

RecordFailure::RecordFailure(const std::string& message, const std::string& statement, const std::string& sqlstate)
    : pqxx::sql_error(message, statement, sqlstate.empty() ? nullptr : sqlstate.c_str()) {}

std::string TableText(int16_t tableId) {
    std::string name;
    try {
        name = AnsiToUtf8String(LoadFileDescriptor(tableId).name);
    } catch (...) {
        // An unknown id has no name; the number still tells the table.
    }
    return "Таблица " + std::to_string(tableId) + (name.empty() ? "" : " (" + name + ")");
}

namespace {
// The kind of document a table's records are or belong to, as the list names it.
const char* DocumentLabel(int16_t tableId) {
    static const std::map<int16_t, const char*> kLabels = {
        {1200, "Счетоводна статия"}, {1205, "Счетоводна статия"}, {1210, "Счетоводна статия"},
        {1211, "Счетоводна статия"}, {1212, "Счетоводна статия"}, {7400, "Ф-ра покупка"},
        {7420, "Ф-ра покупка"},      {7405, "Ф-ра покупка"},      {7407, "Ф-ра покупка"},
        {17425, "Ф-ра покупка"},     {15000, "Ф-ра покупка"},     {15003, "Ф-ра покупка"},
        {7415, "Неплатена ф-ра покупка"}, {7700, "Ф-ра продажба"}, {7720, "Ф-ра продажба"},
        {17720, "Ф-ра продажба"},    {7705, "Ф-ра продажба"},     {7707, "Ф-ра продажба"},
        {17725, "Ф-ра продажба"},    {15100, "Ф-ра продажба"},    {15103, "Ф-ра продажба"},
        {7715, "Неплатена ф-ра продажба"}, {8300, "Складова р-ка"}, {8305, "Складова р-ка"},
        {8400, "Складово искане"},   {8405, "Складово искане"},   {8700, "Пред. сведение"},
        {8705, "Пред. сведение"},    {9000, "Заявка"},            {9005, "Заявка"},
        {9007, "Заявка"},            {10000, "Дневен отчет"},     {10005, "Дневен отчет"},
        {10007, "Дневен отчет"},     {11700, "Акт за брак"},      {11705, "Акт за брак"},
        {23125, "ПКО във валута"},   {23168, "Др. пост. във валута"}, {23228, "Др. плащ. във валута"},
        {23260, "РКО във валута"},   {23550, "ПКО"},              {23560, "ПКО"},
        {23600, "РКО"},              {23610, "РКО"},              {23115, "Пост. във вал."},
        {23120, "Плащане във вал."}, {23170, "Вал. постъпление"}, {23230, "Вал. плащане"},
        {24060, "Постъпл. в лева"},  {24030, "Пост. в лева"},     {24260, "Плащане в лева"},
        {24230, "Плащане в лева"}};
    auto it = kLabels.find(tableId);
    return it == kLabels.end() ? nullptr : it->second;
}
}  // namespace

std::string RecordName(int16_t tableId, Rec& r) {
    std::string out;
    if (const char* label = DocumentLabel(tableId)) out = std::string(label) + ": ";
    std::unique_ptr<KeyLayout> key;
    try {
        key = LoadKeyLayout(LoadFileDescriptor(tableId).keyId, r.Layout());
    } catch (...) {
        // A table without a key is named by its kind alone.
    }
    if (!key) return out.empty() ? out : out.substr(0, out.size() - 2);
    for (size_t i = 0; i < key->parts.size(); ++i) {
        const int f = key->parts[i].field;
        const FieldDescriptor& d = r.Layout().Field(f);
        std::string value;
        switch (d.type) {
            case kFieldPString: value = r.U(f); break;
            case kFieldDate: {
                SYSTEMTIME st;
                FormatDate(SecondsToDateRec(r.Secs(f), st), "%d.%m.%Y %H:%M:%S", value);
                break;
            }
            case kFieldDouble: FormatString(value, "%f", r.Dbl(f)); break;
            case kFieldULong: value = std::to_string(r.UL(f)); break;
            default: value = std::to_string(r.L(f)); break;
        }
        out += (i ? ", " : "") + d.nameUtf8 + " " + value;
    }
    return out;
}

namespace {
const char kDefaultPlaceholderDigest[] = "b93d2e6a0c5f8147ad2e9b06c3f1d458";
const char kSettingsKey[] = "Software\\Halvoren\\ZMT\\Server";

std::string Ansi(const std::string& utf8) { return Utf8ToAnsiString(utf8); }

// Statements sent together at most.
constexpr int kWriteBatch = 500;
constexpr size_t kWriteBatchBytes = 1 << 20;
constexpr int kRowsPerInsert = 1000;

}  // namespace

const std::vector<int16_t> kProtocolTables = {
    1000,  1001,  1400,  1205,  1210,  1211,  1212,  1401,  2100,  2101,  2102,  2103,  2250,  2300,  2350,  2400,
    2452,  2500,  2501,  2701,  2702,  2801,  2802,  7000,  7100,  7105,  7120,  7210,  7215,  7310,  7315,  23000,
    23020, 23030, 23040, 23100, 23125, 23101, 23168, 23228, 23260, 23400, 23405, 23500, 23550, 23560, 23600, 23610,
    1200,  7200,  7300,  7400,  7415,  7420,  7405,  7407,  17425, 15000, 15003, 7700,  7715,  7720,  17720, 7705,
    7707,  17725, 15100, 15103, 8300,  8305,  8400,  8405,  8700,  8705,  9005,  9007,  9000,  10005, 10000, 10007,
    11700, 11705, 23115, 23120, 23170, 23230, 24060, 24030, 24260, 24230, 3050};

// ---------------------------------------------------------------- result list in memory

int MemoryResultList::InsertItem(int item, const std::string& ansiText) {
    if (item < 0 || item > GetItemCount()) item = GetItemCount();
    m_rows.insert(m_rows.begin() + item, Row{ansiText, "", "", ""});
    return item;
}

void MemoryResultList::SetItemText(int item, int subItem, const std::string& ansiText) {
    if (item < 0 || item >= GetItemCount() || subItem < 0 || subItem > 3) return;
    m_rows[item][subItem] = ansiText;
}

void MemoryResultList::DeleteItem(int item) {
    if (item < 0 || item >= GetItemCount()) return;
    m_rows.erase(m_rows.begin() + item);
}

std::vector<MemoryResultList::Row> MemoryResultList::RowsUtf8() const {
    std::vector<Row> out;
    for (const Row& row : m_rows) {
        Row r;
        for (const std::string& t : row) r.push_back(AnsiToUtf8String(t));
        out.push_back(r);
    }
    return out;
}

// ---------------------------------------------------------------- record values

int Rec::F(const char* name, int occurrence) const {
    for (const Named& n : m_named)
        if (n.name == name && n.occurrence == occurrence && n.text == name) return n.field;
    const int field = m_rec.Field(name, occurrence);
    if (m_named.size() < 64) m_named.push_back(Named{name, occurrence, field, name});
    return field;
}

const char* Rec::Keep(std::string text) {
    m_pool.push_back(std::move(text));
    return m_pool.back().c_str();
}

const char* Rec::Q(int field) {
    std::string out;
    PStrToUtf8(Raw(field), out, true, Capacity(field));
    return Keep(std::move(out));
}

const char* Rec::QSpan(int field, int capacity) {
    const int room = static_cast<int>(m_rec.Size()) - m_rec.Layout().Field(field).offset;
    std::string out;
    PStrToUtf8(Raw(field), out, true, capacity < room ? capacity : room);
    return Keep(std::move(out));
}

const char* Rec::U(int field) {
    std::string out;
    PStrToUtf8(Raw(field), out, false, Capacity(field));
    return Keep(std::move(out));
}

const char* Rec::A(int field) { return Keep(Ansi(U(field))); }

const char* Rec::D(int field) {
    SYSTEMTIME st;
    std::string out;
    FormatDateTimeIso(SecondsToDateRec(Secs(field), st), out);
    return Keep(std::move(out));
}

const char* Rec::DShown(int field) {
    SYSTEMTIME st;
    std::string out;
    FormatDateShown(SecondsToDateRec(Secs(field), st), out);
    return Keep(std::move(out));
}

// ---------------------------------------------------------------- settings

std::string PlaceholderPasswordDigest() {
    std::string value;
    if (win::RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, "PlaceholderDigest", value) == 0 && value.size() == 32) {
        bool hex = true;
        for (char c : value) hex = hex && (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'));
        if (hex) return value;
    }
    return kDefaultPlaceholderDigest;
}

// ---------------------------------------------------------------- the frame

Importer::Importer(pqxx::connection_base& connection, ResultList& list, CFile& file, ImportObserver* observer,
                   bool oneByOne)
    : m_tx(connection), m_list(list), m_file(file), m_observer(observer), m_oneByOne(oneByOne) {}

void Importer::Step(int step, int16_t tableId) {
    if (m_observer) m_observer->OnStep(step, tableId);
}

void Importer::ForEach(int16_t tableId, const std::function<void(Rec&)>& handle, TableAccess access) {
    CRecordTable table(m_file, tableId, access);
    Rec rec(table.GetRecordLayout());
    table.Rewind();
    long ordinal = 0;
    m_clipped = &table.LastClipped();
    while (table.ReadNext(rec.Data())) {
        rec.Reset();
        m_context = RecordContext{tableId, ++ordinal, &rec};
        handle(rec);
    }
    m_clipped = nullptr;
    m_context = RecordContext{tableId, 0, nullptr};
    Flush();
    // Flushes a table that was appended empty because the file lacked it.
    if (access == TableAccess::kReadWrite) table.Close();
}

namespace {
// A statement the server refused, with the record it belongs to named.
[[noreturn]] void RethrowForRecord(const pqxx::sql_error& e, const RecordContext& context, const std::string& sql) {
    std::string message = TableText(context.table);
    if (context.rec) message += ", " + RecordName(context.table, *context.rec);
    message += ": ";
    message += e.what();
    throw RecordFailure(message, sql, e.sqlstate());
}
}  // namespace

void Importer::Send(const std::string& statement) {
    if (m_oneByOne) {
        try {
            m_tx.exec(statement);
        } catch (const pqxx::sql_error& e) {
            RethrowForRecord(e, m_context, statement);
        }
        return;
    }
    m_pending += statement;
    if (++m_pendingCount >= kWriteBatch || m_pending.size() >= kWriteBatchBytes) Flush();
}

void Importer::EndRows() {
    if (m_rows.empty()) return;
    std::string rows;
    rows.swap(m_rows);
    m_rowCount = 0;
    if (!m_oneByOne && CopyRows(m_rowHead, rows)) return;
    Send(m_rowHead + rows + ";");
}

namespace {

// Fewer rows than this go with the statements of the batch: a COPY of its own costs a round trip.
constexpr size_t kCopyRowsAtLeast = 50;

enum class ValueClass { kInteger, kNumeric, kFloat, kBoolean, kOther };

ValueClass ClassOf(const std::string& type) {
    if (type == "smallint" || type == "integer" || type == "bigint") return ValueClass::kInteger;
    if (type == "numeric") return ValueClass::kNumeric;
    if (type == "double precision" || type == "real") return ValueClass::kFloat;
    if (type == "boolean") return ValueClass::kBoolean;
    return ValueClass::kOther;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a bare value of the INSERT reaches a column of this class as its text reads under
// COPY: an integer into an integer or decimal column, another number into a decimal one (not
// a negative zero into a floating one, which the INSERT stores as zero), TRUE or FALSE into a
// boolean one. A number into a text column would be stored in the number's own spelling.
bool BareValueFits(const std::string& v, ValueClass column) {
    if (column == ValueClass::kBoolean) {
        std::string upper;
        for (char c : v) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper == "TRUE" || upper == "FALSE";
    }
    size_t i = v[0] == '-' ? 1 : 0;
    bool digits = false, nonZero = false, integer = true;
    for (; i < v.size() && IsDigit(v[i]); ++i) digits = true, nonZero = nonZero || v[i] != '0';
    if (i < v.size() && v[i] == '.') {
        integer = false;
        for (++i; i < v.size() && IsDigit(v[i]); ++i) digits = true, nonZero = nonZero || v[i] != '0';
    }
    if (!digits) return false;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        integer = false;
        ++i;
        if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
        if (i == v.size() || !IsDigit(v[i])) return false;
        while (i < v.size() && IsDigit(v[i])) ++i;
    }
    if (i != v.size()) return false;
    switch (column) {
        case ValueClass::kInteger: return integer;
        case ValueClass::kNumeric: return true;
        case ValueClass::kFloat: return !(v[0] == '-' && !nonZero);
        default: return false;
    }
}

}  // namespace

namespace {

enum class ValueForm { kQuoted, kNull, kBare };

void SkipBlanks(const std::string& rows, size_t& i) {
    while (i < rows.size() && (rows[i] == ' ' || rows[i] == '\n' || rows[i] == '\t' || rows[i] == '\r')) ++i;
}

// One value of a row's text at `i`: a quoted text (apostrophes doubled; followed by `::text`
// only when textCast), NULL, or a bare token up to the next comma or parenthesis. A quoted text
// and NULL are appended to `line` in COPY's form; a bare token is given back in `bare`. False
// for anything else. Leaves `i` after the value.
bool ReadValue(const std::string& rows, size_t& i, bool textCast, std::string& line, std::string& bare,
               ValueForm& form, std::string* cast = nullptr) {
    const size_t n = rows.size();
    SkipBlanks(rows, i);
    if (i < n && rows[i] == '\'') {
        for (++i;; ++i) {
            if (i >= n) return false;
            const char c = rows[i];
            if (c == '\'') {
                if (i + 1 < n && rows[i + 1] == '\'') {
                    line += '\'';
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            AppendCopyChar(line, c);
        }
        if (textCast && rows.compare(i, 6, "::text") == 0) i += 6;
        if (cast) {
            cast->clear();
            if (rows.compare(i, 2, "::") == 0) {
                i += 2;
                while (i < n && (std::isalpha(static_cast<unsigned char>(rows[i])) || rows[i] == ' ') &&
                       rows[i] != ',')
                    *cast += rows[i++];
                while (!cast->empty() && cast->back() == ' ') cast->pop_back();
                if (cast->empty()) return false;
            }
        }
        form = ValueForm::kQuoted;
        return true;
    }
    const size_t from = i;
    while (i < n && rows[i] != ',' && rows[i] != ')' && rows[i] != ' ') ++i;
    bare.assign(rows, from, i - from);
    if (bare.empty()) return false;
    if (bare == "NULL" || bare == "null") {
        line += "\\N";
        form = ValueForm::kNull;
        return true;
    }
    form = ValueForm::kBare;
    return true;
}

// A plain decimal rounded to an integer as the server turns a numeric into an integer
// (halves away from zero); false for another form.
bool RoundedInteger(const std::string& v, std::string& out) {
    size_t i = 0;
    const bool negative = !v.empty() && v[0] == '-';
    if (negative) ++i;
    std::string whole;
    while (i < v.size() && IsDigit(v[i])) whole += v[i++];
    char firstFraction = '0';
    bool fraction = false;
    if (i < v.size() && v[i] == '.') {
        ++i;
        if (i < v.size() && IsDigit(v[i])) firstFraction = v[i];
        while (i < v.size() && IsDigit(v[i])) ++i, fraction = true;
    }
    if (i != v.size() || (whole.empty() && !fraction)) return false;
    if (whole.empty()) whole = "0";
    if (firstFraction >= '5') {
        size_t k = whole.size();
        while (k > 0 && whole[k - 1] == '9') whole[--k] = '0';
        if (k == 0) whole.insert(0, 1, '1');
        else ++whole[k - 1];
    }
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    out = (negative && whole != "0" ? "-" : "") + whole;
    return true;
}

// Whether a quoted text with a cast reaches a column of this type as COPY reads it: a text cast
// into a text column, a numeric cast into a numeric column as it stands, into an integer one
// rounded (the value from `start` of the line). Other casts go as the INSERT.
bool CastFits(const std::string& cast, const std::string& type, std::string& line, size_t start) {
    const bool textColumn = type == "text" || type.rfind("character", 0) == 0;
    if (cast == "text" || cast == "character varying") return textColumn;
    if (cast != "numeric") return false;
    if (type.rfind("numeric", 0) == 0) return BareValueFits(line.substr(start), ValueClass::kNumeric);
    if (ClassOf(type) != ValueClass::kInteger) return false;
    std::string rounded;
    if (!RoundedInteger(line.substr(start), rounded)) return false;
    line.replace(start, std::string::npos, rounded);
    return true;
}

// After a value: true and `end` false at a comma, `end` true at the closing parenthesis.
bool NextValue(const std::string& rows, size_t& i, bool& end) {
    SkipBlanks(rows, i);
    if (i < rows.size() && (rows[i] == ',' || rows[i] == ')')) {
        end = rows[i++] == ')';
        return true;
    }
    return false;
}

}  // namespace

bool CopyLines(const std::string& rows, const std::vector<std::pair<std::string, std::string>>& columns,
               std::vector<std::string>& lines, size_t& values) {
    size_t i = 0;
    values = 0;
    std::string bare;
    for (;;) {
        SkipBlanks(rows, i);
        if (i >= rows.size() || rows[i] != '(') return false;
        ++i;
        std::string line;
        size_t field = 0;
        for (bool end = false; !end; ++field) {
            if (field >= columns.size()) return false;
            if (field) line += '\t';
            ValueForm form;
            std::string cast;
            const size_t start = line.size();
            if (!ReadValue(rows, i, false, line, bare, form, &cast)) return false;
            if (form == ValueForm::kBare) {
                if (!BareValueFits(bare, ClassOf(columns[field].second))) return false;
                line += bare;
            } else if (!cast.empty() && !CastFits(cast, columns[field].second, line, start)) {
                return false;
            }
            if (!NextValue(rows, i, end)) return false;
        }
        if (values == 0) values = field;
        if (field != values) return false;
        lines.push_back(std::move(line));
        SkipBlanks(rows, i);
        if (i >= rows.size()) return true;
        if (rows[i] != ',') return false;
        ++i;
    }
}

namespace {

// A row of an item INSERT's VALUES as a COPY line for its staging table: texts (also with
// `::text`), numbers and NULL. `kinds` holds, per column, 't' for text and 'n' for number: set
// by the first row, which must have no NULL; a later row must agree. False: the row goes as a
// statement.
bool StagedLine(const std::string& tuple, std::vector<char>& kinds, std::string& line) {
    size_t i = 0;
    SkipBlanks(tuple, i);
    if (i >= tuple.size() || tuple[i] != '(') return false;
    ++i;
    const bool first = kinds.empty();
    std::vector<char> fresh;
    std::string bare;
    size_t field = 0;
    for (bool end = false; !end; ++field) {
        if (field) line += '\t';
        ValueForm form;
        if (!ReadValue(tuple, i, true, line, bare, form)) return false;
        const char kind = form == ValueForm::kQuoted ? 't' : 'n';
        if (form == ValueForm::kBare) {
            // Any number: the staging column is numeric, as a VALUES column of numbers is.
            if (!BareValueFits(bare, ValueClass::kNumeric)) return false;
            line += bare;
        }
        if (first) {
            if (form == ValueForm::kNull) return false;
            fresh.push_back(kind);
        } else if (field >= kinds.size() || (form != ValueForm::kNull && kinds[field] != kind)) {
            return false;
        }
        if (!NextValue(tuple, i, end)) return false;
    }
    SkipBlanks(tuple, i);
    if (i != tuple.size() || field != (first ? fresh.size() : kinds.size())) return false;
    if (first) kinds = fresh;
    return true;
}

}  // namespace

bool Importer::CopyRows(const std::string& head, const std::string& rows) {
    static const std::string kInsert = "INSERT INTO ", kValues = " VALUES ";
    if (head.size() <= kInsert.size() + kValues.size() || head.compare(0, kInsert.size(), kInsert) != 0 ||
        head.compare(head.size() - kValues.size(), kValues.size(), kValues) != 0)
        return false;
    // "t" or "t (a,b,...)": plain names only.
    std::string table = head.substr(kInsert.size(), head.size() - kInsert.size() - kValues.size());
    std::vector<std::string> listed;
    const size_t open = table.find(" (");
    if (open != std::string::npos) {
        if (table.back() != ')') return false;
        std::string name;
        for (size_t i = open + 2; i < table.size(); ++i) {
            const char c = table[i];
            if (c == ',' || c == ')') {
                if (name.empty()) return false;
                listed.push_back(name);
                name.clear();
            } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            } else {
                return false;
            }
        }
        table.resize(open);
    }
    for (char c : table)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    auto columns = m_copyColumns.find(head);
    if (columns == m_copyColumns.end()) {
        std::vector<std::pair<std::string, std::string>> all, list;
        for (const auto& row : Params("SELECT a.attname, format_type(a.atttypid, NULL) FROM pg_catalog.pg_attribute a "
                                      "WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped "
                                      "ORDER BY a.attnum",
                                      table))
            all.emplace_back(row[0].c_str(), row[1].c_str());
        // With a column list, its columns in its order; a name the table lacks leaves the rows
        // to the INSERT, which names it.
        for (const std::string& name : listed) {
            auto it = std::find_if(all.begin(), all.end(), [&](const auto& c) { return c.first == name; });
            if (it == all.end()) {
                list.clear();
                break;
            }
            list.push_back(*it);
        }
        columns = m_copyColumns.emplace(head, listed.empty() ? all : list).first;
    }
    if (columns->second.empty()) return false;
    std::vector<std::string> lines;
    size_t values = 0;
    if (!CopyLines(rows, columns->second, lines, values) || lines.size() < kCopyRowsAtLeast) return false;
    // Statements queued before these rows reach the server first: a COPY under way ends before
    // them; rows that would start one behind them join them as the INSERT.
    if (m_copy && (m_copyHead != head || m_copyValues != values || !m_pending.empty())) Flush();
    if (!m_copy) {
        if (!m_pending.empty()) return false;
        std::vector<std::string> names;
        for (size_t c = 0; c < values; ++c) names.push_back(SqlQuoteIdent(columns->second[c].first));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        m_copy = std::make_unique<pqxx::tablewriter>(m_tx, table, names.begin(), names.end());
#pragma GCC diagnostic pop
        m_copyHead = head;
        m_copyValues = values;
    }
    for (const std::string& line : lines) m_copy->write_raw_line(line);
    return true;
}

void Importer::EndCopy() {
    if (!m_copy) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    std::unique_ptr<pqxx::tablewriter> copy;
#pragma GCC diagnostic pop
    copy.swap(m_copy);
    try {
        copy->complete();
    } catch (const pqxx::sql_error& e) {
        // A connection ended under the COPY (the server's shutdown or a terminated session
        // says so before the socket closes) is lost, not a refusal to replay.
        const std::string state = e.sqlstate();
        if (!m_tx.conn().is_open() || state.rfind("57P", 0) == 0 || state.rfind("08", 0) == 0)
            throw pqxx::broken_connection(e.what());
        // As a refused batch: the run again, one statement at a time, names the record.
        throw BatchFailed{};
    }
}

void Importer::CopyInto(const std::string& table, const std::vector<std::string>& columns,
                        const std::vector<std::string>& lines) {
    Flush();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    m_copy = std::make_unique<pqxx::tablewriter>(m_tx, table, columns.begin(), columns.end());
#pragma GCC diagnostic pop
    // No INSERT has this head: rows of a plain table never join this COPY.
    m_copyHead.clear();
    m_copyValues = columns.size();
    for (const std::string& line : lines) m_copy->write_raw_line(line);
}

void Importer::SettleCopy() {
    try {
        EndCopy();
    } catch (const BatchFailed&) {
        throw;
    } catch (...) {
        // Whatever stopped the run is told, not what its ending did to the COPY.
    }
}

void Importer::WriteRow(const char* head, const std::string& tuple) {
    if (m_rowHead != head) {
        EndRows();
        m_rowHead = head;
    }
    if (!m_rows.empty()) m_rows += ',';
    m_rows += tuple;
    if (m_oneByOne || ++m_rowCount >= kRowsPerInsert || m_rows.size() >= kWriteBatchBytes) EndRows();
}

std::string ToTheSecond(const std::string& condition) {
    // The file carries whole seconds; the database may hold a fraction. A range keeps the
    // column's index in use.
    static const std::regex kDateKey("\\b(date\\w*|currencydate) = (v\\.c[0-9]+)\\b");
    return std::regex_replace(condition, kDateKey, "$1 >= $2 AND $1 < $2 + interval '1 second'");
}

std::set<size_t> Importer::ExistingTuples(const std::vector<std::string>& tuples, int keys, const char* target,
                                          const char* conditionAsKeyed) {
    const std::string condition = ToTheSecond(conditionAsKeyed);
    std::set<size_t> found;
    std::string names = "c0";
    for (int k = 1; k <= keys; ++k) names += ",c" + std::to_string(k);
    for (size_t first = 0; first < tuples.size(); first += kRowsPerInsert) {
        std::string values;
        for (size_t i = first; i < tuples.size() && i < first + kRowsPerInsert; ++i)
            values += (values.empty() ? "(" : ",(") + std::to_string(i) + "," + tuples[i] + ")";
        for (const auto& row : Exec("SELECT v.c0 FROM (VALUES " + values + ") AS v(" + names +
                                    ") WHERE EXISTS (SELECT 1 FROM " + target + " WHERE " + condition + ")"))
            found.insert(row[0].as<size_t>());
    }
    return found;
}

std::set<size_t> Importer::ExistingKeys(int16_t tableId, int keys, const char* target, const char* condition,
                                        const std::function<std::string(Rec&)>& tuple) {
    std::vector<std::string> tuples;
    ForEach(tableId, [&](Rec& r) { tuples.push_back(tuple(r)); });
    return ExistingTuples(tuples, keys, target, condition);
}

void Importer::Keyed(int16_t tableId, int keys, const char* target, const char* condition,
                     const std::function<std::string(Rec&)>& tuple,
                     const std::function<void(Rec&, bool exists)>& handle) {
    // The records are read once and kept for the second look, with what their reading noted.
    std::vector<std::string> tuples;
    std::vector<uint8_t> records;
    std::vector<std::vector<ClippedField>> clipped;
    size_t size = 0;
    ForEach(tableId, [&](Rec& r) {
        tuples.push_back(tuple(r));
        size = r.Layout().recordSize;
        const auto* data = static_cast<const uint8_t*>(r.Data());
        records.insert(records.end(), data, data + size);
        clipped.push_back(*m_clipped);
    });
    const std::set<size_t> found = ExistingTuples(tuples, keys, target, condition);
    CRecordTable table(m_file, tableId, TableAccess::kReadWrite);
    Rec rec(table.GetRecordLayout());
    std::unordered_set<std::string> seen;
    seen.reserve(tuples.size());
    for (size_t i = 0; i < tuples.size(); ++i) {
        std::memcpy(rec.Data(), records.data() + i * size, size);
        rec.Reset();
        m_clipped = &clipped[i];
        m_context = RecordContext{tableId, static_cast<long>(i + 1), &rec};
        // A key twice in the file: the second finds the first.
        handle(rec, !seen.insert(tuples[i]).second || found.count(i) > 0);
    }
    m_clipped = nullptr;
    m_context = RecordContext{tableId, 0, nullptr};
    Flush();
    table.Close();
}

void Importer::Write(const std::string& sql) {
    EndRows();
    Send(sql.empty() || sql.back() != ';' ? sql + ";" : sql);
}

void Importer::Flush() {
    EndRows();
    EndCopy();
    if (m_pending.empty()) return;
    std::string batch;
    batch.swap(m_pending);
    m_pendingCount = 0;
    try {
        m_tx.exec(batch);
    } catch (const pqxx::sql_error&) {
        // Many records' statements: the run is replayed one statement at a time.
        throw BatchFailed{};
    }
}

namespace {

// Item tables whose extra columns no statement between the rows' INSERT and the pass reads or
// writes, so their rows are inserted with them (every INSERT into these tables is an ItemRows
// one). Order and day-report rows are not: their documents' sums read the stock type after the
// INSERT, and an order's '0' rows change their stock, a key column.
const char* const kFoldedItemTables[] = {"invoiceitem", "purchaseitem", "stockitem",
                                         "requestitem", "protocolitem", "actitem"};
// Day-report rows take their stock type only where the day report's sums, which read
// typeofstockitem >= 1 before the pass, see the same with it as with their article's; the
// value stays with the pass, which leaves a row that holds it already as it is.
const char kSummedItemTable[] = "dayreportitem";

}  // namespace

ItemRows::ItemRows(Importer& importer, const char* table, int values, const char* tail, int guardType, bool packaging)
    : m_importer(importer), m_valueCount(values) {
    std::string names;
    for (int i = 1; i <= values; ++i) {
        m_values += (i == 1 ? "v.c1::timestamp" : ",v.c" + std::to_string(i));
        names += (i == 1 ? "c1" : ",c" + std::to_string(i));
    }
    // The stock type as the per-row subqueries gave it: NULL unless the article has its rows.
    m_stockType =
        packaging ? "CASE WHEN ab.articlecode IS NULL THEN NULL WHEN ab.typeofstockitem=1 THEN 1 ELSE 2 END"
                  : "CASE WHEN a.articlecode IS NULL OR ab.articlecode IS NULL THEN NULL WHEN a.typeofitem = -1 THEN -1 "
                    "WHEN ab.typeofstockitem IS NULL THEN 0 WHEN a.vat<>0.00 THEN 0 ELSE ab.typeofstockitem END";
    m_tailValue = tail[0] == ',' ? tail + 1 : "";
    m_head = std::string("INSERT INTO ") + table + " SELECT " + m_values + tail + "," + m_stockType + " FROM (VALUES ";
    m_tail = ") AS v(" + names + ") LEFT JOIN article a ON a.articlecode = v.c3 LEFT JOIN articlebills ab ON "
             "ab.articlecode = v.c3;";
    if (guardType >= 0) {
        m_guardSelect = "INSERT INTO articlebills (articlecode,salesbill,typeofstockitem) SELECT DISTINCT a.c,''," +
                        std::to_string(guardType) + " FROM ";
        m_guardHead = m_guardSelect + "(VALUES ";
    }
    for (const char* c = table; *c; ++c) m_table += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    for (const char* t : kFoldedItemTables)
        if (m_table == t) m_listed = protocol_columns::FindTable(m_table);
    m_summed = m_table == kSummedItemTable;
    if (m_summed) m_listed = protocol_columns::FindTable(m_table);
    m_columns = m_summed ? Importer::ListColumns(kSummedItemTable, {"typeofstockitem"}) : ~0u;
    // The columns by name, as a positional INSERT fills them: the values, the tail, the stock type.
    const auto catalog = importer.m_catalog.find(m_table);
    const size_t stock = static_cast<size_t>(values) + (m_tailValue.empty() ? 0 : 1);
    if (m_listed && catalog != importer.m_catalog.end() && catalog->second.size() > stock &&
        catalog->second[stock].first == "typeofstockitem")
        for (const auto& c : catalog->second) m_names.push_back(c.first);
    else
        m_listed = nullptr;
}

std::string ItemRows::FoldedHead(unsigned columns) const {
    // The folded values follow the row's own ones as f0, f1, ... in column order, as bare
    // literals (text), cast here as the pass casts them.
    std::vector<std::string> folded, cast;
    for (size_t c = 0; c < m_listed->columns.size(); ++c)
        if (columns & (1u << c)) {
            folded.push_back(m_listed->columns[c].name);
            cast.push_back("v.f" + std::to_string(cast.size()) + "::" +
                           m_importer.FoldedType(*m_listed, m_listed->columns[c]));
        }
    const auto value = [&](const std::string& name, const std::string& otherwise) {
        for (size_t f = 0; f < folded.size(); ++f)
            if (folded[f] == name) return "(" + cast[f] + ")";
        return otherwise;
    };
    const size_t positional = static_cast<size_t>(m_valueCount) + (m_tailValue.empty() ? 1 : 2);
    std::string list, select = m_values;
    for (size_t i = 0; i < positional; ++i) list += (i ? "," : "") + m_names[i];
    if (!m_tailValue.empty()) select += "," + value(m_names[m_valueCount], m_tailValue);
    if (m_summed) {
        const std::string stockType = value(m_names[positional - 1], "");
        select += ",CASE WHEN COALESCE((" + m_stockType + ") >= 1, FALSE) = (" + stockType + "::integer >= 1) THEN " +
                  stockType + " ELSE " + m_stockType + " END";
    } else {
        select += "," + value(m_names[positional - 1], m_stockType);
    }
    for (size_t f = 0; f < folded.size(); ++f) {
        bool listed = false;
        for (size_t i = 0; i < positional; ++i) listed = listed || m_names[i] == folded[f];
        if (listed) continue;
        list += "," + folded[f];
        select += "," + cast[f];
    }
    return "INSERT INTO " + m_table + " (" + list + ") SELECT " + select + " FROM (VALUES ";
}

void ItemRows::Add(const std::string& article, const std::string& tuple, const std::vector<std::string>& key) {
    unsigned columns = 0;
    if (m_listed && !key.empty()) {
        m_importer.TakeExtraValues(*m_listed, key, m_columns, m_taken, !m_summed, false);
        for (const auto& t : m_taken) columns |= 1u << t.first;
    }
    size_t g = 0;
    while (g < m_groups.size() && m_groups[g].columns != columns) ++g;
    if (g == m_groups.size()) m_groups.push_back(Group{columns, {}, {}, {}});
    Group& group = m_groups[g];
    std::string row;
    if (columns == 0) {
        row = tuple;
    } else {
        row.assign(tuple, 0, tuple.size() - 1);
        for (const auto& t : m_taken) row += "," + t.second;
        row += ')';
    }
    if (m_importer.CanStage()) {
        std::string line;
        if (StagedLine(row, group.kinds, line)) {
            group.lines.push_back(std::move(line));
            return;
        }
    }
    if (!group.rows.empty()) group.rows += ',';
    group.rows += row;
    m_articles += (m_articles.empty() ? "(" : ",(") + article + "::text)";
    if (++m_count >= m_importer.RowsPerStatement()) SendStatements();
}

void ItemRows::Send() {
    SendStatements();
    SendStaged();
}

void ItemRows::SendStatements() {
    if (m_count == 0) return;
    if (!m_guardHead.empty())
        m_importer.Write(m_guardHead + m_articles +
                         ") AS a(c) WHERE NOT EXISTS (SELECT 1 FROM articlebills b WHERE b.articlecode = a.c);");
    for (Group& group : m_groups) {
        if (group.rows.empty()) continue;
        if (group.columns == 0) {
            m_importer.Write(m_head + group.rows + m_tail);
        } else {
            std::string names;
            for (int i = 1; i <= m_valueCount; ++i) names += (i == 1 ? "c1" : ",c" + std::to_string(i));
            int f = 0;
            for (unsigned bits = group.columns; bits; bits &= bits - 1) names += ",f" + std::to_string(f++);
            m_importer.Write(FoldedHead(group.columns) + group.rows + ") AS v(" + names +
                             ") LEFT JOIN article a ON a.articlecode = v.c3 LEFT JOIN articlebills ab ON "
                             "ab.articlecode = v.c3;");
        }
        group.rows.clear();
    }
    m_articles.clear();
    m_count = 0;
}

// The rows of each group go by COPY to a staging table of the VALUES list's columns (texts as
// text, numbers as numeric, as the list types them), and the statements read it instead of the
// list: the server reads the rows instead of parsing them as literals. Their order against the
// rows sent as statements does not matter: no INSERT of item rows changes what another reads.
void ItemRows::SendStaged() {
    static const std::string kValuesList = "(VALUES ";
    for (Group& group : m_groups) {
        if (group.lines.empty()) continue;
        const std::string stage = m_importer.NewStage();
        std::vector<std::string> names;
        std::string ddl = "CREATE TEMP TABLE " + stage + " (";
        for (size_t i = 0; i < group.kinds.size(); ++i) {
            names.push_back(i < static_cast<size_t>(m_valueCount) ? "c" + std::to_string(i + 1)
                                                                  : "f" + std::to_string(i - m_valueCount));
            ddl += (i ? "," : "") + names.back() + (group.kinds[i] == 't' ? " text" : " numeric");
        }
        m_importer.Exec(ddl + ") ON COMMIT DROP;");
        m_importer.CopyInto(stage, names, group.lines);
        if (!m_guardSelect.empty())
            m_importer.Write(m_guardSelect + "(SELECT c3 FROM " + stage +
                             ") AS a(c) WHERE NOT EXISTS (SELECT 1 FROM articlebills b WHERE b.articlecode = a.c);");
        std::string head = group.columns == 0 ? m_head : FoldedHead(group.columns);
        head.resize(head.size() - kValuesList.size());
        m_importer.Write(head + stage +
                         " AS v LEFT JOIN article a ON a.articlecode = v.c3 LEFT JOIN articlebills ab ON "
                         "ab.articlecode = v.c3;");
        m_importer.Write("DROP TABLE " + stage + ";");
        group.lines.clear();
        group.kinds.clear();
    }
}

std::string Importer::Amount(double value) const {
    std::string out;
    FormatString(out, "%.*f", m_amountDecimals, value);
    return out;
}

int Importer::AddRow(const std::string& number, const std::string& date, const char* labelUtf8,
                     const std::string& amount) {
    int row = m_list.InsertItem(m_list.GetItemCount(), number);
    m_list.SetItemText(row, 1, date);
    m_list.SetItemText(row, 2, Ansi(labelUtf8));
    m_list.SetItemText(row, 3, amount);
    return row;
}

void Importer::RefuseWithLastRow(RefusalKind kind) {
    for (int n = m_list.GetItemCount(); n > 1; --n) m_list.DeleteItem(0);
    throw Refusal(kind);
}

long Importer::MapUser(long userCode) const {
    auto it = m_userCodeMap.find(static_cast<int32_t>(userCode));
    return it == m_userCodeMap.end() ? userCode : it->second;
}

void Importer::RefuseWith(const ListRow& row, RefusalKind kind) {
    for (int n = m_list.GetItemCount(); n > 0; --n) m_list.DeleteItem(n - 1);
    AddRow(row);
    throw Refusal(kind);
}

long Importer::DocumentStep(bool exists, const char* numberAnsi, const char* dateShown, const char* labelUtf8,
                            double amount, long userCode) {
    AddRow(numberAnsi, dateShown, labelUtf8, Amount(amount));
    if (exists) RefuseWithLastRow(RefusalKind::kDuplicate);
    return MapUser(userCode);
}

void Importer::Run() {
    // The extra-column records are checked whole before anything is written.
    ReadExtraColumns();
    // The settings every statement of the run relies on hold for this transaction whatever
    // the session was left with.
    Exec("SELECT set_config('standard_conforming_strings','on',true),set_config('DateStyle','ISO, YMD',true),"
         "set_config('client_encoding','UTF8',true),set_config('search_path','public',true);");
    // The lock makes runs into this database wait for each other, so a second run of the same
    // protocol finds the first one's documents; a run that holds it for long makes the next
    // one give up instead of freezing its window.
    const std::string lockTimeout = Exec("SELECT current_setting('lock_timeout');")[0][0].c_str();
    Exec("SELECT set_config('lock_timeout','" + std::to_string(kLockWaitSeconds) + "s',true);");
    try {
        Exec("SELECT pg_advisory_xact_lock(" + std::to_string(kAcceptLockKey) + ");");
    } catch (const pqxx::sql_error& e) {
        if (e.sqlstate() == "55P03") throw AcceptanceBusy();
        throw;
    }
    // A conversion into this database waits for this run and then finds its rows; one already
    // under way is not written beside.
    try {
        Exec("SELECT pg_advisory_xact_lock_shared(" + std::to_string(kConversionLockKey) + ");");
    } catch (const pqxx::sql_error& e) {
        if (e.sqlstate() == "55P03") throw AcceptanceBusy(kConversionUnderWay);
        throw;
    }
    Params("SELECT set_config('lock_timeout',$1,true);", lockTimeout);
    m_xid = Exec("SELECT txid_current() % 4294967296;")[0][0].c_str();
    m_canStage = !m_oneByOne && Exec("SELECT has_database_privilege(current_database(), 'TEMP');")[0][0].as<bool>();
    pqxx::result r = Exec("SELECT roundsigns FROM options LIMIT 1;");
    if (r.size() == 1) {
        long signs = r[0][0].is_null() ? 2 : r[0][0].as<long>(2);
        // A negative count would make no format; a huge one no sense.
        if (signs < 0) signs = 0;
        if (signs > 20) signs = 20;
        m_amountDecimals = static_cast<int>(signs);
    }
    // The latest closing, in 1904 seconds: rows dated on or before it are in a closed period.
    r = Exec("SELECT floor(extract(epoch FROM max(datefinishing) - timestamp '1904-01-01'))::bigint FROM finishstock;");
    if (!r[0][0].is_null()) m_closedUntil = std::max<long long>(0, r[0][0].as<long long>());

    SurveyFile();

    AccountSteps();
    SettingsSteps13to16();
    UsersStep();
    SettingsSteps18to23();
    NomenclatureSteps();
    CurrencyCashSteps();
    EntryPartnerSteps();
    PurchaseSteps();
    InvoiceSteps();
    StockDocSteps();
    OrderDayReportSteps();
    ActSteps();
    BankDocSteps();
    PlaceholderUsers();
    ExtraColumnPass();
    Step(0, 0);
    CashCustomerWarning();
    Flush();
    // Lost while committing, the outcome is the server's alone: never a plain error, which
    // would read as "nothing was written".
    try {
        m_tx.commit();
    } catch (const pqxx::in_doubt_error& e) {
        throw CommitOutcomeUnknown(e.what());
    } catch (const pqxx::statement_completion_unknown& e) {
        throw CommitOutcomeUnknown(e.what());
    } catch (const pqxx::broken_connection& e) {
        throw CommitOutcomeUnknown(e.what());
    }
}

void Importer::PlaceholderUsers() {
    const std::string digest = PlaceholderPasswordDigest();
    for (long code : m_usedUserCodes) {
        if (!Params("SELECT 1 FROM users WHERE usercode = $1", code).empty()) continue;
        const std::string name = "user" + std::to_string(code);
        const std::string login = FreeLogin(name);
        Params("INSERT INTO users (usercode,name,office,username,spassword,userposition) VALUES "
                         "($1,$2,'',$3,$4,2)",
                         code, name, login, digest);
        AddUserRow(name, name, login);
    }
}

void Importer::CashCustomerWarning() {
    if (m_cashCount < 1) return;
    m_cashFilter += ")";
    pqxx::result r = Exec(FormatString(
        m_sql, "SELECT customercode,customer.name FROM customer WHERE paymethod=2 %s ORDER BY customercode;",
        m_cashFilter.c_str()));
    std::string text;
    for (const auto& row : r) {
        const std::string code = row["customercode"].is_null() ? "" : row["customercode"].c_str();
        text += code;
        text += " ";
        text += row["name"].is_null() ? "" : row["name"].c_str();
        text += ": ";
        for (const CashDocRow& cash : m_cashRows) {
            if (cash.customerCode != code) continue;
            text += cash.number + "/" + cash.date + "; ";
        }
        text += "\n";
    }
    if (text.empty()) return;
    FormatString(m_cashWarning, "Следните безкасови ф-ри са на клиенти, които плащат в брой:\n\n%s", text.c_str());
}

void CheckProtocolFile(CFile& file) {
    if (file.GetLength() == 0) return;
    // The one pass over every block and record: chains, counts, key order, overlaps.
    ValidateContainer(file);
    DBFile directory(file, 0u, static_cast<int16_t>(0));
    if (directory.TableId() != kDirectoryTableId)
        DBFile::ThrowDamaged(file, 0, 0, "no directory at the start of the file");
    std::vector<uint8_t> entry(directory.RecordSize());
    std::vector<uint32_t> positions;
    directory.Rewind();
    while (directory.ReadNext(entry.data())) positions.push_back(directory.LinkValue(2));
    // What that pass lets through for a table the catalogue lacks, opening it refuses: a
    // protocol holds no such table. The chains opened here serve the steps.
    for (uint32_t position : positions) {
        DBFile table(file, position, static_cast<int16_t>(0));
    }
    // Opening by id also checks that each table's directory entry leads to its own header:
    // another table's header would hand out that table's records as this one's.
    for (int16_t id : kProtocolTables) {
        CRecordTable table(file, id, TableAccess::kReadOnly);
    }
}

void ImportProtocolFile(pqxx::connection_base& connection, ResultList& list, CFile& file, ImportObserver* observer) {
    // A damaged file must not reach the tables: the record-table layer appends the tables a
    // file lacks, and appending to a cut file could land on places its directory still names.
    CheckProtocolFile(file);
    std::string warning;
    try {
        Importer importer(connection, list, file, observer, false);
        try {
            importer.Run();
        } catch (const BatchFailed&) {
            throw;
        } catch (...) {
            // Rows sent by COPY before whatever stopped the run: a row the server refused
            // among them comes first, as it would have if the client had waited for it.
            importer.SettleCopy();
            throw;
        }
        warning = importer.m_cashWarning;
    } catch (const BatchFailed&) {
        // The batch is gone with its transaction; the run again, one statement at a time,
        // stops at the record the server refuses.
        for (int n = list.GetItemCount(); n > 0; --n) list.DeleteItem(n - 1);
        Importer importer(connection, list, file, observer, true);
        importer.Run();
        warning = importer.m_cashWarning;
    }
    if (!warning.empty() && observer) observer->OnCashCustomerWarning(warning);
}

}  // namespace protocol_accept
