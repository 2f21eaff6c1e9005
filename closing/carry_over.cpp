// Master data and set-up, the cash, bank and accounting rows dated after the closing day,
// and the opening balances of article stock, cash and bank accounts in currency.
#include "closing/closing_context.h"
#include "closing/row_copy.h"

#include "common/format.h"

namespace closing {
namespace {

// A condition of "TRUE" takes the whole table. The table keeps its name in the new database, so
// both sides must have it.
void Copy(pqxx::transaction_base& s, pqxx::transaction_base& t, const char* table, const std::string& cond) {
    CopyTableRows(s, t, table, cond.c_str());
}

// A null status is allowed: the closing then runs without reporting its progress.
void Title(ClosingStatus* status, const char* utf8) {
    if (status) status->SetStatusText(utf8);
}

// One row per (article, stock) the documents name; bill, place and total sum from the old row
// where there is one. The old rows are read in one query.
void WriteArticleStock(pqxx::transaction_base& s, pqxx::transaction_base& t,
                       const std::map<std::pair<std::string, std::string>, double>& qty) {
    struct Old {
        std::string bill, place;
        double total = 0;
    };
    // Keyed (article, stock), the same order as the keys of qty, so the lookup below matches.
    // ctx.stockBalance uses the opposite order. If two old rows share a key, the one read last
    // wins.
    std::map<std::pair<std::string, std::string>, Old> old;
    for (const auto& row : s.exec("SELECT articlecode,stockcode,stockbill,totalsum,stockplace FROM articlestock;"))
        old[{Text(row["articlecode"]), Text(row["stockcode"])}] =
            Old{Text(row["stockbill"]), Text(row["stockplace"]), Num(row["totalsum"])};
    RowWriter out(t, "articlestock", {"articlecode", "stockcode", "stockbill", "quantity", "totalsum", "stockplace"});
    // The loop runs over qty, not over the old rows, so an old pair that qty lacks gets no row in
    // the new table.
    for (const auto& [key, quantity] : qty) {
        auto found = old.find(key);
        // A pair without an old row gets empty bill and place texts and a total of 0; its quantity
        // is still written.
        const Old o = found == old.end() ? Old{} : found->second;
        out.Add({key.first, key.second, o.bill, Fixed(quantity), Fixed(o.total), o.place});
    }
    // RowWriter drops unflushed rows when it is destroyed, so without this call the last batch
    // would be lost.
    out.Flush();
}

// columns must name exactly three columns in the order key, quantity, rate, because each row is
// added in that order. Zero and negative balances are written as well.
void WriteBalances(pqxx::transaction_base& t, const char* table, const std::vector<const char*>& columns,
                   const CurrencyBalances& balances) {
    RowWriter out(t, table, columns);
    for (const auto& [key, e] : balances) out.Add({key, Fixed(e.quantity), Fixed(e.rate)});
    out.Flush();
}

}  // namespace

// Everything up to the closing moment is closed in the new database too: a stock closing at
// that moment, number "0", without rows of its own (the stock opens as the inventory receipts
// one second later). Every closed-period check reads the latest stock closing.
void CarryClosedPeriod(ClosingContext& ctx) {
    ctx.target->exec("INSERT INTO finishstock (datefinishing,finishnumber) VALUES (" + Lit(ctx.closingText) +
                     ",'0');");
}

void CarryOverBalances(ClosingContext& ctx) {
    pqxx::transaction_base& s = *ctx.source;
    pqxx::transaction_base& t = *ctx.target;
    ClosingStatus* status = ctx.status;
    // Together the two conditions split a table at the closing moment. With a closing at
    // 2023-12-31 23:59:59, a row dated 2024-01-01 00:00:00 is copied, while one dated 23:59:59
    // only goes into a balance. Undated rows fall on the balance side, since comparing NULL with >
    // never holds.
    auto after = [&](const char* column) { return ctx.After(column); };
    auto upTo = [&](const char* column) { return ctx.UpTo(column); };

    // The table is optional in the old database. Selecting from a missing table would raise an
    // error and abort the whole source transaction, so its existence is asked first.
    if (!s.exec("SELECT 1 FROM information_schema.tables WHERE table_schema='public' AND table_name='rendv_db' LIMIT 1;")
             .empty())
        Copy(s, t, "rendv_db", "TRUE");
    for (const char* table : {"vendormol", "vendoradditionalinfo", "customermol", "customeradditionalinfo"})
        Copy(s, t, table, "TRUE");

    Title(status, "Артикули...");
    for (const char* table : {"article", "articlebills", "articlefp", "article_conform"}) Copy(s, t, table, "TRUE");
    WriteArticleStock(s, t, ctx.articleStockQty);

    Title(status, "Складове...");
    Copy(s, t, "stockinfo", "TRUE");
    for (const char* table : {"finishstock", "finishstockbill", "finisharticles", "finishstockarts"})
        Copy(s, t, table, after("datefinishing"));
    // The copy above takes only closings later than the closing moment, so this row does not
    // repeat a copied one.
    CarryClosedPeriod(ctx);
    Copy(s, t, "nomenklcurrency", "TRUE");
    Copy(s, t, "valutatable", "TRUE");
    Copy(s, t, "comercialbankrate", after("currencydate"));
    Copy(s, t, "fixingrate", after("datecurrencyrate"));
    Copy(s, t, "cashiers", "TRUE");
    // The limit follows the server clock, not the closing day. A run in March 2024 truncates to
    // 2024-01-01 and keeps sales that start after 2023-01-01 00:00; the history below goes back
    // only to 2023-12-01.
    Copy(s, t, "naredba_sells", "sell_start>(date_trunc('year', CURRENT_TIMESTAMP) - interval '1 year')");
    Copy(s, t, "naredba_rcp", "rcp_date>(date_trunc('year', CURRENT_TIMESTAMP) - interval '1 year')");
    Copy(s, t, "naredba_hist", "accesstime>(date_trunc('year', CURRENT_TIMESTAMP) - interval '1 month')");
    Copy(s, t, "naredba_prefs", "TRUE");

    Title(status, "ПКО в ЛВ.");
    Copy(s, t, "pkoleva", after("date"));
    Copy(s, t, "pkolevabanknotes", after("date"));

    Title(status, "РКО в ЛВ.");
    Copy(s, t, "rkoleva", after("date"));
    Copy(s, t, "rkolevabanknotes", after("date"));
    // Starts from the previous opening balance, so the new one continues it instead of counting
    // only this period's documents.
    CurrencyBalances cash;
    for (const auto& row : s.exec("SELECT * FROM beginsaldocashval ORDER BY codevaluta;"))
        MergeWeighted(cash, Text(row["codevaluta"]), Num(row["valqty"]), Num(row["currencycource"]));

    Title(status, "ПКО във вал.");
    Copy(s, t, "pkovaluta", after("date"));
    // Receipts change the average rate: 100 at 1.90 and 100 at 2.00 give 200 at 1.95.
    for (const auto& row : s.exec("SELECT * FROM pkovaluta WHERE " + upTo("date") + " ORDER BY date;"))
        MergeWeighted(cash, Text(row["codevaluta"]), Num(row["currencysum"]), Num(row["currencycource"]));

    Title(status, "РКО във вал.");
    Copy(s, t, "rkovaluta", after("date"));
    // Payments lower the quantity and leave the rate alone: 200 at 1.95 less 50 stays at 1.95.
    // They are taken off after all receipts are merged, so they do not shift the weights of the
    // average.
    for (const auto& row : s.exec("SELECT * FROM rkovaluta WHERE " + upTo("date") + " ORDER BY date;"))
        cash[Text(row["codevaluta"])].quantity -= Num(row["sumval"]);  // a new currency starts at rate 0
    WriteBalances(t, "beginsaldocashval", {"codevaluta", "valqty", "currencycource"}, cash);

    Title(status, "Др.вал.постъпл.");
    Copy(s, t, "otherincomesval", after("dateofdoc"));
    // A reference, so the amounts below are added to whatever ctx.bankReceipts already holds.
    CurrencyBalances& receipts = ctx.bankReceipts;
    for (const auto& row : s.exec("SELECT * FROM otherincomesval WHERE " + upTo("dateofdoc") + " ORDER BY dateofdoc;"))
        MergeWeighted(receipts, Text(row["banknumber"]), Num(row["valqty"]), Num(row["rate"]));

    Title(status, "Др.вал.плащ.");
    Copy(s, t, "otheroutcomesval", after("dateofdoc"));
    for (const auto& row :
         s.exec("SELECT * FROM otheroutcomesval WHERE " + upTo("dateofdoc") + " ORDER BY dateofdoc;"))
        ctx.bankPayments[Text(row["banknumber"])].quantity += Num(row["valqty"]);
    // The old opening balance counts as one more receipt. It must be merged before payments are
    // subtracted, or an account with only an opening balance would not be found below.
    for (const auto& row : s.exec("SELECT * FROM beginsaldobankval ORDER BY banknumber;"))
        MergeWeighted(receipts, Text(row["banknumber"]), Num(row["valqty"]), Num(row["finalrate"]));
    // Receipts of 500 at 1.80 and payments of 200 leave 300 at 1.80. An account with payments only
    // opens at -200 with the rate kept in bankPayments.
    for (const auto& [bank, pay] : ctx.bankPayments) {
        auto found = receipts.find(bank);
        if (found != receipts.end())
            found->second.quantity -= pay.quantity;
        else
            receipts[bank] = CurrencyBalance{-pay.quantity, pay.rate};
    }
    WriteBalances(t, "beginsaldobankval", {"banknumber", "valqty", "finalrate"}, receipts);
    Copy(s, t, "finishcurrency", after("date"));
    Copy(s, t, "finishbankcurrency", after("date"));

    Title(status, "Сч.статии...");
    Copy(s, t, "topbill", "TRUE");
    Copy(s, t, "topbillanalytic", "TRUE");
    WriteAccountBalances(s, t, ctx.closingText);
    // Entries up to the closing moment are not copied; the accounts open with the entry written
    // above, whose 1904 date puts it before these.
    for (const char* table : {"hron", "items", "analyticlong", "analyticdouble", "analyticstring"})
        Copy(s, t, table, after("date"));

    Title(status, "Сч.партиди...");
    Copy(s, t, "partida", "TRUE");
    Copy(s, t, "addfield", "TRUE");

    Title(status, "Сч.операции...");
    for (const char* table : {"macros", "macrosanalyticlong", "macrosanalyticdouble", "macrosanalyticstring",
                              "balancename", "balancebills", "section", "groupofbills", "periods", "options",
                              "beginnumbers", "begintransnumber", "company"})
        Copy(s, t, table, "TRUE");

    Title(status, "Администратор ...");
    for (const char* table : {"users", "menus", "enableusercmd", "user_menus"}) Copy(s, t, table, "TRUE");

    Title(status, "Макети на счетоводни операции ...");
    Copy(s, t, "grouptransact", "TRUE");
    // Nothing is committed in this function. ClosePeriod commits the target only after all phases
    // return, and an exception from any statement here makes it drop the new database.
    Copy(s, t, "transact", "TRUE");
}

}  // namespace closing
