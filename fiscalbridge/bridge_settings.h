// Settings written by the command set and FiscalBridge's own settings, local-machine hive.
#pragma once
#include <cstdint>
#include <string>

// Writes a DWORD below the driver's key (Software\Orveta\OFPLib), creating the key.
bool WriteOfpLibDword(const char* name, uint32_t value);

// Key of FiscalBridge's own settings: the two signature salts it shares with its caller.
constexpr const char kBridgeKey[] = "Software\\Halvoren\\FiscalBridge";
constexpr const char kDefaultRequestSalt[] = "Tv#4kQ";
constexpr const char kDefaultResponseSalt[] = "pR2!mZ";

// Values RequestSalt and ResponseSalt of kBridgeKey: six printable ASCII characters; a
// missing or malformed value gives the default.
std::string RequestSalt();
std::string ResponseSalt();
