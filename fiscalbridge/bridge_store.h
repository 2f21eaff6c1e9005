// What FiscalBridge keeps between runs, in the current user's registry under
// Software\Halvoren\FiscalBridge: the sequence byte of the last frame each printer got, and
// the note of a sale whose receipt a run could not see closed.
#pragma once
#include <cstdint>
#include <string>

constexpr const char kBridgeStoreKey[] = "Software\\Halvoren\\FiscalBridge";

// A sale left unsettled: its receipt was paid but not closed, or the printer could not be
// asked whether pay-and-close went through. The next run on the same printer settles it;
// when that run is the same request again, it answers with the receipt instead of printing
// the sale a second time. Each printer keeps its own note ("PendingSale <printer>"), so an
// unsettled sale on one printer never loses that of another.
struct SaleNote {
    std::string printer;   // the printer's id (PrinterId)
    std::string request;   // the request's signature
    unsigned receipt = 0;  // the number of its receipt
    long long cents = 0;   // its total
    // The printer clock read before its payment (day, month, year, hour, minute), for the
    // answer of a printer without a QR text of its own; hasClock false in notes of older
    // versions.
    bool hasClock = false;
    unsigned clock[5] = {0, 0, 0, 0, 0};
};

// "COM<n>" for a serial port, "TCP <address>:<port>" for a networked printer.
std::string PrinterId(const std::string& ip, const std::string& tcpPort, unsigned comPort);

// The note of this printer; a note of the single slot older versions kept ("PendingSale")
// counts when it names the printer.
bool LoadSaleNote(const std::string& printer, SaleNote& note);
void SaveSaleNote(const SaleNote& note);  // under note.printer
void ClearSaleNote(const std::string& printer);

// The sequence byte of the last frame sent to the printer, 0 when none is known.
uint8_t LoadLastSequence(const std::string& printer);
void SaveLastSequence(const std::string& printer, uint8_t sequence);
