/*
 * Checks the text helpers that build and read printer fields: amounts of fixed width, padding,
 * trimming, character replacement and rounding.
 */
#include "fiscalbridge/ofp_text.h"

#include <gtest/gtest.h>

namespace {

// Amounts are zero-padded to ten characters, a minus sign included. One that would need more loses
// its decimals: 10000000.00 has eleven, so "10000000" goes out.
TEST(OfpTextTest, FormatAmount) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {12.5, 2, "0000012.50"},       {12.5, 3, "000012.500"},      {10000000.0, 2, "10000000"},
        {9999999.99, 2, "9999999.99"}, {1000000.0, 3, "1000000"},    {999999.999, 3, "999999.999"},
        {0.0, 2, "0000000.00"},        {-0.3, 2, "-000000.30"},      {1.0, 3, "000001.000"},
        {12345678901.0, 2, "12345678901"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatAmount(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
}

TEST(OfpTextTest, PadTrimReplace) {
    EXPECT_EQ(PadText("abc", 6), "abc   ");
    EXPECT_EQ(PadText("abcdefgh", 6), "abcdef");
    EXPECT_EQ(PadText(nullptr, 3), "   ");

    std::string s = " \t x y\r\n";
    // The result tells whether anything was removed, hence false on the second call.
    EXPECT_TRUE(TrimText(s));
    EXPECT_EQ(s, "x y");
    EXPECT_FALSE(TrimText(s));
    s = " \n ";
    EXPECT_TRUE(TrimText(s));
    EXPECT_EQ(s, "");
    s = "--a--";
    EXPECT_TRUE(TrimText(s, "-"));
    EXPECT_EQ(s, "a");

    s = "a;b;c";
    EXPECT_EQ(ReplaceChar(s, ';', ','), 2);
    EXPECT_EQ(s, "a,b,c");
}

TEST(OfpTextTest, RoundHalfUpToCents) {
    EXPECT_EQ(RoundHalfUp(2.5), 3.0);
    // Halves go up, not away from zero: -2.5 gives -2.
    EXPECT_EQ(RoundHalfUp(-2.5), -2.0);
    EXPECT_DOUBLE_EQ(RoundCents(0.125), 0.13);
    EXPECT_DOUBLE_EQ(RoundCents(1.234), 1.23);
}

}  // namespace
