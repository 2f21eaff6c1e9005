/*
 * Moves a list of server entries between memory and the registry and keeps it in order as
 * connections are made. Load and Save open the key and hand it to the virtual Serialize, whose two
 * flags choose between reading, writing and resetting. The list passes that work on to
 * RegSerializeVector, which reads entry by entry but saves the whole list as one batch. A
 * connection is recorded by TakeServer, a change to the returned entry, then InsertServer; the
 * registry sees the result at the next Save.
 */
#include "server/saved_servers.h"

#include "common/format.h"

#include <cstdarg>

const char kZmtRegistryKey[] = "Software\\Halvoren\\ZMT";

// The caller gets the error of the open, not the result of the reset, so it can tell a missing key
// from an unreadable one.
LONG CRegSettings::Load() {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(m_hRootKey, m_strKey.c_str(), 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) {
        Serialize(nullptr, false, true);
        return rc;
    }
    rc = Serialize(key, false, false);
    RegCloseKey(key);
    return rc;
}

LONG CRegSettings::Save() {
    HKEY key = nullptr;
    // Opens the key if it exists and otherwise creates it with its missing parents, so a first
    // save needs no preparation.
    LONG rc = RegCreateKeyExA(m_hRootKey, m_strKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = Serialize(key, true, false);
    RegCloseKey(key);
    return rc;
}

namespace {
// The order must match the fields arrays in Serialize and AppendWrites, which pair name and member
// by index.
const char* const kEntryValueNames[3] = {"user", "server", "dbname"};
}  // namespace

LONG CSavedServer::Serialize(HKEY hKey, bool bSave, bool bReset) {
    std::string* fields[] = {&user, &server, &dbname};
    const char* const* names = kEntryValueNames;
    for (int i = 0; i < 3; ++i) {
        if (bReset) {
            fields[i]->clear();
            continue;
        }
        LONG rc = RegSerializeString(hKey, names[i], *fields[i], bSave);
        // A failed write stops here; the values before it are already in the registry.
        if (bSave && rc != ERROR_SUCCESS) return rc;
        // A value that cannot be read stays empty; the next one is still read.
        if (!bSave && rc != ERROR_SUCCESS) fields[i]->clear();
    }
    return ERROR_SUCCESS;
}

void CSavedServer::AppendWrites(const std::string& subKey, std::vector<win::RegValueWrite>& writes) const {
    const std::string* fields[] = {&user, &server, &dbname};
    // REG_SZ data includes its terminating zero, so "abc" goes out as four bytes.
    for (int i = 0; i < 3; ++i) writes.push_back({subKey, kEntryValueNames[i], REG_SZ, *fields[i] + '\0'});
}

// The path is formatted even when no further arguments follow, so a literal percent sign in
// keyFormat must be doubled.
CSavedServerList::CSavedServerList(HKEY hRootKey, const char* keyFormat, ...) {
    m_hRootKey = hRootKey;
    va_list args;
    va_start(args, keyFormat);
    FormatStringV(m_strKey, keyFormat, args);
    va_end(args);
    Serialize(nullptr, false, true);
}

LONG CSavedServerList::Serialize(HKEY hKey, bool bSave, bool bReset) {
    if (bReset) return ERROR_SUCCESS;
    if (bSave) OnBeforeSave();
    LONG rc = RegSerializeVector(hKey, "m_RegArray", m_RegArray, bSave);
    if (bSave && rc != ERROR_SUCCESS) return rc;
    if (!bSave) OnAfterLoad();
    return rc;
}

// Names are compared exactly, including case. Later matches overwrite earlier ones: with entries
// A/db1 and A/db2, taking A returns db2 and removes both, so InsertServer then leaves a single
// entry for A.
CSavedServer CSavedServerList::TakeServer(const std::string& host) {
    CSavedServer entry;
    entry.server = host;
    for (auto it = m_RegArray.begin(); it != m_RegArray.end();) {
        if (it->server.empty()) {
            it = m_RegArray.erase(it);
        } else if (it->server == host) {
            entry.dbname = it->dbname;
            entry.user = it->user;
            it = m_RegArray.erase(it);
        } else {
            ++it;
        }
    }
    return entry;
}

// Each new front entry goes ahead of the earlier ones, while the others keep the order in which
// they were added.
void CSavedServerList::InsertServer(const CSavedServer& entry) {
    const std::string prefix = entry.server.substr(0, 3);
    if (prefix == "127" || prefix == "192" || prefix == "169")
        m_RegArray.insert(m_RegArray.begin(), entry);
    else
        m_RegArray.push_back(entry);
}

bool CSavedServerList::SetUserOfServer(const std::string& host, const std::string& user) {
    for (auto& e : m_RegArray) {
        if (e.server == host) {
            e.user = user;
            return true;
        }
    }
    return false;
}

// The pointer leads into m_RegArray, so TakeServer, InsertServer or a new Load can leave it
// dangling.
const CSavedServer* CSavedServerList::FindServer(const std::string& host) const {
    for (const auto& e : m_RegArray)
        if (e.server == host) return &e;
    return nullptr;
}

LONG RegSerializeString(HKEY hKey, const char* name, std::string& text, bool bSave) {
    if (bSave)
        return RegSetValueExA(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1));
    std::string buf(100, '\0');
    DWORD type = 0, size = static_cast<DWORD>(buf.size());
    LONG rc = RegQueryValueExA(hKey, name, nullptr, &type, reinterpret_cast<LPBYTE>(&buf[0]), &size);
    // The first guess of 100 bytes was too small; size now holds the length needed for the second
    // read.
    if (rc == ERROR_MORE_DATA) {
        buf.assign(size, '\0');
        rc = RegQueryValueExA(hKey, name, nullptr, &type, reinterpret_cast<LPBYTE>(&buf[0]), &size);
    }
    // On failure text keeps its old content; CSavedServer::Serialize clears it.
    if (rc != ERROR_SUCCESS) return rc;
    buf.resize(size < buf.size() ? size : buf.size());
    // The stored size counts the terminating zero; the text ends at the first zero.
    std::string::size_type end = buf.find('\0');
    text = end == std::string::npos ? buf : buf.substr(0, end);
    return ERROR_SUCCESS;
}

LONG RegSerializeVector(HKEY hParent, const char* subkey, std::vector<CSavedServer>& entries, bool bSave) {
    HKEY key = nullptr;
    LONG rc;
    if (!bSave) {
        // Cleared before the open, so a missing subkey yields an empty list and not the previous
        // one.
        entries.clear();
        rc = RegOpenKeyExA(hParent, subkey, 0, KEY_READ, &key);
        if (rc != ERROR_SUCCESS) return rc;
        DWORD count = 0, type = 0, size = sizeof count;
        if (RegQueryValueExA(key, "Count", nullptr, &type, reinterpret_cast<LPBYTE>(&count), &size) != ERROR_SUCCESS ||
            type != REG_DWORD)
            count = 0;
        for (DWORD i = 0; i < count; ++i) {
            std::string name;
            FormatString(name, "%i", static_cast<int>(i));
            HKEY entryKey = nullptr;
            rc = RegOpenKeyExA(key, name.c_str(), 0, KEY_READ, &entryKey);
            // Reading ends at the first gap: with Count 3 and subkey "1" missing, entry 0 is kept
            // and the error returned. This also ends the loop early when Count is too high.
            if (rc != ERROR_SUCCESS) break;
            CSavedServer entry;
            entry.Serialize(entryKey, false, false);
            entries.push_back(entry);
            RegCloseKey(entryKey);
        }
        RegCloseKey(key);
        return rc;
    }
    // Count and every entry in one write, so nobody reads a list half saved.
    const DWORD count = static_cast<DWORD>(entries.size());
    // No deletion is requested for subkeys of an earlier, longer list; readers go by Count and do
    // not reach them.
    std::vector<win::RegValueWrite> writes;
    writes.push_back({subkey, "Count", REG_DWORD, std::string(reinterpret_cast<const char*>(&count), sizeof count)});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string name;
        FormatString(name, "%s\\%i", subkey, static_cast<int>(i));
        entries[i].AppendWrites(name, writes);
    }
    return win::RegWriteValues(hParent, writes);
}
