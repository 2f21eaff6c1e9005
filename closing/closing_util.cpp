/*
 * Turns database fields into plain values, and values back into SQL literals, conditions and COPY
 * lines for the closing's steps. Long key lists become several conditions, each of which a caller
 * hands to ClosingContext::Copy. New rows gather in a RowWriter and reach the server in batches.
 * The batch limits are one shared object, so a change to it affects every later call.
 */
#include "closing/closing_context.h"
#include "closing/row_copy.h"

#include "common/codepage.h"
#include "common/copy_text.h"
#include "common/dates.h"
#include "common/format.h"
#include "common/oledatetime.h"

#include <charconv>
#include <pqxx/tablewriter>
#include <cmath>
#include <cstring>

namespace closing {

// A first entry is stored as given; later ones are averaged by quantity. 100 at 1.95 merged with
// 50 at 1.80 gives 150 at (195 + 90) / 150 = 1.90.
void MergeWeighted(CurrencyBalances& balances, const std::string& key, double q, double r) {
    auto found = balances.find(key);
    if (found == balances.end()) {
        balances[key] = CurrencyBalance{q, r};
        return;
    }
    CurrencyBalance& stored = found->second;
    const double sum = stored.quantity + q;
    // Quantities that cancel out have no average; the rate known so far stays.
    if (sum != 0) stored.rate = (stored.quantity * stored.rate + q * r) / sum;
    // Set last, because the average needs the old quantity.
    stored.quantity = sum;
}

void ClosingContext::Copy(const char* table, const std::string& condition, const char* targetTable) const {
    CopyTableRows(*source, *target, table, condition.c_str(), targetTable);
}

// A NULL date makes this comparison NULL, so an undated row is left to UpTo; together the two
// conditions take every row exactly once.
std::string ClosingContext::After(const char* column) const { return std::string(column) + ">" + Lit(closingText); }
// An undated row counts as dated before the closing, on every side alike.
std::string ClosingContext::UpTo(const char* column) const {
    return "(" + std::string(column) + "<=" + Lit(closingText) + " OR " + column + " IS NULL)";
}

std::string Lit(std::string raw) {
    SqlQuote(raw, true);
    return raw;
}

// NULL and an empty string come out alike; a caller that must tell them apart tests is_null or
// asks the server.
std::string Text(const pqxx::field& f) { return f.is_null() ? std::string() : std::string(f.c_str()); }

double Num(const pqxx::field& f) { return f.is_null() ? 0 : Num(std::string(f.c_str())); }

// Reads a decimal point whatever the locale and stops at the first character that does not fit:
// "12.5x" gives 12.5, while "x" or an out-of-range number gives 0.
double Num(const std::string& text) {
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    return res.ec == std::errc() ? v : 0;
}

long Int(const pqxx::field& f) {
    if (f.is_null()) return 0;
    return std::strtol(f.c_str(), nullptr, 10);
}

uint32_t TextSeconds(const std::string& text) {
    // The 1904 time has whole seconds; comparisons that must be exact are made by the server.
    COleDateTime t;
    // Nineteen characters hold "2023-12-31 23:59:59"; a fraction after them is cut off.
    if (!ParseDateTimeText(text.substr(0, 19).c_str(), t, true, true)) return 0;
    SYSTEMTIME st{};
    uint32_t seconds = 0;
    if (!t.GetAsSystemTime(st) || !DateRecToSeconds(st, seconds)) return 0;
    return seconds;
}

uint32_t Seconds(const pqxx::field& f) { return f.is_null() ? 0 : TextSeconds(f.c_str()); }

// WriteOpeningStock looks this text up among dates written by the server, so the format must match
// the server's.
std::string SecondsText(uint32_t seconds) {
    SYSTEMTIME st{};
    SecondsToDateRec(seconds, st);
    std::string out;
    FormatDate(st, "%Y-%m-%d %H:%M:%S", out);
    return out;
}

// Six decimals would turn 0.00000123 into 0.000001, so values below 1 are written with an
// exponent: 1.23000000000000e-06.
std::string Number(double v) {
    std::string out;
    FormatString(out, std::fabs(v) < 1 ? "%1.14e" : "%f", v);
    return out;
}

CopyBatches& Batches() {
    static CopyBatches batches;
    return batches;
}

// Five keys in chunks of two give three conditions; no keys give none, so the caller copies
// nothing. The chunk size must be above zero or the loop never advances.
std::vector<std::string> KeyConditions(const std::vector<const char*>& columns, const std::vector<const char*>& casts,
                                       const std::vector<std::vector<std::string>>& keys) {
    const size_t kChunk = Batches().keys;
    std::vector<std::string> out;
    std::string head = "(";
    for (size_t i = 0; i < columns.size(); ++i) head += (i ? "," : "") + std::string(columns[i]);
    head += ") IN (VALUES ";
    for (size_t start = 0; start < keys.size(); start += kChunk) {
        std::string cond = head;
        for (size_t k = start; k < keys.size() && k < start + kChunk; ++k) {
            cond += k == start ? "(" : ",(";
            for (size_t i = 0; i < columns.size(); ++i) {
                // A missing timestamp matches nothing, as NULL does.
                const bool missing = keys[k][i].empty() && *casts[i];
                cond += (i ? "," : "") + (missing ? std::string("NULL") : Lit(keys[k][i])) + casts[i];
            }
            cond += ")";
        }
        out.push_back(cond + ")");
    }
    return out;
}

std::vector<std::string> PlaceConditions(const std::vector<std::string>& ctids) {
    const size_t kChunk = Batches().places;
    std::vector<std::string> out;
    for (size_t start = 0; start < ctids.size(); start += kChunk) {
        // A ctid such as (0,1) contains a comma, so each is double-quoted to stay one array
        // element.
        std::string array = "{";
        for (size_t k = start; k < ctids.size() && k < start + kChunk; ++k)
            array += (k == start ? "\"" : ",\"") + ctids[k] + "\"";
        out.push_back("ctid = ANY(" + Lit(array + "}") + "::tid[])");
    }
    return out;
}

RowWriter::RowWriter(pqxx::transaction_base& target, const char* table, const std::vector<const char*>& columns)
    : m_target(target), m_table(SqlQuoteIdent(table)) {
    for (const char* column : columns) m_columns.push_back(SqlQuoteIdent(column));
}

// Rows still waiting are dropped here, so Flush must be called after the last Add.
RowWriter::~RowWriter() = default;

// Values must follow the column order given to the constructor.
void RowWriter::Add(const std::vector<Value>& values) {
    // COPY's text form: fields apart by tabs, \N for NULL, the separators escaped.
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) line += '\t';
        if (!values[i]) {
            line += "\\N";
            continue;
        }
        for (char c : *values[i]) AppendCopyChar(line, c);
    }
    m_lines.push_back(std::move(line));
    if (m_lines.size() >= Batches().rows) Flush();
}

void RowWriter::Flush() {
    if (m_lines.empty()) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    pqxx::tablewriter to(m_target, m_table, m_columns.begin(), m_columns.end());
#pragma GCC diagnostic pop
    for (const std::string& line : m_lines) to.write_raw_line(line);
    // Ends the COPY before returning, which lets two writers take turns on one transaction.
    to.complete();
    m_lines.clear();
}

std::string Fixed(double v) {
    std::string out;
    FormatString(out, "%f", v);
    return out;
}

}  // namespace closing
