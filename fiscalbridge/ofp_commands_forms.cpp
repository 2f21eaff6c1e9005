// Further forms of the printer's commands: the read-modify-write of the parameters, the
// article with an amount, the longer layouts of the day and operator reads, and the
// formatted direct text.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/format.h"
#include "fiscalbridge/ofp_command_helpers.h"
#include "fiscalbridge/ofp_driver.h"

using namespace ofpcmd;

namespace {

// Parses seven semicolon-separated fields: one number, then three pairs of a count and an amount.
// The fields go into a local first, so info keeps its old contents when the answer is short or
// malformed. Text after the seventh field is not looked at.
int ScanCounted(const char* text, COfpDriver::CountedAmounts& info) {
    COfpDriver::CountedAmounts r;
    if (std::sscanf(text, "%u;%u;%le;%u;%le;%u;%le", &r.first, &r.count[0], &r.amount[0], &r.count[1],
                    &r.amount[1], &r.count[2], &r.amount[2]) != 7)
        return kBadAnswer;
    info = r;
    return kOk;
}

// Companion of ScanCounted for the layout of five amounts and a closing number, shared by the day
// and the operator reads. For "1.50;0;0;0;2.00;17" amount[0] is 1.5, amount[4] is 2.0 and number
// is 17. With fewer than six fields info stays unchanged.
int ScanAmounts(const char* text, COfpDriver::AmountsAndNumber& info) {
    COfpDriver::AmountsAndNumber r;
    if (std::sscanf(text, "%le;%le;%le;%le;%le;%u", &r.amount[0], &r.amount[1], &r.amount[2], &r.amount[3],
                    &r.amount[4], &r.number) != 6)
        return kBadAnswer;
    info = r;
    return kOk;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parameters (0x65 read, 0x45 written back)

int COfpDriver::ChangeParameters(unsigned setMask, unsigned clearMask) {
    // Bit i of a mask stands for flag i, and the longest layout has nine flags, so 0x1FF is the
    // largest usable mask. A bit in both masks would ask for 1 and 0 at once and is refused before
    // the printer is queried.
    if ((setMask | clearMask) >= (1u << 9) || (setMask & clearMask) != 0) return kBadArgument;
    std::string answer;
    int rc = Query(0x65, "", answer);
    if (rc != kOk) return rc;
    // "NNNN;f;f;f;f" with 4, 6 or 9 single-character flags.
    unsigned number = 0;
    int used = 0;
    // %n stores how many characters were consumed and does not add to sscanf's result. Demanding 4
    // ties the flags to position 4, where the loop below starts.
    if (std::sscanf(answer.c_str(), "%4u%n", &number, &used) != 1 || used != 4) return kBadAnswer;
    std::string flags;
    std::size_t pos = 4;
    // Steps over one ";f" pair at a time and stops at the first thing that does not fit; the
    // length check after the loop then catches the leftover. For "0012;1;0;1;1" pos runs 4, 6, 8,
    // 10 and ends at 12, the answer's size, with four flags gathered.
    while (pos + 1 < answer.size() && answer[pos] == ';') {
        char c = answer[pos + 1];
        // SetParameters sends any character other than '0' as '1', so another digit would be
        // altered by the write-back. Such an answer is refused rather than changed silently.
        if (c != '0' && c != '1') return kBadAnswer;
        flags += c;
        pos += 2;
    }
    if (pos != answer.size() || (flags.size() != 4 && flags.size() != 6 && flags.size() != 9)) return kBadAnswer;
    // A flag this printer does not have cannot be changed.
    if ((setMask | clearMask) >> flags.size()) return kBadArgument;
    // With flags "0111", setMask 0x1 and clearMask 0x4, flag 0 becomes '1' and flag 2 becomes '0',
    // giving "1101". Flags in neither mask go back as they were read.
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (setMask & (1u << i)) flags[i] = '1';
        if (clearMask & (1u << i)) flags[i] = '0';
    }
    // The printer takes the parameters as one block, so the number just read and the untouched
    // flags are sent again with the changes. The write happens even if no flag ended up different.
    return SetParameters(number, flags.c_str());
}

// ---------------------------------------------------------------------------------------------
// Article with an amount (tax group "#")

int COfpDriver::ProgramArticleAmount(unsigned article, const char* name, double price, unsigned department,
                                     const char* extra, double amount) {
    // The full and the short form differ in the highest article number they accept; the checks and
    // the data layout are shared.
    return ProgramArticleAmountUpTo(kMaxArticle, article, name, price, department, extra, amount);
}

int COfpDriver::ProgramShortArticleAmount(unsigned article, const char* name, double price, unsigned department,
                                          const char* extra, double amount) {
    return ProgramArticleAmountUpTo(kMaxShortArticle, article, name, price, department, extra, amount);
}

// Sends the same command 0x4B as ProgramArticleUpTo, which refuses group "#" and leaves it to this
// method. Here the extra characters, the rest of the name and the amount are fixed parts of the
// layout, so none of them can be left out.
int COfpDriver::ProgramArticleAmountUpTo(unsigned limit, unsigned article, const char* name, double price,
                                         unsigned department, const char* extra, double amount) {
    // Two characters are copied from extra further down without another look at its length, so a
    // shorter string has to be refused here.
    if (article > limit || department >= 100 || !name || !extra || std::strlen(extra) < 2) return kBadArgument;
    if (!InRange(price, -999999999.0, 9999999999.0) || !InRange(amount, -999999999.0, 9999999999.0))
        return kBadArgument;
    std::string data;
    // The department travels as one byte with the top bit set: department 5 is sent as 0x85, and
    // department 0 as 0x80 rather than as a zero byte. The limit of 99 keeps the number within the
    // lower seven bits.
    FormatString(data, "%05u;%s;%s;%c;%c;", article, Fixed(name, 20).c_str(), FormatAmount(price, 2).c_str(), '#',
                 static_cast<char>(department | 0x80));
    data.append(extra, 2);
    // The name is split at 20 characters. name + 20 may be formed only when the name is longer
    // than that, otherwise it could point past the terminator, so a short name contributes an
    // empty string padded to 12.
    std::size_t len = std::strlen(name);
    // The fields after the name's rest are found by position, so the rest keeps its width.
    data += Fixed(len > 20 ? name + 20 : "", 12);
    // A field of 20 blanks stands between the name's rest and the amount. The amount carries three
    // decimals, while the price above carries two.
    data += ";" + std::string(20, ' ') + ";" + FormatAmount(amount, 3);
    return Exec(0x4B, data);
}

// ---------------------------------------------------------------------------------------------
// Longer layouts of the reads

int COfpDriver::ReadTaxRatesEx(double rates[8]) {
    if (!rates) return kBadArgument;
    std::string answer;
    int rc = Query(0x62, "", answer);
    if (rc != kOk) return rc;
    // A rate field holding nothing but blanks becomes zeros and scans as 0; left as blanks it
    // would end the scan and lose the rates behind it. Padding is harmless to the value: " 5.00"
    // turns into "05.00".
    ReplaceChar(answer, ' ', '0');
    double v[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int n = std::sscanf(answer.c_str(), "%le%%;%le%%;%le%%;%le%%;%le%%;%le%%;%le%%;%le", &v[0], &v[1], &v[2], &v[3],
                        &v[4], &v[5], &v[6], &v[7]);
    if (n < 1) return kBadAnswer;
    // Accepts however many rates the printer sent, from one up to eight, and marks the missing
    // ones with -1. ReadTaxRates works the other way round and fails if the count asked for is not
    // reached.
    for (int i = 0; i < 8; ++i) rates[i] = i < n ? v[i] : -1.0;
    return kOk;
}

int COfpDriver::ReadHeaderTextsEx(std::string texts[5], double& value) {
    std::string answer;
    int rc = Query(0x64, "", answer);
    if (rc != kOk) return rc;
    // Five texts of 10 characters with a separator between them take 5 * 10 + 4 = 54 characters.
    // They start at 0, 11, 22, 33 and 44.
    if (answer.size() < 54) return kBadAnswer;
    double v = -1.0;
    // The value starts at 55, after the separator at 54, so at least 56 characters are needed
    // before there is anything to scan. An answer of 54 or 55 characters is accepted and yields
    // -1. This check comes before the texts are stored, so a bad value leaves the caller's texts
    // alone.
    if (answer.size() >= 56 && std::sscanf(answer.c_str() + 55, "%le", &v) != 1) return kBadAnswer;
    for (int i = 0; i < 5; ++i) {
        std::string t = answer.substr(i * 11, 10);
        TrimText(t);
        texts[i] = t;
    }
    value = v;
    return kOk;
}

int COfpDriver::ReadDayCounts(CountedAmounts& info) {
    std::string answer;
    int rc = Query(0x6E, "1", answer);
    if (rc != kOk) return rc;
    if (answer.size() < 3) return kBadAnswer;
    // The first two characters of the answer are stepped over unchecked; the length test above
    // guarantees that at least one character follows them.
    return ScanCounted(answer.c_str() + 2, info);
}

int COfpDriver::ReadDayAmounts(char kind, AmountsAndNumber& info) {
    // Both kinds answer in the same layout, so one structure and one scanner serve them.
    if (kind != '2' && kind != '3') return kBadArgument;
    std::string answer;
    int rc = Query(0x6E, std::string(1, kind), answer);
    if (rc != kOk) return rc;
    if (answer.size() < 3) return kBadAnswer;
    return ScanAmounts(answer.c_str() + 2, info);
}

int COfpDriver::ReadDayNumbers(NumbersAndDate& info) {
    std::string answer;
    int rc = Query(0x6E, "5", answer);
    if (rc != kOk) return rc;
    if (answer.size() < 3) return kBadAnswer;
    NumbersAndDate r;
    // Three numbers come before the date and time. "12;7;3;01-02-24 13:05" gives the numbers 12, 7
    // and 3, day 1, month 2 and year 24; no century is added. %u reads decimal, so a leading zero
    // is harmless.
    if (std::sscanf(answer.c_str() + 2, "%u;%u;%u;%u-%u-%u %u:%u", &r.number[0], &r.number[1], &r.number[2], &r.day,
                    &r.month, &r.year, &r.hour, &r.minute) != 8)
        return kBadAnswer;
    info = r;
    return kOk;
}

// Sends an operator request and hands back what follows its echo. The ';' after the echo is
// checked as well, since the request "1;1" is also a prefix of an answer for operator 10,
// "1;10;...".
int COfpDriver::QueryOperator(const std::string& data, std::string& values) {
    std::string answer;
    int rc = Query(0x6F, data, answer);
    if (rc != kOk) return rc;
    // The answer echoes the request before its values.
    if (answer.compare(0, data.size(), data) != 0 || answer.size() <= data.size() + 1 || answer[data.size()] != ';')
        return kBadAnswer;
    // For the request "1;3" the values begin at index 4, after three echoed characters and the
    // separator.
    values = answer.substr(data.size() + 1);
    return kOk;
}

int COfpDriver::ReadOperatorCounts(unsigned op, CountedAmounts& info) {
    if (!ValidOperator(op)) return kBadArgument;
    std::string data, values;
    FormatString(data, "1;%u", op);
    int rc = QueryOperator(data, values);
    // QueryOperator has already removed the echo, so the same scanner as for the day counts can
    // start at the first value.
    return rc != kOk ? rc : ScanCounted(values.c_str(), info);
}

int COfpDriver::ReadOperatorAmounts(unsigned op, char kind, AmountsAndNumber& info) {
    if (!ValidOperator(op) || (kind != '2' && kind != '3')) return kBadArgument;
    std::string data, values;
    FormatString(data, "%c;%u", kind, op);
    int rc = QueryOperator(data, values);
    return rc != kOk ? rc : ScanAmounts(values.c_str(), info);
}

int COfpDriver::ReadOperatorNumbers(unsigned op, NumbersAndDate& info) {
    if (!ValidOperator(op)) return kBadArgument;
    std::string data, values;
    FormatString(data, "5;%u", op);
    int rc = QueryOperator(data, values);
    if (rc != kOk) return rc;
    NumbersAndDate r;
    // The operator's layout has one number before the date where ReadDayNumbers has three, so
    // number[0] alone is taken from the answer.
    if (std::sscanf(values.c_str(), "%u;%u-%u-%u %u:%u", &r.number[0], &r.day, &r.month, &r.year, &r.hour,
                    &r.minute) != 6)
        return kBadAnswer;
    info = r;
    return kOk;
}

// ---------------------------------------------------------------------------------------------
// Formatted direct text

namespace {

// Kind of the one conversion at format[i] (after "%"): 'i' integer, 'f' floating, 0 refused;
// end receives the index after it. Only flags, a width and a precision are allowed, so the
// caller's text can never make the formatting read or write anything else.
char ConversionKind(const char* format, std::size_t i, std::size_t& end) {
    while (format[i] && std::strchr("-+ #0", format[i])) ++i;
    while (format[i] >= '0' && format[i] <= '9') ++i;
    // A bare dot without digits is accepted, as printf allows it. A '*' is not stepped over here
    // or in the width, so it ends up as the conversion character and is refused; it would consume
    // an argument of its own.
    if (format[i] == '.') {
        ++i;
        while (format[i] >= '0' && format[i] <= '9') ++i;
    }
    // Length modifiers such as the 'l' in "%ld" land here and give 0. The test of c itself is
    // needed because strchr also finds the terminating zero of its list. At the end of the format,
    // end lies past the terminator, so the caller must test the kind before using it.
    char c = format[i];
    end = i + 1;
    if (c && std::strchr("diuxXoc", c)) return 'i';
    if (c && std::strchr("eEfFgG", c)) return 'f';
    return 0;
}

}  // namespace

// Prints one integer and one floating value through the caller's own format and passes the result
// to DirectText. The kinds are collected in order as a string: "%d x %.2f" gives "if", and "%%"
// adds nothing.
int COfpDriver::DirectTextFormatted(const char* format, int integer, double number) {
    if (!format) return kBadArgument;
    std::string kinds;
    for (std::size_t i = 0; format[i];) {
        if (format[i] != '%') {
            ++i;
        } else if (format[i + 1] == '%') {
            i += 2;
        } else {
            std::size_t end = 0;
            char kind = ConversionKind(format, i + 1, end);
            if (!kind) return kBadArgument;
            kinds += kind;
            i = end;
        }
    }
    // Exactly one conversion of each kind must be present, in either order. A missing, repeated or
    // additional one would make the format disagree with the two arguments passed to snprintf.
    if (kinds != "if" && kinds != "fi") return kBadArgument;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // The format was checked above to hold exactly these two conversions.
    auto print = [&](char* out, std::size_t size) {
        return kinds == "if" ? std::snprintf(out, size, format, integer, number)
                             : std::snprintf(out, size, format, number, integer);
    };
#pragma GCC diagnostic pop
    // The first call only measures: a null buffer of size 0 makes snprintf return the length
    // needed. A negative result means the text could not be formatted.
    int n = print(nullptr, 0);
    if (n < 0) return kBadArgument;
    // One byte more than the length is reserved because snprintf writes a terminating zero; the
    // resize after printing takes it off again.
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    print(&text[0], text.size());
    text.resize(static_cast<std::size_t>(n));
    return DirectText(text.c_str());
}
