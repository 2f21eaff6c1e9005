/*
 * Checks the conversions between date records, 32-bit seconds counted from 1 January 1904, and
 * text. The seconds are compared with two independent references, calendar arithmetic written here
 * and timegm, over the whole range. Parsing and formatting are pinned by tables of literal texts,
 * and FormatDate, once pinned, serves as the reference for the two direct formatters. The tests
 * share no state and can run in any order.
 */
#include "common/dates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "tests/support/date_rec.h"

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil),
// written apart from the product code.
long DaysFromCivil(long y, unsigned m, unsigned d) {
    // The year is made to start in March, so that the leap day falls at its end and shifts no
    // later month. January and February count to the year before.
    y -= m <= 2;
    // Division truncates toward zero; subtracting 399 first rounds negative years down, so year -1
    // falls in era -1.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: April gives (153 * 1 + 2) / 5 = 31, May (153 * 2 + 2) / 5 = 61.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1 January 1970: era 4, day of era 135080, and 4 *
    // 146097 + 135080 = 719468, hence 0. For 1 January 1904 the result is -24107.
    return era * 146097 + static_cast<long>(doe) - 719468;
}

SYSTEMTIME Rec(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return testsupport::DateRec(y, mo, d, h, mi, s);
}

// Every day of 1904 time, at a time of day that moves with the day, both ways, against
// calendar arithmetic and against the C library's timegm.
TEST(Time1904, EveryDayBothWays) {
    const long epoch = DaysFromCivil(1904, 1, 1);
    std::tm tm{};
    // tm_year counts from 1900. timegm reads the fields as UTC, so the machine's time zone plays
    // no part.
    tm.tm_year = 4;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    const long long timegmEpoch = timegm(&tm);
    long days = 0;
    for (int y = 1904; y <= 2040; ++y) {
        for (int m = 1; m <= 12; ++m) {
            // Divisibility by 4 is enough here: the only century year in the range is 2000, which
            // is a leap year.
            const int length = m == 2 ? (y % 4 == 0 ? 29 : 28) : (m == 4 || m == 6 || m == 9 || m == 11 ? 30 : 31);
            for (int d = 1; d <= length; ++d) {
                // Leaves the day loop only; the later months of 2040 each stop at their first day.
                if (y == 2040 && (m > 2 || (m == 2 && d > 6))) break;
                const bool last = y == 2040 && m == 2 && d == 6;  // ends at 06:28:15
                // Day 100, for example, is taken at 04:40:14. The last day has a fixed time
                // because 2^32 - 1 seconds end there.
                const int h = last ? 6 : days % 24, mi = last ? 28 : days % 60, s = last ? 15 : (days / 7) % 60;
                const long long expected = (DaysFromCivil(y, m, d) - epoch) * 86400LL + h * 3600 + mi * 60 + s;
                std::tm t{};
                t.tm_year = y - 1900;
                t.tm_mon = m - 1;
                t.tm_mday = d;
                t.tm_hour = h;
                t.tm_min = mi;
                t.tm_sec = s;
                // The two references must agree before the tested code is asked, so a failure here
                // points at the test's own arithmetic.
                ASSERT_EQ(expected, timegm(&t) - timegmEpoch);

                // The first expected value is 0; starting from 1 shows whether the function wrote
                // its result.
                uint32_t secs = 1;
                ASSERT_TRUE(DateRecToSeconds(Rec(y, m, d, h, mi, s), secs)) << y << '-' << m << '-' << d;
                ASSERT_EQ(secs, static_cast<uint32_t>(expected)) << y << '-' << m << '-' << d;
                SYSTEMTIME back;
                SecondsToDateRec(secs, back);
                ASSERT_EQ(back.wYear, y);
                ASSERT_EQ(back.wMonth, m);
                ASSERT_EQ(back.wDay, d);
                ASSERT_EQ(back.wHour, h);
                ASSERT_EQ(back.wMinute, mi);
                ASSERT_EQ(back.wSecond, s);
                // The weekday is left at zero, not worked out, so callers cannot rely on it.
                ASSERT_EQ(back.wDayOfWeek, 0);
                ASSERT_EQ(back.wMilliseconds, 0);
                ++days;
            }
        }
    }
    // Guards the loop itself: 49710 days lie between the ends, so 49711 must have been visited.
    EXPECT_EQ(days, DaysFromCivil(2040, 2, 6) - epoch + 1);
}

TEST(Time1904, EdgesAndInvalidRecords) {
    // The result and the seconds are separate outcomes. A day its month lacks is refused but still
    // yields the rolled-over time, while a field outside its range yields 0. Hour 24 and second 60
    // are accepted and carry into the next day; hour 25 and second 61 are not.
    const struct {
        SYSTEMTIME rec;
        bool ok;
        uint32_t seconds;
    } cases[] = {
        {Rec(1904, 1, 1), true, 0},
        {Rec(1905, 1, 1), true, 31622400},
        {Rec(2000, 1, 1), true, 3029529600u},
        {Rec(0, 1, 1), true, 3029529600u},             // two-digit 0 is 2000
        {Rec(40, 1, 1), true, 4291833600u},            // 40 is 2040
        {Rec(41, 1, 1), true, 1167696000u},            // 41 is 1941
        {Rec(2040, 2, 6, 6, 28, 15), true, 0xFFFFFFFFu},
        {Rec(2040, 2, 6, 6, 28, 16), false, 0},        // past the end: refused, not wrapped
        {Rec(2040, 12, 31, 23, 59, 59), false, 0},
        {Rec(2024, 4, 31), false, 3797366400u},        // rolls over to 1 May 2024
        {Rec(2024, 2, 30), false, 3792096000u},        // 1 March 2024
        {Rec(2024, 3, 5, 24, 0, 0), true, 3792528000u},  // 6 March 2024 00:00
        {Rec(2024, 3, 5, 23, 59, 60), true, 3792528000u},
        {Rec(1903, 12, 31), false, 0},
        {Rec(2041, 1, 1), false, 0},
        {Rec(2024, 13, 1), false, 0},
        {Rec(2024, 0, 1), false, 0},
        {Rec(2024, 1, 0), false, 0},
        {Rec(2024, 1, 1, 25), false, 0},
        {Rec(2024, 1, 1, 0, 61), false, 0},
        {Rec(2024, 1, 1, 0, 0, 61), false, 0},
    };
    for (const auto& c : cases) {
        // A value no row expects, so the zeros of refused records prove that the output is
        // overwritten.
        uint32_t secs = 12345;
        EXPECT_EQ(DateRecToSeconds(c.rec, secs), c.ok) << c.rec.wYear << '-' << c.rec.wMonth << '-' << c.rec.wDay;
        EXPECT_EQ(secs, c.seconds) << c.rec.wYear << '-' << c.rec.wMonth << '-' << c.rec.wDay;
    }
    SYSTEMTIME st;
    SecondsToDateRec(0, st);
    std::string text;
    EXPECT_STREQ(FormatDate(st, "%Y-%m-%d %H:%M:%S", text), "1904-01-01 00:00:00");
    SecondsToDateRec(0xFFFFFFFFu, st);
    EXPECT_STREQ(FormatDate(st, "%Y-%m-%d %H:%M:%S", text), "2040-02-06 06:28:15");
}

TEST(DateText, Parse) {
    // The dash flag selects year-month-day with dashes, otherwise day.month.year with dots.
    // Parsing is stricter than DateRecToSeconds: 24:00:00 and second 60 are refused. A time
    // lacking its second colon is not an error but gives midnight.
    const struct {
        const char* text;
        bool withTime, dash;
        int ok;
        const char* expected;  // %Y-%m-%d %H:%M:%S when ok
    } cases[] = {
        {"2024-02-29 13:45:07", true, true, 1, "2024-02-29 13:45:07"},
        {"2024-02-29 13:45:07", false, true, 1, "2024-02-29 00:00:00"},  // time ignored
        {"29.02.23", false, false, 0, nullptr},                           // 2023 is no leap year
        {"29.02.24", false, false, 1, "2024-02-29 00:00:00"},
        {"5.3.41", false, false, 1, "1941-03-05 00:00:00"},
        {"5.3.40", false, false, 1, "2040-03-05 00:00:00"},
        {"5.3.0", false, false, 1, "2000-03-05 00:00:00"},
        {"05.03.1999 08:09:10", true, false, 1, "1999-03-05 08:09:10"},
        {"2024-03-05 10:30", true, true, 1, "2024-03-05 00:00:00"},  // one colon: midnight
        {"2024-03-05 10", true, true, 1, "2024-03-05 00:00:00"},
        {"2024-03-05 24:00:00", true, true, 0, nullptr},
        {"2024-03-05 23:59:60", true, true, 0, nullptr},
        {"2024-03", false, true, 0, nullptr},  // no second dash
        {"-03-05", false, true, 0, nullptr},   // dash at position 0
        {"2024.03.05", false, true, 0, nullptr},
        {"", false, true, 0, nullptr},
        {"99-12-31", false, true, 1, "1999-12-31 00:00:00"},
        {"0099-12-31", false, true, 1, "1999-12-31 00:00:00"},
        {"  2024-  7-1", false, true, 1, "2024-07-01 00:00:00"},   // blanks before numbers
        {"2024-07-  1", false, true, 0, nullptr},                    // the day ends at a blank
        {"99999999999999999999-01-01", false, true, 0, nullptr},     // no overflow
        {"2024-02-30", false, true, 0, nullptr},
    };
    for (const auto& c : cases) {
        COleDateTime dt;
        EXPECT_EQ(ParseDateTimeText(c.text, dt, c.withTime, c.dash), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(dt.GetStatus(), COleDateTime::valid);
            EXPECT_EQ(dt.Format("%Y-%m-%d %H:%M:%S").str(), c.expected) << c.text;
        } else {
            // A failed parse must also mark the output invalid, so a caller that overlooks the
            // result does not go on with a plausible date.
            EXPECT_EQ(dt.GetStatus(), COleDateTime::invalid) << c.text;
        }
    }
    COleDateTime dt;
    EXPECT_EQ(ParseDateTimeText(nullptr, dt, false, true), 0);
}

TEST(DateText, Format) {
    std::string out;
    const SYSTEMTIME st = Rec(2024, 3, 5, 7, 8, 9);
    EXPECT_STREQ(FormatDate(st, "%Y-%m-%d %H:%M:%S", out), "2024-03-05 07:08:09");
    // Plain characters in the pattern are copied, which yields the end of a day whatever time the
    // record holds.
    EXPECT_STREQ(FormatDate(st, "%Y-%m-%d 23:59:59", out), "2024-03-05 23:59:59");
    EXPECT_STREQ(FormatDate(st, "%d.%m.%Y", out), "05.03.2024");
    EXPECT_STREQ(FormatDate(st, "%d.%m.%y", out), "05.03.24");
    EXPECT_STREQ(FormatDate(st, "%d.%m.%Y-%H_%M_%S", out), "05.03.2024-07_08_09");
    // 30 February is not rolled over here, unlike in DateRecToSeconds.
    EXPECT_STREQ(FormatDate(Rec(2024, 2, 30), "%d.%m.%Y", out), "Invalid DateTime");
    EXPECT_STREQ(FormatDate(Rec(0, 0, 0), "%d.%m.%Y", out), "Invalid DateTime");
}

// The formatters without strftime give what strftime gives, on every day a 1904 time reaches
// (leap days, both ends), at times that walk through every hour, minute and second.
TEST(DateText, DirectFormattersAgreeWithStrftime) {
    std::string direct, reference;
    // The 64-bit counter lets the product pass 2^32 and end the loop; in 32 bits it would wrap and
    // never stop.
    for (uint64_t day = 0; day * 86400 <= 0xFFFFFFFFu; ++day) {
        // 7919 shares no factor with 86400, so no time of day repeats within the range. Day 1 is
        // taken at 02:11:59.
        const uint64_t at = day * 86400 + (day * 7919) % 86400;
        const auto seconds = static_cast<uint32_t>(std::min<uint64_t>(at, 0xFFFFFFFFu));
        SYSTEMTIME st;
        SecondsToDateRec(seconds, st);
        // Two buffers, because both results are alive in one comparison; the std::string makes it
        // compare characters, not pointers.
        ASSERT_EQ(std::string(FormatDateTimeIso(st, direct)), FormatDate(st, "%Y-%m-%d %H:%M:%S", reference)) << seconds;
        ASSERT_EQ(std::string(FormatDateShown(st, direct)), FormatDate(st, "%d.%m.%Y", reference)) << seconds;
    }
    // Records no 1904 time gives go the long way, with the same texts.
    for (const SYSTEMTIME& st : {Rec(2024, 2, 30), Rec(0, 0, 0), Rec(1900, 2, 29), Rec(2100, 2, 29), Rec(2024, 3, 5, 24)}) {
        // 1900 and 2100 divide by 4 but are no leap years, so a shortcut good for 1904 times would
        // wrongly accept their 29 February.
        EXPECT_EQ(std::string(FormatDateTimeIso(st, direct)), FormatDate(st, "%Y-%m-%d %H:%M:%S", reference));
        EXPECT_EQ(std::string(FormatDateShown(st, direct)), FormatDate(st, "%d.%m.%Y", reference));
    }
}

TEST(DateText, OleDateTimeBasics) {
    COleDateTime a(2024, 3, 5, 7, 8, 9), b(2024, 3, 6, 0, 0, 0);
    EXPECT_TRUE(a < b);
    // Sunday counts as 1.
    EXPECT_EQ(a.GetDayOfWeek(), 3);  // Tuesday
    // 31 + 29 + 6, so 1 January is day 1.
    EXPECT_EQ(b.GetDayOfYear(), 66);
    SYSTEMTIME st;
    ASSERT_TRUE(a.GetAsSystemTime(st));
    EXPECT_EQ(COleDateTime(st), a);
    // Here 1 means refusal, the opposite of ParseDateTimeText. The earlier valid value is lost:
    // the year reads -1 and conversion fails.
    EXPECT_EQ(a.SetDateTime(2023, 2, 29, 0, 0, 0), 1);
    EXPECT_EQ(a.GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(a.GetYear(), -1);
    EXPECT_FALSE(a.GetAsSystemTime(st));
    EXPECT_EQ(COleDateTime::GetCurrentTime().GetStatus(), COleDateTime::valid);

    // One second on, across a year and a leap day; spans between values.
    COleDateTime t(2023, 12, 31, 23, 59, 59);
    t += COleDateTimeSpan(0, 0, 0, 1);
    EXPECT_EQ(t.Format("%Y-%m-%d %H:%M:%S").str(), "2024-01-01 00:00:00");
    t = COleDateTime(2024, 3, 1, 0, 0, 0) - COleDateTimeSpan(0, 0, 0, 1);
    EXPECT_EQ(t.Format("%Y-%m-%d %H:%M:%S").str(), "2024-02-29 23:59:59");
    // The same figure as the row for 1 March 2024 in the table of edges, reached through a span.
    EXPECT_EQ((COleDateTime(2024, 3, 1, 0, 0, 0) - COleDateTime(1904, 1, 1, 0, 0, 0)).GetTotalSeconds(), 3792096000LL);
    // Past the last second of 9999 the sum turns invalid instead of giving year 10000.
    t = COleDateTime(9999, 12, 31, 23, 59, 59) + COleDateTimeSpan(0, 0, 0, 1);
    EXPECT_EQ(t.GetStatus(), COleDateTime::invalid);
}

}  // namespace
