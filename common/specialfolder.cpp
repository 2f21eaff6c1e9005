/*
 * Passes a folder lookup to the shell after rejecting a null buffer.
 */
#include "common/specialfolder.h"

BOOL GetSpecialFolderPath(int csidl, char* path) {
    if (!path) return FALSE;
    path[0] = '\0';
    return SHGetSpecialFolderPathA(nullptr, path, csidl, TRUE);
}
