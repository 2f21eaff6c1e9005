// A small date-and-time value in the shape of MFC's COleDateTime: a calendar date with a
// time of day (whole seconds), valid for the years 100 to 9999, with a status.
#pragma once
#include <cstdint>

#include "common/cstring.h"
#include "platform/win/wintypes.h"

// A length of time in whole seconds.
class COleDateTimeSpan {
public:
    COleDateTimeSpan() = default;
    COleDateTimeSpan(long days, int hours, int minutes, int seconds)
        : m_seconds(int64_t(days) * 86400 + int64_t(hours) * 3600 + int64_t(minutes) * 60 + seconds) {}
    static COleDateTimeSpan FromSeconds(int64_t seconds) {
        COleDateTimeSpan s;
        s.m_seconds = seconds;
        return s;
    }
    int64_t GetTotalSeconds() const { return m_seconds; }
    int64_t GetTotalDays() const { return m_seconds / 86400; }

private:
    int64_t m_seconds = 0;
};

class COleDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    COleDateTime() = default;  // 1899-12-30 00:00:00, valid, as the original's zero
    COleDateTime(int year, int month, int day, int hour, int minute, int second);
    explicit COleDateTime(const SYSTEMTIME& st);

    // The local date and time now.
    static COleDateTime GetCurrentTime();

    // 0 when accepted; otherwise 1 and the status becomes invalid.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);
    int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }

    // -1 unless valid.
    int GetYear() const { return m_status == valid ? m_year : -1; }
    int GetMonth() const { return m_status == valid ? m_month : -1; }
    int GetDay() const { return m_status == valid ? m_day : -1; }
    int GetHour() const { return m_status == valid ? m_hour : -1; }
    int GetMinute() const { return m_status == valid ? m_minute : -1; }
    int GetSecond() const { return m_status == valid ? m_second : -1; }
    int GetDayOfWeek() const;  // 1 = Sunday
    int GetDayOfYear() const;  // 1 = 1 January

    // Fills year to second; day of week and milliseconds 0. False unless valid.
    bool GetAsSystemTime(SYSTEMTIME& st) const;

    // strftime patterns ("%Y-%m-%d %H:%M:%S", "%d.%m.%y", ...); "Invalid DateTime" when
    // invalid, "" when null.
    CString Format(const char* pattern) const;

    // Seconds since 1970-01-01 00:00:00 of the calendar value (no time zone).
    int64_t Serial() const;

    // Moves by a span; a result outside the years 100..9999 is invalid. An invalid or null
    // value stays as it is.
    COleDateTime& operator+=(const COleDateTimeSpan& span);
    COleDateTime& operator-=(const COleDateTimeSpan& span) {
        return *this += COleDateTimeSpan::FromSeconds(-span.GetTotalSeconds());
    }
    friend COleDateTime operator+(COleDateTime t, const COleDateTimeSpan& span) { return t += span; }
    friend COleDateTime operator-(COleDateTime t, const COleDateTimeSpan& span) { return t -= span; }
    friend COleDateTimeSpan operator-(const COleDateTime& a, const COleDateTime& b) {
        return COleDateTimeSpan::FromSeconds(a.Serial() - b.Serial());
    }

    friend bool operator==(const COleDateTime& a, const COleDateTime& b) {
        return a.m_status == b.m_status && a.Serial() == b.Serial();
    }
    friend bool operator!=(const COleDateTime& a, const COleDateTime& b) { return !(a == b); }
    friend bool operator<(const COleDateTime& a, const COleDateTime& b) { return a.Serial() < b.Serial(); }
    friend bool operator>(const COleDateTime& a, const COleDateTime& b) { return b < a; }
    friend bool operator<=(const COleDateTime& a, const COleDateTime& b) { return !(b < a); }
    friend bool operator>=(const COleDateTime& a, const COleDateTime& b) { return !(a < b); }

private:
    int m_year = 1899, m_month = 12, m_day = 30;
    int m_hour = 0, m_minute = 0, m_second = 0;
    DateTimeStatus m_status = valid;
};
