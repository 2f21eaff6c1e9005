// The servers the login dialog has connected to, each with the database last chosen and the
// user name last used there, kept in the registry (current user) under
// Software\Halvoren\ZMT\m_RegArray: value Count and subkeys "0".."Count-1" with the values
// user, server and dbname (UTF-8; the server as typed).
#pragma once
#include "platform/win/registry.h"

#include <string>
#include <vector>

// A group of settings that reads and writes itself under a registry key.
class CRegSettings {
public:
    virtual ~CRegSettings() = default;

    // Save and reset flags; reset empties the object and touches no registry.
    virtual LONG Serialize(HKEY hKey, bool bSave, bool bReset) = 0;
    virtual void OnBeforeSave() {}
    virtual void OnAfterLoad() {}

    // 0 or a Win32 error code. A key that cannot be opened leaves the object reset.
    LONG Load();
    LONG Save();

    std::string m_strKey;
    HKEY m_hRootKey = nullptr;
};

class CSavedServer : public CRegSettings {
public:
    LONG Serialize(HKEY hKey, bool bSave, bool bReset) override;
    // The entry's values under subKey, for a list saved in one write.
    void AppendWrites(const std::string& subKey, std::vector<win::RegValueWrite>& writes) const;

    std::string user;
    std::string server;
    std::string dbname;
};

class CSavedServerList : public CRegSettings {
public:
    // The key below hRootKey is given as a printf-style format.
    CSavedServerList(HKEY hRootKey, const char* keyFormat, ...) __attribute__((format(printf, 3, 4)));

    LONG Serialize(HKEY hKey, bool bSave, bool bReset) override;

    // Update after a connection, first half: removes every entry without a server and every
    // entry of host, and returns the new entry of host carrying the database and user of the
    // last removed entry of host.
    CSavedServer TakeServer(const std::string& host);
    // Second half: local and private addresses ("127", "192", "169") go to the front, any other
    // server to the end.
    void InsertServer(const CSavedServer& entry);
    // Update after a login: the user name of host's entry. False when the list is empty or has
    // no entry of host.
    bool SetUserOfServer(const std::string& host, const std::string& user);
    // The first entry of host, or null.
    const CSavedServer* FindServer(const std::string& host) const;

    std::vector<CSavedServer> m_RegArray;
};

// One REG_SZ value to (bSave) or from a text; returns the Win32 result.
LONG RegSerializeString(HKEY hKey, const char* name, std::string& text, bool bSave);
// The list under a subkey: Count, then one numbered subkey per entry.
LONG RegSerializeVector(HKEY hParent, const char* subkey, std::vector<CSavedServer>& entries, bool bSave);

// The key of ZMT's settings below HKEY_CURRENT_USER.
extern const char kZmtRegistryKey[];
