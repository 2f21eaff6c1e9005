/*
 * Keeps one constant list of table entries and answers lookups on it by name. Tables builds the
 * list on its first call; FindTable and FindColumn scan it in order through SameName, and IsListed
 * chains the two and then compares the value kind. The pointers they return lead into that list,
 * so they stay valid for the rest of the run. The shared column lists below are copied into it, so
 * the first call to Tables must come after this file's namespace-scope objects are initialised.
 */
#include "oldformat/protocol_columns.h"

#include <cctype>

namespace protocol_columns {

// Tables has no entry of this name, so FindTable returns nullptr for it and IsListed is false
// whatever the column.
const char kStatementTable[] = "dnevvhcon";

namespace {

// Lowers only the name asked for, so the listed spelling must already be lower case or it can't
// match. Against the listed "bic", "BIC" matches, "bi" fails inside the loop at i = 2, and "bics"
// passes the loop but fails the final length test, 3 against 4.
bool SameName(const char* listed, const std::string& name) {
    size_t i = 0;
    for (; listed[i] != '\0'; ++i) {
        if (i >= name.size()) return false;
        // The cast matters: std::tolower is undefined for a negative char, which a byte from 0x80
        // up may be.
        if (std::tolower(static_cast<unsigned char>(name[i])) != listed[i]) return false;
    }
    return i == name.size();
}

// Key columns of the document rows the writer names.
std::vector<const char*> kKey(const char* number) { return {"date", number, "stockcode"}; }
// One document can hold many rows, so article code and row number join the document's own key.
std::vector<const char*> kItemKey(const char* number) {
    return {"date", number, "stockcode", "articlecode", "rownumber"};
}
// Unlike kItemKey this has no stockcode, so a row condition for service rows doesn't name a stock.
std::vector<const char*> kServiceKey(const char* number) { return {"date", number, "articlecode", "rownumber"}; }

// Shared by several entries of Tables: a column added here becomes settable in every table that
// uses the list.
const std::vector<Column> kGoodsItemColumns = {{"nodiscount", kText}, {"typeofstockitem", kNumber}, {"discountrow", kNumber}};
const std::vector<Column> kServiceItemColumns = {{"nodiscount", kText}, {"discountrow", kNumber}, {"name", kText}};
const std::vector<Column> kStockTypeOnly = {{"typeofstockitem", kNumber}};

}  // namespace

// Names must be lower case for SameName, and a table or column name should occur once, since the
// finders stop at the first match.
const std::vector<Table>& Tables() {
    static const std::vector<Table> tables = {
        {"invoice", kKey("invoicenumber"),
         {{"dealplace", kText}, {"mol", kText}, {"dateofevent", kText}, {"osnovanie", kText}, {"ipaydays", kNumber},
          {"addtype", kNumber}, {"col8type", kText}, {"subgentype", kText}, {"paymentdate", kText},
          {"paymentnumber", kText}, {"vatdate", kText}, {"currencysum", kNumber}, {"currencyshiping", kNumber}}},
        {"unpaidinvoices", kKey("invoicenumber"),
         {{"ipaydays", kNumber}, {"addtype", kNumber}, {"col8type", kText}, {"subgentype", kText},
          {"paymentdate", kText}, {"paymentnumber", kText}, {"vatdate", kText}, {"currencysum", kNumber},
          {"currencyshiping", kNumber}}},
        {"invoiceitem", kItemKey("invoicenumber"), kGoodsItemColumns},
        {"invoiceserviceitem", kServiceKey("invoicenumber"), kServiceItemColumns},
        {"purchase", kKey("purchasenumber"),
         {{"dateofevent", kText}, {"ppaydays", kNumber}, {"col8type", kText}, {"subgentype", kText},
          {"paymentdate", kText}, {"paymentnumber", kText}, {"vatdate", kText}, {"isakcizindo", kNumber},
          {"currencytotal_new", kNumber}, {"purchnumvat", kText}}},
        {"unpaidpurchases", kKey("purchasenumber"),
         {{"dealplace", kText}, {"mol", kText}, {"dateofevent", kText}, {"sumambout", kNumber}, {"sumambin", kNumber},
          {"ppaydays", kNumber}, {"col8type", kText}, {"subgentype", kText}, {"vatdate", kText},
          {"isakcizindo", kNumber}, {"currencytotal_new", kNumber}, {"purchnumvat", kText}}},
        {"purchaseitem", kItemKey("purchasenumber"), kGoodsItemColumns},
        {"purchaseserviceitem", kServiceKey("purchasenumber"),
         {{"nodiscount", kText}, {"nettopurchaseprice", kNumber}, {"discountrow", kNumber}, {"name", kText}}},
        {"stockreceipt", kKey("stocknumber"), {{"discount", kNumber}}},
        {"stockitem", kItemKey("stocknumber"), kGoodsItemColumns},
        {"requestitem", kItemKey("requestnumber"), kStockTypeOnly},
        {"protocolitem", {"date", "protocolnumber", "fromstockcode", "tostockcode", "articlecode", "rownumber"},
         kStockTypeOnly},
        {"query", kKey("querynumber"), {{"sumambout", kNumber}, {"sumambin", kNumber}, {"sum", kNumber}}},
        {"queryitem", kItemKey("querynumber"), kGoodsItemColumns},
        {"queryserviceitem", kServiceKey("querynumber"), kServiceItemColumns},
        {"dayreport", kKey("dayreportnumber"),
         {{"sumambout", kNumber}, {"sumambin", kNumber}, {"tax", kNumber}, {"sum", kNumber}}},
        {"dayreportitem", kItemKey("dayreportnumber"),
         {{"typeofstockitem", kNumber}, {"querydate", kText}, {"querynumber", kText}, {"querystockcode", kText}}},
        {"dayreportserviceitem", kServiceKey("dayreportnumber"),
         {{"querydate", kText}, {"querynumber", kText}, {"querystockcode", kText}, {"name", kText}}},
        {"actitem", kItemKey("actnumber"), kStockTypeOnly},
        {"options", {"ikey"},
         {{"limitmin", kNumber}, {"reserved2", kText}, {"invnotice", kText}, {"measure1", kText}, {"measure2", kText}}},
        {"article", {"articlecode"},
         {{"sellprice5", kNumber}, {"currencycode5", kText}, {"sellprice6", kNumber}, {"currencycode6", kText},
          {"sellprice7", kNumber}, {"currencycode7", kText}, {"sellprice8", kNumber}, {"currencycode8", kText},
          {"bdnevvhcon", kNumber}, {"brand", kText}, {"artnotice", kText}, {"measurenum1", kNumber},
          {"measurenum2", kNumber}, {"barcode", kText}, {"name", kText}, {"additionalname", kText}}},
        {"topbill", {"bill"}, {{"name", kText}}},
        {"stockinfo", {"stockcode"}, {{"dealplace", kText}}},
        {"valutatable", {"banknumber"}, {{"bic", kText}}},
    };
    return tables;
}

// A plain scan; the list is small and its order carries no meaning as long as the names differ.
const Table* FindTable(const std::string& name) {
    for (const Table& t : Tables())
        if (SameName(t.name, name)) return &t;
    return nullptr;
}

// Looks through the settable columns only. A key column such as "date" of "invoice" is therefore
// not found, which keeps a record from changing the key of its row.
const Column* FindColumn(const Table& table, const std::string& name) {
    for (const Column& c : table.columns)
        if (SameName(c.name, name)) return &c;
    return nullptr;
}

// For example ("Invoice", "MOL", kText) finds the table, then the column "mol", and is true; the
// same names with kNumber give false. No column carries kStatement, so that kind is false here
// too.
bool IsListed(const std::string& table, const std::string& column, int16_t kind) {
    const Table* t = FindTable(table);
    const Column* c = t ? FindColumn(*t, column) : nullptr;
    return c && c->kind == kind;
}

}  // namespace protocol_columns
