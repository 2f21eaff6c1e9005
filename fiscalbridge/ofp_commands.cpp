// The printer's command set: argument checks, the data text of each command and the parsing
// of the answers. The link layer (frames, handshakes, retries) is in the driver's own files.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>

#include "common/format.h"
#include "fiscalbridge/ofp_command_helpers.h"
#include "fiscalbridge/ofp_driver.h"
#include "fiscalbridge/ofp_transport.h"
#include "fiscalbridge/bridge_settings.h"
#include "fiscalbridge/ofp_settings.h"

using namespace ofpcmd;

namespace {

constexpr std::size_t kMaxData = ofp::kMaxData;

const char kDoubleQuote = '"';

}  // namespace

// ---------------------------------------------------------------------------------------------
// Settings

unsigned COfpDriver::GetLineWidth() { return ReadOfpLibDword("FPLineWidth", 38); }

// Four characters less than the line width, but not below 34 before the cap: 48 gives 44, 39 gives
// 35, and 38 or anything smaller gives 34.
unsigned COfpDriver::GetFreeTextWidth() {
    unsigned width = GetLineWidth();
    width = width > 38 ? width - 4 : 34;
    // A line must fit one frame next to nothing else.
    return width > kMaxData ? static_cast<unsigned>(kMaxData) : width;
}

namespace {
// The print mode is read once and then held; ~0u means "not read yet".
unsigned g_printMode = ~0u;
}  // namespace

// The held value belongs to the process, not to one driver object, so a mode set through one
// object governs the others too.
unsigned COfpDriver::GetPrintMode() {
    if (g_printMode == ~0u) g_printMode = ReadOfpLibDword("PrintMode", 0);
    return g_printMode;
}

unsigned COfpDriver::SetPrintMode(unsigned mode) {
    unsigned previous = GetPrintMode();
    g_printMode = mode;
    // Bit 0x40000000 asks for the mode to be stored as well as held. The stored value loses that
    // bit, 0x80000000 and 0x10: 0x40000015 is held as given but stored as 0x5, so the
    // reset-on-close bit 0x10 does not reach the next run.
    if (mode & 0x40000000u) WriteOfpLibDword("PrintMode", mode & ~(0x40000000u | 0x80000000u | 0x10u));
    return previous & ~0x80000000u;
}

int COfpDriver::SetLineWidth(unsigned width) {
    if (width == 0) {
        std::string text;
        if (ReadLineText(0, text) != kOk) return kOk;
        width = static_cast<unsigned>(text.size());
    }
    WriteOfpLibDword("FPLineWidth", width < 16 ? 16 : width);
    return kOk;
}

// ---------------------------------------------------------------------------------------------
// Exchange helpers

int COfpDriver::Exec(unsigned char command, const std::string& data) {
    // Exec is for commands where the result code is all the caller gets; data that is too long is
    // refused before anything is sent.
    if (data.size() > kMaxData) return kBadArgument;
    COfpTransport view(m_pTransport);
    return SendCommand(view, command, true, data.data(), data.size());
}

// Sends a command and then fetches its answer text. The caller's string is written only when both
// steps succeed, so after an error it still holds its old content.
int COfpDriver::Query(unsigned char command, const std::string& data, std::string& answer) {
    if (data.size() > kMaxData) return kBadArgument;
    COfpTransport view(m_pTransport);
    int rc = SendCommand(view, command, false, data.data(), data.size());
    if (rc != kOk) return rc;
    char buffer[kOfpAnswerSize] = {0};
    uint8_t length = 0;
    rc = ReceiveAnswer(view, buffer, &length);
    if (rc != kOk) return rc;
    answer.assign(buffer, length);
    // The answer is handled as a zero-terminated text.
    answer.resize(strnlen(answer.c_str(), answer.size()));
    return kOk;
}

// Waits only after a report that succeeded and only if a wait is set; the result of the wait then
// replaces that of the report. An earlier error passes through unchanged.
int COfpDriver::AfterReport(int result) {
    if (result == kOk && m_nReportWait != 0) return WaitReady(m_nReportWait);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Commands FiscalBridge uses

int COfpDriver::ReadStatus(unsigned char* status, int size, int* count) {
    // Status bytes are binary, so this does not go through Query, which would cut the answer at
    // its first zero byte. At most size bytes are copied, and count tells the caller how many of
    // them are real.
    COfpTransport view(m_pTransport);
    int rc = SendCommand(view, 0x20, false, "", 0);
    if (rc != kOk) return rc;
    char buffer[kOfpAnswerSize] = {0};
    uint8_t length = 0;
    rc = ReceiveAnswer(view, buffer, &length);
    if (rc != kOk) return rc;
    int n = length < size ? length : size;
    if (status && n > 0) std::memcpy(status, buffer, n);
    if (count) *count = n;
    return kOk;
}

int COfpDriver::ReadSerialAndFmNumbers(std::string& serial, std::string& fmNumber) {
    std::string answer;
    int rc = Query(0x60, "", answer);
    if (rc != kOk) return rc;
    // One closing separator is dropped before the search, so an answer such as "X;" is refused for
    // its missing second field instead of giving an empty memory number.
    if (!answer.empty() && answer.back() == ';') answer.pop_back();
    std::size_t sep = answer.find(';');
    if (sep == std::string::npos || sep > 12) return kBadAnswer;
    std::string s = answer.substr(0, sep);
    std::string f = answer.substr(sep + 1, 12);
    TrimText(s);
    TrimText(f);
    serial = s;
    fmNumber = f;
    return kOk;
}

int COfpDriver::ReadDateTime(unsigned& day, unsigned& month, unsigned& year, unsigned& hour, unsigned& minute) {
    std::string answer;
    int rc = Query(0x68, "", answer);
    if (rc != kOk) return rc;
    unsigned v[5];
    // All five numbers must parse before any output is touched. "05-03-24 09:07" gives day 5,
    // month 3, year 24, hour 9, minute 7; the year is passed on as the printer sends it, and text
    // after the minute is ignored.
    if (std::sscanf(answer.c_str(), "%u-%u-%u %u:%u", &v[0], &v[1], &v[2], &v[3], &v[4]) < 5) return kBadAnswer;
    day = v[0];
    month = v[1];
    year = v[2];
    hour = v[3];
    minute = v[4];
    return kOk;
}

int COfpDriver::SetDateTime(unsigned day, unsigned month, unsigned year, unsigned hour, unsigned minute,
                            unsigned second) {
    if (day < 1 || day > 31 || month < 1 || month > 12 || year > 99 || hour > 23 || minute > 59 || second > 59)
        return kBadArgument;
    std::string data;
    FormatString(data, "%02u-%02u-%02u %02u:%02u:%02u", day, month, year, hour, minute, second);
    return Exec(0x48, data);
}

int COfpDriver::SetDateTimeFromClock() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0, while the printer takes a two-digit year: 124
    // becomes 2024 and is sent as 24. Years before 2000 stop here, those from 2100 on fail the
    // range check in SetDateTime.
    int year = tm.tm_year + 1900;
    if (year < 2000) return kBadArgument;
    return SetDateTime(tm.tm_mday, tm.tm_mon + 1, year - 2000, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int COfpDriver::ReadOperator(unsigned op, std::string& name, std::string& password) {
    if (!ValidOperator(op)) return kBadArgument;
    std::string data, answer;
    FormatString(data, "%u", op);
    int rc = Query(0x6A, data, answer);
    if (rc != kOk) return rc;
    // The answer is taken to start with the operator number as sent, then a separator, 20
    // characters of name, another separator and 6 of password. For operator 7 the name starts at
    // index 2 and the password at 23. The length check keeps substr from throwing; an answer that
    // ends early gives an empty password.
    std::size_t echo = data.size();
    if (answer.size() < echo + 1) return kBadAnswer;
    std::string n = answer.substr(echo + 1, 20);
    std::string p = answer.size() > echo + 22 ? answer.substr(echo + 22, 6) : std::string();
    TrimText(n);
    TrimText(p);
    name = n;
    password = p;
    return kOk;
}

int COfpDriver::ProgramOperator(unsigned op, const char* name, const char* password) {
    if (!ValidOperator(op)) return kBadArgument;
    std::string data;
    FormatString(data, "%u;%s;%s", op, Fixed(name, 20).c_str(), Password(password).c_str());
    return Exec(0x4A, data);
}

// The same command, 0x30, opens every kind of fiscal receipt here; the fifth field tells them
// apart: '2' for this one, 'B' for a storno, '1' or '3' for an invoice.
int COfpDriver::OpenFiscalReceipt(unsigned op, const char* password, int flag1, int flag2,
                                  const char* uniqueSaleNumber) {
    if (!ValidOperator(op)) return kBadArgument;
    std::string data;
    FormatString(data, "%u;%s;%c;%c;%c", op, Password(password).c_str(), Flag(flag1), Flag(flag2), '2');
    // The sale number is left out altogether when null or empty, not sent as blanks. It follows a
    // "$" here but a ";" in a storno.
    if (uniqueSaleNumber && *uniqueSaleNumber) data += "$" + Fixed(uniqueSaleNumber, 24);
    return Exec(0x30, data);
}

int COfpDriver::OpenStornoReceipt(unsigned op, const char* password, int flag1, int flag2, int reason, long number,
                                  const char* dateTime, const char* fmNumber, const char* uniqueSaleNumber) {
    if (!ValidOperator(op)) return kBadArgument;
    // A reason other than 1 or 2 is sent as '0' rather than refused.
    char reasonChar = reason == 1 ? '1' : reason == 2 ? '2' : '0';
    std::string data;
    FormatString(data, "%u;%s;%c;%c;%c;%c;%ld;%s;%s", op, Password(password).c_str(), Flag(flag1), Flag(flag2), 'B',
                 reasonChar, number, Fixed(dateTime, 14).c_str(), Fixed(fmNumber, 8).c_str());
    if (uniqueSaleNumber && *uniqueSaleNumber) data += ";" + Fixed(uniqueSaleNumber, 24);
    return Exec(0x30, data);
}

int COfpDriver::OpenInvoiceReceipt(unsigned op, const char* password, const char* buyer, const char* address,
                                   const char* taxNumber, const char* vatNumber, const char* receiver) {
    if (!ValidOperator(op)) return kBadArgument;
    unsigned mode = GetPrintMode();
    // Form '3' needs both mode bits: mode 5 gives '3', while 1 or 4 alone gives '1'.
    char form = (mode & 0x04) && (mode & 0x01) ? '3' : '1';
    std::string data;
    FormatString(data, "%u;%s;0;0;%c;%s;%s;%s;%s;%s", op, Password(password).c_str(), form, Fixed(buyer, 26).c_str(),
                 Fixed(address, 16).c_str(), Fixed(taxNumber, 13).c_str(), Fixed(vatNumber, 13).c_str(),
                 Fixed(receiver, 30).c_str());
    return Exec(0x30, data);
}

namespace {

// The discount suffix of a sale line: percentage or amount, nothing for 0.
std::string DiscountSuffix(unsigned flags, double discount) {
    // Bit 1 of the flags chooses an amount, after a colon and zero-filled to ten characters;
    // otherwise it is a percentage after a comma. A discount of 2.5 becomes ":0000002.50" or
    // ",002.50%".
    std::string suffix;
    if (discount == 0.0) return suffix;
    if (flags & 1)
        FormatString(suffix, ":%010.2f", discount);
    else
        FormatString(suffix, ",%06.2f%%", discount);
    return suffix;
}

bool ValidDiscount(unsigned flags, double discount) {
    return (flags & 1) ? std::isfinite(discount) : InRange(discount, -999, 999);
}

}  // namespace

// Builds the sale line for SellItem and VoidItem as well. In flags, 1 makes the discount an
// amount, 2 selects the void command 0x3C, and 4 sends the quantity as a fraction with command
// 0x3D, which wins over 2. Higher bits are refused.
int COfpDriver::SellItemEx(unsigned flags, const char* name, int taxGroup, double price, double quantity,
                           double discount, unsigned denominator) {
    if (flags >= 8) return kBadArgument;
    bool fraction = flags & 4;
    if (!InRange(price, -99999999.0, 99999999.0)) return kBadArgument;
    // A negative quantity is accepted only for fractions; elsewhere the sign belongs to the price.
    if (!InRange(quantity, fraction ? -999999.999 : 0, 999999.999)) return kBadArgument;
    // The numerator is printed as an integer, so it must be whole: quantity 3 with denominator 8
    // gives "3/8".
    if (fraction && (denominator == 0 || quantity != std::floor(quantity))) return kBadArgument;
    if (!ValidDiscount(flags, discount)) return kBadArgument;

    unsigned char command = fraction ? 0x3D : (flags & 2) ? 0x3C : 0x31;
    std::string qty;
    if (fraction)
        FormatString(qty, "%d/%u", static_cast<int>(quantity), denominator);
    else
        qty = FormatAmount(quantity, 3);
    std::string data;
    FormatString(data, "%s;%c;%s*%s", Fixed(name, 36).c_str(), CodeChar(taxGroup), FormatAmount(price, 2).c_str(),
                 qty.c_str());
    data += DiscountSuffix(flags, discount);
    return Exec(command, data);
}

int COfpDriver::SellItem(const char* name, int taxGroup, double price, double quantity, double discount) {
    return SellItemEx(0, name, taxGroup, price, quantity, discount);
}

// Callers pass the price as it was sold; it is negated here. VoidOpenReceipt works differently: it
// sends negative prices through SellItem, thus with command 0x31.
int COfpDriver::VoidItem(const char* name, int taxGroup, double price, double quantity, double discount) {
    return SellItemEx(2, name, taxGroup, -price, quantity, discount);
}

int COfpDriver::SellArticle(int sign, unsigned article, const double* price, double quantity, unsigned flags,
                            double discount) {
    return SellArticleUpTo(kMaxArticle, sign, article, price, quantity, flags, discount);
}

int COfpDriver::SellShortArticle(int sign, unsigned article, const double* price, double quantity, unsigned flags,
                                 double discount) {
    return SellArticleUpTo(kMaxShortArticle, sign, article, price, quantity, flags, discount);
}

// Common body of SellArticle and SellShortArticle, which differ only in the highest article
// number. A null price leaves the price field out, and the number is zero-filled to five digits:
// article 42 with sign 0 or above starts "+00042".
int COfpDriver::SellArticleUpTo(unsigned limit, int sign, unsigned article, const double* price, double quantity,
                                unsigned flags, double discount) {
    if (article > limit || !InRange(quantity, 0, 9999999999.0) || (price && !std::isfinite(*price)) ||
        !ValidDiscount(flags, discount))
        return kBadArgument;
    char signChar = sign < 0 ? '-' : '+';
    std::string data;
    if (price)
        FormatString(data, "%c%05u$%s*%s", signChar, article, FormatAmount(*price, 2).c_str(),
                     FormatAmount(quantity, 3).c_str());
    else
        FormatString(data, "%c%05u*%s", signChar, article, FormatAmount(quantity, 3).c_str());
    data += DiscountSuffix(flags, discount);
    return Exec(0x32, data);
}

int COfpDriver::SellToDepartment(const char* name, unsigned department, double price, double quantity,
                                 unsigned flags, double discount) {
    if (department >= 100 || !InRange(price, -99999999.0, 99999999.0) || !InRange(quantity, 0, 999999.999) ||
        !ValidDiscount(flags, discount))
        return kBadArgument;
    std::string data;
    // The department goes out as one byte with the top bit set: 5 becomes 0x85, and 0 becomes
    // 0x80, so no zero byte enters the text.
    FormatString(data, "%s;%c;%s*%s", Fixed(name, 36).c_str(), static_cast<char>(department | 0x80),
                 FormatAmount(price, 2).c_str(), FormatAmount(quantity, 3).c_str());
    data += DiscountSuffix(flags, discount);
    return Exec(0x34, data);
}

// Also the way to read the subtotal: a value of 0 sends no discount, and the answer still carries
// the sum. FinishFiscalReceipt and VoidOpenReceipt rely on this. Bits 1 and 2 of flags only fill
// the two leading digits; bit 4 makes the value a percentage, unlike in DiscountSuffix, where bit
// 1 chooses between percentage and amount.
int COfpDriver::ApplyDiscount(double* subtotal, unsigned flags, double value, int extra) {
    char first = (flags & 1) ? '1' : '0';
    char second = (flags & 2) ? '1' : '0';
    std::string data;
    if (value == 0.0) {
        FormatString(data, "%c;%c", first, second);
    } else if (flags & 4) {
        if (!InRange(value, -99.99, 999.99)) return kBadArgument;
        // Padded with blanks, not zeros: 5 with flags 4 gives "0;0,  5.00%".
        FormatString(data, "%c;%c,%6.2f%%", first, second, value);
    } else {
        if (!InRange(value, -999999999.0, 9999999999.0)) return kBadArgument;
        FormatString(data, "%c;%c:%s", first, second, FormatAmount(value, 2).c_str());
    }
    // The extra field exists only in the alternative answer mode, and a negative value leaves it
    // out. Apart from 0, the number is used as the character code itself.
    if (m_nAltAnswer && extra >= 0) {
        data += ';';
        data += extra == 0 ? '0' : static_cast<char>(extra);
    }
    std::string answer;
    int rc = Query(0x33, data, answer);
    if (rc != kOk) return rc;
    double value2 = 0;
    if (std::sscanf(answer.c_str(), "%le", &value2) < 1) return kBadAnswer;
    if (subtotal) *subtotal = value2;
    return kOk;
}

// Alignment 0 is left, 1 is right, anything else centres. The line is filled to the full width;
// when centring, an odd blank goes to the right: 5 spare places become 2 before and 3 after.
int COfpDriver::PrintFreeText(const char* text, int alignment) {
    std::size_t width = GetFreeTextWidth();
    std::string line(text ? text : "");
    if (line.size() > width) line.resize(width);
    std::size_t room = width - line.size();
    std::string data;
    if (room == 0 || alignment == 0)
        data = line + std::string(room, ' ');
    else if (alignment == 1)
        data = std::string(room, ' ') + line;
    else
        data = std::string(room / 2, ' ') + line + std::string(room - room / 2, ' ');
    return Exec(0x37, data);
}

int COfpDriver::ReadCurrentReceiptInfo(ReceiptInfo& info) {
    std::string answer;
    int rc = Query(0x72, "", answer);
    if (rc != kOk) return rc;
    if (answer.empty()) return kBadAnswer;
    // With no receipt open only the state is set; the other fields of info keep what they held
    // before the call.
    if (answer[0] == '0') {
        info.state = 0;
        return kOk;
    }
    // Skips the first character and its separator. A shorter answer becomes an empty text, which
    // then fails the count check.
    const char* p = answer.size() > 2 ? answer.c_str() + 2 : "";
    ReceiptInfo r;
    char* f = r.flags;
    if (m_nAltAnswer) {
        double extra[2];
        int n = std::sscanf(p, "%u;%le;%le;%le;%le;%le;%1c;%1c;%1c;%1c;%1c;%1c", &r.sales, &r.amounts[0], &r.amounts[1],
                            &r.amounts[2], &extra[0], &extra[1], &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
        if (n != 12) return kBadAnswer;
        r.values[0] = extra[0];
        r.values[1] = extra[1];
    } else {
        int n = std::sscanf(p, "%u;%le;%le;%le;%1c;%1c;%1c;%1c;%1c;%1c;%1c;%le;%1c;%le;%le;%le;%le;%le;%u", &r.sales,
                            &r.amounts[0], &r.amounts[1], &r.amounts[2], &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                            &f[6], &r.value12, &r.flag13, &r.values[0], &r.values[1], &r.values[2], &r.values[3],
                            &r.values[4], &r.receiptNumber);
        if (n != 19) return kBadAnswer;
    }
    r.state = 1;
    // Bit 0 means a receipt is open and flag i sets bit i + 1: with the first and third flags '1'
    // the state is 1 + 2 + 8 = 11.
    for (int i = 0; i < 7; ++i)
        if (f[i] == '1') r.state |= 2u << i;
    info = r;
    return kOk;
}

namespace {

// The largest of the layouts (given by their value counts, longest first) that n values fill.
int MatchedLayout(int n, std::initializer_list<int> layouts) {
    // The order matters, because the first count that fits wins: 17 values against 18, 16, 15, 11
    // give 16, and 10 values give 0, which callers treat as a bad answer. An empty answer makes
    // sscanf return a negative number and ends at 0 too.
    for (int count : layouts)
        if (n >= count) return count;
    return 0;
}

}  // namespace

int COfpDriver::ReadCurrentReceiptAmounts(ReceiptAmounts& amounts) {
    std::string answer;
    int rc = Query(0x72, "", answer);
    if (rc != kOk) return rc;
    if (answer.empty()) return kBadAnswer;
    ReceiptAmounts r;
    if (answer[0] == '0') {
        // Some printers add a number and a digit; where depends on the answer's length.
        std::size_t at = answer.size() > 80 ? 80 : answer.size() > 56 ? 56 : 0;
        // An idle answer of 60 characters is read from index 56, one of 90 from index 80; at 56 or
        // fewer there is nothing extra to read and the defaults stay.
        if (at != 0) {
            double value = 0;
            int digit = 0;
            if (std::sscanf(answer.c_str() + at, "%le;%1d", &value, &digit) != 2) return kBadAnswer;
            r.idleAmount = value;
            r.idleDigit = digit;
        }
        amounts = r;
        return kOk;
    }
    const char* p = answer.size() > 2 ? answer.c_str() + 2 : "";
    unsigned sales = 0;
    char f[8] = {0};
    int flagCount;
    if (m_nAltAnswer) {
        // sales; five amounts; six flags; three amounts; one more value.
        double a[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
        int n = std::sscanf(p, "%u;%le;%le;%le;%le;%le;%1c;%1c;%1c;%1c;%1c;%1c;%le;%le;%le;%le", &sales, &a[0], &a[1],
                            &a[2], &a[3], &a[4], &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &a[5], &a[6], &a[7], &a[8]);
        int layout = MatchedLayout(n, {16, 12});
        if (layout == 0) return kBadAnswer;
        // Groups 0-4 stand before the flags and are there in both layouts; groups 5-7 are values
        // 13 to 15 and count only in the long one. If 14 values arrive, the layout is 12, and the
        // two already read past it are put back to -1.
        for (int i = 0; i < 8; ++i) {
            r.hasGroup[i] = i < 5 || layout == 16;
            r.group[i] = r.hasGroup[i] ? a[i] : -1.0;
        }
        if (layout == 16) r.total = a[8];
        flagCount = 6;
    } else {
        // The scan writes straight into the groups of r, so groups beyond the matched layout have
        // to be cleared afterwards.
        double* g = r.group;
        double total = -1;
        int n = std::sscanf(p, "%u;%le;%le;%le;%1c;%1c;%1c;%1c;%1c;%1c;%1c;%le;%1c;%le;%le;%le;%le;%le", &sales, &g[0],
                            &g[1], &g[2], &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &g[3], &f[7], &g[4], &g[5],
                            &g[6], &g[7], &total);
        // The layouts with 18, 16, 15 and 11 values are prefixes of one another; values past
        // the layout that matched are not taken.
        int layout = MatchedLayout(n, {18, 16, 15, 11});
        if (layout == 0) return kBadAnswer;
        // Value numbers of the groups in the answer.
        const int groupValue[8] = {2, 3, 4, 12, 14, 15, 16, 17};
        // The sales count is value 1, and values 5-11 and 13 are flags, hence the gaps in the
        // table. Layout 15 has groups 0-5 and layout 11 only 0-2. With 17 values the layout is 16,
        // so group 7, though read, is reset to -1.
        for (int i = 0; i < 8; ++i) {
            r.hasGroup[i] = groupValue[i] <= layout;
            if (!r.hasGroup[i]) g[i] = -1;
        }
        if (layout == 18) r.total = total;
        flagCount = 7;
    }
    r.state = 1;
    // FinishFiscalReceipt tests these bits to see how far the payment went. The eighth flag of the
    // longer layout, f[7], is read only to keep the scan in step and sets no bit.
    for (int i = 0; i < flagCount; ++i)
        if (f[i] == '1') r.state |= 2u << i;
    amounts = r;
    return kOk;
}

int COfpDriver::ReadQrAnswer(std::string& answer) { return Query(0x72, "B", answer); }

int COfpDriver::ReadQrData(std::string& qr) {
    std::string answer;
    int rc = ReadQrAnswer(answer);
    if (rc != kOk) return rc;
    return QrFromAnswer(answer, qr) ? kOk : kBadAnswer;
}

// The text counts as a QR text only if it holds a '*'; the search covers the whole answer, before
// the cut to 60 characters. Without one, qr is left unchanged.
bool COfpDriver::QrFromAnswer(std::string answer, std::string& qr) {
    if (answer.find('*') == std::string::npos) return false;
    if (answer.size() > 60) answer.resize(60);
    TrimText(answer);
    qr = answer;
    return true;
}

namespace {

// Exactly -1.0 stands for "no amount given", and PayAmount sends "-" for it; FinishFiscalReceipt
// uses this to settle what is left. Other negative amounts are refused.
bool ValidPayAmount(double amount) { return amount == -1.0 || InRange(amount, 0, 9999999999.0); }

std::string PayAmount(double amount) { return amount == -1.0 ? std::string("-") : FormatAmount(amount, 2); }

}  // namespace

// With finalSwitch the flag, amount and last are not sent: type 0 gives 0;0;" as the whole text.
// The amount is checked all the same, so callers must still pass a valid one. Otherwise only the
// last digit of last is used: 12 is sent as 2.
int COfpDriver::PaymentEx(unsigned type, int flag, double amount, unsigned last, bool finalSwitch) {
    if (!ValidPayAmount(amount)) return kBadArgument;
    std::string data;
    if (finalSwitch)
        FormatString(data, "%1u;%c;%c", type, '0', kDoubleQuote);
    else
        FormatString(data, "%1u;%c;%s;%1u", type, Flag(flag), PayAmount(amount).c_str(), last % 10);
    return Exec(0x35, data);
}

int COfpDriver::Payment(unsigned type, int flag, double amount) {
    if (type > 9 || !ValidPayAmount(amount)) return kBadArgument;
    std::string data;
    FormatString(data, "%1u;%c;%s", type, Flag(flag), PayAmount(amount).c_str());
    return Exec(0x35, data);
}

namespace {
// Mode bit 0x10 limits the held mode to the current receipt. The closing and cancelling commands
// call this before they send, so the mode drops to 0 even if the printer then refuses. The stored
// registry value is not touched.
void ResetHeldModeOnClose() {
    if (COfpDriver::GetPrintMode() & 0x10) g_printMode = 0;
}
}  // namespace

int COfpDriver::CashPayAndClose() {
    ResetHeldModeOnClose();
    return Exec(0x36, "");
}

int COfpDriver::CloseFiscalReceipt() {
    ResetHeldModeOnClose();
    return Exec(0x38, "");
}

int COfpDriver::CloseNonFiscalReceipt() {
    ResetHeldModeOnClose();
    return Exec(0x2F, "");
}

int COfpDriver::CancelReceipt() {
    ResetHeldModeOnClose();
    return Exec(0x39, "");
}

// Clears whatever receipt the printer reports as open: a non-fiscal one is closed, a fiscal one is
// paid and closed when flag is set and cancelled when it is 0. With nothing open the result is
// kOk.
int COfpDriver::FinishOpenReceipt(int flag, bool* voidRefused) {
    if (voidRefused) *voidRefused = false;
    unsigned char status[16] = {0};
    int count = 0;
    int rc = ReadStatus(status, sizeof status, &count);
    if (rc != kOk) return rc;
    // The answer carries at least three status bytes; a shorter one says nothing of receipts.
    if (count <= 2) return kBadAnswer;
    int result = kOk;
    if (status[2] & kNonFiscalOpen) result = CloseNonFiscalReceipt();
    // The result of the non-fiscal close is returned only if no fiscal receipt is open; otherwise
    // that of the fiscal receipt replaces it.
    if (!(status[2] & kFiscalOpen)) return result;
    return FinishFiscalReceipt(flag, 0, voidRefused);
}

// Tries the single command first, pay-and-close or cancel, and goes step by step only if that is
// refused. payType is used just to complete a payment already begun; the later payments use type
// 0.
int COfpDriver::FinishFiscalReceipt(int flag, unsigned payType, bool* voidRefused) {
    if (voidRefused) *voidRefused = false;
    // How far the payment went decides: after a payment the printer takes neither a cancel
    // nor a void line, only the rest of the payment and the close.
    ReceiptAmounts amounts;
    int rc = ReadCurrentReceiptAmounts(amounts);
    if (rc != kOk) return rc;
    if (amounts.state & kPaidInFull) return CloseFiscalReceipt();
    if (amounts.state & kPaymentBegun) {
        // The amount -1.0 goes out as "-", so the remainder need not be known here.
        rc = Payment(payType, 0, -1.0);
        if (rc != kOk) return rc;
        return CloseFiscalReceipt();
    }

    if (flag) {
        if (CashPayAndClose() == kOk) return kOk;
    } else {
        if (CancelReceipt() == kOk) return kOk;
    }

    double rest = 0;
    if (!flag) {
        // The printer refused the cancel: void what the receipt holds, pay and close it.
        rc = VoidOpenReceipt(amounts);
        if (rc != kOk) {
            // Set for any failure inside VoidOpenReceipt, link failures included; errors from the
            // other steps leave it false.
            if (voidRefused) *voidRefused = true;
            return rc;
        }
    } else {
        // Paying needs the amount due, which the zero discount returns as the subtotal.
        rc = ApplyDiscount(&rest, 0, 0.0);
        if (rc != kOk) return rc;
    }

    // After a successful void rest is still 0. The final-switch payment is tried first, where 0.01
    // only passes the amount check and is not sent; if it fails, a plain payment really sends
    // 0.01.
    if (rest == 0.0) {
        rc = PaymentEx(0, 0, 0.01, 0, true);
        if (rc != kOk) rc = Payment(0, 0, 0.01);
    } else {
        rc = Payment(0, 0, rest);
    }
    if (rc != kOk) return rc;
    return CloseFiscalReceipt();
}

namespace {

// An amount in cents; -1 for one that no receipt holds.
long long AmountCents(double amount) {
    // Whole cents make sums comparable without rounding noise: 12.34 becomes 1234. The 1e15 limit
    // keeps the product well inside long long.
    return std::isfinite(amount) && std::fabs(amount) < 1e15 ? std::llround(amount * 100) : -1;
}

bool IsPrinterStatus(int rc) { return rc > 0 && rc < 256; }

}  // namespace

// The void goes by what the printer confirms, its subtotal, not by where the current-receipt
// read is taken to put the tax groups: printers lay that answer out in more than one way.
// The groups read are voided when they add up to the subtotal; otherwise the whole subtotal is
// voided in the one group that takes it (a receipt of one tax group, as the bridge prints
// them). Nothing is paid unless the subtotal then reads 0: paying the rest of a receipt that
// still holds sales would print a sale nobody asked for.
int COfpDriver::VoidOpenReceipt(const ReceiptAmounts& amounts) {
    static const char kVoid[] = "(void)";
    double subtotal = 0;
    int rc = ApplyDiscount(&subtotal, 0, 0.0);
    if (rc != kOk) return rc;
    const long long total = AmountCents(subtotal);
    long long sum = 0;
    for (int group = 0; group < 8; ++group)
        if (amounts.hasGroup[group]) sum += AmountCents(amounts.group[group]);
    // Example: a subtotal of 15.00 with groups of 10.00 and 5.00 gives 1000 + 500 = 1500, so each
    // group is voided by its own amount. Had the read shown only 10.00, the sums would differ and
    // 15.00 would be voided in one group. A mismatch with a total of 0 or less voids nothing and
    // is left to the final check.
    if (sum == total) {
        for (int group = 0; group < 8; ++group) {
            double amount = amounts.group[group];
            if (!amounts.hasGroup[group] || amount == 0.0) continue;
            rc = SellItem(kVoid, group, -amount, 1.0);
            if (rc != kOk) return rc;
        }
    } else if (total > 0) {
        // A printer refuses a void its group cannot take; only a link failure stops the search.
        for (int group = 0; group < 8; ++group) {
            // Stops at the first group that accepts the line, so the total is voided once. If all
            // eight refuse, rc keeps the last refusal and is returned.
            rc = SellItem(kVoid, group, -static_cast<double>(total) / 100, 1.0);
            if (rc == kOk || !IsPrinterStatus(rc)) break;
        }
        if (rc != kOk) return rc;
    }
    rc = ApplyDiscount(&subtotal, 0, 0.0);
    if (rc != kOk) return rc;
    // Compared in cents, so a tiny remainder in the double does not count. Anything but 0,
    // negative too, is an error, and FinishFiscalReceipt then returns without paying.
    return AmountCents(subtotal) == 0 ? kOk : kBadAnswer;
}
