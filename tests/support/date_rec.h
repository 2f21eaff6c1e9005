// A SYSTEMTIME of a date and time, for tests that hand dates to the 1904-time helpers.
#pragma once
#include "platform/win/wintypes.h"

namespace testsupport {

inline SYSTEMTIME DateRec(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    return st;
}

// The last second of a day: the moment a closing is dated.
inline SYSTEMTIME EndOfDay(int year, int month, int day) { return DateRec(year, month, day, 23, 59, 59); }

}  // namespace testsupport
