#include "fiscalbridge/receipt_plan.h"

#include <cmath>

#include "fiscalbridge/ofp_text.h"

const std::string kSalesLineName = "\317\320\316\304\300\306\301\310";
const std::string kCorrectionLineName = "\312\356\360\345\352\366\350\377 \361\362.";

namespace {

constexpr double kMaxPrice = 99999999.0;       // the sale command's price range
constexpr double kMaxQuantity = 999999.999;    // and its quantity range
constexpr double kMinDiscount = -999999999.0;  // the discount command's amount range

// RoundHalfUp(x * 100), kept within what the checks compare, as whole cents.
long long Cents(double x) {
    double c = RoundHalfUp(x * 100);
    return c > 1e15 ? static_cast<long long>(1e15) : static_cast<long long>(c);
}

ReceiptStep Sale(const std::string* name, double price, int priceDecimals, long long cents, int field) {
    ReceiptStep s;
    s.text = name;
    s.price = price;
    s.priceDecimals = priceDecimals;
    s.quantity = 1.0;
    s.cents = cents;
    s.field = field;
    return s;
}

}  // namespace

std::string StepText(const ReceiptStep& step) {
    return step.text ? step.text->substr(step.textPos, step.textLen) : std::string();
}

std::vector<ReceiptStep> PlanReceiptLines(const BridgeRequest& r) {
    std::vector<ReceiptStep> steps;
    const double total = std::fabs(r.totalAmount);
    const long long totalCents = Cents(total);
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
        steps.push_back(Sale(name, total, r.totalDecimals, totalCents, 3));
        return steps;
    }

    long long remainder = totalCents;
    steps.reserve(r.saleLines.size() + 1);
    for (const SaleLine& line : r.saleLines) {
        const bool sale = r.totalAmount >= 0 && line.price > 0 && line.quantity > 0;
        const bool refund = r.totalAmount < 0 && line.price > 0 && line.quantity < 0;
        if (!sale && !refund) continue;
        ReceiptStep s;
        s.text = &line.name;
        s.price = std::fabs(line.price);
        s.quantity = std::fabs(line.quantity);
        s.priceDecimals = line.priceDecimals;
        s.quantityDecimals = line.quantityDecimals;
        s.cents = Cents(s.quantity * s.price);
        steps.push_back(s);
        remainder -= s.cents;
    }
    if (remainder == 0) return steps;
    if (remainder == totalCents) {
        steps.push_back(Sale(&kSalesLineName, total, r.totalDecimals, totalCents, 3));
    } else if (remainder > 0) {
        steps.push_back(Sale(&kCorrectionLineName, static_cast<double>(remainder) / 100, 2, remainder, 20));
    } else {
        ReceiptStep s;
        s.kind = ReceiptStep::Kind::kDiscount;
        s.cents = remainder;
        steps.push_back(s);
    }
    return steps;
}

int CheckReceiptAmounts(const BridgeRequest& r, const std::vector<ReceiptStep>& steps) {
    const long long totalCents = Cents(std::fabs(r.totalAmount));
    if (r.totalDecimals > 2 || !AmountFieldExact(totalCents, 2) || totalCents > kMaxAmountCents) return 3;
    long long sum = 0;
    for (const ReceiptStep& s : steps) {
        switch (s.kind) {
        case ReceiptStep::Kind::kText:
            break;
        case ReceiptStep::Kind::kSale: {
            if (s.priceDecimals > 2 || s.price > kMaxPrice || !AmountFieldExact(Cents(s.price), 2)) return s.field;
            if (s.quantityDecimals > 3 || s.quantity > kMaxQuantity ||
                !AmountFieldExact(std::llround(s.quantity * 1000), 3))
                return s.field;
            sum += s.cents;
            if (s.cents > kMaxAmountCents || sum > kMaxAmountCents) return s.field;
            break;
        }
        case ReceiptStep::Kind::kDiscount:
            if (s.cents < kMinDiscount * 100 || !AmountFieldExact(s.cents, 2)) return s.field;
            break;
        }
    }
    return -1;
}
