// What purchases and sales invoices share: the follow-ups of their headers, their additional
// header data and their item rows (ordinary, service, fixed-price, packaging), all set-based.
#include <algorithm>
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

void Importer::WriteHeaderRow(const char* insertHead, const char* table, const std::string& head, size_t headColumns,
                              std::vector<std::pair<std::string, std::string>> tail, const std::vector<std::string>& key,
                              unsigned columns) {
    const protocol_columns::Table* listed = protocol_columns::FindTable(table);
    const auto catalog = m_catalog.find(table);
    // The columns by name, as the positional INSERT fills them.
    bool named = listed && catalog != m_catalog.end() && catalog->second.size() >= headColumns + tail.size();
    for (size_t i = 0; named && i < tail.size(); ++i) named = catalog->second[headColumns + i].first == tail[i].first;
    std::vector<std::pair<size_t, std::string>> taken;
    if (named) TakeExtraValues(*listed, key, columns, taken);
    std::string row = head;
    if (taken.empty()) {
        for (const auto& c : tail) row += "," + c.second;
        WriteRow(insertHead, row + ")");
        return;
    }
    for (auto& t : taken) {
        const std::string name = listed->columns[t.first].name;
        auto at = std::find_if(tail.begin(), tail.end(), [&](const auto& c) { return c.first == name; });
        if (at != tail.end())
            at->second = std::move(t.second);
        else
            tail.emplace_back(name, std::move(t.second));
    }
    std::string list = "INSERT INTO " + std::string(table) + " (";
    for (size_t i = 0; i < headColumns; ++i) list += (i ? "," : "") + catalog->second[i].first;
    for (const auto& c : tail) {
        list += "," + c.first;
        row += "," + c.second;
    }
    WriteRow((list + ") VALUES ").c_str(), row + ")");
}

void Importer::ReadAdditionalData(int16_t tableId, const GoodsTables& g) {
    m_additional.clear();
    m_additionalRead = !m_oneByOne;
    if (!m_additionalRead) return;
    CRecordTable table(m_file, tableId, TableAccess::kReadOnly);
    Rec r(table.GetRecordLayout());
    table.Rewind();
    while (table.ReadNext(r.Data())) {
        r.Reset();
        m_additional[std::string(r.D("date")) + '\x1f' + r.U(g.numberField)] = {r.Q("dealPlace"), r.Q("MOL")};
    }
}

const std::pair<std::string, std::string>* Importer::AdditionalData(Rec& r, const char* numberField) const {
    const auto found = m_additional.find(std::string(r.D("date")) + '\x1f' + r.U(numberField));
    return found == m_additional.end() ? nullptr : &found->second;
}

void Importer::AdditionalDataStep(int step, int16_t tableId, const GoodsTables& g, const char* documentDate) {
    // Deal place and accountable person of the documents this run wrote: one UPDATE for the
    // step, the last record of a document winning as when they ran one by one.
    Step(step, tableId);
    if (m_additionalRead) {
        // The headers took them as they were inserted: the UPDATE would match each header of
        // that date and number, all inserted by this run, and give them the record's deal place
        // and person and their own document date as event date, as their INSERT did.
        m_additionalRead = false;
        m_additional.clear();
        // Read as before all the same: a file that lacks the table gains it empty, as with
        // every table the steps read.
        ForEach(tableId, [](Rec&) {});
        return;
    }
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

    // A row's key as the extra-column records name it; the fields looked up once per table.
    int16_t keyTable = 0;
    int fDate = 0, fNumber = 0, fStock = 0, fArticle = 0;
    const auto itemKey = [&](Rec& r, long row) {
        if (keyTable != m_context.table) {
            keyTable = m_context.table;
            fDate = r.F("date"), fNumber = r.F(g.numberField), fStock = r.F("stockCode"), fArticle = r.F("articleCode");
        }
        return std::vector<std::string>{r.D(fDate), r.U(fNumber), r.U(fStock), r.U(fArticle), std::to_string(row)};
    };

    Step(firstStep, g.items);
    {
        ItemRows rows(*this, g.itemTable, 9, ",FALSE", 0, false);
        ForEach(g.items, [&](Rec& r) {
            rows.Add(r.Q("articleCode"), tuple(r, r.L("rowNumber"), r.Dbl("quantity")), itemKey(r, r.L("rowNumber")));
        });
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
            rows.Add(r.Q("articleCode"), tuple(r, row, quantity), itemKey(r, row));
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
