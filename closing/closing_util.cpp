#include "closing/closing_context.h"
#include "closing/row_copy.h"

#include "common/codepage.h"
#include "common/dates.h"
#include "common/field_compare.h"
#include "common/oledatetime.h"

#include <charconv>
#include <cstring>

namespace closing {

int16_t CompareCountedString(const void* a, const void* b) { return ComparePString(a, b); }

int16_t CompareStrThenStrAt17(const void* a, const void* b) {
    const auto* x = static_cast<const ArticleStockQty*>(a);
    const auto* y = static_cast<const ArticleStockQty*>(b);
    int16_t r = ComparePString(x->article, y->article);
    return r ? r : ComparePString(x->stock, y->stock);
}

int16_t CompareStrThenStrAt13(const void* a, const void* b) {
    const auto* x = static_cast<const StockBalance*>(a);
    const auto* y = static_cast<const StockBalance*>(b);
    int16_t r = ComparePString(x->stock, y->stock);
    return r ? r : ComparePString(x->article, y->article);
}

int16_t CompareUIntThenStrAt4(const void* a, const void* b) {
    const auto* x = static_cast<const OpenDocument*>(a);
    const auto* y = static_cast<const OpenDocument*>(b);
    int16_t r = CompareULong(&x->docDate, &y->docDate);
    return r ? r : ComparePString(x->docNumber, y->docNumber);
}

int16_t CompareUIntThenUIntAt4(const void* a, const void* b) {
    const auto* x = static_cast<const EntryKey*>(a);
    const auto* y = static_cast<const EntryKey*>(b);
    int16_t r = CompareULong(&x->date, &y->date);
    return r ? r : CompareULong(&x->number, &y->number);
}

int16_t CompareDocumentPayments(const void* a, const void* b) {
    const auto* x = static_cast<const DocumentPayment*>(a);
    const auto* y = static_cast<const DocumentPayment*>(b);
    int16_t r = ComparePString(x->partner, y->partner);
    if (!r) r = CompareULong(&x->payDate, &y->payDate);
    if (!r) r = ComparePString(x->payNumber, y->payNumber);
    if (!r) r = CompareULong(&x->docDate, &y->docDate);
    if (!r) r = ComparePString(x->docNumber, y->docNumber);
    return r;
}

void MergeWeighted(CSortedArray& array, const char* keyUtf8, int keyCap, double q, double r) {
    CurrencyBalance e{};
    Utf8ToPStr(keyUtf8, e.key, keyCap);
    uint32_t index = 0;
    if (array.Find(&e, index)) {
        auto* stored = static_cast<CurrencyBalance*>(array.ElementAt(index));
        const double sum = stored->quantity + q;
        // Quantities that cancel out have no average; the rate known so far stays.
        if (sum != 0) stored->rate = (stored->quantity * stored->rate + q * r) / sum;
        stored->quantity = sum;
    } else {
        e.quantity = q;
        e.rate = r;
        array.InsertSorted(&e);
    }
}

void ClosingContext::Copy(const char* table, const std::string& condition, const char* targetTable) const {
    CopyTableRows(*source, *target, table, condition.c_str(), targetTable);
}

std::string ClosingContext::After(const char* column) const { return std::string(column) + ">" + Lit(closingText); }

std::string Lit(std::string raw) {
    SqlQuote(raw, true);
    return raw;
}

std::string PLit(const unsigned char* pstr, int capacity) {
    std::string out;
    PStrToUtf8(pstr, out, true, capacity);
    return out;
}

std::string PText(const unsigned char* pstr, int capacity) {
    std::string out;
    PStrToUtf8(pstr, out, false, capacity);
    return out;
}

void ToPStr(const pqxx::field& f, unsigned char* pstr, int capacity) {
    Utf8ToPStr(f.is_null() ? "" : f.c_str(), pstr, capacity);
}

std::string Text(const pqxx::field& f) { return f.is_null() ? std::string() : std::string(f.c_str()); }

double Num(const pqxx::field& f) {
    if (f.is_null()) return 0;
    const char* s = f.c_str();
    double v = 0;
    auto res = std::from_chars(s, s + std::strlen(s), v);
    return res.ec == std::errc() ? v : 0;
}

long Int(const pqxx::field& f) {
    if (f.is_null()) return 0;
    return std::strtol(f.c_str(), nullptr, 10);
}

uint32_t TextSeconds(const std::string& text) {
    // The server may add fractions of a second; the 1904 time has whole seconds.
    COleDateTime t;
    if (!ParseDateTimeText(text.substr(0, 19).c_str(), t, true, true)) return 0;
    SYSTEMTIME st{};
    uint32_t seconds = 0;
    if (!t.GetAsSystemTime(st) || !DateRecToSeconds(st, seconds)) return 0;
    return seconds;
}

uint32_t Seconds(const pqxx::field& f) { return f.is_null() ? 0 : TextSeconds(f.c_str()); }

std::string SecondsText(uint32_t seconds) {
    SYSTEMTIME st{};
    SecondsToDateRec(seconds, st);
    std::string out;
    FormatDate(st, "%Y-%m-%d %H:%M:%S", out);
    return out;
}

std::string Equals(const char* column, const pqxx::field& f) {
    if (f.is_null()) return std::string(column) + " IS NULL";
    return std::string(column) + "=" + Lit(f.c_str());
}

std::unique_ptr<CSortedArray> NewArray(uint32_t size, CSortedArray::CompareFn compare) {
    std::unique_ptr<CSortedArray> a(new CSortedArray(size));
    a->m_compare = compare;
    return a;
}

}  // namespace closing
