// FiscalBridge: one signed request on standard input, one fiscal receipt on the printer, the
// answer on standard output and the failed stage as the exit code. No arguments.
#include <signal.h>
#include <unistd.h>

#include "fiscalbridge/bridge.h"

int main() {
    // A caller that stops reading must not kill the bridge before it closes the printer.
    signal(SIGPIPE, SIG_IGN);
    try {
        return RunFiscalBridge(STDIN_FILENO, STDOUT_FILENO);
    } catch (...) {
        return -1;
    }
}
