// The importer's run state and the helpers its sections share. Internal to the engine.
#pragma once
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pqxx/pqxx>
#include <pqxx/tablewriter>

#include "common/format.h"
#include "oldformat/protocol_columns.h"
#include "oldformat/record.h"
#include "oldformat/record_table.h"
#include "protocol_accept/importer.h"

namespace protocol_accept {

// One record read from a protocol table, with its values in the forms the statements need.
// Returned texts stay valid until the next record is read.
class Rec {
public:
    explicit Rec(const RecordLayout& layout) : m_rec(layout) {}
    void* Data() { return m_rec.Data(); }
    void Reset() { m_pool.clear(); }
    const RecordLayout& Layout() const { return m_rec.Layout(); }

    // A field's number from its catalogue name; a name the layout lacks throws. Names that
    // repeat in a layout are told apart by their occurrence.
    int F(const char* name, int occurrence = 1) const;
    // A counted string as a quoted SQL literal (apostrophes doubled; '' when empty).
    const char* Q(int field);
    const char* Q(const char* name) { return Q(F(name)); }
    // A counted string of `capacity` bytes that starts at the field and runs on over the
    // following ones, as a quoted literal.
    const char* QSpan(int field, int capacity);
    const char* QSpan(const char* name, int capacity) { return QSpan(F(name), capacity); }
    // A counted string as plain UTF-8.
    const char* U(int field);
    const char* U(const char* name) { return U(F(name)); }
    // A counted string as display text (Windows-1251 after a round trip through UTF-8).
    const char* A(int field);
    const char* A(const char* name) { return A(F(name)); }
    // The field's counted-string bytes and capacity.
    const unsigned char* Raw(int field) const { return m_rec.FieldData(field); }
    const unsigned char* Raw(const char* name) const { return Raw(F(name)); }
    int Capacity(int field) const { return m_rec.Layout().Field(field).size; }
    int Capacity(const char* name) const { return Capacity(F(name)); }
    bool Empty(int field) const { return Raw(field)[0] == 0; }
    bool Empty(const char* name) const { return Empty(F(name)); }
    // A 1904 time as "%Y-%m-%d %H:%M:%S" (no apostrophes) and as "%d.%m.%Y".
    const char* D(int field);
    const char* D(const char* name) { return D(F(name)); }
    const char* DShown(int field);
    const char* DShown(const char* name) { return DShown(F(name)); }
    uint32_t Secs(int field) const { return static_cast<uint32_t>(m_rec.GetInt(field)); }
    uint32_t Secs(const char* name) const { return Secs(F(name)); }
    // Integers widened with their own signedness.
    long L(int field) const { return static_cast<long>(m_rec.GetInt(field)); }
    long L(const char* name) const { return L(F(name)); }
    unsigned long UL(int field) const { return static_cast<unsigned long>(m_rec.GetInt(field)); }
    unsigned long UL(const char* name) const { return UL(F(name)); }
    double Dbl(int field) const { return m_rec.GetDouble(field); }
    double Dbl(const char* name) const { return Dbl(F(name)); }

    const char* Keep(std::string text);

private:
    CRecord m_rec;
    std::deque<std::string> m_pool;
    // Names looked up before, by the address and text the caller passed: a table's records
    // are read with the same names over and over.
    struct Named {
        const char* name;
        int occurrence;
        int field;
        std::string text;
    };
    mutable std::vector<Named> m_named;
};

// One column value of one row, from an extra-column record. The texts are values only: the
// table, column and key names come from the shared list.
struct ExtraValue {
    long recordKey;  // the first record that names this row and column
    long valueKey;   // the record whose value is set (the last one)
    const protocol_columns::Table* table;
    const protocol_columns::Column* column;
    std::vector<std::string> key;  // the key literals in the list's key order
    std::string value;             // the text the column's type reads (numbers formatted)
};

// One carried row of the incoming-control journal. Without a column list the values fill the
// table's first columns in order.
struct CarriedRow {
    long recordKey;
    std::vector<std::string> columns;
    std::vector<std::string> values;
    std::vector<bool> nulls;
};

struct CashDocRow {
    std::string date, number, stockCode, customerCode;  // plain texts
};

// A row of the result list: number and date shown, label (UTF-8), amount shown.
struct ListRow {
    std::string number, date;  // Windows-1251
    const char* label = "";
    std::string amount;
};

// What the whole file holds, read once before anything is written.
struct Survey {
    // Documents and entries the file carries, by kind and key text ("date~'number'~...").
    std::map<std::string, std::map<std::string, ListRow>> carried;
    // Rows of the database tables the extra-column records may name, as the file carries them:
    // the table's key values in the list's key order (dates "%Y-%m-%d %H:%M:%S", numbers
    // "%ld", texts plain UTF-8).
    struct KeyHash {
        size_t operator()(const std::vector<std::string>& key) const {
            size_t h = key.size();
            for (const std::string& k : key) h = h * 1000003 ^ std::hash<std::string>()(k);
            return h;
        }
    };
    std::map<std::string, std::unordered_set<std::vector<std::string>, KeyHash>> rows;
    // Packaging row offsets per goods document ("date~'number'~'stock'"): N, the highest
    // ordinary, service or fixed-price row number, and M, the highest stored packaging-out one.
    std::map<std::string, long> packN, packM;
};

// Where the record loop stands, for the statements it queues.
struct RecordContext {
    int16_t table = 0;
    long record = 0;  // 1-based in key order; 0 for a statement of the whole table
    Rec* rec = nullptr;  // the record being handled; null for a statement of the whole table
};

// A record as messages name it: the kind of its document, where it is or belongs to one, and
// its key fields with their values ("Ф-ра продажба: date 05.03.2024 10:00:00, invoiceNumber 300").
std::string RecordName(int16_t tableId, Rec& r);

class Importer;

// Item rows of one table, gathered and sent set-based: first a bare article-accounts row for
// every article of the batch that has none (an index probe each, never a scan of the table),
// then one INSERT whose rows take their stock type from their article, joined once.
class ItemRows {
public:
    // table: the item table; values: how many values a row's tuple gives (its third value the
    // article code, quoted); tail: literal columns after them (", FALSE" or ""); guardType: the
    // stock type of a bare accounts row (negative: no guard); packaging: packaging rows take
    // stock type 1 or 2 from the accounts row alone.
    ItemRows(Importer& importer, const char* table, int values, const char* tail, int guardType, bool packaging);
    // article: the row's article code, quoted; tuple: "(v1,...,vN)", values quoted and cast;
    // key: the row's key in the shared list's key order (plain texts), to give the row the
    // values extra-column records set for it (none: the pass sets them).
    void Add(const std::string& article, const std::string& tuple, const std::vector<std::string>& key = {});
    void Send();

private:
    // Rows that take the same extra columns go in one statement.
    struct Group {
        unsigned columns;  // bit i: column i of the table's list entry
        std::string rows;  // rows that go as a statement
        // Rows that go by COPY to a staging table (batched runs), and its columns' kinds: 't'
        // text, 'n' number.
        std::vector<std::string> lines;
        std::vector<char> kinds;
    };
    std::string FoldedHead(unsigned columns) const;
    void SendStatements();
    void SendStaged();

    Importer& m_importer;
    std::string m_head, m_tail, m_guardHead, m_guardSelect, m_articles;
    std::string m_table, m_values, m_tailValue, m_stockType;
    int m_valueCount = 0;
    const protocol_columns::Table* m_listed = nullptr;  // when its extra columns are folded
    unsigned m_columns = 0;                             // which of them
    bool m_summed = false;                              // day-report rows
    std::vector<std::string> m_names;                   // its columns, in order
    std::vector<Group> m_groups;
    std::vector<std::pair<size_t, std::string>> m_taken;
    int m_count = 0;
};

// Goods documents with their document key as the tables spell it: the number column and the
// tables of ordinary, service, fixed-price and packaging rows.
struct GoodsTables {
    const char* header;        // "purchase", "invoice"
    const char* numberColumn;  // "purchasenumber"
    const char* numberField;   // "purchaseNumber"
    int16_t items, services, fixedPrices, packOut, packIn;
    const char* itemTable;     // "purchaseItem"
    const char* priceField;    // "purchasePrice"
    const char* nettoField;    // "nettoPurchasePrice"
    int packInGuardType;       // stock type of a bare accounts row of a packaging-in row
};

// The statements that follow the INSERT of a purchase or sales invoice header, paid or unpaid.
struct TradeUpdates {
    const char* table;          // "purchase", "unpaidpurchases", ...
    const char* numberColumn;   // "purchasenumber"
    const char* documentDate;   // the column the VAT date takes: "dateofpurchase"
    const char* currencySet;    // the SET list of the currency sums
    const char* currencyWhere;  // which rows have them
};

class Importer {
public:
    // oneByOne: every statement goes to the server alone, so a failure names its record.
    Importer(pqxx::connection_base& connection, ResultList& list, CFile& file, ImportObserver* observer,
             bool oneByOne);
    void Run();

    // --- shared by the sections ---
    // Statements whose result nobody reads are held back and sent together (in order, before
    // the next statement that reads, at the end of each table, or when many are waiting): one
    // round trip for many rows.
    void Write(const std::string& sql);
    // One row of an INSERT: rows written one after the other with the same head ("INSERT INTO
    // t VALUES ") go to the server as one statement. tuple: "(...)", values already quoted.
    void WriteRow(const char* head, const std::string& tuple);
    void Flush();
    void EndRows();
    // Rows of a plain INSERT go by COPY when every value reads alike either way (batched runs):
    // the server takes them as they come instead of parsing a statement of literals. False when
    // they must go as the INSERT.
    bool CopyRows(const std::string& head, const std::string& rows);
    // Ends the COPY under way, if any; its rows are then in the table.
    void EndCopy();
    // Whether item rows may go by COPY to staging tables of this run (batched, and the
    // database lets the session make temporary tables), and the next staging table's name.
    bool CanStage() const { return !m_oneByOne && m_canStage; }
    std::string NewStage() { return "zmt_stage_" + std::to_string(++m_stages); }
    // Starts a COPY of the lines into the table's columns, after everything queued before;
    // it ends with the next flush.
    void CopyInto(const std::string& table, const std::vector<std::string>& columns,
                  const std::vector<std::string>& lines);
    // After the run stopped: ends the COPY under way and throws BatchFailed when the server
    // refused a row of it; anything else it meets is left to the run's own exception.
    void SettleCopy();
    // A statement to the server now (one at a time) or with the next batch.
    void Send(const std::string& statement);
    // Rows of one statement in the set-based steps: one at a time when every statement must
    // name its record.
    int RowsPerStatement() const { return m_oneByOne ? 1 : 1000; }
    // The ordinals (record order) of the records of a table whose key a table of the database
    // holds: one query per thousand records instead of one per record. `tuple` gives a record's
    // `keys` key values as "v1,v2,..." (already quoted, with explicit casts); `condition`
    // compares the target's key columns with v.c1, v.c2, ...
    std::set<size_t> ExistingKeys(int16_t tableId, int keys, const char* target, const char* condition,
                                  const std::function<std::string(Rec&)>& tuple);
    // The same for tuples at hand.
    std::set<size_t> ExistingTuples(const std::vector<std::string>& tuples, int keys, const char* target,
                                    const char* condition);
    // A keyed step: every record with whether its key is in `target` already (or was earlier in
    // the file), found in batches before the first record is handled.
    void Keyed(int16_t tableId, int keys, const char* target, const char* condition,
               const std::function<std::string(Rec&)>& tuple, const std::function<void(Rec&, bool exists)>& handle);
    pqxx::result Exec(const std::string& sql) {
        Flush();
        return m_tx.exec(sql);
    }
    template <typename... Args>
    pqxx::result Params(const std::string& sql, Args&&... args) {
        Flush();
        return m_tx.exec_params(sql, std::forward<Args>(args)...);
    }
    // Reads every record of a table in key order; a table the file lacks reads as empty.
    void ForEach(int16_t tableId, const std::function<void(Rec&)>& handle,
                 TableAccess access = TableAccess::kReadWrite);

    // List rows. Texts are Windows-1251.
    int AddRow(const std::string& number, const std::string& date, const char* labelUtf8, const std::string& amount);
    int AddRow(const ListRow& row) { return AddRow(row.number, row.date, row.label, row.amount); }
    std::string Amount(double value) const;
    // Deletes row 0 until one row is left, then throws the keyword.
    [[noreturn]] void RefuseWithLastRow(RefusalKind kind);
    // Empties the list, shows the one row and throws the keyword.
    [[noreturn]] void RefuseWith(const ListRow& row, RefusalKind kind);

    // The document steps: list row, "duplicate". Returns the user code after the user map; the
    // caller inserts and then calls UseUser.
    long DocumentStep(bool exists, const char* numberAnsi, const char* dateShown, const char* labelUtf8, double amount,
                      long userCode);
    long MapUser(long userCode) const;
    void UseUser(long mappedCode) { m_usedUserCodes.insert(mappedCode); }

    // " AND <alias>.xmin = ..." : rows this run inserted (or changed), so that no statement of
    // the run reaches a document row it did not write.
    std::string Ours(const char* alias) const { return std::string(" AND ") + alias + ".xmin = '" + m_xid + "'::xid"; }
    // Whether a dated row falls into a closed period.
    bool Closed(uint32_t date) const { return m_closedUntil >= 0 && static_cast<long long>(date) <= m_closedUntil; }

    std::string& Sql() { return m_sql; }

    // Reads the whole file and refuses it, before anything is written, for values no column
    // takes, extra-column records of rows it does not carry, rows of documents it lacks and
    // dated rows in a closed period (survey.cpp).
    void SurveyFile();
    // Refuses a value no column takes (NaN, infinity) or a text whose length byte runs past
    // its field; lists a text that a NUL cuts short, or adds its row to `cut` when given.
    void SurveyValues(int16_t table, Rec& r, std::vector<ListRow>* cut);
    // What the survey says of the extra-column records, found while they were read.
    struct {
        std::vector<ListRow> rows;
        std::exception_ptr refusal;
    } m_extraSurvey;
    // Texts that live as long as the run (labels of deferred list rows).
    const char* Keep(std::string text) {
        m_texts.push_back(std::move(text));
        return m_texts.back().c_str();
    }
    std::deque<std::string> m_texts;

    // --- sections ---
    void AccountSteps();       // 1..12
    void SettingsSteps13to16();
    void UsersStep();          // 17
    // A login name that no user has: `wanted`, else `wanted` with a number.
    std::string FreeLogin(const std::string& wanted);
    // Tells in the list when a new user got another login than `wanted`.
    void AddUserRow(const std::string& name, const std::string& wanted, const std::string& login);
    void SettingsSteps18to23();
    void NomenclatureSteps();  // 24..31
    void CurrencyCashSteps();  // 32..48
    void EntryPartnerSteps();  // 49..51
    void PurchaseSteps();      // 52..59
    void InvoiceSteps();       // 60..68
    void StockDocSteps();      // 69..74
    void OrderDayReportSteps(); // 75..80
    void ActSteps();           // 81..82
    // The new invoice-type codes (remaps: "('date'::timestamp,'number'::text,'stock'::text,
    // code,'subtype')" of the rows that change) and the currency sums (keys: "(date,number,stock)"
    // of every row inserted) of headers this run inserted.
    void TradeFollowUps(const TradeUpdates& u, const std::string& remaps, const std::string& keys);
    // Deal place and accountable person of purchases or sales invoices (7420, 7720); the
    // event date is the document date column.
    void AdditionalDataStep(int step, int16_t tableId, const GoodsTables& g, const char* documentDate);
    // Reads the additional data (7420, 7720) before the headers are inserted, so that they take
    // it (m_additional) and AdditionalDataStep has nothing left to update; not when statements go
    // one at a time.
    void ReadAdditionalData(int16_t tableId, const GoodsTables& g);
    // The deal place and accountable person of a header (quoted), when ReadAdditionalData found them.
    const std::pair<std::string, std::string>* AdditionalData(Rec& r, const char* numberField) const;
    bool m_additionalRead = false;
    // Ordinary, service, fixed-price and packaging rows of purchases or sales invoices.
    void GoodsItemSteps(int firstStep, const GoodsTables& g, const std::function<void(Rec&)>& service);
    void BankDocSteps();       // 83..90
    void PlaceholderUsers();
    void ReadExtraColumns();   // table 3050, checked whole before anything is written
    // A column's type from m_catalog; "text" for a column it lacks.
    std::string ColumnType(const std::string& table, const std::string& column) const;
    void CheckCarriedRows();   // against the journal's columns in this database
    void ExtraColumnPass();    // 91
    // Extra-column values given to a row as it is inserted (extra_columns.cpp): the values
    // the records set for the row of `table` with `key` (the list's key order, the texts the
    // row is inserted with), for the columns of the list entry whose bit `columns` has, as
    // (column index, SQL expression) in column order. A value taken is left out of the pass
    // unless `taken` is false; `typed`: cast to FoldedType (else a bare literal, for the caller
    // to cast). None when statements go one at a time: the replay names the pass's record.
    void TakeExtraValues(const protocol_columns::Table& table, const std::vector<std::string>& key, unsigned columns,
                         std::vector<std::pair<size_t, std::string>>& out, bool taken = true, bool typed = true);
    // The type a folded value is cast to, as the pass casts it: numbers to numeric, texts to
    // the column's type.
    std::string FoldedType(const protocol_columns::Table& table, const protocol_columns::Column& column) const;
    // A header row: "(v1,...,vk" the values of its first `headColumns` columns, then `tail`
    // (column, value) of the next ones, in order. The extra-column values for `key` and the
    // columns `columns` allows replace their value or join the row (sections_goods.cpp).
    void WriteHeaderRow(const char* insertHead, const char* table, const std::string& head, size_t headColumns,
                        std::vector<std::pair<std::string, std::string>> tail, const std::vector<std::string>& key,
                        unsigned columns);
    // The bits of the list entry's columns that `names` names.
    static unsigned ListColumns(const char* table, std::initializer_list<const char*> names);
    // One statement of the pass. A refusal of a statement of many records has the run replayed
    // one statement at a time; a statement of one record is refused naming it (`record`).
    void ExtraStatement(const std::string& sql, const std::vector<std::string>& params, const std::string& record);
    void CashCustomerWarning();

    void Step(int step, int16_t tableId);

    pqxx::transaction<pqxx::read_committed> m_tx;
    ResultList& m_list;
    CFile& m_file;
    ImportObserver* m_observer;
    bool m_oneByOne;

    int m_amountDecimals = 2;
    std::string m_xid;              // this transaction's id, as rows it writes carry it
    long long m_closedUntil = -1;   // the latest closing in 1904 seconds; -1: none
    RecordContext m_context;
    // The texts of the record just read whose length byte ran past their field.
    const std::vector<ClippedField>* m_clipped = nullptr;
    std::string m_sql;
    std::string m_pending;  // statements held back by Write
    int m_pendingCount = 0;
    std::string m_rowHead, m_rows;  // the INSERT being gathered by WriteRow
    int m_rowCount = 0;
    // Columns (name, type) of the tables whose rows went by COPY, by INSERT head.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_copyColumns;
    // The COPY under way: its INSERT head and number of values. Declared after the transaction,
    // so that it ends before the transaction when an exception leaves the run.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    std::unique_ptr<pqxx::tablewriter> m_copy;
#pragma GCC diagnostic pop
    std::string m_copyHead;
    size_t m_copyValues = 0;
    bool m_canStage = false;
    int m_stages = 0;
    std::map<int32_t, int32_t> m_userCodeMap;
    std::set<long> m_usedUserCodes;
    std::vector<CashDocRow> m_cashRows;
    int32_t m_cashCount = 0;
    std::string m_cashFilter = "AND customercode in (";
    std::string m_cashWarning;  // shown after the commit
    std::vector<ExtraValue> m_extraValues;  // one per row and column, the last record's value
    std::vector<CarriedRow> m_carriedRows;
    // TakeExtraValues: a row's values (indexes in m_extraValues) by table and key, and which
    // of them a row took.
    std::unordered_map<std::string, std::vector<size_t>> m_foldRows;
    std::vector<char> m_folded;
    bool m_foldIndexed = false;
    // Deal place and accountable person of the additional-data records (7420, 7720) folded
    // into their documents' INSERTs, by "date\x1fnumber", the last record winning.
    std::map<std::string, std::pair<std::string, std::string>> m_additional;
    // Columns (name, type) in order, of the tables the extra-column records name.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_catalog;
    Survey m_survey;
};

// The tables the steps read, in their order.
extern const std::vector<int16_t> kProtocolTables;

// A batch the server refused: the run is replayed one statement at a time to name the record.
struct BatchFailed {};

// The rows "(v,...),(v,...)" of a plain INSERT as COPY text lines, when COPY stores every value
// as the INSERT would; columns: (name, type) of the table in order. Values are quoted texts
// (apostrophes doubled), NULL, or bare values that read alike either way; anything else (a cast,
// an expression, a number into a text column), a row longer than the table or of another
// length than the first: false.
bool CopyLines(const std::string& rows, const std::vector<std::pair<std::string, std::string>>& columns,
               std::vector<std::string>& lines, size_t& values);

// A key literal of an extra-column record in the one form the column's type reads it in: dates
// "%Y-%m-%d %H:%M:%S" (with a fraction only when it is not zero), integers without leading
// zeros or a fraction of zeros, texts as they are. False when the type cannot read it.
bool NormaliseLiteral(const std::string& type, const std::string& literal, std::string& out);

// An existence condition ("date = v.c1 AND ...") with every date key compared to the second:
// "date >= v.c1 AND date < v.c1 + interval '1 second'".
std::string ToTheSecond(const std::string& condition);

// Whether the extra-column records of a listed table set document rows (only rows the file
// carries) rather than master rows (merged as their steps merge them).
bool IsDocumentTable(const std::string& table);

// The record's table for messages: "Таблица 7400 (Purchase)".
std::string TableText(int16_t tableId);

// The goods document of an item row: "numberField~date~'number'~'stock'" (a purchase and an
// invoice may share date, number and stock; their number fields tell them apart).
inline std::string GoodsKey(Rec& r, const char* number) {
    return std::string(number) + "~" + r.D("date") + "~" + r.Q(number) + "~" + r.Q("stockCode");
}

// A document's key by date, number and stock, for the VALUES lists of the keyed steps and
// follow-ups: "'date'::timestamp,'number'::text,'stock'::text".
inline std::string DocumentTuple(Rec& r, const char* number) {
    std::string t;
    return FormatString(t, "'%s'::timestamp,%s::text,%s::text", r.D("date"), r.Q(number), r.Q("stockCode"));
}


}  // namespace protocol_accept
