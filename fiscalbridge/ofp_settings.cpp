#include "fiscalbridge/ofp_settings.h"

#include <chrono>
#include <thread>

// Wired to the registry stand-in once it is available.
uint32_t ReadOfpLibDword(const char* name, uint32_t defaultValue) { return defaultValue; }

uint32_t OfpTickCount() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void OfpSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
