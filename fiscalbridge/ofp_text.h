// Text and amount helpers shared by the printer commands and the receipt workflow.
#pragma once
#include <cstddef>
#include <string>

// Exactly width characters: text cut to width, padded with blanks; a null text gives blanks.
std::string PadText(const char* text, std::size_t width);

// Replaces every from by to in place; returns the number of replacements.
int ReplaceChar(std::string& text, char from, char to);

// Removes the characters of set from both ends; returns whether anything was removed.
bool TrimText(std::string& text, const char* set = " \r\n\t");

// Amount as the printer expects it: a ten-character field with leading zeros and the given
// decimals ("0000012.50"); values above 9999999.99 (2 decimals) or 999999.999 (otherwise)
// are written without decimals.
std::string FormatAmount(double value, int decimals);

// True when the text FormatAmount writes for units / 10^decimals means exactly that amount:
// above 9999999.99 the field has no cents, and a large negative value loses its decimals.
bool AmountFieldExact(long long units, int decimals);

// floor(x + 0.5), and an amount rounded to hundredths with it.
double RoundHalfUp(double x);
double RoundCents(double amount);

// lo <= value <= hi, false for NaN: a range check written as "value < lo || value > hi"
// lets NaN through.
inline bool InRange(double value, double lo, double hi) { return value >= lo && value <= hi; }
