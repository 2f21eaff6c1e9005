// Net stock change per article and stock that the documents of one protocol cause, written at
// the end of the protocol as the article-stock records (table 7105).
#pragma once
#include "platform/win/file.h"

#include <pqxx/pqxx>

#include <map>
#include <memory>
#include <string>

class ArticleStockMove {
public:
    virtual ~ArticleStockMove() = default;
    std::string articlecode;  // UTF-8, as the database gives them
    std::string stockcode;
    std::string stockbill;  // empty unless the entry came from an articlestock row
    std::string stockplace;
    double quantity = 0;  // accumulated signed quantity
    double totalSum = 0;  // always 0 here
    size_t origin = 0;    // place in the chosen list of the document that made the entry
};

// Keyed by the pair (article, stock), each ordered as byte strings: a pair of texts, not one
// text joined by a separator that the codes themselves may hold. A slot is null once its
// entry is written.
using StockMoveKey = std::pair<std::string, std::string>;
using ArticleStockMoveMap = std::map<StockMoveKey, std::unique_ptr<ArticleStockMove>>;
// Adds an entry with quantity 0 when the key is absent; an existing entry stays as it is.
void SeedArticleStock(ArticleStockMoveMap& map, const std::string& articlecode, const std::string& stockcode,
                      const std::string& stockbill, const std::string& stockplace);
// Adds q (negative for stock leaving) to the entry, creating it with empty bill and place.
void RecordStockMove(ArticleStockMoveMap& map, const std::string& articlecode, const std::string& stockcode,
                     double q);
// Writes and empties the map; an empty map creates no table. The transaction is not used.
// Inside a protocol write each record is checked like a document's (its codes whole, one
// record per key); a problem is named after the document that made the entry.
void ExportArticleStockMoves(pqxx::transaction_base& tx, ArticleStockMoveMap& map, CFile* file);
