// COPY's text form, as the server reads the rows of COPY ... FROM STDIN.
#pragma once
#include <string>

// Appends one character of a field's raw text: a backslash, and the tab and line breaks that
// would end the field or the row, escaped.
inline void AppendCopyChar(std::string& line, char c) {
    switch (c) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += c;
    }
}
