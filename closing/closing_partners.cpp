// Open purchases and sales invoices with the payments allocated to them, the payment documents
// dated after the closing moment, and the non-cash payments and receipts that are not allocated.
//
// A document is known by its partner, date and number, as the allocation tables name it, and is
// settled only by the allocations dated up to the closing moment. A payment document is carried
// when it pays a document open at that moment, when it is dated after it, or when it is marked
// not allocated; it is carried once, with all its allocations. The rows to carry are chosen here
// and copied by their place in the old tables, which the closing's locks keep still.
#include "closing/closing_context.h"

#include "common/format.h"

#include <cmath>
#include <cstdlib>
#include <set>

namespace closing {
namespace {

struct Side {
    const char* allocTable;
    const char* payDateColumn;
    const char* payNumberColumn;
    const char* amountColumn;
    const char* totalColumn;
    const char* payDocTable;
    bool currency;
};

struct PartnerKind {
    const char* title;
    const char* table;
    const char* codeColumn;
    Side sides[2];
    const char* documentTable;
    const char* unpaidTable;
    const char* numberColumn;
};

const PartnerKind kVendors = {
    "Доставчици...", "vendor", "vendorcode",
    {{"paidpurchleva", "datepaidorder", "numpaidorder", "sumalloclv", "total", "outcomedocleva", false},
     {"paidpurchval", "datebankbord", "numbankbord", "sumallocval", "currencytotal", "outcomedocval", true}},
    "purchase", "unpaidpurchases", "purchasenumber"};

const PartnerKind kCustomers = {
    "Клиенти...", "customer", "customercode",
    {{"paidinvleva", "datebankbord", "numbankbord", "sumalloclv", "total", "incomedocleva", false},
     {"paidinvval", "datebankbord", "numbankbord", "sumallocval", "currencytotal", "incomedocval", true}},
    "invoice", "unpaidinvoices", "invoicenumber"};

// (partner, date as the server writes it, number)
using DocKey = std::tuple<std::string, std::string, std::string>;

struct Document {
    double total = 0, currencyTotal = 0;
    bool later = false;  // dated after the closing moment
};

// The documents as the allocations name them. The document table is asked first and the
// unpaid-document table for those it lacks; rows of one partner, date and number in several
// stocks are one document to the allocations, so their totals add up.
std::map<DocKey, Document> ReadDocuments(ClosingContext& ctx, const PartnerKind& kind) {
    std::map<DocKey, Document> docs;
    const std::string e = Lit(ctx.closingText);
    for (const char* table : {kind.documentTable, kind.unpaidTable}) {
        std::string sql;
        FormatString(sql,
                     "SELECT %s AS partner,date,%s AS docnumber,sum(total) AS total,sum(currencytotal) AS "
                     "currencytotal,bool_or(date>%s) AS later FROM %s WHERE %s IS NOT NULL GROUP BY 1,2,3;",
                     kind.codeColumn, kind.numberColumn, e.c_str(), table, kind.codeColumn);
        std::map<DocKey, Document> fromTable;
        for (const auto& row : ctx.source->exec(sql))
            fromTable[{Text(row["partner"]), Text(row["date"]), Text(row["docnumber"])}] =
                Document{Num(row["total"]), Num(row["currencytotal"]), Text(row["later"]) == "t"};
        docs.insert(fromTable.begin(), fromTable.end());  // keeps what the document table had
    }
    return docs;
}

struct DocumentPayments {
    double allocatedInTime = 0;  // allocations dated up to the closing moment (or undated)
    std::set<PaymentKey> payments;
};

// One side of every partner: the payment documents that pay a document still open at the
// closing moment. Settled documents go into `settled`.
std::set<PaymentKey> PaymentsOfOpenDocuments(ClosingContext& ctx, const PartnerKind& kind, const Side& side,
                                             const std::map<DocKey, Document>& docs, std::set<DocKey>& settled) {
    std::string sql;
    FormatString(sql,
                 "SELECT %s AS partner,%s AS paydate,%s AS paynumber,date,%s AS docnumber,%s AS amount,"
                 "COALESCE(%s<=%s,TRUE) AS intime,(%s IS NOT NULL AND %s IS NOT NULL) AS keyed FROM %s;",
                 kind.codeColumn, side.payDateColumn, side.payNumberColumn, kind.numberColumn, side.amountColumn,
                 side.payDateColumn, Lit(ctx.closingText).c_str(), side.payDateColumn, side.payNumberColumn,
                 side.allocTable);
    std::map<DocKey, DocumentPayments> byDocument;
    for (const auto& row : ctx.source->exec(sql)) {
        DocumentPayments& doc = byDocument[{Text(row["partner"]), Text(row["date"]), Text(row["docnumber"])}];
        if (Text(row["intime"]) == "t") doc.allocatedInTime += Num(row["amount"]);
        // An allocation without a payment date or number names no payment document.
        if (Text(row["keyed"]) == "t")
            doc.payments.insert(PaymentKey{Text(row["partner"]), Text(row["paydate"]), Text(row["paynumber"])});
    }
    std::set<PaymentKey> paying;
    for (const auto& [key, doc] : byDocument) {
        auto found = docs.find(key);
        if (found == docs.end()) continue;  // neither table has it
        const double total = side.currency ? found->second.currencyTotal : found->second.total;
        // Compared in billionths, so the binary error of a sum cannot decide half a stotinka.
        const long long diff = std::llround((doc.allocatedInTime - total) * 1e9);
        if (std::llabs(diff) < 5000000 && !found->second.later) {
            settled.insert(key);
            continue;
        }
        paying.insert(doc.payments.begin(), doc.payments.end());
    }
    return paying;
}

// A row of a payment-document table.
struct PaymentRow {
    std::string place;  // ctid
    PaymentKey key;
    bool keyed;  // partner, date and number all present
    bool later, unallocated;
    std::string bank;
    double quantity, rate;
};

std::vector<PaymentRow> ReadPaymentRows(ClosingContext& ctx, const char* table, const char* partnerColumn,
                                        bool currency) {
    std::string sql;
    FormatString(sql,
                 "SELECT ctid,%s AS partner,dateofdoc,numofdoc,(%s IS NOT NULL AND dateofdoc IS NOT NULL AND numofdoc "
                 "IS NOT NULL) AS keyed,COALESCE(dateofdoc>%s,FALSE) AS later,COALESCE(statusbord=1,FALSE) AS "
                 "unallocated%s FROM %s ORDER BY dateofdoc,numofdoc;",
                 partnerColumn, partnerColumn, Lit(ctx.closingText).c_str(),
                 currency ? ",banknumber,valqty,rate" : "", table);
    std::vector<PaymentRow> rows;
    for (const auto& row : ctx.source->exec(sql)) {
        PaymentRow r{Text(row["ctid"]),
                     PaymentKey{Text(row["partner"]), Text(row["dateofdoc"]), Text(row["numofdoc"])},
                     Text(row["keyed"]) == "t",
                     Text(row["later"]) == "t",
                     Text(row["unallocated"]) == "t",
                     std::string(),
                     0,
                     0};
        if (currency) r.bank = Text(row["banknumber"]), r.quantity = Num(row["valqty"]), r.rate = Num(row["rate"]);
        rows.push_back(r);
    }
    return rows;
}

// Copies the payment rows that `choose` picks and are not carried yet, then the allocations of
// every payment document among them whose allocations are not carried yet.
template <typename Choose>
void CarryPaymentRows(ClosingContext& ctx, const char* partnerColumn, const Side& side,
                      const std::vector<PaymentRow>& rows, Choose choose) {
    CarriedPayments& carried = ctx.carriedPayments[side.payDocTable];
    std::vector<std::string> places;
    std::vector<std::vector<std::string>> keys;
    for (const PaymentRow& row : rows) {
        if (carried.rows.count(row.place) || !choose(row)) continue;
        carried.rows.insert(row.place);
        places.push_back(row.place);
        if (row.keyed && carried.keys.insert(row.key).second)
            keys.push_back({std::get<0>(row.key), std::get<1>(row.key), std::get<2>(row.key)});
    }
    for (const std::string& at : PlaceConditions(places)) ctx.Copy(side.payDocTable, at);
    for (const std::string& in :
         KeyConditions({partnerColumn, side.payDateColumn, side.payNumberColumn}, {"", "::timestamp", ""}, keys))
        ctx.Copy(side.allocTable, in);
}

// Unpaid documents of payment method 1 up to the closing moment that are not settled, into the
// unpaid-document table, whether or not their partner is in the partner table; a document kept
// in both old tables is carried once.
void CarryUnpaidDocuments(ClosingContext& ctx, const PartnerKind& kind, const std::set<DocKey>& settled) {
    std::set<std::vector<std::string>> taken;
    for (const char* table : {kind.documentTable, kind.unpaidTable}) {
        std::string sql;
        FormatString(sql,
                     "SELECT %s AS partner,date,%s AS docnumber,stockcode FROM %s WHERE %s AND paymethod=1 "
                     "ORDER BY date,%s;",
                     kind.codeColumn, kind.numberColumn, table, ctx.UpTo().c_str(), kind.numberColumn);
        std::vector<std::vector<std::string>> keys;
        for (const auto& row : ctx.source->exec(sql)) {
            // No allocation names a document without a partner: it is never settled.
            if (!row["partner"].is_null() &&
                settled.count({Text(row["partner"]), Text(row["date"]), Text(row["docnumber"])}))
                continue;
            std::vector<std::string> key{Text(row["date"]), Text(row["docnumber"]), Text(row["stockcode"])};
            if (taken.insert(key).second) keys.push_back(key);
        }
        for (const std::string& in :
             KeyConditions({"date", kind.numberColumn, "stockcode"}, {"::timestamp", "", ""}, keys))
            ctx.Copy(table, in, kind.unpaidTable);
    }
}

void CarryPartners(ClosingContext& ctx, const PartnerKind& kind) {
    ctx.Title(kind.title);
    ctx.Copy(kind.table, "TRUE");
    const std::map<DocKey, Document> docs = ReadDocuments(ctx, kind);
    std::set<DocKey> settled;
    for (const Side& side : kind.sides) {
        const std::set<PaymentKey> paying = PaymentsOfOpenDocuments(ctx, kind, side, docs, settled);
        CarryPaymentRows(ctx, kind.codeColumn, side, ReadPaymentRows(ctx, side.payDocTable, kind.codeColumn, false),
                         [&](const PaymentRow& row) { return row.later || (row.keyed && paying.count(row.key)); });
    }
    CarryUnpaidDocuments(ctx, kind, settled);
}

// Payment documents marked not allocated, whatever their date, unless carried already; the
// currency documents that stay behind are summed per bank account.
void CarryUnallocated(ClosingContext& ctx, const char* title, const PartnerKind& kind, CurrencyBalances& balance,
                      bool weighted) {
    ctx.Title(title);
    for (const Side& side : kind.sides) {
        const std::vector<PaymentRow> rows = ReadPaymentRows(ctx, side.payDocTable, kind.codeColumn, side.currency);
        CarryPaymentRows(ctx, kind.codeColumn, side, rows, [](const PaymentRow& row) { return row.unallocated; });
        if (!side.currency) continue;
        const std::set<std::string>& carried = ctx.carriedPayments[side.payDocTable].rows;
        for (const PaymentRow& row : rows) {
            if (carried.count(row.place)) continue;
            if (weighted) {
                MergeWeighted(balance, row.bank, row.quantity, row.rate);
            } else {
                balance[row.bank].quantity += row.quantity;  // a new account starts at rate 0
            }
        }
    }
}

}  // namespace

void CarryVendors(ClosingContext& ctx) { CarryPartners(ctx, kVendors); }
void CarryCustomers(ClosingContext& ctx) { CarryPartners(ctx, kCustomers); }

void CarryUnallocatedPayments(ClosingContext& ctx) {
    CarryUnallocated(ctx, "Неразпределени безкасови плащания...", kVendors, ctx.bankPayments, false);
}

void CarryUnallocatedReceipts(ClosingContext& ctx) {
    CarryUnallocated(ctx, "Неразпределени безкасови постъпления...", kCustomers, ctx.bankReceipts, true);
}

}  // namespace closing
