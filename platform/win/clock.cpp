/*
 * Converts readings of the POSIX clocks into Win32 types. Tick counts come from the monotonic
 * clock, so setting the system date does not shift them; the date functions read the wall clock
 * and differ in the time zone applied before Fill.
 */
#include "platform/win/clock.h"

#include <sys/time.h>

#include <cerrno>
#include <ctime>

namespace {

void Fill(LPSYSTEMTIME st, const std::tm& tm, long usec) {
    st->wYear = static_cast<WORD>(tm.tm_year + 1900);
    // std::tm counts months from 0 and years from 1900: March 2024 arrives as 2 and 124.
    st->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st->wDay = static_cast<WORD>(tm.tm_mday);
    st->wHour = static_cast<WORD>(tm.tm_hour);
    st->wMinute = static_cast<WORD>(tm.tm_min);
    st->wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // no leap second in SYSTEMTIME
    st->wMilliseconds = static_cast<WORD>(usec / 1000);
}

}  // namespace

ULONGLONG GetTickCount64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void Sleep(DWORD ms) {
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the unslept time back into req, so a retry waits for the remainder.
    while (nanosleep(&req, &req) == -1 && errno == EINTR) {
    }
}

void GetLocalTime(LPSYSTEMTIME st) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    localtime_r(&tv.tv_sec, &tm);
    Fill(st, tm, tv.tv_usec);
}

void GetSystemTime(LPSYSTEMTIME st) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    gmtime_r(&tv.tv_sec, &tm);
    Fill(st, tm, tv.tv_usec);
}
