// One chosen document into the protocol file: its header and item records, the columns the
// old layouts lack as extra-column records, the master records it names, its linked
// accounting entries and the stock it moves.
#include "common/format.h"
#include "protocol_create/writers.h"

#include <algorithm>
#include <cstring>

namespace {

// Deduces the length from the array type at compile time. The descriptor structs below hold maps
// as plain pointers, which lose that length, so their initialisers pass Count(map) beside each
// map. A pointer given here does not compile, which rules out a wrong count.
template <class T, size_t N>
constexpr size_t Count(const T (&)[N]) { return N; }

// The state one document's export carries from function to function. ExportDocument builds it with
// a braced list, so the order of the first seven members must stay tx, file, uni, uniRec, moves,
// q, d. The references and doc point at objects owned by the caller or by ExportDocument, so a Doc
// must not outlive that call.
struct Doc {
    pqxx::transaction_base& tx;
    CFile* file;
    CRecordTable& uni;
    CRecord& uniRec;
    ArticleStockMoveMap& moves;
    std::string q;  // the date argument as the server gave it, ready to sit between apostrophes
    std::string d;  // the same in whole seconds, as the receiving side will hold it, for conditions
    // Set with |= wherever header rows are read, so an empty result cannot clear an earlier hit.
    // ExportDocument returns it to tell its caller whether the chosen document was there at all.
    bool found = false;  // a header row of the document was read
    // Becomes k.i in the key list and comes back as zmt_doc, so it has to be the index that
    // PrefetchDocuments used for the same document.
    size_t place = 0;    // in the chosen list
    // Null until ExportDocument sets it. HeaderSql dereferences it without a test, so it must be
    // set before a header statement is asked for.
    const ProtocolDocument* doc = nullptr;
};

// The header statement of the document: its header rows (one per document the key names),
// each joined with its linked entries; made only when the headers were not read ahead.
std::string HeaderSql(const Doc& c);
// The lambda keeps a reference to c and builds the SQL when called, so the Statement must be used
// up while the Doc is alive. The callers pass it straight on as a temporary.
Statement HeaderOf(const Doc& c) {
    return Statement([&c] { return HeaderSql(c); });
}

// The header statement LEFT JOINs the entries, so a header without one gives a single row with a
// NULL idate, and nothing is exported for it. The idate and inumber columns are selected just for
// kinds with a nonzero link in kDocTables; the others must not come through here.
void Entry(Doc& c, const pqxx::row& row) {
    if (!Col(row, "idate").is_null())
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
// Goods lines pass true and hand the stock movement map along; service lines pass false and a null
// pointer goes instead. The flag does not record a movement: the item loops call RecordStockMove
// themselves.
void Article(Doc& c, const std::string& code, bool moves) {
    if (!code.empty()) ExportArticles(c.tx, code, c.file, moves ? &c.moves : nullptr, &c.uni, &c.uniRec);
}
void CurrencyAccount(Doc& c, const std::string& code) {
    if (!code.empty()) ExportCurrencyAccounts(c.tx, code, c.file, &c.uni, &c.uniRec);
}

int32_t UserOf(const pqxx::row& row) { return static_cast<int32_t>(ColInt(row, "usercode")); }

// A header statement joined with the document's linked accounting entries: the rows of one
// header differ only in the entry they name; the header is written from the first of them, and
// every row names an entry. A second header under the same key (a table without a primary key)
// is written too, so that the key check sees it.
template <class OnHeader>
void HeaderRows(Doc& c, const Statement& sql, OnHeader onHeader, const std::string& section = std::string()) {
    // The section name is the header's table id as text, the same name PrefetchDocuments stores
    // the rows under. Use this function just for kinds whose kDocTables row has a nonzero link,
    // since Entry below reads idate from each row.
    std::vector<pqxx::row> res = SectionRows(c.tx, section, sql);
    c.found |= !res.empty();
    // Holds the text of the headers already written. Joining with three entries gives three rows
    // of equal header text, so onHeader runs once and Entry three times.
    std::set<std::string> headers;
    for (const auto& row : res) {
        std::string header;
        for (pqxx::row::size_type i = 0; i < row.size(); ++i) {
            const char* name = row[i].name();
            // These three columns come from the join and not from the header table. Leaving idate
            // and inumber in the text would make each entry look like a new header and write the
            // header again.
            if (!std::strcmp(name, "idate") || !std::strcmp(name, "inumber") || !std::strcmp(name, "zmt_doc")) continue;
            // NULL gets a mark of its own so that a header with NULL in a column and one with
            // empty text there count as two.
            if (row[i].is_null()) header += '\x01';
            else header += row[i].c_str();
            // The terminator keeps neighbouring values apart: "ab","c" and "a","bc" would
            // otherwise both read "abc". PostgreSQL text cannot hold a zero byte, so a value
            // cannot imitate it.
            header += '\0';
        }
        // insert().second is true for the first row with this text, so the header and its masters
        // are written before the entry that the same row names.
        if (headers.insert(header).second) onHeader(row);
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
// A second record made from the same header row as kInvoiceHeader. In each of these maps the left
// name is the record's field and the right one the database column, and the two can differ, as
// "transaction" and "stransaction" do.
const FieldSource kInvoiceAdditional[] = {
    {"date", "date"}, {"invoiceNumber", "invoicenumber"}, {"dealPlace", "dealplace"}, {"MOL", "mol"}};
const FieldSource kInvoicePato[] = {{"date", "date"}, {"invoiceNumber", "invoicenumber"}};
// Serves three record tables: the ordinary lines, the packaging lines going out and those coming
// back. For the packaging tables ExportGoodsItems overwrites rowNumber, and for returns also
// quantity, after the fill.
const FieldSource kInvoiceItem[] = {
    {"date", "date"}, {"invoiceNumber", "invoicenumber"}, {"articleCode", "articlecode"}, {"stockCode", "stockcode"},
    {"rowNumber", "rownumber"}, {"quantity", "quantity"}, {"salePrice", "saleprice"}, {"vat", "vat"},
    {"nettoSalePrice", "nettosaleprice"}};
// Has no stock field, in keeping with the service statement and its condition, which pick the
// lines by date and number alone.
const FieldSource kInvoiceService[] = {
    {"date", "date"}, {"invoiceNumber", "invoicenumber"}, {"articleCode", "articlecode"}, {"rowNumber", "rownumber"},
    {"name", "name"}, {"measure", "measure"}, {"quantity", "quantity"}, {"salePrice", "saleprice"}, {"vat", "vat"},
    {"nettoSalePrice", "nettosaleprice"}};
const ExtraColumn kInvoiceExtra[] = {
    {"dealplace", kValText},    {"mol", kValText},           {"dateofevent", kValText}, {"osnovanie", kValText},
    {"ipaydays", kValNumber},   {"addtype", kValNumber},     {"col8type", kValText},    {"subgentype", kValText},
    {"paymentdate", kValText},  {"paymentnumber", kValText}, {"vatdate", kValText},     {"currencysum", kValNumber},
    {"currencyshiping", kValNumber}};
// Shorter than kInvoiceExtra by dealplace, mol, dateofevent and osnovanie. ExportUnpaidTrade
// writes no additional record either, so for an unpaid invoice those four are not sent from here.
const ExtraColumn kUnpaidInvoiceExtra[] = {
    {"ipaydays", kValNumber},  {"addtype", kValNumber},  {"col8type", kValText},      {"subgentype", kValText},
    {"paymentdate", kValText}, {"paymentnumber", kValText}, {"vatdate", kValText}, {"currencysum", kValNumber},
    {"currencyshiping", kValNumber}};
// kInvoiceItems gives the length of this array and of the next one as the literal 3. Adding or
// removing an entry means changing that number too, or the new column is skipped or memory past
// the end is read.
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
// Carries dealPlace and MOL for a paid purchase, which is why kPurchaseExtra leaves them out.
const FieldSource kPurchaseAdditional[] = {
    {"date", "date"}, {"purchaseNumber", "purchasenumber"}, {"dealPlace", "dealplace"}, {"MOL", "mol"}};
const FieldSource kPurchasePato[] = {{"date", "date"}, {"purchaseNumber", "purchasenumber"}};
const FieldSource kPurchaseItem[] = {
    {"date", "date"}, {"purchaseNumber", "purchasenumber"}, {"articleCode", "articlecode"},
    {"stockCode", "stockcode"}, {"rowNumber", "rownumber"}, {"quantity", "quantity"},
    {"purchasePrice", "purchaseprice"}, {"vat", "vat"}, {"nettoPurchasePrice", "nettopurchaseprice"}};
// Unlike the goods line map it has no netto price field; that column travels through
// kPurchaseServiceExtra.
const FieldSource kPurchaseService[] = {
    {"date", "date"}, {"purchaseNumber", "purchasenumber"}, {"articleCode", "articlecode"},
    {"rowNumber", "rownumber"}, {"name", "name"}, {"measure", "measure"}, {"quantity", "quantity"},
    {"purchasePrice", "purchaseprice"}, {"vat", "vat"}};
const ExtraColumn kPurchaseExtra[] = {
    {"dateofevent", kValText}, {"ppaydays", kValNumber},    {"col8type", kValText}, {"subgentype", kValText},
    {"paymentdate", kValText}, {"paymentnumber", kValText}, {"vatdate", kValText},  {"isakcizindo", kValNumber},
    {"currencytotal_new", kValNumber}, {"purchnumvat", kValText}};
// An unpaid purchase gets no additional record, so dealplace and mol are listed here as extra
// columns. For the paid form the same two columns go into the 7420 record.
const ExtraColumn kUnpaidPurchaseExtra[] = {
    {"dealplace", kValText},  {"mol", kValText},        {"dateofevent", kValText}, {"sumambout", kValNumber},
    {"sumambin", kValNumber}, {"ppaydays", kValNumber}, {"col8type", kValText},    {"subgentype", kValText},
    {"vatdate", kValText},    {"isakcizindo", kValNumber}, {"currencytotal_new", kValNumber},
    {"purchnumvat", kValText}};
const ExtraColumn kPurchaseItemExtra[] = {{"nodiscount", kValText}, {"typeofstockitem", kValNumber}, {"discountrow", kValNumber}};
// Four entries, matching the literal 4 in kPurchaseItems; the goods list above it has three. Here
// nettopurchaseprice takes the place that the record map has no field for.
const ExtraColumn kPurchaseServiceExtra[] = {
    {"nodiscount", kValText}, {"nettopurchaseprice", kValNumber}, {"discountrow", kValNumber}, {"name", kValText}};

// What differs between the item part of an invoice and of a purchase.
struct GoodsItems {
    const char* itemTable;     // company tables
    const char* serviceTable;
    const char* headerTable;
    // Names the document number column in the line tables and in the header table alike, since the
    // same value is used for both in ExportGoodsItems.
    const char* numberColumn;
    // Record tables of the protocol file: ordinary lines, service lines, the packaging header,
    // packaging going out and packaging coming back. The first two, as text, are also the section
    // names for rows read ahead.
    int16_t itemId, serviceId, patoId, outId, inId;
    // The array decays to a pointer here, so each map or extra list must be followed by its own
    // count. The initialisers are positional, and a swapped pair of maps would still compile.
    const FieldSource* itemMap;
    size_t itemMapCount;
    const FieldSource* serviceMap;
    size_t serviceMapCount;
    const FieldSource* patoMap;
    size_t patoMapCount;
    // The table name written into the extra-column records. It is spelled in lower case, apart
    // from itemTable, which goes into the SELECT.
    const char* itemUniTable;
    const char* serviceUniTable;
    const ExtraColumn* itemExtra;
    size_t itemExtraCount;
    const ExtraColumn* serviceExtra;
    size_t serviceExtraCount;
    // A printf-style format. Its placeholders must stay in the order of the FormatString call in
    // GoodsRowFollowUp: four strings, then a long for %ld. Changing one without the other
    // mismatches the arguments.
    const char* itemWhere;     // date, number, stock, article, rownumber
    const char* serviceWhere;  // date, number, article, rownumber
    // Multiplies the quantity as the database holds it and not the one in the record. This matters
    // for returned packaging, whose record quantity has its sign turned.
    double sign;               // of the stock movement of the database quantity
};

// A sale takes stock away, hence -1. A line of 5 moves the stock by -5, and returned packaging
// stored as -2 moves it by +2.
const GoodsItems kInvoiceItems = {
    "invoiceItem", "invoiceServiceItem", "invoice", "invoicenumber", 7705, 7707, 15110, 15100, 15103,
    kInvoiceItem, Count(kInvoiceItem), kInvoiceService, Count(kInvoiceService), kInvoicePato, Count(kInvoicePato),
    "invoiceitem", "invoiceserviceitem", kInvoiceItemExtra, 3, kInvoiceServiceExtra, 3,
    "date='%s' AND invoicenumber=%s AND stockcode=%s AND articlecode=%s AND rownumber=%ld",
    "date='%s' AND invoicenumber=%s AND articlecode=%s AND rownumber=%ld", -1.0};
// A purchase adds stock, hence +1: a line of 10 moves the stock by +10, and packaging stored as -2
// moves it by -2.
const GoodsItems kPurchaseItems = {
    "purchaseItem", "purchaseServiceItem", "purchase", "purchasenumber", 7405, 7407, 15010, 15000, 15003,
    kPurchaseItem, Count(kPurchaseItem), kPurchaseService, Count(kPurchaseService), kPurchasePato,
    Count(kPurchasePato), "purchaseitem", "purchaseserviceitem", kPurchaseItemExtra, 3, kPurchaseServiceExtra, 4,
    "date='%s' AND purchasenumber=%s AND stockcode=%s AND articlecode=%s AND rownumber=%ld",
    "date='%s' AND purchasenumber=%s AND articlecode=%s AND rownumber=%ld", 1.0};

// How a line is classed: a packaging line (typeofstockitem 1 or more) going out (quantity 0 or
// more) or coming back (below 0). A NULL reads as 0, as in the record, in every statement and
// in the code alike, so that no line falls between the classes.
#define ZMT_LINE_TYPE(t) "coalesce(" t "typeofstockitem,0)"
// The argument is a string literal, "" or an alias with its dot such as "t.", that the compiler
// joins with its neighbours. A variable cannot be passed.
#define ZMT_LINE_QTY(t) "coalesce(" t "quantity,0)"
// Gives two sort keys, the line type and then a class: 0 for an ordinary line, 1 for packaging
// out, 2 for packaging in. Type 0 with quantity 5 sorts as (0,0), type 1 with quantity 3 as (1,1),
// and type 1 with quantity -2 as (1,2).
#define ZMT_BY_LINE_TYPE(t)                                                                                           \
    ZMT_LINE_TYPE(t) ",CASE WHEN " ZMT_LINE_TYPE(t) ">0 AND " ZMT_LINE_QTY(t) ">=0 THEN 1 WHEN " ZMT_LINE_TYPE(t)   \
                     ">0 AND " ZMT_LINE_QTY(t) "<0 THEN 2 ELSE 0 END"
// The form without an alias, for the per-document statements. The statements that read ahead use
// the same macro with "t.", so both ways give the lines in the same order.
const char kByLineType[] = ZMT_BY_LINE_TYPE("");
// Together with kPackagingIn it splits the lines of type 1 or more by the sign of the quantity,
// zero going out. The first loop of ExportGoodsItems applies the same two tests in C++, and the
// two must change together.
const char kPackagingOut[] = ZMT_LINE_QTY("") ">=0 AND " ZMT_LINE_TYPE("") ">=1";
const char kPackagingIn[] = ZMT_LINE_QTY("") "<0 AND " ZMT_LINE_TYPE("") ">=1";

// A stock item row after its record: extra columns, article, movement.
void GoodsRowFollowUp(Doc& c, const GoodsItems& g, const pqxx::row& row, const std::string& qn, const std::string& qs) {
    std::string art = ColText(row, "articlecode"), where;
    // The condition identifies the row by its database rownumber, also for packaging lines whose
    // record got another number. It takes the date from c.d, while the SELECT statements use c.q.
    FormatString(where, g.itemWhere, c.d.c_str(), qn.c_str(), qs.c_str(), Quoted(art).c_str(),
                 static_cast<long>(ColInt(row, "rownumber")));
    WriteExtraColumns(c.uni, c.uniRec, row, g.itemUniTable, where, g.itemExtra, g.itemExtraCount);
    Article(c, art, true);
    // Reads the unchanged database row, so the result does not depend on what was altered in the
    // record before it was written.
    RecordStockMove(c.moves, art, ColText(row, "stockcode"), g.sign * ColDouble(row, "quantity"));
}

// Items, service items and packaging rows. Packaging rows are stored renumbered after the
// ordinary rows (N: highest ordinary or service row, M: highest stored packaging-out row).
void ExportGoodsItems(Doc& c, const GoodsItems& g, const std::string& number, const std::string& stock) {
    // One buffer serves all the statements below, and the two lambdas write into it through a
    // reference. It must therefore outlive both SectionRows calls.
    std::string qn = Quoted(number), qs = Quoted(stock), sql;
    int64_t n = 0, m = 0;
    bool packOut = false, packIn = false;
    {
        // The block ends the writer's life before the next table is opened. The packaging tables
        // come after the service lines because their numbering needs n, which both loops raise.
        TableWriter t(*c.file, g.itemId);
        // Passed as a callable and not as finished text, so the SQL is formatted when SectionRows
        // asks for it. The order must match the read-ahead statement for the same section.
        auto items = [&] {
            return FormatString(sql,
                                "SELECT * FROM %s WHERE date = '%s' AND %s = %s AND stockcode = %s ORDER BY "
                                "%s,rownumber,articlecode,quantity DESC;",
                                g.itemTable, c.q.c_str(), g.numberColumn, qn.c_str(), qs.c_str(), kByLineType);
        };
        for (const auto& row : SectionRows(c.tx, std::to_string(g.itemId), items)) {
            // Packaging lines are just noted here, since they belong in other record tables. The
            // flags decide below whether those tables are written at all; the lines themselves are
            // read again then.
            if (ColInt(row, "typeofstockitem") >= 1) {
                (ColDouble(row, "quantity") >= 0 ? packOut : packIn) = true;
                continue;
            }
            t.Fill(row, g.itemMap, g.itemMapCount);
            t.Write();
            // Taken from the record after the fill, so n is the highest number actually written to
            // the file.
            n = std::max(n, t.Rec().GetInt("rowNumber"));
            GoodsRowFollowUp(c, g, row, qn, qs);
        }
        t.Close();
    }
    {
        TableWriter t(*c.file, g.serviceId);
        auto services = [&] {
            return FormatString(sql,
                                "SELECT * FROM %s WHERE date = '%s' AND %s = %s ORDER BY rownumber,articlecode,quantity "
                                "DESC;",
                                g.serviceTable, c.q.c_str(), g.numberColumn, qn.c_str());
        };
        for (const auto& row : SectionRows(c.tx, std::to_string(g.serviceId), services)) {
            t.Fill(row, g.serviceMap, g.serviceMapCount);
            t.Write();
            // Service lines share the numbering with goods lines. Leaving them out of the maximum
            // would shift the packaging numbers whenever the last line is a service.
            n = std::max(n, t.Rec().GetInt("rowNumber"));
            std::string art = ColText(row, "articlecode"), where;
            FormatString(where, g.serviceWhere, c.d.c_str(), qn.c_str(), Quoted(art).c_str(),
                         static_cast<long>(ColInt(row, "rownumber")));
            WriteExtraColumns(c.uni, c.uniRec, row, g.serviceUniTable, where, g.serviceExtra, g.serviceExtraCount);
            // A service line sends its article without the movement map and records no movement.
            Article(c, art, false);
        }
        t.Close();
    }
    // The packaging header is wanted if either direction has lines. It is filled from the
    // document's own header row, of which the map takes just the date and the number.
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
    // These rows were not kept in the first pass, so they are selected again with a direct query.
    // The predicate repeats the C++ test that set packOut.
    if (packOut) {
        TableWriter t(*c.file, g.outId);
        FormatString(sql,
                     "SELECT * FROM %s WHERE date = '%s' AND %s = %s AND stockcode = %s AND %s ORDER BY "
                     "rownumber,articlecode,quantity DESC;",
                     g.itemTable, c.q.c_str(), g.numberColumn, qn.c_str(), qs.c_str(), kPackagingOut);
        pqxx::result res = c.tx.exec(sql);
        for (const auto& row : res) {
            t.Fill(row, g.itemMap, g.itemMapCount);
            // Undoes the shift with which the packaging lines were stored. With n=4, a line stored
            // as 6 is written as 2.
            int64_t stored = ColInt(row, "rownumber") - n;
            // Must come after Fill, which has just put the stored number into the same field, and
            // before Write.
            t.Rec().SetInt("rowNumber", stored);
            t.Write();
            // m holds the highest number after the shift, so the block below subtracts both m and
            // n from the stored one.
            m = std::max(m, stored);
            GoodsRowFollowUp(c, g, row, qn, qs);
        }
        t.Close();
    }
    // Comes after the outgoing lines because it needs the final m. If there were none, m is still
    // 0 and just n is taken off.
    if (packIn) {
        TableWriter t(*c.file, g.inId);
        FormatString(sql,
                     "SELECT * FROM %s WHERE date = '%s' AND %s = %s AND stockcode = %s AND %s ORDER BY "
                     "rownumber,articlecode,quantity DESC;",
                     g.itemTable, c.q.c_str(), g.numberColumn, qn.c_str(), qs.c_str(), kPackagingIn);
        pqxx::result res = c.tx.exec(sql);
        for (const auto& row : res) {
            t.Fill(row, g.itemMap, g.itemMapCount);
            t.Rec().SetInt("rowNumber", ColInt(row, "rownumber") - m - n);
            // Returned packaging is stored with a negative quantity, while its record table holds
            // the amount as positive: -3 is written as 3. The follow-up below still gets the
            // database row with -3.
            t.Rec().SetDouble("quantity", -ColDouble(row, "quantity"));
            t.Write();
            GoodsRowFollowUp(c, g, row, qn, qs);
        }
        t.Close();
    }
}

// What differs between an invoice and a purchase, paid or unpaid.
struct TradeDoc {
    // The paid form writes headerId and additionalId; the unpaid form writes unpaidId alone.
    // headerId and unpaidId also name the sections of the rows read ahead, so they must agree with
    // the tableId values in kDocTables.
    int16_t headerId, additionalId, unpaidId;
    const FieldSource* header;
    size_t headerCount;
    const FieldSource* additional;
    size_t additionalCount;
    // The record's status field. It has no source column in the header map, so both forms set it
    // to 2 by hand after the fill.
    const char* statusField;
    // Column and function belong together: the code read from this column goes to exportPartner.
    // The pointer bypasses the Customer and Vendor helpers, so its caller has to test for the
    // empty code itself.
    const char* partnerColumn;
    void (*exportPartner)(pqxx::transaction_base&, const std::string&, CFile*);
    // A printf-style format taking the date, number and stock as three strings, in that order. It
    // serves the paid and the unpaid table alike, so both must have these key columns.
    const char* extraWhere;  // date, number, stock
    const char* extraTable;
    const char* unpaidExtraTable;
    const ExtraColumn* extra;
    size_t extraCount;
    const ExtraColumn* unpaidExtra;
    size_t unpaidExtraCount;
    // A reference to a constant with static lifetime, defined above. PrefetchDocuments reaches the
    // line tables through it too, so both ways of reading share one description.
    const GoodsItems& items;
};

// The address of this object doubles as the test for "is an invoice" in TradeHeaderFollowUp and
// PrefetchDocuments. Pass it by reference; a copy would compare as not being an invoice.
const TradeDoc kInvoiceDoc = {
    7700, 7720, 7715, kInvoiceHeader, Count(kInvoiceHeader), kInvoiceAdditional, Count(kInvoiceAdditional),
    "statusInv", "customercode", ExportCustomers, "date='%s' AND invoicenumber=%s AND stockcode=%s", "invoice",
    "unpaidinvoices", kInvoiceExtra, Count(kInvoiceExtra), kUnpaidInvoiceExtra, Count(kUnpaidInvoiceExtra),
    kInvoiceItems};
const TradeDoc kPurchaseDoc = {
    7400, 7420, 7415, kPurchaseHeader, Count(kPurchaseHeader), kPurchaseAdditional, Count(kPurchaseAdditional),
    "statusPurch", "vendorcode", ExportVendors, "date = '%s' AND purchasenumber = %s AND stockcode = %s", "purchase",
    "unpaidpurchases", kPurchaseExtra, Count(kPurchaseExtra), kUnpaidPurchaseExtra, Count(kUnpaidPurchaseExtra),
    kPurchaseItems};

// The header's masters and extra columns, alike for the paid and the unpaid form.
void TradeHeaderFollowUp(Doc& c, const TradeDoc& t, const pqxx::row& row, const std::string& qn,
                         const std::string& qs, bool unpaid) {
    // Runs after the header record was written, once for each distinct header. The codes come from
    // the row itself, while the condition for the extra columns is built from the key of the
    // chosen document.
    Stock(c, ColText(row, "stockcode"));
    std::string partner = ColText(row, t.partnerColumn);
    // The empty test is needed here because exportPartner is called directly. To the writers an
    // empty code means all customers or vendors.
    if (!partner.empty()) t.exportPartner(c.tx, partner, c.file);
    ExportUsers(c.tx, UserOf(row), c.file);
    std::string where;
    FormatString(where, t.extraWhere, c.d.c_str(), qn.c_str(), qs.c_str());
    // The two forms live in different tables with different columns, so the table name and the
    // column list must be switched together.
    if (unpaid)
        WriteExtraColumns(c.uni, c.uniRec, row, t.unpaidExtraTable, where, t.unpaidExtra, t.unpaidExtraCount);
    else
        WriteExtraColumns(c.uni, c.uniRec, row, t.extraTable, where, t.extra, t.extraCount);
    // An invoice's addition type travels always: it tells acceptance that this writer carries
    // the shipping in leva, whether the currency sums are NULL or not. NULL travels as the value
    // acceptance gives the row anyway (the text's marker for a paid invoice, else 0).
    if (&t == &kInvoiceDoc && Col(row, "addtype").is_null()) {
        // The marker counts for a paid invoice alone. With a NULL addtype, a paid invoice whose
        // text contains "~eF|" sends 1, one without it sends 0, and an unpaid invoice sends 0
        // whatever its text says.
        const bool marked = !unpaid && ColText(row, "text").find("~eF|") != std::string::npos;
        WriteUniAdd(c.uni, c.uniRec, unpaid ? t.unpaidExtraTable : t.extraTable, "addtype", where, kValNumber, "",
                    marked ? 1.0 : 0.0);
    }
}

// Writes the headers first and the lines after. The lines are exported even if no header row was
// read; the caller learns of the missing header from c.found.
void ExportTrade(Doc& c, const TradeDoc& t, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock);
    {
        // Both writers stay open over the loop, because each distinct header row fills one record
        // in each table.
        TableWriter h(*c.file, t.headerId), a(*c.file, t.additionalId);
        HeaderRows(
            c, HeaderOf(c),
            [&](const pqxx::row& row) {
                // The status goes in between Fill and Write, as the map has no entry for it.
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

// The unpaid kinds have link 0 in kDocTables, so their statement has no idate column and
// HeaderRows cannot be used. No lines, additional record or stock movement are written for them.
void ExportUnpaidTrade(Doc& c, const TradeDoc& t, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock);
    TableWriter h(*c.file, t.unpaidId);
    std::vector<pqxx::row> res = SectionRows(c.tx, std::to_string(t.unpaidId), HeaderOf(c));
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
// These stock document maps are passed as whole arrays to Fill and SimpleItems, which take the
// length from the type. An entry can be added without changing a count elsewhere.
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
// Two quantities travel for a query line: orderQuantity and quantity, each from the column of its
// own name.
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

// Passed as whole arrays, so WriteExtraColumns and SimpleItems get the lengths from the type. This
// differs from the invoice and purchase lists, whose counts are stored in descriptors.
const ExtraColumn kReceiptExtra[] = {{"discount", kValNumber}};
const ExtraColumn kReceiptItemExtra[] = {{"typeofstockitem", kValNumber}, {"nodiscount", kValText}, {"discountrow", kValNumber}};
// Shared by the lines of requests, transfers and acts. A column added here is looked up in all
// three line tables.
const ExtraColumn kTypeOfStockItem[] = {{"typeofstockitem", kValNumber}};
const ExtraColumn kQueryExtra[] = {{"sumambout", kValNumber}, {"sumambin", kValNumber}, {"sum", kValNumber}};
const ExtraColumn kQueryItemExtra[] = {{"nodiscount", kValText}, {"typeofstockitem", kValNumber}, {"discountrow", kValNumber}};
const ExtraColumn kQueryServiceExtra[] = {{"nodiscount", kValText}, {"discountrow", kValNumber}, {"name", kValText}};
// Holds tax, for which kDayReportHeader has no field. The sum column is in both lists and so
// travels in the record and as an extra column.
const ExtraColumn kDayReportExtra[] = {{"sumambout", kValNumber}, {"sumambin", kValNumber}, {"tax", kValNumber}, {"sum", kValNumber}};
// The three query columns have no field in the line record, so they can travel just as extra
// columns. The service list below repeats them.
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
    // The writer stays open while the loop also sends extra columns and articles, and is closed
    // after the last row. An empty result still opens and closes the table.
    TableWriter t(*c.file, tableId);
    // Here the statement arrives as finished text, so the callers format it whether or not the
    // section was read ahead. It must select the same rows in the same order as the section list
    // in PrefetchDocuments.
    for (const auto& row : SectionRows(c.tx, std::to_string(tableId), sql)) {
        t.Fill(row, map);
        t.Write();
        std::string art = ColText(row, "articlecode"), where;
        // An empty qs says that whereFmt has no stock placeholder, as for service lines. The two
        // must agree: a format with a stock needs five arguments and one without needs four, and a
        // mismatch would shift the strings.
        if (qs.empty())
            FormatString(where, whereFmt, c.d.c_str(), qn.c_str(), Quoted(art).c_str(), static_cast<long>(ColInt(row, "rownumber")));
        else
            FormatString(where, whereFmt, c.d.c_str(), qn.c_str(), qs.c_str(), Quoted(art).c_str(),
                         static_cast<long>(ColInt(row, "rownumber")));
        WriteExtraColumns(c.uni, c.uniRec, row, uniTable, where, extra);
        Article(c, art, withMap);
        // Queries and service lines pass 0 and record no movement at all. Otherwise the sign gives
        // the direction: with -1 a line of 4 takes 4 from the stock named in the row itself.
        if (sign != 0) RecordStockMove(c.moves, art, ColText(row, "stockcode"), sign * ColDouble(row, "quantity"));
    }
    t.Close();
}

void ExportStockReceipt(Doc& c, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock), sql;
    {
        TableWriter h(*c.file, 8300);
        // A receipt has linked entries, so HeaderRows writes the header once and follows with an
        // entry for each joined row.
        HeaderRows(c, HeaderOf(c), [&](const pqxx::row& row) {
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
    // Sign 1.0, because a receipt brings goods in. The last %ld of the condition takes the line
    // number, which SimpleItems casts to long.
    SimpleItems(c, 8305, sql, kReceiptItem, "stockitem",
                "date='%s' AND stocknumber=%s AND stockcode=%s AND articlecode=%s AND rownumber=%ld", qn, qs,
                kReceiptItemExtra, true, 1.0);
}

void ExportRequest(Doc& c, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock), sql;
    {
        TableWriter h(*c.file, 8400);
        // Requests have link 0, so the rows carry no entry columns and are read directly. For the
        // same reason c.found has to be set here by hand.
        std::vector<pqxx::row> res = SectionRows(c.tx, "8400", HeaderOf(c));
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
    // Sign -1.0, because a request takes goods out of the stock named in its line.
    SimpleItems(c, 8405, sql, kRequestItem, "requestitem",
                "date='%s' AND requestnumber=%s AND stockcode=%s AND articlecode=%s AND rownumber=%ld", qn, qs,
                kTypeOfStockItem, true, -1.0);
}

// A transfer is keyed by two stocks, so neither the shared condition format nor the single
// movement of SimpleItems fits, and the line loop is written out here.
void ExportTransfer(Doc& c, const std::string& number, const std::string& from, const std::string& to) {
    std::string qn = Quoted(number), qf = Quoted(from), qt = Quoted(to), sql;
    {
        TableWriter h(*c.file, 8700);
        std::vector<pqxx::row> res = SectionRows(c.tx, "8700", HeaderOf(c));
        c.found |= !res.empty();
        for (const auto& row : res) {
            h.Fill(row, kTransferHeader);
            h.Write();
            // Both ends are sent, as each line below records a movement at each of them.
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
    for (const auto& row : SectionRows(c.tx, "8705", sql)) {
        t.Fill(row, kTransferItem);
        t.Write();
        std::string art = ColText(row, "articlecode"), where;
        // Six values, with both stock codes between the number and the article. The line is told
        // apart from those of another transfer that has the same date and number but other stocks.
        FormatString(where,
                     "date = '%s' AND protocolnumber = %s AND fromstockcode = %s AND tostockcode = %s AND "
                     "articlecode=%s AND rownumber=%ld",
                     c.d.c_str(), qn.c_str(), qf.c_str(), qt.c_str(), Quoted(art).c_str(),
                     static_cast<long>(ColInt(row, "rownumber")));
        WriteExtraColumns(c.uni, c.uniRec, row, "protocolitem", where, kTypeOfStockItem);
        Article(c, art, true);
        double q = ColDouble(row, "quantity");
        // One line gives two movements of equal size. A quantity of 4 is recorded as -4 at the
        // source and +4 at the target, so the total over both stocks does not change.
        RecordStockMove(c.moves, art, ColText(row, "fromstockcode"), -q);
        RecordStockMove(c.moves, art, ColText(row, "tostockcode"), q);
    }
    t.Close();
}

void ExportQuery(Doc& c, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock), sql;
    {
        TableWriter h(*c.file, 9000);
        // Queries have no linked entries in kDocTables, so this loop reads the rows itself and
        // skips the duplicate test of HeaderRows.
        std::vector<pqxx::row> res = SectionRows(c.tx, "9000", HeaderOf(c));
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
                 "%s,rownumber,articlecode,quantity DESC;",
                 c.q.c_str(), qn.c_str(), qs.c_str(), kByLineType);
    // withMap is true while sign is 0: the movement map is handed on with the article, but the
    // quantity of the line is not added to it.
    SimpleItems(c, 9005, sql, kQueryItem, "queryitem",
                "date='%s' AND querynumber=%s AND stockcode=%s AND articlecode=%s AND rownumber=%ld", qn, qs,
                kQueryItemExtra, true, 0);
    FormatString(sql,
                 "SELECT * FROM queryServiceItem WHERE date = '%s' AND querynumber = %s ORDER BY "
                 "rownumber,articlecode,quantity DESC;",
                 c.q.c_str(), qn.c_str());
    // The empty string stands for the missing stock and makes SimpleItems fill the four
    // placeholders of this format. The service statement does not filter by stock either.
    SimpleItems(c, 9007, sql, kQueryService, "queryserviceitem",
                "date='%s' AND querynumber=%s AND articlecode=%s AND rownumber=%ld", qn, std::string(),
                kQueryServiceExtra, false, 0);
}

void ExportDayReport(Doc& c, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock), sql;
    {
        TableWriter h(*c.file, 10000);
        // The same path as a receipt, but without a partner: a day report names just a stock and a
        // user.
        HeaderRows(c, HeaderOf(c), [&](const pqxx::row& row) {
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
    // Sign -1.0, because the goods on a day report leave the stock.
    SimpleItems(c, 10005, sql, kDayReportItem, "dayreportitem",
                "date='%s' AND dayreportnumber=%s AND stockcode=%s AND articlecode=%s AND rownumber=%ld", qn, qs,
                kDayReportItemExtra, true, -1.0);
    FormatString(sql,
                 "SELECT * FROM dayReportServiceItem WHERE date = '%s' AND dayreportnumber = %s ORDER BY "
                 "rownumber,articlecode,quantity DESC;",
                 c.q.c_str(), qn.c_str());
    // Selected by date and number without the stock, so the condition has no stock placeholder and
    // qs is passed empty.
    SimpleItems(c, 10007, sql, kDayReportService, "dayreportserviceitem",
                "date='%s' AND dayreportnumber=%s AND articlecode=%s AND rownumber=%ld", qn, std::string(),
                kDayReportServiceExtra, false, 0);
}

void ExportAct(Doc& c, const std::string& number, const std::string& stock) {
    std::string qn = Quoted(number), qs = Quoted(stock), sql;
    {
        TableWriter h(*c.file, 11700);
        // The act header has no extra columns, so just its stock and user follow the record. Its
        // entries come through HeaderRows.
        HeaderRows(c, HeaderOf(c), [&](const pqxx::row& row) {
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
    // Sign -1.0: the goods listed in an act are taken off the stock.
    SimpleItems(c, 11705, sql, kActItem, "actitem",
                "date='%s' AND actnumber=%s AND stockcode=%s AND articlecode=%s AND rownumber=%ld", qn, qs,
                kTypeOfStockItem, true, -1.0);
}

// ---- cash and bank -----------------------------------------------------------------------

const FieldSource kBankIncomeLeva[] = {
    {"customerCode", "customercode"}, {"dateOfDoc", "dateofdoc"}, {"accountBill", "stransaction"},
    {"numbOfdoc", "numofdoc"}, {"typeOfdoc", "typeofdoc"}, {"Allleva", "allleva"}, {"userCode", "usercode"}};
// The record layout matches that of the income document, so the vendor code goes into the field
// named customerCode.
const FieldSource kBankPaymentLeva[] = {
    {"customerCode", "vendorcode"}, {"dateOfDoc", "dateofdoc"}, {"accountBill", "stransaction"},
    {"numbOfdoc", "numofdoc"}, {"typeOfdoc", "typeofdoc"}, {"Allleva", "allleva"}, {"userCode", "usercode"}};
const FieldSource kPko[] = {{"pkoNumber", "pkonumber"}, {"pkoDate", "date"}, {"toRecieve", "reciever"},
                            {"whatFor", "whatfor"}, {"theSum", "sum"}, {"userCode", "usercode"},
                            {"transaction", "stransaction"}};
// The left names are the Cyrillic field names of the record table, so they must be kept exactly as
// written, spaces included.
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
// Used by both the other income and the other payment kinds. It has no customer or vendor field,
// in line with the null partner in their kDocTables rows.
const FieldSource kOtherCurrency[] = {
    {"dateOfDoc", "dateofdoc"}, {"numbOfdoc", "numofdoc"}, {"bankNumber", "banknumber"}, {"codeVal", "codevaluta"},
    {"typeOfdoc", "typeofdoc"}, {"valQty", "valqty"}, {"rate", "rate"},
    {"incomeTransaction", "incometransaction"}, {"outcomeTransaction", "outcometransaction"},
    {"userCode", "usercode"}};

// How a document kind's header table is keyed, and how its linked entries name it. The key of a
// chosen document is matched against these columns, an empty part against NULL or empty only.
struct DocTable {
    DocumentKind kind;
    // Serves twice: as the record table in the file and, as text, as the section name under which
    // the headers are read ahead.
    int16_t tableId;
    const char* table;
    const char* date;
    const char* number;
    const char* stock;     // null: the kind has no stock
    // Set for transfers alone, whose first stock is the source and whose second is the target.
    const char* toStock;
    // A non-null value also makes ExportMoneyDoc set statusBord, so filling it in for another
    // money kind changes the record as well as the key.
    const char* partner;   // customer or vendor code of the key
    const char* account;   // bank account of the key
    const char* type;      // document type of the key
    // A nonzero value adds the join with items and the columns idate and inumber to the header
    // statement. The exporter of such a kind must use HeaderRows; with 0 it must not.
    int link;              // typeoflinkeddoc of its entries; 0: none
    // Set for invoices and purchases, which carry a second date column besides the key date.
    const char* linkDate;  // a second date that entries may name it by
    // Filled for the money documents, which share ExportMoneyDoc. It is null for the goods
    // documents, since their exporters name their own maps.
    const FieldSource* map;
    size_t mapCount;
};

// The initialisers are positional, so a new member of DocTable shifts them all. PrefetchDocuments
// and CheckLinkedEntries walk this table, so a new row takes part in both at once, and its link
// value decides whether entries are joined.
const DocTable kDocTables[] = {
    {kind::kInvoice, 7700, "invoice", "date", "invoicenumber", "stockcode", nullptr, nullptr, nullptr, nullptr, 1,
     "dateofinvoice", nullptr, 0},
    {kind::kUnpaidInvoice, 7715, "unpaidinvoices", "date", "invoicenumber", "stockcode", nullptr, nullptr, nullptr,
     nullptr, 0, nullptr, nullptr, 0},
    {kind::kPurchase, 7400, "purchase", "date", "purchasenumber", "stockcode", nullptr, nullptr, nullptr, nullptr, 2,
     "dateofpurchase", nullptr, 0},
    {kind::kUnpaidPurchase, 7415, "unpaidpurchases", "date", "purchasenumber", "stockcode", nullptr, nullptr, nullptr,
     nullptr, 0, nullptr, nullptr, 0},
    {kind::kStockReceipt, 8300, "stockreceipt", "date", "stocknumber", "stockcode", nullptr, nullptr, nullptr,
     nullptr, 3, nullptr, nullptr, 0},
    {kind::kRequest, 8400, "request", "date", "requestnumber", "stockcode", nullptr, nullptr, nullptr, nullptr, 0,
     nullptr, nullptr, 0},
    {kind::kTransfer, 8700, "protocol", "date", "protocolnumber", "fromstockcode", "tostockcode", nullptr, nullptr,
     nullptr, 0, nullptr, nullptr, 0},
    {kind::kQuery, 9000, "query", "date", "querynumber", "stockcode", nullptr, nullptr, nullptr, nullptr, 0, nullptr,
     nullptr, 0},
    {kind::kDayReport, 10000, "dayreport", "date", "dayreportnumber", "stockcode", nullptr, nullptr, nullptr, nullptr,
     4, nullptr, nullptr, 0},
    {kind::kAct, 11700, "act", "date", "actnumber", "stockcode", nullptr, nullptr, nullptr, nullptr, 21, nullptr,
     nullptr, 0},
    {kind::kBankIncome, 24030, "incomedocleva", "dateofdoc", "numofdoc", nullptr, nullptr, "customercode", nullptr,
     "typeofdoc", 11, nullptr, kBankIncomeLeva, Count(kBankIncomeLeva)},
    {kind::kBankPayment, 24230, "outcomedocleva", "dateofdoc", "numofdoc", nullptr, nullptr, "vendorcode", nullptr,
     "typeofdoc", 12, nullptr, kBankPaymentLeva, Count(kBankPaymentLeva)},
    {kind::kPko, 23550, "pkoleva", "date", "pkonumber", nullptr, nullptr, nullptr, nullptr, nullptr, 13, nullptr,
     kPko, Count(kPko)},
    {kind::kRko, 23600, "rkoleva", "date", "rkonumber", nullptr, nullptr, nullptr, nullptr, nullptr, 14, nullptr,
     kRko, Count(kRko)},
    {kind::kCurrencyIncome, 23115, "incomedocval", "dateofdoc", "numofdoc", nullptr, nullptr, "customercode",
     "banknumber", "typeofdoc", 17, nullptr, kCurrencyIncome, Count(kCurrencyIncome)},
    {kind::kCurrencyPayment, 23120, "outcomedocval", "dateofdoc", "numofdoc", nullptr, nullptr, "vendorcode",
     "banknumber", "typeofdoc", 18, nullptr, kCurrencyPayment, Count(kCurrencyPayment)},
    {kind::kOtherCurrencyIncome, 23168, "otherincomesval", "dateofdoc", "numofdoc", nullptr, nullptr, nullptr,
     "banknumber", "typeofdoc", 19, nullptr, kOtherCurrency, Count(kOtherCurrency)},
    {kind::kOtherCurrencyPayment, 23228, "otheroutcomesval", "dateofdoc", "numofdoc", nullptr, nullptr, nullptr,
     "banknumber", "typeofdoc", 20, nullptr, kOtherCurrency, Count(kOtherCurrency)},
};

// Returns null for a kind without a row, such as kEntry. HeaderSql and ExportMoneyDoc dereference
// the result at once, so a kind sent to them must have its row in the table.
const DocTable* DocTableOf(DocumentKind k) {
    for (const DocTable& t : kDocTables)
        if (t.kind == k) return &t;
    return nullptr;
}

// The key list of documents, as a FROM item: place in the chosen list, kind, date, number,
// stock, to-stock, partner, bank account, document type.
KeyList DocumentKeys() {
    // Nine types and nine column names that must stay in step with the nine values in AddKey. The
    // short names are used throughout the SQL: k.i is the place, k.kd the kind, and k.d, k.n and
    // k.s the date, number and stock.
    return KeyList({"int", "int", "timestamp", "text", "text", "text", "text", "text", "text"},
                   "k(i,kd,d,n,s,t,p,a,y)");
}
void AddKey(KeyList& keys, size_t place, const ProtocolDocument& d) {
    // Parts the kind does not use are added all the same. They do no harm, because KeyMatch
    // compares just the columns that the kind's table row names.
    keys.Add({std::to_string(place), std::to_string(d.kind), d.date, d.number, d.stockcode, d.tostockcode, d.strcode,
              d.bankaccount, d.doctype});
}

// The key list of one document.
std::string KeyFrom(size_t place, const ProtocolDocument& d) {
    // Keeps the place of the document in the full list, so a row read singly gets the same zmt_doc
    // as one read ahead.
    KeyList keys = DocumentKeys();
    AddKey(keys, place, d);
    return keys.From();
}

// The key list of the chosen documents of the kinds `pick` accepts; empty when there are none.
template <class Pick>
std::string KeysFrom(const std::vector<ProtocolDocument>& docs, Pick pick) {
    KeyList keys = DocumentKeys();
    // The key holds the index in the whole list, not among the accepted documents. For invoice,
    // purchase, invoice the invoice keys have the places 0 and 2, which is how the rows find their
    // document again.
    for (size_t i = 0; i < docs.size(); ++i)
        if (pick(docs[i].kind)) AddKey(keys, i, docs[i]);
    return keys.From();
}
// An exact match beats the template, so a plain kind lands here and is turned into a predicate. A
// function such as OwnsJournalRows goes to the template directly.
std::string KeysFrom(const std::vector<ProtocolDocument>& docs, DocumentKind k) {
    return KeysFrom(docs, [k](DocumentKind kd) { return kd == k; });
}

// Whether the header row alias h is the document of key alias k.
std::string KeyMatch(const DocTable& t, const char* h, const char* k) {
    const std::string x = std::string(h) + ".", y = std::string(k) + ".";
    // For an invoice with the aliases h and k this gives "h.date=k.d AND h.invoicenumber=k.n AND
    // h.stockcode=k.s". Null members of the table row add no condition.
    std::string m = x + t.date + "=" + y + "d AND " + x + t.number + "=" + y + "n";
    if (t.stock) m += " AND " + x + t.stock + "=" + y + "s";
    if (t.toStock) m += " AND " + x + t.toStock + "=" + y + "t";
    // The list gives a NULL partner, account or type as the empty text: it names exactly the
    // rows with NULL or empty there (in the old format both are the empty text).
    if (t.partner) m += " AND coalesce(" + x + t.partner + ",'')=" + y + "p";
    if (t.account) m += " AND coalesce(" + x + t.account + ",'')=" + y + "a";
    // The cast comes before coalesce so that the column can be compared with text whatever its own
    // type is.
    if (t.type) m += " AND coalesce(" + x + t.type + "::text,'')=" + y + "y";
    return m;
}

// Whether entry alias e names the header row alias h.
std::string LinkMatch(const DocTable& t, const char* e, const char* h) {
    // An entry names its document by type, number and date. The stock and partner are not part of
    // it, so one entry can match several documents; CheckLinkedEntries deals with that case.
    const std::string x = std::string(h) + ".", y = std::string(e) + ".";
    // For an invoice the result is "typeoflinkeddoc=1 AND numoflinkeddoc=h.invoicenumber AND
    // (dateoflinkeddoc=h.date OR dateoflinkeddoc=h.dateofinvoice)", with the entry alias before
    // its columns. The parentheses keep the OR from cancelling the tests of type and number.
    std::string m = y + "typeoflinkeddoc=" + std::to_string(t.link) + " AND " + y + "numoflinkeddoc=" + x + t.number +
                    " AND (" + y + "dateoflinkeddoc=" + x + t.date;
    if (t.linkDate) m += " OR " + y + "dateoflinkeddoc=" + x + t.linkDate;
    return m + ")";
}

// The header rows of the listed documents, each joined with its linked entries (in entry
// order), with the document's place as zmt_doc.
std::string HeaderStatement(const DocTable& t, const std::string& keys) {
    // keys must not be empty, as it becomes the first FROM item. Callers that filter by kind test
    // for that first; KeyFrom has one key to give.
    std::string sql = t.link ? "SELECT h.*,items.date AS idate,items.number AS inumber,k.i AS zmt_doc"
                             : "SELECT h.*,k.i AS zmt_doc";
    sql += " FROM " + keys + " JOIN " + t.table + " AS h ON " +
           KeyMatch(t, "h", "k");
    // A LEFT JOIN, so a document without entries keeps its header row, with NULL in idate and
    // inumber.
    if (t.link) sql += " LEFT JOIN items ON (" + LinkMatch(t, "items", "h") + ")";
    // Sorting by place first keeps the rows of one document together; the entry order within it
    // makes the export repeatable.
    return sql + " ORDER BY k.i" + (t.link ? ",items.date,items.number;" : ";");
}

// Defined down here because it needs DocTable and its helpers, while HeaderOf needs the name
// further up. The kind must have a kDocTables row.
std::string HeaderSql(const Doc& c) { return HeaderStatement(*DocTableOf(c.doc->kind), KeyFrom(c.place, *c.doc)); }

void ExportMoneyDoc(Doc& c, const ProtocolDocument& d) {
    const DocTable& t = *DocTableOf(d.kind);
    const DocumentKind k = d.kind;
    // True for bank and currency income and payments, the four money kinds with a partner column.
    // The cash orders and the other currency kinds leave the field as Fill left it.
    const bool statusBord = t.partner != nullptr;
    {
        TableWriter h(*c.file, t.tableId);
        HeaderRows(
            c, HeaderOf(c),
            [&](const pqxx::row& row) {
                h.Fill(row, t.map, t.mapCount);
                if (statusBord) h.Rec().SetInt("statusBord", 1);
                h.Write();
                // A range test that covers the four currency kinds. It holds as long as their
                // values run without another money kind in between, so mind the numbering when a
                // kind is added.
                if (k >= kind::kCurrencyIncome && k <= kind::kOtherCurrencyPayment)
                    CurrencyAccount(c, ColText(row, "banknumber"));
                // Customer and vendor are chosen by kind because the two columns sit in different
                // tables. Asking for the wrong one would name a column the row does not have.
                if (k == kind::kBankIncome || k == kind::kCurrencyIncome) Customer(c, ColText(row, "customercode"));
                if (k == kind::kBankPayment || k == kind::kCurrencyPayment) Vendor(c, ColText(row, "vendorcode"));
                ExportUsers(c.tx, UserOf(row), c.file);
            },
            std::to_string(t.tableId));
        h.Close();
    }
    if (k == kind::kPko || k == kind::kRko) {
        const bool pko = k == kind::kPko;
        TableWriter n(*c.file, pko ? 23560 : 23610);
        std::string sql;
        // Both formats take the same two strings, so one argument list serves either. The date
        // comes first, in the form used for SELECT statements.
        FormatString(sql, pko ? "SELECT * FROM pkolevabanknotes WHERE date = '%s' AND pkonumber = %s ORDER BY banknote;"
                              : "SELECT * FROM rkolevabanknotes WHERE date = '%s' AND rkonumber = %s ORDER BY banknote;",
                     c.q.c_str(), Quoted(d.number).c_str());
        for (const auto& row : SectionRows(c.tx, pko ? "23560" : "23610", sql)) {
            // The two tables have different key columns and Cyrillic field names, so the map must
            // follow the same flag as the writer and the statement.
            if (pko) n.Fill(row, kPkoNotes);
            else n.Fill(row, kRkoNotes);
            n.Write();
        }
        n.Close();
    }
}

// The goods documents that may own incoming-control journal rows, by precedence: a row belongs
// to the document of its date, number and stock whose kind its dockind names, else to the first
// of these that exists. So each row travels with exactly one document.
const char kJournalOwner[] =
    "(SELECT g.kind FROM (SELECT 3 AS kind,1 AS prio,date,purchasenumber AS number,stockcode AS stock FROM purchase "
    "UNION ALL SELECT 4,2,date,stocknumber,stockcode FROM stockreceipt "
    "UNION ALL SELECT 2,3,date,invoicenumber,stockcode FROM invoice "
    "UNION ALL SELECT 8,4,date,dayreportnumber,stockcode FROM dayreport "
    "UNION ALL SELECT 13,5,date,actnumber,stockcode FROM act "
    "UNION ALL SELECT 5,6,date,requestnumber,stockcode FROM request "
    "UNION ALL SELECT 6,7,date,protocolnumber,fromstockcode FROM protocol "
    "UNION ALL SELECT 7,8,date,querynumber,stockcode FROM query) AS g "
    "WHERE g.date=t.date AND g.number=t.purchasenumber AND g.stock=t.stockcode "
    "ORDER BY (g.kind=t.dockind) IS TRUE DESC,g.prio LIMIT 1)";

}  // namespace

// Lists the same eight kinds as the subquery in kJournalOwner. The two must be kept alike: a kind
// missing here would get no key, and its journal rows would not be sent with it.
bool OwnsJournalRows(DocumentKind k) {
    switch (k) {
        case kind::kInvoice: case kind::kPurchase: case kind::kStockReceipt: case kind::kRequest:
        case kind::kTransfer: case kind::kQuery: case kind::kDayReport: case kind::kAct:
            return true;
        default:
            return false;
    }
}

// The subquery refers to alias t, so the journal table must keep that name here. If a purchase and
// an invoice share date, number and stock, a row with dockind 2 goes to the invoice, and one with
// a NULL dockind goes to the purchase, which has the lower prio. IS TRUE turns the NULL comparison
// into false, as NULL would sort first under DESC.
std::string JournalStatement(const std::string& keys) {
    return "SELECT t.*,k.i AS zmt_doc FROM " + keys +
           " JOIN dnevvhcon AS t ON t.date=k.d AND t.purchasenumber=k.n AND t.stockcode=k.s WHERE k.kd=" +
           kJournalOwner + " ORDER BY k.i,t.rownumber;";
}

// The empty text means that this kind of document has no journal rows, so no statement should be
// built from it.
std::string JournalKey(size_t place, const ProtocolDocument& d) {
    return OwnsJournalRows(d.kind) ? KeyFrom(place, d) : std::string();
}

void PrefetchDocuments(pqxx::transaction_base& tx, const std::vector<ProtocolDocument>& docs) {
    // Sales invoices and purchases: lines and service lines, each in the order of its
    // per-document statement.
    for (const TradeDoc* tr : {&kInvoiceDoc, &kPurchaseDoc}) {
        // The kind follows from the address of the descriptor, so a third entry in the loop above
        // would be taken for a purchase.
        const DocumentKind k = tr == &kInvoiceDoc ? kind::kInvoice : kind::kPurchase;
        std::string keys = KeysFrom(docs, k);
        // Without a key the statement would have nothing after FROM. Here and in the loops below,
        // kinds that were not chosen cost no query.
        if (keys.empty()) continue;
        const GoodsItems& g = tr->items;
        std::string from = " FROM " + keys + " JOIN ";
        std::string num = g.numberColumn;
        // The alias t is needed because the key list and the line table are joined. The order
        // after k.i repeats that of the per-document statement, so both ways write the same
        // sequence of records.
        PrefetchSection(tx, std::to_string(g.itemId),
                        "SELECT t.*,k.i AS zmt_doc" + from + g.itemTable + " AS t ON t.date=k.d AND t." + num +
                            "=k.n AND t.stockcode=k.s ORDER BY k.i," ZMT_BY_LINE_TYPE("t.")
                            ",t.rownumber,t.articlecode,t.quantity DESC;");
        // Joined on date and number without the stock, like the single service statement in
        // ExportGoodsItems.
        PrefetchSection(tx, std::to_string(g.serviceId),
                        "SELECT t.*,k.i AS zmt_doc" + from + g.serviceTable + " AS t ON t.date=k.d AND t." + num +
                            "=k.n ORDER BY k.i,t.rownumber,t.articlecode,t.quantity DESC;");
    }
    // Every header, joined with its linked entries where the kind has them.
    for (const DocTable& t : kDocTables) {
        // Runs over the paid, unpaid and money kinds alike. The rows stored here are read again
        // below to collect the linked entries, so this loop has to come first.
        std::string keys = KeysFrom(docs, t.kind);
        if (!keys.empty()) PrefetchSection(tx, std::to_string(t.tableId), HeaderStatement(t, keys));
    }
    // Line tables of the stock documents (the section of a table is its id), and banknotes.
    struct Section {
        DocumentKind kind;
        int16_t tableId;
        const char* table;
        // Joins on top of the date, which the loop below adds for all the tables. A table keyed by
        // stock must name it here, or lines of another stock with the same number would be taken
        // in.
        const char* match;
        const char* orderBy;
    };
    const char* const byRow = "t.rownumber,t.articlecode,t.quantity DESC";
    // Used for query lines alone, whose per-document statement also sorts by line type first.
    const char* const byType = ZMT_BY_LINE_TYPE("t.") ",t.rownumber,t.articlecode,t.quantity DESC";
    // Each row mirrors one SELECT in the exporters above: the same table, key columns and order.
    // Change the two together, or the output would depend on whether the rows were read ahead.
    const Section sections[] = {
        {kind::kStockReceipt, 8305, "stockitem", "t.stocknumber=k.n AND t.stockcode=k.s", byRow},
        {kind::kRequest, 8405, "requestitem", "t.requestnumber=k.n AND t.stockcode=k.s", byRow},
        {kind::kTransfer, 8705, "protocolitem", "t.protocolnumber=k.n AND t.fromstockcode=k.s AND t.tostockcode=k.t",
         byRow},
        {kind::kQuery, 9005, "queryitem", "t.querynumber=k.n AND t.stockcode=k.s", byType},
        {kind::kQuery, 9007, "queryserviceitem", "t.querynumber=k.n", byRow},
        {kind::kDayReport, 10005, "dayreportitem", "t.dayreportnumber=k.n AND t.stockcode=k.s", byRow},
        {kind::kDayReport, 10007, "dayreportserviceitem", "t.dayreportnumber=k.n", byRow},
        {kind::kAct, 11705, "actitem", "t.actnumber=k.n AND t.stockcode=k.s", byRow},
        {kind::kPko, 23560, "pkolevabanknotes", "t.pkonumber=k.n", "t.banknote"},
        {kind::kRko, 23610, "rkolevabanknotes", "t.rkonumber=k.n", "t.banknote"},
    };
    for (const Section& sec : sections) {
        std::string keys = KeysFrom(docs, sec.kind);
        if (keys.empty()) continue;
        PrefetchSection(tx, std::to_string(sec.tableId),
                        "SELECT t.*,k.i AS zmt_doc FROM " + keys + " JOIN " + sec.table + " AS t ON t.date=k.d AND " +
                            sec.match + " ORDER BY k.i," + sec.orderBy + ";");
    }
    // The function itself is the filter. If no chosen document can own journal rows, the key list
    // passed on is the empty text.
    PrefetchJournal(tx, KeysFrom(docs, OwnsJournalRows));
    // The linked entries the headers name, and the chosen entries, with their accounts.
    std::vector<std::pair<std::string, std::string>> entries;
    // Entries chosen by the user have no row in kDocTables, so they are added here. The list is
    // not made unique: an entry that is chosen and also linked to a chosen document appears twice.
    for (const ProtocolDocument& d : docs)
        if (d.kind == kind::kEntry) entries.push_back({d.date, d.number});
    if (g_pExportContext)
        for (const DocTable& t : kDocTables) {
            if (!t.link) continue;
            // Reads what the header loop stored under the table id. A kind without chosen
            // documents has no section, so a missing one is skipped.
            auto it = g_pExportContext->prefetched.find(std::to_string(t.tableId));
            if (it == g_pExportContext->prefetched.end()) continue;
            for (const auto& [doc, rows] : it->second)
                for (const auto& row : rows)
                    if (!Col(row, "idate").is_null())
                        entries.push_back({ColText(row, "idate"), ColText(row, "inumber")});
        }
    PrefetchEntries(tx, entries);
    PrefetchMasters(tx);
}

void CheckLinkedEntries(pqxx::transaction_base& tx, const std::vector<ProtocolDocument>& docs) {
    // Problems are reported through the context, so without one there is nothing to do.
    if (!g_pExportContext) return;
    for (const DocTable& t : kDocTables) {
        if (!t.link) continue;
        std::string keys = KeysFrom(docs, t.kind);
        if (keys.empty()) continue;
        // Every document that an entry of a chosen document names. One that is not chosen makes
        // the entries ambiguous: they cannot tell which of the two they belong to, so both
        // travel together or neither. A chosen document is the header row h of some result row.
        std::string keyOf[2];
        // Builds the same key expression for the chosen header h and for the other document o. The
        // two must be made alike, since they are compared as text afterwards.
        for (int side = 0; side < 2; ++side) {
            const std::string x = side ? "o." : "h.";
            std::string& key = keyOf[side];
            // The separator chr(31) keeps the parts from running together, as "1","23" and
            // "12","3" would. In SQL, || with a NULL gives NULL, hence the coalesce on the
            // optional columns below.
            key = x + t.date + "::text||chr(31)||" + x + t.number;
            for (const char* col : {t.stock, t.toStock, t.partner, t.account, t.type})
                key += std::string("||chr(31)||") + (col ? "coalesce(" + x + col + "::text,'')" : std::string("''"));
        }
        std::string other;
        // Adds exactly five columns for any kind, with an empty literal where the kind has none,
        // so their positions in the result are fixed.
        for (const char* col : {t.stock, t.toStock, t.partner, t.account, t.type})
            other += std::string(",") + (col ? std::string("o.") + col + "::text" : std::string("''"));
        // Goes from the chosen document h to its entries e, and from each entry back to the
        // documents o of the same table that it names. The document h comes back as an o as well.
        // Seven columns stand before the five of other, which the loop below relies on.
        std::string sql = "SELECT k.i AS zmt_doc,e.date::text AS edate,e.number::text AS enumber," + keyOf[0] +
                          " AS hkey," + keyOf[1] + " AS okey,o." + t.date + "::text AS odate,o." + t.number +
                          " AS onumber" + other + " FROM " + keys + " JOIN " + t.table +
                          " AS h ON " + KeyMatch(t, "h", "k") + " JOIN items AS e ON " + LinkMatch(t, "e", "h") +
                          " JOIN " + t.table + " AS o ON o." + t.number + "=e.numoflinkeddoc AND (" +
                          LinkMatch(t, "e", "o") + ") ORDER BY 1,2,3;";
        pqxx::result rows = tx.exec(sql);
        // Needs its own pass before the comparison: an o may be a chosen document whose own h row
        // comes later in the result.
        std::set<std::string> chosen;
        for (const auto& row : rows) chosen.insert(ColText(row, "hkey"));
        for (const auto& row : rows) {
            if (chosen.count(ColText(row, "okey"))) continue;
            // The place of the chosen document, set before Problem is called. The document named
            // in the message is the one that was not chosen.
            g_pExportContext->currentDoc = static_cast<size_t>(ColInt(row, "zmt_doc"));
            std::string name = DocumentName(t.kind, ColText(row, "onumber"), ColText(row, "odate"));
            // Index 7 is the first column after zmt_doc, edate, enumber, hkey, okey, odate and
            // onumber. The non-empty parts of the key are added in parentheses, which tells apart
            // documents with equal number and date.
            for (pqxx::row::size_type f = 7; f < row.size(); ++f)
                if (!row[f].is_null() && *row[f].c_str()) name += std::string(" (") + row[f].c_str() + ")";
            g_pExportContext->Problem("счетоводна статия № " + ColText(row, "enumber") + " от " + ColText(row, "edate") +
                                      " е свързана и с " + name +
                                      ", който не е избран: двата документа се пренасят само заедно");
        }
    }
}

bool ExportDocument(pqxx::transaction_base& tx, const ProtocolDocument& d, ArticleStockMoveMap& moves, CFile* file,
                    size_t place) {
    // Holds the table and record for the extra columns of the whole document. Doc keeps references
    // into it, so it must be declared before c and live until the end of the function.
    UniAddScope scope(file, nullptr, nullptr);
    CRecordTable& uni = scope.Table();
    CRecord& uniRec = scope.Rec();
    // The date is prepared twice: as given, for the SELECT statements, and in whole seconds, for
    // the conditions written into the file. Mixing them up could miss rows on one side or the
    // other.
    Doc c{tx, file, uni, uniRec, moves, QuotedInner(d.date), QuotedInner(WholeSecondDate(d.date))};
    c.place = place;
    c.doc = &d;
    const std::string& number = d.number;
    const std::string& stockcode = d.stockcode;
    switch (d.kind) {
        case kind::kEntry:
            // An entry has no header table in kDocTables, so its existence is asked for
            // separately. The export call follows whatever the answer is; found just reports it.
            c.found = EntryExists(tx, d.date, number);
            ExportAccountingEntry(tx, d.date, number, file, &uni, &uniRec);
            break;
        case kind::kInvoice: ExportTrade(c, kInvoiceDoc, number, stockcode); break;
        case kind::kUnpaidInvoice: ExportUnpaidTrade(c, kInvoiceDoc, number, stockcode); break;
        case kind::kPurchase: ExportTrade(c, kPurchaseDoc, number, stockcode); break;
        case kind::kUnpaidPurchase: ExportUnpaidTrade(c, kPurchaseDoc, number, stockcode); break;
        case kind::kStockReceipt: ExportStockReceipt(c, number, stockcode); break;
        case kind::kRequest: ExportRequest(c, number, stockcode); break;
        case kind::kTransfer: ExportTransfer(c, number, stockcode, d.tostockcode); break;
        case kind::kQuery: ExportQuery(c, number, stockcode); break;
        case kind::kDayReport: ExportDayReport(c, number, stockcode); break;
        case kind::kAct: ExportAct(c, number, stockcode); break;
        case kind::kBankIncome: case kind::kBankPayment: case kind::kCurrencyIncome: case kind::kCurrencyPayment:
        case kind::kPko: case kind::kRko: case kind::kOtherCurrencyIncome: case kind::kOtherCurrencyPayment:
            // Eight kinds share this one function, which takes its table, columns and map from
            // kDocTables.
            ExportMoneyDoc(c, d);
            break;
        // A kind not listed here writes nothing of its own, and found is set so that it is not
        // reported as missing.
        default: c.found = true; break;
    }
    // Journal rows follow the document itself and use the same extra-column table, so they have to
    // be written before Finish.
    if (OwnsJournalRows(d.kind)) ExportDnevvhconRows(tx, d, place, file, &uni, &uniRec);
    // Comes after the last use of uni and uniRec. Anything that writes extra columns must be
    // placed above this line.
    scope.Finish();
    return c.found;
}

