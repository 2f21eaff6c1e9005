#include "protocol_create/stock_moves.h"

#include "common/format.h"
#include "protocol_create/export_common.h"

std::string StockMoveKey(const std::string& articlecode, const std::string& stockcode) {
    std::string key;
    FormatString(key, "%s~%s", articlecode.c_str(), stockcode.c_str());
    return key;
}

void SeedArticleStock(ArticleStockMoveMap& map, const std::string& articlecode, const std::string& stockcode,
                      const std::string& stockbill, const std::string& stockplace) {
    auto& slot = map[StockMoveKey(articlecode, stockcode)];
    if (slot) return;
    slot = std::make_unique<ArticleStockMove>();
    slot->articlecode = articlecode;
    slot->stockcode = stockcode;
    slot->stockbill = stockbill;
    slot->stockplace = stockplace;
}

void RecordStockMove(ArticleStockMoveMap& map, const std::string& articlecode, const std::string& stockcode,
                     double q) {
    auto& slot = map[StockMoveKey(articlecode, stockcode)];
    if (!slot) {
        slot = std::make_unique<ArticleStockMove>();
        slot->articlecode = articlecode;
        slot->stockcode = stockcode;
    }
    slot->quantity += q;
}

void ExportArticleStockMoves(pqxx::transaction_base&, ArticleStockMoveMap& map, CFile* file) {
    if (map.empty()) return;
    TableWriter t(*file, 7105);
    CRecord& r = t.Rec();
    for (auto& [key, move] : map) {
        if (!move) continue;
        r.Clear();
        r.SetTextUtf8("articleCode", move->articlecode);
        r.SetTextUtf8("stockCode", move->stockcode);
        r.SetTextUtf8("stockBill", move->stockbill);
        r.SetDouble("quantity", move->quantity);
        r.SetDouble("totalSum", move->totalSum);
        r.SetTextUtf8("stockPlace", move->stockplace);
        t.Write();
        move.reset();
    }
    t.Close();
}
