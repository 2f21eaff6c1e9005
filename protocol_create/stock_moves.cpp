/*
 * Adds up signed quantities per article and stock while documents are exported, then writes one
 * table 7105 record for each pair. SeedArticleStock and RecordStockMove fill the caller's map, and
 * ExportArticleStockMoves writes it out, so it has to run after the last document. The global
 * export context, when there is one, supplies the document each entry is charged to.
 */
#include "protocol_create/stock_moves.h"

#include "common/format.h"
#include "protocol_create/export_common.h"

namespace {
// Without a protocol write in progress there is no context, and the origin falls back to 0.
size_t CurrentDocument() { return g_pExportContext ? g_pExportContext->currentDoc : 0; }
}  // namespace

void SeedArticleStock(ArticleStockMoveMap& map, const std::string& articlecode, const std::string& stockcode,
                      const std::string& stockbill, const std::string& stockplace) {
    auto& slot = map[StockMoveKey(articlecode, stockcode)];
    // Whoever makes the entry first fixes its bill and place: seeding after RecordStockMove leaves
    // both empty.
    if (slot) return;
    slot = std::make_unique<ArticleStockMove>();
    slot->origin = CurrentDocument();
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
        slot->origin = CurrentDocument();
        slot->articlecode = articlecode;
        slot->stockcode = stockcode;
    }
    // Moves of 5 and -8 leave -3 in the entry.
    slot->quantity += q;
}

void ExportArticleStockMoves(pqxx::transaction_base&, ArticleStockMoveMap& map, CFile* file) {
    if (map.empty()) return;
    TableWriter t(*file, 7105);
    CRecord& r = t.Rec();
    ExportContext* ctx = g_pExportContext;
    for (auto& [key, move] : map) {
        if (!move) continue;
        r.Clear();
        r.SetTextUtf8("articleCode", move->articlecode);
        r.SetTextUtf8("stockCode", move->stockcode);
        r.SetTextUtf8("stockBill", move->stockbill);
        r.SetDouble("quantity", move->quantity);
        r.SetDouble("totalSum", move->totalSum);
        r.SetTextUtf8("stockPlace", move->stockplace);
        if (ctx && ctx->checkKeys) {
            // Points the context back at the document that made the entry, since the document loop
            // has already ended.
            ctx->currentDoc = move->origin;
            struct Text {
                const char* field;
                const char* column;
                const std::string& value;
                bool code;
            };
            for (const Text& f : {Text{"articleCode", "articlecode", move->articlecode, true},
                                  Text{"stockCode", "stockcode", move->stockcode, true},
                                  Text{"stockBill", "stockbill", move->stockbill, false},
                                  Text{"stockPlace", "stockplace", move->stockplace, false}}) {
                CheckText("articlestock", f.column, f.value,
                          static_cast<size_t>(r.Layout().Field(r.Field(f.field)).size) - 1, f.code);
            }
        }
        t.Write();
        // Frees the entry but keeps its key, so a later pass skips the slot.
        move.reset();
    }
    t.Close();
}
