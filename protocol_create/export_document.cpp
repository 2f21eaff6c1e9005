// One chosen document into the protocol file: its header and item records, the columns the
// old layouts lack as extra-column records, the master records it names, its linked
// accounting entries and the stock it moves.
#include "common/format.h"
#include "protocol_create/writers.h"

#include <algorithm>

namespace {

template <class T, size_t N>
constexpr size_t Count(const T (&)[N]) { return N; }

struct Doc {
    pqxx::transaction_base& tx;
    CFile* file;
    CRecordTable& uni;
    CRecord& uniRec;
    ArticleStockMoveMap& moves;
    std::string q;  // the date argument as the server gave it, ready to sit between apostrophes
    std::string d;  // the same in whole seconds, as the receiving side will hold it, for conditions
    bool found = false;  // a header row of the document was read
};

void Entry(Doc& c, const pqxx::row& row) {
    if (!row["idate"].is_null())
        ExportAccountingEntry(c.tx, ColText(row, "idate"), ColText(row, "inumber"), c.file, &c.uni, &c.uniRec);
}

// A document names its masters by code. A NULL or empty code names none: the writers read the
// empty code as "every row", which only the settings export asks for.
void Stock(Doc& c, const std::string& code) {
    if (!code.empty()) ExportStocks(c.tx, code, c.file, &c.uni, &c.uniRec);
}
void Customer(Doc& c, const std::string& code) {
    if (!code.empty()) ExportCustomers(c.tx, code, c.file);
}
void Vendor(Doc& c, const std::string& code) {
    if (!code.empty()) ExportVendors(c.tx, code, c.file);
}
void Article(Doc& c, const std::string& code, bool moves) {
    if (!code.empty()) ExportArticles(c.tx, code, c.file, moves ? &c.moves : nullptr, &c.uni, &c.uniRec);
}
void CurrencyAccount(Doc& c, const std::string& code) {
    if (!code.empty()) ExportCurrencyAccounts(c.tx, code, c.file, &c.uni, &c.uniRec);
}

int32_t UserOf(const pqxx::row& row) { return static_cast<int32_t>(ColInt(row, "usercode")); }

// A header statement joined with the document's linked accounting entries: its first row
// carries the header, and every row names an entry.
template <class OnHeader>
void HeaderRows(Doc& c, const std::string& sql, OnHeader onHeader, const std::string& section = std::string()) {
    std::vector<pqxx::row> res = SectionRows(c.tx, section, sql);
    c.found |= !res.empty();
    bool first = true;
    for (const auto& row : res) {
        if (first) {
            onHeader(row);
            first = false;
        }
        Entry(c, row);
    }
}

// ---- sales invoices and purchases -------------------------------------------------------

const FieldSource kInvoiceHeader[] = {
    {"date", "date"}, {"invoiceNumber", "invoicenumber"}, {"stockCode", "stockcode"},
    {"customerCode", "customercode"}, {"discount", "discount"}, {"tax", "tax"}, {"transaction", "stransaction"},
    {"payMethod", "paymethod"}, {"typeOfInvoice", "typeofinvoice"}, {"text", "text"}, {"sum", "sum"},
    {"shiping", "shiping"}, {"akciz", "akciz"}, {"vat", "vat"}, {"total", "total"},
    {"unlockFields", "unlockfields"}, {"genTypeOfInvoice", "gentypeofinvoice"}, {"dateOfInvoice", "dateofinvoice"},
    {"currencyCourse", "currencycourse"}, {"currencyCode", "currencycode"}, {"currencyTotal", "currencytotal"},
    {"userCode", "usercode"}, {"toDate", "todate"}, {"toInvoiceNumber", "toinvoicenumber"}};
const FieldSource kInvoiceAdditional[] = {
    {"date", "date"}, {"invoiceNumber", "invoicenumber"}, {"dealPlace", "dealplace"}, {"MOL", "mol"}};
const FieldSource kInvoicePato[] = {{"date", "date"}, {"invoiceNumber", "invoicenumber"}};
const FieldSource kInvoiceItem[] = {
    {"date", "date"}, {"invoiceNumber", "invoicenumber"}, {"articleCode", "articlecode"}, {"stockCode", "stockcode"},
    {"rowNumber", "rownumber"}, {"quantity", "quantity"}, {"salePrice", "saleprice"}, {"vat", "vat"},
    {"nettoSalePrice", "nettosaleprice"}};
const FieldSource kInvoiceService[] = {
    {"date", "date"}, {"invoiceNumber", "invoicenumber"}, {"articleCode", "articlecode"}, {"rowNumber", "rownumber"},
    {"name", "name"}, {"measure", "measure"}, {"quantity", "quantity"}, {"salePrice", "saleprice"}, {"vat", "vat"},
    {"nettoSalePrice", "nettosaleprice"}};
const ExtraColumn kInvoiceExtra[] = {
    {"dealplace", kValText},    {"mol", kValText},           {"dateofevent", kValText}, {"osnovanie", kValText},
    {"ipaydays", kValNumber},   {"addtype", kValNumber},     {"col8type", kValText},    {"subgentype", kValText},
    {"paymentdate", kValText},  {"paymentnumber", kValText}, {"vatdate", kValText},     {"currencysum", kValNumber},
    {"currencyshiping", kValNumber}};
const ExtraColumn kUnpaidInvoiceExtra[] = {
    {"ipaydays", kValNumber},  {"addtype", kValNumber},  {"col8type", kValText},      {"subgentype", kValText},
    {"paymentdate", kValText}, {"paymentnumber", kValText}, {"vatdate", kValText}, {"currencysum", kValNumber},
    {"currencyshiping", kValNumber}};
const ExtraColumn kInvoiceItemExtra[] = {{"nodiscount", kValText}, {"typeofstockitem", kValNumber}, {"discountrow", kValNumber}};
const ExtraColumn kInvoiceServiceExtra[] = {{"nodiscount", kValText}, {"discountrow", kValNumber}, {"name", kValText}};

const FieldSource kPurchaseHeader[] = {
    {"date", "date"}, {"purchaseNumber", "purchasenumber"}, {"stockCode", "stockcode"}, {"vendorCode", "vendorcode"},
    {"discount", "discount"}, {"tax", "tax"}, {"transaction", "stransaction"}, {"payMethod", "paymethod"},
    {"typeOfPurchase", "typeofpurchase"}, {"text", "text"}, {"sum", "sum"},
    {"totalOtherExpenses", "totalotherexpenses"}, {"akciz", "akciz"}, {"vat", "vat"}, {"total", "total"},
    {"unlockFields", "unlockfields"}, {"genTypeOfInvoice", "gentypeofinvoice"}, {"dateOfPurchase", "dateofpurchase"},
    {"currencyCourse", "currencycourse"}, {"currencyCode", "currencycode"}, {"currencyTotal", "currencytotal"},
    {"userCode", "usercode"}, {"toDate", "todate"}, {"toPurchaseNumber", "topurchasenumber"},
    {"shipping", "shipping"}, {"distributeShipping", "distributeshipping"}, {"expenses", "expenses"},
    {"distributeExpenses", "distributeexpenses"}, {"duty", "duty"}, {"distributeDuty", "distributeduty"},
    {"shippingCurrencyCode", "shippingcurrencycode"}, {"expensesCurrencyCode", "expensescurrencycode"},
    {"impNatCurrencyDiff", "impnatcurrencydiff"}};
const FieldSource kPurchaseAdditional[] = {
    {"date", "date"}, {"purchaseNumber", "purchasenumber"}, {"dealPlace", "dealplace"}, {"MOL", "mol"}};
const FieldSource kPurchasePato[] = {{"date", "date"}, {"purchaseNumber", "purchasenumber"}};
const FieldSource kPurchaseItem[] = {
    {"date", "date"}, {"purchaseNumber", "purchasenumber"}, {"articleCode", "articlecode"},
    {"stockCode", "stockcode"}, {"rowNumber", "rownumber"}, {"quantity", "quantity"},
    {"purchasePrice", "purchaseprice"}, {"vat", "vat"}, {"nettoPurchasePrice", "nettopurchaseprice"}};
const FieldSource kPurchaseService[] = {
    {"date", "date"}, {"purchaseNumber", "purchasenumber"}, {"articleCode", "articlecode"},
    {"rowNumber", "rownumber"}, {"name", "name"}, {"measure", "measure"}, {"quantity", "quantity"},
    {"purchasePrice", "purchaseprice"}, {"vat", "vat"}};
const ExtraColumn kPurchaseExtra[] = {
    {"dateofevent", kValText}, {"ppaydays", kValNumber},    {"col8type", kValText}, {"subgentype", kValText},
    {"paymentdate", kValText}, {"paymentnumber", kValText}, {"vatdate", kValText},  {"isakcizindo", kValNumber},
    {"currencytotal_new", kValNumber}, {"purchnumvat", kValText}};
const ExtraColumn kUnpaidPurchaseExtra[] = {
    {"dealplace", kValText},  {"mol", kValText},        {"dateofevent", kValText}, {"sumambout", kValNumber},
    {"sumambin", kValNumber}, {"ppaydays", kValNumber}, {"col8type", kValText},    {"subgentype", kValText},
    {"vatdate", kValText},    {"isakcizindo", kValNumber}, {"currencytotal_new", kValNumber},
    {"purchnumvat", kValText}};
const ExtraColumn kPurchaseItemExtra[] = {{"nodiscount", kValText}, {"typeofstockitem", kValNumber}, {"discountrow", kValNumber}};
const ExtraColumn kPurchaseServiceExtra[] = {
    {"nodiscount", kValText}, {"nettopurchaseprice", kValNumber}, {"discountrow", kValNumber}, {"name", kValText}};

// What differs between the item part of an invoice and of a purchase.
struct GoodsItems {
    const char* itemTable;     // company tables
    const char* serviceTable;
    const char* headerTable;
    const char* numberColumn;
    int16_t itemId, serviceId, patoId, outId, inId;
    const FieldSource* itemMap;
    size_t itemMapCount;
    const FieldSource* serviceMap;
    size_t serviceMapCount;
    const FieldSource* patoMap;
    size_t patoMapCount;
    const char* itemUniTable;
    const char* serviceUniTable;
    const ExtraColumn* itemExtra;
    size_t itemExtraCount;
    const ExtraColumn* serviceExtra;
    size_t serviceExtraCount;
    const char* itemWhere;     // date, number, stock, article, rownumber
    const char* serviceWhere;  // date, number, article, rownumber
    double sign;               // of the stock movement of the database quantity
};

const GoodsItems kInvoiceItems = {
    "invoiceItem", "invoiceServiceItem", "invoice", "invoicenumber", 7705, 7707, 15110, 15100, 15103,
    kInvoiceItem, Count(kInvoiceItem), kInvoiceService, Count(kInvoiceService), kInvoicePato, Count(kInvoicePato),
    "invoiceitem", "invoiceserviceitem", kInvoiceItemExtra, 3, kInvoiceServiceExtra, 3,
    "date='%s' AND invoicenumber=%s AND stockcode=%s AND articlecode=%s AND rownumber=%ld",
    "date='%s' AND invoicenumber=%s AND articlecode=%s AND rownumber=%ld", -1.0};
const GoodsItems kPurchaseItems = {
    "purchaseItem", "purchaseServiceItem", "purchase", "purchasenumber", 7405, 7407, 15010, 15000, 15003,
    kPurchaseItem, Count(kPurchaseItem), kPurchaseService, Count(kPurchaseService), kPurchasePato,
    Count(kPurchasePato), "purchaseitem", "purchaseserviceitem", kPurchaseItemExtra, 3, kPurchaseServiceExtra, 4,
    "date='%s' AND purchasenumber=%s AND stockcode=%s AND articlecode=%s AND rownumber=%ld",
    "date='%s' AND purchasenumber=%s AND articlecode=%s AND rownumber=%ld", 1.0};

// A stock item row after its record: extra columns, article, movement.
void GoodsRowFollowUp(Doc& c, const GoodsItems& g, const pqxx::row& row, const std::string& qn, const std::string& qs) {
    std::string art = ColText(row, "articlecode"), where;
    FormatString(where, g.itemWhere, c.d.c_str(), qn.c_str(), qs.c_str(), Quoted(art).c_str(),
                 static_cast<long>(ColInt(row, "rownumber")));
    WriteExtraColumns(c.uni, c.uniRec, row, g.itemUniTable, where, g.itemExtra, g.itemExtraCount);
    Article(c, art, true);
    RecordStockMove(c.moves, art, ColText(row, "stockcode"), g.sign * ColDouble(row, "quantity"));
}

// Items, service items and packaging rows. Packaging rows are stored renumbered after the
// ordinary rows (N: highest ordinary or service row, M: highest stored packaging-out row).
void ExportGoodsItems(Doc& c, const GoodsItems& g, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock), sql;
    int64_t n = 0, m = 0;
    bool packOut = false, packIn = false;
    {
        TableWriter t(*c.file, g.itemId);
        FormatString(sql,
                     "SELECT * FROM %s WHERE date = '%s' AND %s = %s AND stockcode = %s ORDER BY typeofstockitem,"
                     "CASE WHEN typeofstockitem>0 AND quantity>=0 THEN 1 WHEN typeofstockitem>0 AND quantity<0 THEN 2 "
                     "ELSE 0 END,rownumber,articlecode,quantity DESC;",
                     g.itemTable, c.q.c_str(), g.numberColumn, qn.c_str(), qs.c_str());
        for (const auto& row : SectionRows(c.tx, std::to_string(g.itemId), sql)) {
            if (ColInt(row, "typeofstockitem") >= 1) {
                (ColDouble(row, "quantity") >= 0 ? packOut : packIn) = true;
                continue;
            }
            t.Fill(row, g.itemMap, g.itemMapCount);
            t.Write();
            n = std::max(n, t.Rec().GetInt("rowNumber"));
            GoodsRowFollowUp(c, g, row, qn, qs);
        }
        t.Close();
    }
    {
        TableWriter t(*c.file, g.serviceId);
        FormatString(sql, "SELECT * FROM %s WHERE date = '%s' AND %s = %s ORDER BY rownumber,articlecode,quantity DESC;",
                     g.serviceTable, c.q.c_str(), g.numberColumn, qn.c_str());
        for (const auto& row : SectionRows(c.tx, std::to_string(g.serviceId), sql)) {
            t.Fill(row, g.serviceMap, g.serviceMapCount);
            t.Write();
            n = std::max(n, t.Rec().GetInt("rowNumber"));
            std::string art = ColText(row, "articlecode"), where;
            FormatString(where, g.serviceWhere, c.d.c_str(), qn.c_str(), Quoted(art).c_str(),
                         static_cast<long>(ColInt(row, "rownumber")));
            WriteExtraColumns(c.uni, c.uniRec, row, g.serviceUniTable, where, g.serviceExtra, g.serviceExtraCount);
            Article(c, art, false);
        }
        t.Close();
    }
    if (packOut || packIn) {
        TableWriter t(*c.file, g.patoId);
        FormatString(sql, "SELECT * FROM %s WHERE date = '%s' AND %s = %s AND stockcode = %s;", g.headerTable,
                     c.q.c_str(), g.numberColumn, qn.c_str(), qs.c_str());
        pqxx::result res = c.tx.exec(sql);
        for (const auto& row : res) {
            t.Fill(row, g.patoMap, g.patoMapCount);
            t.Write();
        }
        t.Close();
    }
    if (packOut) {
        TableWriter t(*c.file, g.outId);
        FormatString(sql,
                     "SELECT * FROM %s WHERE date = '%s' AND %s = %s AND stockcode = %s AND quantity>=0 AND "
                     "typeofstockitem>=1 ORDER BY rownumber,articlecode,quantity DESC;",
                     g.itemTable, c.q.c_str(), g.numberColumn, qn.c_str(), qs.c_str());
        pqxx::result res = c.tx.exec(sql);
        for (const auto& row : res) {
            t.Fill(row, g.itemMap, g.itemMapCount);
            int64_t stored = ColInt(row, "rownumber") - n;
            t.Rec().SetInt("rowNumber", stored);
            t.Write();
            m = std::max(m, stored);
            GoodsRowFollowUp(c, g, row, qn, qs);
        }
        t.Close();
    }
    if (packIn) {
        TableWriter t(*c.file, g.inId);
        FormatString(sql,
                     "SELECT * FROM %s WHERE date = '%s' AND %s = %s AND stockcode = %s AND quantity<0 AND "
                     "typeofstockitem>=1 ORDER BY rownumber,articlecode,quantity DESC;",
                     g.itemTable, c.q.c_str(), g.numberColumn, qn.c_str(), qs.c_str());
        pqxx::result res = c.tx.exec(sql);
        for (const auto& row : res) {
            t.Fill(row, g.itemMap, g.itemMapCount);
            t.Rec().SetInt("rowNumber", ColInt(row, "rownumber") - m - n);
            t.Rec().SetDouble("quantity", -ColDouble(row, "quantity"));
            t.Write();
            GoodsRowFollowUp(c, g, row, qn, qs);
        }
        t.Close();
    }
}

// What differs between an invoice and a purchase, paid or unpaid.
struct TradeDoc {
    int16_t headerId, additionalId, unpaidId;
    const char* headerSql;  // date, number, stock; joined with the linked entries
    const char* unpaidSql;  // date, number, stock
    const FieldSource* header;
    size_t headerCount;
    const FieldSource* additional;
    size_t additionalCount;
    const char* statusField;
    const char* partnerColumn;
    void (*exportPartner)(pqxx::transaction_base&, const std::string&, CFile*);
    const char* extraWhere;  // date, number, stock
    const char* extraTable;
    const char* unpaidExtraTable;
    const ExtraColumn* extra;
    size_t extraCount;
    const ExtraColumn* unpaidExtra;
    size_t unpaidExtraCount;
    const GoodsItems& items;
};

const TradeDoc kInvoiceDoc = {
    7700, 7720, 7715,
    "SELECT invoice.*,items.date AS idate,items.number AS inumber FROM invoice LEFT JOIN items ON "
    "((invoice.date=items.dateoflinkeddoc OR invoice.dateofinvoice=items.dateoflinkeddoc) AND "
    "invoice.invoicenumber=items.numoflinkeddoc AND items.typeoflinkeddoc=1) WHERE invoice.date = "
    "'%s' AND invoice.invoicenumber = %s AND invoice.stockcode = %s;",
    "SELECT * FROM unpaidinvoices WHERE unpaidinvoices.date = '%s' AND unpaidinvoices.invoicenumber = %s "
    "AND unpaidinvoices.stockcode = %s;",
    kInvoiceHeader, Count(kInvoiceHeader), kInvoiceAdditional, Count(kInvoiceAdditional), "statusInv",
    "customercode", ExportCustomers, "date='%s' AND invoicenumber=%s AND stockcode=%s", "invoice", "unpaidinvoices",
    kInvoiceExtra, Count(kInvoiceExtra), kUnpaidInvoiceExtra, Count(kUnpaidInvoiceExtra), kInvoiceItems};
const TradeDoc kPurchaseDoc = {
    7400, 7420, 7415,
    "SELECT purchase.*,items.date AS idate,items.number AS inumber FROM purchase LEFT JOIN items ON "
    "((purchase.date=items.dateoflinkeddoc OR purchase.dateofpurchase=items.dateoflinkeddoc) AND "
    "purchase.purchasenumber=items.numoflinkeddoc AND items.typeoflinkeddoc=2) WHERE purchase.date = "
    "'%s' AND purchase.purchasenumber = %s AND purchase.stockcode = %s;",
    "SELECT * FROM unpaidpurchases WHERE unpaidpurchases.date = '%s' AND unpaidpurchases.purchasenumber = "
    "%s AND unpaidpurchases.stockcode = %s;",
    kPurchaseHeader, Count(kPurchaseHeader), kPurchaseAdditional, Count(kPurchaseAdditional), "statusPurch",
    "vendorcode", ExportVendors, "date = '%s' AND purchasenumber = %s AND stockcode = %s", "purchase",
    "unpaidpurchases", kPurchaseExtra, Count(kPurchaseExtra), kUnpaidPurchaseExtra, Count(kUnpaidPurchaseExtra),
    kPurchaseItems};

// The header's masters and extra columns, alike for the paid and the unpaid form.
void TradeHeaderFollowUp(Doc& c, const TradeDoc& t, const pqxx::row& row, const std::string& qn,
                         const std::string& qs, bool unpaid) {
    Stock(c, ColText(row, "stockcode"));
    std::string partner = ColText(row, t.partnerColumn);
    if (!partner.empty()) t.exportPartner(c.tx, partner, c.file);
    ExportUsers(c.tx, UserOf(row), c.file);
    std::string where;
    FormatString(where, t.extraWhere, c.d.c_str(), qn.c_str(), qs.c_str());
    if (unpaid)
        WriteExtraColumns(c.uni, c.uniRec, row, t.unpaidExtraTable, where, t.unpaidExtra, t.unpaidExtraCount);
    else
        WriteExtraColumns(c.uni, c.uniRec, row, t.extraTable, where, t.extra, t.extraCount);
}

void ExportTrade(Doc& c, const TradeDoc& t, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock), sql;
    {
        TableWriter h(*c.file, t.headerId), a(*c.file, t.additionalId);
        FormatString(sql, t.headerSql, c.q.c_str(), qn.c_str(), qs.c_str());
        HeaderRows(
            c, sql,
            [&](const pqxx::row& row) {
                h.Fill(row, t.header, t.headerCount).SetInt(t.statusField, 2);
                h.Write();
                a.Fill(row, t.additional, t.additionalCount);
                a.Write();
                TradeHeaderFollowUp(c, t, row, qn, qs, false);
            },
            std::to_string(t.headerId));
        h.Close();
        a.Close();
    }
    ExportGoodsItems(c, t.items, number, stock);
}

void ExportUnpaidTrade(Doc& c, const TradeDoc& t, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock), sql;
    TableWriter h(*c.file, t.unpaidId);
    FormatString(sql, t.unpaidSql, c.q.c_str(), qn.c_str(), qs.c_str());
    pqxx::result res = c.tx.exec(sql);
    c.found |= !res.empty();
    for (const auto& row : res) {
        h.Fill(row, t.header, t.headerCount).SetInt(t.statusField, 2);
        h.Write();
        TradeHeaderFollowUp(c, t, row, qn, qs, true);
    }
    h.Close();
}

// ---- stock documents ---------------------------------------------------------------------

const FieldSource kReceiptHeader[] = {
    {"date", "date"}, {"stockNumber", "stocknumber"}, {"stockCode", "stockcode"}, {"vendorCode", "vendorcode"},
    {"transaction", "stransaction"}, {"text", "text"}, {"sum", "sum"}, {"userCode", "usercode"}};
const FieldSource kReceiptItem[] = {
    {"date", "date"}, {"stockNumber", "stocknumber"}, {"articleCode", "articlecode"}, {"stockCode", "stockcode"},
    {"rowNumber", "rownumber"}, {"quantity", "quantity"}, {"price", "price"}};
const FieldSource kRequestHeader[] = {
    {"date", "date"}, {"requestNumber", "requestnumber"}, {"stockCode", "stockcode"}, {"orderNumber", "ordernumber"},
    {"transaction", "stransaction"}, {"text", "text"}, {"sum", "sum"}, {"reciever", "reciever"},
    {"userCode", "usercode"}};
const FieldSource kRequestItem[] = {
    {"date", "date"}, {"requestNumber", "requestnumber"}, {"articleCode", "articlecode"}, {"stockCode", "stockcode"},
    {"rowNumber", "rownumber"}, {"quantity", "quantity"}, {"price", "price"}};
const FieldSource kTransferHeader[] = {
    {"date", "date"}, {"protocolNumber", "protocolnumber"}, {"fromStockCode", "fromstockcode"},
    {"toStockCode", "tostockcode"}, {"transaction", "stransaction"}, {"text", "text"}, {"sum", "sum"},
    {"userCode", "usercode"}};
const FieldSource kTransferItem[] = {
    {"date", "date"}, {"protocolNumber", "protocolnumber"}, {"articleCode", "articlecode"},
    {"fromStockCode", "fromstockcode"}, {"toStockCode", "tostockcode"}, {"rowNumber", "rownumber"},
    {"quantity", "quantity"}, {"price", "price"}};
const FieldSource kQueryHeader[] = {
    {"date", "date"}, {"queryNumber", "querynumber"}, {"stockCode", "stockcode"}, {"customerCode", "customercode"},
    {"discount", "discount"}, {"tax", "tax"}, {"text", "text"}, {"sum", "sum"}, {"akciz", "akciz"}, {"vat", "vat"},
    {"total", "total"}, {"currencyCourse", "currencycourse"}, {"currencyCode", "currencycode"},
    {"userCode", "usercode"}};
const FieldSource kQueryItem[] = {
    {"date", "date"}, {"queryNumber", "querynumber"}, {"articleCode", "articlecode"}, {"stockCode", "stockcode"},
    {"rowNumber", "rownumber"}, {"orderQuantity", "orderquantity"}, {"salePrice", "saleprice"}, {"vat", "vat"},
    {"quantity", "quantity"}, {"nettoSalePrice", "nettosaleprice"}};
const FieldSource kQueryService[] = {
    {"date", "date"}, {"queryNumber", "querynumber"}, {"articleCode", "articlecode"}, {"rowNumber", "rownumber"},
    {"name", "name"}, {"measure", "measure"}, {"orderQuantity", "orderquantity"}, {"salePrice", "saleprice"},
    {"vat", "vat"}, {"quantity", "quantity"}, {"nettoSalePrice", "nettosaleprice"}};
const FieldSource kDayReportHeader[] = {
    {"date", "date"}, {"dayReportNumber", "dayreportnumber"}, {"stockCode", "stockcode"},
    {"typeOfDayReport", "typeofdayreport"}, {"transaction", "stransaction"}, {"sum", "sum"}, {"akciz", "akciz"},
    {"vat", "vat"}, {"total", "total"}, {"userCode", "usercode"}};
const FieldSource kDayReportItem[] = {
    {"date", "date"}, {"dayReportNumber", "dayreportnumber"}, {"articleCode", "articlecode"},
    {"stockCode", "stockcode"}, {"rowNumber", "rownumber"}, {"quantity", "quantity"}, {"salePrice", "saleprice"},
    {"vat", "vat"}};
const FieldSource kDayReportService[] = {
    {"date", "date"}, {"dayReportNumber", "dayreportnumber"}, {"articleCode", "articlecode"},
    {"stockCode", "stockcode"}, {"rowNumber", "rownumber"}, {"name", "name"}, {"measure", "measure"},
    {"quantity", "quantity"}, {"salePrice", "saleprice"}, {"vat", "vat"}};
const FieldSource kActHeader[] = {
    {"date", "date"}, {"actNumber", "actnumber"}, {"stockCode", "stockcode"}, {"guiltyMOL", "guiltymol"},
    {"transaction", "stransaction"}, {"text", "text"}, {"sum", "sum"}, {"vatSum", "vatsum"}, {"total", "total"},
    {"userCode", "usercode"}};
const FieldSource kActItem[] = {
    {"date", "date"}, {"actNumber", "actnumber"}, {"articleCode", "articlecode"}, {"stockCode", "stockcode"},
    {"rowNumber", "rownumber"}, {"quantity", "quantity"}, {"price", "price"}, {"vat", "vat"}};

const ExtraColumn kReceiptExtra[] = {{"discount", kValNumber}};
const ExtraColumn kReceiptItemExtra[] = {{"typeofstockitem", kValNumber}, {"nodiscount", kValText}, {"discountrow", kValNumber}};
const ExtraColumn kTypeOfStockItem[] = {{"typeofstockitem", kValNumber}};
const ExtraColumn kQueryExtra[] = {{"sumambout", kValNumber}, {"sumambin", kValNumber}, {"sum", kValNumber}};
const ExtraColumn kQueryItemExtra[] = {{"nodiscount", kValText}, {"typeofstockitem", kValNumber}, {"discountrow", kValNumber}};
const ExtraColumn kQueryServiceExtra[] = {{"nodiscount", kValText}, {"discountrow", kValNumber}, {"name", kValText}};
const ExtraColumn kDayReportExtra[] = {{"sumambout", kValNumber}, {"sumambin", kValNumber}, {"tax", kValNumber}, {"sum", kValNumber}};
const ExtraColumn kDayReportItemExtra[] = {
    {"typeofstockitem", kValNumber}, {"querydate", kValText}, {"querynumber", kValText}, {"querystockcode", kValText}};
const ExtraColumn kDayReportServiceExtra[] = {
    {"querydate", kValText}, {"querynumber", kValText}, {"querystockcode", kValText}, {"name", kValText}};

// Item rows of a document keyed by date, number and stock: record, extra columns, article and
// (sign not 0) the movement at the row's stock.
template <size_t NM, size_t NE>
void SimpleItems(Doc& c, int16_t tableId, const std::string& sql, const FieldSource (&map)[NM], const char* uniTable,
                 const char* whereFmt, const std::string& qn, const std::string& qs, const ExtraColumn (&extra)[NE],
                 bool withMap, double sign) {
    TableWriter t(*c.file, tableId);
    for (const auto& row : SectionRows(c.tx, std::to_string(tableId), sql)) {
        t.Fill(row, map);
        t.Write();
        std::string art = ColText(row, "articlecode"), where;
        if (qs.empty())
            FormatString(where, whereFmt, c.d.c_str(), qn.c_str(), Quoted(art).c_str(), static_cast<long>(ColInt(row, "rownumber")));
        else
            FormatString(where, whereFmt, c.d.c_str(), qn.c_str(), qs.c_str(), Quoted(art).c_str(),
                         static_cast<long>(ColInt(row, "rownumber")));
        WriteExtraColumns(c.uni, c.uniRec, row, uniTable, where, extra);
        Article(c, art, withMap);
        if (sign != 0) RecordStockMove(c.moves, art, ColText(row, "stockcode"), sign * ColDouble(row, "quantity"));
    }
    t.Close();
}

void ExportStockReceipt(Doc& c, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock), sql;
    {
        TableWriter h(*c.file, 8300);
        FormatString(sql,
                     "SELECT stockReceipt.*,items.date AS idate,items.number AS inumber FROM stockReceipt LEFT JOIN items "
                     "ON (stockreceipt.date=items.dateoflinkeddoc AND stockreceipt.stocknumber=items.numoflinkeddoc AND "
                     "items.typeoflinkeddoc=3) WHERE stockreceipt.date = '%s' AND stockreceipt.stocknumber = %s AND "
                     "stockreceipt.stockcode = %s;",
                     c.q.c_str(), qn.c_str(), qs.c_str());
        HeaderRows(c, sql, [&](const pqxx::row& row) {
            h.Fill(row, kReceiptHeader);
            h.Write();
            std::string where;
            FormatString(where, "date='%s' AND stocknumber=%s AND stockcode=%s", c.d.c_str(), qn.c_str(), qs.c_str());
            WriteExtraColumns(c.uni, c.uniRec, row, "stockreceipt", where, kReceiptExtra);
            Stock(c, ColText(row, "stockcode"));
            Vendor(c, ColText(row, "vendorcode"));
            ExportUsers(c.tx, UserOf(row), c.file);
        }, "8300");
        h.Close();
    }
    FormatString(sql,
                 "SELECT * FROM stockItem WHERE date = '%s' AND stocknumber = %s AND stockcode = %s ORDER BY "
                 "rownumber,articlecode,quantity DESC;",
                 c.q.c_str(), qn.c_str(), qs.c_str());
    SimpleItems(c, 8305, sql, kReceiptItem, "stockitem",
                "date='%s' AND stocknumber=%s AND stockcode=%s AND articlecode=%s AND rownumber=%ld", qn, qs,
                kReceiptItemExtra, true, 1.0);
}

void ExportRequest(Doc& c, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock), sql;
    {
        TableWriter h(*c.file, 8400);
        FormatString(sql, "SELECT * FROM request WHERE date = '%s' AND requestnumber = %s AND stockcode = %s;",
                     c.q.c_str(), qn.c_str(), qs.c_str());
        std::vector<pqxx::row> res = SectionRows(c.tx, "8400", sql);
        c.found |= !res.empty();
        for (const auto& row : res) {
            h.Fill(row, kRequestHeader);
            h.Write();
            Stock(c, ColText(row, "stockcode"));
            ExportUsers(c.tx, UserOf(row), c.file);
        }
        h.Close();
    }
    FormatString(sql,
                 "SELECT * FROM requestItem WHERE date = '%s' AND requestnumber = %s AND stockcode = %s ORDER BY "
                 "rownumber,articlecode,quantity DESC;",
                 c.q.c_str(), qn.c_str(), qs.c_str());
    SimpleItems(c, 8405, sql, kRequestItem, "requestitem",
                "date='%s' AND requestnumber=%s AND stockcode=%s AND articlecode=%s AND rownumber=%ld", qn, qs,
                kTypeOfStockItem, true, -1.0);
}

void ExportTransfer(Doc& c, const std::string& number, const std::string& from, const std::string& to) {
    std::string qn = Quoted(number), qf = Quoted(from), qt = Quoted(to), sql;
    {
        TableWriter h(*c.file, 8700);
        FormatString(sql,
                     "SELECT * FROM protocol WHERE date = '%s' AND protocolnumber = %s AND fromstockcode = %s AND "
                     "tostockcode = %s;",
                     c.q.c_str(), qn.c_str(), qf.c_str(), qt.c_str());
        pqxx::result res = c.tx.exec(sql);
        c.found |= !res.empty();
        for (const auto& row : res) {
            h.Fill(row, kTransferHeader);
            h.Write();
            Stock(c, ColText(row, "fromstockcode"));
            Stock(c, ColText(row, "tostockcode"));
            ExportUsers(c.tx, UserOf(row), c.file);
        }
        h.Close();
    }
    TableWriter t(*c.file, 8705);
    FormatString(sql,
                 "SELECT * FROM protocolitem WHERE date = '%s' AND protocolnumber = %s AND fromstockcode = %s AND "
                 "tostockcode = %s ORDER BY rownumber,articlecode,quantity DESC;",
                 c.q.c_str(), qn.c_str(), qf.c_str(), qt.c_str());
    pqxx::result res = c.tx.exec(sql);
    for (const auto& row : res) {
        t.Fill(row, kTransferItem);
        t.Write();
        std::string art = ColText(row, "articlecode"), where;
        FormatString(where,
                     "date = '%s' AND protocolnumber = %s AND fromstockcode = %s AND tostockcode = %s AND "
                     "articlecode=%s AND rownumber=%ld",
                     c.d.c_str(), qn.c_str(), qf.c_str(), qt.c_str(), Quoted(art).c_str(),
                     static_cast<long>(ColInt(row, "rownumber")));
        WriteExtraColumns(c.uni, c.uniRec, row, "protocolitem", where, kTypeOfStockItem);
        Article(c, art, true);
        double q = ColDouble(row, "quantity");
        RecordStockMove(c.moves, art, ColText(row, "fromstockcode"), -q);
        RecordStockMove(c.moves, art, ColText(row, "tostockcode"), q);
    }
    t.Close();
}

void ExportQuery(Doc& c, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock), sql;
    {
        TableWriter h(*c.file, 9000);
        FormatString(sql, "SELECT * FROM query WHERE date = '%s' AND querynumber = %s AND stockcode = %s;", c.q.c_str(),
                     qn.c_str(), qs.c_str());
        std::vector<pqxx::row> res = SectionRows(c.tx, "9000", sql);
        c.found |= !res.empty();
        for (const auto& row : res) {
            h.Fill(row, kQueryHeader);
            h.Write();
            std::string where;
            FormatString(where, "date='%s' AND querynumber=%s AND stockcode=%s", c.d.c_str(), qn.c_str(), qs.c_str());
            WriteExtraColumns(c.uni, c.uniRec, row, "query", where, kQueryExtra);
            Stock(c, ColText(row, "stockcode"));
            Customer(c, ColText(row, "customercode"));
            ExportUsers(c.tx, UserOf(row), c.file);
        }
        h.Close();
    }
    // An order moves no stock, yet its articles' stocks travel with it.
    FormatString(sql,
                 "SELECT * FROM queryItem WHERE date = '%s' AND querynumber = %s AND stockcode = %s ORDER BY "
                 "typeofstockitem,CASE WHEN typeofstockitem>0 AND quantity>=0 THEN 1 WHEN typeofstockitem>0 AND "
                 "quantity<0 THEN 2 ELSE 0 END,rownumber,articlecode,quantity DESC;",
                 c.q.c_str(), qn.c_str(), qs.c_str());
    SimpleItems(c, 9005, sql, kQueryItem, "queryitem",
                "date='%s' AND querynumber=%s AND stockcode=%s AND articlecode=%s AND rownumber=%ld", qn, qs,
                kQueryItemExtra, true, 0);
    FormatString(sql,
                 "SELECT * FROM queryServiceItem WHERE date = '%s' AND querynumber = %s ORDER BY "
                 "rownumber,articlecode,quantity DESC;",
                 c.q.c_str(), qn.c_str());
    SimpleItems(c, 9007, sql, kQueryService, "queryserviceitem",
                "date='%s' AND querynumber=%s AND articlecode=%s AND rownumber=%ld", qn, std::string(),
                kQueryServiceExtra, false, 0);
}

void ExportDayReport(Doc& c, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock), sql;
    {
        TableWriter h(*c.file, 10000);
        FormatString(sql,
                     "SELECT dayreport.*,items.date AS idate,items.number AS inumber FROM dayreport LEFT JOIN items ON "
                     "(dayreport.date=items.dateoflinkeddoc AND dayreport.dayreportnumber=items.numoflinkeddoc AND "
                     "items.typeoflinkeddoc=4) WHERE dayreport.date = '%s' AND dayreport.dayreportnumber = %s AND "
                     "dayreport.stockcode = %s;",
                     c.q.c_str(), qn.c_str(), qs.c_str());
        HeaderRows(c, sql, [&](const pqxx::row& row) {
            h.Fill(row, kDayReportHeader);
            h.Write();
            std::string where;
            FormatString(where, "date='%s' AND dayreportnumber=%s AND stockcode=%s", c.d.c_str(), qn.c_str(), qs.c_str());
            WriteExtraColumns(c.uni, c.uniRec, row, "dayreport", where, kDayReportExtra);
            Stock(c, ColText(row, "stockcode"));
            ExportUsers(c.tx, UserOf(row), c.file);
        }, "10000");
        h.Close();
    }
    FormatString(sql,
                 "SELECT * FROM dayReportItem WHERE date = '%s' AND dayreportnumber = %s AND stockcode = %s ORDER BY "
                 "rownumber,articlecode,quantity DESC;",
                 c.q.c_str(), qn.c_str(), qs.c_str());
    SimpleItems(c, 10005, sql, kDayReportItem, "dayreportitem",
                "date='%s' AND dayreportnumber=%s AND stockcode=%s AND articlecode=%s AND rownumber=%ld", qn, qs,
                kDayReportItemExtra, true, -1.0);
    FormatString(sql,
                 "SELECT * FROM dayReportServiceItem WHERE date = '%s' AND dayreportnumber = %s ORDER BY "
                 "rownumber,articlecode,quantity DESC;",
                 c.q.c_str(), qn.c_str());
    SimpleItems(c, 10007, sql, kDayReportService, "dayreportserviceitem",
                "date='%s' AND dayreportnumber=%s AND articlecode=%s AND rownumber=%ld", qn, std::string(),
                kDayReportServiceExtra, false, 0);
}

void ExportAct(Doc& c, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock), sql;
    {
        TableWriter h(*c.file, 11700);
        FormatString(sql,
                     "SELECT act.*,items.date AS idate,items.number AS inumber FROM act LEFT JOIN items ON "
                     "(act.date=items.dateoflinkeddoc AND act.actnumber=items.numoflinkeddoc AND "
                     "items.typeoflinkeddoc=21) WHERE act.date = '%s' AND act.actnumber = %s AND act.stockcode = %s;",
                     c.q.c_str(), qn.c_str(), qs.c_str());
        HeaderRows(c, sql, [&](const pqxx::row& row) {
            h.Fill(row, kActHeader);
            h.Write();
            Stock(c, ColText(row, "stockcode"));
            ExportUsers(c.tx, UserOf(row), c.file);
        }, "11700");
        h.Close();
    }
    FormatString(sql,
                 "SELECT * FROM actitem WHERE date = '%s' AND actnumber = %s AND stockcode = %s ORDER BY "
                 "rownumber,articlecode,quantity DESC;",
                 c.q.c_str(), qn.c_str(), qs.c_str());
    SimpleItems(c, 11705, sql, kActItem, "actitem",
                "date='%s' AND actnumber=%s AND stockcode=%s AND articlecode=%s AND rownumber=%ld", qn, qs,
                kTypeOfStockItem, true, -1.0);
}

// ---- cash and bank -----------------------------------------------------------------------

const FieldSource kBankIncomeLeva[] = {
    {"customerCode", "customercode"}, {"dateOfDoc", "dateofdoc"}, {"accountBill", "stransaction"},
    {"numbOfdoc", "numofdoc"}, {"typeOfdoc", "typeofdoc"}, {"Allleva", "allleva"}, {"userCode", "usercode"}};
const FieldSource kBankPaymentLeva[] = {
    {"customerCode", "vendorcode"}, {"dateOfDoc", "dateofdoc"}, {"accountBill", "stransaction"},
    {"numbOfdoc", "numofdoc"}, {"typeOfdoc", "typeofdoc"}, {"Allleva", "allleva"}, {"userCode", "usercode"}};
const FieldSource kPko[] = {{"pkoNumber", "pkonumber"}, {"pkoDate", "date"}, {"toRecieve", "reciever"},
                            {"whatFor", "whatfor"}, {"theSum", "sum"}, {"userCode", "usercode"},
                            {"transaction", "stransaction"}};
const FieldSource kPkoNotes[] = {{"ПКО номер", "pkonumber"}, {"ПКО дата", "date"}, {"Копюр", "banknote"},
                                 {"Количество", "quantity"}, {"userCode", "usercode"}};
const FieldSource kRko[] = {{"rkoNumber", "rkonumber"}, {"rkoDate", "date"}, {"toBePaidTo", "reciever"},
                            {"whatFor", "whatfor"}, {"theSum", "sum"}, {"address", "address"},
                            {"attitNumb", "issuenumber"}, {"attitDate", "issuedate"}, {"passSeria", "passser"},
                            {"passDate", "passdate"}, {"passNumb", "passnumber"}, {"fromWhere", "passfrom"},
                            {"userCode", "usercode"}, {"transaction", "stransaction"}};
const FieldSource kRkoNotes[] = {{"РКО номер", "rkonumber"}, {"РКО дата", "date"}, {"Копюр", "banknote"},
                                 {"Количество", "quantity"}, {"userCode", "usercode"}};
const FieldSource kCurrencyIncome[] = {
    {"customerCode", "customercode"}, {"dateOfDoc", "dateofdoc"}, {"incomeTransaction", "incometransaction"},
    {"codeVal", "codevaluta"}, {"numbOfdoc", "numofdoc"}, {"typeOfdoc", "typeofdoc"}, {"valQty", "valqty"},
    {"rate", "rate"}, {"userCode", "usercode"}, {"bankNumber", "banknumber"},
    {"outcomeTransaction", "outcometransaction"}};
const FieldSource kCurrencyPayment[] = {
    {"vendorCode", "vendorcode"}, {"dateOfDoc", "dateofdoc"}, {"incomeTransaction", "incometransaction"},
    {"codeVal", "codevaluta"}, {"numbOfdoc", "numofdoc"}, {"typeOfdoc", "typeofdoc"}, {"valQty", "valqty"},
    {"rate", "rate"}, {"userCode", "usercode"}, {"bankNumber", "banknumber"},
    {"outcomeTransaction", "outcometransaction"}};
const FieldSource kOtherCurrency[] = {
    {"dateOfDoc", "dateofdoc"}, {"numbOfdoc", "numofdoc"}, {"bankNumber", "banknumber"}, {"codeVal", "codevaluta"},
    {"typeOfdoc", "typeofdoc"}, {"valQty", "valqty"}, {"rate", "rate"},
    {"incomeTransaction", "incometransaction"}, {"outcomeTransaction", "outcometransaction"},
    {"userCode", "usercode"}};

void ExportMoneyDoc(Doc& c, DocumentKind k, const std::string& number, const std::string& partner) {
    std::string qn = Quoted(number), qp = Quoted(partner), sql;
    int16_t tableId = 0;
    const FieldSource* map = nullptr;
    size_t mapCount = 0;
    bool statusBord = false;
    switch (k) {
        case kind::kBankIncome:
            tableId = 24030, map = kBankIncomeLeva, mapCount = Count(kBankIncomeLeva), statusBord = true;
            FormatString(sql,
                         "SELECT inc.*,items.date AS idate,items.number AS inumber FROM incomeDocLeva AS inc LEFT JOIN "
                         "items ON (inc.dateofdoc=items.dateoflinkeddoc AND inc.numofdoc=items.numoflinkeddoc AND "
                         "items.typeoflinkeddoc=11) WHERE inc.customercode = %s AND inc.dateofdoc = '%s' AND "
                         "inc.numofdoc = %s;",
                         qp.c_str(), c.q.c_str(), qn.c_str());
            break;
        case kind::kBankPayment:
            tableId = 24230, map = kBankPaymentLeva, mapCount = Count(kBankPaymentLeva), statusBord = true;
            FormatString(sql,
                         "SELECT otdl.*,items.date AS idate,items.number AS inumber FROM outcomeDocLeva AS otdl LEFT "
                         "JOIN items ON (otdl.dateofdoc=items.dateoflinkeddoc AND otdl.numofdoc=items.numoflinkeddoc "
                         "AND items.typeoflinkeddoc=12) WHERE otdl.vendorcode = %s AND otdl.dateofdoc = '%s' AND "
                         "otdl.numofdoc = %s;",
                         qp.c_str(), c.q.c_str(), qn.c_str());
            break;
        case kind::kPko:
            tableId = 23550, map = kPko, mapCount = Count(kPko);
            FormatString(sql,
                         "SELECT pkoleva.*,items.date AS idate,items.number AS inumber FROM pkoleva LEFT JOIN items ON "
                         "(pkoleva.date=items.dateoflinkeddoc AND pkoleva.pkonumber=items.numoflinkeddoc AND "
                         "items.typeoflinkeddoc=13) WHERE pkoleva.date = '%s' AND pkoleva.pkonumber = %s;",
                         c.q.c_str(), qn.c_str());
            break;
        case kind::kRko:
            tableId = 23600, map = kRko, mapCount = Count(kRko);
            FormatString(sql,
                         "SELECT rkoleva.*,items.date AS idate,items.number AS inumber FROM rkoleva LEFT JOIN items ON "
                         "(rkoleva.date=items.dateoflinkeddoc AND rkoleva.rkonumber=items.numoflinkeddoc AND "
                         "items.typeoflinkeddoc=14) WHERE rkoleva.date = '%s' AND rkoleva.rkonumber = %s;",
                         c.q.c_str(), qn.c_str());
            break;
        case kind::kCurrencyIncome:
            tableId = 23115, map = kCurrencyIncome, mapCount = Count(kCurrencyIncome), statusBord = true;
            FormatString(sql,
                         "SELECT inc.*,items.date AS idate,items.number AS inumber FROM incomedocval AS inc LEFT JOIN "
                         "items ON (inc.dateofdoc=items.dateoflinkeddoc AND inc.numofdoc=items.numoflinkeddoc AND "
                         "items.typeoflinkeddoc=17) WHERE inc.customercode = %s AND inc.dateofdoc = '%s' AND "
                         "inc.numofdoc = %s;",
                         qp.c_str(), c.q.c_str(), qn.c_str());
            break;
        case kind::kCurrencyPayment:
            tableId = 23120, map = kCurrencyPayment, mapCount = Count(kCurrencyPayment), statusBord = true;
            FormatString(sql,
                         "SELECT otdl.*,items.date AS idate,items.number AS inumber FROM outcomedocval AS otdl LEFT "
                         "JOIN items ON (otdl.dateofdoc=items.dateoflinkeddoc AND otdl.numofdoc=items.numoflinkeddoc "
                         "AND items.typeoflinkeddoc=18) WHERE otdl.vendorcode = %s AND otdl.dateofdoc = '%s' AND "
                         "otdl.numofdoc = %s;",
                         qp.c_str(), c.q.c_str(), qn.c_str());
            break;
        default: {  // 16 and 17
            bool income = k == kind::kOtherCurrencyIncome;
            tableId = income ? 23168 : 23228, map = kOtherCurrency, mapCount = Count(kOtherCurrency);
            FormatString(sql,
                         "SELECT inc.*,items.date AS idate,items.number AS inumber FROM %s AS inc LEFT JOIN items ON "
                         "(inc.dateofdoc=items.dateoflinkeddoc AND inc.numofdoc=items.numoflinkeddoc AND "
                         "items.typeoflinkeddoc=%d) WHERE inc.dateofdoc = '%s' AND inc.numofdoc = %s;",
                         income ? "otherincomesval" : "otheroutcomesval", income ? 19 : 20, c.q.c_str(), qn.c_str());
            break;
        }
    }
    {
        TableWriter h(*c.file, tableId);
        HeaderRows(c, sql, [&](const pqxx::row& row) {
            h.Fill(row, map, mapCount);
            if (statusBord) h.Rec().SetInt("statusBord", 1);
            h.Write();
            if (k >= kind::kCurrencyIncome && k <= kind::kOtherCurrencyPayment)
                CurrencyAccount(c, ColText(row, "banknumber"));
            if (k == kind::kBankIncome || k == kind::kCurrencyIncome) Customer(c, ColText(row, "customercode"));
            if (k == kind::kBankPayment || k == kind::kCurrencyPayment) Vendor(c, ColText(row, "vendorcode"));
            ExportUsers(c.tx, UserOf(row), c.file);
        });
        h.Close();
    }
    if (k == kind::kPko || k == kind::kRko) {
        bool pko = k == kind::kPko;
        TableWriter t(*c.file, pko ? 23560 : 23610);
        FormatString(sql, pko ? "SELECT * FROM pkolevabanknotes WHERE date = '%s' AND pkonumber = %s ORDER BY banknote;"
                              : "SELECT * FROM rkolevabanknotes WHERE date = '%s' AND rkonumber = %s ORDER BY banknote;",
                     c.q.c_str(), qn.c_str());
        pqxx::result res = c.tx.exec(sql);
        for (const auto& row : res) {
            if (pko) t.Fill(row, kPkoNotes);
            else t.Fill(row, kRkoNotes);
            t.Write();
        }
        t.Close();
    }
}

// "(place,'date'::timestamp,'number','stock'),..." of the chosen documents of one kind (every
// kind when kind is negative): the keys a section read ahead joins with.
std::string KeyValues(const std::vector<ProtocolDocument>& docs, DocumentKind k) {
    std::string values;
    for (size_t i = 0; i < docs.size(); ++i) {
        if (k >= 0 && docs[i].kind != k) continue;
        if (!values.empty()) values += ',';
        values += '(' + std::to_string(i) + ',' + Quoted(docs[i].date) + "::timestamp," + Quoted(docs[i].number) +
                  "::text," + Quoted(docs[i].stockcode) + "::text)";
    }
    return values;
}

}  // namespace

void PrefetchDocuments(pqxx::transaction_base& tx, const std::vector<ProtocolDocument>& docs) {
    // Sales invoices and purchases: header with its linked entries, lines and service lines,
    // each in the order of its per-document statement.
    struct Trade {
        const TradeDoc& t;
        DocumentKind kind;
        int linked;
        const char* dateOf;
    };
    for (const Trade& tr : {Trade{kInvoiceDoc, kind::kInvoice, 1, "dateofinvoice"},
                            Trade{kPurchaseDoc, kind::kPurchase, 2, "dateofpurchase"}}) {
        std::string keys = KeyValues(docs, tr.kind);
        if (keys.empty()) continue;
        const GoodsItems& g = tr.t.items;
        std::string from = std::string(" FROM (VALUES ") + keys + ") AS k(i,d,n,s) JOIN ";
        std::string h = g.headerTable, num = g.numberColumn;
        PrefetchSection(tx, std::to_string(tr.t.headerId),
                        "SELECT h.*,items.date AS idate,items.number AS inumber,k.i AS zmt_doc" + from + h +
                            " AS h ON h.date=k.d AND h." + num + "=k.n AND h.stockcode=k.s LEFT JOIN items ON ((h.date="
                            "items.dateoflinkeddoc OR h." + tr.dateOf + "=items.dateoflinkeddoc) AND h." + num +
                            "=items.numoflinkeddoc AND items.typeoflinkeddoc=" + std::to_string(tr.linked) +
                            ") ORDER BY k.i;");
        PrefetchSection(tx, std::to_string(g.itemId),
                        "SELECT t.*,k.i AS zmt_doc" + from + g.itemTable + " AS t ON t.date=k.d AND t." + num +
                            "=k.n AND t.stockcode=k.s ORDER BY k.i,t.typeofstockitem,CASE WHEN t.typeofstockitem>0 "
                            "AND t.quantity>=0 THEN 1 WHEN t.typeofstockitem>0 AND t.quantity<0 THEN 2 ELSE 0 END,"
                            "t.rownumber,t.articlecode,t.quantity DESC;");
        PrefetchSection(tx, std::to_string(g.serviceId),
                        "SELECT t.*,k.i AS zmt_doc" + from + g.serviceTable + " AS t ON t.date=k.d AND t." + num +
                            "=k.n ORDER BY k.i,t.rownumber,t.articlecode,t.quantity DESC;");
    }
    // Stock documents: a header (joined with its linked entries where the kind has them) and
    // line tables; the section of a table is its id.
    struct Section {
        DocumentKind kind;
        int16_t tableId;
        const char* table;
        const char* number;
        bool byStock;
        int linked;            // 0: the header has no linked entries; -1: a line table
        const char* orderBy;   // of a line table
    };
    const char* const byRow = "t.rownumber,t.articlecode,t.quantity DESC";
    const char* const byType =
        "t.typeofstockitem,CASE WHEN t.typeofstockitem>0 AND t.quantity>=0 THEN 1 WHEN t.typeofstockitem>0 AND "
        "t.quantity<0 THEN 2 ELSE 0 END,t.rownumber,t.articlecode,t.quantity DESC";
    const Section sections[] = {
        {kind::kStockReceipt, 8300, "stockreceipt", "stocknumber", true, 3, nullptr},
        {kind::kStockReceipt, 8305, "stockitem", "stocknumber", true, -1, byRow},
        {kind::kRequest, 8400, "request", "requestnumber", true, 0, nullptr},
        {kind::kRequest, 8405, "requestitem", "requestnumber", true, -1, byRow},
        {kind::kQuery, 9000, "query", "querynumber", true, 0, nullptr},
        {kind::kQuery, 9005, "queryitem", "querynumber", true, -1, byType},
        {kind::kQuery, 9007, "queryserviceitem", "querynumber", false, -1, byRow},
        {kind::kDayReport, 10000, "dayreport", "dayreportnumber", true, 4, nullptr},
        {kind::kDayReport, 10005, "dayreportitem", "dayreportnumber", true, -1, byRow},
        {kind::kDayReport, 10007, "dayreportserviceitem", "dayreportnumber", false, -1, byRow},
        {kind::kAct, 11700, "act", "actnumber", true, 21, nullptr},
        {kind::kAct, 11705, "actitem", "actnumber", true, -1, byRow},
    };
    for (const Section& sec : sections) {
        std::string keys = KeyValues(docs, sec.kind), num = sec.number;
        if (keys.empty()) continue;
        std::string sql = sec.linked > 0 ? "SELECT t.*,items.date AS idate,items.number AS inumber,k.i AS zmt_doc"
                                         : "SELECT t.*,k.i AS zmt_doc";
        sql += std::string(" FROM (VALUES ") + keys + ") AS k(i,d,n,s) JOIN " + sec.table + " AS t ON t.date=k.d AND t." +
               num + "=k.n" + (sec.byStock ? " AND t.stockcode=k.s" : "");
        if (sec.linked > 0)
            sql += " LEFT JOIN items ON (t.date=items.dateoflinkeddoc AND t." + num +
                   "=items.numoflinkeddoc AND items.typeoflinkeddoc=" + std::to_string(sec.linked) + ")";
        sql += std::string(" ORDER BY k.i") + (sec.orderBy ? std::string(",") + sec.orderBy : std::string()) + ";";
        PrefetchSection(tx, std::to_string(sec.tableId), sql);
    }
    PrefetchJournal(tx, KeyValues(docs, -1));
}

bool ExportDocument(pqxx::transaction_base& tx, const std::string& date, const std::string& number,
                    const std::string& stockcode, const std::string& tostockcode, const std::string& strcode,
                    DocumentKind docKind, ArticleStockMoveMap& moves, CFile* file) {
    UniAddScope scope(file, nullptr, nullptr);
    CRecordTable& uni = scope.Table();
    CRecord& uniRec = scope.Rec();
    Doc c{tx, file, uni, uniRec, moves, QuotedInner(date), QuotedInner(WholeSecondDate(date))};
    switch (docKind) {
        case kind::kEntry:
            c.found = !tx.exec("SELECT 1 FROM items WHERE date = '" + c.q + "' AND number = " + Quoted(number) + " LIMIT 1;")
                           .empty();
            ExportAccountingEntry(tx, date, number, file, &uni, &uniRec);
            break;
        case kind::kInvoice: ExportTrade(c, kInvoiceDoc, number, stockcode); break;
        case kind::kUnpaidInvoice: ExportUnpaidTrade(c, kInvoiceDoc, number, stockcode); break;
        case kind::kPurchase: ExportTrade(c, kPurchaseDoc, number, stockcode); break;
        case kind::kUnpaidPurchase: ExportUnpaidTrade(c, kPurchaseDoc, number, stockcode); break;
        case kind::kStockReceipt: ExportStockReceipt(c, number, stockcode); break;
        case kind::kRequest: ExportRequest(c, number, stockcode); break;
        case kind::kTransfer: ExportTransfer(c, number, stockcode, tostockcode); break;
        case kind::kQuery: ExportQuery(c, number, stockcode); break;
        case kind::kDayReport: ExportDayReport(c, number, stockcode); break;
        case kind::kAct: ExportAct(c, number, stockcode); break;
        case kind::kBankIncome: case kind::kBankPayment: case kind::kCurrencyIncome: case kind::kCurrencyPayment:
            ExportMoneyDoc(c, docKind, number, strcode);
            break;
        case kind::kPko: case kind::kRko: case kind::kOtherCurrencyIncome: case kind::kOtherCurrencyPayment:
            ExportMoneyDoc(c, docKind, number, std::string());
            break;
        default: c.found = true; break;
    }
    ExportDnevvhconRows(tx, date, number, stockcode, file, &uni, &uniRec);
    scope.Finish();
    return c.found;
}
