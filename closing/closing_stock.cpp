// The opening stock: what each stock held at the closing day, valued at the consumption
// prices of the calculation runs up to that day, as one inventory stock receipt per stock.
#include "closing/closing_context.h"
#include "closing/stock_totals.h"

#include "common/format.h"
#include "common/dates.h"

#include <cmath>
#include <map>
#include <set>

namespace closing {
namespace {

// The rows that take stock out of a stock, with the sign that turns their quantity into an
// issue and the words that name their document.
struct IssueTable {
    const char* table;
    const char* condition;
    const char* numberColumn;
    double sign;  // negative purchase rows are returns to the vendor
    const char* document;
};

const IssueTable kIssues[] = {
    {"purchaseitem", CLOSING_ITEM_TYPE " >= 1 AND quantity < 0", "purchasenumber", -1, "покупка (връщане)"},
    {"invoiceitem", CLOSING_ITEM_TYPE " < 1", "invoicenumber", 1, "фактура"},
    {"invoiceitem", CLOSING_ITEM_TYPE " >= 1 AND quantity >= 0", "invoicenumber", 1, "фактура"},
    {"requestitem", "TRUE", "requestnumber", 1, "складово искане"},
    {"actitem", "TRUE", "actnumber", 1, "акт за брак"},
    {"dayreportitem", "TRUE", "dayreportnumber", 1, "дневен отчет"},
};

// Movements of one calculation interval (after `from`, up to `to`; both server texts, `from`
// empty for the first run), valued at that run's prices. Undated rows count as dated before
// every run, as undated receipts do: the first run takes them.
void PriceInterval(ClosingContext& ctx, const std::map<std::string, double>& prices, const std::string& from,
                   const std::string& to) {
    const std::string range =
        from.empty() ? "(date<=" + Lit(to) + " OR date IS NULL)" : "date>" + Lit(from) + " AND date<=" + Lit(to);
    auto priceOf = [&](const std::string& article) {
        auto found = prices.find(article);
        return found == prices.end() ? 0.0 : found->second;
    };
    for (const auto& row : ctx.source->exec("SELECT articlecode,fromstockcode,tostockcode,quantity FROM protocolitem "
                                            "WHERE " + range + ";")) {
        const std::string article = Text(row["articlecode"]), to = Text(row["tostockcode"]),
                          from = Text(row["fromstockcode"]);
        const double q = Num(row["quantity"]), price = priceOf(article);
        AddStockIn(ctx, to, article, q, price);
        AddStockOut(ctx, from, article, q, price);
        AddQuantity(ctx, article, to, q);
        AddQuantity(ctx, article, from, -q);
    }
    for (const IssueTable& issue : kIssues) {
        std::string sql;
        FormatString(sql, "SELECT articlecode,stockcode,quantity FROM %s WHERE %s AND %s;", issue.table, range.c_str(),
                     issue.condition);
        for (const auto& row : ctx.source->exec(sql)) {
            const std::string article = Text(row["articlecode"]), stock = Text(row["stockcode"]);
            const double q = issue.sign * Num(row["quantity"]);
            AddStockOut(ctx, stock, article, q, priceOf(article));
            AddQuantity(ctx, article, stock, -q);
        }
    }
}

}  // namespace

void CheckStockValued(ClosingContext& ctx) {
    const pqxx::result last =
        ctx.source->exec("SELECT max(datefinishing) FROM finishstock WHERE " + ctx.UpTo("datefinishing") + ";");
    const std::string lastRun = last.empty() ? std::string() : Text(last[0][0]);
    const std::string range =
        (lastRun.empty() ? std::string() : "date>" + Lit(lastRun) + " AND ") + ctx.UpTo();
    std::string sql;
    for (const IssueTable& issue : kIssues) {
        std::string part;
        FormatString(part, "SELECT DISTINCT %s AS document,%s AS number,date FROM %s WHERE %s AND %s",
                     Lit(issue.document).c_str(), issue.numberColumn, issue.table, range.c_str(), issue.condition);
        sql += part + " UNION ";
    }
    sql += "SELECT DISTINCT 'предавателно сведение',protocolnumber,date FROM protocolitem WHERE " + range +
           " ORDER BY 3,1,2;";
    const pqxx::result rows = ctx.source->exec(sql);
    if (rows.empty()) return;
    std::string text = "Има изписвания на стоки ";
    text += lastRun.empty() ? std::string("без пресмятане цена на потребление")
                            : "след последното пресмятане цена на потребление (" + lastRun.substr(0, 19) + ")";
    text += ", които не могат да бъдат остойностени:";
    constexpr size_t kNamed = 20;
    for (size_t i = 0; i < rows.size() && i < kNamed; ++i)
        text += "\n" + Text(rows[i][0]) + " " + Text(rows[i][1]) +
                (rows[i][2].is_null() ? std::string(" без дата") : " от " + Text(rows[i][2]));
    if (rows.size() > kNamed) {
        std::string more;
        FormatString(more, "\n... и още %ld", static_cast<long>(rows.size() - kNamed));
        text += more;
    }
    text += "\nПуснете отново пресмятането цена на потребление към датата на приключването.";
    throw ClosingRefused(text);
}

void WriteOpeningStock(ClosingContext& ctx) {
    ctx.Title("Пресмятане начални салда...");
    // 1. Consumption prices, run by run.
    {
        std::string previous;
        for (const auto& run : ctx.source->exec("SELECT datefinishing,finishnumber FROM finishstock WHERE " +
                                                ctx.UpTo("datefinishing") + " ORDER BY datefinishing;")) {
            const std::string moment = Text(run["datefinishing"]);
            std::map<std::string, double> prices;
            for (const auto& row : ctx.source->exec("SELECT articlecode,price FROM finisharticles WHERE datefinishing=" +
                                                    Lit(moment) + " AND finishnumber=" +
                                                    Lit(Text(run["finishnumber"])) + ";"))
                prices[Text(row["articlecode"])] = Num(row["price"]);
            PriceInterval(ctx, prices, previous, moment);
            previous = moment;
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

    // 3.-5. One receipt per stock, each at the next free second after the closing moment.
    std::set<std::string> taken;
    for (const auto& row : ctx.target->exec("SELECT date FROM stockreceipt WHERE " + ctx.After() + ";"))
        taken.insert(Text(row[0]));
    uint32_t moment = ctx.closingSeconds;
    std::string stock;
    bool open = false;
    double sum = 0;
    long rowNumber = 0;
    RowWriter headers(*ctx.target, "stockreceipt",
                      {"date", "stocknumber", "stockcode", "vendorcode", "stransaction", "text", "sum", "usercode"});
    RowWriter items(*ctx.target, "stockitem",
                    {"date", "stocknumber", "articlecode", "stockcode", "rownumber", "quantity", "price"});
    auto writeHeader = [&]() {
        headers.Add({SecondsText(moment), "0", stock, vendorCode, "", "", Fixed(sum), std::to_string(ctx.userCode)});
    };
    for (const auto& [key, e] : ctx.stockBalance) {
        double q = e.inQty - e.outQty;
        const double v = e.inValue - e.outValue;
        if (q == 0 && v == 0) continue;
        // Codes keep their full length: a cut code would name a stock or article that does not exist.
        if (!open || key.first != stock) {
            if (open) writeHeader();
            do {
                ++moment;
            } while (taken.count(SecondsText(moment)));
            stock = key.first;
            sum = 0;
            rowNumber = 1;
            open = true;
        } else {
            ++rowNumber;
        }
        if (std::fabs(q) <= 1.4e-7 && v != 0) {
            // A value without a quantity: one unit out at no price, then one unit in at the value.
            items.Add({SecondsText(moment), "0", key.second, stock, std::to_string(rowNumber), "-1.00", "0.00"});
            ++rowNumber;
            q = 1;
        }
        const double price = q != 0 ? v / q : 0;
        sum += q * price;
        items.Add({SecondsText(moment), "0", key.second, stock, std::to_string(rowNumber), Number(q), Number(price)});
    }
    if (open) {
        writeHeader();
        std::string sql;
        FormatString(sql,
                     "INSERT INTO vendor (vendorcode,\"name\",address,city,postecode,phone_fax_telex,bank,bankcode,banknum,"
                     "taxcode,bulstatcode,tax,discount,creditlimit,groupcode,bill,paymethod) VALUES "
                     "(%s,%s,'','','','','','','','','',0,0,0,'','',1);",
                     Lit(vendorCode).c_str(), Lit("Инв.опис " + vendorCode).c_str());
        ctx.target->exec(sql);
    }
    headers.Flush();
    items.Flush();
    ctx.stockBalance.clear();
}

}  // namespace closing
