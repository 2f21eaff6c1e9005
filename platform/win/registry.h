// Stands in for the Win32 registry: two hives (current user, local machine), each one text file
// in ${XDG_CONFIG_HOME:-~/.config}/halvoren/registry/ (or $HALVOREN_REGISTRY_DIR), mode 0600.
// Every read takes the file fresh; every write is a flock-ed read-modify-write of the whole hive
// with an atomic rename, so several processes never lose each other's values. Key and value
// names compare case-insensitively (ASCII), like Windows. Functions return Win32 error codes.
#pragma once
#include "platform/win/wintypes.h"

#include <string>
#include <vector>

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;

extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// `subKey` is a path with '\' separators below `key`; null or "" names `key` itself.
// Missing key: ERROR_FILE_NOT_FOUND. A key deleted after it was opened: ERROR_KEY_DELETED.
// A hive file that cannot be parsed: ERROR_BADDB (and it is never overwritten).
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Creates the key and its missing parents; `keyClass` and `security` are ignored.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                     const void* security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);

// Win32 rules: data null gives only the size; a buffer smaller than the value gives
// ERROR_MORE_DATA with the needed size in *dataSize; a missing value ERROR_FILE_NOT_FOUND.
// The data come back exactly as stored (a REG_SZ stored with its NUL has it).
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);

// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some, as on Windows).
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes the key with everything below it; a null or empty subKey empties `key` itself.
LONG RegDeleteTreeA(HKEY key, LPCSTR subKey);

// Enumeration by index in name order; ERROR_NO_MORE_ITEMS past the end. *nameChars holds the
// buffer size in characters on entry and the name length (without NUL) on return; a name that
// does not fit gives ERROR_MORE_DATA with the length it needs. Class and last-write time are
// not kept (empty / zero).
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD reserved, LPSTR keyClass,
                   LPDWORD classChars, PFILETIME lastWriteTime);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameChars, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize);

namespace win {

// The folder holding the hive files, as it is now ($HALVOREN_REGISTRY_DIR, else the XDG place).
std::string RegistryDirectory();

// Convenience for settings: one value below a root or open key. A REG_SZ is returned without
// its trailing NUL; a REG_DWORD must be 4 bytes. Results as the Reg* functions.
LONG RegReadString(HKEY key, LPCSTR subKey, LPCSTR valueName, std::string& value);
LONG RegReadDword(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD& value);
LONG RegWriteString(HKEY key, LPCSTR subKey, LPCSTR valueName, const std::string& value);
LONG RegWriteDword(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD value);

// One value of a batch: below `subKey` of the open key (created when missing).
struct RegValueWrite {
    std::string subKey;
    std::string name;
    DWORD type = REG_SZ;
    std::string data;  // as stored (a REG_SZ with its NUL)
};
// Writes every value in one locked read-modify-write of the hive: all of them, or on an error
// none. A list saved this way is never seen half-written by another process.
LONG RegWriteValues(HKEY key, const std::vector<RegValueWrite>& values);

}  // namespace win
