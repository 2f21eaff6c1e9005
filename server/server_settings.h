// Site values and secrets of ZMT's server work: the service account, the account that prepares
// a server, the port, the default administrator's password. They live in the local machine's
// registry under kServerSettingsKey; secrets are kept scrambled with the connection scrambler
// and hex-encoded, never in clear, and are read afresh each time they are needed.
#pragma once
#include <string>
#include <utility>
#include <vector>

class CTextScrambler;

// Key of the server settings below HKEY_LOCAL_MACHINE.
extern const char kServerSettingsKey[];

// Value names.
namespace setting {
extern const char kPort[];               // REG_DWORD, default 5432
extern const char kConnectTimeout[];     // REG_DWORD seconds, default 10
extern const char kStatementTimeout[];   // REG_DWORD seconds, default 10: statements of the login
extern const char kServerDatabase[];     // database of server-level connections, default "postgres"
extern const char kServiceUser[];        // default "tavik_admin"
extern const char kServicePassword[];    // secret
extern const char kPrepareUser[];        // default: the service account
extern const char kPreparePassword[];    // secret, default: the service account's
extern const char kAdminPassword[];      // secret: the default administrator's password
extern const char kConnectFailMarker[];  // default: the service account's name in double quotes
extern const char kExportPassword[];     // secret: the password of users that protocols carry
}  // namespace setting

// The three scramblers (key texts of 7, 8 and 8 characters, block lengths 7, 8 and 9).
CTextScrambler* NewFirstScrambler();
CTextScrambler* NewSecondScrambler();
CTextScrambler* NewLoginScrambler();

struct ServerSettings {
    unsigned port = 5432;
    unsigned connectTimeout = 10;
    unsigned statementTimeout = 10;
    std::string serverDatabase = "postgres";
    std::string serviceUser = "tavik_admin";
    std::string servicePassword;
    std::string prepareUser;      // filled with the service account's when not set
    std::string preparePassword;  // likewise
    bool hasAdminPassword = false;
    bool adminPasswordDamaged = false;  // stored, but not in the form a secret is kept in
    std::string adminPassword;
    std::string connectFailMarker;
};

// Reads the settings; pScrambler (the first scrambler) opens the secrets and is reset before
// each. A missing value takes its default.
ServerSettings LoadServerSettings(CTextScrambler* pScrambler);

// The default administrator's password. When none is stored (or the stored one is empty or
// empty) a new one is generated and stored first, so a new company's administrator can
// always log in with what the login shows. Throws std::runtime_error when it cannot be stored,
// and when the stored one is damaged (left as it is, for an administrator to set again).
std::string EnsureAdminPassword(ServerSettings& s);

// Writers used by set-up and by the tests. Return 0 or a Win32 error code.
long StoreServerSetting(const char* name, const std::string& value);
long StoreServerSetting(const char* name, unsigned long value);
long StoreServerSecret(const char* name, const std::string& plain);
long DeleteServerSetting(const char* name);

// A new random secret of letters and digits (a service password made when a server is prepared
// and none is configured).
std::string GenerateSecret();

// The password that user records of a protocol carry (the receiving side stores its digest for
// the users it creates). There is no built-in value: when none is stored, a random one of 15
// characters (what the record field holds) is made and stored.
std::string ExportPassword();

// Whether a failed service-account connection means the server has to be prepared first: the
// message carries the marker, or no password is configured and the server asked for one.
bool NeedsPreparation(const std::string& failure, const ServerSettings& s);

// Scrambled-and-hex form of a secret and back (the first scrambler's key).
std::string ScrambleSecret(const std::string& plain);
std::string UnscrambleSecret(const std::string& stored, CTextScrambler* pScrambler);

// A libpq connection string from key/value pairs; every value is quoted ('...', with backslash
// and apostrophe escaped), so no value can add or change a parameter.
std::string BuildConnString(const std::vector<std::pair<std::string, std::string>>& pairs);

// The key/value pairs every connection of ZMT carries: host, port, time-out, UTF-8 client
// encoding, ISO dates and standard-conforming strings. user, password and dbname are raw texts.
std::string MakeConnString(const ServerSettings& s, const std::string& host, const std::string& user,
                           const std::string& password, const std::string& dbname);
