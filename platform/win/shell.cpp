/*
 * Answers where the user's folders, the running executable and the external tools are, from
 * environment variables, the password database and /proc/self/exe. The helpers in win report
 * failure as an empty string or false, and the two global functions turn that into Win32-style
 * results. SHGetSpecialFolderPathA builds on DataHomeFolder and CreateFolders, while
 * GetModuleFileNameA reads the executable's link itself. Nothing is cached, so a changed
 * environment variable counts from the next call.
 */
#include "platform/win/shell.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace win {
namespace {

std::string XdgFolder(const char* var, const char* fallbackBelowHome) {
    const char* v = std::getenv(var);
    if (v && v[0] == '/') {
        // Trailing slashes go, but the root keeps its one: "/data//" becomes "/data" and "/"
        // stays.
        std::string s = v;
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    }
    std::string home = HomeFolder();
    if (home.empty()) return "";
    return home + "/" + fallbackBelowHome;
}

// The regular-file test matters because folders carry execute bits too. stat follows symbolic
// links, so a link to a program passes.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string HomeFolder() {
    const char* h = std::getenv("HOME");
    if (h && *h) return h;
    // Backing store for the strings of pw: pw_dir points into it, so the result is copied out
    // before it goes.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

std::string ConfigHomeFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string DataHomeFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string GetExecutableFolder() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return "";
        // readlink adds no NUL and cuts silently, so a result that fills the buffer may be
        // incomplete; the read is repeated with twice the room until some is left over.
        if (static_cast<size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<size_t>(n));
            auto slash = path.find_last_of('/');
            if (slash == std::string::npos) return "";
            // "/opt/app/tool" gives "/opt/app"; "/tool" gives "/", not an empty text.
            return slash == 0 ? "/" : path.substr(0, slash);
        }
        buf.resize(buf.size() * 2);
    }
}

bool CreateFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // Makes each prefix that ends before a '/' or at the end of the text, parents first: "/a/b"
    // tries "/a", then "/a/b". Starting at 1 keeps a leading '/' from giving an empty name.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        // EEXIST is normal for parents already there or made meanwhile by another process. It does
        // not tell a folder from a file, hence the final stat.
        if (mkdir(part.c_str(), static_cast<mode_t>(mode)) == -1 && errno != EEXIST) return false;
    }
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FindTool(const std::string& name, const std::string& besideFolder) {
    // A '/' in the name could lead out of the folders searched.
    if (name.empty() || name.find('/') != std::string::npos) return "";
    if (!besideFolder.empty()) {
        std::string p = besideFolder + "/pgcommand/" + name;
        if (IsExecutableFile(p)) return p;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty PATH entry means the current folder; a tool is never taken from there.
        if (!dir.empty() && dir[0] == '/') {
            std::string p = dir + "/" + name;
            if (IsExecutableFile(p)) return p;
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return "";
}

}  // namespace win

BOOL SHGetSpecialFolderPathA(void*, LPSTR path, int csidl, BOOL fCreate) {
    if (!path) return FALSE;
    // Emptied first, so that each later FALSE leaves an empty text.
    path[0] = '\0';
    if (csidl & CSIDL_FLAG_CREATE) fCreate = TRUE;
    std::string folder;
    // The mask drops the create flag: 0x801C selects 0x1C.
    switch (csidl & 0xFF) {
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA: folder = win::DataHomeFolder(); break;
    default: return FALSE;
    }
    // The NUL needs a place too, so 259 characters are the longest that fit.
    if (folder.empty() || folder.size() >= static_cast<size_t>(MAX_PATH)) return FALSE;
    if (fCreate && !win::CreateFolders(folder, 0700)) return FALSE;
    std::memcpy(path, folder.c_str(), folder.size() + 1);
    return TRUE;
}

DWORD GetModuleFileNameA(void* module, LPSTR fileName, DWORD size) {
    if (module || !fileName || size == 0) return 0;
    std::vector<char> buf(4096);
    ssize_t n;
    while ((n = readlink("/proc/self/exe", buf.data(), buf.size())) >= 0 && static_cast<size_t>(n) >= buf.size())
        buf.resize(buf.size() * 2);
    if (n < 0) {
        fileName[0] = '\0';
        return 0;
    }
    // A path of exactly `size` characters is cut as well, for the NUL: with size 10 it gives 9
    // characters and returns 10. A result below `size` therefore means the whole path.
    if (static_cast<DWORD>(n) >= size) {
        std::memcpy(fileName, buf.data(), size - 1);
        fileName[size - 1] = '\0';
        return size;
    }
    std::memcpy(fileName, buf.data(), static_cast<size_t>(n));
    fileName[n] = '\0';
    return static_cast<DWORD>(n);
}
