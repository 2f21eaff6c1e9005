// The message a screen shows when it is opened while nobody is logged in.
#pragma once
#include "platform/mfc/types.h"

// UTF-8 texts of that message.
extern const char* const kNotConnectedText;
extern const char* const kErrorCaption;
// The not-connected message box with the given icon.
void ShowNotConnected(CWnd* owner, UINT icon);
