// The opening stock: what each stock held at the closing day, valued at the consumption
// prices of the calculation runs up to that day, as one inventory stock receipt per stock.
#include "closing/closing_context.h"
#include "closing/stock_totals.h"

#include "common/codepage.h"
#include "common/field_compare.h"
#include "common/format.h"
#include "common/dates.h"

#include <cmath>
#include <cstring>

namespace closing {
namespace {

struct ArticlePrice {
    unsigned char article[kArticleCap];
    double price;
};

const char* const kIssueQueries[] = {
    "SELECT * FROM purchaseitem WHERE date>=%s AND date<=%s AND typeofstockitem >= 1 AND quantity < 0 ORDER BY "
    "date,purchasenumber,stockcode,articlecode;",
    "SELECT * FROM invoiceitem WHERE date>=%s AND date<=%s AND typeofstockitem < 1 ORDER BY "
    "date,invoicenumber,stockcode,articlecode;",
    "SELECT * FROM invoiceitem WHERE date>=%s AND date<=%s AND typeofstockitem >= 1 AND quantity >= 0 ORDER BY "
    "date,invoicenumber,stockcode,articlecode;",
    "SELECT * FROM requestitem WHERE date>=%s AND date<=%s ORDER BY date,requestnumber,stockcode,articlecode;",
    "SELECT * FROM actitem WHERE date>=%s AND date<=%s ORDER BY date,actnumber,stockcode,articlecode;",
    "SELECT * FROM dayreportitem WHERE date>=%s AND date<=%s ORDER BY date,dayreportnumber,stockcode,articlecode;",
};

double PriceOf(const CSortedArray& prices, const pqxx::field& article) {
    ArticlePrice key{};
    ToPStr(article, key.article, kArticleCap);
    uint32_t index = 0;
    return prices.Find(&key, index) ? static_cast<const ArticlePrice*>(prices.ElementAt(index))->price : 0;
}

// Movements of one calculation interval, valued at that run's prices.
void PriceInterval(ClosingContext& ctx, const CSortedArray& prices, uint32_t from, uint32_t to) {
    const std::string p = Lit(SecondsText(from)), r = Lit(SecondsText(to));
    std::string sql;
    FormatString(sql,
                 "SELECT * FROM protocolitem WHERE date>=%s AND date<=%s ORDER BY "
                 "date,protocolnumber,fromstockcode,tostockcode,articlecode;",
                 p.c_str(), r.c_str());
    for (const auto& row : ctx.source->exec(sql)) {
        const double q = Num(row["quantity"]), price = PriceOf(prices, row["articlecode"]);
        AddStockIn(ctx, row["tostockcode"], row["articlecode"], q, price);
        AddStockOut(ctx, row["fromstockcode"], row["articlecode"], q, price);
        AddQuantity(ctx, row["articlecode"], row["tostockcode"], q);
        AddQuantity(ctx, row["articlecode"], row["fromstockcode"], -q);
    }
    for (size_t i = 0; i < sizeof kIssueQueries / sizeof kIssueQueries[0]; ++i) {
        FormatString(sql, kIssueQueries[i], p.c_str(), r.c_str());
        const double sign = i == 0 ? -1 : 1;  // negative purchase rows are returns to the vendor
        for (const auto& row : ctx.source->exec(sql)) {
            const double q = sign * Num(row["quantity"]);
            AddStockOut(ctx, row["stockcode"], row["articlecode"], q, PriceOf(prices, row["articlecode"]));
            AddQuantity(ctx, row["articlecode"], row["stockcode"], -q);
        }
    }
}

std::string Number(double v) {
    std::string out;
    FormatString(out, std::fabs(v) < 1 ? "%1.14e" : "%f", v);
    return out;
}

}  // namespace

void WriteOpeningStock(ClosingContext& ctx) {
    ctx.Title("Пресмятане начални салда...");
    // 1. Consumption prices, run by run.
    {
        std::unique_ptr<CSortedArray> prices = NewArray(sizeof(ArticlePrice), ComparePString);
        uint32_t intervalStart = 0;
        std::string sql;
        FormatString(sql, "SELECT * FROM finishstock WHERE datefinishing<=%s ORDER BY datefinishing;",
                     Lit(ctx.closingText).c_str());
        for (const auto& run : ctx.source->exec(sql)) {
            prices->RemoveAll();
            const uint32_t moment = Seconds(run["datefinishing"]);
            FormatString(sql, "SELECT * FROM finisharticles WHERE datefinishing=%s AND finishnumber=%s ORDER BY articlecode;",
                         Lit(SecondsText(moment)).c_str(), Lit(Text(run["finishnumber"])).c_str());
            for (const auto& row : ctx.source->exec(sql)) {
                ArticlePrice e{};
                ToPStr(row["articlecode"], e.article, kArticleCap);
                e.price = Num(row["price"]);
                prices->InsertSorted(&e);
            }
            PriceInterval(ctx, *prices, intervalStart, moment);
            intervalStart = moment + 1;
        }
    }

    // 2. A vendor code of its own for the inventory receipts: "n dd.mm.yy" of the next day.
    SYSTEMTIME nextDay{};
    SecondsToDateRec(ctx.closingSeconds + 1, nextDay);
    std::string dayText, vendorCode;
    FormatDate(nextDay, "%d.%m.%y", dayText);
    for (long n = 0;; ++n) {
        FormatString(vendorCode, "%ld %s", n, dayText.c_str());
        if (ctx.target->exec("SELECT 1 FROM vendor WHERE vendorcode=" + Lit(vendorCode) + ";").empty()) break;
    }

    // 3.-5. One receipt per stock.
    uint32_t moment = ctx.closingSeconds;
    unsigned char stock[kCodeCap] = {0};
    bool open = false;
    double sum = 0;
    long rowNumber = 0;
    const std::string number = Lit("0"), vendor = Lit(vendorCode);
    auto writeHeader = [&]() {
        std::string sql;
        FormatString(sql,
                     "INSERT INTO stockreceipt (date,stocknumber,stockcode,vendorcode,stransaction,\"text\",sum,usercode) "
                     "VALUES (%s,%s,%s,%s,'','',%f,%ld);",
                     Lit(SecondsText(moment)).c_str(), number.c_str(), PLit(stock, kCodeCap).c_str(), vendor.c_str(), sum,
                     static_cast<long>(ctx.userCode));
        ctx.target->exec(sql);
    };
    CSortedArray& balance = *ctx.stockBalance;
    for (uint32_t i = 1; i <= balance.GetCount(); ++i) {
        const StockBalance& e = *static_cast<const StockBalance*>(balance.ElementAt(i));
        double q = e.inQty - e.outQty;
        const double v = e.inValue - e.outValue;
        if (q == 0 && v == 0) continue;
        // Codes keep their full length: a cut code would name a stock or article that does not exist.
        if (!open || ComparePString(e.stock, stock) != 0) {
            if (open) writeHeader();
            do {
                ++moment;
            } while (!ctx.target->exec("SELECT 1 FROM stockreceipt WHERE date=" + Lit(SecondsText(moment)) + ";").empty());
            std::memcpy(stock, e.stock, sizeof stock);
            sum = 0;
            rowNumber = 1;
            open = true;
        } else {
            ++rowNumber;
        }
        const std::string article = PLit(e.article, kArticleCap), stockLit = PLit(stock, kCodeCap),
                          when = Lit(SecondsText(moment));
        std::string sql;
        if (std::fabs(q) <= 1.4e-7 && v != 0) {
            // A value without a quantity: one unit out at no price, then one unit in at the value.
            FormatString(sql,
                         "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
                         "(%s,%s,%s,%s,%ld,-1.00,0.00);",
                         when.c_str(), number.c_str(), article.c_str(), stockLit.c_str(), rowNumber);
            ctx.target->exec(sql);
            ++rowNumber;
            q = 1;
        }
        const double price = q != 0 ? v / q : 0;
        sum += q * price;
        FormatString(sql,
                     "INSERT INTO stockitem (date,stocknumber,articlecode,stockcode,rownumber,quantity,price) VALUES "
                     "(%s,%s,%s,%s,%ld,%s,%s);",
                     when.c_str(), number.c_str(), article.c_str(), stockLit.c_str(), rowNumber, Number(q).c_str(),
                     Number(price).c_str());
        ctx.target->exec(sql);
    }
    if (open) {
        writeHeader();
        std::string sql;
        FormatString(sql,
                     "INSERT INTO vendor (vendorcode,\"name\",address,city,postecode,phone_fax_telex,bank,bankcode,banknum,"
                     "taxcode,bulstatcode,tax,discount,creditlimit,groupcode,bill,paymethod) VALUES "
                     "(%s,%s,'','','','','','','','','',0,0,0,'','',1);",
                     vendor.c_str(), Lit("Инв.опис " + vendorCode).c_str());
        ctx.target->exec(sql);
    }
    ctx.stockBalance.reset();
}

}  // namespace closing
