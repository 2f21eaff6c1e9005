/*
 * Reads and writes the program's settings in the local machine's registry and builds the
 * connection strings that use them. Loading starts from the defaults in ServerSettings, replaces
 * each value that can be read, then derives the missing ones from the service account. Secrets
 * pass through ScrambleSecret on the way in and UnscrambleSecret on the way out, and both must use
 * the same key and start at the beginning of the keystream. Passwords that must exist but are not
 * stored are generated here and written back.
 */
#include "server/server_settings.h"

#include "common/codepage.h"
#include "common/hex.h"
#include "common/scrambler.h"
#include "platform/win/registry.h"

#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

const char kServerSettingsKey[] = "Software\\Halvoren\\ZMT\\Server";

namespace setting {
const char kPort[] = "Port";
const char kConnectTimeout[] = "ConnectTimeout";
const char kStatementTimeout[] = "StatementTimeout";
const char kServerDatabase[] = "ServerDatabase";
const char kServiceUser[] = "ServiceUser";
const char kServicePassword[] = "ServicePassword";
const char kPrepareUser[] = "PrepareUser";
const char kPreparePassword[] = "PreparePassword";
const char kAdminPassword[] = "AdminPassword";
const char kConnectFailMarker[] = "ConnectFailMarker";
const char kExportPassword[] = "ExportPassword";
}  // namespace setting

namespace {

// Key texts of the three scramblers. They only keep the stored secrets out of plain sight.
const char kFirstKey[] = "Qv7#Lp2";
const char kSecondKey[] = "mT4$zR8k";
const char kLoginKey[] = "Hc9!wN3x";

// Asks for the size first, then reads the text. On false, out keeps its old value, which is how
// the defaults survive in LoadServerSettings. Types other than REG_SZ are refused.
bool ReadString(HKEY key, const char* name, std::string& out) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // The registry may hold a string without its terminating null; the extra zero byte ends the
    // text in that case. The assign below stops at the first null.
    std::vector<char> buf(size + 1, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &size) != ERROR_SUCCESS)
        return false;
    out.assign(buf.data());
    return true;
}

// A value wider than four bytes fails the query, and one of another type is refused afterwards;
// out changes only on success.
bool ReadDword(HKEY key, const char* name, unsigned& out) {
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return false;
    out = value;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Opens the settings key for writing.
long OpenForWrite(HKEY& key) {
    // Creates the key when it does not exist yet, so the first write on a new machine needs no
    // separate step. Returns a Win32 code, and the caller closes the key.
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, kServerSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_WRITE, nullptr, &key, nullptr);
}

}  // namespace

CTextScrambler* NewFirstScrambler() { return new CTextScrambler(kFirstKey, 7); }
CTextScrambler* NewSecondScrambler() { return new CTextScrambler(kSecondKey, 8); }
CTextScrambler* NewLoginScrambler() { return new CTextScrambler(kLoginKey, 9); }

// Stored secrets are kept in the form that the first scrambler's Transform turns into plain
// text, so reading them is Reset and Transform as for every stored text. Writing needs the
// inverse, done here on the same keystream.
std::string ScrambleSecret(const std::string& plain) {
    // Must equal the block length given to the first scrambler, or stored secrets could not be
    // read back.
    const int L = 7;
    CRc4Stream rc4;
    rc4.SetKey(reinterpret_cast<const unsigned char*>(kFirstKey), sizeof kFirstKey - 1);
    // One keystream byte is taken before the first character; after that each character uses 14,
    // two for each of the seven rounds.
    unsigned char f = rc4.NextByte();
    std::vector<unsigned char> a(L), b(L);
    std::string stored;
    for (unsigned char p : plain) {
        for (int k = 0; k < L; ++k) {
            a[k] = rc4.NextByte();
            b[k] = rc4.NextByte();
        }
        // Sums wrap at 256, so 250 + 10 gives 4; the cast keeps x a byte, which lets a subtraction
        // undo the step exactly.
        unsigned char x = static_cast<unsigned char>((p ^ f ^ a[0]) + b[0]);
        for (int k = 1; k < L; ++k) x = static_cast<unsigned char>((x ^ a[k]) + b[k]);
        stored += static_cast<char>(x);
        // The plain character is mixed into f, so the form of each character also depends on those
        // before it. Two equal passwords still give the same stored text, since every call starts
        // the keystream anew.
        f ^= p;
    }
    return HexString(stored.data(), stored.size());
}

// Accepts hex digits of either case. Odd length or a foreign character gives an empty result,
// which callers cannot tell from an empty secret without looking at the stored text. A null
// pScrambler means a temporary first scrambler.
std::string UnscrambleSecret(const std::string& stored, CTextScrambler* pScrambler) {
    std::string bytes;
    if (stored.size() % 2 != 0) return std::string();
    for (std::size_t i = 0; i < stored.size(); i += 2) {
        int hi = HexDigit(stored[i]), lo = HexDigit(stored[i + 1]);
        if (hi < 0 || lo < 0) return std::string();  // damaged value: as if none were stored
        // For example, "4F" becomes 4 * 16 + 15 = 79.
        bytes += static_cast<char>(hi * 16 + lo);
    }
    std::unique_ptr<CTextScrambler> own;
    if (!pScrambler) {
        own.reset(NewFirstScrambler());
        pScrambler = own.get();
    }
    // Each secret was written from the start of the keystream, so a scrambler already used for
    // another one must go back there first.
    pScrambler->Reset();
    std::string plain;
    pScrambler->Transform(bytes, plain);
    return plain;
}

ServerSettings LoadServerSettings(CTextScrambler* pScrambler) {
    ServerSettings s;
    HKEY key = nullptr;
    bool havePrepareUser = false, havePreparePassword = false, haveMarker = false;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServerSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        ReadDword(key, setting::kPort, s.port);
        ReadDword(key, setting::kConnectTimeout, s.connectTimeout);
        ReadDword(key, setting::kStatementTimeout, s.statementTimeout);
        ReadString(key, setting::kServerDatabase, s.serverDatabase);
        ReadString(key, setting::kServiceUser, s.serviceUser);
        std::string stored;
        if (ReadString(key, setting::kServicePassword, stored))
            s.servicePassword = UnscrambleSecret(stored, pScrambler);
        havePrepareUser = ReadString(key, setting::kPrepareUser, s.prepareUser);
        if (ReadString(key, setting::kPreparePassword, stored)) {
            s.preparePassword = UnscrambleSecret(stored, pScrambler);
            havePreparePassword = true;
        }
        if (ReadString(key, setting::kAdminPassword, stored)) {
            s.adminPassword = UnscrambleSecret(stored, pScrambler);
            s.hasAdminPassword = true;
            // Only an empty text is kept as an empty one: anything else that reads as empty is damage.
            s.adminPasswordDamaged = !stored.empty() && s.adminPassword.empty();
        }
        haveMarker = ReadString(key, setting::kConnectFailMarker, s.connectFailMarker);
        RegCloseKey(key);
    }
    // These fallbacks come after all reads because they depend on the final service account. A
    // stored empty text counts as present and is kept: an empty marker, for instance, switches off
    // the marker test in NeedsPreparation.
    if (!havePrepareUser) s.prepareUser = s.serviceUser;
    if (!havePreparePassword) s.preparePassword = s.servicePassword;
    if (!haveMarker) s.connectFailMarker = "\"" + s.serviceUser + "\"";
    return s;
}

std::string EnsureAdminPassword(ServerSettings& s) {
    // Tested before the empty case, because a damaged password also reads as empty and would
    // otherwise be overwritten by a new one.
    if (s.adminPasswordDamaged)
        throw std::runtime_error("настройката AdminPassword (паролата на администратора на новите фирми) е повредена "
                                 "и не може да бъде прочетена; запишете я отново със zmt-settings set-secret "
                                 "AdminPassword");
    if (s.hasAdminPassword && !s.adminPassword.empty()) return s.adminPassword;
    const std::string made = GenerateSecret().substr(0, 12);
    // Stored before s is changed, so a failed write leaves s as it was and no password is handed
    // out that the next load would not find.
    const long rc = StoreServerSecret(setting::kAdminPassword, made);
    if (rc != 0)
        throw std::runtime_error("паролата на администратора не може да бъде записана в настройките (грешка " +
                                 std::to_string(rc) + ")");
    s.adminPassword = made;
    s.hasAdminPassword = true;
    return made;
}

long StoreServerSetting(const char* name, const std::string& value) {
    HKEY key = nullptr;
    long rc = OpenForWrite(key);
    if (rc != ERROR_SUCCESS) return rc;
    // The length includes the terminating null, as REG_SZ expects.
    rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc;
}

long StoreServerSetting(const char* name, unsigned long value) {
    HKEY key = nullptr;
    long rc = OpenForWrite(key);
    if (rc != ERROR_SUCCESS) return rc;
    // Fixes the width at the four bytes that ReadDword reads.
    DWORD v = static_cast<DWORD>(value);
    rc = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
    return rc;
}

long StoreServerSecret(const char* name, const std::string& plain) {
    return StoreServerSetting(name, ScrambleSecret(plain));
}

// Deleting a value that does not exist returns the registry's error code, not 0.
long DeleteServerSetting(const char* name) {
    HKEY key = nullptr;
    long rc = OpenForWrite(key);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegDeleteValueA(key, name);
    RegCloseKey(key);
    return rc;
}

// Keys are written as they are and must be valid libpq names; only values are quoted. Pairs keep
// their order, separated by one space.
std::string BuildConnString(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& kv : pairs) {
        if (!out.empty()) out += ' ';
        out += kv.first;
        out += '=';
        out += ConnStrQuote(kv.second);
    }
    return out;
}

std::string MakeConnString(const ServerSettings& s, const std::string& host, const std::string& user,
                           const std::string& password, const std::string& dbname) {
    std::vector<std::pair<std::string, std::string>> kv = {
        {"host", host},
        {"port", std::to_string(s.port)},
        {"dbname", dbname},
        {"user", user},
    };
    // An empty password goes out as none, so libpq may still use a password file.
    if (!password.empty()) kv.emplace_back("password", password);
    kv.emplace_back("connect_timeout", std::to_string(s.connectTimeout));
    kv.emplace_back("client_encoding", "UTF8");
    // Sent as start-up options, so they hold from the first statement without an extra round trip.
    kv.emplace_back("options", "-c DateStyle=ISO,YMD -c standard_conforming_strings=on");
    kv.emplace_back("application_name", "ZMT");
    return BuildConnString(kv);
}

std::string GenerateSecret() {
    // No look-alikes (I, l, 1, O, 0): a user may have to copy one by hand.
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    constexpr unsigned kSize = sizeof kAlphabet - 1;
    // The alphabet has 57 characters, so this is 256 / 57 * 57 = 228. Bytes 228 to 255 are
    // dropped, and each character then has exactly four byte values.
    constexpr unsigned kUnbiased = 256 / kSize * kSize;  // bytes from here on would favour the first letters
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    std::random_device rd;
    std::string out;
    while (out.size() < 24) {
        unsigned char bytes[32] = {};
        // Where the device file is missing the read fails, and the stream stays failed, so every
        // round fills its bytes from random_device.
        if (!urandom.read(reinterpret_cast<char*>(bytes), sizeof bytes))
            for (auto& b : bytes) b = static_cast<unsigned char>(rd());
        for (unsigned char b : bytes)
            if (b < kUnbiased && out.size() < 24) out += kAlphabet[b % kSize];
    }
    return out;
}

// failure is the text of the connection error. An empty marker must be skipped, since an empty
// text is found in every message. The second test applies only without a configured password.
bool NeedsPreparation(const std::string& failure, const ServerSettings& s) {
    if (!s.connectFailMarker.empty() && failure.find(s.connectFailMarker) != std::string::npos) return true;
    return s.servicePassword.empty() && failure.find("no password supplied") != std::string::npos;
}

std::string ExportPassword() {
    HKEY key = nullptr;
    std::string stored;
    bool found = false;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServerSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        found = ReadString(key, setting::kExportPassword, stored);
        RegCloseKey(key);
    }
    // A damaged value reads as empty here and is replaced like a missing one, unlike the
    // administrator's password.
    std::string password = found ? UnscrambleSecret(stored, nullptr) : std::string();
    if (!password.empty()) return password;
    password = GenerateSecret().substr(0, 15);
    StoreServerSecret(setting::kExportPassword, password);
    return password;
}
