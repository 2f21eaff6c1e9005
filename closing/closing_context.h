// What the phases of the closing share: the two transactions, the closing moment, and the
// totals gathered while the old database is read. Internal to the closing.
//
// Codes and keys stay UTF-8 from the old database to the new one, and timestamps travel as
// the server's own text, so nothing is narrowed to a code page or cut to whole seconds.
#pragma once
#include "closing/closing.h"

#include <pqxx/pqxx>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace closing {

struct StockBalance {
    double inQty = 0, inValue = 0, outQty = 0, outValue = 0;
};

struct CurrencyBalance {  // bank accounts and cash currencies alike
    double quantity = 0;
    double rate = 0;
};
using CurrencyBalances = std::map<std::string, CurrencyBalance>;

// A payment document of a partner: partner code, date as the server writes it, number.
using PaymentKey = std::tuple<std::string, std::string, std::string>;

// What one payment-document table has carried: its rows (by ctid) and the payment documents
// whose allocations went with them.
struct CarriedPayments {
    std::set<std::string> rows;
    std::set<PaymentKey> keys;
};

// Adds quantity q at rate r to a currency balance by the weighted average of the rates.
void MergeWeighted(CurrencyBalances& balances, const std::string& key, double q, double r);

struct ClosingContext {
    pqxx::transaction_base* source = nullptr;
    pqxx::transaction_base* target = nullptr;
    uint32_t closingSeconds = 0;  // the closing day, 23:59:59, in 1904 time
    std::string closingText;      // "yyyy-mm-dd 23:59:59"
    std::string nextDayText;      // the next day, 00:00:00
    SYSTEMTIME closingDate{};
    int32_t userCode = 0;
    ClosingStatus* status = nullptr;

    std::map<std::pair<std::string, std::string>, double> articleStockQty;       // (article, stock)
    std::map<std::pair<std::string, std::string>, StockBalance> stockBalance;    // (stock, article)
    CurrencyBalances bankPayments, bankReceipts;
    std::map<std::string, CarriedPayments> carriedPayments;  // by payment-document table

    void Title(const char* utf8) const {
        if (status) status->SetStatusText(utf8);
    }
    // A table copy from source into target.
    void Copy(const char* table, const std::string& condition, const char* targetTable = nullptr) const;
    // "column>'closing text'"; UpTo takes undated rows too, as dated before the closing.
    std::string After(const char* column = "date") const;
    std::string UpTo(const char* column = "date") const;
};

// Helpers over result fields and values.
std::string Lit(std::string raw);        // quoted SQL literal
std::string Text(const pqxx::field& f);  // "" for NULL
double Num(const pqxx::field& f);        // 0 for NULL or unreadable
double Num(const std::string& text);     // 0 for "" or unreadable
long Int(const pqxx::field& f);          // 0 for NULL
uint32_t Seconds(const pqxx::field& f);  // 1904 time; 0 for NULL or unparsable
uint32_t TextSeconds(const std::string& text);
std::string SecondsText(uint32_t seconds);  // "yyyy-mm-dd hh:mm:ss"
std::string Number(double v);               // "%f", or "%1.14e" below 1

// How many keys, row places and rows one copy statement takes. Tests lower them so that a few
// rows cross the batches.
struct CopyBatches {
    size_t keys = 500;
    size_t places = 10000;
    size_t rows = 10000;
};
CopyBatches& Batches();

// Conditions "(c1,c2,...) IN (VALUES (...),...)" over the given keys, in chunks that keep each
// statement small. casts[i] is appended to the i-th value ("::timestamp" or "").
std::vector<std::string> KeyConditions(const std::vector<const char*>& columns, const std::vector<const char*>& casts,
                                       const std::vector<std::vector<std::string>>& keys);

// Conditions "ctid = ANY(...)" over row places read in the source, in chunks. The closing's
// locks keep every row of the old database in its place until the copy is done.
std::vector<std::string> PlaceConditions(const std::vector<std::string>& ctids);

// Collects rows for one table and writes them with COPY, a batch at a time. Only one COPY runs
// on a connection at a time, so writers of several tables can take turns, and statements may
// run between their Adds.
class RowWriter {
public:
    using Value = std::optional<std::string>;  // a raw text; nullopt is NULL
    // table and columns are raw names (quoted here).
    RowWriter(pqxx::transaction_base& target, const char* table, const std::vector<const char*>& columns);
    ~RowWriter();  // rows left over are dropped; call Flush
    void Add(const std::vector<Value>& values);  // in column order
    void Flush();

private:
    pqxx::transaction_base& m_target;
    std::string m_table;
    std::vector<std::string> m_columns;
    std::vector<std::string> m_lines;
};

// "%f" of a number, as the opening rows carry amounts.
std::string Fixed(double v);

// Refuses the closing when stock left a stock after the last consumption-price run up to the
// closing moment: such rows cannot be valued.
void CheckStockValued(ClosingContext& ctx);

// The phases.
void CarryJournal(ClosingContext& ctx);               // incoming-control journal
void CarryStockReceipts(ClosingContext& ctx);
void CarryVendors(ClosingContext& ctx);
void CarryUnallocatedPayments(ClosingContext& ctx);
void CarryPurchases(ClosingContext& ctx);
void CarryCustomers(ClosingContext& ctx);
void CarryUnallocatedReceipts(ClosingContext& ctx);
void CarryInvoices(ClosingContext& ctx);
void CarryTransferNotes(ClosingContext& ctx);
void CarryRequests(ClosingContext& ctx);
void CarryActs(ClosingContext& ctx);
void CarryDayReports(ClosingContext& ctx);
void CarryOrders(ClosingContext& ctx);
void CarryProduction(ClosingContext& ctx);
void WriteOpeningStock(ClosingContext& ctx);
// Master data, set-up, later cash, bank and accounting rows, opening balances.
void CarryOverBalances(ClosingContext& ctx);
// The stock closing at the closing moment that keeps the closed period closed in the new database.
void CarryClosedPeriod(ClosingContext& ctx);
// The opening entry of the accounts (number 0 at 1904-01-01).
void WriteAccountBalances(pqxx::transaction_base& source, pqxx::transaction_base& target, const std::string& closingText);

}  // namespace closing
