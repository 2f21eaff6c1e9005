// The protocol acceptance engine (protocol_accept/): uses oldformat/, common/, platform/win and
// libpqxx; no window code.
//
// Protocol importer: reads the record tables of a protocol file (.zmt) in one fixed order and
// lands them in the current company database inside one read-committed transaction, which is
// committed only at the end: the database receives the whole file or nothing.
//
// Refusals are a Refusal (a pqxx::sql_error with the text "duplicate", "missing" or
// "infinperiod" and an empty statement); the result list then holds only the documents
// concerned. A record the importer does not accept is an UnsafeRecord, raised before anything
// is written. Every other exception (server errors, a lost connection, CFileException for a
// damaged file, CMemoryException) passes through unchanged.
//
// The run changes only rows of the documents and entries the file carries, which it inserts,
// and the master rows (partners, articles, accounts, users, settings) as each table merges
// them. Before anything is written it refuses a file whose numbers are not finite, whose
// extra-column records name rows the file does not carry, whose journal, item or other
// dependent rows belong to a document of this database the file does not carry, or whose
// dated rows fall into a closed period.
//
// Runs into one database are serialised: a second run waits a few seconds for the first to
// end, then gives up with AcceptanceBusy.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <pqxx/pqxx>

#include "platform/win/file.h"
#include "server/company_locks.h"

namespace protocol_accept {

// Keyword texts of the refusals.
extern const char kDuplicate[];
extern const char kMissing[];
extern const char kInClosedPeriod[];

enum class RefusalKind { kDuplicate, kMissing, kInClosedPeriod };

// A refusal of the protocol. Callers tell refusals apart by Kind(), never by the text: a
// server message may contain the same words.
class Refusal : public pqxx::sql_error {
public:
    explicit Refusal(RefusalKind kind);
    RefusalKind Kind() const { return m_kind; }

private:
    RefusalKind m_kind;
};

// An extra-column record outside what the protocol writer produces: the file is unacceptable.
// The reason is Bulgarian (UTF-8).
class UnsafeRecord : public std::runtime_error {
public:
    UnsafeRecord(long key, const std::string& reason);
    long Key() const { return m_key; }
    const std::string& Reason() const { return m_reason; }

private:
    long m_key;
    std::string m_reason;
};

// A value of a record that no database column may take (NaN, infinity), or a text whose
// length byte runs past its field (damage): the file is refused before anything runs. Names
// the table, the record (its document's kind and its key) and the field; Record() is its
// place in key order (1-based).
class BadValue : public std::runtime_error {
public:
    BadValue(int16_t tableId, const std::string& tableName, long record, const std::string& recordName,
             const std::string& field, const std::string& reason);
    int16_t TableId() const { return m_tableId; }
    const std::string& TableName() const { return m_tableName; }
    long Record() const { return m_record; }
    const std::string& Field() const { return m_field; }
    const std::string& Reason() const { return m_reason; }

private:
    int16_t m_tableId;
    std::string m_tableName, m_field, m_reason;
    long m_record;
};

// The connection was lost while the transaction was being committed: the server may have
// committed it or not. The text (UTF-8) says so and how to find out.
class CommitOutcomeUnknown : public std::runtime_error {
public:
    explicit CommitOutcomeUnknown(const std::string& detail);
    const std::string& Detail() const { return m_detail; }

private:
    std::string m_detail;
};

// Another acceptance into the same database held its lock for longer than kLockWaitSeconds,
// or a conversion into it (the text then says so).
class AcceptanceBusy : public std::runtime_error {
public:
    AcceptanceBusy();
    explicit AcceptanceBusy(const char* text);
};
extern const char kConversionUnderWay[];
constexpr int kLockWaitSeconds = 5;
// Serialises runs into one database (transaction-level advisory lock).
constexpr long long kAcceptLockKey = 0x5A4D545F50524F54LL;  // "ZMT_PROT"

// A statement of one record that the server refused: the text names the table and the record
// ("Таблица 7400 (Purchase), Ф-ра покупка: date 05.03.2024 10:00:00, purchaseNumber 3: ..."),
// the statement is that record's alone, the SQLSTATE is the server's.
class RecordFailure : public pqxx::sql_error {
public:
    RecordFailure(const std::string& message, const std::string& statement, const std::string& sqlstate);
};

// The screen's result list: four columns (number, date, kind, amount). Texts are Windows-1251.
// The importer only appends rows, sets their texts and deletes rows.
class ResultList {
public:
    virtual ~ResultList() = default;
    virtual int GetItemCount() const = 0;
    virtual int InsertItem(int item, const std::string& ansiText) = 0;  // the new row's index
    virtual void SetItemText(int item, int subItem, const std::string& ansiText) = 0;
    virtual void DeleteItem(int item) = 0;
};

// A result list in memory (tests and headless callers).
class MemoryResultList : public ResultList {
public:
    using Row = std::vector<std::string>;  // four Windows-1251 texts
    int GetItemCount() const override { return static_cast<int>(m_rows.size()); }
    int InsertItem(int item, const std::string& ansiText) override;
    void SetItemText(int item, int subItem, const std::string& ansiText) override;
    void DeleteItem(int item) override;
    const std::vector<Row>& Rows() const { return m_rows; }
    // Row texts as UTF-8.
    std::vector<Row> RowsUtf8() const;

private:
    std::vector<Row> m_rows;
};

// Progress and the one question the importer asks while its transaction is open.
class ImportObserver {
public:
    virtual ~ImportObserver() = default;
    // Before each table step (1..91) and before the final checks (step 0).
    virtual void OnStep(int step, int16_t tableId) {}
    // Non-cash sales invoices of customers who pay in cash: the full warning text (UTF-8) to be
    // shown with an OK button. Called after the commit, so no lock is held while it is shown.
    virtual void OnCashCustomerWarning(const std::string& utf8Text) {}
};

// The placeholder password digest given to users the importer creates without a password of
// their own: the local-machine setting "PlaceholderDigest" under the server settings key when
// it holds 32 lower-case hex digits, else the built-in default.
std::string PlaceholderPasswordDigest();

// Reads every table the file's directory names, to its last record, without changing the file;
// throws CFileException (invalidFile) when the file is damaged. An empty file passes.
void CheckProtocolFile(CFile& file);

// Accepts the protocol in `file` (open for reading and writing, exclusive; neither closed nor
// rewound here) into the database of `connection`. Missing tables are appended to the file
// empty, as the record-table layer does.
void ImportProtocolFile(pqxx::connection_base& connection, ResultList& list, CFile& file,
                        ImportObserver* observer = nullptr);

}  // namespace protocol_accept
