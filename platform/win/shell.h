// Stands in for the shell's special folders (SHGetSpecialFolderPathA) and GetModuleFileNameA,
// plus finding the external tools: pgcommand/ beside the executable, else on PATH.
#pragma once
#include "platform/win/wintypes.h"

#include <string>

constexpr int CSIDL_APPDATA = 0x001A;        // ${XDG_DATA_HOME:-~/.local/share}
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;  // the same folder here
constexpr int CSIDL_FLAG_CREATE = 0x8000;    // may be or-ed into the id, like fCreate

// Writes the folder's path (no trailing '/') into `path`, which holds MAX_PATH characters.
// FALSE with an empty `path` for an unknown id, a path that does not fit, or (with fCreate)
// a folder that cannot be made (created 0700). `owner` is ignored (no windows here).
BOOL SHGetSpecialFolderPathA(void* owner, LPSTR path, int csidl, BOOL fCreate);

// The executable's full path (from /proc/self/exe); `module` must be null. Returns the length
// copied (without the NUL); when it does not fit, the text is cut, terminated, and `size` returned.
DWORD GetModuleFileNameA(void* module, LPSTR fileName, DWORD size);

namespace win {

// The user's home: $HOME, else the password database; "" when neither is known.
std::string HomeFolder();

// ${XDG_CONFIG_HOME:-~/.config} and ${XDG_DATA_HOME:-~/.local/share}; relative XDG values are
// ignored, as the XDG rules say. "" when no home is known.
std::string ConfigHomeFolder();
std::string DataHomeFolder();

// The folder of the running executable, without a trailing '/'; "" when unknown.
std::string GetExecutableFolder();

// Creates the folder and its missing parents with the given mode; true when it exists after.
bool CreateFolders(const std::string& path, unsigned mode = 0700);

// The path of an external tool: <besideFolder>/pgcommand/<name> when executable there, else the
// first executable <dir>/<name> of PATH; "" when not found. `name` is a bare file name (no '/').
std::string FindTool(const std::string& name, const std::string& besideFolder = GetExecutableFolder());

}  // namespace win
