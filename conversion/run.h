// The state of one conversion run and the table rules it applies (internal to the engine).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <pqxx/pqxx>

#include "conversion/convert_engine.h"
#include "conversion/statement.h"
#include "oldformat/record.h"

struct ConvertRun {
    ConvertRun(pqxx::transaction_base& t, ConvertObserver& o, const ConvertOptions& opt)
        : tx(t), observer(o), options(opt) {}

    pqxx::transaction_base& tx;
    ConvertObserver& observer;
    const ConvertOptions& options;
    std::string statement;  // the most recently formatted statement
    std::string report;     // damage report of the current table
    long ordinaryMax = 0;   // highest ordinary item row number of the current document kind
    long packOutMax = 0;    // highest packaging-out row number likewise

    // Formats into the statement text and executes it.
    pqxx::result Exec(const char* templ, const SqlArgs& args) {
        FormatStatement(statement, templ, args);
        return tx.exec(statement);
    }
    // Executes an already formatted statement text (kept as the statement text).
    pqxx::result ExecText(std::string text) {
        statement = std::move(text);
        return tx.exec(statement);
    }
    // A fixed statement: executed as it stands; the statement text stays as it was.
    void Migrate(const char* sql) { tx.exec(sql); }
};

struct TableRule {
    std::function<void(ConvertRun&)> before;             // optional
    std::function<void(ConvertRun&, CRecord&)> record;   // required
    std::function<void(ConvertRun&)> after;              // optional: report box, migrations
};
using RuleMap = std::map<int16_t, TableRule>;

// A rule that inserts every field in layout order with one template.
TableRule InsertAll(const char* templ);
// A rule that runs fixed statements after an InsertAll.
TableRule InsertAllThen(const char* templ, std::vector<const char*> migrations);

// Field checks of the tables with a damage report.
struct FieldCheck {
    const char* field;     // layout field name
    int longest;           // longest text the field may hold
    const char* cellText;  // appended to the cell list when the field was longer
};
// Cuts every over-long checked field of the record (its length byte set to the longest text)
// and lists the cell texts of those fields; true when one was cut.
bool CutFields(CRecord& record, const std::vector<FieldCheck>& checks, std::string& cells);
// Cuts one counted-string field silently.
void CutField(CRecord& record, const char* field, int longest);
// Appends a report line: line feed, code literal, " - ", cell list.
void AppendReportLine(std::string& report, const std::string& codeLiteral, const std::string& cells);
// Shows and clears a non-empty report.
void FlushReport(ConvertRun& run, const char* caption);

void AddSetupRules(RuleMap& rules);      // accounts, set-up, users
void AddStockRules(RuleMap& rules);      // nomenclature, stock, currency and cash
void AddDocumentRules(RuleMap& rules);   // purchases, sales invoices, stock documents
void AddPartnerRules(RuleMap& rules);    // journal items, partners, closings, bank documents
void RebuildClosingStock(ConvertRun& run);
void AddPlaceholderUsers(ConvertRun& run);
