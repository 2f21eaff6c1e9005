// Formatting, hex text, the application-data folder and the text class.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/cstring.h"
#include "common/format.h"
#include "common/hex.h"
#include "common/specialfolder.h"

namespace {

TEST(FormatString, Cases) {
    // The old content shows that the result replaces the string and is not appended to it.
    std::string out = "stale";
    EXPECT_EQ(FormatString(out, "%s%s;", "ab", "cd"), "abcd;");
    std::string& (*unchecked)(std::string&, const char*, ...) = FormatString;  // no format check
    EXPECT_EQ(unchecked(out, nullptr), "");
    // The width in %05.2f counts the whole number with its point, so 3.14 gets one leading zero.
    EXPECT_EQ(FormatString(out, "%ld|%lu|%1.14e|%%|%05.2f", -5L, 7UL, 0.5, 3.14159), "-5|7|5.00000000000000e-01|%|03.14");
    // No length limit.
    const std::string big(100000, 'x');
    EXPECT_EQ(FormatString(out, "<%s>", big.c_str()).size(), big.size() + 2);
    EXPECT_EQ(out.front(), '<');
    EXPECT_EQ(out.back(), '>');
    CString cs;
    cs.Format("%d-%s", 42, "Ж");
    EXPECT_EQ(cs.str(), "42-Ж");
}

TEST(Hex, BothCases) {
    const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
    char* text = nullptr;
    // The result counts the closing NUL: 3 bytes give 6 digits and 1. A null text pointer makes
    // the function allocate the buffer, which the caller releases with free.
    EXPECT_EQ(BytesToHex(bytes, 3, &text), 7);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text, "00ABFF");
    std::free(text);
    char buf[7];
    char* p = buf;
    EXPECT_EQ(BytesToHexLower(bytes, 3, &p), 7);
    EXPECT_EQ(p, buf);  // the caller's buffer is used
    EXPECT_STREQ(buf, "00abff");
    unsigned char digest[16];
    // 17 is 0x11, so the bytes run 00, 11, 22 up to FF and each hex digit turns up in both halves
    // of a byte.
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<unsigned char>(i * 17);
    char out[33];
    p = out;
    EXPECT_EQ(BytesToHex(digest, 16, &p), 33);
    EXPECT_EQ(std::strlen(out), 32u);
    EXPECT_STREQ(out, "00112233445566778899AABBCCDDEEFF");
    // No bytes still means a terminated text: the NUL alone is written and counted, over the
    // digits left from the call before.
    p = out;
    EXPECT_EQ(BytesToHex(bytes, 0, &p), 1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(HexString(bytes, 3, true), "00abff");
}

// Gives each test a folder of its own and puts HOME and XDG_DATA_HOME back afterwards. The
// environment belongs to the whole process, so a changed value would otherwise reach the tests
// that run later.
class SpecialFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/common_folderXXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        m_tmp = tmpl;
        Save("HOME", m_home);
        Save("XDG_DATA_HOME", m_xdg);
    }
    void TearDown() override {
        Restore("HOME", m_home);
        Restore("XDG_DATA_HOME", m_xdg);
        std::system(("rm -rf '" + m_tmp + "'").c_str());
    }
    static void Save(const char* name, std::pair<bool, std::string>& slot) {
        const char* v = std::getenv(name);
        // The flag keeps an unset variable apart from an empty one, so Restore can unset the first
        // and set the second. The text is copied because a later setenv may invalidate the pointer
        // from getenv.
        slot = {v != nullptr, v ? v : ""};
    }
    static void Restore(const char* name, const std::pair<bool, std::string>& slot) {
        if (slot.first) setenv(name, slot.second.c_str(), 1);
        else unsetenv(name);
    }
    std::string m_tmp;
    std::pair<bool, std::string> m_home, m_xdg;
};

TEST_F(SpecialFolder, AppDataFromXdgOrHome) {
    char path[MAX_PATH];
    // The closing slash must be gone from the result, and the folder does not exist yet.
    setenv("XDG_DATA_HOME", (m_tmp + "/data/").c_str(), 1);
    ASSERT_TRUE(GetSpecialFolderPath(CSIDL_APPDATA, path));
    EXPECT_EQ(std::string(path), m_tmp + "/data");
    struct stat st {};
    EXPECT_EQ(stat(path, &st), 0);  // made when missing

    // A relative XDG_DATA_HOME does not count, so the path is built from HOME with /.local/share
    // behind it.
    setenv("XDG_DATA_HOME", "relative/dir", 1);  // ignored
    setenv("HOME", (m_tmp + "/home").c_str(), 1);
    ASSERT_TRUE(GetSpecialFolderPath(CSIDL_APPDATA, path));
    EXPECT_EQ(std::string(path), m_tmp + "/home/.local/share");

    EXPECT_FALSE(GetSpecialFolderPath(5, path));  // no other folders here
    EXPECT_STREQ(path, "");
    // The slash and MAX_PATH letters are longer than the buffer even without the NUL. Failure must
    // leave an empty path, not a shortened one.
    setenv("XDG_DATA_HOME", ("/" + std::string(MAX_PATH, 'x')).c_str(), 1);
    EXPECT_FALSE(GetSpecialFolderPath(CSIDL_APPDATA, path));  // does not fit
    EXPECT_STREQ(path, "");
}

}  // namespace
