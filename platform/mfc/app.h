// The application object, the message loop, message boxes and the wait cursor.
#pragma once
#include <string>

#include "platform/mfc/frame.h"

class CCommandLineInfo {
public:
    enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };
    int m_nShellCommand = FileNew;
    std::string m_strFileName;
};

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(const char* lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return m_nExitCode; }
    // Runs the message loop until the main window closes; returns ExitInstance's result.
    virtual int Run();

    // Icon resources are not carried on this platform: null.
    HICON LoadIcon(UINT) const { return nullptr; }

    void ParseCommandLine(CCommandLineInfo& rCmdInfo);
    BOOL ProcessShellCommand(CCommandLineInfo& rCmdInfo);
    void OnAppExit();
    void OnHelp() {}

    CWnd* m_pMainWnd = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    std::string m_pszAppName;  // Windows-1251
    int m_nExitCode = 0;
    int m_argc = 0;
    char** m_argv = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
const std::string& AfxGetAppName();

// Starts Qt, runs InitInstance, the loop and ExitInstance of the one application object.
int AfxWinMain(int argc, char** argv);

// A message box owned by the main window, with the application's name as caption.
int AfxMessageBox(const mfc::TextArg& text, UINT nType = MB_OK);
// The one function every message box of the program goes through.
int AfxShowMessageBox(CWnd* owner, const mfc::TextArg& text, const mfc::TextArg& caption, UINT nType);
void MessageBeep(UINT uType);

// Windows-1251 text of a string resource (empty when there is none).
BOOL AfxLoadString(UINT nID, std::string& text);
BOOL AfxLoadString(UINT nID, CString& text);

// The wait cursor for the life of the object. Handlers that call BeginWaitCursor
// without EndWaitCursor, or throw, get theirs back when the handler returns.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore() {}
};
