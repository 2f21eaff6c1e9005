// zmt-settings: writes ZMT's server settings (local machine registry) for set-up scripts.
//   zmt-settings set NAME VALUE        a text value
//   zmt-settings set-number NAME N     a number (REG_DWORD)
//   zmt-settings set-secret NAME       a secret, read from the first line of standard input
//   zmt-settings has NAME              exit 0 when the value exists, 1 when not
// Secrets never travel on the command line.
#include "platform/win/registry.h"
#include "server/server_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

static int Usage() {
    std::fprintf(stderr,
                 "usage: zmt-settings set NAME VALUE | set-number NAME N | set-secret NAME (value on stdin) | "
                 "has NAME\n");
    return 2;
}

static int Result(long rc, const char* name) {
    if (rc == 0) return 0;
    std::fprintf(stderr, "zmt-settings: cannot write %s (error %ld)\n", name, rc);
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string cmd = argv[1];
    const char* name = argv[2];
    if (cmd == "set" && argc == 4) return Result(StoreServerSetting(name, std::string(argv[3])), name);
    if (cmd == "set-number" && argc == 4) {
        char* end = nullptr;
        unsigned long n = std::strtoul(argv[3], &end, 10);
        if (!*argv[3] || *end) return Usage();
        return Result(StoreServerSetting(name, n), name);
    }
    if (cmd == "set-secret" && argc == 3) {
        std::string value;
        if (!std::getline(std::cin, value) || value.empty()) {
            std::fprintf(stderr, "zmt-settings: no value on standard input\n");
            return 1;
        }
        return Result(StoreServerSecret(name, value), name);
    }
    if (cmd == "has" && argc == 3) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServerSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
        DWORD size = 0;
        LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? 0 : 1;
    }
    return Usage();
}
