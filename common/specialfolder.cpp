#include "common/specialfolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kAppData = 0x1A;
constexpr int kLocalAppData = 0x1C;
constexpr int kFlagCreate = 0x8000;

std::string Home() {
    const char* h = std::getenv("HOME");
    if (h && *h) return h;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

std::string DataHome() {
    const char* v = std::getenv("XDG_DATA_HOME");
    std::string s;
    if (v && v[0] == '/') {  // relative values are ignored, as the XDG rules say
        s = v;
    } else {
        std::string home = Home();
        if (home.empty()) return "";
        s = home + "/.local/share";
    }
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool MakeFolders(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        if (mkdir(path.substr(0, pos).c_str(), 0700) == -1 && errno != EEXIST) return false;
    }
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

BOOL GetSpecialFolderPath(int csidl, char* path) {
    if (!path) return FALSE;
    path[0] = '\0';
    int id = csidl & ~kFlagCreate;
    if (id != kAppData && id != kLocalAppData) return FALSE;
    std::string folder = DataHome();
    if (folder.empty() || folder.size() >= static_cast<std::size_t>(MAX_PATH)) return FALSE;
    if (!MakeFolders(folder)) return FALSE;
    std::memcpy(path, folder.c_str(), folder.size() + 1);
    return TRUE;
}
