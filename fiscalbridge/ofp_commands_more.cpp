// The rest of the printer's command set: set-up, reports and reads that FiscalBridge's own
// flow does not call.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/format.h"
#include "fiscalbridge/ofp_command_helpers.h"
#include "fiscalbridge/ofp_driver.h"
#include "fiscalbridge/ofp_settings.h"
#include "fiscalbridge/ofp_transport.h"

using namespace ofpcmd;

namespace {

// A line or code number: a value below 32 is sent as a digit character.
char LineChar(unsigned value) { return value < 32 ? static_cast<char>('0' + value) : static_cast<char>(value); }

// Shared check of the report methods that take a kind; lower-case letters are refused.
bool ValidReportKind(char kind) { return kind == 'X' || kind == 'Z'; }

}  // namespace

// The caller's text is replaced only after a successful query, with the answer as TrimText leaves
// it.
int COfpDriver::ReadDiagnosticText(std::string& text) {
    std::string answer;
    int rc = Query(0x21, "", answer);
    if (rc != kOk) return rc;
    TrimText(answer);
    text = answer;
    return kOk;
}

// Accepts just the listed commands, which are sent without data. Any other code is refused before
// something reaches the printer, so this cannot serve as a way to send arbitrary commands.
int COfpDriver::SimpleCommand(unsigned char command) {
    switch (command) {
    case 0x22: case 0x24: case 0x28: case 0x29: case 0x2B: case 0x3A: case 0x6C:
        return Exec(command, "");
    default:
        return kBadArgument;
    }
}

// The field width depends on the command: 20 characters for 0x25 and 0x26, 40 for 0x27.
int COfpDriver::PrintHeaderText(unsigned char command, const char* text) {
    if (command == 0x25 || command == 0x26) return Exec(command, Fixed(text, 20));
    if (command == 0x27) return Exec(command, Fixed(text, 40));
    return kBadArgument;
}

// The digit is sent as a character, so 3 goes out as '3'. The same command with "?" reads the
// setting back, see ReadCodePageInfo.
int COfpDriver::SetCodePageDigit(unsigned digit) {
    if (digit > 9) return kBadArgument;
    return Exec(0x23, std::string(1, static_cast<char>('0' + digit)));
}

int COfpDriver::ReadCodePageInfo(std::string& text) {
    std::string answer;
    int rc = Query(0x23, "?", answer);
    if (rc != kOk) return rc;
    // The answer must be exactly 12 characters long and is handed over untrimmed, so callers can
    // rely on its positions.
    if (answer.size() != 12) return kBadAnswer;
    text = answer;
    return kOk;
}

int COfpDriver::PaperCommand(const char* argument) {
    if (!argument) return kBadArgument;
    std::string a = argument;
    // The argument may be the digit character or the raw byte of the same value; both spellings
    // are compared as whole strings, so "12" is refused.
    if (a != "1" && a != "2" && a != "\x01" && a != "\x02") return kBadArgument;
    // The low four bits are equal for both spellings: '1' is 0x31 and gives 1, just as the byte
    // 0x01 does. One is sent as empty data, two as "B".
    return Exec(0x2A, (a[0] & 0x0F) == 1 ? "" : "B");
}

int COfpDriver::OpenNonFiscalReceipt(unsigned op, const char* password, bool journal) {
    if (!ValidOperator(op)) return kBadArgument;
    std::string data;
    FormatString(data, "%u;%s;%c", op, Fixed(password, 6).c_str(), journal ? 'J' : '0');
    unsigned mode = GetPrintMode();
    // The additional field is sent only when both print mode bits, 0x08 and 0x01, are set; one of
    // them alone is not enough.
    if ((mode & 0x08) && (mode & 0x01)) data += ";1";
    std::string answer;
    // The command answers with data, which is read to complete the exchange and then dropped;
    // callers get the result code alone.
    return Query(0x2E, data, answer);
}

int COfpDriver::CashInOut(unsigned op, const char* password, unsigned type, double amount, const char* text) {
    if (!ValidOperator(op) || type > 9 || !InRange(amount, -999999999.0, 9999999999.0)) return kBadArgument;
    std::string data;
    // The "$0" is literal text placed right behind the amount. With type 1 and an amount of 5 the
    // data ends in ";1;", the formatted amount and "$0".
    FormatString(data, "%u;%s;%1u;%s$0", op, Fixed(password, 6).c_str(), type, FormatAmount(amount, 2).c_str());
    if (text) {
        unsigned width = GetLineWidth();
        // The text gets four characters less than a print line. The comparison guards the unsigned
        // subtraction, which would wrap to a huge width for lines shorter than four.
        data += ";" + Fixed(text, width > 4 ? width - 4 : 0);
    }
    return Exec(0x3B, data);
}

int COfpDriver::SubtotalDiscount(unsigned flags, double value) {
    // Bit 0x10 takes precedence over 0x08 when both are set; with neither the first field is '1'.
    char first = (flags & 0x10) ? '2' : (flags & 0x08) ? '0' : '1';
    char second = (flags & 0x02) ? '1' : '0';
    std::string data;
    if (flags & 0x04) {
        // These limits keep the percentage within the six characters of "%6.2f", as both -99.99
        // and 999.99 fill them exactly. A comma introduces a percentage and a colon an amount:
        // flags 0x06 with 5 give "1;1,  5.00%".
        if (!InRange(value, -99.99, 999.99)) return kBadArgument;
        FormatString(data, "%c;%c,%6.2f%%", first, second, value);
    } else {
        if (!InRange(value, -999999999.0, 9999999999.0)) return kBadArgument;
        FormatString(data, "%c;%c:%s", first, second, FormatAmount(value, 2).c_str());
    }
    return Exec(0x3E, data);
}

int COfpDriver::SetPaymentName(unsigned number, const char* name) {
    if (number < 1 || number > 9) return kBadArgument;
    std::string data;
    // Number and padded name are the whole data here; SetPaymentNameRate sends the same command
    // with a rate behind the name.
    FormatString(data, "%1u;%s", number, Fixed(name, 10).c_str());
    return Exec(0x44, data);
}

int COfpDriver::ProgramDepartment(unsigned number, const char* name, char taxGroup) {
    if (number >= 100) return kBadArgument;
    std::string data;
    // The number is sent with two digits, so department 7 becomes "07"; the limit of 99 keeps it
    // at that width.
    FormatString(data, "%02u;%s;%c", number, Fixed(name, 20).c_str(), CodeChar(taxGroup));
    return Exec(0x47, data);
}

int COfpDriver::ProgramHeaderLine(unsigned line, const char* text) {
    std::string data;
    FormatString(data, "%c;%s", LineChar(line), Fixed(text, GetLineWidth()).c_str());
    return Exec(0x49, data);
}

int COfpDriver::ReadFmRemaining(std::string& text) {
    std::string answer;
    int rc = Query(0x61, "", answer);
    if (rc != kOk) return rc;
    TrimText(answer);
    // The cut to 15 characters comes before the test for ';', so a separator that becomes the last
    // character through the cut is dropped too. One separator at most is removed.
    if (answer.size() > 15) answer.resize(15);
    if (!answer.empty() && answer.back() == ';') answer.pop_back();
    text = answer;
    return kOk;
}

int COfpDriver::ReadNumber(unsigned char command, unsigned& value) {
    // These three commands answer with a number in front; whatever follows it is ignored.
    // ReadSecondText uses 0x74 as well, but takes the field after the first ';'.
    if (command != 0x63 && command != 0x71 && command != 0x74) return kBadArgument;
    std::string answer;
    int rc = Query(command, "", answer);
    if (rc != kOk) return rc;
    unsigned v = 0;
    if (std::sscanf(answer.c_str(), "%u", &v) != 1) return kBadAnswer;
    value = v;
    return kOk;
}

int COfpDriver::ReadTaxRates(double* rates, int count) {
    if (!rates || count < 1 || count > 8) return kBadArgument;
    // The alternative form answers four rates; the caller must take them all.
    if (m_nAltAnswer && count < 4) return kBadArgument;
    std::string answer;
    int rc = Query(0x62, "", answer);
    if (rc != kOk) return rc;
    // Turns blank padding into zeros, as in ReadTaxRatesEx, so that an all-blank field still scans
    // as 0 and does not stop the scan.
    ReplaceChar(answer, ' ', '0');
    double v[8];
    int n = std::sscanf(answer.c_str(), "%le%%;%le%%;%le%%;%le%%;%le%%;%le%%;%le%%;%le", &v[0], &v[1], &v[2], &v[3],
                        &v[4], &v[5], &v[6], &v[7]);
    // The entries of v past n were never filled. Requiring n to reach count keeps the copy below
    // from reading them, and rates is left untouched on failure.
    if (n < count) return kBadAnswer;
    for (int i = 0; i < count; ++i) rates[i] = v[i];
    return kOk;
}

int COfpDriver::ReadHeaderTexts(std::string texts[5]) {
    std::string answer;
    int rc = Query(0x64, "", answer);
    if (rc != kOk) return rc;
    // Same positions as in ReadHeaderTextsEx, which also reads the value that may follow the fifth
    // text. The minimum of 54 keeps the last substr, at 44, within the answer.
    if (answer.size() < 54) return kBadAnswer;
    for (int i = 0; i < 5; ++i) {
        std::string t = answer.substr(i * 11, 10);
        TrimText(t);
        texts[i] = t;
    }
    return kOk;
}

int COfpDriver::ReadLineText(unsigned line, std::string& text) {
    std::string answer;
    int rc = Query(0x69, std::string(1, LineChar(line)), answer);
    if (rc != kOk) return rc;
    if (answer.size() < 3) return kBadAnswer;
    // Drops the first two characters and the last one. From an answer of 10 characters the seven
    // at positions 2 to 8 remain; the minimum of 3 gives an empty text.
    text = answer.substr(2, answer.size() - 3);
    return kOk;
}

int COfpDriver::ReadTwoTexts(std::string& first, std::string& second) {
    std::string answer;
    int rc = Query(0x70, "", answer);
    if (rc != kOk) return rc;
    // Two texts of 10 characters and the separator between them make 21. They are cut by position,
    // so a ';' inside a text does no harm.
    if (answer.size() < 21) return kBadAnswer;
    std::string a = answer.substr(0, 10), b = answer.substr(11, 10);
    TrimText(a);
    TrimText(b);
    first = a;
    second = b;
    return kOk;
}

int COfpDriver::ReadLastReportInfo(unsigned& day, unsigned& month, unsigned& year, unsigned& number,
                                   unsigned& count) {
    std::string answer;
    int rc = Query(0x73, "", answer);
    if (rc != kOk) return rc;
    // All five fields go through a local array, so no output changes unless the whole answer fits.
    // "05-03-24;120;2" gives day 5, month 3, year 24, number 120 and count 2.
    unsigned v[5];
    if (std::sscanf(answer.c_str(), "%u-%u-%u;%u;%u", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5) return kBadAnswer;
    day = v[0];
    month = v[1];
    year = v[2];
    number = v[3];
    count = v[4];
    return kOk;
}

// Limited to the four report commands that take a kind as their only data. The result passes
// through AfterReport, as it does in the other report methods below, so a new report method should
// do the same.
int COfpDriver::PrintReport(unsigned char command, char kind) {
    if (command != 0x76 && command != 0x7E && command != 0x7C && command != 0x7F) return kBadArgument;
    if (!ValidReportKind(kind)) return kBadArgument;
    return AfterReport(Exec(command, std::string(1, kind)));
}

int COfpDriver::PrintOperatorReport(char kind, unsigned op) {
    // The upper bound is tested directly rather than with ValidOperator, so operator 0 is accepted
    // here.
    if (!ValidReportKind(kind) || op > 20) return kBadArgument;
    std::string data;
    FormatString(data, "%c;%u", kind, op);
    return AfterReport(Exec(0x7D, data));
}

int COfpDriver::PrintFmReportByNumber(bool detailed, unsigned first, unsigned last) {
    if (first > 9999 || last > 9999) return kBadArgument;
    std::string data;
    // Numbers are padded to four digits, hence the limit of 9999: 1 and 25 are sent as
    // "0001;0025".
    FormatString(data, "%04u;%04u", first, last);
    return AfterReport(Exec(detailed ? 0x78 : 0x79, data));
}

int COfpDriver::PrintFmReportByDate(bool detailed, unsigned d1, unsigned m1, unsigned y1, unsigned d2, unsigned m2,
                                    unsigned y2) {
    // Reduces a year to two digits in place: 2024 becomes 24, 24 stays as it is, and 1999 or 2100
    // are refused. The parameters were passed by value, so the caller's variables do not change.
    auto year2 = [](unsigned& y) {
        if (y >= 2000) y -= 2000;
        return y < 100;
    };
    if (!year2(y1) || !year2(y2) || d1 > 31 || d2 > 31 || m1 > 12 || m2 > 12) return kBadArgument;
    std::string data;
    // Each date is six digits in the order day, month, year: 5 March 2024 becomes "050324".
    FormatString(data, "%02u%02u%02u;%02u%02u%02u", d1, m1, y1, d2, m2, y2);
    return AfterReport(Exec(detailed ? 0x7A : 0x7B, data));
}

// Writes the text as it is, outside the command frames, and reads no answer. A kOk therefore means
// that the bytes were handed over, not that the printer accepted them.
int COfpDriver::DirectText(const char* text) {
    if (!text) return kBadArgument;
    if (!m_pTransport) return OfpError::kNotFound;
    COfpTransport view(m_pTransport);
    // With the newline added below, the longest line is 512 bytes. For a longer text the message
    // itself goes out in its place, and the caller still gets an error.
    if (std::strlen(text) > 511) {
        static const char kTooLong[] = "ERR: Text too long.\n";
        view.Write(kTooLong, sizeof kTooLong - 1);
        return kBadArgument;
    }
    std::string line = std::string(text) + "\n";
    return view.Write(line.data(), line.size()) ? kOk : OfpError::kTimeout;
}

// ---------------------------------------------------------------------------------------------
// Set-up commands

int COfpDriver::SetPasswords(const char* a, const char* b, const char* c, const char* d) {
    if (!a || !b) return kBadArgument;
    std::string data;
    // The alternative form takes two passwords, the second padded to at least six characters but
    // sent in full up to 32; c and d are not looked at. The normal form takes four, each fitted to
    // six characters.
    if (m_nAltAnswer) {
        if (std::strlen(b) >= 33) return kBadArgument;
        FormatString(data, "%s;%-6s;", Fixed(a, 6).c_str(), b);
    } else {
        if (!c || !d) return kBadArgument;
        FormatString(data, "%s;%s;%s;%s", Fixed(a, 6).c_str(), Fixed(b, 6).c_str(), Fixed(c, 6).c_str(),
                     Fixed(d, 6).c_str());
    }
    return Exec(0x40, data);
}

int COfpDriver::SetIdentification(const char* password, const char* first, const char* second) {
    if (!password || !first) return kBadArgument;
    std::string data;
    if (m_nAltAnswer) {
        // The second text exists in the alternative form alone and is required there; the normal
        // form ignores it. The first text's width differs too, 15 against 13 characters.
        if (!second) return kBadArgument;
        FormatString(data, "%s;1;%s;%s;", Fixed(password, 6).c_str(), Fixed(first, 15).c_str(),
                     Fixed(second, 12).c_str());
    } else {
        FormatString(data, "%s;1;%s", Fixed(password, 6).c_str(), Fixed(first, 13).c_str());
    }
    return Exec(0x41, data);
}

int COfpDriver::ClearIdentification(const char* password) {
    if (!password) return kBadArgument;
    // The field after the password selects the action of command 0x41: "1" in SetIdentification
    // sets the texts, "2" here clears them.
    return Exec(0x41, Fixed(password, 6) + ";2");
}

int COfpDriver::SetTaxRates(const char* password, const double* rates, int count) {
    // The count must match the form in use, four or three, with a full set of eight accepted in
    // both.
    int expected = m_nAltAnswer ? 4 : 3;
    if (!password || !rates || (count != expected && count != 8)) return kBadArgument;
    std::string data = Fixed(password, 6);
    for (int i = 0; i < count; ++i) {
        // Written as a negated comparison so that a NaN is refused too; it compares false with
        // everything and would slip through a plain "> 100.0".
        if (!(rates[i] <= 100.0)) return kBadArgument;
        std::string part;
        // Each rate brings its own leading separator, so a rate of 20 adds ";20.00%" behind the
        // password.
        FormatString(part, ";%.2f%%", rates[i]);
        data += part;
    }
    return Exec(0x42, data);
}

int COfpDriver::SetDecimals(const char* password, unsigned value) {
    if (!password || value > 9) return kBadArgument;
    std::string data;
    // The limit of 9 above keeps the value to a single digit after the password.
    FormatString(data, "%s;%1u", Fixed(password, 6).c_str(), value);
    return Exec(0x43, data);
}

int COfpDriver::SetPaymentNameRate(unsigned number, const char* name, double rate, const char* suffix) {
    if (number < 1 || number > 9) return kBadArgument;
    std::string data;
    // The rate is right-aligned in ten characters with five decimals: 1.95583 is sent with three
    // blanks before it.
    FormatString(data, "%1u;%s;%10.5f", number, Fixed(name, 10).c_str(), rate);
    // Only the first character of suffix is used; a null or empty one leaves the field out
    // together with its separator.
    if (suffix && *suffix) data += std::string(";") + suffix[0];
    return Exec(0x44, data);
}

int COfpDriver::SetParameters(unsigned number, const char* flags) {
    if (number > 9999 || !flags) return kBadArgument;
    std::size_t n = std::strlen(flags);
    // These are the flag counts of the known layouts, the same ones ChangeParameters accepts when
    // it reads the block before writing it back.
    if (n != 4 && n != 6 && n != 9) return kBadArgument;
    std::string data;
    FormatString(data, "%04u", number);
    for (std::size_t i = 0; i < n; ++i) {
        data += ';';
        // Anything but '0' counts as set. Number 12 with the flags "1011" is sent as
        // "0012;1;0;1;1".
        data += flags[i] == '0' ? '0' : '1';
    }
    return Exec(0x45, data);
}

int COfpDriver::SetFooterBytes(const char* password, const unsigned char* bytes, std::size_t count) {
    if (!password || !bytes) return kBadArgument;
    // A longer block is cut to 101 bytes without an error, so a caller that must know about the
    // loss has to check the count itself.
    if (count > 101) count = 101;
    std::string data = Fixed(password, 6);
    // The bytes follow the password without a separator. They are appended with their count
    // because they may contain zero bytes.
    data.append(reinterpret_cast<const char*>(bytes), count);
    return Exec(0x46, data);
}

int COfpDriver::ProgramArticle(unsigned article, const char* name, double price, char taxGroup, unsigned department,
                               const char* extra) {
    // Full and short articles share the whole layout; the limit on the number is what tells them
    // apart.
    return ProgramArticleUpTo(kMaxArticle, article, name, price, taxGroup, department, extra);
}

int COfpDriver::ProgramShortArticle(unsigned article, const char* name, double price, char taxGroup,
                                    unsigned department, const char* extra) {
    return ProgramArticleUpTo(kMaxShortArticle, article, name, price, taxGroup, department, extra);
}

// Builds the 0x4B data for articles without an amount. In contrast to ProgramArticleAmountUpTo the
// part after the department is optional here and may vary in length, since nothing comes behind
// it.
int COfpDriver::ProgramArticleUpTo(unsigned limit, unsigned article, const char* name, double price, char taxGroup,
                                   unsigned department, const char* extra) {
    if (article > limit || department >= 100 || !InRange(price, -999999999.0, 9999999999.0) || !name)
        return kBadArgument;
    // Group "#" needs its amount: ProgramArticleAmount.
    if (taxGroup == '#') return kBadArgument;
    std::string data;
    FormatString(data, "%05u;%s;%s;%c;%c", article, Fixed(name, 20).c_str(), FormatAmount(price, 2).c_str(),
                 CodeChar(taxGroup), static_cast<char>(department | 0x80));
    // With extra missing or shorter than two characters the data ends after the department. The
    // rest of a long name is then not sent either, and the printer receives the first 20
    // characters alone.
    if (extra && std::strlen(extra) >= 2) {
        data += ';';
        data.append(extra, 2);
        std::size_t len = std::strlen(name);
        // At most 12 characters follow the first 20. A name of 25 characters adds its last 5,
        // unpadded; one of 40 is cut off after 32.
        if (len > 20) data.append(name + 20, len - 20 > 12 ? 12 : len - 20);
    }
    return Exec(0x4B, data);
}

int COfpDriver::SetSerialNumbers(const char* first, const char* second) {
    if (!first || !second) return kBadArgument;
    std::string data;
    // Both values are cut to ten characters and right-aligned, so "123" is sent with seven blanks
    // in front.
    FormatString(data, "%10s;%10s", std::string(first).substr(0, 10).c_str(), std::string(second).substr(0, 10).c_str());
    return Exec(0x50, data);
}

int COfpDriver::DisplayCommand(char kind, const char* text, char character) {
    std::string data;
    switch (kind) {
    case 'D':
    case 'E':
        data = std::string(1, kind);
        break;
    case 'F':
        if (!text || !*text) return kBadArgument;
        data = std::string("F;") + text;
        break;
    case 'P': {
        if (!text || !*text) return kBadArgument;
        // The character may be given as a number from 0 to 9 or directly; 3 and '3' both become
        // '3'.
        char c = static_cast<unsigned char>(character) < 10 ? static_cast<char>('0' + character) : character;
        // The text's length is sent before it: character 3 with "HELLO" gives "P;3;05;HELLO".
        FormatString(data, "P;%c;%02u;%s", c, static_cast<unsigned>(std::strlen(text)), text);
        break;
    }
    default:
        return kBadArgument;
    }
    return Exec(0x51, data);
}

int COfpDriver::SetMode(unsigned mode, const char* password) {
    if (mode > 9) return kBadArgument;
    std::string data;
    // Mode 2 is the one that needs the password; for the other modes a password passed in is
    // ignored.
    if (mode == 2) {
        if (!password) return kBadArgument;
        FormatString(data, "%1u;%s", mode, Fixed(password, 6).c_str());
    } else {
        FormatString(data, "%1u", mode);
    }
    return Exec(0x57, data);
}

// ---------------------------------------------------------------------------------------------
// Reads and reports

namespace {

// "NNNN;f;f;f;f" with 4, 6, 8 or 9 one-digit flags and nothing after them.
int ScanParameters(const std::string& answer, unsigned& number, unsigned flags[9], int& count) {
    unsigned n = 0;
    int used = 0;
    if (std::sscanf(answer.c_str(), "%4u%n", &n, &used) != 1) return kBadAnswer;
    // Flags are read from wherever the number ended, so a number of fewer than four digits is
    // accepted here, while ChangeParameters insists on four.
    std::size_t pos = static_cast<std::size_t>(used);
    int found = 0;
    unsigned f[9];
    while (pos < answer.size()) {
        // Refuses a tenth flag before it could be stored past the end of f, a missing separator,
        // and a ';' with nothing after it.
        if (found == 9 || answer[pos] != ';' || pos + 1 >= answer.size()) return kBadAnswer;
        char c = answer[pos + 1];
        if (c < '0' || c > '9') return kBadAnswer;
        f[found++] = static_cast<unsigned>(c - '0');
        pos += 2;
    }
    if (found != 4 && found != 6 && found != 8 && found != 9) return kBadAnswer;
    number = n;
    for (int i = 0; i < found; ++i) flags[i] = f[i];
    count = found;
    return kOk;
}

}  // namespace

int COfpDriver::ReadParameters(unsigned& number, unsigned flags[4]) {
    if (!flags) return kBadArgument;
    unsigned all[9];
    int count = 0;
    int rc = ReadParametersEx(number, all, count);
    if (rc != kOk) return rc;
    // ScanParameters accepts no layout with fewer than four flags, so the first four entries are
    // filled whenever the read succeeded.
    for (int i = 0; i < 4; ++i) flags[i] = all[i];
    return kOk;
}

int COfpDriver::ReadParametersEx(unsigned& number, unsigned flags[9], int& count) {
    if (!flags) return kBadArgument;
    std::string answer;
    int rc = Query(0x65, "", answer);
    if (rc != kOk) return rc;
    unsigned n = 0, f[9];
    int c = 0;
    rc = ScanParameters(answer, n, f, c);
    if (rc != kOk) return rc;
    number = n;
    // Only the first count entries of the caller's array are written; those behind them keep what
    // they held. On an error none of the outputs change.
    for (int i = 0; i < c; ++i) flags[i] = f[i];
    count = c;
    return kOk;
}

int COfpDriver::ReadParameterFlag(unsigned index, unsigned& value) {
    if (index > 8) return kBadArgument;
    std::string answer;
    int rc = Query(0x65, "", answer);
    if (rc != kOk) return rc;
    // The flags follow "NNNN;" one character and its ";" apart.
    std::size_t pos = 5 + 2 * static_cast<std::size_t>(index);
    // An index the printer's layout does not reach shows up as a too short answer and gives
    // kBadAnswer, not kBadArgument.
    if (answer.size() <= pos || answer[pos - 1] != ';' || answer[pos] < '0' || answer[pos] > '9') return kBadAnswer;
    value = static_cast<unsigned>(answer[pos] - '0');
    return kOk;
}

int COfpDriver::ReadDayTotals(double* values, int count) {
    // The alternative form answers five totals; the caller must take them all.
    const int expected = m_nAltAnswer ? 5 : 3;
    if (!values || count < expected) return kBadArgument;
    std::string answer;
    int rc = Query(0x6D, "", answer);
    if (rc != kOk) return rc;
    double v[5];
    // Three values are enough in the normal form, where v[3] and v[4] may stay unfilled. The copy
    // below therefore goes by expected and not by count; further entries of the caller's array are
    // left alone.
    if (std::sscanf(answer.c_str(), "%le;%le;%le;%le;%le", &v[0], &v[1], &v[2], &v[3], &v[4]) < expected)
        return kBadAnswer;
    for (int i = 0; i < expected; ++i) values[i] = v[i];
    return kOk;
}

int COfpDriver::ReadDayTotalsEx(double values[8]) {
    if (!values) return kBadArgument;
    std::string answer;
    int rc = Query(0x6D, "", answer);
    if (rc != kOk) return rc;
    double v[8];
    int n = std::sscanf(answer.c_str(), "%le;%le;%le;%le;%le;%le;%le;%le", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                        &v[6], &v[7]);
    // The printer answers three, five or eight totals.
    if (n < 3) return kBadAnswer;
    // Missing totals are set to -1, so all eight entries are defined whichever layout the printer
    // used. ReadDayTotals writes just the three or five values of its form.
    for (int i = 0; i < 8; ++i) values[i] = i < n ? v[i] : -1.0;
    return kOk;
}

int COfpDriver::ReadDayInfo(char kind, double values[5]) {
    if (kind != '0' && kind != '4' && kind != '6') return kBadArgument;
    std::string answer;
    int rc = Query(0x6E, std::string(1, kind), answer);
    if (rc != kOk) return rc;
    if (answer.size() < 3) return kBadAnswer;
    double v[5] = {0, 0, 0, 0, 0};
    int n = std::sscanf(answer.c_str() + 2, "%le;%le;%le;%le;%le", &v[0], &v[1], &v[2], &v[3], &v[4]);
    // Kind '6' must bring all five values. The other kinds may stop after the first, and the rest
    // are then reported as the zeros set above.
    if (n < (kind == '6' ? 5 : 1)) return kBadAnswer;
    for (int i = 0; i < 5; ++i) values[i] = v[i];
    return kOk;
}

int COfpDriver::PrintShortReport() { return AfterReport(Exec(0x77, "")); }

int COfpDriver::PrintJournalReport(unsigned number) {
    std::string data = "E";
    // The number belongs to the alternative form: 12 gives "E0012". In the normal form it is
    // neither checked nor sent. PrintReport uses the same command with a kind letter in place of
    // the "E".
    if (m_nAltAnswer) {
        if (number > 9999) return kBadArgument;
        FormatString(data, "E%04u", number);
    }
    return AfterReport(Exec(0x7C, data));
}

// ---------------------------------------------------------------------------------------------
// Reads with fixed positions

int COfpDriver::ReadDepartment(unsigned number, DepartmentInfo& info) {
    if (number >= 100) return kBadArgument;
    std::string data, answer;
    FormatString(data, "%02u", number);
    int rc = Query(0x67, data, answer);
    // Without an answer the date outputs still say "no report".
    info.reportNumber = 0xFFFF;
    info.day = info.month = 1;
    info.year = 2000;
    info.hour = info.minute = 0;
    if (rc != kOk) return rc;
    if (answer.size() < 26) return kBadAnswer;
    // Starts from info with its fresh defaults, so an answer without report data keeps 0xFFFF and
    // the default date. The answer's own values reach info only once everything has been scanned.
    DepartmentInfo r = info;
    // The name fills positions 3 to 22, after the two digits of the number and a separator. The
    // tax group follows at 24.
    r.name = answer.substr(3, 20);
    TrimText(r.name);
    // The alternative form carries one value after the tax group, the normal form two.
    int values = std::sscanf(answer.c_str() + 24, "%c;%le;%le", &r.taxGroup, &r.turnover, &r.count);
    if (values < (m_nAltAnswer ? 2 : 3)) return kBadAnswer;
    // An answer this long also carries the last report's number, date and time, read from position
    // 50. Once present, that part must be complete or the whole answer is refused.
    if (answer.size() > 70) {
        unsigned short n = 0;
        unsigned v[5];
        if (std::sscanf(answer.c_str() + 50, "%hu;%u-%u-%u %u:%u", &n, &v[0], &v[1], &v[2], &v[3], &v[4]) != 6)
            return kBadAnswer;
        r.reportNumber = n;
        r.day = v[0], r.month = v[1], r.year = v[2], r.hour = v[3], r.minute = v[4];
    }
    info = r;
    return kOk;
}

int COfpDriver::ReadArticle(unsigned article, ArticleInfo& info) {
    return ReadArticleUpTo(kMaxArticle, article, info);
}

int COfpDriver::ReadShortArticle(unsigned article, ArticleInfo& info) {
    return ReadArticleUpTo(kMaxShortArticle, article, info);
}

int COfpDriver::ReadArticleUpTo(unsigned limit, unsigned article, ArticleInfo& info) {
    if (article > limit) return kBadArgument;
    std::string data, answer;
    FormatString(data, "%05u", article);
    int rc = Query(0x6B, data, answer);
    if (rc != kOk) return rc;
    // The name starts at 6 and is 20 characters long, which puts the price at 27; with 28
    // characters there is at least something to scan.
    if (answer.size() < 28) return kBadAnswer;
    ArticleInfo r;
    r.name = answer.substr(6, 20);
    TrimText(r.name);
    // The whole layout has 15 values; shorter answers stop after the date or the department.
    int rest = -1;
    // rest receives the offset behind the last ';' and is not counted in n. It stays -1 if that
    // separator is missing, which tells a complete scan of 13 values from one that broke off just
    // before it.
    int n = std::sscanf(answer.c_str() + 27, "%le;%c;%le;%le;%u;%u-%u-%u %u:%u;%c;%c%c;%n", &r.price, &r.taxGroup,
                        &r.turnover, &r.sold, &r.number, &r.day, &r.month, &r.year, &r.hour, &r.minute,
                        &r.department, &r.codes[0], &r.codes[1], &rest);
    if (n == 13 && rest >= 0) {
        // The name's rest is taken by position: blanks are part of it.
        r.nameRest = answer.substr(27 + static_cast<std::size_t>(rest), 12);
        TrimText(r.nameRest);
    } else if (n != 10 && n != 11) {
        return kBadAnswer;
    }
    info = r;
    return kOk;
}

int COfpDriver::ReadOperatorTotals(unsigned op, double values[5], char kind) {
    // The day's counterpart, ReadDayInfo, also knows kind '0' and accepts partly filled answers;
    // here all five values have to be there.
    if (!ValidOperator(op) || (kind != '4' && kind != '6')) return kBadArgument;
    std::string data, rest;
    FormatString(data, "%c;%u", kind, op);
    int rc = QueryOperator(data, rest);
    if (rc != kOk) return rc;
    double v[5];
    if (std::sscanf(rest.c_str(), "%le;%le;%le;%le;%le", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5) return kBadAnswer;
    for (int i = 0; i < 5; ++i) values[i] = v[i];
    return kOk;
}

int COfpDriver::ReadSecondText(std::string& text) {
    std::string answer;
    int rc = Query(0x74, "", answer);
    if (rc != kOk) return rc;
    std::size_t first = answer.find(';');
    if (first == std::string::npos) return kBadAnswer;
    std::size_t second = answer.find(';', first + 1);
    // Takes the field between the first and the second ';', or up to the end if there is no second
    // one: both "12;ABC;9" and "12;ABC" give "ABC".
    text = answer.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    return kOk;
}

// ---------------------------------------------------------------------------------------------
// Transfers outside the frame format

namespace {

// Bytes of a transfer one by one; a pause longer than the read time-out, or a link found
// gone, ends it with the time-out code.
class JournalBytes {
public:
    // Keeps a reference, so the transport must outlive this object. The time-out starts counting
    // at construction, which is why it is created after the command was sent.
    explicit JournalBytes(COfpTransport& t) : m_t(t), m_last(OfpTickCount()) {}
    int Next(unsigned char& b) {
        // Both positions being equal means the buffer is used up. The loop ends when new bytes
        // arrive or the transfer is given up; while it waits, b is not touched.
        while (m_pos == m_len) {
            std::size_t got = 0;
            if (m_t.Read(m_buffer, sizeof m_buffer, &got, 20) && got > 0) {
                m_pos = 0;
                m_len = got;
                // Restarting the clock with each block makes the time-out limit the pause between
                // blocks and not the length of the whole transfer, which may be long.
                m_last = OfpTickCount();
                break;
            }
            if (m_t.LinkGone() || OfpTickCount() - m_last > COfpDriver::ReadTimeout()) return OfpError::kTimeout;
            OfpSleep(1);
        }
        b = m_buffer[m_pos++];
        return kOk;
    }

private:
    COfpTransport& m_t;
    uint32_t m_last;
    unsigned char m_buffer[256];
    std::size_t m_pos = 0, m_len = 0;
};

// Ends a transfer in both forms. In the framed form it counts only between lines; the same byte
// inside a frame is ordinary content.
constexpr unsigned char kJournalEnd = 0x40;

// Everything up to and including the end byte, as it comes.
int CopyJournalRaw(JournalBytes& in, std::FILE* file) {
    for (;;) {
        unsigned char b = 0;
        int rc = in.Next(b);
        if (rc != kOk) return rc;
        // Written before the test for the end, so the raw copy contains the end byte too, while
        // CopyJournalLines leaves it out.
        if (std::fputc(b, file) == EOF) return OfpError::kFileIo;
        if (b == kJournalEnd) return kOk;
    }
}

// Lines laid out as data frames; each line's data is written as a text line.
int CopyJournalLines(JournalBytes& in, std::FILE* file) {
    for (;;) {
        unsigned char b = 0;
        int rc = in.Next(b);
        if (rc != kOk) return rc;
        if (b == kJournalEnd) return kOk;
        if (b != ofp::kStx) continue;  // nothing of a line
        unsigned char line[ofp::kBufferSize];
        line[0] = b;
        if ((rc = in.Next(line[1])) != kOk) return rc;
        // The length byte is sent with a bias added. A smaller value would make the subtraction
        // negative and turn into an enormous size.
        if (line[1] < ofp::kLenBias) return kBadArgument;
        std::size_t n = line[1] - ofp::kLenBias;
        std::size_t total = n + ofp::kFrameOverhead;
        // Must come before the loop below, which writes total bytes into line and relies on this
        // bound alone.
        if (total > sizeof line) return kBadArgument;
        for (std::size_t i = 2; i < total; ++i)
            if ((rc = in.Next(line[i])) != kOk) return rc;
        if (line[total - 1] != ofp::kTerminator) return kBadArgument;
        uint8_t sum[2];
        // The sum covers the length byte, the two bytes after it and the data, n + 3 bytes in all.
        // With n = 10 the data lies at 4 to 13 and the checksum at 14 and 15.
        ofp::FrameChecksum(line + 1, n + 3, sum);
        if (sum[0] != line[n + 4] || sum[1] != line[n + 5]) return OfpError::kChecksum;
        // Only the n data bytes and a line end reach the file, and only after the checksum
        // matched. Lines written before a bad one stay in it.
        if (std::fwrite(line + 4, 1, n, file) != n || std::fputs("\r\n", file) == EOF) return OfpError::kFileIo;
    }
}

}  // namespace

int COfpDriver::ReadJournalToFile(const char* fileName, bool framed) {
    if (!fileName || !*fileName) return kBadArgument;
    // Opened before the command is sent, so a bad file name does not start a transfer that nobody
    // reads. An existing file is emptied even if the printer then fails to answer.
    std::FILE* file = std::fopen(fileName, "wb");
    if (!file) return kBadArgument;
    COfpTransport view(m_pTransport);
    int rc = SendCommand(view, 0x75, false, "", 0);
    if (rc == kOk) {
        JournalBytes in(view);
        rc = framed ? CopyJournalLines(in, file) : CopyJournalRaw(in, file);
    }
    // fclose writes out what is still buffered, so its failure means that data was lost. It is
    // reported only if nothing went wrong earlier, to keep the first error.
    if (std::fclose(file) != 0 && rc == kOk) rc = OfpError::kFileIo;
    return rc;
}

int COfpDriver::SendLogo(const char* fileName, int digit) {
    // A digit of -1 means none and selects the form "L"; 0 to 9 select "M" followed by the digit.
    if (!fileName || digit < -1 || digit > 9) return kBadArgument;
    std::FILE* file = std::fopen(fileName, "rb");
    if (!file) return kBadArgument;
    std::string bytes;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
    std::fclose(file);
    // A Windows bitmap whose size field tells the file's size.
    if (bytes.size() < 6 || bytes[0] != 'B' || bytes[1] != 'M') return OfpError::kBadLogo;
    // The size is stored lowest byte first: the bytes 36 04 00 00 in hex give 0x436, or 1078. The
    // top byte is widened to unsigned before the shift, since shifting it by 24 as an int could
    // overflow into the sign.
    uint32_t size = static_cast<unsigned char>(bytes[2]) | static_cast<unsigned char>(bytes[3]) << 8 |
                    static_cast<unsigned char>(bytes[4]) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(bytes[5])) << 24;
    if (size != bytes.size()) return OfpError::kBadLogo;
    // The literal is split because a hex escape takes in every hex digit after it; "\x0297" would
    // not be the byte 0x02 followed by "97".
    std::string head = "\x02" "97";
    head += digit < 0 ? std::string("L") : std::string("M") + static_cast<char>('0' + digit);
    COfpTransport view(m_pTransport);
    // Head and picture go out in one write without the usual frame, yet the printer's reply is
    // read like that of a normal command.
    std::string all = head + bytes;
    if (!view.Write(all.data(), all.size())) return OfpError::kTimeout;
    return ReceiveAnswer(view);
}

namespace {

// Optional presence and readiness handshakes before a control sequence.
int ControlHandshake(COfpDriver& d, COfpTransport& view, bool handshake) {
    if (!handshake) return kOk;
    // Presence is tested first, so a printer that is not there is reported as not found rather
    // than as not ready.
    if (d.CheckPresent(view, 10) != kOk) return OfpError::kNotFound;
    if (d.CheckReady(view, 10) != kOk) return OfpError::kNotReady;
    return kOk;
}

}  // namespace

int COfpDriver::ControlQuery(std::string& answer, bool handshake) {
    COfpTransport view(m_pTransport);
    int rc = ControlHandshake(*this, view, handshake);
    if (rc != kOk) return rc;
    // Bytes left over from an earlier exchange would otherwise be taken for the start of this
    // answer. It is done after the handshake, which may itself leave some behind.
    view.ClearInQueue();
    if (!view.Write("\x1D?", 2)) return OfpError::kTimeout;
    std::string got;
    uint32_t start = OfpTickCount(), lastByte = start;
    for (;;) {
        char buffer[256];
        std::size_t n = 0;
        if (view.Read(buffer, sizeof buffer, &n, 20) && n > 0) {
            got.append(buffer, n);
            lastByte = OfpTickCount();
            // The answer has no end mark, so this bounds how much is collected from a printer that
            // keeps on sending.
            if (got.size() > 4096) break;
            continue;
        }
        uint32_t now = OfpTickCount();
        // With at least four bytes received, a pause of 100 ticks counts as the end of the answer.
        // The unsigned difference stays right when the tick count wraps.
        if (got.size() >= 4 && now - lastByte >= 100) break;
        // Until four bytes are there the time-out runs from the start of the wait, so single stray
        // bytes do not prolong it.
        if (got.size() < 4 && (view.LinkGone() || now - start > ReadTimeout())) return OfpError::kTimeout;
        // A link lost after enough bytes ends the reading without an error, and what has arrived
        // is returned.
        if (view.LinkGone()) break;
        OfpSleep(5);
    }
    // The first three characters are cut off unchecked. Every way out of the loop needs at least
    // four bytes, so the rest is not empty.
    answer = got.substr(3);
    return kOk;
}

int COfpDriver::ControlCommand(const std::string& request, bool handshake) {
    if (request.empty()) return kBadArgument;
    if (request[0] == 'S') {
        // The "S" form is exactly two characters, "S0" to "S4"; for the "=" form "=1F0012" is a
        // valid example.
        if (request.size() != 2 || request[1] < '0' || request[1] > '4') return kBadArgument;
    } else if (request[0] == '=') {
        // "=" "0"/"1" "F" and four digits; nothing else may follow the control byte.
        if (request.size() != 7 || (request[1] != '0' && request[1] != '1') || request[2] != 'F' ||
            request.find_first_not_of("0123456789", 3) != std::string::npos)
            return kBadArgument;
    } else {
        return kBadArgument;
    }
    COfpTransport view(m_pTransport);
    int rc = ControlHandshake(*this, view, handshake);
    if (rc != kOk) return rc;
    // The control byte is put in front here, so callers pass the request without it. No answer is
    // awaited, and the result tells only whether the write succeeded.
    std::string all = "\x1D" + request;
    return view.Write(all.data(), all.size()) ? kOk : OfpError::kTimeout;
}

int COfpDriver::ControlText(const char* text, bool handshake) {
    if (!text) return kBadArgument;
    std::string plain;
    for (const char* p = text; *p; ++p) {
        // Turns the two-character sequences for newline, return and backslash into single
        // characters. Another letter after a backslash leaves both as they are. Looking at p[1] is
        // fine even at the last character, where it is the terminator.
        if (*p == '\\' && (p[1] == 'n' || p[1] == 'r' || p[1] == '\\')) {
            plain += p[1] == 'n' ? '\n' : p[1] == 'r' ? '\r' : '\\';
            ++p;
        } else {
            plain += *p;
        }
    }
    // Checked after the conversion, so a sequence such as "\\n" counts as one character towards
    // the 248.
    if (plain.size() > 248) return kBadArgument;
    COfpTransport view(m_pTransport);
    int rc = ControlHandshake(*this, view, handshake);
    if (rc != kOk) return rc;
    view.ClearInQueue();
    std::string data;
    // The length goes ahead of the text as four digits: "Hello" is sent as the byte 0x1D and
    // "s0005;Hello".
    FormatString(data, "\x1Ds%04u;", static_cast<unsigned>(plain.size()));
    data += plain;
    if (!view.Write(data.data(), data.size())) return OfpError::kTimeout;
    // A refusal comes back as 0x1D "-".
    char answer[2];
    std::size_t got = 0, n = 0;
    uint32_t start = OfpTickCount();
    // Waits for two bytes, but for 200 ticks at most, because an accepted text may bring no reply.
    // Bytes that arrive singly are put together through got.
    while (got < 2 && !view.LinkGone() && OfpTickCount() - start < 200) {
        if (view.Read(answer + got, 2 - got, &n, 20) && n > 0)
            got += n;
        else
            OfpSleep(5);
    }
    // Silence, a single byte or any other reply counts as success, and so does a link that is lost
    // during the wait; only the refusal pair is an error.
    if (got == 2 && answer[0] == 0x1D && answer[1] == '-') return kBadAnswer;
    return kOk;
}
