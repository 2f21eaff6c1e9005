/*
 * Keeps a registry in two text files, one per hive, and serves the Win32 Reg calls and the win
 * helpers from them. No hive content stays in memory between calls: a read loads and parses the
 * file, and a write goes through ModifyHive, which loads, changes and replaces the file under a
 * lock. A handle holds just a hive number, a path and an access mask, so its key can vanish
 * beneath it; calls that look it up then report ERROR_KEY_DELETED. Live handles sit in one set
 * guarded by g_handlesMutex. Names are matched through Fold but keep their stored spelling.
 */
#include "platform/win/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/win/shell.h"

// An open key: the hive and the key's path (as stored, '\' separated; "" = the hive's root).
struct HKEY__ {
    // Index into kHiveNames, so 0 or 1.
    int hive;
    std::string path;
    // The rights asked for at open time, tested by HasAccess on later calls.
    REGSAM access;
};

namespace {

// The two roots are fixed objects: they never enter Handles(), RegCloseKey leaves them alone, and
// HasAccess grants them everything.
HKEY__ g_currentUser{0, "", KEY_ALL_ACCESS};
HKEY__ g_localMachine{1, "", KEY_ALL_ACCESS};

const char* const kHiveNames[2] = {"current-user", "local-machine"};
// Parse wants exactly this as the first line, so changing it would turn every existing hive file
// into ERROR_BADDB.
const char kMagic[] = "HALVOREN REGISTRY 1";

bool IsRoot(HKEY key) { return key == &g_currentUser || key == &g_localMachine; }

// Handles handed out and not yet closed, so a stale or doubled close is an error, not a crash.
std::mutex g_handlesMutex;
// Built on first use. Callers hold g_handlesMutex while they touch the set.
std::set<HKEY>& Handles() {
    static std::set<HKEY> handles;
    return handles;
}

// Looks the pointer up without following it, so a closed handle is turned down before its fields
// are read.
bool ValidHandle(HKEY key) {
    if (IsRoot(key)) return true;
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    return Handles().count(key) != 0;
}

// Lowers ASCII letters only and ignores the locale: "Software" and "SOFTWARE" both become
// "software", while bytes above 0x7F stay as they are. Keys and values are both indexed by this
// form, so each lookup must fold in the same way.
std::string Fold(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct Value {
    // The spelling last written; the map index holds the folded form.
    std::string name;
    DWORD type = REG_NONE;
    // Raw bytes, including the terminating NUL of a string when the writer supplied one.
    std::string data;
};

struct Key {
    std::string path;                      // as stored
    std::map<std::string, Value> values;   // by folded name
};

// Every key by folded path; the root "" always exists and every key's parent exists.
struct Hive {
    std::map<std::string, Key> keys;
    Hive() { keys[""]; }
};

// "A\B\C" gives "A\B", and "A" gives "", the root, which is where the recursion in EnsureKey ends.
std::string ParentOf(const std::string& path) {
    auto slash = path.rfind('\\');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
    auto slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Skipping an empty side avoids a leading or trailing '\', which would never match a stored path.
std::string Join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "\\" + b;
}

// --- text format -------------------------------------------------------------------------
// Line 1: the magic. Then "K <path>" opens a key and "V <name> <type> <data>" gives a value of
// it. type is "sz" (data = text, stored with one trailing NUL), "dword" (data = decimal,
// 4 bytes little-endian), or the type number with the data bytes as they are. Tokens escape
// every byte outside '!'..'~', and '%' and '"', as %XX; the empty token is "".

bool NeedsEscape(unsigned char c) { return c <= 0x20 || c >= 0x7F || c == '%' || c == '"'; }

// "A b" becomes "A%20b". As no space or line end survives, a line can be split at plain spaces.
// The unsigned char loop keeps c >> 4 within the hex table for bytes above 0x7F.
std::string Escape(const std::string& s) {
    // Cannot clash with real data: a text of two quotes is written as %22%22.
    if (s.empty()) return "\"\"";
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (NeedsEscape(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reverses Escape, and also takes lower-case hex digits and unescaped bytes from a hand-edited
// file. On false, out may hold a partial result.
bool Unescape(const std::string& token, std::string& out) {
    out.clear();
    if (token == "\"\"") return true;
    // Comes from doubled or trailing spaces; a value that is really empty is written as two
    // quotes.
    if (token.empty()) return false;
    for (size_t i = 0; i < token.size(); ++i) {
        char c = token[i];
        if (c == '%') {
            // Both hex digits must be there: "%4" has size 2, and 0 + 2 >= 2 fails, while "%41"
            // passes and gives 'A'.
            if (i + 2 >= token.size()) return false;
            int hi = HexDigit(token[i + 1]), lo = HexDigit(token[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '"') {
            return false;
        } else {
            out += c;
        }
    }
    return true;
}

// True when the single NUL is the last byte. "ab" without a NUL, or a text with a second NUL
// inside, is written by type number instead, so its bytes come back unchanged.
bool IsSzText(const Value& v) {
    return v.type == REG_SZ && !v.data.empty() && v.data.find('\0') == v.data.size() - 1;
}

std::string Serialize(const Hive& hive) {
    std::string out = std::string(kMagic) + "\n";
    // The map is sorted by folded path and a prefix sorts first, so a parent is written before its
    // children. Parse therefore meets each parent with its own spelling before EnsureKey would
    // have to make one up from a child's path.
    for (const auto& kv : hive.keys) {
        const Key& key = kv.second;
        if (key.path.empty() && key.values.empty()) continue;  // the root is implied
        out += "K " + Escape(key.path) + "\n";
        for (const auto& vv : key.values) {
            const Value& v = vv.second;
            out += "V " + Escape(v.name) + " ";
            if (IsSzText(v)) {
                out += "sz " + Escape(v.data.substr(0, v.data.size() - 1));
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                DWORD d = 0;
                // Goes from the highest byte down, since the data is little-endian: 02 01 00 00
                // gives 1 * 256 + 2 = 258.
                for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
                out += "dword " + std::to_string(d);
            } else {
                // Also takes a REG_DWORD that is not 4 bytes long, which the decimal form could
                // not reproduce.
                out += std::to_string(v.type) + " " + Escape(v.data);
            }
            out += "\n";
        }
    }
    return out;
}

// Returns at least one piece, so Parse may read t[0] unchecked. Two spaces in a row give an empty
// piece, which upsets the token count or fails in Unescape.
std::vector<std::string> SplitSpaces(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t sp = line.find(' ', start);
        out.push_back(line.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
        if (sp == std::string::npos) break;
        start = sp + 1;
    }
    return out;
}

// Digits only, no sign or blanks. Testing the limit after each digit keeps the sum far from
// overflow for the 32-bit limits used here: "4294967296" passes 429496729 and is refused at the
// last digit.
bool ParseUnsigned(const std::string& s, unsigned long long limit, unsigned long long& out) {
    if (s.empty() || s.size() > 20) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<unsigned>(c - '0');
        if (out > limit) return false;
    }
    return true;
}

// Adds the key and its missing parents; returns the key.
Key& EnsureKey(Hive& hive, const std::string& path) {
    std::string folded = Fold(path);
    auto it = hive.keys.find(folded);
    // An existing key keeps its stored spelling, even when path is spelled differently.
    if (it != hive.keys.end()) return it->second;
    // Parents go in first, which keeps the rule that every key's parent exists. Inserting into a
    // std::map moves no other entry, so references returned earlier remain good.
    if (!path.empty()) EnsureKey(hive, ParentOf(path));
    Key& key = hive.keys[folded];
    key.path = path;
    return key;
}

// Refuses a leading, doubled or trailing '\'. For "A\" the loop moves start to 2, finds no further
// '\', and 2 < 2 is false.
bool ValidKeyPath(const std::string& path) {
    if (path.empty()) return true;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('\\', start);
        if (slash == start) return false;  // empty component
        if (slash == std::string::npos) return start < path.size();
        start = slash + 1;
    }
}

// Rebuilds hive from the text. On false it may hold the keys read so far, so a caller must go by
// the result and drop the content.
bool Parse(const std::string& text, Hive& hive) {
    hive = Hive();
    if (text.empty()) return true;  // an empty file is an empty hive
    Key* current = nullptr;
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) return false;  // cut short: never half a line
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();  // edited on Windows; '\r' in data is escaped
        if (first) {
            if (line != kMagic) return false;
            first = false;
            continue;
        }
        // Blank lines and '#' notes are accepted but not kept: the next write builds the file from
        // the Hive alone, and they are gone.
        if (line.empty() || line[0] == '#') continue;
        auto t = SplitSpaces(line);
        if (t[0] == "K" && t.size() == 2) {
            std::string path;
            if (!Unescape(t[1], path) || !ValidKeyPath(path)) return false;
            // Stays valid while further keys are added, as map entries do not move. The V lines
            // that follow belong to this key.
            current = &EnsureKey(hive, path);
        } else if (t[0] == "V" && t.size() == 4 && current) {
            Value v;
            if (!Unescape(t[1], v.name)) return false;
            unsigned long long n = 0;
            if (t[2] == "sz") {
                v.type = REG_SZ;
                if (!Unescape(t[3], v.data)) return false;
                // Puts back the NUL that Serialize left off.
                v.data += '\0';
            } else if (t[2] == "dword") {
                if (!ParseUnsigned(t[3], 0xFFFFFFFFull, n)) return false;
                v.type = REG_DWORD;
                for (int i = 0; i < 4; ++i) v.data += static_cast<char>((n >> (8 * i)) & 0xFF);
            } else if (ParseUnsigned(t[2], 0xFFFFFFFFull, n)) {
                v.type = static_cast<DWORD>(n);
                if (!Unescape(t[3], v.data)) return false;
            } else {
                return false;
            }
            // When a name occurs twice under a key, the later line wins.
            current->values[Fold(v.name)] = std::move(v);
        } else {
            return false;
        }
    }
    return !first;
}

// --- files -------------------------------------------------------------------------------

LONG ErrnoToWin32(int err) {
    // Serves the write path, hence ERROR_WRITE_FAULT for whatever is not listed; LoadHive picks
    // its own codes for read errors.
    switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_WRITE_FAULT;
    }
}

std::string HivePath(const std::string& dir, int hive) { return dir + "/" + kHiveNames[hive] + ".hive"; }

// Takes no lock. ModifyHive swaps in a finished file by rename, so a reader sees either the old
// hive or the new one, whole.
LONG LoadHive(int hiveIndex, Hive& hive) {
    std::string dir = win::RegistryDirectory();
    if (dir.empty()) return ERROR_PATH_NOT_FOUND;
    int fd = ::open(HivePath(dir, hiveIndex).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            // A hive that was never written reads as empty, so lookups before the first write
            // report a missing key and not a broken registry.
            hive = Hive();
            return ERROR_SUCCESS;
        }
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT;
    }
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return ERROR_READ_FAULT;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return Parse(text, hive) ? ERROR_SUCCESS : ERROR_BADDB;
}

// write may take less than it was given, so the loop goes on from done until the text is out.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A result of 0 sets no errno, yet the caller maps errno; this makes it
            // ERROR_DISK_FULL.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Runs `change` on the freshly read hive under the hive's lock and, when it reports a change,
// writes the whole hive to a temporary file and renames it over the old one.
LONG ModifyHive(int hiveIndex, const std::function<LONG(Hive&, bool&)>& change) {
    std::string dir = win::RegistryDirectory();
    if (dir.empty()) return ERROR_PATH_NOT_FOUND;
    if (!win::CreateFolders(dir, 0700)) return ErrnoToWin32(errno);
    std::string base = dir + "/" + kHiveNames[hiveIndex];
    // The lock is a file of its own because the hive file is replaced by each write: a lock on the
    // hive would stay with the old file, and the next process could lock the new one at the same
    // time.
    int lockFd = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return ErrnoToWin32(errno);
    struct LockGuard {
        int fd;
        ~LockGuard() { ::close(fd); }  // closing releases the flock
    } guard{lockFd};
    int rc;
    while ((rc = flock(lockFd, LOCK_EX)) == -1 && errno == EINTR) {
    }
    if (rc == -1) return ErrnoToWin32(errno);

    Hive hive;
    // Read after the lock is held. A copy loaded earlier could lack another process's change, and
    // writing it back would undo that change.
    LONG result = LoadHive(hiveIndex, hive);
    if (result != ERROR_SUCCESS) return result;  // a damaged hive is left as it is
    bool changed = false;
    result = change(hive, changed);
    // An error from change also ends here, so edits made to the in-memory copy before it failed
    // never reach the disk.
    if (result != ERROR_SUCCESS || !changed) return result;

    std::string text = Serialize(hive);
    std::string tmp = base + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return ErrnoToWin32(errno);
    // fchmod is needed because a leftover .tmp file keeps its old mode when reopened. fsync comes
    // before the rename, so that after a crash the hive's name does not point to content that was
    // never stored.
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    // Saved now, since close and unlink may overwrite errno.
    int err = errno;
    // A failed close counts as a failed write, but does not replace an earlier error.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmp.c_str(), HivePath(dir, hiveIndex).c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return ErrnoToWin32(err);
    }
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {  // make the rename itself durable; a failure here loses nothing already renamed
        fsync(dirFd);
        ::close(dirFd);
    }
    return ERROR_SUCCESS;
}

// The full stored-form path of `subKey` below the open key, or an error.
LONG Resolve(HKEY key, LPCSTR subKey, std::string& path) {
    // Comes before key->path is read below. A null and an empty subKey both mean the open key
    // itself. Nothing is looked up on disk here, so callers must check that the keys exist.
    if (!key || !ValidHandle(key)) return ERROR_INVALID_HANDLE;
    std::string sub = subKey ? subKey : "";
    if (!ValidKeyPath(sub)) return ERROR_BAD_PATHNAME;
    path = Join(key->path, sub);
    return ERROR_SUCCESS;
}

// All the needed bits must be present, not just one of them.
bool HasAccess(HKEY key, REGSAM needed) { return IsRoot(key) || (key->access & needed) == needed; }

// The result points into hive and is good until that key is erased or the hive goes away.
Key* FindKey(Hive& hive, const std::string& path) {
    auto it = hive.keys.find(Fold(path));
    return it == hive.keys.end() ? nullptr : &it->second;
}

// The open key itself, read fresh; ERROR_KEY_DELETED when it is gone.
LONG LoadOpenKey(HKEY key, REGSAM needed, Hive& hive, const Key*& found) {
    // On success found points into the caller's hive, which must outlive it. The handle is checked
    // first because HasAccess reads its fields.
    if (!key || !ValidHandle(key)) return ERROR_INVALID_HANDLE;
    if (!HasAccess(key, needed)) return ERROR_ACCESS_DENIED;
    LONG r = LoadHive(key->hive, hive);
    if (r != ERROR_SUCCESS) return r;
    found = FindKey(hive, key->path);
    return found ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The caller owns the handle and gives it back through RegCloseKey, which deletes it.
HKEY NewHandle(int hive, const std::string& path, REGSAM access) {
    HKEY h = new HKEY__{hive, path, access};
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    Handles().insert(h);
    return h;
}

// Copies `data` out by the Win32 buffer rules.
LONG CopyOut(const std::string& data, LPBYTE out, LPDWORD outSize) {
    if (out && !outSize) return ERROR_INVALID_PARAMETER;
    if (!outSize) return ERROR_SUCCESS;
    DWORD size = static_cast<DWORD>(data.size());
    // For 5 bytes of data and a 3-byte buffer nothing is copied, and *outSize becomes 5 with
    // ERROR_MORE_DATA. With a null out the size is reported with ERROR_SUCCESS, so a caller can
    // ask first and allocate after.
    if (out && *outSize < size) {
        *outSize = size;
        return ERROR_MORE_DATA;
    }
    if (out && size) std::memcpy(out, data.data(), size);
    *outSize = size;
    return ERROR_SUCCESS;
}

// Copies a name into a character buffer; *chars: buffer size in, name length out.
LONG CopyName(const std::string& name, LPSTR out, LPDWORD chars) {
    if (!out || !chars) return ERROR_INVALID_PARAMETER;
    // The buffer must also hold the NUL, which the reported length leaves out: "abc" needs *chars
    // of at least 4 and sets it to 3.
    if (name.size() + 1 > *chars) {
        *chars = static_cast<DWORD>(name.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Direct children only, in folded order. For "A" the prefix is "a\": "a\b" is taken, "a\b\c" is
// not because another '\' follows, and "ab" does not match. The pointers are good as long as hive
// is unchanged.
std::vector<const Key*> Children(const Hive& hive, const std::string& path) {
    std::string prefix = path.empty() ? "" : Fold(path) + "\\";
    std::vector<const Key*> out;
    for (const auto& kv : hive.keys) {
        const std::string& f = kv.first;
        if (f.empty() || f.size() <= prefix.size() || f.compare(0, prefix.size(), prefix) != 0) continue;
        if (f.find('\\', prefix.size()) == std::string::npos) out.push_back(&kv.second);
    }
    return out;
}

// Removes all descendants but keeps the key at path. The '\' in the prefix protects siblings such
// as "ab" when path is "A"; for the root the prefix is empty and every key but the root goes.
void EraseBelow(Hive& hive, const std::string& path) {
    std::string prefix = Fold(path) + "\\";
    if (path.empty()) prefix.clear();
    for (auto it = hive.keys.begin(); it != hive.keys.end();) {
        if (!it->first.empty() && it->first.compare(0, prefix.size(), prefix) == 0)
            it = hive.keys.erase(it);
        else
            ++it;
    }
}

}  // namespace

HKEY const HKEY_CURRENT_USER = &g_currentUser;
HKEY const HKEY_LOCAL_MACHINE = &g_localMachine;

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::string path;
    LONG r = Resolve(key, subKey, path);
    if (r != ERROR_SUCCESS) return r;
    Hive hive;
    if ((r = LoadHive(key->hive, hive)) != ERROR_SUCCESS) return r;
    // Tells a handle whose own key was deleted from a sub key that does not exist, which gives
    // ERROR_FILE_NOT_FOUND.
    if (!FindKey(hive, key->path)) return ERROR_KEY_DELETED;
    const Key* found = FindKey(hive, path);
    if (!found) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(key->hive, found->path, access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, const void*, PHKEY result,
                     LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::string path;
    LONG r = Resolve(key, subKey, path);
    if (r != ERROR_SUCCESS) return r;
    bool created = false;
    std::string stored;
    // Lookup and creation happen under one lock, so of two processes creating the same key just
    // one is told REG_CREATED_NEW_KEY.
    r = ModifyHive(key->hive, [&](Hive& hive, bool& changed) {
        if (!FindKey(hive, key->path)) return ERROR_KEY_DELETED;
        if (const Key* k = FindKey(hive, path)) {
            stored = k->path;
            return ERROR_SUCCESS;
        }
        // Tested only when a key must really be added; opening an existing one does not need this
        // right.
        if (!HasAccess(key, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        stored = EnsureKey(hive, path).path;
        created = changed = true;
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS) return r;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(key->hive, stored, access);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (IsRoot(key)) return ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        // The erase decides who may delete: with two closes of one handle, the second finds
        // nothing and gets ERROR_INVALID_HANDLE.
        if (!key || Handles().erase(key) == 0) return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    Hive hive;
    const Key* k = nullptr;
    LONG r = LoadOpenKey(key, KEY_QUERY_VALUE, hive, k);
    if (r != ERROR_SUCCESS) return r;
    // A null name and "" both mean the key's unnamed value.
    auto it = k->values.find(Fold(valueName ? valueName : ""));
    if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
    if (type) *type = it->second.type;
    return CopyOut(it->second.data, data, dataSize);
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    if (!key || !ValidHandle(key)) return ERROR_INVALID_HANDLE;
    // Null data is fine with a size of 0 and stores an empty value.
    if (!data && dataSize) return ERROR_INVALID_PARAMETER;
    if (!HasAccess(key, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    Value v;
    v.name = valueName ? valueName : "";
    v.type = type;
    if (dataSize) v.data.assign(reinterpret_cast<const char*>(data), dataSize);
    return ModifyHive(key->hive, [&](Hive& hive, bool& changed) {
        Key* k = FindKey(hive, key->path);
        if (!k) return ERROR_KEY_DELETED;
        auto it = k->values.find(Fold(v.name));
        // The name is compared with its exact spelling, so a change of case alone is still
        // written.
        if (it != k->values.end() && it->second.name == v.name && it->second.type == v.type &&
            it->second.data == v.data)
            return ERROR_SUCCESS;  // nothing to write
        k->values[Fold(v.name)] = v;
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    if (!key || !ValidHandle(key)) return ERROR_INVALID_HANDLE;
    if (!HasAccess(key, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::string folded = Fold(valueName ? valueName : "");
    return ModifyHive(key->hive, [&](Hive& hive, bool& changed) {
        Key* k = FindKey(hive, key->path);
        if (!k) return ERROR_KEY_DELETED;
        // Nothing is written when the value is absent, since changed stays false.
        if (k->values.erase(folded) == 0) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    std::string path;
    LONG r = Resolve(key, subKey, path);
    if (r != ERROR_SUCCESS) return r;
    if (path.empty()) return ERROR_ACCESS_DENIED;  // a hive's root stays
    return ModifyHive(key->hive, [&](Hive& hive, bool& changed) {
        if (!FindKey(hive, key->path)) return ERROR_KEY_DELETED;
        if (!FindKey(hive, path)) return ERROR_FILE_NOT_FOUND;
        // A key with sub keys is refused, as removing it would leave children without a parent;
        // RegDeleteTreeA is the call that takes them along.
        if (!Children(hive, path).empty()) return ERROR_ACCESS_DENIED;
        hive.keys.erase(Fold(path));
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteTreeA(HKEY key, LPCSTR subKey) {
    std::string path;
    LONG r = Resolve(key, subKey, path);
    if (r != ERROR_SUCCESS) return r;
    // With no subKey the open key stays and is only emptied, so the handle remains usable; with
    // one, the named key goes as well.
    bool itself = !subKey || !*subKey;
    return ModifyHive(key->hive, [&](Hive& hive, bool& changed) {
        if (!FindKey(hive, key->path)) return ERROR_KEY_DELETED;
        Key* k = FindKey(hive, path);
        if (!k) return ERROR_FILE_NOT_FOUND;
        // k is still good afterwards, because EraseBelow does not remove the key at path itself.
        EraseBelow(hive, path);
        if (itself)
            k->values.clear();
        else
            hive.keys.erase(Fold(path));
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD, LPSTR keyClass,
                   LPDWORD classChars, PFILETIME lastWriteTime) {
    Hive hive;
    const Key* k = nullptr;
    LONG r = LoadOpenKey(key, KEY_ENUMERATE_SUB_KEYS, hive, k);
    if (r != ERROR_SUCCESS) return r;
    // The list is rebuilt from the file on each call, so adding or deleting sub keys during an
    // enumeration shifts the indexes. To delete while enumerating, ask for index 0 again or go
    // from the highest index down.
    auto children = Children(hive, k->path);
    if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
    r = CopyName(LastComponent(children[index]->path), name, nameChars);
    if (r != ERROR_SUCCESS) return r;
    // Classes and write times are not stored, so the caller gets an empty class and a zero time.
    if (keyClass && classChars && *classChars) keyClass[0] = '\0';
    if (classChars) *classChars = 0;
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameChars, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize) {
    Hive hive;
    const Key* k = nullptr;
    LONG r = LoadOpenKey(key, KEY_QUERY_VALUE, hive, k);
    if (r != ERROR_SUCCESS) return r;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    // Values come in the order of their folded names, not in the order they were written.
    auto it = k->values.begin();
    std::advance(it, index);
    // The name is copied first; if it does not fit, type and data are left untouched.
    r = CopyName(it->second.name, valueName, valueNameChars);
    if (r != ERROR_SUCCESS) return r;
    if (type) *type = it->second.type;
    return CopyOut(it->second.data, data, dataSize);
}

namespace win {

// The environment variable wins when set and not empty. The result is "" when no config folder is
// known either, which LoadHive and ModifyHive report as ERROR_PATH_NOT_FOUND.
std::string RegistryDirectory() {
    const char* moved = std::getenv("HALVOREN_REGISTRY_DIR");
    if (moved && *moved) return moved;
    std::string config = ConfigHomeFolder();
    return config.empty() ? "" : config + "/halvoren/registry";
}

namespace {

// Reads a value below key in one load of the hive, without opening a handle for subKey. The rights
// tested are therefore those of key itself.
LONG ReadValue(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD& type, std::string& data) {
    std::string path;
    LONG r = Resolve(key, subKey, path);
    if (r != ERROR_SUCCESS) return r;
    if (!HasAccess(key, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    Hive hive;
    if ((r = LoadHive(key->hive, hive)) != ERROR_SUCCESS) return r;
    if (!FindKey(hive, key->path)) return ERROR_KEY_DELETED;
    const Key* k = FindKey(hive, path);
    if (!k) return ERROR_FILE_NOT_FOUND;
    auto it = k->values.find(Fold(valueName ? valueName : ""));
    if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
    type = it->second.type;
    data = it->second.data;
    return ERROR_SUCCESS;
}

LONG WriteValue(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD type, const std::string& data) {
    HKEY sub = nullptr;
    // Creates the sub key when it is missing. This and the set below are two separate locked
    // writes, so if the second fails the new key remains.
    LONG r = RegCreateKeyExA(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &sub, nullptr);
    if (r != ERROR_SUCCESS) return r;
    r = RegSetValueExA(sub, valueName, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size()));
    // Closed whether or not the set worked, or the handle would stay in Handles().
    RegCloseKey(sub);
    return r;
}

}  // namespace

LONG RegReadString(HKEY key, LPCSTR subKey, LPCSTR valueName, std::string& value) {
    DWORD type = 0;
    std::string data;
    LONG r = ReadValue(key, subKey, valueName, type, data);
    if (r != ERROR_SUCCESS) return r;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_PARAMETER;
    // Cuts at the first NUL and accepts data without one, as another writer may have left it off.
    // REG_EXPAND_SZ text is returned with its variables unexpanded.
    auto nul = data.find('\0');
    value = nul == std::string::npos ? data : data.substr(0, nul);
    return ERROR_SUCCESS;
}

LONG RegReadDword(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD& value) {
    DWORD type = 0;
    std::string data;
    LONG r = ReadValue(key, subKey, valueName, type, data);
    if (r != ERROR_SUCCESS) return r;
    // The size is checked too, since a value can be stored as REG_DWORD with any number of bytes.
    if (type != REG_DWORD || data.size() != 4) return ERROR_INVALID_PARAMETER;
    value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
    return ERROR_SUCCESS;
}

LONG RegWriteString(HKEY key, LPCSTR subKey, LPCSTR valueName, const std::string& value) {
    // The added NUL is the terminator that readers of REG_SZ data expect, and it lets Serialize
    // use the readable "sz" form.
    return WriteValue(key, subKey, valueName, REG_SZ, value + '\0');
}

LONG RegWriteDword(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD value) {
    std::string data;
    // Lowest byte first, on any machine: 258 gives 02 01 00 00, which RegReadDword turns back into
    // 258.
    for (int i = 0; i < 4; ++i) data += static_cast<char>((value >> (8 * i)) & 0xFF);
    return WriteValue(key, subKey, valueName, REG_DWORD, data);
}

// Stores several values with one rewrite of the hive: either all of them are in the new file or
// the old file stays.
LONG RegWriteValues(HKEY key, const std::vector<RegValueWrite>& values) {
    if (!key || !ValidHandle(key)) return ERROR_INVALID_HANDLE;
    if (!HasAccess(key, KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    // Every path is resolved before the lock is taken, so one bad sub key fails the call with
    // nothing written. paths[i] belongs to values[i].
    std::vector<std::string> paths;
    for (const RegValueWrite& v : values) {
        std::string path;
        LONG r = Resolve(key, v.subKey.c_str(), path);
        if (r != ERROR_SUCCESS) return r;
        paths.push_back(path);
    }
    return ModifyHive(key->hive, [&](Hive& hive, bool& changed) {
        if (!FindKey(hive, key->path)) return ERROR_KEY_DELETED;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // A key added here has no values yet, so the code below always finds something to
            // store and sets changed; a new key cannot be lost as "no change".
            Key& k = EnsureKey(hive, paths[i]);
            Value v;
            v.name = values[i].name;
            v.type = values[i].type;
            v.data = values[i].data;
            auto it = k.values.find(Fold(v.name));
            if (it != k.values.end() && it->second.name == v.name && it->second.type == v.type &&
                it->second.data == v.data)
                continue;
            // When the list names a value twice, the later entry replaces the earlier one.
            k.values[Fold(v.name)] = v;
            changed = true;
        }
        return ERROR_SUCCESS;
    });
}

}  // namespace win
