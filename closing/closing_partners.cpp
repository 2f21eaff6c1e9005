// Open purchases and sales invoices with the payments allocated to them, and the non-cash
// payments and receipts that are not allocated at all.
//
// A document is settled only by the allocations dated up to the closing moment; everything
// else about it (later payments, the order in which its allocation rows come) cannot make it
// settled. Each side is read in one query, and what is carried is copied in bulk.
#include "closing/closing_context.h"

#include "common/format.h"

#include <cmath>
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

// (date as the server writes it, number)
using DocKey = std::pair<std::string, std::string>;

struct Document {
    double total = 0, currencyTotal = 0;
    bool later = false;  // dated after the closing moment
};

// Date and number of a document as the allocations name it; the document table first, the
// unpaid-document table for those it lacks.
std::map<DocKey, Document> ReadDocuments(ClosingContext& ctx, const PartnerKind& kind) {
    std::map<DocKey, Document> docs;
    const std::string e = Lit(ctx.closingText);
    for (const char* table : {kind.documentTable, kind.unpaidTable}) {
        std::string sql;
        FormatString(sql, "SELECT date,%s AS docnumber,total,currencytotal,date>%s AS later FROM %s;", kind.numberColumn,
                     e.c_str(), table);
        for (const auto& row : ctx.source->exec(sql)) {
            const DocKey key{Text(row["date"]), Text(row["docnumber"])};
            if (docs.count(key)) continue;
            docs[key] = Document{Num(row["total"]), Num(row["currencytotal"]), Text(row["later"]) == "t"};
        }
    }
    return docs;
}

struct OpenDocument {
    double allocatedInTime = 0;  // allocations dated up to the closing moment
    std::set<PaymentKey> payments;
};

// One side of every partner: which payment documents pay a document that is still open at the
// closing moment. Settled documents go into `settled` as (partner, date, number).
std::set<PaymentKey> OpenPayments(ClosingContext& ctx, const PartnerKind& kind, const Side& side,
                                  const std::map<DocKey, Document>& docs,
                                  std::set<std::tuple<std::string, std::string, std::string>>& settled) {
    std::string sql;
    FormatString(sql,
                 "SELECT a.%s AS partner,a.%s AS paydate,a.%s AS paynumber,a.date,a.%s AS docnumber,a.%s AS amount,"
                 "COALESCE(a.%s<=%s,TRUE) AS intime FROM %s a WHERE a.%s IN (SELECT %s FROM %s);",
                 kind.codeColumn, side.payDateColumn, side.payNumberColumn, kind.numberColumn, side.amountColumn,
                 side.payDateColumn, Lit(ctx.closingText).c_str(), side.allocTable, kind.codeColumn, kind.codeColumn,
                 kind.table);
    std::map<std::tuple<std::string, std::string, std::string>, OpenDocument> byDocument;
    for (const auto& row : ctx.source->exec(sql)) {
        OpenDocument& doc = byDocument[{Text(row["partner"]), Text(row["date"]), Text(row["docnumber"])}];
        if (Text(row["intime"]) == "t") doc.allocatedInTime += Num(row["amount"]);
        doc.payments.insert(PaymentKey{Text(row["partner"]), Text(row["paydate"]), Text(row["paynumber"])});
    }
    std::set<PaymentKey> carry;
    for (const auto& [key, doc] : byDocument) {
        auto found = docs.find(DocKey{std::get<1>(key), std::get<2>(key)});
        if (found == docs.end()) continue;  // neither table has it
        const double total = side.currency ? found->second.currencyTotal : found->second.total;
        const double diff = doc.allocatedInTime - total;
        if (diff > -0.005 && diff < 0.005 && !found->second.later) {
            settled.insert(key);
            continue;
        }
        carry.insert(doc.payments.begin(), doc.payments.end());
    }
    return carry;
}

// Copies the given payment documents with all their allocations (a payment document that pays
// several open documents is carried once).
void CarryPaymentDocuments(ClosingContext& ctx, const PartnerKind& kind, const Side& side,
                           const std::set<PaymentKey>& carry) {
    std::vector<std::vector<std::string>> keys;
    for (const auto& [partner, date, number] : carry) keys.push_back({partner, date, number});
    for (const std::string& in : KeyConditions({kind.codeColumn, "dateofdoc", "numofdoc"}, {"", "::timestamp", ""}, keys))
        ctx.Copy(side.payDocTable, in);
    // Allocations follow only the payment documents that exist.
    std::string exists;
    FormatString(exists, " AND EXISTS (SELECT 1 FROM %s p WHERE p.%s=%s.%s AND p.dateofdoc=%s.%s AND p.numofdoc=%s.%s)",
                 side.payDocTable, kind.codeColumn, side.allocTable, kind.codeColumn, side.allocTable,
                 side.payDateColumn, side.allocTable, side.payNumberColumn);
    for (const std::string& in :
         KeyConditions({kind.codeColumn, side.payDateColumn, side.payNumberColumn}, {"", "::timestamp", ""}, keys))
        ctx.Copy(side.allocTable, in + exists);
}

// Unpaid documents of payment method 1 up to the closing moment that are not settled, into the
// unpaid-document table; a document kept in both old tables is carried once.
void CarryUnpaidDocuments(ClosingContext& ctx, const PartnerKind& kind,
                          const std::set<std::tuple<std::string, std::string, std::string>>& settled) {
    std::set<std::vector<std::string>> taken;
    for (const char* table : {kind.documentTable, kind.unpaidTable}) {
        std::string sql;
        FormatString(sql,
                     "SELECT %s AS partner,date,%s AS docnumber,stockcode FROM %s WHERE %s AND paymethod=1 AND %s IN "
                     "(SELECT %s FROM %s) ORDER BY date,%s;",
                     kind.codeColumn, kind.numberColumn, table, ctx.UpTo().c_str(), kind.codeColumn, kind.codeColumn,
                     kind.table, kind.numberColumn);
        std::vector<std::vector<std::string>> keys;
        for (const auto& row : ctx.source->exec(sql)) {
            if (settled.count({Text(row["partner"]), Text(row["date"]), Text(row["docnumber"])})) continue;
            std::vector<std::string> key{Text(row["date"]), Text(row["docnumber"]), Text(row["stockcode"])};
            if (taken.insert(key).second) keys.push_back(key);
        }
        for (const std::string& in :
             KeyConditions({"date", kind.numberColumn, "stockcode"}, {"::timestamp", "", ""}, keys))
            ctx.Copy(table, in, kind.unpaidTable);
    }
}

void CarryPartners(ClosingContext& ctx, const PartnerKind& kind, std::set<PaymentKey>& carriedCurrency) {
    ctx.Title(kind.title);
    ctx.Copy(kind.table, "TRUE");
    const std::map<DocKey, Document> docs = ReadDocuments(ctx, kind);
    std::set<std::tuple<std::string, std::string, std::string>> settled;
    for (const Side& side : kind.sides) {
        const std::set<PaymentKey> carry = OpenPayments(ctx, kind, side, docs, settled);
        CarryPaymentDocuments(ctx, kind, side, carry);
        if (side.currency) carriedCurrency = carry;
    }
    CarryUnpaidDocuments(ctx, kind, settled);
}

// Unallocated documents are copied whatever their date; the allocated currency ones that
// stayed behind are summed per bank account.
void CarryUnallocated(ClosingContext& ctx, const char* title, const char* levaTable, const char* currencyTable,
                      const char* partnerColumn, const std::set<PaymentKey>& carried, CurrencyBalances& balance,
                      bool weighted) {
    ctx.Title(title);
    ctx.Copy(levaTable, "statusbord=1");
    ctx.Copy(currencyTable, "statusbord=1");
    std::string sql;
    FormatString(sql, "SELECT %s AS partner,dateofdoc,numofdoc,banknumber,valqty,rate FROM %s WHERE statusbord<>1 "
                      "ORDER BY dateofdoc,numofdoc;",
                 partnerColumn, currencyTable);
    for (const auto& row : ctx.source->exec(sql)) {
        if (carried.count(PaymentKey{Text(row["partner"]), Text(row["dateofdoc"]), Text(row["numofdoc"])})) continue;
        const std::string bank = Text(row["banknumber"]);
        const double q = Num(row["valqty"]);
        if (weighted) {
            MergeWeighted(balance, bank, q, Num(row["rate"]));
        } else {
            balance[bank].quantity += q;  // a new account starts at rate 0
        }
    }
}

}  // namespace

void CarryVendors(ClosingContext& ctx) { CarryPartners(ctx, kVendors, ctx.carriedCurrencyPayments); }
void CarryCustomers(ClosingContext& ctx) { CarryPartners(ctx, kCustomers, ctx.carriedCurrencyReceipts); }

void CarryUnallocatedPayments(ClosingContext& ctx) {
    CarryUnallocated(ctx, "Неразпределени безкасови плащания...", "outcomedocleva", "outcomedocval", "vendorcode",
                     ctx.carriedCurrencyPayments, ctx.bankPayments, false);
}

void CarryUnallocatedReceipts(ClosingContext& ctx) {
    CarryUnallocated(ctx, "Неразпределени безкасови постъпления...", "incomedocleva", "incomedocval", "customercode",
                     ctx.carriedCurrencyReceipts, ctx.bankReceipts, true);
}

}  // namespace closing
