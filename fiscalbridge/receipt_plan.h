// The lines stage 12 prints for a request, worked out before anything reaches the printer,
// and the check that every amount among them reaches it as it stands.
#pragma once
#include <string>
#include <vector>

#include "fiscalbridge/bridge_request.h"

// Names the bridge itself prints, in Windows-1251.
extern const std::string kSalesLineName;       // ПРОДАЖБИ
extern const std::string kCorrectionLineName;  // Корекция ст.

// The largest amount of a sale line or of a receipt (the sale command's price limit), in cents.
constexpr long long kMaxAmountCents = 9999999900LL;

struct ReceiptStep {
    enum class Kind { kText, kSale, kDiscount };
    Kind kind = Kind::kSale;
    const std::string* text = nullptr;  // the sale line's name, or the item text holding the
    std::size_t textPos = 0;            // free-text line at textPos, textLen characters long
    std::size_t textLen = std::string::npos;
    long long priceCents = 0;           // sale: unit price (positive), in cents
    long long quantityMilli = 0;        // sale: quantity (positive), in thousandths
    int priceDecimals = 0;              // the decimal places the request gave them
    int quantityDecimals = 0;
    // sale: the line's amount as the printer works it out (price x quantity in exact decimal,
    // rounded half-up to the cent); discount: the amount (negative)
    long long cents = 0;
    int field = 20;                     // the request field the step comes from (3 or 20)
};

// The text a step prints (a sale line's name or a free-text line).
std::string StepText(const ReceiptStep& step);

// price x quantity in cents, rounded half-up as the printer rounds; held at kMaxDecimalUnits.
long long LineCents(long long priceCents, long long quantityMilli);

// The steps in order: for a line list, its qualifying lines and then a correction line, one
// sale line at the total, or a discount; otherwise the free-text lines and one sale line.
// The steps point into the request, which must outlive them.
std::vector<ReceiptStep> PlanReceiptLines(const BridgeRequest& request);

// The request field (3 the total, 20 the item list) of the first amount that the printer's
// fields cannot carry to the cent or its ranges refuse; -1 when every one fits.
int CheckReceiptAmounts(const BridgeRequest& request, const std::vector<ReceiptStep>& steps);
