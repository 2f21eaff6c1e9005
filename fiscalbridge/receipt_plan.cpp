/*
 * Turns a parsed request into the ordered steps of a receipt, then tests whether their amounts fit
 * the printer's fields. Planning does no range checks itself, so its steps should go through
 * CheckReceiptAmounts before they are printed. Amounts stay integers throughout, cents for money
 * and thousandths for quantity, which lets the lines be compared with the total exactly. Text is
 * held as pointers into the request or the two constant names and is copied out only by StepText.
 */
#include "fiscalbridge/receipt_plan.h"

#include <cmath>

#include "fiscalbridge/ofp_text.h"

const std::string kSalesLineName = "\317\320\316\304\300\306\301\310";
const std::string kCorrectionLineName = "\312\356\360\345\352\366\350\377 \361\362.";

namespace {

constexpr long long kMaxPriceCents = 9999999900LL;      // the sale command's price range
constexpr long long kMaxQuantityMilli = 999999999LL;    // and its quantity range
constexpr long long kMinDiscountCents = -99999999900LL; // the discount command's amount range

// One piece at the full price: a quantity of 1000 thousandths makes the line amount equal the
// price, so no rounding is involved.
ReceiptStep Sale(const std::string* name, long long priceCents, int priceDecimals, int field) {
    ReceiptStep s;
    s.text = name;
    s.priceCents = priceCents;
    s.priceDecimals = priceDecimals;
    s.quantityMilli = 1000;
    s.cents = priceCents;
    s.field = field;
    return s;
}

}  // namespace

long long LineCents(long long priceCents, long long quantityMilli) {
    // Integers of cents and thousandths: 0.35 x 1.50 is 0.525 and so 0.53, never the
    // 0.52 that binary floating point gives.
    using Wide = unsigned __int128;
    // At the printer's limits the product is near 10^19, beyond a signed 64-bit integer. Both
    // arguments must be non-negative, since the cast would turn a negative one into a huge value.
    const Wide product = static_cast<Wide>(priceCents) * static_cast<Wide>(quantityMilli);
    // For 0.35 x 1.50: 35 x 1500 = 52500, plus 500 is 53000, giving 53 cents.
    const Wide cents = (product + 500) / 1000;
    return cents > static_cast<Wide>(kMaxDecimalUnits) ? kMaxDecimalUnits : static_cast<long long>(cents);
}

// The default position and length yield the whole string; a discount has no text and yields an
// empty one.
std::string StepText(const ReceiptStep& step) {
    return step.text ? step.text->substr(step.textPos, step.textLen) : std::string();
}

std::vector<ReceiptStep> PlanReceiptLines(const BridgeRequest& r) {
    std::vector<ReceiptStep> steps;
    const long long totalCents = r.totalCents;
    if (!r.lineList) {
        const std::string& text = r.itemText;
        if (text.size() > 1) {
            // Each line that ends in LF, without it; a last line without LF is not printed.
            std::size_t pos = 0;
            for (std::size_t lf; (lf = text.find('\n', pos)) != std::string::npos; pos = lf + 1) {
                ReceiptStep s;
                s.kind = ReceiptStep::Kind::kText;
                s.text = &text;
                s.textPos = pos;
                s.textLen = lf - pos;
                steps.push_back(s);
            }
        }
        const std::string* name = r.itemName.size() > 1 ? &r.itemName : &kSalesLineName;
        steps.push_back(Sale(name, totalCents, r.totalDecimals, 3));
        return steps;
    }

    long long remainder = totalCents;
    steps.reserve(r.saleLines.size() + 1);
    for (const SaleLine& line : r.saleLines) {
        // The sign of the total decides which lines count. Skipped lines are not lost from the
        // sum: their amount stays in the remainder settled below.
        const bool sale = r.totalAmount >= 0 && line.price > 0 && line.quantity > 0;
        const bool refund = r.totalAmount < 0 && line.price > 0 && line.quantity < 0;
        if (!sale && !refund) continue;
        ReceiptStep s;
        s.text = &line.name;
        s.priceCents = std::llabs(line.priceCents);
        s.quantityMilli = std::llabs(line.quantityMilli);
        s.priceDecimals = line.priceDecimals;
        s.quantityDecimals = line.quantityDecimals;
        s.cents = LineCents(s.priceCents, s.quantityMilli);
        steps.push_back(s);
        remainder -= s.cents;
    }
    if (remainder == 0) return steps;
    // With a total of 1000 cents, lines worth 700 leave 300 for a correction sale, and lines worth
    // 1200 leave -200 as a discount.
    if (remainder == totalCents) {
        steps.push_back(Sale(&kSalesLineName, totalCents, r.totalDecimals, 3));
    } else if (remainder > 0) {
        steps.push_back(Sale(&kCorrectionLineName, remainder, 2, 20));
    } else {
        ReceiptStep s;
        s.kind = ReceiptStep::Kind::kDiscount;
        s.cents = remainder;
        steps.push_back(s);
    }
    return steps;
}

int CheckReceiptAmounts(const BridgeRequest& r, const std::vector<ReceiptStep>& steps) {
    const long long totalCents = r.totalCents;
    if (r.totalDecimals > 2 || !AmountFieldExact(totalCents, 2) || totalCents > kMaxAmountCents) return 3;
    long long sum = 0;
    for (const ReceiptStep& s : steps) {
        switch (s.kind) {
        case ReceiptStep::Kind::kText:
            break;
        case ReceiptStep::Kind::kSale: {
            if (s.priceDecimals > 2 || s.priceCents > kMaxPriceCents || !AmountFieldExact(s.priceCents, 2))
                return s.field;
            if (s.quantityDecimals > 3 || s.quantityMilli > kMaxQuantityMilli || !AmountFieldExact(s.quantityMilli, 3))
                return s.field;
            // Discounts are not taken off this sum, so sales above the limit are refused even when
            // a later discount would bring the receipt back under it.
            sum += s.cents;
            if (s.cents > kMaxAmountCents || sum > kMaxAmountCents) return s.field;
            break;
        }
        case ReceiptStep::Kind::kDiscount:
            if (s.cents < kMinDiscountCents || !AmountFieldExact(s.cents, 2)) return s.field;
            break;
        }
    }
    return -1;
}
