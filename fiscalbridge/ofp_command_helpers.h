// What the printer command files share: short names of the result codes, the argument
// checks and the fields of the data texts.
#pragma once
#include <cstddef>
#include <string>

#include "fiscalbridge/ofp_result.h"
#include "fiscalbridge/ofp_text.h"

namespace ofpcmd {

constexpr int kOk = OfpError::kOk;
constexpr int kBadArgument = OfpError::kBadInput;
constexpr int kBadAnswer = OfpError::kBadData;

// Operators 1-20.
inline bool ValidOperator(unsigned op) { return op >= 1 && op <= 20; }

// A text cut to width and padded with blanks; a null text gives blanks.
inline std::string Fixed(const char* text, std::size_t width) { return PadText(text ? text : "", width); }

// An operator password: 6 characters, left-aligned.
inline std::string Password(const char* password) { return Fixed(password, 6); }

// A tax group or similar one-character code: 0-9 as the digit, anything else as the character itself.
inline char CodeChar(int value) {
    return value >= 0 && value <= 9 ? static_cast<char>(value | 0x30) : static_cast<char>(value);
}

// A flag field: "1" for a non-zero value, else "0".
inline char Flag(int value) { return value ? '1' : '0'; }

}  // namespace ofpcmd
