// Stands in for MFC's exception base and CMemoryException. Thrown and caught by value/reference
// (not MFC's `throw new`); deliberately NOT derived from std::exception, so a screen's
// catch (std::exception&) handler does not swallow them, as with MFC's own classes.
#pragma once
#include "platform/win/wintypes.h"

#include <string>

class CException {
public:
    virtual ~CException() = default;
    virtual const char* what() const noexcept = 0;
    // Copies the message (cut to fit, always terminated) like MFC's GetErrorMessage.
    BOOL GetErrorMessage(LPSTR buffer, UINT maxChars, UINT* helpContext = nullptr) const;
};

class CMemoryException : public CException {
public:
    const char* what() const noexcept override { return "out of memory"; }
};

[[noreturn]] void AfxThrowMemoryException();
