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
};

// Key "article~stock", ordered as byte strings. A slot is null once its entry is written.
using ArticleStockMoveMap = std::map<std::string, std::unique_ptr<ArticleStockMove>>;

std::string StockMoveKey(const std::string& articlecode, const std::string& stockcode);
// Adds an entry with quantity 0 when the key is absent; an existing entry stays as it is.
void SeedArticleStock(ArticleStockMoveMap& map, const std::string& articlecode, const std::string& stockcode,
                      const std::string& stockbill, const std::string& stockplace);
// Adds q (negative for stock leaving) to the entry, creating it with empty bill and place.
void RecordStockMove(ArticleStockMoveMap& map, const std::string& articlecode, const std::string& stockcode,
                     double q);
// Writes and empties the map; an empty map creates no table. The transaction is not used.
void ExportArticleStockMoves(pqxx::transaction_base& tx, ArticleStockMoveMap& map, CFile* file);
