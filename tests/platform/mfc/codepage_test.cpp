/*
 * Checks that the conversions between Windows-1251 and UTF-8 undo each other and match known
 * texts.
 */
#include "platform/mfc/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(LayerCodePage, Windows1251RoundTripsEveryMappedByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(mfc::Utf8ToAnsiText(mfc::AnsiToUtf8Text(all)), all);
}

TEST(LayerCodePage, KnownTextsAndUnmappableCharacters) {
    EXPECT_EQ(mfc::AnsiToUtf8Text("\xc3\xf0\xe5\xf8\xea\xe0"), "Грешка");
    EXPECT_EQ(mfc::Utf8ToAnsiText("Ёё№€"), "\xa8\xb8\xb9\x88");
    // Each unmappable character becomes one '?', however many UTF-8 bytes it has.
    EXPECT_EQ(mfc::Utf8ToAnsiText("中a✓"), "?a?");
}

}  // namespace
