#include "platform/win/serial_registry.h"

#include <cstdlib>
#include <string>

namespace win {

// TEMPORARY until the registry stand-in is merged.
std::map<unsigned, std::string> ConfiguredComPorts() {
    std::map<unsigned, std::string> m;
    for (unsigned i = 1; i < 32; ++i) {
        std::string n = "TMP_COM" + std::to_string(i);
        if (const char* v = std::getenv(n.c_str())) m[i] = v;
    }
    return m;
}

}  // namespace win
