/*
 * Builds typed SQL arguments from record fields and splices them into printf-style statement
 * templates. The field's stored type decides the argument's kind, and a caller may change single
 * arguments in a full list before FormatStatement consumes it strictly left to right. Text goes in
 * verbatim, so its quoting has to be settled when the argument is made. A template that disagrees
 * with its arguments raises std::logic_error, while a number SQL cannot take raises ValueRefused.
 */
#include "conversion/statement.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "common/codepage.h"
#include "common/dates.h"
#include "common/format.h"
#include "oldformat/record.h"

std::string DateText(uint32_t seconds) {
    SYSTEMTIME rec;
    std::string out;
    FormatDate(SecondsToDateRec(seconds, rec), "%Y-%m-%d %H:%M:%S", out);
    return out;
}

std::string PStrLiteral(const unsigned char* pstr, int capacity) {
    std::string out;
    PStrToUtf8(pstr, out, true, capacity);
    return out;
}

SqlArg FieldArg(const CRecord& record, int field) {
    const FieldDescriptor& f = record.Layout().Field(field);
    SqlArg a;
    switch (f.type) {
        case kFieldPString:
            a = SqlArg::Text(PStrLiteral(record.FieldData(field), f.size));
            break;
        case kFieldDate:
            // A 1904 count passes 2^31 in January 1972, so it is read as unsigned; a signed 32-bit
            // reading would make later dates negative.
            a = SqlArg::Text(DateText(static_cast<uint32_t>(record.GetInt(field))));
            break;
        case kFieldDouble:
            a = SqlArg::Double(record.GetDouble(field));
            break;
        default:
            // GetInt sign-extends the signed types and zero-extends the unsigned ones; on this
            // platform long holds an unsigned 32-bit value without turning it negative.
            a = SqlArg::Long(static_cast<long>(record.GetInt(field)));
            break;
    }
    // Only a pointer to the descriptor's name is kept, so the argument must not outlive the
    // layout.
    a.field = &f.nameUtf8;
    return a;
}

SqlArg FieldArg(const CRecord& record, const char* name) { return FieldArg(record, record.Field(name)); }

SqlArgs AllFieldArgs(const CRecord& record) {
    SqlArgs args;
    for (int i = 1; i <= record.Layout().FieldCount(); ++i) args.push_back(FieldArg(record, i));
    return args;
}

SqlArgs FieldArgs(const CRecord& record, std::initializer_list<const char*> names) {
    SqlArgs args;
    for (const char* name : names) args.push_back(FieldArg(record, name));
    return args;
}

// Fields count from 1 but the list from 0: field 3 is all[2]. That holds only for a list in layout
// order, so a shorter selection from FieldArgs is refused.
SqlArg& FieldArgIn(SqlArgs& all, const CRecord& record, const char* name) {
    if (all.size() != static_cast<size_t>(record.Layout().FieldCount()))
        throw std::logic_error("not every field's argument: " + std::string(name));
    return all[static_cast<size_t>(record.Field(name)) - 1];
}

namespace {

[[noreturn]] void Mismatch(const char* templ, const char* why) {
    throw std::logic_error(std::string("statement template ") + why + ": " + templ);
}

}  // namespace

std::string& FormatStatement(std::string& out, const char* templ, const SqlArgs& args,
                             std::vector<std::pair<size_t, size_t>>* spans) {
    // Emptied before templ is read, so neither templ nor an argument may point into out. After a
    // throw, out holds the part formatted so far.
    out.clear();
    if (spans) spans->clear();
    size_t next = 0;
    for (const char* p = templ; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // Rebuilds this one conversion for snprintf: %08ld gives fmt "%08ld" and conv 'd'. A '*'
        // is not collected as a width, so it is refused as an unknown conversion.
        std::string fmt = "%";
        const char* q = p + 1;
        while (*q && std::string("0123456789.-+ #").find(*q) != std::string::npos) fmt += *q++;
        bool isLong = false;
        if (*q == 'l') {
            isLong = true;
            fmt += *q++;
        }
        char conv = *q;
        // Throwing here keeps p off the terminator, which the loop's ++p would step past.
        if (!conv) Mismatch(templ, "ends inside a conversion");
        fmt += conv;
        p = q;
        if (next >= args.size()) Mismatch(templ, "has more conversions than arguments");
        const SqlArg& a = args[next++];
        const size_t begin = out.size();
        switch (conv) {
            case 's':
                if (a.kind != SqlArg::kText || isLong) Mismatch(templ, "expects text");
                out += a.text;
                break;
            case 'd':
                if (a.kind != SqlArg::kLong || !isLong) Mismatch(templ, "expects long");
                AppendFormatted(out, fmt, a.l);
                break;
            case 'u':
                // FieldArg turns integer fields into kLong, unsigned ones included, so %lu has to
                // accept that kind too.
                if (a.kind == SqlArg::kULong && isLong) AppendFormatted(out, fmt, a.ul);
                else if (a.kind == SqlArg::kLong && isLong) AppendFormatted(out, fmt, static_cast<unsigned long>(a.l));
                else Mismatch(templ, "expects unsigned long");
                break;
            case 'f':
            case 'e':
                if (a.kind != SqlArg::kDouble || isLong) Mismatch(templ, "expects double");
                // printf would write nan or inf, which SQL reads as a column name.
                if (!std::isfinite(a.d)) {
                    std::string what;
                    FormatString(what, "полето %s съдържа %f, което не е число", a.field ? a.field->c_str() : "?", a.d);
                    throw ValueRefused(what);
                }
                AppendFormatted(out, fmt, a.d);
                break;
            default:
                Mismatch(templ, "has an unknown conversion");
        }
        // For "VALUES (%ld, %s)" with 7 and the literal 'a', the spans are (8, 1) and (11, 3); %%
        // adds none.
        if (spans) spans->emplace_back(begin, out.size() - begin);
    }
    if (next != args.size()) Mismatch(templ, "has fewer conversions than arguments");
    return out;
}
