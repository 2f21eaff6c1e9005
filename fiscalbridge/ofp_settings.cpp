#include "fiscalbridge/ofp_settings.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

// TEMPORARY until the registry stand-in is merged.
uint32_t ReadOfpLibDword(const char* name, uint32_t defaultValue) {
    const char* v = std::getenv((std::string("TMP_OFP_") + name).c_str());
    return v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : defaultValue;
}

uint32_t OfpTickCount() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void OfpSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
