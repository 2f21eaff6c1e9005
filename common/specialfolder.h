// The user's special folders. Only the application-data folder (CSIDL_APPDATA, 26) exists
// here: ${XDG_DATA_HOME:-~/.local/share}. Light on purpose: FiscalBridge links it.
#pragma once
#include "platform/win/wintypes.h"

// Empties path (MAX_PATH characters), then writes the folder's path without a trailing '/'
// and returns TRUE; the folder is created (0700) when missing, as it always exists on the
// original platform. FALSE with an empty path for another id, no known home, a path of
// MAX_PATH characters or more, or a folder that cannot be made.
BOOL GetSpecialFolderPath(int csidl, char* path);
