// What purchases and sales invoices share: the follow-ups of their headers, their additional
// header data and their item rows (ordinary, service, fixed-price, packaging), all set-based.
#include <cmath>

#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

void Importer::TradeFollowUps(const TradeUpdates& u, const std::string& remaps, const std::string& keys) {
    const std::string table = u.table;
    const std::string key = table + ".date = v.d AND " + table + "." + u.numberColumn + " = v.n AND " + table +
                            ".stockcode = v.st" + Ours(u.table);
    // The old invoice-type codes become the new code, its sub-type and the VAT date.
    if (!remaps.empty())
        Write("UPDATE " + table + " SET gentypeofinvoice=v.g,subgentype=v.s,vatdate=" + u.documentDate +
              " FROM (VALUES " + remaps + ") AS v(d,n,st,g,s) WHERE " + key + ";");
    // Then, seeing the new code, the sums in the document's currency.
    if (!keys.empty())
        Write("UPDATE " + table + " SET " + u.currencySet + " FROM (VALUES " + keys + ") AS v(d,n,st) WHERE " +
              u.currencyWhere + " AND " + key + ";");
}

void Importer::AdditionalDataStep(int step, int16_t tableId, const GoodsTables& g, const char* documentDate) {
    // Deal place and accountable person of the documents this run wrote: one UPDATE for the
    // step, the last record of a document winning as when they ran one by one.
    Step(step, tableId);
    std::string additional;
    ForEach(tableId, [&](Rec& r) {
        additional += (additional.empty() ? "" : ",") +
                      FormatString(m_sql, "(%ld,'%s'::timestamp,%s::text,%s::text,%s::text)", m_context.record,
                                   r.D("date"), r.Q(g.numberField), r.Q("dealPlace"), r.Q("MOL"));
    });
    if (additional.empty()) return;
    const std::string h = g.header;
    Write("UPDATE " + h + " SET dealplace=v.c4, mol=v.c5, dateofevent=" + documentDate +
          " FROM (SELECT DISTINCT ON (c2,c3) c2,c3,c4,c5 FROM (VALUES " + additional +
          ") AS w(c1,c2,c3,c4,c5) ORDER BY c2,c3,c1 DESC) AS v WHERE " + h + ".date=v.c2 AND " + h + "." +
          g.numberColumn + "=v.c3" + Ours(g.header) + ";");
}

void Importer::GoodsItemSteps(int firstStep, const GoodsTables& g, const std::function<void(Rec&)>& service) {
    std::string& sql = m_sql;
    const auto tuple = [&](Rec& r, long row, double quantity) {
        return FormatString(sql, "('%s',%s::text,%s::text,%s::text,%ld,%f,%f,%f,%f)", r.D("date"), r.Q(g.numberField),
                            r.Q("articleCode"), r.Q("stockCode"), row, quantity, r.Dbl(g.priceField), r.Dbl("vat"),
                            r.Dbl(g.nettoField));
    };

    Step(firstStep, g.items);
    {
        ItemRows rows(*this, g.itemTable, 9, ",FALSE", 0, false);
        ForEach(g.items, [&](Rec& r) { rows.Add(r.Q("articleCode"), tuple(r, r.L("rowNumber"), r.Dbl("quantity"))); });
        rows.Send();
    }

    Step(firstStep + 1, g.services);
    ForEach(g.services, service);

    Step(firstStep + 2, g.fixedPrices);
    const std::string fixedHead = std::string("INSERT INTO ") + g.itemTable + "FP VALUES ";
    ForEach(g.fixedPrices, [&](Rec& r) {
        WriteRow(fixedHead.c_str(), FormatString(sql, "('%s',%s,%s,%s,%ld,%f)", r.D("date"), r.Q(g.numberField),
                                                 r.Q("articleCode"), r.Q("stockCode"), r.L("rowNumber"),
                                                 r.Dbl("fixedPrice")));
    });

    // Packaging rows were stored with their numbers less N (and M) of their own document, the
    // returned ones with the magnitude of their quantity; they get both back, and their
    // document its packaging sums.
    for (int in = 0; in < 2; ++in) {
        const int16_t table = in ? g.packIn : g.packOut;
        Step(firstStep + 3 + in, table);
        ItemRows rows(*this, g.itemTable, 9, ",TRUE", in ? g.packInGuardType : 2, true);
        std::string sums;
        ForEach(table, [&](Rec& r) {
            const std::string doc = GoodsKey(r, g.numberField);
            const long row = r.L("rowNumber") + m_survey.packN[doc] + (in ? m_survey.packM[doc] : 0);
            const double quantity = in ? -std::fabs(r.Dbl("quantity")) : r.Dbl("quantity");
            rows.Add(r.Q("articleCode"), tuple(r, row, quantity));
            std::string sum;
            sums += (sums.empty() ? "" : ",") + FormatString(sum, "('%s'::timestamp,%s::text,%s::text,%f)", r.D("date"),
                                                             r.Q(g.numberField), r.Q("stockCode"),
                                                             quantity * r.Dbl(g.nettoField));
        });
        rows.Send();
        if (sums.empty()) continue;
        const std::string h = g.header, column = in ? "sumambin" : "sumambout";
        Write("UPDATE " + h + " SET " + column + " = " + h + "." + column + " + v.s FROM (SELECT d,n,st,SUM(x) AS s FROM (VALUES " +
              sums + ") AS w(d,n,st,x) GROUP BY d,n,st) AS v WHERE " + h + ".date = v.d AND " + h + "." + g.numberColumn +
              " = v.n AND " + h + ".stockcode = v.st" + Ours(g.header) + ";");
    }
}

}  // namespace protocol_accept
