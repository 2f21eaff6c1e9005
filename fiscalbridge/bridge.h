// FiscalBridge (fiscalbridge/): uses platform/win and a few helpers of common/; no database, no
// window code.
//
// FiscalBridge's request loop: signed requests on one descriptor, the answer on another, and
// the exit code naming the stage that failed (0 all went well, 16 input ended, -1 bad input).
#pragma once

int RunFiscalBridge(int inFd, int outFd);

// Writes the text completely; an empty text writes nothing and gives false.
bool WriteStdout(int fd, const char* text);
