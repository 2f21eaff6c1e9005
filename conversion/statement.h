// Record values as SQL pieces and the statement formatter of the conversion. A statement
// template is a printf format; each conversion in it takes the next argument, whose kind must
// match it (%s text, %ld long, %lu unsigned long, %f/%e double), so a template and its
// arguments can never drift apart silently.
#pragma once
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class CRecord;

struct SqlArg {
    enum Kind { kText, kLong, kULong, kDouble } kind = kText;
    std::string text;  // already SQL text: a quoted literal, or a date text between the template's apostrophes
    long l = 0;
    unsigned long ul = 0;
    double d = 0.0;
    const std::string* field = nullptr;  // name of the record field it comes from, if any

    static SqlArg Text(std::string t) { SqlArg a; a.kind = kText; a.text = std::move(t); return a; }
    static SqlArg Long(long v) { SqlArg a; a.kind = kLong; a.l = v; return a; }
    static SqlArg ULong(unsigned long v) { SqlArg a; a.kind = kULong; a.ul = v; return a; }
    static SqlArg Double(double v) { SqlArg a; a.kind = kDouble; a.d = v; return a; }
};
using SqlArgs = std::vector<SqlArg>;

// The value form of one field (1-based): counted string -> quoted UTF-8 literal ('' when
// empty); 1904 time -> "%Y-%m-%d %H:%M:%S" text (unquoted); integers -> long, widened by their
// type; double -> double.
SqlArg FieldArg(const CRecord& record, int field);
// The same by the field's name in the layout; a name the layout lacks throws.
SqlArg FieldArg(const CRecord& record, const char* name);
// Every field in layout order.
SqlArgs AllFieldArgs(const CRecord& record);
// The named fields, in the order given.
SqlArgs FieldArgs(const CRecord& record, std::initializer_list<const char*> names);
// The argument of the named field among all of a record's (AllFieldArgs), to change it.
SqlArg& FieldArgIn(SqlArgs& all, const CRecord& record, const char* name);

// The date text of a 1904 time.
std::string DateText(uint32_t seconds);
// A counted string as a quoted UTF-8 literal; capacity with the length byte.
std::string PStrLiteral(const unsigned char* pstr, int capacity);

// A value that no SQL column can take (a double that is not a finite number); the text names
// the field and the value.
class ValueRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends value formatted by one printf conversion (spec, e.g. "%.6f").
template <typename T>
void AppendFormatted(std::string& out, const std::string& fmt, T value) {
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, fmt.c_str(), value);
    if (n < 0) throw std::logic_error("bad conversion " + fmt);
    if (static_cast<size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&big[0], big.size(), fmt.c_str(), value);
    big.resize(static_cast<size_t>(n));
    out += big;
}

// Formats templ with args into out (emptied first); spans, when given, receives where each
// argument's text landed in out (offset, length). Throws std::logic_error when a conversion
// and its argument do not match or the counts differ, ValueRefused for a double that is not a
// finite number.
std::string& FormatStatement(std::string& out, const char* templ, const SqlArgs& args,
                             std::vector<std::pair<size_t, size_t>>* spans = nullptr);
