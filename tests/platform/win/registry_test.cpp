/*
 * Exercises the Win32 registry calls and the shorter win::RegRead and win::RegWrite helpers
 * against hives kept as text files, one for each root key. The fixture points
 * HALVOREN_REGISTRY_DIR at a fresh folder, so a test starts with no hives and never touches the
 * user's own. Data goes in through a handle or a path, and is then checked through the API,
 * through the raw hive text, or both. The tests fix the Win32 result codes, the file format and
 * its permissions, and the behaviour with two writing processes.
 */
#include "platform/win/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tests/platform/win/temp_dir.h"

namespace {

using wintest::ReadWholeFile;
using wintest::TempDir;
using wintest::WriteWholeFile;

// Three keys deep. The round-trip test counts one hive line for each of them, so a change of depth
// changes that sum.
const char kZmtKey[] = "Software\\Halvoren\\ZMT";

// The literal's bytes, inner and explicit trailing NULs included (not the implicit one).
template <size_t N>
std::string Bytes(const char (&s)[N]) {
    // N counts the NUL the compiler adds, so N - 1 drops just that one. Bytes("a\0b\0") has N = 5
    // and gives 4 bytes: a, NUL, b, NUL. Building from a plain const char* would stop at the first
    // NUL.
    return std::string(s, N - 1);
}

// Gives each test its own registry folder. m_dir is built before SetUp names it in the
// environment, and is removed with the fixture after TearDown has unset the variable.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("HALVOREN_REGISTRY_DIR", m_dir.path().c_str(), 1); }
    void TearDown() override { unsetenv("HALVOREN_REGISTRY_DIR"); }

    // Creates or opens a key together with the missing keys on its path; the caller closes the
    // handle. It uses EXPECT because GoogleTest's ASSERT macros return without a value and so
    // don't compile in a function returning HKEY.
    HKEY Create(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        return k;
    }

    // Passes data.size() as it is and adds no terminator: a text is stored with a trailing NUL
    // only if the caller put one into data.
    static LONG SetBytes(HKEY k, const std::string& name, DWORD type, const std::string& data) {
        return RegSetValueExA(k, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                              static_cast<DWORD>(data.size()));
    }

    // The value's bytes through the two-step Win32 size query.
    static LONG GetBytes(HKEY k, const std::string& name, DWORD& type, std::string& data) {
        // The first call has no buffer and only asks for type and size; the second fetches the
        // bytes. For a value without data, size is 0 and &data[0] is still a valid address, that
        // of the string's own terminator. The last resize keeps to the size the second call
        // reported.
        DWORD size = 0;
        LONG r = RegQueryValueExA(k, name.c_str(), nullptr, &type, nullptr, &size);
        if (r != ERROR_SUCCESS) return r;
        data.assign(size, '\0');
        r = RegQueryValueExA(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
        data.resize(size);
        return r;
    }

    std::string HiveFile(const char* name) const { return m_dir / (std::string(name) + ".hive"); }

    TempDir m_dir;
};

TEST_F(RegistryTest, ValuesRoundTripWhateverBytesTheyHold) {
    // One byte of each value from 0 to 255, so line ends, '%', spaces and NUL all pass through the
    // text file.
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
    const struct {
        const char* label;
        std::string name;
        DWORD type;
        std::string data;
    } cases[] = {
        {"plain text", "server", REG_SZ, Bytes("10.0.0.5\0")},
        {"new lines, tabs, CR", "multi\nline name", REG_SZ, Bytes("a\nb\r\nc\td\0")},
        {"escape characters", "%41 \"q\"", REG_SZ, Bytes("100% \"x\" %41 \\ ~\0")},
        {"Cyrillic UTF-8", "dbname", REG_SZ, Bytes("Фирма ООД\0")},
        {"empty text", "empty", REG_SZ, Bytes("\0")},
        {"text without NUL", "bare", REG_SZ, "no terminator"},
        {"text with inner NUL", "inner", REG_SZ, Bytes("a\0b\0")},
        {"no data at all", "nothing", REG_BINARY, ""},
        {"every byte", "binary", REG_BINARY, allBytes},
        {"dword", "Count", REG_DWORD, Bytes("\x78\x56\x34\x12")},
        {"short dword", "odd", REG_DWORD, Bytes("\x01\x02")},
        {"default value", "", REG_SZ, Bytes("default\0")},
        {"other type", "multi", REG_MULTI_SZ, Bytes("a\0b\0\0")},
    };
    // The names must differ even when case is ignored, or one case would replace another and both
    // the reading and the line count below would fail.
    HKEY k = Create(HKEY_CURRENT_USER, kZmtKey);
    for (const auto& c : cases) ASSERT_EQ(SetBytes(k, c.name, c.type, c.data), ERROR_SUCCESS) << c.label;
    RegCloseKey(k);

    // A fresh handle reads the file afresh.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kZmtKey, 0, KEY_READ, &k), ERROR_SUCCESS);
    for (const auto& c : cases) {
        DWORD type = 0;
        std::string data;
        ASSERT_EQ(GetBytes(k, c.name, type, data), ERROR_SUCCESS) << c.label;
        EXPECT_EQ(type, c.type) << c.label;
        EXPECT_EQ(data, c.data) << c.label;
    }
    RegCloseKey(k);
    std::string text = ReadWholeFile(HiveFile("current-user"));
    // The magic, three keys, one line per value: nothing in the data breaks the lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 3 + static_cast<long>(std::size(cases)));
}

TEST_F(RegistryTest, Win32ResultCodes) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kZmtKey, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    // A failed open must not hand out a handle.
    EXPECT_EQ(k, nullptr);

    k = Create(HKEY_CURRENT_USER, kZmtKey);
    DWORD size = 10, type = 0;
    BYTE buf[100];
    EXPECT_EQ(RegQueryValueExA(k, "missing", nullptr, &type, buf, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(k, "missing"), ERROR_FILE_NOT_FOUND);

    // A long text: a 100-byte buffer gets ERROR_MORE_DATA and the size needed.
    std::string longText(150, 'x');
    ASSERT_EQ(SetBytes(k, "user", REG_SZ, longText + '\0'), ERROR_SUCCESS);
    // size is capacity on the way in and byte count on the way out, so it has to be set again
    // before a query that reuses the buffer.
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueExA(k, "user", nullptr, &type, buf, &size), ERROR_MORE_DATA);
    // 150 letters and the stored NUL. The call reports the full size, not the 100 bytes offered,
    // which lets the caller allocate and ask again.
    EXPECT_EQ(size, 151u);
    std::vector<BYTE> big(size);
    EXPECT_EQ(RegQueryValueExA(k, "user", nullptr, &type, big.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(big.data())), longText);
    // A buffer without a size can't be filled within bounds, so the call is refused outright.
    EXPECT_EQ(RegQueryValueExA(k, "user", nullptr, &type, buf, nullptr), ERROR_INVALID_PARAMETER);

    // A key with a subkey is not deleted by RegDeleteKeyA; RegDeleteTreeA takes it all.
    HKEY sub = Create(k, "m_RegArray\\0");
    // Closed at once, so that the refusal below comes from the subkey's existence and not from an
    // open handle.
    RegCloseKey(sub);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, kZmtKey), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(k, "nope"), ERROR_FILE_NOT_FOUND);
    // k stays open on purpose while its key is deleted; the next calls use it to see what a stale
    // handle returns.
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, kZmtKey), ERROR_SUCCESS);
    // The handle outlives its key: Win32's ERROR_KEY_DELETED.
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueExA(k, "user", nullptr, &type, buf, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(SetBytes(k, "user", REG_SZ, "x"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);  // closed twice
    // The tree delete takes ZMT and what lies below it, but leaves its parent.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Halvoren", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k);

    // A read-only handle refuses writes; bad paths are refused.
    k = Create(HKEY_CURRENT_USER, kZmtKey, KEY_READ);
    // The key was deleted above, so Create makes it anew. KEY_READ limits the handle it returns,
    // not the creation itself.
    EXPECT_EQ(SetBytes(k, "COM", REG_SZ, "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(k, "COM"), ERROR_ACCESS_DENIED);
    RegCloseKey(k);
    // A leading backslash and a doubled one both make an empty key name within the path.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\\Software", 0, KEY_READ, &k), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\\\Halvoren", 0, KEY_READ, &k), ERROR_BAD_PATHNAME);
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndHivesSeparate) {
    DWORD disposition = 0;
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kZmtKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // With a null subkey the helper works on the key of the handle itself.
    ASSERT_EQ(win::RegWriteDword(k, nullptr, "COM", 3), ERROR_SUCCESS);
    RegCloseKey(k);

    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\halvoren\\zmt", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &k, &disposition),
              ERROR_SUCCESS);
    // The path in other letter case finds the same key; REG_CREATED_NEW_KEY here would mean a
    // second key beside the first.
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    DWORD com = 0;
    EXPECT_EQ(win::RegReadDword(k, nullptr, "com", com), ERROR_SUCCESS);
    EXPECT_EQ(com, 3u);
    // Writing "Com" replaces "COM" rather than adding a second value.
    ASSERT_EQ(win::RegWriteDword(k, nullptr, "Com", 4), ERROR_SUCCESS);
    char name[16];
    DWORD chars = sizeof name;
    // Index 0 exists and index 1 does not, so exactly one value is left after writing "COM" and
    // then "Com". chars is set again between the calls because the first replaced it with the
    // name's length.
    EXPECT_EQ(RegEnumValueA(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    chars = sizeof name;
    EXPECT_EQ(RegEnumValueA(k, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(k);

    // The same path was written under HKEY_CURRENT_USER only, so the other root must not see it.
    // The Orveta key checks the opposite direction.
    EXPECT_EQ(win::RegReadDword(HKEY_LOCAL_MACHINE, kZmtKey, "COM", com), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(win::RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Orveta\\OFPLib", "PrintMode", "1"), ERROR_SUCCESS);
    std::string text;
    EXPECT_EQ(win::RegReadString(HKEY_LOCAL_MACHINE, "software\\orveta\\ofplib", "printmode", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "1");
    EXPECT_EQ(win::RegReadString(HKEY_CURRENT_USER, "Software\\Orveta\\OFPLib", "PrintMode", text),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, EnumeratesSubkeysInNameOrder) {
    HKEY list = Create(HKEY_CURRENT_USER, "Software\\Halvoren\\ZMT\\m_RegArray");
    // Created out of order, so the sorted result can't come from the order of creation. "1\deeper"
    // must not appear in the list: enumeration gives direct subkeys only.
    for (const char* n : {"2", "0", "1", "1\\deeper"}) RegCloseKey(Create(list, n));
    std::vector<std::string> names;
    char name[8];
    DWORD chars = 0;
    for (DWORD i = 0;; ++i) {
        // The call takes the buffer size here and returns the length without the NUL. Left at 1
        // from the first name, it would make the next call fail with ERROR_MORE_DATA.
        chars = sizeof name;
        LONG r = RegEnumKeyExA(list, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        EXPECT_EQ(chars, std::strlen(name));
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2"}));
    chars = 1;  // no room for "0" and its NUL
    EXPECT_EQ(RegEnumKeyExA(list, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    RegCloseKey(list);
}

TEST_F(RegistryTest, HiveFilesArePrivateHandEditableAndNeverOverwrittenWhenDamaged) {
    ASSERT_EQ(win::RegWriteString(HKEY_CURRENT_USER, kZmtKey, "server", "db.example"), ERROR_SUCCESS);
    struct stat st {};
    ASSERT_EQ(stat(HiveFile("current-user").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The default place is created 0700 below XDG_CONFIG_HOME.
    {
        // nullptr removes the variable the fixture set, which makes the default place apply. At
        // the end of the block both guards restore the environment, so the hives below are again
        // those in m_dir.
        wintest::ScopedEnv noMove("HALVOREN_REGISTRY_DIR", nullptr);
        wintest::ScopedEnv config("XDG_CONFIG_HOME", (m_dir / "cfg").c_str());
        EXPECT_EQ(win::RegistryDirectory(), m_dir / "cfg/halvoren/registry");
        ASSERT_EQ(win::RegWriteDword(HKEY_CURRENT_USER, kZmtKey, "COM", 1), ERROR_SUCCESS);
        ASSERT_EQ(stat((m_dir / "cfg/halvoren/registry").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    // A hive edited by hand (CRLF line ends, a comment, odd case) reads as written.
    WriteWholeFile(HiveFile("local-machine"),
                   "HALVOREN REGISTRY 1\r\n# service account\r\nK Software\\Halvoren\\ZMT\\Settings\r\n"
                   "V ServiceUser sz tavik_admin\r\nV Port dword 5432\r\nV Note sz two%20words%0A\r\n");
    std::string user, note;
    DWORD port = 0;
    EXPECT_EQ(win::RegReadString(HKEY_LOCAL_MACHINE, "software\\halvoren\\zmt\\settings", "serviceuser", user),
              ERROR_SUCCESS);
    EXPECT_EQ(user, "tavik_admin");
    EXPECT_EQ(win::RegReadDword(HKEY_LOCAL_MACHINE, "Software\\Halvoren\\ZMT\\Settings", "Port", port),
              ERROR_SUCCESS);
    EXPECT_EQ(port, 5432u);
    EXPECT_EQ(win::RegReadString(HKEY_LOCAL_MACHINE, "Software\\Halvoren\\ZMT\\Settings", "Note", note),
              ERROR_SUCCESS);
    // %20 and %0A are decoded to a space and a line feed, while the CR that ends the line is not
    // part of the value.
    EXPECT_EQ(note, "two words\n");

    // Each text breaks one rule of the format. 4294967296 is one more than a DWORD holds, "%4"
    // lacks its second hex digit, and the last path has an empty key name.
    const std::string damaged[] = {
        "not a hive\n",
        "HALVOREN REGISTRY 1\nK Software\nV x sz abc",  // cut inside a line
        "HALVOREN REGISTRY 1\nV x sz abc\n",            // value before any key
        "HALVOREN REGISTRY 1\nK Software\nV x dword 4294967296\n",
        "HALVOREN REGISTRY 1\nK Software\nV x sz %4\n",
        "HALVOREN REGISTRY 1\nK a\\\\b\n",
    };
    for (const auto& text : damaged) {
        WriteWholeFile(HiveFile("current-user"), text);
        std::string value;
        EXPECT_EQ(win::RegReadString(HKEY_CURRENT_USER, "Software", "x", value), ERROR_BADDB) << text;
        // A write has to fail as well: saving over a hive that can't be parsed would destroy
        // whatever could still be rescued by hand. The comparison below shows the file unchanged
        // to the byte.
        EXPECT_EQ(win::RegWriteString(HKEY_CURRENT_USER, "Software", "x", "y"), ERROR_BADDB) << text;
        EXPECT_EQ(ReadWholeFile(HiveFile("current-user")), text);
    }
}

// Two processes write different values under one key at the same time; neither loses any.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    const int kWrites = 150;
    // Made before the fork, because the first writer only opens the key and would fail if it got
    // there first. The handle is closed so that neither child inherits it.
    HKEY k = Create(HKEY_CURRENT_USER, kZmtKey);
    RegCloseKey(k);
    pid_t pids[2];
    for (int w = 0; w < 2; ++w) {
        pids[w] = fork();
        ASSERT_GE(pids[w], 0);
        if (pids[w] == 0) {
            // An EXPECT failing in the child would be recorded only in the child's copy of
            // GoogleTest. Failures are counted instead, and the exit status carries the verdict to
            // the parent.
            int failures = 0;
            for (int i = 0; i < kWrites; ++i) {
                std::string name = std::string(w == 0 ? "server" : "com") + std::to_string(i);
                // One writer goes through an open handle, the other through the path each time.
                if (w == 0) {
                    HKEY h = nullptr;
                    failures += RegOpenKeyExA(HKEY_CURRENT_USER, kZmtKey, 0, KEY_WRITE, &h) != ERROR_SUCCESS;
                    failures += win::RegWriteString(h, nullptr, name.c_str(), "host " + std::to_string(i)) !=
                                ERROR_SUCCESS;
                    RegCloseKey(h);
                } else {
                    failures += win::RegWriteDword(HKEY_CURRENT_USER, kZmtKey, name.c_str(),
                                                   static_cast<DWORD>(i)) != ERROR_SUCCESS;
                }
            }
            // _exit ends the child on the spot. Returning from the test body would destroy the
            // copied fixture, whose TempDir would delete the folder the parent and the other
            // writer still use.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    // Both writers must be finished before the values are read back. A child killed by a signal
    // fails at WIFEXITED.
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // 300 values in all. If a writer saved a hive it had read before the other's last save, some
    // of these would be missing.
    for (int i = 0; i < kWrites; ++i) {
        std::string text;
        DWORD d = 0;
        EXPECT_EQ(win::RegReadString(HKEY_CURRENT_USER, kZmtKey, ("server" + std::to_string(i)).c_str(), text),
                  ERROR_SUCCESS);
        EXPECT_EQ(text, "host " + std::to_string(i));
        EXPECT_EQ(win::RegReadDword(HKEY_CURRENT_USER, kZmtKey, ("com" + std::to_string(i)).c_str(), d),
                  ERROR_SUCCESS);
        EXPECT_EQ(d, static_cast<DWORD>(i));
    }
}

}  // namespace
