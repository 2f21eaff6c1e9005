/*
 * Turns a sale note into one line of text and back, and keeps it in the registry beside a sequence
 * byte, with the printer id as part of both value names. Saving writes only the printer's own
 * value; loading tries that first and then the shared older slot, and clearing covers both, so a
 * settled sale does not return from the old slot. A failed read counts as nothing stored.
 */
#include "fiscalbridge/bridge_store.h"

#include <cstdlib>
#include <sstream>

#include "platform/win/registry.h"

namespace {

const char kNoteValue[] = "PendingSale";

std::string SequenceValue(const std::string& printer) { return "Sequence " + printer; }
std::string NoteValue(const std::string& printer) { return std::string(kNoteValue) + " " + printer; }

// One value, written whole: printer, request, receipt, cents and (newer notes) the clock as
// five numbers separated by blanks, the fields separated by TABs.
bool ReadNote(const std::string& value, SaleNote& note) {
    std::string text;
    if (win::RegReadString(HKEY_CURRENT_USER, kBridgeStoreKey, value.c_str(), text) != ERROR_SUCCESS) return false;
    std::istringstream in(text);
    SaleNote n;
    std::string receipt, cents, clock;
    if (!std::getline(in, n.printer, '\t') || !std::getline(in, n.request, '\t') ||
        !std::getline(in, receipt, '\t') || !std::getline(in, cents, '\t'))
        return false;
    // The clock is optional: a note of four fields keeps hasClock false, and a clock with fewer
    // than five numbers turns it off again.
    if (std::getline(in, clock)) {
        std::istringstream c(clock);
        n.hasClock = true;
        for (unsigned& v : n.clock) n.hasClock = n.hasClock && static_cast<bool>(c >> v);
    }
    char* end = nullptr;
    unsigned long r = std::strtoul(receipt.c_str(), &end, 10);
    // An empty text needs its own test because strtoul also stops at the terminator there; "12x"
    // fails on the character left over. The upper limit matters where unsigned long has 64 bits.
    if (receipt.empty() || *end != '\0' || r == 0 || r > 0xFFFFFFFFul) return false;
    long long c = std::strtoll(cents.c_str(), &end, 10);
    if (cents.empty() || *end != '\0') return false;
    n.receipt = static_cast<unsigned>(r);
    n.cents = c;
    // Assigned only after every field has parsed, so a refused note leaves the caller's unchanged.
    note = n;
    return true;
}

void DeleteValue(const std::string& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kBridgeStoreKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, value.c_str());
    RegCloseKey(key);
}

}  // namespace

std::string PrinterId(const std::string& ip, const std::string& tcpPort, unsigned comPort) {
    if (!ip.empty()) return "TCP " + ip + ":" + tcpPort;
    return "COM" + std::to_string(comPort);
}

bool LoadSaleNote(const std::string& printer, SaleNote& note) {
    SaleNote n;
    if ((ReadNote(NoteValue(printer), n) || ReadNote(kNoteValue, n)) && n.printer == printer) {
        note = n;
        return true;
    }
    return false;
}

void SaveSaleNote(const SaleNote& note) {
    std::string text = note.printer + "\t" + note.request + "\t" + std::to_string(note.receipt) + "\t" +
                       std::to_string(note.cents);
    if (note.hasClock) {
        text += "\t";
        for (int i = 0; i < 5; ++i) text += (i ? " " : "") + std::to_string(note.clock[i]);
    }
    win::RegWriteString(HKEY_CURRENT_USER, kBridgeStoreKey, NoteValue(note.printer).c_str(), text);
}

void ClearSaleNote(const std::string& printer) {
    DeleteValue(NoteValue(printer));
    SaleNote old;
    // The old slot may hold another printer's unsettled sale, so it goes only when it names this
    // one.
    if (ReadNote(kNoteValue, old) && old.printer == printer) DeleteValue(kNoteValue);
}

uint8_t LoadLastSequence(const std::string& printer) {
    DWORD value = 0;
    std::string name = SequenceValue(printer);
    if (win::RegReadDword(HKEY_CURRENT_USER, kBridgeStoreKey, name.c_str(), value) != ERROR_SUCCESS) return 0;
    // A larger value counts as unknown instead of being cut: 0x120 would otherwise pass as 0x20.
    return value <= 0xFF ? static_cast<uint8_t>(value) : 0;
}

void SaveLastSequence(const std::string& printer, uint8_t sequence) {
    std::string name = SequenceValue(printer);
    win::RegWriteDword(HKEY_CURRENT_USER, kBridgeStoreKey, name.c_str(), sequence);
}
