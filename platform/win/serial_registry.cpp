/*
 * Walks the values of one registry key by index and collects those named like COM ports into a map
 * from port number to device path. The key is opened for reading only and closed once the values
 * run out; when it cannot be opened, the map stays empty.
 */
#include "platform/win/serial_registry.h"

#include <cstdlib>
#include <string>

#include "platform/win/registry.h"
#include "platform/win/serial.h"

namespace win {

std::map<unsigned, std::string> ConfiguredComPorts() {
    std::map<unsigned, std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialPortsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0;; ++index) {
        char name[64];
        DWORD nameChars = sizeof name;
        DWORD type = 0;
        BYTE data[1024];
        DWORD dataSize = sizeof data;
        LONG r = RegEnumValueA(key, index, name, &nameChars, nullptr, &type, data, &dataSize);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        // "COM" (any case) and one or two digits, as the system's device names go.
        std::string n(name, nameChars);
        if (n.size() < 4 || n.size() > 5) continue;
        if ((n[0] | 0x20) != 'c' || (n[1] | 0x20) != 'o' || (n[2] | 0x20) != 'm') continue;
        std::string digits = n.substr(3);
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        unsigned long port = std::strtoul(digits.c_str(), nullptr, 10);
        // "COM0" and "COM00" are no ports.
        if (port == 0) continue;
        // The stored size may count terminating NULs, so they are cut off the path below.
        std::string path(reinterpret_cast<char*>(data), dataSize);
        while (!path.empty() && path.back() == '\0') path.pop_back();
        // "COM7" and "com07" share port 7; the one enumerated later wins.
        if (!path.empty()) ports[static_cast<unsigned>(port)] = path;
    }
    RegCloseKey(key);
    return ports;
}

}  // namespace win
