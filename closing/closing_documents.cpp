// Documents dated after the closing day, the incoming-control journal, and the stock totals
// gathered while the stock documents are read.
#include "closing/closing_context.h"
#include "closing/stock_totals.h"

#include "common/format.h"

namespace closing {

// Copies later documents from the old database to the new one and builds two running totals in the
// shared context. Receipts up to the closing enter stockBalance as quantity and value;
// articleStockQty gains receipts of any date and loses issues dated after the closing. A phase
// that moves stock copies its tables first, then reads item rows from the source again for the
// totals. The totals accumulate across phases, so running such a phase twice would count its rows
// twice.
void AddStockIn(ClosingContext& ctx, const std::string& stock, const std::string& article, double q, double p) {
    StockBalance& s = ctx.stockBalance[{stock, article}];
    s.inQty += q;
    s.inValue += q * p;
}

// Shares the (stock, article) entry with AddStockIn; a first use creates it with zeros. The value
// is a sum of products, so 2 at 5 and 3 at 4 give outQty 5 and outValue 22.
void AddStockOut(ClosingContext& ctx, const std::string& stock, const std::string& article, double q, double p) {
    StockBalance& s = ctx.stockBalance[{stock, article}];
    s.outQty += q;
    s.outValue += q * p;
}

// The key here is (article, stock), the reverse of stockBalance. Both parts are strings, so
// swapped arguments would compile and silently split the totals.
void AddQuantity(ClosingContext& ctx, const std::string& article, const std::string& stock, double q) {
    ctx.articleStockQty[{article, stock}] += q;
}

namespace {

// Rows of a receiving document: up to the closing day they are stock received; at any date
// they count in the article's quantity. sign -1 turns returns (negative rows) into receipts.
void GatherReceipts(ClosingContext& ctx, const std::string& query, const char* priceColumn, double sign) {
    // The closing moment is compared by the server, fractions of a second included.
    for (const auto& row : ctx.source->exec(query)) {
        // With sign -1 a row of -3 at price 2 becomes 3 received, worth 6.
        const double q = sign * Num(row["quantity"]);
        const std::string stock = Text(row["stockcode"]), article = Text(row["articlecode"]);
        // Anything but a plain false counts as received by the closing, which includes undated
        // rows because UpTo accepts them.
        if (Text(row["uptoclosing"]) != "f") AddStockIn(ctx, stock, article, q, Num(row[priceColumn]));
        AddQuantity(ctx, article, stock, q);
    }
}

// Rows of an issuing document after the closing day: taken from the article's quantity.
void GatherLaterIssues(ClosingContext& ctx, const std::string& query, double sign) {
    // Both signs lower the stock: an issue of 4 with sign 1 adds -4, and a return row of -3 with
    // sign -1 adds -3.
    for (const auto& row : ctx.source->exec(query))
        AddQuantity(ctx, Text(row["articlecode"]), Text(row["stockcode"]), -sign * Num(row["quantity"]));
}

// Rows of a receiving table with "uptoclosing" telling whether they count in the opening stock.
std::string Receipts(const ClosingContext& ctx, const char* table, const char* condition, const char* order) {
    // Table, condition and order go into the statement unquoted, so callers must pass fixed SQL
    // text. SELECT * keeps whichever price column the caller names available.
    std::string sql;
    FormatString(sql, "SELECT *,%s AS uptoclosing FROM %s WHERE %s ORDER BY %s;", ctx.UpTo().c_str(), table, condition,
                 order);
    return sql;
}

// The format must hold exactly one %s, which receives the quoted closing moment. Undated rows fail
// the date>%s test in these queries, so they are not deducted as later issues.
std::string WithClosing(const ClosingContext& ctx, const char* format) {
    std::string sql;
    FormatString(sql, format, Lit(ctx.closingText).c_str());
    return sql;
}

}  // namespace

// Later journal rows are copied unchanged; earlier ones are condensed into opening rows dated the
// next day.
void CarryJournal(ClosingContext& ctx) {
    ctx.Title("Дневник за вх.контрол...");
    ctx.Copy("dnevvhcon", ctx.After());
    const std::string e = Lit(ctx.closingText);
    std::string sql;
    // Only goods that came in less than a year before the closing, or without an income date, are
    // kept. Grouping by incomedate, which is not selected, can give several opening rows that look
    // alike. Groups that net to zero, such as 5 and -5, are dropped.
    FormatString(sql,
                 "SELECT articlecode,stockcode,goodbefore,CASE WHEN partida=' ' THEN '' ELSE partida END AS "
                 "partida,SUM(quantity) AS quantity FROM dnevvhcon WHERE (date<=%s OR date IS NULL) AND "
                 "(incomedate>(%s::date - interval '1 year') OR incomedate IS NULL) GROUP BY "
                 "incomedate,articlecode,stockcode,goodbefore,CASE WHEN partida=' ' THEN '' ELSE partida END "
                 "HAVING SUM(quantity)<>0;",
                 e.c_str(), e.c_str());
    const std::string& f = ctx.nextDayText;
    RowWriter out(*ctx.target, "dnevvhcon",
                  {"date", "purchasenumber", "rownumber", "stockcode", "articlecode", "goodbefore", "incomedate",
                   "partida", "kindnnum", "storekind", "transkind", "reserved1", "reserved2", "dockind", "quantity"});
    for (const auto& row : ctx.source->exec(sql)) {
        // A missing expiry date must stay NULL; Text would turn it into an empty string.
        const RowWriter::Value goodBefore =
            row["goodbefore"].is_null() ? RowWriter::Value() : RowWriter::Value(row["goodbefore"].c_str());
        // Values follow the column list above by position, so the two must change together.
        // Quantity travels as the server's text and is not rounded through a double.
        out.Add({f, "0", "0", Text(row["stockcode"]), Text(row["articlecode"]), goodBefore, f, Text(row["partida"]), "",
                 "", "", "", "", "31", Text(row["quantity"])});
    }
    // Without this call the rows still buffered would be dropped by the destructor.
    out.Flush();
}

void CarryStockReceipts(ClosingContext& ctx) {
    ctx.Title("Скл.разписки...");
    ctx.Copy("stockreceipt", ctx.After());
    ctx.Copy("stockitem", ctx.After());
    GatherReceipts(ctx, Receipts(ctx, "stockitem", "TRUE", "date,stocknumber"), "price", 1);
}

// Items of type 1 and above with a negative quantity are left out of both reads here;
// CarryTransferNotes deducts the later ones as issues. Type below 1 has no such test, so a row of
// -2 at 5 lowers the received quantity by 2 and the value by 10.
void CarryPurchases(ClosingContext& ctx) {
    ctx.Title("Покупки...");
    ctx.Copy("purchase", ctx.After());
    ctx.Copy("unpaidpurchases", ctx.After());
    ctx.Copy("purchaseitem", ctx.After());
    ctx.Copy("purchasefp", ctx.After());
    ctx.Copy("purchaseitemfp", ctx.After());
    GatherReceipts(ctx,
                   Receipts(ctx, "purchaseitem", CLOSING_ITEM_TYPE " < 1", "date,purchasenumber,stockcode,articlecode"),
                   "nettopurchaseprice", 1);
    ctx.Copy("purchaseserviceitem", ctx.After());
    GatherReceipts(ctx,
                   Receipts(ctx, "purchaseitem", CLOSING_ITEM_TYPE " >= 1 AND quantity >= 0",
                            "date,purchasenumber,stockcode,articlecode"),
                   "nettopurchaseprice", 1);
}

// Sales are not deducted here but in CarryTransferNotes. Returned packaging is valued at the net
// sale price.
void CarryInvoices(ClosingContext& ctx) {
    ctx.Title("Продажби...");
    ctx.Copy("invoice", ctx.After());
    ctx.Copy("unpaidinvoices", ctx.After());
    ctx.Copy("invoiceitem", ctx.After());
    ctx.Copy("invoicefp", ctx.After());
    ctx.Copy("invoiceitemfp", ctx.After());
    // Packaging that customers bring back comes into stock.
    GatherReceipts(ctx,
                   Receipts(ctx, "invoiceitem", CLOSING_ITEM_TYPE " >= 1 AND quantity < 0",
                            "date,invoicenumber,stockcode,articlecode"),
                   "nettosaleprice", -1);
}

void CarryTransferNotes(ClosingContext& ctx) {
    ctx.Title("Предав.сведения...");
    ctx.Copy("protocol", ctx.After());
    ctx.Copy("protocolitem", ctx.After());
    for (const auto& row : ctx.source->exec(WithClosing(
             ctx, "SELECT * FROM protocolitem WHERE date>%s ORDER BY "
                  "date,protocolnumber,fromstockcode,tostockcode,articlecode;"))) {
        // A transfer adds to one stock what it takes from the other, leaving the article's total
        // over all stocks unchanged.
        const double q = Num(row["quantity"]);
        AddQuantity(ctx, Text(row["articlecode"]), Text(row["tostockcode"]), q);
        AddQuantity(ctx, Text(row["articlecode"]), Text(row["fromstockcode"]), -q);
    }
    GatherLaterIssues(ctx,
                      WithClosing(ctx, "SELECT * FROM purchaseitem WHERE date>%s AND " CLOSING_ITEM_TYPE " >= 1 AND "
                                       "quantity < 0 ORDER BY date,purchasenumber,stockcode,articlecode;"),
                      -1);
    // Quantity is not tested for type below 1, so a negative sale row of -2 puts 2 back into
    // stock.
    GatherLaterIssues(ctx,
                      WithClosing(ctx, "SELECT * FROM invoiceitem WHERE date>%s AND " CLOSING_ITEM_TYPE " < 1 ORDER BY "
                                       "date,invoicenumber,stockcode,articlecode;"),
                      1);
    ctx.Copy("invoiceserviceitem", ctx.After());
    // Negative rows of these types were already added by CarryInvoices; including them here would
    // count them twice.
    GatherLaterIssues(ctx,
                      WithClosing(ctx, "SELECT * FROM invoiceitem WHERE date>%s AND " CLOSING_ITEM_TYPE " >= 1 AND "
                                       "quantity >= 0 ORDER BY date,invoicenumber,stockcode,articlecode;"),
                      1);
}

void CarryRequests(ClosingContext& ctx) {
    ctx.Title("Скл.искания...");
    ctx.Copy("request", ctx.After());
    ctx.Copy("requestitem", ctx.After());
    GatherLaterIssues(ctx,
                      WithClosing(ctx, "SELECT * FROM requestitem WHERE date>%s ORDER BY "
                                       "date,requestnumber,stockcode,articlecode;"),
                      1);
}

void CarryActs(ClosingContext& ctx) {
    ctx.Title("Акт за брак...");
    ctx.Copy("act", ctx.After());
    ctx.Copy("actitem", ctx.After());
    GatherLaterIssues(
        ctx, WithClosing(ctx, "SELECT * FROM actitem WHERE date>%s ORDER BY date,actnumber,stockcode,articlecode;"),
        1);
}

// Service items are copied but move no stock, so they are not gathered.
void CarryDayReports(ClosingContext& ctx) {
    ctx.Title("Дн.отчети...");
    ctx.Copy("dayreport", ctx.After());
    ctx.Copy("dayreportitem", ctx.After());
    GatherLaterIssues(ctx,
                      WithClosing(ctx, "SELECT * FROM dayreportitem WHERE date>%s ORDER BY "
                                       "date,dayreportnumber,stockcode,articlecode;"),
                      1);
    ctx.Copy("dayreportserviceitem", ctx.After());
}

void CarryOrders(ClosingContext& ctx) {
    ctx.Title("Заявки...");
    ctx.Copy("query", ctx.After());
    ctx.Copy("queryitem", ctx.After());
    ctx.Copy("queryserviceitem", ctx.After());
}

// Receipts are chosen by fordate, while their items are matched by receiptdate and receiptnumber.
// The item condition puts a table prefix before After's text, so it relies on that text starting
// with the column name. EXISTS copies an item once even if several receipts match it.
void CarryProduction(ClosingContext& ctx) {
    ctx.Title("Продукция...");
    ctx.Copy("productreceipt", ctx.After("fordate"));
    // Only the items of the receipts carried above: product rows belong to the receipt's
    // stock, material rows to its from-stock. A NULL type is the schema's default, a material.
    ctx.Copy("productitem",
             "EXISTS (SELECT 1 FROM productreceipt WHERE productreceipt.receiptdate=productitem.receiptdate AND "
             "productreceipt.receiptnumber=productitem.receiptnumber AND "
             "((productreceipt.stockcode=productitem.stockcode AND COALESCE(productitem.typeofproduct,0)=1) OR "
             "(productreceipt.fromstockcode=productitem.stockcode AND COALESCE(productitem.typeofproduct,0)=0)) AND "
             "productreceipt." + ctx.After("fordate") + ")");
    // Templates are carried whole, whatever the closing moment.
    ctx.Copy("templatereceipt", "TRUE");
    ctx.Copy("templateitem", "TRUE");
}

}  // namespace closing
