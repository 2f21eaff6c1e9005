#include "platform/mfc/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(LayerCodePage, Windows1251RoundTripsEveryMappedByte) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98) all += static_cast<char>(b);  // 0x98 has no character in 1251
    EXPECT_EQ(mfc::Utf8ToAnsiText(mfc::AnsiToUtf8Text(all)), all);
}

TEST(LayerCodePage, KnownTextsAndUnmappableCharacters) {
    EXPECT_EQ(mfc::AnsiToUtf8Text("\xc3\xf0\xe5\xf8\xea\xe0"), "Грешка");
    EXPECT_EQ(mfc::Utf8ToAnsiText("Ёё№€"), "\xa8\xb8\xb9\x88");
    EXPECT_EQ(mfc::Utf8ToAnsiText("中a✓"), "?a?");
    EXPECT_EQ(mfc::AnsiToUtf8Text("\x98"), "?");
    // Broken UTF-8 never reads past the end.
    EXPECT_EQ(mfc::Utf8ToAnsiText(std::string("a\xd0", 2)), "a?");
    EXPECT_EQ(mfc::Utf8ToAnsiText(std::string("\xe2\x82", 2)), "??");
}

}  // namespace
