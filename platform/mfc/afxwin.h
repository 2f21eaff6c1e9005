// The window layer in one include.
#pragma once
#include "platform/mfc/app.h"
#include "platform/mfc/cmdtarget.h"
#include "platform/mfc/codepage.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/frame.h"
#include "platform/mfc/types.h"
#include "platform/mfc/wnd.h"
