/*
 * Plays the receipt side of a fiscal printer: a command frame goes in, the state changes, and a
 * status or data reply comes out. The constructor routes the receipt commands to Handle, which
 * checks a request against the state, applies it and notes accepted actions in the printed list.
 * An open command starts a receipt, lines and discounts build its total, and closing or cancelling
 * it passes through EndReceipt, which files the receipt and clears the state for the next. One
 * mutex guards all of this; the private helpers do not lock and rely on Handle holding it.
 */
#include "tests/support/printer_sim_fiscal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace testsupport {

namespace {

// Keeps empty fields, so positions stay meaningful: "a;;b;" gives "a", "", "b" and "". An empty
// text gives no parts at all.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) parts.push_back(part);
    // getline reports no field after a final separator, so the empty last one is added by hand.
    if (!text.empty() && text.back() == sep) parts.push_back("");
    return parts;
}

std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::size_t i = s.find_first_not_of(' ');
    return i == std::string::npos ? std::string() : s.substr(i);
}

// Cuts as well as fills, so the result has exactly width bytes.
std::string Pad(const std::string& s, std::size_t width) {
    std::string out = s.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// Cents as the printer writes money: "-12.05".
std::string Money(long long cents) {
    char buf[40];
    // Negating in unsigned arithmetic also works for the lowest long long, whose positive value
    // does not fit the signed type. The sign is printed apart, so -5 becomes "-0.05" and does not
    // lose its minus.
    unsigned long long a = cents < 0 ? 0ULL - static_cast<unsigned long long>(cents) : static_cast<unsigned long long>(cents);
    std::snprintf(buf, sizeof buf, "%s%llu.%02llu", cents < 0 ? "-" : "", a / 100, a % 100);
    return buf;
}

// A number field as the device reads it, in units of 10^-scale: an optional sign, digits and
// at most scale decimals; anything else is a syntax error (false). Whole numbers beyond the
// field's width are taken as they are, up to 15 digits.
bool Units(const std::string& text, int scale, long long* units) {
    // With scale 2, "-2.5" is read as whole 2 and fraction 5; the fraction is filled up to 50 and
    // the result is -250. Both ".5" and "5." pass, but a sign or a point without digits does not.
    // On failure *units is left untouched.
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long whole = 0, fraction = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (point) {
                if (++decimals > scale) return false;
                fraction = fraction * 10 + (c - '0');
            } else {
                // Tested before the next digit is added, which keeps whole small enough to be
                // multiplied by 1000 within a long long.
                if (whole > 100000000000000LL) return false;
                whole = whole * 10 + (c - '0');
            }
            ++digits;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    for (int k = decimals; k < scale; ++k) fraction *= 10;
    long long scaleUnits = 1;
    for (int k = 0; k < scale; ++k) scaleUnits *= 10;
    *units = (negative ? -1 : 1) * (whole * scaleUnits + fraction);
    return true;
}

// price x quantity in cents, half-up (away from zero), or cut to the cent.
long long LineCents(long long priceCents, long long quantityMilli, bool truncate) {
    // The sign is set aside so that a void line rounds like its sale: 1.25 x 0.500 is 62.5 cents,
    // which gives 63, or 62 when cut, and a price of -1.25 gives -63 or -62. The product is formed
    // in 128 bits because two large fields can exceed 64. The quantity must not be negative, as it
    // is cast to unsigned; Handle checks that first.
    unsigned __int128 p = static_cast<unsigned __int128>(priceCents < 0 ? -priceCents : priceCents);
    unsigned __int128 a = (p * static_cast<unsigned __int128>(quantityMilli) + (truncate ? 0 : 500)) / 1000;
    long long cents = static_cast<long long>(a);
    return priceCents < 0 ? -cents : cents;
}

constexpr uint8_t kSyntaxError = 0x04;
constexpr uint8_t kNotAllowed = 0x02;
constexpr uint8_t kBadPassword = 0x92;

}  // namespace

// The handlers capture this, so the object must live for as long as sim may call them.
SimFiscalPrinter::SimFiscalPrinter(PrinterSim& sim) : m_sim(sim) {
    // The printer has printed before: the QR text of its last receipt, number 41.
    m_lastQr = m_state.fiscalMemory + "*000041*2025-03-04*09:00:00*1.00";
    const uint8_t commands[] = {0x20, 0x2F, 0x30, 0x31, 0x33, 0x35, 0x36, 0x37, 0x38,
                                0x39, 0x48, 0x4A, 0x60, 0x68, 0x6A, 0x72};
    for (uint8_t c : commands) sim.SetHandler(c, [this](const SimFrame& f) { return Handle(f); });
}

SimPrinterState SimFiscalPrinter::State() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

// Replaces the whole state, so anything the printer did since a matching State() call is lost.
// Change edits in place under one lock; its callback must not call the other public methods, which
// would lock the same mutex again.
void SimFiscalPrinter::SetState(const SimPrinterState& state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = state;
}

std::vector<std::string> SimFiscalPrinter::Printed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_printed;
}

std::string SimFiscalPrinter::LastQr() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastQr;
}

// Groups of 5.00 and 2.50 with 0.50 taken off give 700 cents. A surcharge is held as a negative
// discount and so raises the total.
long long SimFiscalPrinter::Total() const {
    long long t = -m_state.discountCents;
    for (long long g : m_state.groupCents) t += g;
    return t;
}

std::vector<SimReceipt> SimFiscalPrinter::Receipts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receipts;
}

void SimFiscalPrinter::CloseReceipt() { EndReceipt(false); }

// A cancelled receipt takes its number too; the QR text stays that of the last closed one.
void SimFiscalPrinter::CancelReceipt() { EndReceipt(true); }

// The number is raised first, so the record and the QR text carry the new one. Everything is
// copied before the reset below, since Total reads the amounts that are cleared there. Clock,
// operator and the settings for printer variants carry over to the next receipt.
void SimFiscalPrinter::EndReceipt(bool cancelled) {
    SimPrinterState& s = m_state;
    ++s.receiptNumber;
    SimReceipt r;
    r.number = s.receiptNumber;
    r.cents = Total();
    r.cancelled = cancelled;
    r.refund = s.refund;
    r.usn = s.usn;
    r.lines = s.lines;
    r.discountCents = s.discountCents;
    if (!cancelled) {
        char qr[128];
        // From the default state, a first receipt of 7.50 gives
        // "50000001*000042*2025-03-04*10:11:00*7.50". The year must be held with two digits, as
        // the "20" is written in front of it.
        std::snprintf(qr, sizeof qr, "%s*%06u*20%02u-%02u-%02u*%02u:%02u:00*%s", s.fiscalMemory.c_str(),
                      s.receiptNumber, s.year, s.month, s.day, s.hour, s.minute, Money(r.cents).c_str());
        m_lastQr = qr;
        r.qr = m_lastQr;
    }
    m_receipts.push_back(r);
    s.fiscalOpen = false;
    s.refund = false;
    for (long long& g : s.groupCents) g = 0;
    s.discountCents = 0;
    s.paidCents = 0;
    s.lines.clear();
    s.paymentMade = false;
    s.usn.clear();
}

// The flag matters for an empty receipt: its total of 0 would otherwise count as paid before any
// payment. Paying too much also counts as full.
bool SimFiscalPrinter::PaidInFull() const { return m_state.paymentMade && m_state.paidCents >= Total(); }

// The status gains a bit with each stage: 0x42 with no payment, 0x52 when paid in part, 0x72 when
// paid in full.
uint8_t SimFiscalPrinter::Refusal() const {
    if (!m_state.paymentMade) return kNotAllowed | 0x40;
    return PaidInFull() ? 0x72 : 0x52;
}

SimReply SimFiscalPrinter::Handle(const SimFrame& frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    SimPrinterState& s = m_state;
    // A forced failure is answered before anything else, so the command changes no state and
    // leaves no printed entry.
    auto fail = s.failWith.find(frame.cmd);
    if (fail != s.failWith.end()) return SimReply::Status(fail->second);
    const std::string& d = frame.data;
    std::vector<std::string> f = Split(d, ';');

    switch (frame.cmd) {
    case 0x20: {  // status bytes; byte 2: bit 0 non-fiscal open, bit 1 fiscal open
        std::string st = "\x80\x80";
        // With only a fiscal receipt open this byte is 0x82, with only a non-fiscal one 0x81.
        st += static_cast<char>(0x80 | (s.nonFiscalOpen ? 1 : 0) | (s.fiscalOpen ? 2 : 0));
        st += "\x80\x80\x80";
        return SimReply::Data(st);
    }
    case 0x60:
        return SimReply::Data(s.serial + ";" + s.fiscalMemory);
    case 0x68: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02u-%02u-%02u %02u:%02u", s.day, s.month, s.fourDigitYear ? s.year + 2000 : s.year,
                      s.hour, s.minute);
        return SimReply::Data(buf);
    }
    case 0x48: {
        unsigned dd, mm, yy, hh, mi, ss;
        // sscanf accepts short numbers and ignores text after the last one, so the length is
        // checked too: "04-03-25 10:13:00" has 17 characters. The seconds must be present but are
        // not stored.
        if (std::sscanf(d.c_str(), "%u-%u-%u %u:%u:%u", &dd, &mm, &yy, &hh, &mi, &ss) != 6 || d.size() != 17)
            return SimReply::Status(kSyntaxError);
        s.day = dd, s.month = mm, s.year = yy, s.hour = hh, s.minute = mi;
        m_printed.push_back("CLOCK|" + d);
        return SimReply::Ok();
    }
    case 0x6A:
        if (d != "1") return SimReply::Status(kSyntaxError);
        return SimReply::Data("1;" + Pad(s.operatorName, 20) + ";" + Pad(s.operatorPassword, 6));
    case 0x4A:
        // The fields must have the padded widths that 0x6A answers with. They are stored trimmed,
        // which is why opening a receipt trims the password before comparing, while the printed
        // entry keeps the padding.
        if (f.size() != 3 || f[0] != "1" || f[1].size() != 20 || f[2].size() != 6) return SimReply::Status(kSyntaxError);
        s.operatorName = Trim(f[1]);
        s.operatorPassword = Trim(f[2]);
        m_printed.push_back("OPERATOR|" + f[1] + "|" + f[2]);
        return SimReply::Ok();
    case 0x30: {
        if (s.fiscalOpen || s.nonFiscalOpen) return SimReply::Status(0x42);
        if (f.size() < 5 || f[0] != "1" || f[1].size() != 6) return SimReply::Status(kSyntaxError);
        if (Trim(f[1]) != s.operatorPassword) return SimReply::Status(kBadPassword);
        // The first letter of the fifth field picks the kind of receipt: "B" opens a refund, "2" a
        // sale. The state is touched only after the checks of the chosen kind have passed.
        std::string kind = f[4].substr(0, 1);
        if (kind == "B") {
            if (f.size() < 9 || f[7].size() != 14 || f[8].size() != 8) return SimReply::Status(kSyntaxError);
            s.refund = true;
            s.usn = f.size() > 9 ? Trim(f[9]) : std::string();
            m_printed.push_back("STORNO|" + d.substr(d.find(";B;") + 3));
        } else if (kind == "2") {
            // In a sale the unique number follows a "$" within this same field, so "2$ABC" gives
            // "ABC"; without a "$" it stays empty.
            std::size_t dollar = f[4].find('$');
            s.usn = dollar == std::string::npos ? std::string() : Trim(f[4].substr(dollar + 1));
            m_printed.push_back("OPEN|" + d.substr(d.find(";2") + 2));
        } else {
            return SimReply::Status(kSyntaxError);
        }
        s.fiscalOpen = true;
        return SimReply::Ok();
    }
    case 0x31: {
        if (!s.fiscalOpen) return SimReply::Status(kNotAllowed);
        if (s.paymentMade) return SimReply::Status(Refusal());
        std::size_t star = d.find('*');
        // The line has fixed positions: 36 characters of name, ";", one group digit, ";", then
        // price*quantity. After the name, ";1;2.50*1.000" means group 1, price "2.50" and quantity
        // "1.000".
        if (d.size() < 40 || d[36] != ';' || d[38] != ';' || star == std::string::npos)
            return SimReply::Status(kSyntaxError);
        std::string name = d.substr(0, 36);
        int group = d[37] - '0';
        if (group < 0 || group > 7) return SimReply::Status(0x09);
        SimLine line;
        line.name = Trim(name);
        line.group = group;
        line.price = d.substr(39, star - 39);
        line.quantity = d.substr(star + 1);
        // A line discount (",pp.pp%" or ":amount") follows the quantity; the bridge sends none.
        std::size_t suffix = line.quantity.find_first_of(",:");
        // The minus of a void line belongs to the price, so a negative quantity is a syntax error.
        // With no suffix, find_first_of gives npos and substr takes the whole quantity.
        if (!Units(line.price, 2, &line.priceCents) ||
            !Units(line.quantity.substr(0, suffix), 3, &line.quantityMilli) ||
            line.quantityMilli < 0)
            return SimReply::Status(kSyntaxError);
        line.cents = LineCents(line.priceCents, line.quantityMilli, s.truncatesLines);
        // Checked before anything is added: with 5.00 in the group, a void of 6.00 would leave
        // -100 cents and is refused, even if other groups hold enough.
        if (line.cents < 0 && (s.refusesVoid || s.groupCents[group] + line.cents < 0)) return SimReply::Status(0x47);
        s.groupCents[group] += line.cents;
        s.lines.push_back(line);
        std::string price = line.price, qty = line.quantity;
        m_printed.push_back("SALE|" + Trim(name) + "|" + d.substr(37, 1) + "|" + price + "|" + qty);
        return SimReply::Ok();
    }
    case 0x33: {
        if (!s.fiscalOpen) return SimReply::Status(kNotAllowed);
        if (s.paymentMade) return SimReply::Status(Refusal());
        // An amount after ":" is taken off (a negative one) or added; a percentage after ","
        // is noted only; without either this is a subtotal read.
        std::size_t colon = d.find(':');
        if (colon != std::string::npos) {
            long long cents = 0;
            if (!Units(d.substr(colon + 1), 2, &cents)) return SimReply::Status(kSyntaxError);
            // The sign turns around here: ":-0.50" adds 50 to the discount and lowers the total,
            // ":0.50" does the opposite.
            s.discountCents -= cents;
        }
        if (colon != std::string::npos || d.find(',') != std::string::npos) m_printed.push_back("DISCOUNT|" + d);
        // Read after the discount is applied, so the answer already includes it. A percentage
        // leaves the amount as it was.
        return SimReply::Data(Money(s.refund && s.refundSubtotalNegative ? -Total() : Total()));
    }
    case 0x37:
        if (!s.fiscalOpen && !s.nonFiscalOpen) return SimReply::Status(kNotAllowed);
        m_printed.push_back("TEXT|" + d);
        return SimReply::Ok();
    case 0x35: {
        if (!s.fiscalOpen) return SimReply::Status(kNotAllowed);
        // A receipt paid in full is refused before the request's form is judged. The size check
        // also guards the read of f[2] below.
        if (PaidInFull() || f.size() < 3) return SimReply::Status(PaidInFull() ? Refusal() : kSyntaxError);
        // "-" or '"' pays the rest; a number pays that much.
        const std::string& amount = f[2];
        // Starts as the open rest, and Units overwrites it only for a numeric amount. With a total
        // of 10.00 and 4.00 paid, "-" pays 600 cents, while "3.50" pays 350 and leaves the receipt
        // paid in part.
        long long cents = Total() - s.paidCents;
        if (amount != "-" && amount != "\"" && !Units(amount, 2, &cents)) return SimReply::Status(kSyntaxError);
        s.paidCents += cents;
        s.paymentMade = true;
        m_printed.push_back("PAY|" + d);
        return SimReply::Ok();
    }
    // Needs no earlier payment, unlike 0x38: whatever is still open counts as settled by the close
    // itself.
    case 0x36:
        if (!s.fiscalOpen) return SimReply::Status(kNotAllowed);
        m_printed.push_back("CASHCLOSE");
        CloseReceipt();
        return SimReply::Ok();
    case 0x38:
        if (!s.fiscalOpen) return SimReply::Status(kNotAllowed);
        // Even a receipt with a total of zero needs a payment command before this close.
        if (!PaidInFull()) return SimReply::Status(Refusal());
        m_printed.push_back("CLOSE");
        CloseReceipt();
        return SimReply::Ok();
    // No command handled here opens a non-fiscal receipt; the flag is set through SetState or
    // Change. Closing one takes no receipt number.
    case 0x2F:
        if (!s.nonFiscalOpen) return SimReply::Status(kNotAllowed);
        s.nonFiscalOpen = false;
        m_printed.push_back("NONFISCALCLOSE");
        return SimReply::Ok();
    case 0x39:
        if (!s.fiscalOpen) return SimReply::Status(kNotAllowed);
        // Any payment, even a partial one, rules out the cancel; from then on the receipt can only
        // be paid up and closed.
        if (s.paymentMade) return SimReply::Status(Refusal());
        if (s.refusesCancel) return SimReply::Status(0x52);
        CancelReceipt();
        m_printed.push_back("CANCEL");
        return SimReply::Ok();
    case 0x72: {
        if (d == "B") {
            // The override wins over everything else and is sent as it stands, without the change
            // of separators below.
            if (!s.qrOverride.empty()) return SimReply::Data(s.qrOverride);
            std::string qr = m_lastQr.empty() ? std::string("0") : m_lastQr;
            if (s.qrWithoutStar)
                for (char& c : qr) c = c == '*' ? ';' : c;
            return SimReply::Data(qr);
        }
        if (!s.fiscalOpen) return SimReply::Data("0");
        // sales; three amounts (groups 0-2); seven flags; group 3; a flag; groups 4-7; total; number
        const long long* g = s.groupCents;
        std::string flags = PaidInFull() ? "0001100" : s.paymentMade ? "0001000" : "0000000";
        std::string a = "1;" + std::to_string(s.lines.size()) + ";";
        // Both layouts have 20 values with the next receipt number last, so a reader cannot tell
        // them apart by counting. Here the total, paid amount and rest take the places of groups
        // 0-2, which moves group 0 to index 12 and groups 1-5 to 14-18.
        if (s.otherAmountLayout) {
            a += Money(Total()) + ";" + Money(s.paidCents) + ";" + Money(Total() - s.paidCents);
            for (char c : flags) a += std::string(";") + c;
            a += ";" + Money(g[0]) + ";0";
            for (int i = 1; i < 6; ++i) a += ";" + Money(g[i]);
            return SimReply::Data(a + ";" + std::to_string(s.receiptNumber + 1));
        }
        a += Money(g[0]) + ";" + Money(g[1]) + ";" + Money(g[2]);
        for (char c : flags) a += std::string(";") + c;
        a += ";" + Money(g[3]) + ";0";
        for (int i = 4; i < 8; ++i) a += ";" + Money(g[i]);
        // The total is at index 18. The number is that of the open receipt, one above the last
        // ended, because EndReceipt raises the counter only at the end.
        a += ";" + Money(Total()) + ";" + std::to_string(s.receiptNumber + 1);
        return SimReply::Data(a);
    }
    }
    // Reached only by a command without a case above; the constructor registers none of that sort.
    return SimReply::Status(0x01);
}

}  // namespace testsupport
