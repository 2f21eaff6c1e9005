// Dates as text, as SYSTEMTIME and as 1904 time: an unsigned 32-bit count of seconds since
// 1904-01-01 00:00:00 (no time zone), the date form of old-format records. Its range ends at
// 2040-02-06 06:28:15. Two-digit years: 0..40 are 2000..2040, 41..99 are 1941..1999.
#pragma once
#include <cstdint>
#include <string>

#include "common/oledatetime.h"
#include "platform/win/wintypes.h"

// Year-month-day (dashForm) or day.month.year, with "hh:mm:ss" after a blank when withTime
// (a time without two colons counts as midnight). 1 when out got a real date and time,
// else 0 with out invalid. A null text is invalid.
int ParseDateTimeText(const char* text, COleDateTime& out, bool withTime, bool dashForm);

// The 1904 time of a date record (day of week and milliseconds ignored). False with 0
// written for a record outside 1904..2040, month 1..12, day >= 1, hour 0..24, minute and
// second 0..60, or past 2040-02-06 06:28:15. A day beyond its month gives false but the
// seconds are written, rolled over into the next month.
bool DateRecToSeconds(const SYSTEMTIME& rec, uint32_t& seconds);

// The date record of a 1904 time (day of week and milliseconds 0). Returns rec.
SYSTEMTIME& SecondsToDateRec(uint32_t seconds, SYSTEMTIME& rec);

// Formats a date record with a strftime pattern ("%Y-%m-%d %H:%M:%S", "%Y-%m-%d 23:59:59",
// "%d.%m.%Y", "%d.%m.%y"); "Invalid DateTime" for an impossible record. Returns out.c_str().
const char* FormatDate(const SYSTEMTIME& rec, const char* pattern, std::string& out);
// The same for "%Y-%m-%d %H:%M:%S" and "%d.%m.%Y", without strftime: for many records.
const char* FormatDateTimeIso(const SYSTEMTIME& rec, std::string& out);
const char* FormatDateShown(const SYSTEMTIME& rec, std::string& out);
