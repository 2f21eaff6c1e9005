// ZMT: the application object does the work; this wires the screens and starts it.
#include "app/protocols_app.h"
#include "dbmaint/tools.h"
#include "zmt/wire_screens.h"

int main(int argc, char** argv) {
    // Naming the application object links it in.
    if (AfxGetApp() != &theApp) return 1;
    WireScreens(Screens());
    // A killed archive or restore leaves its 0600 password file behind: gone at the next start.
    RemoveStaleWorkFiles(MaintenanceWorkFolder());
    return AfxWinMain(argc, argv);
}
