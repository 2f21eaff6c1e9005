// What the phases of the closing share: the two transactions, the closing moment in its
// three forms, and the sorted arrays of totals. Internal to the closing.
#pragma once
#include "closing/closing.h"
#include "common/sorted_array.h"

#include <pqxx/pqxx>

#include <cstdint>
#include <memory>
#include <string>

namespace closing {

// Counted-string capacities (length byte included) of the codes the arrays hold.
constexpr int kCodeCap = 13;     // stock codes, document numbers, partner codes
constexpr int kArticleCap = 17;  // article codes
constexpr int kBankCap = 37;     // bank account numbers
constexpr int kCurrencyCap = 5;  // currency codes
constexpr int kBillCap = 9;      // accounts
constexpr int kPlaceCap = 17;    // stock places

struct ArticleStockQty {
    unsigned char article[kArticleCap];
    unsigned char stock[kCodeCap];
    double quantity;
};

struct StockBalance {
    unsigned char stock[kCodeCap];
    unsigned char article[kArticleCap];
    double inQty, inValue, outQty, outValue;
};

struct CurrencyBalance {  // bank accounts (37) and cash currencies (5) alike
    unsigned char key[kBankCap];
    double quantity;
    double rate;
};

struct DocumentPayment {
    unsigned char partner[kCodeCap];
    uint32_t payDate;
    unsigned char payNumber[kCodeCap];
    uint32_t docDate;
    unsigned char docNumber[kCodeCap];
    double amountCurrency;
    double amountLeva;
    int32_t userCode;
};

struct OpenDocument {  // also the element of the settled-document set
    uint32_t docDate;
    unsigned char docNumber[kCodeCap];
    double allocated;
    CSortedArray* payments;  // owned while the partner is evaluated
    uint32_t firstPayDate;
};

struct EntryKey {
    uint32_t date;
    uint32_t number;
};

// Comparators of the arrays.
int16_t CompareCountedString(const void* a, const void* b);
int16_t CompareStrThenStrAt17(const void* a, const void* b);
int16_t CompareStrThenStrAt13(const void* a, const void* b);
int16_t CompareUIntThenStrAt4(const void* a, const void* b);
int16_t CompareUIntThenUIntAt4(const void* a, const void* b);
int16_t CompareDocumentPayments(const void* a, const void* b);

// Adds quantity q at rate r to a currency array by the weighted average of the rates.
void MergeWeighted(CSortedArray& array, const char* keyUtf8, int keyCap, double q, double r);

struct ClosingContext {
    pqxx::transaction_base* source = nullptr;
    pqxx::transaction_base* target = nullptr;
    uint32_t closingSeconds = 0;  // S: the closing day, 23:59:59, in 1904 time
    std::string closingText;      // E: "yyyy-mm-dd 23:59:59"
    std::string nextDayText;      // F: the next day, 00:00:00
    SYSTEMTIME closingDate{};
    int32_t userCode = 0;
    ClosingStatus* status = nullptr;

    std::unique_ptr<CSortedArray> articleStockQty;
    std::unique_ptr<CSortedArray> stockBalance;
    std::unique_ptr<CSortedArray> openDocuments;
    std::unique_ptr<CSortedArray> paidDocuments;
    std::unique_ptr<CSortedArray> bankPayments;
    std::unique_ptr<CSortedArray> bankReceipts;
    std::unique_ptr<CSortedArray> carriedEntries;

    void Title(const char* utf8) const {
        if (status) status->SetStatusText(utf8);
    }
    // A table copy from source into target.
    void Copy(const char* table, const std::string& condition, const char* targetTable = nullptr) const;
    // "date>'E'" for the given date column.
    std::string After(const char* column = "date") const;
};

// Helpers over result fields and values.
std::string Lit(std::string raw);                            // quoted SQL literal
std::string PLit(const unsigned char* pstr, int capacity);   // counted string -> quoted literal
std::string PText(const unsigned char* pstr, int capacity);  // counted string -> UTF-8
void ToPStr(const pqxx::field& f, unsigned char* pstr, int capacity);
std::string Text(const pqxx::field& f);  // "" for NULL
double Num(const pqxx::field& f);         // 0 for NULL or unreadable
long Int(const pqxx::field& f);          // 0 for NULL
uint32_t Seconds(const pqxx::field& f);  // 1904 time; 0 for NULL or unparsable
uint32_t TextSeconds(const std::string& text);
std::string SecondsText(uint32_t seconds);  // "yyyy-mm-dd hh:mm:ss"
// "column = literal", or "column IS NULL" for a NULL field.
std::string Equals(const char* column, const pqxx::field& f);

std::unique_ptr<CSortedArray> NewArray(uint32_t size, CSortedArray::CompareFn compare);

// The phases.
void CarryJournal(ClosingContext& ctx);               // incoming-control journal
void CarryStockReceipts(ClosingContext& ctx);         // phase 2
void CarryVendors(ClosingContext& ctx);               // phase 3
void CarryUnallocatedPayments(ClosingContext& ctx);   // phase 4
void CarryPurchases(ClosingContext& ctx);             // phase 5
void CarryCustomers(ClosingContext& ctx);             // phase 6
void CarryUnallocatedReceipts(ClosingContext& ctx);   // phase 7
void CarryInvoices(ClosingContext& ctx);              // phase 8
void CarryTransferNotes(ClosingContext& ctx);         // phase 9
void CarryRequests(ClosingContext& ctx);              // phase 10
void CarryActs(ClosingContext& ctx);                  // phase 11
void CarryDayReports(ClosingContext& ctx);            // phase 12
void CarryOrders(ClosingContext& ctx);                // phase 13
void CarryProduction(ClosingContext& ctx);            // phase 14
void WriteOpeningStock(ClosingContext& ctx);          // phase 15
// Master data, set-up, later cash, bank and accounting rows, opening balances.
void CarryOverBalances(pqxx::transaction_base& source, pqxx::transaction_base& target, const SYSTEMTIME& closingDate,
                       CSortedArray& carriedEntries, CSortedArray& articleStockQty, CSortedArray& bankReceipts,
                       CSortedArray& bankPayments, ClosingStatus* status);
// The opening entry of the accounts (number 0 at 1904-01-01).
void WriteAccountBalances(pqxx::transaction_base& source, pqxx::transaction_base& target, const std::string& closingText,
                          uint32_t closingSeconds, const CSortedArray& carriedEntries);

}  // namespace closing
