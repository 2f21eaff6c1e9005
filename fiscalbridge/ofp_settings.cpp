/*
 * Wraps registry reads, the tick counter and sleeping; a failed read yields the caller's default,
 * while a stored zero counts as a value.
 */
#include "fiscalbridge/ofp_settings.h"

#include "platform/win/clock.h"
#include "platform/win/registry.h"

uint32_t ReadOfpLibDword(const char* name, uint32_t defaultValue) {
    DWORD value = 0;
    if (win::RegReadDword(HKEY_LOCAL_MACHINE, kOfpLibKey, name, value) != ERROR_SUCCESS)
        return defaultValue;
    return value;
}

uint32_t OfpTickCount() { return GetTickCount(); }

void OfpSleep(uint32_t ms) { Sleep(ms); }
