// What every writer of a protocol or settings file shares: the document kind codes, the
// extra-column record (table 3050) with its running key, the options of a write, and the
// filling of record fields from result columns.
#pragma once
#include "oldformat/record.h"
#include "oldformat/record_table.h"

#include <pqxx/pqxx>

#include <cstdint>
#include <climits>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Codes 0 to 18 are the items of the screen's kind list; 21 and 31 come only from the list
// query (unpaid invoices and purchases).
using DocumentKind = int32_t;
namespace kind {
constexpr DocumentKind kAll = 0, kEntry = 1, kInvoice = 2, kPurchase = 3, kStockReceipt = 4, kRequest = 5,
                       kTransfer = 6, kQuery = 7, kDayReport = 8, kBankIncome = 9, kBankPayment = 10,
                       kPko = 11, kRko = 12, kAct = 13, kCurrencyIncome = 14, kCurrencyPayment = 15,
                       kOtherCurrencyIncome = 16, kOtherCurrencyPayment = 17, kSettings = 18,
                       kUnpaidInvoice = 21, kUnpaidPurchase = 31;
}
// One chosen document, as the list gave it (texts UTF-8).
struct ProtocolDocument {
    std::string date;  // the server's timestamp text, fractions of a second kept
    std::string number;
    std::string stockcode;
    std::string tostockcode;
    std::string strcode;
    DocumentKind kind = 0;
    // The rest of a money document's key: its bank account (currency kinds) and document type
    // (bank and currency kinds), as text; empty when the kind has none (or the caller does not
    // narrow the document by it).
    std::string bankaccount;
    std::string doctype;
};

// Label of a kind in the lists' "Вид" column (UTF-8); empty for codes without one.
const char* DocumentKindLabel(DocumentKind kind);

// Documents or entries that cannot travel whole; the text (UTF-8) names each one and why.
// Documents(): the places in the chosen list of the documents concerned (when known).
class ProtocolRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ProtocolRefusal(const std::string& text, std::vector<size_t> documents)
        : std::runtime_error(text), m_documents(std::move(documents)) {}
    const std::vector<size_t>& Documents() const { return m_documents; }

private:
    std::vector<size_t> m_documents;
};

// A text outside the keys that the old format holds otherwise (a character outside
// Windows-1251, or longer than its field): it travels changed, and the user is told.
struct ProtocolTextChange {
    std::string document;  // the chosen document it travels with (its name)
    std::string column;    // "table.column" of the company database
    std::string from, to;  // UTF-8: the database's text and the text that arrives
};
// "<kind label> № <number> от <date>" for the messages (UTF-8).
std::string DocumentName(DocumentKind kind, const std::string& number, const std::string& date);

// A server timestamp text as "%Y-%m-%d %H:%M:%S": the form the receiving side will hold once
// the date has passed through the old format's whole seconds. Unreadable text stays as it is.
std::string WholeSecondDate(const std::string& text);

constexpr int16_t kUniAddTableId = 3050;
// Running key of the extra-column records of the file being written; 0 at its start.
extern int32_t g_nUniAddKey;

// Settings of one write, set by the protocol writer before it starts.
struct ProtocolExportOptions {
    bool isd = false;  // the login's isd flag: articles then carry no bdnevvhcon value
    // Put into the first user record of every user writer call; the receiving side makes it
    // the password of a user it creates. At most 15 characters reach the file. No built-in
    // value: the screen passes the installation's setting.
    std::string exportPassword;
    // Reads the chosen documents' tables in one statement each; off, every document runs its
    // own statements (slower, the same file).
    bool readAhead = true;
};
extern ProtocolExportOptions g_protocolExportOptions;

enum ValKind : int16_t { kValText = 0, kValNumber = 1, kValStatement = 2 };

// Writes one extra-column record with the next key. where: UTF-8; beyond 255 characters it
// continues in the reserved field (up to 255 more).
void WriteUniAdd(CRecordTable& table, CRecord& rec, const char* tableName, const char* colName,
                 const std::string& where, ValKind valkind, const std::string& strvalue, double fvalue);

struct ExtraColumn {
    const char* column;
    ValKind valkind;
};
// One record per listed column that is not NULL, in list order.
void WriteExtraColumns(CRecordTable& table, CRecord& rec, const pqxx::row& row, const char* tableName,
                       const std::string& where, const ExtraColumn* cols, size_t count);
template <size_t N>
void WriteExtraColumns(CRecordTable& table, CRecord& rec, const pqxx::row& row, const char* tableName,
                       const std::string& where, const ExtraColumn (&cols)[N]) {
    WriteExtraColumns(table, rec, row, tableName, where, cols, N);
}

// A field of a layout (its name, UTF-8, or "#N" for the N-th field) and the column filling it.
struct FieldSource {
    const char* field;
    const char* column;
};
// Fills the fields by their types: counted strings from the UTF-8 text clipped to capacity,
// dates as 1904 time (0 for NULL or an unreadable text), doubles, whole numbers (a numeric
// text truncated toward zero, t/f as 1/0, low bits kept for narrow fields); NULL gives 0.
void FillRecord(CRecord& rec, const pqxx::row& row, const FieldSource* map, size_t count);
template <size_t N>
void FillRecord(CRecord& rec, const pqxx::row& row, const FieldSource (&map)[N]) {
    FillRecord(rec, row, map, N);
}
// Field number of a FieldSource's field in a layout: its name, with "#k" after it for the k-th
// of the fields that share the name; throws std::invalid_argument.
int ResolveField(const CRecord& rec, const char* field);

// The field of a column by name (pqxx::argument_error when there is none), and whether the row
// has the column, with its number. Inside a protocol write a name is looked up once per result.
pqxx::field Col(const pqxx::row& row, const char* column);
bool FindCol(const pqxx::row& row, const char* column, pqxx::row::size_type& number);
// Column readers; NULL gives 0 or the empty text.
std::string ColText(const pqxx::row& row, const char* column);
double ColDouble(const pqxx::row& row, const char* column);
int64_t ColInt(const pqxx::row& row, const char* column);
// 1904 time of a server timestamp or date text, read strictly (the year as printed, fractions
// of a second dropped); false with 0 for any other text, BC, or a date outside 1904-01-01
// 00:00:00 to 2040-02-06 06:28:15.
bool ServerTimeTo1904(const std::string& text, uint32_t& seconds);
// The same, 0 when it is not such a date.
uint32_t DateTextTo1904(const std::string& text);
// A value the format cannot hold: while a protocol is checked, a problem of the document being
// written; otherwise a refusal at once. Names table.column and the value.
void ValueProblem(const std::string& table, const std::string& column, const std::string& value,
                  const std::string& why);

// A raw text as a complete SQL literal ('...' with apostrophes doubled).
std::string Quoted(std::string text);
// A raw text for use between apostrophes a statement already holds.
std::string QuotedInner(std::string text);

// What one protocol write shares across its documents: every record table, opened once and
// closed at the end; the master records, accounts, entries and journal rows already written,
// so each reaches the file once; and the journal's column count. The protocol writer installs
// it for the length of a write (g_pExportContext); writers called without one work alone.
class ExportContext {
public:
    enum Memo { kStock, kCustomer, kVendor, kUser, kArticle, kArticleSeeded, kCurrencyAccount, kEntry, kAccount,
                kJournal, kMemoCount };
    explicit ExportContext(CFile& file) : m_file(file) {}
    CFile& File() { return m_file; }
    // The table of the file, opened on first use.
    CRecordTable& Table(int16_t tableId);
    // Closes every table; throws when one could not write its last changes.
    void Close();
    // True the first time key is seen in the set.
    bool First(Memo memo, const std::string& key) { return m_seen[memo].insert(key).second; }
    bool Seen(Memo memo, const std::string& key) const { return m_seen[memo].count(key) != 0; }
    long journalColumns = -1;  // -1 until counted
    // While documents are written: every record is checked (key texts whole, dates and numbers
    // in the format's range, no two rows under one key); problems and changed texts collect here.
    bool checkKeys = false;
    // For the whole write (settings export included): dates and numbers the format cannot hold
    // and two records under one key are problems.
    bool checkValues = false;
    // While the settings export is checked: whole numbers keep their low bits, as the old
    // settings file did (command ids above 32767 in 16 bits), where protocols refuse them.
    bool settings = false;
    std::vector<std::string> documentNames;  // of the chosen list, for the messages
    std::vector<std::string> problems;
    std::set<size_t> problemDocuments;
    std::vector<ProtocolTextChange> changes;
    // Notes a problem of the document being written (once per text).
    void Problem(const std::string& text, size_t otherDoc = SIZE_MAX);
    // Notes a changed text of the document being written (once per column and text).
    void Changed(const std::string& column, const std::string& from, const std::string& to);
    // Registers a record written into a table: the first row under a key owns it; another row
    // under the same key is a problem, unless the table holds shared master records and the
    // record is the same.
    // keyText: the source values of the record's key fields, when filled from a row; two
    // records of one key from different values are a problem even when they are alike.
    void Register(const CRecordTable& table, const CRecord& rec, const std::string& keyText = std::string());
    // Rows of linked entries and of accounts read ahead, by entry ("date\x1fnumber") or account.
    std::map<std::string, std::unordered_map<std::string, std::vector<pqxx::row>>> prefetchedBy;
    std::map<std::string, std::unordered_set<std::string>> prefetchedKeys;
    // Rows read ahead for all chosen documents at once, by section and by the document's place
    // in the chosen list; a section read ahead runs no statement per document.
    std::map<std::string, std::map<size_t, std::vector<pqxx::row>>> prefetched;
    size_t currentDoc = 0;  // place of the document being written
    // The number of a column in the row's result, or -1 without one. Looking a name up scans
    // the result's columns; the writers ask for the same few names in thousands of rows of the
    // same results, so each result's answers are kept (with a row of it, so that no other
    // result can take its place while they are).
    long ColumnNumber(const pqxx::row& row, const char* column);
    // For filling a record of one of the write's tables from a row by a map (a static table):
    // the field number and the column number (-1: none) of each entry. Null for a record of
    // another table.
    struct MapPlan {
        const RecordLayout* layout;
        const FieldSource* map;
        std::vector<int> fields;
        std::vector<long> columns;
    };
    const MapPlan* Plan(const CRecord& rec, const pqxx::row& row, const FieldSource* map, size_t count);
    // The numbers of a record's fields by the names of a static list, into out; kept for the
    // records of the write's tables.
    void FieldNumbers(const CRecord& rec, const char* const* names, size_t count, int* out);

private:
    // The name of the document at a place in the chosen list, for the messages.
    std::string NameAt(size_t place) const;
    struct Known {
        std::string name;
        long number;
    };
    struct ResultColumns {
        pqxx::row row;  // keeps the result
        std::unordered_map<const char*, Known> numbers;  // by the address of the name asked for
        std::deque<MapPlan> plans;  // stay where they are as more come
    };
    ResultColumns& Columns(const pqxx::row& row);
    std::unordered_map<const char*, ResultColumns> m_columns;  // by the result's first column name
    const char* m_lastResult = nullptr;
    ResultColumns* m_last = nullptr;
    std::set<const RecordLayout*> m_layouts;  // of the tables open
    std::map<std::pair<const RecordLayout*, const char* const*>, std::vector<int>> m_fields;
    struct KeyOwner {
        size_t doc;
        std::string record;
        std::string keyText;
    };
    CFile& m_file;
    std::map<int16_t, std::unique_ptr<CRecordTable>> m_tables;
    // Hashed: thousands of documents look their keys up here.
    std::unordered_set<std::string> m_seen[kMemoCount];
    std::map<int16_t, std::unordered_map<std::string, KeyOwner>> m_keys;
    std::set<std::string> m_noted;
};
extern ExportContext* g_pExportContext;
// A statement's text, or how to make it: the statement of rows read ahead is never made.
class Statement {
public:
    Statement(std::string text) : m_text(std::move(text)) {}
    Statement(const char* text) : m_text(text) {}
    template <class Make, class = std::enable_if_t<std::is_invocable_r_v<std::string, Make&>>>
    Statement(Make make) : m_make(std::move(make)) {}
    std::string Text() const { return m_make ? m_make() : m_text; }

private:
    std::string m_text;
    std::function<std::string()> m_make;
};
// The rows of one section of the document being written: those read ahead, or the result of
// the section's own statement.
std::vector<pqxx::row> SectionRows(pqxx::transaction_base& tx, const std::string& section, const Statement& sql);
// Reads a section ahead: sql selects the rows of many documents, each with its place in the
// chosen list as the column zmt_doc, in the order the per-document statement gives them.
void PrefetchSection(pqxx::transaction_base& tx, const std::string& section, const std::string& sql);
// The same keyed by a text: sql gives it as the column zmt_key, for each of `keys`. RowsBy gives
// the rows of a key read ahead, or runs sql when the key was not read ahead.
void PrefetchBy(pqxx::transaction_base& tx, const std::string& section, const std::string& sql,
                const std::set<std::string>& keys);
std::vector<pqxx::row> RowsBy(pqxx::transaction_base& tx, const std::string& section, const std::string& key,
                              const Statement& sql);
// The context's table when the write has one on this file, else null.
CRecordTable* SharedTable(CFile& file, int16_t tableId);

// Rows that a statement joins with, for its FROM clause: one array literal per column, unnested
// ("unnest('{...}'::text[],...) AS k(...)"). The server reads thousands of such rows in a few
// milliseconds, where a VALUES list of as many rows costs it more than the statement itself,
// and more than proportionally so as it grows.
class KeyList {
public:
    // The element type of each column ("int", "timestamp", "text", ...) and the alias with the
    // column names ("k(key,d,n)").
    KeyList(std::initializer_list<const char*> types, std::string alias);
    // One row: raw texts (UTF-8), one per column.
    void Add(std::initializer_list<std::string> values);
    bool Empty() const { return m_rows == 0; }
    size_t Size() const { return m_rows; }
    // The FROM item; empty for a list without rows.
    std::string From() const;

private:
    std::vector<const char*> m_types;
    std::vector<std::string> m_columns;  // the elements so far, each quoted for the array literal
    std::string m_alias;
    size_t m_rows = 0;
};

// Why a text would not arrive whole in a counted string of `capacity` characters (longer, or
// characters outside Windows-1251), or the empty text.
std::string KeyTextProblem(const std::string& utf8, size_t capacity);
// The text as it arrives through a counted string of `capacity` characters.
std::string ArrivingText(const std::string& utf8, size_t capacity);
// The company table whose rows a record table of a protocol carries ("" when none).
const char* CompanyTableOf(int16_t tableId);
// While a protocol's documents are written, checks a text bound for a counted string of
// `capacity` characters: a code (a key text or a reference) that would not arrive whole is a
// problem of the document; another text that the format changes is noted as a changed text of
// "table.column".
void CheckText(const char* table, const char* column, const std::string& text, size_t capacity, bool code);
// While a protocol's documents are written, checks a record filled from a row: a text of the
// table's record key (or a code) that would be cut or changed, a date outside the format's
// range and a whole number outside its field are problems of the document; another text that
// the format changes is noted as a changed text.
void CheckRecord(const CRecordTable& table, const CRecord& rec, const pqxx::row& row, const FieldSource* map,
                 size_t count);

// While a write is checked: the source texts of the columns that fill the table's key fields
// ("" otherwise).
std::string KeySourceText(const CRecordTable& table, const CRecord& rec, const pqxx::row& row, const FieldSource* map,
                          size_t count);

// A record table and a zeroed record of its layout, for one section of a writer. Close() on
// the success path; on an exception the destructor drops the table without throwing. Inside a
// protocol write the table is the context's and stays open.
class TableWriter {
public:
    TableWriter(CFile& file, int16_t tableId)
        : m_table(SharedTable(file, tableId)),
          m_own(m_table ? nullptr : std::make_unique<CRecordTable>(file, tableId)),
          m_rec((m_table ? m_table : m_own.get())->GetRecordLayout()) {
        if (!m_table) m_table = m_own.get();
    }
    CRecord& Rec() { return m_rec; }
    CRecordTable& Table() { return *m_table; }
    // Zeroes the record and fills it from the row.
    template <size_t N>
    CRecord& Fill(const pqxx::row& row, const FieldSource (&map)[N]) {
        return Fill(row, map, N);
    }
    CRecord& Fill(const pqxx::row& row, const FieldSource* map, size_t count) {
        m_rec.Clear();
        FillRecord(m_rec, row, map, count);
        CheckRecord(*m_table, m_rec, row, map, count);
        m_keyText = KeySourceText(*m_table, m_rec, row, map, count);
        return m_rec;
    }
    void Write() {
        if (g_pExportContext && g_pExportContext->checkValues) g_pExportContext->Register(*m_table, m_rec, m_keyText);
        m_keyText.clear();
        m_table->Write(m_rec.Data());
    }
    void Close() {
        if (m_own) m_own->Close();
    }

private:
    CRecordTable* m_table;
    std::unique_ptr<CRecordTable> m_own;
    CRecord m_rec;
    std::string m_keyText;
};

// Writes one record per row (a pqxx::result or rows of one) with the mapping.
template <class Rows>
void WriteRowsOf(const Rows& rows, CFile* file, int16_t tableId, const FieldSource* map, size_t count) {
    TableWriter t(*file, tableId);
    for (const auto& row : rows) {
        t.Fill(row, map, count);
        t.Write();
    }
    t.Close();
}
template <class Rows, size_t N>
void WriteRowsOf(const Rows& rows, CFile* file, int16_t tableId, const FieldSource (&map)[N]) {
    WriteRowsOf(rows, file, tableId, map, N);
}

// Runs one statement and writes one record per row with the mapping.
template <size_t N>
void WriteRows(pqxx::transaction_base& tx, CFile* file, int16_t tableId, const std::string& sql,
               const FieldSource (&map)[N]) {
    WriteRowsOf(tx.exec(sql), file, tableId, map, N);
}

// The extra-column table and buffer a writer uses: the caller's when given, otherwise its own,
// opened on the file and closed by Finish on the success path.
class UniAddScope {
public:
    UniAddScope(CFile* file, CRecordTable* table, CRecord* rec);
    CRecordTable& Table() { return *m_table; }
    CRecord& Rec() { return *m_rec; }
    void Finish();

private:
    std::unique_ptr<CRecordTable> m_ownTable;
    std::unique_ptr<CRecord> m_ownRec;
    CRecordTable* m_table;
    CRecord* m_rec;
};
