// Documents dated after the closing day, the incoming-control journal, and the stock totals
// gathered while the stock documents are read.
#include "closing/closing_context.h"
#include "closing/stock_totals.h"

#include "common/format.h"

namespace closing {

namespace {

// Adds q at price p to one side (in or out) of the stock/article balance, creating it if new.
void AddStock(ClosingContext& ctx, const pqxx::field& stock, const pqxx::field& article, double q, double p,
              double StockBalance::*qty, double StockBalance::*value) {
    StockBalance e{};
    ToPStr(stock, e.stock, kCodeCap);
    ToPStr(article, e.article, kArticleCap);
    uint32_t index = 0;
    if (ctx.stockBalance->Find(&e, index)) {
        auto* s = static_cast<StockBalance*>(ctx.stockBalance->ElementAt(index));
        s->*qty += q;
        s->*value += q * p;
    } else {
        e.*qty = q;
        e.*value = q * p;
        ctx.stockBalance->InsertSorted(&e);
    }
}

}  // namespace

void AddStockIn(ClosingContext& ctx, const pqxx::field& stock, const pqxx::field& article, double q, double p) {
    AddStock(ctx, stock, article, q, p, &StockBalance::inQty, &StockBalance::inValue);
}

void AddStockOut(ClosingContext& ctx, const pqxx::field& stock, const pqxx::field& article, double q, double p) {
    AddStock(ctx, stock, article, q, p, &StockBalance::outQty, &StockBalance::outValue);
}

void AddQuantity(ClosingContext& ctx, const pqxx::field& article, const pqxx::field& stock, double q) {
    ArticleStockQty e{};
    ToPStr(article, e.article, kArticleCap);
    ToPStr(stock, e.stock, kCodeCap);
    uint32_t index = 0;
    if (ctx.articleStockQty->Find(&e, index)) {
        static_cast<ArticleStockQty*>(ctx.articleStockQty->ElementAt(index))->quantity += q;
    } else {
        e.quantity = q;
        ctx.articleStockQty->InsertSorted(&e);
    }
}

namespace {

// Rows of a receiving document: up to the closing day they are stock received; at any date
// they count in the article's quantity. sign -1 turns returns (negative rows) into receipts.
void GatherReceipts(ClosingContext& ctx, const std::string& query, const char* priceColumn, double sign) {
    for (const auto& row : ctx.source->exec(query)) {
        const double q = sign * Num(row["quantity"]);
        if (Seconds(row["date"]) <= ctx.closingSeconds)
            AddStockIn(ctx, row["stockcode"], row["articlecode"], q, Num(row[priceColumn]));
        AddQuantity(ctx, row["articlecode"], row["stockcode"], q);
    }
}

// Rows of an issuing document after the closing day: taken from the article's quantity.
void GatherLaterIssues(ClosingContext& ctx, const std::string& query, double sign) {
    for (const auto& row : ctx.source->exec(query))
        AddQuantity(ctx, row["articlecode"], row["stockcode"], -sign * Num(row["quantity"]));
}

std::string WithClosing(const ClosingContext& ctx, const char* format) {
    std::string sql;
    FormatString(sql, format, Lit(ctx.closingText).c_str());
    return sql;
}

}  // namespace

void CarryJournal(ClosingContext& ctx) {
    ctx.Title("Дневник за вх.контрол...");
    ctx.Copy("dnevvhcon", ctx.After());
    const std::string e = Lit(ctx.closingText);
    std::string sql;
    FormatString(sql,
                 "SELECT articlecode,stockcode,goodbefore,CASE WHEN partida=' ' THEN '' ELSE partida END AS "
                 "partida,SUM(quantity) AS quantity FROM dnevvhcon WHERE (date<=%s OR date IS NULL) AND "
                 "(incomedate>(%s::date - interval '1 year') OR incomedate IS NULL) GROUP BY "
                 "incomedate,articlecode,stockcode,goodbefore,CASE WHEN partida=' ' THEN '' ELSE partida END "
                 "HAVING SUM(quantity)<>0;",
                 e.c_str(), e.c_str());
    const std::string f = Lit(ctx.nextDayText);
    for (const auto& row : ctx.source->exec(sql)) {
        const std::string goodBefore = row["goodbefore"].is_null() ? "NULL" : Lit(row["goodbefore"].c_str());
        ctx.target->exec(
            "INSERT INTO dnevvhcon (date,purchasenumber,rownumber,stockcode,articlecode,goodbefore,incomedate,"
            "partida,kindnnum,storekind,transkind,reserved1,reserved2,dockind,quantity) VALUES (" +
            f + ",'0',0," + Lit(Text(row["stockcode"])) + "," + Lit(Text(row["articlecode"])) + "," + goodBefore +
            "," + f + "," + Lit(Text(row["partida"])) + ",'','','','','',31," + Lit(Text(row["quantity"])) + ");");
    }
}

void CarryStockReceipts(ClosingContext& ctx) {
    ctx.Title("Скл.разписки...");
    ctx.Copy("stockreceipt", ctx.After());
    ctx.Copy("stockitem", ctx.After());
    GatherReceipts(ctx, "SELECT * FROM stockitem ORDER BY date,stocknumber;", "price", 1);
}

void CarryPurchases(ClosingContext& ctx) {
    ctx.Title("Покупки...");
    ctx.Copy("purchase", ctx.After());
    ctx.Copy("unpaidpurchases", ctx.After());
    ctx.Copy("purchaseitem", ctx.After());
    GatherReceipts(ctx,
                   "SELECT * FROM purchaseitem WHERE typeofstockitem < 1 ORDER BY "
                   "date,purchasenumber,stockcode,articlecode;",
                   "nettopurchaseprice", 1);
    ctx.Copy("purchaseserviceitem", ctx.After());
    GatherReceipts(ctx,
                   "SELECT * FROM purchaseitem WHERE typeofstockitem >= 1 AND quantity >= 0 ORDER BY "
                   "date,purchasenumber,stockcode,articlecode;",
                   "nettopurchaseprice", 1);
}

void CarryInvoices(ClosingContext& ctx) {
    ctx.Title("Продажби...");
    ctx.Copy("invoice", ctx.After());
    ctx.Copy("unpaidinvoices", ctx.After());
    ctx.Copy("invoiceitem", ctx.After());
    // Packaging that customers bring back comes into stock.
    GatherReceipts(ctx,
                   "SELECT * FROM invoiceitem WHERE typeofstockitem >= 1 AND quantity < 0 ORDER BY "
                   "date,invoicenumber,stockcode,articlecode;",
                   "nettosaleprice", -1);
}

void CarryTransferNotes(ClosingContext& ctx) {
    ctx.Title("Предав.сведения...");
    ctx.Copy("protocol", ctx.After());
    ctx.Copy("protocolitem", ctx.After());
    for (const auto& row : ctx.source->exec(WithClosing(
             ctx, "SELECT * FROM protocolitem WHERE date>%s ORDER BY "
                  "date,protocolnumber,fromstockcode,tostockcode,articlecode;"))) {
        const double q = Num(row["quantity"]);
        AddQuantity(ctx, row["articlecode"], row["tostockcode"], q);
        AddQuantity(ctx, row["articlecode"], row["fromstockcode"], -q);
    }
    GatherLaterIssues(ctx,
                      WithClosing(ctx, "SELECT * FROM purchaseitem WHERE date>%s AND typeofstockitem >= 1 AND "
                                       "quantity < 0 ORDER BY date,purchasenumber,stockcode,articlecode;"),
                      -1);
    GatherLaterIssues(ctx,
                      WithClosing(ctx, "SELECT * FROM invoiceitem WHERE date>%s AND typeofstockitem < 1 ORDER BY "
                                       "date,invoicenumber,stockcode,articlecode;"),
                      1);
    ctx.Copy("invoiceserviceitem", ctx.After());
    GatherLaterIssues(ctx,
                      WithClosing(ctx, "SELECT * FROM invoiceitem WHERE date>%s AND typeofstockitem >= 1 AND "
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

void CarryProduction(ClosingContext& ctx) {
    ctx.Title("Продукция...");
    ctx.Copy("productreceipt", ctx.After("fordate"));
    // Only the items of the receipts carried above: product rows belong to the receipt's
    // stock, material rows to its from-stock.
    ctx.Copy("productitem",
             "EXISTS (SELECT 1 FROM productreceipt WHERE productreceipt.receiptdate=productitem.receiptdate AND "
             "productreceipt.receiptnumber=productitem.receiptnumber AND "
             "((productreceipt.stockcode=productitem.stockcode AND productitem.typeofproduct=1) OR "
             "(productreceipt.fromstockcode=productitem.stockcode AND productitem.typeofproduct=0)) AND "
             "productreceipt." + ctx.After("fordate") + ")");
    ctx.Copy("templatereceipt", "TRUE");
    ctx.Copy("templateitem", "TRUE");
}

}  // namespace closing
