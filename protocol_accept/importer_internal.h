// The importer's run state and the helpers its sections share. Internal to the engine.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <pqxx/pqxx>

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

    // A field's number from its catalogue name; a name the layout lacks throws. Names that
    // repeat in a layout are told apart by their occurrence.
    int F(const char* name, int occurrence = 1) const { return m_rec.Field(name, occurrence); }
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
};

// A document awaited or imported, keyed by "date~'number'" (transfer notes: four parts).
struct PendingDocRef {
    virtual ~PendingDocRef() = default;
    std::string date, number, third, fourth;
};
using PendingDocMap = std::map<std::string, std::unique_ptr<PendingDocRef>>;

// One column value of one row, from an extra-column record. The texts are values only: the
// table, column and key names come from the shared list.
struct ExtraValue {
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

class Importer {
public:
    Importer(pqxx::connection_base& connection, ResultList& list, CFile& file, ImportObserver* observer);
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
    // The ordinals (record order) of the records of a table whose key a table of the database
    // holds: one query per thousand records instead of one per record. `tuple` gives a record's
    // `keys` key values as "v1,v2,..." (already quoted, with explicit casts); `condition`
    // compares the target's key columns with v.c1, v.c2, ...
    std::set<size_t> ExistingKeys(int16_t tableId, int keys, const char* target, const char* condition,
                                  const std::function<std::string(Rec&)>& tuple);
    pqxx::result Exec(const std::string& sql) {
        Flush();
        return m_tx.exec(sql);
    }
    bool Exists(const std::string& sql) { return !Exec(sql).empty(); }
    template <typename... Args>
    pqxx::result Params(const std::string& sql, Args&&... args) {
        Flush();
        return m_tx.exec_params(sql, std::forward<Args>(args)...);
    }
    // Reads every record of a table in key order; a table the file lacks reads as empty.
    void ForEach(int16_t tableId, const std::function<void(Rec&)>& handle);

    // List rows. Texts are Windows-1251.
    int AddRow(const std::string& number, const std::string& date, const char* labelUtf8, const std::string& amount);
    std::string Amount(double value) const;
    // Deletes row 0 until one row is left, then throws the keyword.
    [[noreturn]] void RefuseWithLastRow(RefusalKind kind);

    // The document steps: key check, list row, date, "duplicate". Returns the user code after
    // the user map; the caller inserts and then calls UseUser.
    long DocumentStep(const std::string& keyCheck, const char* numberAnsi, uint32_t date, const char* dateShown,
                      const char* labelUtf8, double amount, long userCode);
    long DocumentStep(bool exists, const char* numberAnsi, uint32_t date, const char* dateShown,
                      const char* labelUtf8, double amount, long userCode);
    long MapUser(long userCode) const;
    void UseUser(long mappedCode) { m_usedUserCodes.insert(mappedCode); }

    std::string& Sql() { return m_sql; }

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
    void BankDocSteps();       // 83..90
    void PlaceholderUsers();
    void ReadExtraColumns();   // table 3050, checked whole before anything is written
    void CheckCarriedRows();   // against the journal's columns in this database
    void ExtraColumnPass();    // 91
    void ClosedPeriodCheck();
    void CashCustomerWarning();

    void Step(int step, int16_t tableId);

    pqxx::transaction<pqxx::read_committed> m_tx;
    ResultList& m_list;
    CFile& m_file;
    ImportObserver* m_observer;

    int m_amountDecimals = 2;
    std::string m_sql;
    std::string m_pending;  // statements held back by Write
    int m_pendingCount = 0;
    std::string m_rowHead, m_rows;  // the INSERT being gathered by WriteRow
    int m_rowCount = 0;
    std::map<int32_t, int32_t> m_userCodeMap;
    std::set<long> m_usedUserCodes;
    std::vector<std::pair<uint32_t, int>> m_importedDocDates;
    PendingDocMap m_awaitedInvoices;
    PendingDocMap m_importedHeaders;
    std::vector<CashDocRow> m_cashRows;
    int32_t m_cashCount = 0;
    std::string m_cashFilter = "AND customercode in (";
    std::vector<ExtraValue> m_extraValues;  // one per row and column, the last record's value
    std::vector<CarriedRow> m_carriedRows;
    // Columns (name, type) in order, of the tables the extra-column records name.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_catalog;
    int32_t m_rowN = 0;  // highest ordinary/service/fixed-price row number
    int32_t m_rowM = 0;  // highest stored packaging-out row number
};

// Serialises runs into one database (transaction-level advisory lock).
constexpr long long kAcceptLockKey = 0x5A4D545F50524F54LL;  // "ZMT_PROT"

}  // namespace protocol_accept
