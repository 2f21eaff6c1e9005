/*
 * Reads date texts, converts date records to and from seconds since the start of 1904, and writes
 * records as text. ParseDateTimeText splits a text into numbers and leaves the final check to
 * COleDateTime. DateRecToSeconds and SecondsToDateRec are a pair built on the same calendar, in
 * which every fourth year is a leap year. The two fixed-format writers put ordinary records
 * together digit by digit and pass the rest to FormatDate, which goes through COleDateTime.
 * Nothing is kept between calls.
 */
#include "common/dates.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kSecondsPerCycle = 126230400;  // four years, the first a leap year

// Two-digit years fall between 1941 and 2040: 24 becomes 2024 and 85 becomes 1985. Other years
// pass unchanged.
int WidenYear(int year) {
    if (year < 0 || year > 99) return year;
    return year <= 40 ? 2000 + year : 1900 + year;
}

// atoi without its overflow: leading blanks, a sign, digits; 0 when there are none.
int ToInt(const std::string& text) {
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

std::string UpToBlank(const std::string& s, std::size_t from) {
    // substr throws when the start is past the end, so that case is answered first.
    if (from >= s.size()) return std::string();
    std::size_t blank = s.find(' ', from);
    return s.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
}

// The month must be 1 to 12, as it indexes the table. Leaving out the century rule is right from
// 1901 to 2099, since 2000 was a leap year.
int MonthDays(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && year % 4 == 0 ? 29 : kDays[month - 1];
}

}  // namespace

// Returns 1 when out holds a valid date, otherwise 0. With dots the order is day, month, year;
// with dashes it is year, month, day. "07.05.24" gives a = 7, b = 5, c = 24, hence 7 May 2024.
int ParseDateTimeText(const char* text, COleDateTime& out, bool withTime, bool dashForm) {
    if (!text) {
        out.SetStatus(COleDateTime::invalid);
        return 0;
    }
    const std::string s(text);
    const char sep = dashForm ? '-' : '.';
    std::size_t first = s.find(sep);
    if (first == std::string::npos || first == 0) {
        out.SetStatus(COleDateTime::invalid);
        return 0;
    }
    int a = ToInt(s.substr(0, first));
    int b = 0, c = 0;
    int hour = 0, minute = 0, second = 0;
    std::size_t secondSep = s.find(sep, first + 1);
    if (secondSep == std::string::npos) {
        b = ToInt(s.substr(first + 1));
        c = 0;  // no day: invalid below
    } else {
        b = ToInt(s.substr(first + 1, secondSep - first - 1));
        c = ToInt(UpToBlank(s, secondSep + 1));
        std::size_t blank = s.find(' ', secondSep + 1);
        if (withTime && blank != std::string::npos) {
            std::size_t colon1 = s.find(':', blank + 1);
            std::size_t colon2 = colon1 == std::string::npos ? colon1 : s.find(':', colon1 + 1);
            // The time counts only with both colons; "10:20" leaves it at midnight.
            if (colon2 != std::string::npos) {
                hour = ToInt(s.substr(blank + 1, colon1 - blank - 1));
                minute = ToInt(s.substr(colon1 + 1, colon2 - colon1 - 1));
                second = ToInt(UpToBlank(s, colon2 + 1));
            }
        }
    }
    int year = dashForm ? a : c;
    int day = dashForm ? c : a;
    year = WidenYear(year);
    return out.SetDateTime(year, b, day, hour, minute, second) == 0 ? 1 : 0;
}

// False has two meanings. For a field out of range seconds is 0, but for a day beyond its month
// seconds holds the date rolled forward: 31 April gives 1 May.
bool DateRecToSeconds(const SYSTEMTIME& rec, uint32_t& seconds) {
    const int year = WidenYear(rec.wYear);
    const int month = rec.wMonth, hour = rec.wHour, minute = rec.wMinute, sec = rec.wSecond;
    int day = rec.wDay;
    // Hour 24, minute 60 and second 60 are let through and simply add up, so 24:00:00 becomes
    // midnight of the next day.
    if (year < 1904 || year > 2040 || month < 1 || month > 12 || day < 1 || hour > 24 || minute > 60 ||
        sec > 60) {
        seconds = 0;
        return false;
    }
    bool ok = true;
    int64_t excess = 0;
    const int length = MonthDays(year, month);
    if (day > length) {
        ok = false;
        excess = day - length;
        day = length;
    }
    const int feb = MonthDays(year, 2);
    // Days before each month without February, whose length is added from March on.
    static const int kBefore[12] = {0, 31, 31, 62, 92, 123, 153, 184, 215, 245, 276, 306};
    // The 1 is the leap day of 1904, and the division counts those since: 1905 gives 366, 1909
    // gives 1460 + 365 + 1 + 1 = 1827. For 1 March 1905 the sum is 366 + 31 + 28 = 425 days.
    int64_t days = year == 1904 ? 0 : 365 * (year - 1904) + 1 + (year - 1905) / 4;
    days += kBefore[month - 1] + (month > 2 ? feb : 0);
    days += day - 1 + excess;
    int64_t total = days * kSecondsPerDay + int64_t(hour) * 3600 + minute * 60 + sec;
    // The limit is reached on 6 February 2040, inside the years accepted above.
    if (total > int64_t(UINT32_MAX)) {
        // Past the end of 1904 time: refuse rather than wrap to a date in 1904.
        seconds = 0;
        return false;
    }
    seconds = static_cast<uint32_t>(total);
    return ok;
}

SYSTEMTIME& SecondsToDateRec(uint32_t seconds, SYSTEMTIME& rec) {
    // Day within the four-year cycle of 1461 days. Day 425 is past the 366 of the leap year, so 59
    // days remain in the second year; taking off 31 and 28 leaves 0, which is 1 March 1905.
    uint32_t d = (seconds / kSecondsPerDay) % 1461;
    int yearInCycle, dayOfYear;
    if (d < 366) {
        yearInCycle = 0;
        dayOfYear = static_cast<int>(d);
    } else {
        yearInCycle = static_cast<int>((d - 366) / 365 + 1);
        dayOfYear = static_cast<int>((d - 366) % 365);
    }
    int year = 1904 + 4 * static_cast<int>(seconds / kSecondsPerCycle) + yearInCycle;
    int month = 1;
    while (month < 12) {
        // Any year would do for MonthDays here, as February is settled before it.
        int length = month == 2 ? (yearInCycle == 0 ? 29 : 28) : MonthDays(1905, month);
        if (dayOfYear < length) break;
        dayOfYear -= length;
        ++month;
    }
    uint32_t rest = seconds % kSecondsPerDay;
    // Clears the fields that aren't set below, so nothing from an earlier use of rec remains.
    rec = SYSTEMTIME{};
    rec.wYear = static_cast<WORD>(year);
    rec.wMonth = static_cast<WORD>(month);
    rec.wDay = static_cast<WORD>(dayOfYear + 1);
    rec.wHour = static_cast<WORD>(rest / 3600);
    rec.wMinute = static_cast<WORD>(rest % 3600 / 60);
    rec.wSecond = static_cast<WORD>(rest % 60);
    return rec;
}

const char* FormatDate(const SYSTEMTIME& rec, const char* pattern, std::string& out) {
    out = COleDateTime(rec).Format(pattern).str();
    return out.c_str();
}

namespace {
// A record that formats the same by digits as through COleDateTime: the years a 1904 time
// reaches (where every fourth year is a leap year), a day that its month has.
bool PlainRecord(const SYSTEMTIME& rec) {
    // The order matters: the month must be known to be 1 to 12 before MonthDays uses it as an
    // index.
    return rec.wYear >= 1904 && rec.wYear <= 2099 && rec.wMonth >= 1 && rec.wMonth <= 12 && rec.wDay >= 1 &&
           rec.wDay <= MonthDays(rec.wYear, rec.wMonth) && rec.wHour < 24 && rec.wMinute < 60 && rec.wSecond < 60;
}

// Fills from the right, padding with zeros: 5 in width 2 gives "05". Digits beyond the width are
// lost, so callers check the range first. Returns the place after the digits, where the next
// separator goes.
char* PutDigits(char* at, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
    return at + width;
}
}  // namespace

const char* FormatDateTimeIso(const SYSTEMTIME& rec, std::string& out) {
    if (!PlainRecord(rec)) return FormatDate(rec, "%Y-%m-%d %H:%M:%S", out);
    // Exactly the 19 characters of "2024-05-07 09:03:00", with no terminator; the assign below
    // therefore needs the size.
    char text[19];
    char* p = PutDigits(text, rec.wYear, 4);
    *p++ = '-';
    p = PutDigits(p, rec.wMonth, 2);
    *p++ = '-';
    p = PutDigits(p, rec.wDay, 2);
    *p++ = ' ';
    p = PutDigits(p, rec.wHour, 2);
    *p++ = ':';
    p = PutDigits(p, rec.wMinute, 2);
    *p++ = ':';
    PutDigits(p, rec.wSecond, 2);
    out.assign(text, sizeof text);
    return out.c_str();
}

const char* FormatDateShown(const SYSTEMTIME& rec, std::string& out) {
    if (!PlainRecord(rec)) return FormatDate(rec, "%d.%m.%Y", out);
    char text[10];
    char* p = PutDigits(text, rec.wDay, 2);
    *p++ = '.';
    p = PutDigits(p, rec.wMonth, 2);
    *p++ = '.';
    PutDigits(p, rec.wYear, 4);
    out.assign(text, sizeof text);
    return out.c_str();
}
