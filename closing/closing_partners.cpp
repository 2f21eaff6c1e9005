// Open purchases and sales invoices with the payments allocated to them, and the non-cash
// payments and receipts that are not allocated at all.
#include "closing/closing_context.h"

#include "closing/row_copy.h"
#include "common/codepage.h"
#include "common/format.h"

#include <cstring>

#include <cmath>

namespace closing {
namespace {

struct Side {
    const char* allocQuery;  // %s: partner code
    const char* payDateColumn;
    const char* payNumberColumn;
    const char* docNumberColumn;
    const char* amountColumn;
    bool currency;
    const char* docQuery;        // %s: date, number
    const char* unpaidDocQuery;  // %s: date, number
    const char* totalColumn;
    const char* payDocQuery;  // %s: partner, date, number
    const char* payDocTable;
    const char* payDocCondition;  // %s: partner, date, number
    const char* allocTable;
    const char* allocCondition;  // %s: partner, date, number
};

const Side kVendorSides[] = {
    {"SELECT datepaidorder,numpaidorder,date,purchasenumber,sumalloclv,usercode FROM paidpurchleva WHERE "
     "vendorcode=%s ORDER BY date,purchasenumber;",
     "datepaidorder", "numpaidorder", "purchasenumber", "sumalloclv", false,
     "SELECT * FROM purchase WHERE date=%s AND purchasenumber=%s;",
     "SELECT * FROM unpaidpurchases WHERE date=%s AND purchasenumber=%s;", "total",
     "SELECT * FROM outcomedocleva WHERE vendorcode=%s AND dateofdoc=%s AND numofdoc=%s;", "outcomedocleva",
     "vendorcode=%s AND dateofdoc=%s AND numofdoc=%s", "paidpurchleva",
     "vendorcode=%s AND datepaidorder=%s AND numpaidorder=%s"},
    {"SELECT * FROM paidpurchval WHERE vendorcode=%s ORDER BY date,purchasenumber;", "datebankbord", "numbankbord",
     "purchasenumber", "sumallocval", true, "SELECT * FROM purchase WHERE date=%s AND purchasenumber=%s;",
     "SELECT * FROM unpaidpurchases WHERE date=%s AND purchasenumber=%s;", "currencytotal",
     "SELECT * FROM outcomedocval WHERE vendorcode=%s AND dateofdoc=%s AND numofdoc=%s;", "outcomedocval",
     "vendorcode=%s AND dateofdoc=%s AND numofdoc=%s", "paidpurchval",
     "vendorcode=%s AND datebankbord=%s AND numbankbord=%s"},
};

const Side kCustomerSides[] = {
    {"SELECT datebankbord,numbankbord,date,invoicenumber,sumalloclv,usercode FROM paidinvleva WHERE customercode=%s "
     "ORDER BY date,invoicenumber;",
     "datebankbord", "numbankbord", "invoicenumber", "sumalloclv", false,
     "SELECT * FROM invoice WHERE date=%s AND invoicenumber=%s;",
     "SELECT * FROM unpaidinvoices WHERE date=%s AND invoicenumber=%s;", "total",
     "SELECT * FROM incomedocleva WHERE customercode=%s AND dateofdoc=%s AND numofdoc=%s;", "incomedocleva",
     "customercode=%s AND dateofdoc=%s AND numofdoc=%s", "paidinvleva",
     "customercode=%s AND datebankbord=%s AND numbankbord=%s"},
    {"SELECT * FROM paidinvval WHERE customercode=%s ORDER BY date,invoicenumber;", "datebankbord", "numbankbord",
     "invoicenumber", "sumallocval", true, "SELECT * FROM invoice WHERE date=%s AND invoicenumber=%s;",
     "SELECT * FROM unpaidinvoices WHERE date=%s AND invoicenumber=%s;", "currencytotal",
     "SELECT * FROM incomedocval WHERE customercode=%s AND dateofdoc=%s AND numofdoc=%s;", "incomedocval",
     "customercode=%s AND dateofdoc=%s AND numofdoc=%s", "paidinvval",
     "customercode=%s AND datebankbord=%s AND numbankbord=%s"},
};

struct PartnerKind {
    const char* title;
    const char* table;
    const char* codeQuery;
    const char* codeColumn;
    const Side* sides;
    const char* documentTable;
    const char* unpaidTable;
    const char* listQuery;        // %s: closing text, partner
    const char* unpaidListQuery;  // %s: closing text, partner
    const char* numberColumn;
    const char* copyCondition;  // %s: date, number, stock
};

const PartnerKind kVendors = {
    "Доставчици...", "vendor", "SELECT vendorcode FROM vendor ORDER BY vendorcode;", "vendorcode", kVendorSides,
    "purchase", "unpaidpurchases",
    "SELECT date,purchasenumber,stockcode FROM purchase WHERE date<=%s AND vendorcode=%s AND paymethod=1 ORDER BY "
    "date,purchasenumber;",
    "SELECT date,purchasenumber,stockcode FROM unpaidpurchases WHERE date<=%s AND vendorcode=%s AND paymethod=1 "
    "ORDER BY date,purchasenumber;",
    "purchasenumber", "date=%s AND purchasenumber=%s AND stockcode=%s"};

const PartnerKind kCustomers = {
    "Клиенти...", "customer", "SELECT customercode FROM customer ORDER BY customercode;", "customercode",
    kCustomerSides, "invoice", "unpaidinvoices",
    "SELECT date,invoicenumber,stockcode FROM invoice WHERE date<=%s AND customercode=%s AND paymethod=1 ORDER BY "
    "date,invoicenumber;",
    "SELECT date,invoicenumber,stockcode FROM unpaidinvoices WHERE date<=%s AND customercode=%s AND paymethod=1 "
    "ORDER BY date,invoicenumber;",
    "invoicenumber", "date=%s AND invoicenumber=%s AND stockcode=%s"};

// Frees the payment lists of the open documents, also when a statement fails.
struct OpenDocumentsGuard {
    CSortedArray& docs;
    ~OpenDocumentsGuard() {
        for (uint32_t i = 1; i <= docs.GetCount(); ++i)
            delete static_cast<OpenDocument*>(docs.ElementAt(i))->payments;
        docs.RemoveAll();
    }
};

void CarryPayments(ClosingContext& ctx, const Side& side, const DocumentPayment& pay) {
    std::string partner = PLit(pay.partner, kCodeCap), date = Lit(SecondsText(pay.payDate)),
                number = PLit(pay.payNumber, kCodeCap);
    std::string sql;
    FormatString(sql, side.payDocQuery, partner.c_str(), date.c_str(), number.c_str());
    if (ctx.source->exec(sql).empty()) return;
    // A payment document that pays several open documents is carried once.
    if (!ctx.target->exec(sql).empty()) return;
    std::string cond;
    FormatString(cond, side.payDocCondition, partner.c_str(), date.c_str(), number.c_str());
    ctx.Copy(side.payDocTable, cond);
    FormatString(cond, side.allocCondition, partner.c_str(), date.c_str(), number.c_str());
    ctx.Copy(side.allocTable, cond);
}

void EvaluateSide(ClosingContext& ctx, const Side& side, const std::string& partnerLit, const pqxx::field& code) {
    CSortedArray& docs = *ctx.openDocuments;
    OpenDocumentsGuard guard{docs};
    std::string sql;
    FormatString(sql, side.allocQuery, partnerLit.c_str());
    for (const auto& row : ctx.source->exec(sql)) {
        DocumentPayment pay{};
        ToPStr(code, pay.partner, kCodeCap);
        pay.payDate = Seconds(row[side.payDateColumn]);
        ToPStr(row[side.payNumberColumn], pay.payNumber, kCodeCap);
        pay.docDate = Seconds(row["date"]);
        ToPStr(row[side.docNumberColumn], pay.docNumber, kCodeCap);
        pay.amountLeva = Num(row["sumalloclv"]);
        if (side.currency) pay.amountCurrency = Num(row["sumallocval"]);
        pay.userCode = static_cast<int32_t>(Int(row["usercode"]));
        const double amount = Num(row[side.amountColumn]);

        OpenDocument key{};
        key.docDate = pay.docDate;
        ToPStr(row[side.docNumberColumn], key.docNumber, kCodeCap);
        uint32_t index = 0;
        if (docs.Find(&key, index)) {
            static_cast<OpenDocument*>(docs.ElementAt(index))->allocated += amount;
        } else {
            key.allocated = amount;
            key.firstPayDate = pay.payDate;
            key.payments = new CSortedArray(sizeof(DocumentPayment));
            key.payments->m_compare = CompareDocumentPayments;
            try {
                index = docs.InsertSorted(&key);
            } catch (...) {
                delete key.payments;
                throw;
            }
        }
        static_cast<OpenDocument*>(docs.ElementAt(index))->payments->InsertSorted(&pay);
    }
    for (uint32_t i = 1; i <= docs.GetCount(); ++i) {
        const OpenDocument& doc = *static_cast<const OpenDocument*>(docs.ElementAt(i));
        const std::string date = Lit(SecondsText(doc.docDate)), number = PLit(doc.docNumber, kCodeCap);
        FormatString(sql, side.docQuery, date.c_str(), number.c_str());
        pqxx::result found = ctx.source->exec(sql);
        if (found.empty()) {
            FormatString(sql, side.unpaidDocQuery, date.c_str(), number.c_str());
            found = ctx.source->exec(sql);
        }
        if (found.empty()) continue;
        const double total = Num(found[0][side.totalColumn]);
        const double diff = doc.allocated - total;
        if (diff > -0.005 && diff < 0.005 && Seconds(found[0]["date"]) <= ctx.closingSeconds &&
            doc.firstPayDate <= ctx.closingSeconds) {
            OpenDocument settled{};
            settled.docDate = doc.docDate;
            std::memcpy(settled.docNumber, doc.docNumber, sizeof settled.docNumber);
            ctx.paidDocuments->InsertSorted(&settled);
            continue;
        }
        for (uint32_t k = 1; k <= doc.payments->GetCount(); ++k)
            CarryPayments(ctx, side, *static_cast<const DocumentPayment*>(doc.payments->ElementAt(k)));
    }
}

void CarryUnpaidDocuments(ClosingContext& ctx, const PartnerKind& kind, const char* query, const char* fromTable,
                          const std::string& partnerLit) {
    std::string sql;
    FormatString(sql, query, Lit(ctx.closingText).c_str(), partnerLit.c_str());
    for (const auto& row : ctx.source->exec(sql)) {
        OpenDocument key{};
        key.docDate = Seconds(row["date"]);
        ToPStr(row[kind.numberColumn], key.docNumber, kCodeCap);
        uint32_t index = 0;
        if (ctx.paidDocuments->Find(&key, index)) continue;
        std::string cond;
        FormatString(cond, kind.copyCondition, Lit(Text(row["date"])).c_str(), Lit(Text(row[kind.numberColumn])).c_str(),
                     Lit(Text(row["stockcode"])).c_str());
        // A document kept in both tables of the old database is carried once.
        if (!ctx.target->exec("SELECT 1 FROM " + std::string(kind.unpaidTable) + " WHERE " + cond + ";").empty())
            continue;
        CopyTableRows(*ctx.source, *ctx.target, fromTable, cond.c_str(), kind.unpaidTable);
    }
}

void CarryPartners(ClosingContext& ctx, const PartnerKind& kind) {
    ctx.Title(kind.title);
    ctx.Copy(kind.table, "TRUE");
    for (const auto& partner : ctx.source->exec(kind.codeQuery)) {
        const pqxx::field code = partner[kind.codeColumn];
        const std::string partnerLit = Lit(Text(code));
        EvaluateSide(ctx, kind.sides[0], partnerLit, code);
        EvaluateSide(ctx, kind.sides[1], partnerLit, code);
        CarryUnpaidDocuments(ctx, kind, kind.listQuery, kind.documentTable, partnerLit);
        CarryUnpaidDocuments(ctx, kind, kind.unpaidListQuery, kind.unpaidTable, partnerLit);
        ctx.paidDocuments->RemoveAll();
    }
}

// Unallocated documents are copied whatever their date; the allocated currency ones that
// stayed behind are summed per bank account.
void CarryUnallocated(ClosingContext& ctx, const char* title, const char* levaTable, const char* currencyTable,
                      const char* partnerColumn, CSortedArray& balance, bool weighted) {
    ctx.Title(title);
    ctx.Copy(levaTable, "statusbord=1");
    ctx.Copy(currencyTable, "statusbord=1");
    const std::string table = currencyTable;
    for (const auto& row :
         ctx.source->exec("SELECT * FROM " + table + " WHERE statusbord<>1 ORDER BY dateofdoc,numofdoc;")) {
        std::string check;
        FormatString(check, "SELECT 1 FROM %s WHERE %s=%s AND %s AND numofdoc=%s AND typeofdoc=%ld;", table.c_str(),
                     partnerColumn, Lit(Text(row[partnerColumn])).c_str(), Equals("dateofdoc", row["dateofdoc"]).c_str(),
                     Lit(Text(row["numofdoc"])).c_str(), Int(row["typeofdoc"]));
        if (!ctx.target->exec(check).empty()) continue;
        const std::string bank = Text(row["banknumber"]);
        const double q = Num(row["valqty"]);
        if (weighted) {
            MergeWeighted(balance, bank.c_str(), kBankCap, q, Num(row["rate"]));
        } else {
            CurrencyBalance e{};
            Utf8ToPStr(bank.c_str(), e.key, kBankCap);
            uint32_t index = 0;
            if (balance.Find(&e, index)) {
                static_cast<CurrencyBalance*>(balance.ElementAt(index))->quantity += q;
            } else {
                e.quantity = q;
                balance.InsertSorted(&e);
            }
        }
    }
}

}  // namespace

void CarryVendors(ClosingContext& ctx) { CarryPartners(ctx, kVendors); }
void CarryCustomers(ClosingContext& ctx) { CarryPartners(ctx, kCustomers); }

void CarryUnallocatedPayments(ClosingContext& ctx) {
    CarryUnallocated(ctx, "Неразпределени безкасови плащания...", "outcomedocleva", "outcomedocval", "vendorcode",
                     *ctx.bankPayments, false);
}

void CarryUnallocatedReceipts(ClosingContext& ctx) {
    CarryUnallocated(ctx, "Неразпределени безкасови постъпления...", "incomedocleva", "incomedocval", "customercode",
                     *ctx.bankReceipts, true);
}

}  // namespace closing
