// Advisory lock keys (transaction level) that the paths writing into one company database
// share, so that each can wait for or refuse the others by name.
#pragma once

// Held exclusively by a conversion from before its emptiness check to its commit, and shared
// by every acceptance for its whole run: a conversion waits for the acceptances under way and
// then finds their rows; an acceptance does not write beside a conversion.
constexpr long long kConversionLockKey = 0x5A4D545F434F4E56LL;  // "ZMT_CONV"
