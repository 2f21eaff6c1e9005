/*
 * Turns one raw request body into a BridgeRequest and checks its numbers. ParseBridgeRequest
 * computes the signature, splits the body at "~" and lets the position of each piece choose the
 * member it fills. Amounts are read twice from the same text, as a double and as exact integer
 * units; ParseLineList does this for the lines of a list. A bad number does not stop the parse:
 * the first one is kept in badField, and only a printing request without one goes on to the clock
 * and receipt checks.
 */
#include "fiscalbridge/bridge_request.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/hex.h"
#include "common/md5.h"
#include "fiscalbridge/receipt_plan.h"

std::string Md5Hex(const std::string& data) {
    Md5Context context;
    MD5Init(&context);
    MD5Update(&context, data.data(), data.size());
    MD5Final(&context);
    return HexString(context.digest, sizeof context.digest, true);
}

namespace {

// A text field kept only when longer than one character, cut to what its buffer holds.
void TakeText(std::string& field, const std::string& value, std::size_t capacity = kFieldBuffer - 1) {
    // A one-character value leaves the default in place, so it can hold the position of a text
    // that is not given. An empty value cannot, because the splitter drops it.
    if (value.size() > 1) field = value.substr(0, capacity);
}

// Sign, digits, and (when allowed) a point with digits; at least one digit.
bool IsPlainNumber(const std::string& text, bool allowPoint) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && allowPoint && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // Digits may stand on either side of the point, so "5." and ".5" pass, while "-" and "." fail
    // here.
    return digits > 0;
}

const char kLineListMark[] = "^_!";

}  // namespace

bool ParsePlainDecimal(const std::string& text, double* value, int* decimals) {
    if (!IsPlainNumber(text, true)) return false;
    // Plain decimal text reads the same in the "C" locale the process keeps.
    double v = std::strtod(text.c_str(), nullptr);
    // A text with too many digits for a double comes back from strtod as infinity and is refused.
    if (!std::isfinite(v)) return false;
    *value = v;
    if (decimals) {
        std::size_t point = text.find('.');
        // For "12.50" the point is at 2 and the last character other than "0" at 3, giving 1
        // place. For "12.00" the search stops on the point itself, giving 0.
        std::size_t last = text.find_last_not_of('0');
        *decimals = point == std::string::npos || last <= point ? 0 : static_cast<int>(last - point);
    }
    return true;
}

// Works on the digits because a double can fall just short: 0.29 * 100 gives 28.999..., which
// would truncate to 28 cents. With scale 3, "2.5" collects 25 with one decimal seen, and the final
// loop pads it to 2500.
long long DecimalUnits(const std::string& text, int scale) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long units = 0;
    int decimals = -1;  // digits after the point so far; -1 before it
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.') {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') break;
        if (decimals >= scale) continue;
        if (decimals >= 0) ++decimals;
        units = units * 10 + (c - '0');
        // Holding the value here on each digit keeps the next multiplication by 10 well inside a
        // long long, however long the text is.
        if (units > kMaxDecimalUnits) units = kMaxDecimalUnits;
    }
    for (int k = decimals < 0 ? 0 : decimals; k < scale; ++k) units = units > kMaxDecimalUnits / 10 ? kMaxDecimalUnits : units * 10;
    return negative ? -units : units;
}

bool ParsePlainInteger(const std::string& text, long* value) {
    if (!IsPlainNumber(text, false)) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
    *value = v;
    return true;
}

bool ParseLineList(const std::string& itemText, std::vector<SaleLine>* lines) {
    lines->clear();
    // Ordinary item text is not an error: it gives true with no lines.
    if (itemText.size() <= 3 || itemText.compare(0, 3, kLineListMark) != 0) return true;
    const std::string& t = itemText;
    // A cursor over the text: each step looks ahead from where the last one stopped. Where a
    // line lacks its LF, the numbers read for it are dropped and the search goes on from
    // after them, as the caller's format has it.
    std::size_t pos = 3;
    // Each stored line uses up one LF, so their count is an upper limit and the vector does not
    // grow again.
    lines->reserve(static_cast<std::size_t>(std::count(t.begin() + 3, t.end(), '\n')));
    for (;;) {
        // For "2 TAB 1.50 TAB Milk LF" the cursor passes 2 (2000 thousandths), then 1.50 (150
        // cents), and takes the name up to the LF.
        std::size_t tab = t.find('\t', pos);
        if (tab == std::string::npos) break;
        SaleLine line;
        std::string number = t.substr(pos, tab - pos);
        if (!ParsePlainDecimal(number, &line.quantity, &line.quantityDecimals)) return false;
        line.quantityMilli = DecimalUnits(number, 3);
        pos = tab + 1;
        // This search does not stop at an LF. If a line without a price is followed by another
        // line, its name and the next quantity are read together as a price and the list is
        // refused; only the last line can go without one.
        tab = t.find('\t', pos);
        if (tab != std::string::npos) {
            number = t.substr(pos, tab - pos);
            if (!ParsePlainDecimal(number, &line.price, &line.priceDecimals)) return false;
            line.priceCents = DecimalUnits(number, 2);
            pos = tab + 1;
        }
        std::size_t lf = t.find('\n', pos);
        // The cursor already stands after the numbers just read, so the loop still ends. No
        // further line can be stored, but numbers before any remaining TAB are still checked and
        // can make the list bad.
        if (lf == std::string::npos) continue;
        line.name = t.substr(pos, lf - pos);
        pos = lf + 1;
        lines->push_back(std::move(line));
    }
    return true;
}

BridgeRequest ParseBridgeRequest(const std::string& rawBody, const std::string& requestSalt,
                                 const std::string& responseSalt) {
    BridgeRequest r;
    std::string body = rawBody.substr(0, strnlen(rawBody.c_str(), rawBody.size()));

    // The signature covers the body less its "~" and 32 digits, followed by the salt.
    if (body.size() > 33) r.requestSignature = Md5Hex(body.substr(0, body.size() - 33) + requestSalt);

    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (pos < body.size() && fields.size() < 26) {
        std::size_t end = body.find('~', pos);
        if (end == std::string::npos) end = body.size();
        // Empty pieces take no number: in "1~~AB12" the text AB12 becomes field 1, so leaving a
        // field empty shifts all those after it.
        if (end > pos) fields.push_back(body.substr(pos, end - pos));
        pos = end + 1;
    }

    // Numbers are plain decimal text; anything else marks the request bad rather than
    // reaching the printer as a value nobody sent.
    auto bad = [&r](std::size_t i) {
        // The first bad field wins, so a field may be reported twice without harm.
        if (r.badField < 0) r.badField = static_cast<int>(i);
    };
    auto integer = [&](std::size_t i, const std::string& v, long& field) {
        if (!ParsePlainInteger(v, &field)) bad(i);
    };
    long value = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& v = fields[i];
        switch (i) {
        case 0: integer(i, v, r.command); break;
        case 1: TakeText(r.serialNumber, v); break;
        case 2: TakeText(r.uniqueSaleNumber, v); break;
        // The sign stays only in totalAmount: "-12.50" gives -12.5 there and 1250 in totalCents.
        case 3:
            if (!ParsePlainDecimal(v, &r.totalAmount, &r.totalDecimals) ||
                !(std::fabs(r.totalAmount) <= kMaxTotalAmount))
                bad(i);
            else
                r.totalCents = std::llabs(DecimalUnits(v, 2));
            break;
        case 4:
            integer(i, v, value);
            r.logFlag = static_cast<int>(value);
            break;
        case 5: TakeText(r.printerIp, v, 63); break;
        case 6: TakeText(r.printerPort, v, 15); break;
        case 7:
            // Cut one character shorter than other texts, so that the added "\n" and a terminator
            // still fit in kFieldBuffer.
            if (v.size() > 1) r.lanPassword = v.substr(0, kFieldBuffer - 2) + "\n";
            break;
        case 8:
            integer(i, v, value);
            r.stornoReason = static_cast<unsigned char>(value & 0xFF);
            break;
        case 9: integer(i, v, r.origReceiptNumber); break;
        case 10: TakeText(r.origReceiptDateTime, v); break;
        case 11: TakeText(r.origFmNumber, v); break;
        // The value is not used, but the piece must be present to keep the numbers of the later
        // fields.
        case 12: break;
        case 13: integer(i, v, r.operYear); break;
        case 14: integer(i, v, r.operMonth); break;
        case 15: integer(i, v, r.operDay); break;
        case 16: integer(i, v, r.operHour); break;
        case 17: integer(i, v, r.operMinute); break;
        case 18: integer(i, v, r.operSecond); break;
        case 19: TakeText(r.itemName, v); break;
        case 20:
            // The usual cut is lifted here, since it could end a long line list in the middle of a
            // line.
            TakeText(r.itemText, v, std::string::npos);
            r.lineList = r.itemText.size() > 3 && r.itemText.compare(0, 3, kLineListMark) == 0;
            if (!ParseLineList(r.itemText, &r.saleLines)) bad(i);
            break;
        case 21:
            integer(i, v, r.paymentType);
            // A negative type would go out as a huge unsigned number.
            if (r.paymentType < 0 || r.paymentType > kMaxPaymentType) bad(i);
            break;
        case 22: integer(i, v, r.vatGroup); break;
        case 23: TakeText(r.operatorName, v); break;
        case 24: break;
        case 25:
            r.signature = v.substr(0, kFieldBuffer - 1);
            // The comparison is by text, so a signature in upper-case hex does not match the
            // lower-case digits of Md5Hex.
            if (r.signature.size() > 1 && !r.requestSignature.empty() && r.signature == r.requestSignature)
                r.responseSignature = Md5Hex(r.requestSignature + responseSalt);
            break;
        }
    }
    // What a printing request sends must reach the printer as it stands, never cut or rounded.
    if (r.badField < 0 && r.command != 1) {
        // Fields that were not sent are checked too: month and day default to 0, so a printing
        // request without them is bad. The amounts are looked at only once the clock fields pass.
        int field = CheckClockFields(r);
        if (field < 0) field = CheckReceiptAmounts(r, PlanReceiptLines(r));
        if (field >= 0) r.badField = field;
    }
    return r;
}

int CheckClockFields(const BridgeRequest& r) {
    struct Range {
        int field;
        long value, lo, hi;
    };
    const Range ranges[] = {{14, r.operMonth, 1, 12}, {15, r.operDay, 1, 31}, {16, r.operHour, 0, 23},
                            {17, r.operMinute, 0, 59}, {18, r.operSecond, 0, 59}};
    // The year has two valid ranges and so stands outside the table. Testing it first, with the
    // table in field order, makes the result the lowest failing field.
    if (!((r.operYear >= 0 && r.operYear <= 99) || (r.operYear >= 2000 && r.operYear <= 2099))) return 13;
    for (const Range& f : ranges)
        if (f.value < f.lo || f.value > f.hi) return f.field;
    return -1;
}
