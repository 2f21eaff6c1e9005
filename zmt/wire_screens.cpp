/*
 * Fills the caller's registry with the entry points of the program's screens, so the shell can
 * open them without including their libraries; main does this before AfxWinMain.
 */
#include "zmt/wire_screens.h"

#include "app/login_dlg.h"
#include "closing/ui/end_of_period.h"
#include "conversion/ui/convert_dlg.h"
#include "dbmaint/ui/archive_load_dlg.h"
#include "dbmaint/ui/databases_dlg.h"
#include "protocol_accept/ui/protocol_import.h"
#include "protocol_create/ui/create_protocol_view.h"

// The screens of the program register here as their libraries join it.
void WireScreens(ScreenRegistry& screens) {
    screens.login = RunLoginDialog;
    screens.convertOldCompany = RunConvertDialog;
    screens.manageDatabases = RunDatabasesDialog;
    screens.loadArchive = RunArchiveLoad;
    screens.annualClosing = RunAnnualClosingDialog;
    WireCreateProtocolScreen(screens);
    // Called here, with its result stored, unlike the Run functions above, which are stored
    // without being called.
    screens.acceptProtocol = AcceptProtocolScreen();
}
