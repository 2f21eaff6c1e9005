// Master data and set-up, the cash, bank and accounting rows dated after the closing day,
// and the opening balances of article stock, cash and bank accounts in currency.
#include "closing/closing_context.h"
#include "closing/row_copy.h"

#include "common/codepage.h"
#include "common/dates.h"
#include "common/format.h"

namespace closing {
namespace {

void Copy(pqxx::transaction_base& s, pqxx::transaction_base& t, const char* table, const std::string& cond) {
    CopyTableRows(s, t, table, cond.c_str());
}

void Title(ClosingStatus* status, const char* utf8) {
    if (status) status->SetStatusText(utf8);
}

void WriteArticleStock(pqxx::transaction_base& s, pqxx::transaction_base& t, const CSortedArray& qty) {
    for (uint32_t i = 1; i <= qty.GetCount(); ++i) {
        const ArticleStockQty& e = *static_cast<const ArticleStockQty*>(qty.ElementAt(i));
        const std::string article = PLit(e.article, kArticleCap), stock = PLit(e.stock, kCodeCap);
        const pqxx::result r =
            s.exec("SELECT * FROM articlestock WHERE articlecode=" + article + " AND stockcode=" + stock + ";");
        unsigned char bill[kBillCap] = {0}, place[kPlaceCap] = {0};
        double total = 0;
        if (!r.empty()) {
            ToPStr(r[0]["stockbill"], bill, kBillCap);
            ToPStr(r[0]["stockplace"], place, kPlaceCap);
            total = Num(r[0]["totalsum"]);
        }
        std::string sql;
        FormatString(sql,
                     "INSERT INTO articlestock (articlecode,stockcode,stockbill,quantity,totalsum,stockplace) VALUES "
                     "(%s,%s,%s,%f,%f,%s);",
                     article.c_str(), stock.c_str(), PLit(bill, kBillCap).c_str(), e.quantity, total,
                     PLit(place, kPlaceCap).c_str());
        t.exec(sql);
    }
}

// Takes q away from a key of a currency array; an absent key starts at -q with rate 0.
void Subtract(CSortedArray& array, const std::string& key, int cap, double q) {
    CurrencyBalance e{};
    Utf8ToPStr(key.c_str(), e.key, cap);
    uint32_t index = 0;
    if (array.Find(&e, index)) {
        static_cast<CurrencyBalance*>(array.ElementAt(index))->quantity -= q;
    } else {
        e.quantity = -q;
        array.InsertSorted(&e);
    }
}

}  // namespace

void CarryOverBalances(pqxx::transaction_base& s, pqxx::transaction_base& t, const SYSTEMTIME& closingDate,
                       CSortedArray& carriedEntries, CSortedArray& articleStockQty, CSortedArray& bankReceipts,
                       CSortedArray& bankPayments, ClosingStatus* status) {
    uint32_t closingSeconds = 0;
    DateRecToSeconds(closingDate, closingSeconds);
    std::string d;
    FormatDate(closingDate, "%Y-%m-%d 23:59:59", d);
    const std::string dLit = Lit(d);
    auto after = [&](const char* column) { return std::string(column) + ">" + dLit; };
    auto upTo = [&](const char* column) { return std::string(column) + "<=" + dLit; };

    if (!s.exec("SELECT 1 FROM information_schema.tables WHERE table_schema='public' AND table_name='rendv_db' LIMIT 1;")
             .empty())
        Copy(s, t, "rendv_db", "TRUE");
    for (const char* table : {"vendormol", "vendoradditionalinfo", "customermol", "customeradditionalinfo"})
        Copy(s, t, table, "TRUE");

    Title(status, "Артикули...");
    for (const char* table : {"article", "articlebills", "articlefp", "article_conform"}) Copy(s, t, table, "TRUE");
    WriteArticleStock(s, t, articleStockQty);

    Title(status, "Складове...");
    Copy(s, t, "stockinfo", "TRUE");
    for (const char* table : {"finishstock", "finishstockbill", "finisharticles", "finishstockarts"})
        Copy(s, t, table, after("datefinishing"));
    Copy(s, t, "nomenklcurrency", "TRUE");
    Copy(s, t, "valutatable", "TRUE");
    Copy(s, t, "comercialbankrate", after("currencydate"));
    Copy(s, t, "fixingrate", after("datecurrencyrate"));
    Copy(s, t, "cashiers", "TRUE");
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
    std::unique_ptr<CSortedArray> cash = NewArray(sizeof(CurrencyBalance), CompareCountedString);
    for (const auto& row : s.exec("SELECT * FROM beginsaldocashval ORDER BY codevaluta;"))
        MergeWeighted(*cash, Text(row["codevaluta"]).c_str(), kCurrencyCap, Num(row["valqty"]),
                      Num(row["currencycource"]));

    Title(status, "ПКО във вал.");
    Copy(s, t, "pkovaluta", after("date"));
    for (const auto& row : s.exec("SELECT * FROM pkovaluta WHERE " + upTo("date") + " ORDER BY date;"))
        MergeWeighted(*cash, Text(row["codevaluta"]).c_str(), kCurrencyCap, Num(row["currencysum"]),
                      Num(row["currencycource"]));

    Title(status, "РКО във вал.");
    Copy(s, t, "rkovaluta", after("date"));
    for (const auto& row : s.exec("SELECT * FROM rkovaluta WHERE " + upTo("date") + " ORDER BY date;"))
        Subtract(*cash, Text(row["codevaluta"]), kCurrencyCap, Num(row["sumval"]));
    for (uint32_t i = 1; i <= cash->GetCount(); ++i) {
        const CurrencyBalance& e = *static_cast<const CurrencyBalance*>(cash->ElementAt(i));
        std::string sql;
        FormatString(sql, "INSERT INTO beginsaldocashval (codevaluta,valqty,currencycource) VALUES (%s,%f,%f);",
                     PLit(e.key, kCurrencyCap).c_str(), e.quantity, e.rate);
        t.exec(sql);
    }
    cash.reset();

    Title(status, "Др.вал.постъпл.");
    Copy(s, t, "otherincomesval", after("dateofdoc"));
    for (const auto& row : s.exec("SELECT * FROM otherincomesval WHERE " + upTo("dateofdoc") + " ORDER BY dateofdoc;"))
        MergeWeighted(bankReceipts, Text(row["banknumber"]).c_str(), kBankCap, Num(row["valqty"]), Num(row["rate"]));

    Title(status, "Др.вал.плащ.");
    Copy(s, t, "otheroutcomesval", after("dateofdoc"));
    for (const auto& row :
         s.exec("SELECT * FROM otheroutcomesval WHERE " + upTo("dateofdoc") + " ORDER BY dateofdoc;")) {
        CurrencyBalance e{};
        Utf8ToPStr(Text(row["banknumber"]).c_str(), e.key, kBankCap);
        uint32_t index = 0;
        if (bankPayments.Find(&e, index)) {
            static_cast<CurrencyBalance*>(bankPayments.ElementAt(index))->quantity += Num(row["valqty"]);
        } else {
            e.quantity = Num(row["valqty"]);
            bankPayments.InsertSorted(&e);
        }
    }
    for (const auto& row : s.exec("SELECT * FROM beginsaldobankval ORDER BY banknumber;"))
        MergeWeighted(bankReceipts, Text(row["banknumber"]).c_str(), kBankCap, Num(row["valqty"]),
                      Num(row["finalrate"]));
    for (uint32_t i = 1; i <= bankPayments.GetCount(); ++i) {
        const CurrencyBalance& pay = *static_cast<const CurrencyBalance*>(bankPayments.ElementAt(i));
        uint32_t index = 0;
        if (bankReceipts.Find(&pay, index)) {
            static_cast<CurrencyBalance*>(bankReceipts.ElementAt(index))->quantity -= pay.quantity;
        } else {
            CurrencyBalance e = pay;
            e.quantity = -pay.quantity;
            bankReceipts.InsertSorted(&e);
        }
    }
    for (uint32_t i = 1; i <= bankReceipts.GetCount(); ++i) {
        const CurrencyBalance& e = *static_cast<const CurrencyBalance*>(bankReceipts.ElementAt(i));
        std::string sql;
        FormatString(sql, "INSERT INTO beginsaldobankval (banknumber,valqty,finalrate) VALUES (%s,%f,%f);",
                     PLit(e.key, kBankCap).c_str(), e.quantity, e.rate);
        t.exec(sql);
    }
    Copy(s, t, "finishcurrency", after("date"));
    Copy(s, t, "finishbankcurrency", after("date"));

    Title(status, "Сч.статии...");
    Copy(s, t, "topbill", "TRUE");
    Copy(s, t, "topbillanalytic", "TRUE");
    WriteAccountBalances(s, t, d, closingSeconds, carriedEntries);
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
    Copy(s, t, "transact", "TRUE");
}

}  // namespace closing
