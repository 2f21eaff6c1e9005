// Exact decimal arithmetic on digit strings, as a test oracle for money on the printer: a
// product of two decimal texts and its rounding half-up to the cent, worked digit by digit
// (no binary floating point, no shared code with the bridge).
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace exact {

// A decimal text as its digits (most significant first) and the count of them after the point.
struct Decimal {
    bool negative = false;
    std::vector<int> digits;
    std::size_t scale = 0;
};

inline Decimal Read(const std::string& text) {
    Decimal d;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] == '.') {
            point = true;
            continue;
        }
        d.digits.push_back(text[i] - '0');
        if (point) ++d.scale;
    }
    if (d.digits.empty()) d.digits.push_back(0);
    return d;
}

// Schoolbook multiplication.
inline Decimal Multiply(const Decimal& a, const Decimal& b) {
    std::vector<int> acc(a.digits.size() + b.digits.size(), 0);
    for (std::size_t i = a.digits.size(); i-- > 0;)
        for (std::size_t j = b.digits.size(); j-- > 0;) acc[i + j + 1] += a.digits[i] * b.digits[j];
    for (std::size_t k = acc.size(); k-- > 1;) {
        acc[k - 1] += acc[k] / 10;
        acc[k] %= 10;
    }
    Decimal p;
    p.negative = a.negative != b.negative;
    p.digits = acc;
    p.scale = a.scale + b.scale;
    return p;
}

// Rounded half-up (away from zero) to hundredths, in cents.
inline long long Cents(const Decimal& d) {
    std::vector<int> digits = d.digits;
    std::size_t scale = d.scale;
    while (scale < 2) {
        digits.push_back(0);
        ++scale;
    }
    std::size_t keep = digits.size() - (scale - 2);  // digits up to the cents
    long long cents = 0;
    for (std::size_t i = 0; i < keep; ++i) cents = cents * 10 + digits[i];
    if (keep < digits.size() && digits[keep] >= 5) ++cents;
    return d.negative ? -cents : cents;
}

inline long long ProductCents(const std::string& a, const std::string& b) { return Cents(Multiply(Read(a), Read(b))); }
inline long long TextCents(const std::string& a) { return Cents(Read(a)); }

// Cents written as the caller writes money: "-12.05".
inline std::string Money(long long cents) {
    char text[40];
    unsigned long long a = cents < 0 ? 0ULL - static_cast<unsigned long long>(cents) : static_cast<unsigned long long>(cents);
    std::snprintf(text, sizeof text, "%s%llu.%02llu", cents < 0 ? "-" : "", a / 100, a % 100);
    return text;
}

// Thousandths written with three decimals: "0.525".
inline std::string Milli(long long milli) {
    char text[40];
    unsigned long long a = milli < 0 ? 0ULL - static_cast<unsigned long long>(milli) : static_cast<unsigned long long>(milli);
    std::snprintf(text, sizeof text, "%s%llu.%03llu", milli < 0 ? "-" : "", a / 1000, a % 1000);
    return text;
}

}  // namespace exact
