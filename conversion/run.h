// The state of one conversion run and the table rules it applies (internal to the engine).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pqxx/pqxx>

#include "conversion/convert_engine.h"
#include "conversion/statement.h"
#include "oldformat/dbfile.h"
#include "oldformat/record.h"

// A counted string of the current record that reaches SQL shorter than the file holds it: its
// length byte clipped by the record layer, or an inner NUL (a text in SQL cannot hold one) at
// nulAt (the characters kept), -1 for none.
struct TextCut : ClippedField {
    int nulAt = -1;
};

// A refusal that already names its table and record; passed on unchanged.
class RecordRefusal : public pqxx::sql_error {
public:
    RecordRefusal(const std::string& message, const std::string& statement, const std::string& sqlstate)
        : pqxx::sql_error(message, statement, sqlstate.empty() ? nullptr : sqlstate.c_str()) {}
};

struct ConvertRun {
    ConvertRun(pqxx::dbtransaction& t, ConvertObserver& o, const ConvertOptions& opt)
        : tx(t), observer(o), options(opt) {}

    pqxx::dbtransaction& tx;
    ConvertObserver& observer;
    const ConvertOptions& options;
    std::string statement;  // the most recently formatted statement
    std::string report;     // damage report of the current table
    long ordinaryMax = 0;   // highest ordinary item row number of the current document kind
    long packOutMax = 0;    // highest packaging-out row number likewise

    // Where the record loop stands, for messages: table id, 1-based record number in key
    // order (0 outside the loop).
    int16_t tableId = 0;
    long recordNumber = 0;
    // The finishing step under way (after the last table), or null; failures name it instead.
    const char* step = nullptr;
    // The counted strings of the current record that reach SQL cut (null outside the loop).
    const std::vector<TextCut>* clipped = nullptr;

    // Old user code -> new code, for the users whose code the database already held.
    std::map<long, long> movedUsers;
    // Keys converted so far, per key set; the target started empty, so these are all its keys.
    std::unordered_map<std::string, std::unordered_set<std::string>> keys;
    // typeofitem of every converted article, by its code literal.
    std::unordered_map<std::string, long> articleTypes;
    // Whether the VAT of a converted article rounds to 0.00, by its code literal.
    std::unordered_map<std::string, bool> articleVatZero;
    // typeofstockitem of every articlebills row so far, by its code literal; and the rows the
    // packaging rows of the current table add or set to type 2, sent after the table.
    std::unordered_map<std::string, long> articleBills;
    std::vector<std::pair<std::string, long>> newBills;
    std::vector<std::string> billsToType2;
    // Texts that the record layer clipped in tables without a damage report of their own.
    std::string clippedReport;
    // Users whose password is empty (they log in without one).
    std::string passwordReport;
    // Per table whose database key leaves out part of its old key: the database key of each
    // record so far, with the record's number.
    std::unordered_map<std::string, long> databaseKeys;
    // The lines on users given another code.
    std::string movedReport;
    // The user codes the database held before the conversion.
    std::vector<long> databaseUsers;

    // Formats a statement of the current record and queues it. Queued statements reach the
    // server in batches before anything reads the database: consecutive rows of a plain
    // INSERT (one row of placeholders, no expression) as COPY, of any other one-row INSERT as
    // one multi-row INSERT, the rest as they are. A batch the server refuses is rolled back
    // and replayed statement by statement, so the failure names the record and statement
    // that caused it.
    void Queue(const char* templ, const SqlArgs& args);
    // Sends what is queued.
    void Flush();
    // A fixed statement: sends what is queued, then executes it; the statement text stays.
    pqxx::result Migrate(const std::string& sql);
    // True when key is new in the set (and adds it).
    bool NewKey(const std::string& set, const std::string& key) { return keys[set].insert(key).second; }

    // A refusal of the current record: table, record, what is wrong. The text becomes the
    // statement text shown in the failure box.
    [[noreturn]] void Refuse(const std::string& what);
    // A server error of a statement of a record, with the table and record named.
    [[noreturn]] static void RethrowForRecord(const pqxx::sql_error& e, int16_t table, long record, const char* step,
                                              const std::string& wideValues);

    // A plain INSERT: its table, the leading columns it fills, and per value the form of
    // its placeholder.
    struct CopyPlan {
        struct Item {
            char kind;         // 't' text literal, 'd' date text, 'l' integer, 'f' double, 'c' constant
            std::string spec;  // printf conversion of 'l' and 'f'; the text of 'c'
        };
        std::string table;
        const std::vector<std::string>* columns = nullptr;
        std::vector<Item> items;
    };

private:
    struct Pending {
        std::string statement;
        int16_t table;
        long record;
        const char* step;
        std::string wideValues;
    };
    // A run of queued work: SQL text, or COPY lines for one table.
    struct Segment {
        std::string copyTable;  // empty for SQL text
        std::vector<std::string> columns;
        std::string text;
        std::vector<std::string> lines;
    };
    void AppendStatement(size_t prefixLength);
    void AppendCopy(const CopyPlan& plan, const SqlArgs& args);
    void CloseInsert();
    // The COPY form of a template, or null when it has none.
    const CopyPlan* PlanFor(const char* templ);
    void SendBatch(const std::vector<Segment>& segments);
    // Formats into the statement text (a refused value refuses the record); returns the
    // values that an integer column may not hold, for the server's "out of range".
    std::string Format(const char* templ, const SqlArgs& args);
    std::vector<Pending> m_pending;
    std::vector<Segment> m_segments;
    size_t m_bytes = 0;
    std::string m_openInsert;  // prefix of the multi-row INSERT at the end of the last segment
    std::unordered_map<std::string, std::unique_ptr<CopyPlan>> m_plans;  // null: no COPY form
    const std::pair<const std::string, std::unique_ptr<CopyPlan>>* m_lastPlan = nullptr;
    std::vector<std::pair<size_t, size_t>> m_spans;  // of each argument in the statement text
    std::unordered_map<std::string, std::vector<std::string>> m_columns;  // by table
};

// "Таблица 7105 (ArticlesStock), запис 3" or "Таблица 7105 (ArticlesStock)" for record 0.
std::string TableRecordText(int16_t table, long record);
// Where a statement failed: the finishing step when one is given, else table and record.
std::string WhereText(int16_t table, long record, const char* step);

struct TableRule {
    std::function<void(ConvertRun&)> before;             // optional
    std::function<void(ConvertRun&, CRecord&)> record;   // required
    std::function<void(ConvertRun&)> after;              // optional: report box, migrations
    // The rule's own damage report names the texts the record layer clipped; for the other
    // tables the run reports them.
    bool reportsClipped = false;
};
using RuleMap = std::map<int16_t, TableRule>;

// A rule that inserts every field in layout order with one template.
TableRule InsertAll(const char* templ);
// A rule that runs fixed statements after an InsertAll.
TableRule InsertAllThen(const char* templ, std::vector<std::string> migrations);
// Adds fixed statements after a rule's own after step.
TableRule WithMigrations(TableRule r, std::vector<std::string> migrations);

// Field checks of the tables with a damage report.
struct FieldCheck {
    const char* field;     // layout field name
    int longest;           // longest text the field may hold
    const char* cellText;  // appended to the cell list when the field was longer
};
// Cuts every over-long checked field of the record (its length byte set to the longest text)
// and lists the cell texts of those fields, and of those the record layer clipped on reading;
// true when one was cut.
bool CutFields(CRecord& record, const std::vector<FieldCheck>& checks, std::string& cells,
               const std::vector<TextCut>* clipped = nullptr);
// Cuts one counted-string field silently (the occurrence tells apart names that repeat).
void CutField(CRecord& record, const char* field, int longest, int occurrence = 1);
// Appends a report line: line feed, code literal, " - ", cell list.
void AppendReportLine(std::string& report, const std::string& codeLiteral, const std::string& cells);
// Shows and clears a non-empty report.
void FlushReport(ConvertRun& run, const char* caption);
// The key literals of the listed fields, as one text.
std::string KeyText(const CRecord& record, std::initializer_list<const char*> fields);

void AddSetupRules(RuleMap& rules);      // accounts, set-up, users
void AddStockRules(RuleMap& rules);      // nomenclature, stock, currency and cash
void AddDocumentRules(RuleMap& rules);   // purchases, sales invoices, stock documents
void AddPartnerRules(RuleMap& rules);    // journal items, partners, closings, bank documents
void RebuildClosingStock(ConvertRun& run);
// Rows and rights of a code that no old user holds but the database does (a user deleted in the
// old program, the administrator's code) move to a free code, which the placeholder users then
// give a user; never to the database's user.
void MoveCodesOfDeletedUsers(ConvertRun& run);
void AddPlaceholderUsers(ConvertRun& run);
