#include "platform/win/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(ClockTest, TickCountAdvancesBySleep) {
    DWORD start = GetTickCount();
    ULONGLONG start64 = GetTickCount64();
    Sleep(30);
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - start), 30u);  // unsigned difference survives wrap
    EXPECT_GE(GetTickCount64() - start64, 30u);
}

TEST(ClockTest, SystemTimeMatchesTheCLibrary) {
    SYSTEMTIME st{};
    // time() reads a coarse clock that can lag the precise one by a tick; compare like with like.
    auto now = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<std::time_t>(ts.tv_sec);
    };
    std::time_t before = now();
    GetSystemTime(&st);
    std::time_t after = now();
    std::tm b{}, a{};
    gmtime_r(&before, &b);
    gmtime_r(&after, &a);
    EXPECT_TRUE(st.wYear == b.tm_year + 1900 || st.wYear == a.tm_year + 1900);
    EXPECT_GE(st.wMonth, 1);
    EXPECT_LE(st.wMonth, 12);
    EXPECT_LE(st.wDayOfWeek, 6);
    EXPECT_LE(st.wSecond, 59);
    EXPECT_LE(st.wMilliseconds, 999);
    if (before == after) {  // same second: every field must agree
        EXPECT_EQ(st.wDay, b.tm_mday);
        EXPECT_EQ(st.wHour, b.tm_hour);
        EXPECT_EQ(st.wMinute, b.tm_min);
        EXPECT_EQ(st.wSecond, b.tm_sec);
        EXPECT_EQ(st.wDayOfWeek, b.tm_wday);
    }
    SYSTEMTIME local{};
    GetLocalTime(&local);
    EXPECT_GE(local.wYear, 2024);
}

}  // namespace
