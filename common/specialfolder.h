// The user's special folders, over the shell stand-in: the application-data folder
// (CSIDL_APPDATA) is ${XDG_DATA_HOME:-~/.local/share}. Light on purpose: FiscalBridge links it.
#pragma once
#include "platform/win/shell.h"
#include "platform/win/wintypes.h"

// Empties path (MAX_PATH characters), then writes the folder's path without a trailing '/'
// and returns TRUE; the folder is made (0700) when missing, as it always exists on the
// original platform. FALSE with an empty path for another folder, no known home, a path that
// does not fit, or a folder that cannot be made.
BOOL GetSpecialFolderPath(int csidl, char* path);
