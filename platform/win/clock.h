// Stands in for the Win32 clock calls: GetTickCount, Sleep and the local/UTC system time.
#pragma once
#include "platform/win/wintypes.h"

// Milliseconds of the monotonic clock, wrapping at 2^32 like the Win32 tick count; compare
// ticks by unsigned subtraction (now - start), never by "<".
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Blocks the calling thread for at least `ms` milliseconds (signals do not cut it short).
void Sleep(DWORD ms);

// The current moment broken down, local time and UTC.
void GetLocalTime(LPSYSTEMTIME st);
void GetSystemTime(LPSYSTEMTIME st);
