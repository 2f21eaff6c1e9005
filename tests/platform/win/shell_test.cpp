/*
 * Checks the shell functions against a folder tree and an environment made for each case: the
 * application data folder, the path of the running program, and the search for helper tools.
 * ScopedEnv sets XDG_DATA_HOME, HOME or PATH for one scope, and TempDir holds the files the search
 * may find. Results are compared as whole paths, and failures by an empty buffer or string.
 */
#include "platform/win/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/platform/win/temp_dir.h"

namespace {

using wintest::ScopedEnv;
using wintest::TempDir;
using wintest::WriteWholeFile;

TEST(ShellTest, ApplicationDataFolder) {
    TempDir dir;
    const std::string data = dir / "data/home";
    const std::string dataSlash = data + "/";
    // 301 characters, while MAX_PATH is 260: the path can't fit, and must not come back cut.
    const std::string tooLong = "/" + std::string(300, 'x');
    const struct {
        const char* label;
        const char* xdg;
        const char* home;
        int csidl;
        BOOL create;
        BOOL ok;
        std::string path;
    } cases[] = {
        {"XDG_DATA_HOME", data.c_str(), "/nowhere", CSIDL_APPDATA, FALSE, TRUE, data},
        {"trailing slash dropped", dataSlash.c_str(), "/nowhere", CSIDL_LOCAL_APPDATA, FALSE, TRUE, data},
        {"unset: below HOME", nullptr, "/home/u", CSIDL_APPDATA, FALSE, TRUE, "/home/u/.local/share"},
        {"relative XDG ignored", "rel/dir", "/home/u", CSIDL_APPDATA, FALSE, TRUE, "/home/u/.local/share"},
        {"unknown folder id", data.c_str(), "/home/u", 0x05, FALSE, FALSE, ""},
        {"longer than MAX_PATH", tooLong.c_str(), "/h", CSIDL_APPDATA, FALSE, FALSE, ""},
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        // Filled beforehand so that the failing cases, which expect "", prove that the call clears
        // the buffer itself.
        char path[MAX_PATH] = "garbage";
        EXPECT_EQ(SHGetSpecialFolderPathA(nullptr, path, c.csidl, c.create), c.ok) << c.label;
        EXPECT_EQ(std::string(path), c.path) << c.label;
    }

    // The create flag makes the folder (0700), also through CSIDL_FLAG_CREATE.
    ScopedEnv xdg("XDG_DATA_HOME", data.c_str());
    char path[MAX_PATH];
    // The create argument is FALSE here, so the folder can only come from the flag within the
    // folder id. Neither "data" nor "data/home" exists yet.
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA | CSIDL_FLAG_CREATE, FALSE));
    struct stat st {};
    ASSERT_EQ(stat(data.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A file where the folder should be: creation fails, the buffer is empty.
    WriteWholeFile(dir / "file", "x");
    const std::string blockedPath = dir / "file/sub";
    ScopedEnv blocked("XDG_DATA_HOME", blockedPath.c_str());
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, TRUE));
    EXPECT_STREQ(path, "");
}

TEST(ShellTest, ModuleFileName) {
    char name[4096];
    DWORD n = GetModuleFileNameA(nullptr, name, sizeof name);
    ASSERT_GT(n, 0u);
    std::string full(name, n);
    // The name of the test program is part of the expectation, so renaming its build target breaks
    // this line.
    EXPECT_EQ(full, win::GetExecutableFolder() + "/platform_win_test");
    char small[5];
    // Four characters and a NUL fit. The return value equals the buffer size, which is how a
    // caller notices the cut.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);  // cut, like Win32
    EXPECT_EQ(std::string(small), full.substr(0, 4));
}

TEST(ShellTest, ToolsBesideTheProgramComeFirstThenPath) {
    TempDir dir;
    std::string beside = dir / "bin";
    ASSERT_TRUE(win::CreateFolders(beside + "/pgcommand", 0755));
    ASSERT_TRUE(win::CreateFolders(dir / "path1", 0755));
    // WriteWholeFile creates files without the execute bit, so the mode is set afterwards.
    auto tool = [](const std::string& path, mode_t mode) {
        WriteWholeFile(path, "#!/bin/sh\n");
        chmod(path.c_str(), mode);
    };
    tool(beside + "/pgcommand/pg_dump", 0755);
    tool(beside + "/pgcommand/gzip", 0644);  // not executable: skipped
    tool(dir / "path1/gzip", 0755);
    tool(dir / "path1/psql", 0755);
    // An empty and a relative entry stand before the one folder that holds tools; the search has
    // to get past both.
    const std::string pathValue = ":relative:" + (dir / "path1");
    ScopedEnv path("PATH", pathValue.c_str());

    const struct {
        const char* name;
        std::string found;
    } cases[] = {
        {"pg_dump", beside + "/pgcommand/pg_dump"},
        {"gzip", dir / "path1/gzip"},
        {"psql", dir / "path1/psql"},
        {"zmt-no-such-tool", ""},
        {"../bin/pgcommand/pg_dump", ""},  // a name, never a path
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(win::FindTool(c.name, beside), c.found) << c.name;
    // pg_dump exists only beside the program, and PATH doesn't lead there.
    EXPECT_EQ(win::FindTool("pg_dump", ""), "");  // no executable folder: PATH only
}

}  // namespace
