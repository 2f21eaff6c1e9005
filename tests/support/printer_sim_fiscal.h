// A fiscal printer's receipt logic on top of the link simulator: operators, clock, receipts
// with their lines and payment, the current-receipt read and the QR text. Tests set its
// state, make a command fail with a status byte, and read back what was "printed" and which
// receipts it ended.
//
// Payment, as this printer does it: a payment of the rest ("-" or '"') or of an amount
// (0x35) may leave the receipt paid in part; once anything is paid, the printer refuses
// sale and void lines, discounts and the cancel, and a receipt paid in full takes only the
// close (0x38) or pay-and-close (0x36). The current-receipt read (0x72) shows a payment in
// its fourth flag and a full payment in its fifth.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/printer_sim.h"

namespace testsupport {

// A sale or void line as the printer registered it: the texts it got and the amount it
// worked out from them, in exact decimal, rounded half-up to the cent (away from zero for a
// void line, whose amount is negative).
struct SimLine {
    std::string name;   // trimmed
    int group = 0;
    std::string price;  // as sent
    std::string quantity;
    long long priceCents = 0;
    long long quantityMilli = 0;
    long long cents = 0;
};

// A receipt the printer ended: closed as a fiscal receipt, or cancelled (which also takes a
// number but carries no QR text).
struct SimReceipt {
    unsigned number = 0;
    long long cents = 0;  // its total: the lines less the discounts
    bool cancelled = false;
    bool refund = false;
    std::string usn;  // the unique sale number it was opened with, trimmed
    std::string qr;   // "" for a cancelled receipt
    std::vector<SimLine> lines;
    long long discountCents = 0;  // taken off by discounts (negative for a surcharge)
};

struct SimPrinterState {
    std::string serial = "ZK0000001";
    std::string fiscalMemory = "50000001";
    // Printer clock (two-digit year, as the printer answers it).
    unsigned day = 4, month = 3, year = 25, hour = 10, minute = 11;
    std::string operatorName = "Operator";  // operator 1
    std::string operatorPassword = "0000";
    bool fiscalOpen = false;
    bool nonFiscalOpen = false;
    bool refund = false;
    bool refusesCancel = false;  // 0x39 answered with an error status
    // The open receipt, in cents: per tax group, taken off by discounts, paid.
    long long groupCents[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    long long discountCents = 0;
    long long paidCents = 0;
    std::vector<SimLine> lines;   // its registered lines
    // A device that cuts a line's amount to the cent instead of rounding it half-up.
    bool truncatesLines = false;
    bool paymentMade = false;     // a payment was taken for the open receipt
    std::string usn;              // the open receipt's unique sale number
    unsigned receiptNumber = 41;  // number of the last receipt; the open one is this + 1
    std::string qrOverride;       // answered instead of the QR text when set
    // Variants of printers. A QR text of another form, without "*": the same fields
    // separated by ";".
    bool qrWithoutStar = false;
    // The current-receipt read (0x72) gives the open receipt's total, paid amount and rest
    // where the other layout has tax groups 0-2, and groups 0-5 further on (values 12 and
    // 14-18); groups 6 and 7 are not shown.
    bool otherAmountLayout = false;
    bool fourDigitYear = false;   // the clock read answers the year with four digits
    // Void lines (a negative price) refused with 0x47; a void beyond what its group holds is
    // always refused so.
    bool refusesVoid = false;
    bool refundSubtotalNegative = false;  // the subtotal of a refund receipt answered negative
    std::map<uint8_t, uint8_t> failWith;  // command -> status byte answered instead
};

class SimFiscalPrinter {
public:
    // Installs handlers for the receipt commands on sim.
    explicit SimFiscalPrinter(PrinterSim& sim);

    SimPrinterState State();
    void SetState(const SimPrinterState& state);
    template <typename F>
    void Change(F f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        f(m_state);
    }

    // What the printer did, one entry per accepted command, such as "SALE|name|1|2.50|1.000",
    // "TEXT|...", "DISCOUNT|..." (a subtotal read without a discount prints nothing), "OPEN|...", "STORNO|...", "PAY|...", "CASHCLOSE", "CLOSE",
    // "CANCEL", "CLOCK|04-03-25 10:13:00", "OPERATOR|name|pass".
    std::vector<std::string> Printed();
    // The QR text of the last closed receipt.
    std::string LastQr();
    // The receipts ended, in order.
    std::vector<SimReceipt> Receipts();

private:
    SimReply Handle(const SimFrame& frame);
    long long Total() const;
    void CloseReceipt();
    void CancelReceipt();
    void EndReceipt(bool cancelled);
    bool PaidInFull() const;
    uint8_t Refusal() const;  // "not allowed", with the state of the open receipt

    PrinterSim& m_sim;
    std::mutex m_mutex;
    SimPrinterState m_state;
    std::vector<std::string> m_printed;
    std::vector<SimReceipt> m_receipts;
    std::string m_lastQr;
};

}  // namespace testsupport
