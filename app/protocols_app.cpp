/*
 * Runs the program from start to exit. InitInstance builds the main frame, shows it, loads the
 * type table and then sends the login command to the frame. ExitInstance closes the session's
 * connection if one is still open.
 */
#include "app/protocols_app.h"

#include "app/main_frame.h"
#include "app/resource_ids.h"
#include "oldformat/layout.h"
#include "server/session.h"

CProtocolsApp theApp;

BEGIN_MESSAGE_MAP(CProtocolsApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CProtocolsApp::CProtocolsApp()
    : m_bConvertBusy(0),
      m_bLoginBusy(0),
      m_bProtocolWriteBusy(0),
      m_bLoadArchiveBusy(0),
      m_bDatabasesBusy(0),
      m_bClosingBusy(0) {}

bool CProtocolsApp::AnyBusy() const {
    return m_bConvertBusy || m_bLoginBusy || m_bProtocolWriteBusy || m_bLoadArchiveBusy || m_bDatabasesBusy ||
           m_bClosingBusy;
}

BOOL CProtocolsApp::InitInstance() {
    // The common controls need no initialisation on this platform.
    CWinApp::InitInstance();

    auto* pMainFrame = new CMainFrame;
    if (!pMainFrame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, nullptr)) {
        delete pMainFrame;
        return FALSE;
    }
    // Set before the login command is sent, so that AfxGetMainWnd() already finds the frame while
    // the login runs.
    m_pMainWnd = pMainFrame;

    // Whatever the command line names, nothing is opened.
    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    // Must follow ParseCommandLine, which would otherwise put its own choice, such as opening a
    // named file, back in place.
    cmdInfo.m_nShellCommand = CCommandLineInfo::FileNothing;
    if (!ProcessShellCommand(cmdInfo)) return FALSE;

    pMainFrame->ShowWindow(m_nCmdShow);
    pMainFrame->UpdateWindow();

    LoadTypeTable();

    // The login opens at once, as if "Достъп..." had been chosen.
    pMainFrame->SendMessage(WM_COMMAND, ID_FILE_LOGIN);
    // SendMessage returns after the command is handled, and its result is ignored: the program
    // keeps running without a login.
    return TRUE;
}

int CProtocolsApp::ExitInstance() {
    if (g_pConnection) {
        delete g_pConnection;
        // Cleared so that later tests of the pointer see no session.
        g_pConnection = nullptr;
    }
    return CWinApp::ExitInstance();
}
