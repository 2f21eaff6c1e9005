// The stock totals that the document phases gather and the opening stock uses.
#pragma once
#include "closing/closing_context.h"

// typeofstockitem as every query reads it: a row that holds NULL is the schema's default, 0 (goods),
// so it is neither left out of the stock nor counted on one side only. A literal, so that it
// joins the queries' texts.
#define CLOSING_ITEM_TYPE "COALESCE(typeofstockitem,0)"

namespace closing {

// in(stock, article) += q at p; out(...) the same on the issuing side.
void AddStockIn(ClosingContext& ctx, const std::string& stock, const std::string& article, double q, double p);
void AddStockOut(ClosingContext& ctx, const std::string& stock, const std::string& article, double q, double p);
// qty(article, stock) += q.
void AddQuantity(ClosingContext& ctx, const std::string& article, const std::string& stock, double q);

}  // namespace closing
