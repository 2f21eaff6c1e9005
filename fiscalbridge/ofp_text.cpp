/*
 * Builds fixed-width text and amount fields and checks what they can hold. FormatAmount can give
 * up decimals once a number outgrows its field, and AmountFieldExact finds out whether that
 * changed the amount by reading the text back. The rounding helpers send halves upward.
 */
#include "fiscalbridge/ofp_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string PadText(const char* text, std::size_t width) {
    std::string field(width, ' ');
    if (text) {
        // strnlen looks at no more than width bytes, so a longer text is cut without being scanned
        // to its end.
        std::size_t n = strnlen(text, width);
        field.replace(0, n, text, n);
    }
    return field;
}

int ReplaceChar(std::string& text, char from, char to) {
    int count = 0;
    for (char& c : text) {
        if (c == from) {
            c = to;
            ++count;
        }
    }
    return count;
}

bool TrimText(std::string& text, const char* set) {
    std::size_t first = text.find_first_not_of(set);
    if (first == std::string::npos) {
        bool removed = !text.empty();
        text.clear();
        return removed;
    }
    // first is already a character to keep, so this search cannot fail.
    std::size_t last = text.find_last_not_of(set);
    std::size_t before = text.size();
    text = text.substr(first, last - first + 1);
    return text.size() != before;
}

std::string FormatAmount(double value, int decimals) {
    double limit = decimals == 2 ? 9999999.99 : 999999.999;
    char out[64];
    if (value > limit) {
        std::snprintf(out, sizeof out, "%.0f", value);
        return out;
    }
    if (decimals < 0) decimals = 0;
    if (decimals > 9) decimals = 9;
    std::snprintf(out, sizeof out, "%0*.*f", 10, decimals, value);
    // Only a negative value with eight whole digits puts the point here: -12345678.50 becomes
    // -12345678.
    if (std::strlen(out) > 9 && out[9] == '.') out[9] = '\0';
    return out;
}

bool AmountFieldExact(long long units, int decimals) {
    // Up to 9999999.99 (999999.999) the field is "%010.*f" of a value that has no more
    // decimals than it shows: exact, without writing it out.
    if (units >= 0 && units <= 999999999LL && (decimals == 2 || decimals == 3)) return true;
    const double scale = std::pow(10.0, decimals);
    // Units 1000000000 with 2 decimals give 10000000, which reads back equal; 1000000050 loses its
    // 50 hundredths and does not.
    std::string text = FormatAmount(static_cast<double>(units) / scale, decimals);
    return std::llround(std::strtod(text.c_str(), nullptr) * scale) == units;
}

double RoundHalfUp(double x) { return std::floor(x + 0.5); }

double RoundCents(double amount) { return RoundHalfUp(amount * 100) / 100; }
