// Texts of old-format files are Mac OS Cyrillic on disk and Windows-1251 in memory. These are
// the old program generation's own tables, which differ from the published Mac OS Cyrillic
// mapping in places and are not inverse for every byte; files depend on them as they are.
#pragma once
#include <cstdint>

unsigned char MacToWinChar(unsigned char mac);
unsigned char WinToMacChar(unsigned char win);

// Converts the text bytes 1 to min(length, capacity-1) of a counted string in place; the
// length byte is left as it is.
void MacToWinString(unsigned char* pstr, unsigned capacity);
// Converts the text bytes 1 to min(length, capacity-1) in place.
void WinToMacString(unsigned char* pstr, unsigned capacity);
