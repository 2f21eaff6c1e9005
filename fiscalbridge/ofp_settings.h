// The driver's settings and clock. Settings are DWORD values under the local-machine key
// Software\Orveta\OFPLib; a value that cannot be read takes its default.
#pragma once
#include <cstdint>

constexpr const char* kOfpLibKey = "Software\\Orveta\\OFPLib";

uint32_t ReadOfpLibDword(const char* name, uint32_t defaultValue);

// Milliseconds of a monotonic clock, as 32 bits (wraps after 49 days; compare differences).
uint32_t OfpTickCount();
void OfpSleep(uint32_t ms);
