// zmt-settings: writes ZMT's server settings (local machine registry) for set-up scripts.
//   zmt-settings set NAME VALUE        a text value
//   zmt-settings set-number NAME N     a number (REG_DWORD)
//   zmt-settings set-secret NAME       a secret, read from the first line of standard input
//   zmt-settings has NAME              exit 0 when the value exists, 1 when not
//   zmt-settings new-secret NAME N     stores a new random secret of N (1-24) characters
//   zmt-settings get-secret NAME       writes a stored secret to standard output (for a pipe);
//                                      exit 1 when there is none or it cannot be read
//   zmt-settings check-service HOST    whether the service account logs in to the server on HOST
//                                      (the Port setting) with the settings' password: exit 0; 3
//                                      when the server refuses the password (the advice follows
//                                      on standard error), 1 for any other failure
// Secrets never travel on the command line. A second workstation takes the first one's service
// password with get-secret there and set-secret here.

#include "platform/win/registry.h"
#include "server/server_backend.h"
#include "server/server_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

static int Usage() {
    std::fprintf(stderr,
                 "usage: zmt-settings set NAME VALUE | set-number NAME N | set-secret NAME (value on stdin) | "
                 "has NAME | new-secret NAME N | get-secret NAME | check-service HOST\n");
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
        const bool read = static_cast<bool>(std::getline(std::cin, value));
        // A line typed or pasted on another system ends in CR: that is no part of the secret.
        if (!value.empty() && value.back() == '\r') value.pop_back();
        if (!read || value.empty()) {
            std::fprintf(stderr, "zmt-settings: no value on standard input\n");
            return 1;
        }
        return Result(StoreServerSecret(name, value), name);
    }
    if (cmd == "new-secret" && argc == 4) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(argv[3], &end, 10);
        if (!*argv[3] || *end || n < 1 || n > 24) return Usage();
        return Result(StoreServerSecret(name, GenerateSecret().substr(0, n)), name);
    }
    if (cmd == "get-secret" && argc == 3) {
        HKEY key = nullptr;
        std::string plain;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServerSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            DWORD type = 0, size = 0;
            if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
                std::string stored(size, '\0');
                if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&stored[0]), &size) ==
                    ERROR_SUCCESS)
                    plain = UnscrambleSecret(stored.c_str(), nullptr);
            }
            RegCloseKey(key);
        }
        if (plain.empty()) {
            std::fprintf(stderr, "zmt-settings: no readable %s\n", name);
            return 1;
        }
        std::fwrite(plain.data(), 1, plain.size(), stdout);
        std::fputc('\n', stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (cmd == "check-service" && argc == 3) {
        const ServerSettings s = LoadServerSettings(nullptr);
        try {
            CheckServiceAccount(s, name, nullptr, nullptr);
            return 0;
        } catch (const pqxx::broken_connection& e) {
            if (PasswordRefused(e.what())) {
                std::fprintf(stderr, "%s\n", ServicePasswordAdvice(s, name).c_str());
                return 3;
            }
            std::fprintf(stderr, "zmt-settings: %s", e.what());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zmt-settings: %s\n", e.what());
        }
        return 1;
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
