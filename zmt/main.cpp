// ZMT: the application object does the work; this wires the screens and starts it.
#include "app/login_dlg.h"
#include "app/protocols_app.h"
#include "app/screens.h"
#include "conversion/ui/convert_dlg.h"
#include "dbmaint/tools.h"
#include "dbmaint/ui/archive_load_dlg.h"
#include "dbmaint/ui/databases_dlg.h"
#include "closing/ui/end_of_period.h"
#include "protocol_create/ui/create_protocol_view.h"
#include "protocol_accept/ui/protocol_import.h"

namespace {
// The screens of the program register here as their libraries join it.
void WireScreens(ScreenRegistry& screens) {
    screens.login = RunLoginDialog;
    screens.convertOldCompany = RunConvertDialog;
    screens.manageDatabases = RunDatabasesDialog;
    screens.loadArchive = RunArchiveLoad;
    screens.annualClosing = RunAnnualClosingDialog;
    WireCreateProtocolScreen(screens);
    screens.acceptProtocol = AcceptProtocolScreen();
}
}  // namespace

int main(int argc, char** argv) {
    // Naming the application object links it in.
    if (AfxGetApp() != &theApp) return 1;
    WireScreens(Screens());
    // A killed archive or restore leaves its 0600 password file behind: gone at the next start.
    RemoveStaleWorkFiles(MaintenanceWorkFolder());
    return AfxWinMain(argc, argv);
}
