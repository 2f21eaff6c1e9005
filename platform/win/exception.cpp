/*
 * Copies an exception's text into a caller's buffer and raises the out-of-memory exception.
 */
#include "platform/win/exception.h"

#include <cstring>

BOOL CException::GetErrorMessage(LPSTR buffer, UINT maxChars, UINT* helpContext) const {
    if (helpContext) *helpContext = 0;
    if (!buffer || maxChars == 0) return FALSE;
    const char* text = what();
    std::size_t n = std::strlen(text);
    // With maxChars 4, "out of memory" becomes "out" plus the terminator.
    if (n >= maxChars) n = maxChars - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return TRUE;
}

void AfxThrowMemoryException() { throw CMemoryException(); }
