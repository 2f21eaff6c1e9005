// Amounts and clock values reach the printer as the request gives them or not at all: what
// the printer's fields cannot carry to the cent, or its clock cannot take, is refused before
// anything is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fiscalbridge/bridge_request.h"
#include "fiscalbridge/bridge_settings.h"
#include "fiscalbridge/receipt_plan.h"
#include "tests/fiscalbridge/exact_decimal.h"
#include "tests/support/printer_sim_fixture.h"

namespace {

using namespace testsupport;

const std::string kFormatError("The data input is in incorrect format.\n", 40);

unsigned Seed() {
    const char* text = std::getenv("FISCALBRIDGE_AMOUNT_SEED");
    return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 4242u;
}

// A number of units of 10^-decimals written out, with `extra` zeros or digits appended.
std::string Decimal(long long units, int decimals, const std::string& extra = "") {
    std::string digits = std::to_string(units);
    if (decimals == 0) return digits + (extra.empty() ? "" : "." + extra);
    if (static_cast<int>(digits.size()) <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    return digits.substr(0, digits.size() - decimals) + "." + digits.substr(digits.size() - decimals) + extra;
}

// The 25 fields of a printing request.
std::string Body(const std::string& total, const std::string& itemText) {
    std::vector<std::string> f{"2", "0", "0", total, "1", "0", "0", "0", "1", "0", "0", "0", "0",
                               "2025", "3", "4", "10", "11", "12", "0", itemText, "0", "1", "0", "0"};
    std::string body;
    for (std::size_t i = 0; i < f.size(); ++i) body += (i ? "~" : "") + f[i];
    return body;
}

// The printer's 2-decimal money field carries an amount of c cents exactly when it is within
// the sale command's range and, above 9,999,999.99, where the field drops its cents, whole.
bool MoneyFits(long long cents) { return cents <= 9999999900LL && (cents <= 999999999LL || cents % 100 == 0); }

TEST(AmountCheckTest, AgreesWithWhatThePrintersFieldsCarry) {
    const unsigned seed = Seed();
    std::printf("amount seed %u (FISCALBRIDGE_AMOUNT_SEED)\n", seed);
    std::mt19937_64 rng(seed);
    // Amounts in cents around the places where the fields change.
    const long long anchors[] = {1, 99999, 999999999, 1000000000, 1000000040, 1234567890, 9999999900, 9999999999};
    auto nearAnchor = [&]() {
        long long a = anchors[rng() % (sizeof anchors / sizeof anchors[0])];
        long long v = a + static_cast<long long>(rng() % 201) - 100;
        return v < 1 ? 1 : v;
    };
    const char* const extras[] = {"", "", "0", "00", "1", "5", "09"};
    int accepted = 0;
    for (int i = 0; i < 4000; ++i) {
        const bool list = i % 2 == 1;
        std::string extra = extras[rng() % (sizeof extras / sizeof extras[0])];
        const bool subCent = !extra.empty() && extra.find_first_not_of('0') != std::string::npos;
        long long cents = nearAnchor();
        std::string body;
        bool fits;
        if (!list) {
            // A total alone, sold as one line.
            body = Body(Decimal(cents, 2, extra), "0");
            fits = !subCent && MoneyFits(cents);
        } else {
            // One line whose amount is the total: quantity in thousandths, price in cents,
            // chosen so that the amount is exact (the printer rounds a fraction of a cent).
            const long long milliChoices[] = {1000, 2000, 500, 250, 1, 333, 999999999, 1000000000};
            long long milli = milliChoices[rng() % (sizeof milliChoices / sizeof milliChoices[0])];
            long long price = cents % 2000000000LL + 1;
            if (milli == 500 || milli == 250) price = price / 4 * 4 + 4;
            if (milli == 1 || milli == 333) price = price % 100000 + 1;
            long long amount = (milli * price + 500) / 1000;
            const bool onQuantity = rng() % 2 == 0;
            std::string qty = Decimal(milli, 3, onQuantity ? extra : "");
            std::string priceText = Decimal(price, 2, onQuantity ? "" : extra);
            body = Body(Decimal(amount, 2), "^_!" + qty + "\t" + priceText + "\tLine\n");
            // Quantities carry three decimals up to 999,999.999; prices two, within the range.
            fits = !subCent && MoneyFits(price) && milli <= 999999999LL && MoneyFits(amount);
        }
        SCOPED_TRACE(body);
        BridgeRequest r = ParseBridgeRequest(body, kDefaultRequestSalt, kDefaultResponseSalt);
        EXPECT_EQ(r.badField < 0, fits) << "field " << r.badField;
        accepted += fits;
    }
    // Both sides of the boundary were tried.
    EXPECT_GT(accepted, 500);
    EXPECT_LT(accepted, 3500);
}

// The cents planned for every line, correction and discount against exact decimal: weighed
// quantities with three decimals at prices that give half cents (where binary floating point
// goes wrong), sales and refunds, totals equal to the lines, above them and below them.
TEST(AmountCheckTest, PlannedCentsAgreeWithExactDecimal) {
    const unsigned seed = Seed();
    std::printf("amount seed %u (FISCALBRIDGE_AMOUNT_SEED)\n", seed);
    std::mt19937_64 rng(seed ^ 0x5eed);
    int halfCents = 0, binaryWrong = 0, corrections = 0, discounts = 0, exact = 0;
    for (int i = 0; i < 3000; ++i) {
        const bool refund = i % 3 == 2;
        const int count = 1 + static_cast<int>(rng() % 6);
        std::string list = "^_!";
        std::vector<std::pair<std::string, std::string>> lines;  // quantity and price texts as sent
        long long sum = 0;
        for (int k = 0; k < count; ++k) {
            long long milli = 1 + static_cast<long long>(rng() % 3000);  // 0.001-3.000
            long long price = 1 + static_cast<long long>(rng() % 5000);  // 0.01-50.00
            if (rng() % 4 == 0) milli = milli / 5 * 5 + 5;                // ...5 thousandths
            if (rng() % 8 == 0) milli = 1000 * (1 + static_cast<long long>(rng() % 3));
            std::string qty = exact::Milli(milli);
            if (rng() % 3 == 0) qty.erase(qty.find_last_not_of('0') + 1);  // "1.250" as "1.25"
            if (qty.back() == '.') qty.pop_back();
            std::string priceText = exact::Money(price);
            const long long cents = exact::ProductCents(qty, priceText);
            halfCents += exact::Multiply(exact::Read(qty), exact::Read(priceText)).digits.back() == 5;
            binaryWrong += static_cast<long long>(std::floor(std::atof(qty.c_str()) * std::atof(priceText.c_str()) * 100 + 0.5)) != cents;
            sum += cents;
            lines.emplace_back(qty, priceText);
            list += (refund ? "-" : "") + qty + "\t" + priceText + "\tL" + std::to_string(k) + "\n";
        }
        // The total: the lines' sum, or a little above or below it.
        const long long shift = static_cast<long long>(rng() % 5) == 0 ? 0 : static_cast<long long>(rng() % 301) - 150;
        const long long total = std::max(0LL, sum + shift);
        std::string body = Body((refund ? "-" : "") + exact::Money(total), list);
        SCOPED_TRACE(body);
        BridgeRequest r = ParseBridgeRequest(body, kDefaultRequestSalt, kDefaultResponseSalt);
        ASSERT_EQ(r.badField, -1);
        std::vector<ReceiptStep> steps = PlanReceiptLines(r);
        long long receipt = 0;
        std::size_t line = 0;
        for (const ReceiptStep& s : steps) {
            ASSERT_NE(s.kind, ReceiptStep::Kind::kText);
            if (s.kind == ReceiptStep::Kind::kDiscount) {
                ++discounts;
                EXPECT_EQ(s.cents, total - sum);
                receipt += s.cents;
                continue;
            }
            // What the printer registers for the texts the line goes out with.
            const std::string price = exact::Money(s.priceCents), quantity = exact::Milli(s.quantityMilli);
            const long long registered = exact::ProductCents(quantity, price);
            EXPECT_EQ(s.cents, registered);
            if (line < lines.size()) {
                EXPECT_EQ(StepText(s), "L" + std::to_string(line));
                EXPECT_EQ(exact::TextCents(lines[line].second), s.priceCents);
                EXPECT_EQ(registered, exact::ProductCents(lines[line].first, lines[line].second));
                ++line;
            } else {
                ++corrections;
                EXPECT_EQ(StepText(s), sum > 0 ? kCorrectionLineName : kSalesLineName);
                EXPECT_EQ(registered, total - sum);
            }
            receipt += registered;
        }
        EXPECT_EQ(line, lines.size());
        EXPECT_EQ(receipt, total);  // the receipt comes to the total, to the cent
        exact += total == sum;
    }
    // The generator made the values that tell exact decimal from binary floating point.
    EXPECT_GT(halfCents, 100);
    EXPECT_GT(binaryWrong, 0);
    EXPECT_GT(corrections, 100);
    EXPECT_GT(discounts, 100);
    EXPECT_GT(exact, 100);
}

TEST(AmountCheckTest, ClockFieldsWithinTheClocksRange) {
    struct Case {
        std::size_t field;
        std::string value;
        bool fits;
    };
    const Case cases[] = {
        {16, "4294967299", false}, {16, "-1", false}, {16, "24", false}, {16, "23", true},
        {17, "60", false},         {18, "60", false}, {18, "59", true},  {15, "0", false},
        {15, "31", true},          {14, "13", false}, {13, "2100", false}, {13, "1999", false},
        {13, "99", true},          {13, "2000", true}, {13, "100", false}, {13, "99999999999999999999", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<std::string> f{"2", "0", "0", "1.00", "1", "0", "0", "0", "1", "0", "0", "0", "0",
                                   "2025", "3", "4", "10", "11", "12", "0", "0", "0", "1", "0", "0"};
        f[c.field] = c.value;
        std::string body;
        for (std::size_t i = 0; i < f.size(); ++i) body += (i ? "~" : "") + f[i];
        int bad = ParseBridgeRequest(body, kDefaultRequestSalt, kDefaultResponseSalt).badField;
        EXPECT_EQ(bad, c.fits ? -1 : static_cast<int>(c.field));
        // A handshake never touches the clock: its fields are not held to it.
        body[0] = '1';
        EXPECT_EQ(ParseBridgeRequest(body, kDefaultRequestSalt, kDefaultResponseSalt).badField,
                  c.value.size() > 19 ? static_cast<int>(c.field) : -1);
    }
}

using AmountProgramTest = BridgeTest;

TEST_P(AmountProgramTest, WhatTheFieldsCannotCarryIsRefusedBeforeThePrinterIsTouched) {
    const std::pair<std::size_t, std::string> refused[][2] = {
        {{3, "12345678.90"}, {20, "0"}},
        {{3, "10000000.40"}, {20, "^_!1\t5000000.20\tA\n1\t5000000.20\tB\n"}},
        {{3, "5.00"}, {20, "^_!1\t100000000\tToo dear\n"}},
        {{3, "1.005"}, {20, "0"}},
        {{3, "1.00"}, {20, "^_!0.0005\t2000\tA grain\n"}},
        {{16, "4294967299"}, {20, "0"}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c[0].second);
        BridgeRequestFields r = NewRequest();
        r[c[0].first] = c[0].second;
        r[c[1].first] = c[1].second;
        BridgeRun run = RunOne(r, kDefaultRequestSalt, 20);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.out, kFormatError);
    }
    // A refund beyond the field too.
    BridgeRequestFields refund = NewRequest();
    refund[3] = "-20000000.49";
    refund[9] = "77";
    EXPECT_EQ(RunOne(refund, kDefaultRequestSalt, 20).exitCode, 255);
    EXPECT_TRUE(m_sim->Chunks().empty());
    EXPECT_EQ(m_sim->Connections(), 0);

    // The largest amount with cents, and a whole one above it, print as they are.
    const std::pair<std::string, std::string> printed[] = {
        {"9999999.99", "SALE|" + std::string("\317\320\316\304\300\306\301\310") + "|1|9999999.99|000001.000"},
        {"10000000", "SALE|" + std::string("\317\320\316\304\300\306\301\310") + "|1|10000000|000001.000"},
    };
    for (const auto& [total, line] : printed) {
        SCOPED_TRACE(total);
        BridgeRequestFields r = NewRequest();
        r[3] = total;
        BridgeRun run = RunOne(r, kDefaultRequestSalt, 20);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        std::vector<std::string> lines = m_printer->Printed();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], line);
        EXPECT_EQ(run.out.substr(run.out.rfind('*') + 1), total == "10000000" ? "10000000.00" : total);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, AmountProgramTest, ::testing::Values(BridgeLink::Pty), LinkName);

}  // namespace
