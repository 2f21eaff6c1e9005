// A fiscal printer's receipt logic on top of the link simulator: operators, clock, receipts
// with their lines and payment, the current-receipt read and the QR text. Tests set its
// state, make a command fail with a status byte, and read back what was "printed".
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/printer_sim.h"

namespace testsupport {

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
    double groups[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    double discount = 0;
    double paid = 0;
    unsigned receiptNumber = 41;  // number of the last receipt; the open one is this + 1
    std::string qrOverride;       // answered instead of the QR text when set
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
    // "TEXT|...", "DISCOUNT|...", "OPEN|...", "STORNO|...", "PAY|...", "CASHCLOSE", "CLOSE",
    // "CANCEL", "CLOCK|04-03-25 10:13:00", "OPERATOR|name|pass".
    std::vector<std::string> Printed();
    // The QR text of the last closed receipt.
    std::string LastQr();

private:
    SimReply Handle(const SimFrame& frame);
    double Total() const;
    void CloseReceipt();

    PrinterSim& m_sim;
    std::mutex m_mutex;
    SimPrinterState m_state;
    std::vector<std::string> m_printed;
    std::string m_lastQr;
    double m_lastTotal = 0;
};

}  // namespace testsupport
