/*
 * Checks the error texts in Bulgarian and English byte for byte, and how they are cut to a
 * caller's buffer. Expected Bulgarian is written in UTF-8 and converted by iconv, so the bytes
 * under test are compared with an independent conversion. The second test calls GetErrorText
 * directly, because its length and termination are what callers with fixed buffers depend on.
 */
#include "fiscalbridge/ofp_errors.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

namespace {

// glibc's converter as an independent oracle for the Windows-1251 bytes.
std::string ToCp1251(const std::string& utf8) {
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Windows-1251 uses one byte per character and UTF-8 at least one, so this buffer cannot run
    // out.
    std::string in = utf8, out(utf8.size() * 2 + 1, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    EXPECT_NE(iconv(cd, &src, &inLeft, &dst, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    // iconv lowers outLeft as it writes; the difference is the converted length.
    out.resize(out.size() - outLeft);
    return out;
}

struct Case {
    int code;
    const char* bg;  // UTF-8
    const char* en;
};

TEST(ErrorTextTest, BothTablesByteExact) {
    // Printer codes split into two hex digits, state then command: 0xF9 joins the text of state F
    // with that of command 9. Codes from 257 up have one text of their own, or a plain "unknown
    // error".
    const Case cases[] = {
        {0, "0 (0000 hex) операцията завърши успешно!", "0 (0000 hex) operation completed successfully!"},
        {265, "265 (0109 hex) фискалния принтер не може да бъде открит!",
         "265 (0109 hex) fiscal printer device cannot be found!"},
        {0x41, "65 (0041 hex) Ф.П.: отворен фискален бон / команда: невалидна!",
         "65 (0041 hex) F.P.: opened fiscal receipt / command: invalid!"},
        {256, "256 (0100 hex) Ф.П.: непозната грешка / команда: ОК!", "256 (0100 hex) F.P.: unknown error / command: OK!"},
        {-1, "-1 (ffffffff hex) Ф.П.: непозната грешка / команда: непозната грешка!",
         "-1 (ffffffff hex) F.P.: unknown error / command: unknown error!"},
        {274, "274 (0112 hex) непозната грешка!", "274 (0112 hex) unknown error!"},
        {0xF9, "249 (00f9 hex) Ф.П.: недостатъчни условия / команда: конфликт в данъчните групи!",
         "249 (00f9 hex) F.P.: not enough conditions met / command: tax groups conflict!"},
        {0x3A, "58 (003a hex) Ф.П.: несверен / грешен часовник / команда: непозната грешка!",
         "58 (003a hex) F.P.: not adjusted/wrong clock / command: unknown error!"},
        {257, "257 (0101 hex) некоректни входни данни!", "257 (0101 hex) incorrect input data!"},
        {272, "272 (0110 hex) Грешна парола (LAN или WiFi)!", "272 (0110 hex) Wrong password (LAN or WiFi)!"},
        {273, "273 (0111 hex) Фискалния принтер не отговаря!",
         "273 (0111 hex) fiscal printer is not responding (LAN or WiFi)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ErrorText(c.code, 1), ToCp1251(c.bg));
        EXPECT_EQ(ErrorText(c.code, 0), c.en);
        EXPECT_EQ(ErrorText(c.code, 2), c.en);
    }
}

TEST(ErrorTextTest, LongestTextFitsTheBufferAndSmallBuffersAreCut) {
    char buf[kErrorTextSize];
    // The longest state and command texts behind the longest code.
    int n = GetErrorText(-2147483647 - 1 + 0x55, 1, buf, sizeof buf);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf));
    EXPECT_EQ(std::string(buf), ErrorText(-2147483647 - 1 + 0x55, 1));
    // Strictly less, because the terminating zero needs a place too.
    for (int code = -300; code < 300; ++code) EXPECT_LT(ErrorText(code, 1).size(), kErrorTextSize) << code;

    char small[8];
    // Eight bytes hold seven characters and the zero. The result is the length after cutting, not
    // the full length snprintf would report.
    EXPECT_EQ(GetErrorText(265, 1, small, sizeof small), 7);
    EXPECT_STREQ(small, "265 (01");
}

}  // namespace
