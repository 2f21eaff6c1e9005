/*
 * Writes driver settings to the local-machine registry hive and reads the two salts from it; a bad
 * salt silently gives way to its default.
 */
#include "fiscalbridge/bridge_settings.h"

#include "fiscalbridge/ofp_settings.h"
#include "platform/win/registry.h"

bool WriteOfpLibDword(const char* name, uint32_t value) {
    return win::RegWriteDword(HKEY_LOCAL_MACHINE, kOfpLibKey, name, value) == ERROR_SUCCESS;
}

namespace {

std::string Salt(const char* name, const char* defaultValue) {
    std::string value;
    if (win::RegReadString(HKEY_LOCAL_MACHINE, kBridgeKey, name, value) != ERROR_SUCCESS) return defaultValue;
    if (value.size() != 6) return defaultValue;
    // Bytes above 0x7F fail too, whether char is signed (negative, below 0x20) or unsigned.
    for (char c : value)
        if (c < 0x20 || c > 0x7E) return defaultValue;
    return value;
}

}  // namespace

std::string RequestSalt() { return Salt("RequestSalt", kDefaultRequestSalt); }

std::string ResponseSalt() { return Salt("ResponseSalt", kDefaultResponseSalt); }
