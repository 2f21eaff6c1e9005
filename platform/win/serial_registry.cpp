#include "platform/win/serial_registry.h"

namespace win {

// Wired to the registry stand-in once it is available.
std::map<unsigned, std::string> ConfiguredComPorts() { return {}; }

}  // namespace win
