/*
 * Does calendar arithmetic by turning a date into a count of days since 1970-01-01 and back. The
 * constructors with arguments and the += operator store their fields through SetDateTime, which
 * accepts real dates and times. Moving by a span goes through Serial to seconds, splits them into
 * day and time of day, and converts back. A rejected value keeps its old fields and changes just
 * the status, so the status has to be checked before the fields are used.
 */
#include "common/oledatetime.h"

#include <ctime>
#include <vector>

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Years are counted from 1 March, so January and February belong to the year before and the
    // leap day comes last in its year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // March to July have 153 days together, and the month lengths repeat in that rhythm: 1 January
    // is (153 * 10 + 2) / 5 = 306 days after 1 March.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The date of a day count since 1970-01-01.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing: on the last day of an era doe is 146096, and
    // (146096 - 100 + 4 - 1) / 365 is 399, not 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

}  // namespace

COleDateTime& COleDateTime::operator+=(const COleDateTimeSpan& span) {
    if (m_status != valid) return *this;
    const int64_t t = Serial() + span.GetTotalSeconds();
    // Rounds down before 1970 too, so rest stays in 0..86399: t = -1 gives day -1 and rest 86399,
    // that is 23:59:59.
    int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    const int64_t rest = t - days * 86400;
    int64_t y;
    int m, d;
    CivilFromDays(days, y, m, d);
    // Tested while y is still 64 bits wide, before the cast to int could cut it.
    if (y < 100 || y > 9999) {
        m_status = invalid;
        return *this;
    }
    SetDateTime(static_cast<int>(y), m, d, static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60),
                static_cast<int>(rest % 60));
    return *this;
}

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second) {
    SetDateTime(year, month, day, hour, minute, second);
}

COleDateTime::COleDateTime(const SYSTEMTIME& st) {
    SetDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

COleDateTime COleDateTime::GetCurrentTime() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // A leap second can arrive as 60, which SetDateTime would reject, so it is taken as 59.
    return COleDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    // The month test must come before DaysInMonth, which uses the month as an array index.
    bool ok = year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
              day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
              second >= 0 && second <= 59;
    if (!ok) {
        m_status = invalid;
        return 1;
    }
    m_year = year;
    m_month = month;
    m_day = day;
    m_hour = hour;
    m_minute = minute;
    m_second = second;
    m_status = valid;
    return 0;
}

// Ignores the status: for an invalid or null value it counts from whatever fields are in place,
// and so do the ordering operators and the difference built on it.
int64_t COleDateTime::Serial() const {
    return DaysFromCivil(m_year, m_month, m_day) * 86400 + m_hour * 3600 + m_minute * 60 + m_second;
}

int COleDateTime::GetDayOfWeek() const {
    if (m_status != valid) return -1;
    int64_t days = DaysFromCivil(m_year, m_month, m_day);  // 1970-01-01 was a Thursday
    // Adding 7 keeps the sum from going negative and 4 stands for Thursday: day 0 gives 11 % 7 + 1
    // = 5, day -1 gives 4, a Wednesday.
    return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
}

int COleDateTime::GetDayOfYear() const {
    if (m_status != valid) return -1;
    return static_cast<int>(DaysFromCivil(m_year, m_month, m_day) - DaysFromCivil(m_year, 1, 1)) + 1;
}

bool COleDateTime::GetAsSystemTime(SYSTEMTIME& st) const {
    if (m_status != valid) return false;
    st = SYSTEMTIME{};
    st.wYear = static_cast<WORD>(m_year);
    st.wMonth = static_cast<WORD>(m_month);
    st.wDay = static_cast<WORD>(m_day);
    st.wHour = static_cast<WORD>(m_hour);
    st.wMinute = static_cast<WORD>(m_minute);
    st.wSecond = static_cast<WORD>(m_second);
    return true;
}

CString COleDateTime::Format(const char* pattern) const {
    if (m_status == null) return CString();
    if (m_status != valid) return CString("Invalid DateTime");
    if (!pattern || !*pattern) return CString();
    std::tm tm{};
    tm.tm_year = m_year - 1900;
    tm.tm_mon = m_month - 1;
    tm.tm_mday = m_day;
    tm.tm_hour = m_hour;
    tm.tm_min = m_minute;
    tm.tm_sec = m_second;
    tm.tm_wday = GetDayOfWeek() - 1;
    tm.tm_yday = GetDayOfYear() - 1;
    std::size_t size = 64;
    for (std::size_t pl = 0; pattern[pl]; ++pl) size += 8;
    // strftime returns 0 both for a buffer that is too small and for empty output, so the size
    // grows fourfold over six tries before the result counts as empty. "%d.%m.%Y" starts with 64 +
    // 8 * 8 = 128 bytes.
    for (int attempt = 0; attempt < 6; ++attempt, size *= 4) {
        std::vector<char> buf(size);
        std::size_t n = std::strftime(buf.data(), buf.size(), pattern, &tm);
        if (n > 0) return CString(buf.data(), static_cast<int>(n));
    }
    return CString();  // the pattern formats to nothing
}
