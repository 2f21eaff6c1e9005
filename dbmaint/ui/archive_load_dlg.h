// The progress window base CFirstLoad (dialog 138: no caption, no controls, texts drawn on it)
// and the restore of an archive into a new company database, CArchiveLoadDlg.
#pragma once
#include "platform/mfc/afxwin.h"

#include <string>

class CFirstLoad : public CDialog {
    DECLARE_DYNAMIC(CFirstLoad)
public:
    enum { IDD = 138 };
    CFirstLoad();
    ~CFirstLoad() override;
    // The work of the window; the base only initialises the dialog.
    virtual BOOL Run();

protected:
    // Draws a progress text (UTF-8) at (20, 20) over the previous one and repaints.
    void DrawProgress(const std::string& utf8);
};

class CArchiveLoadDlg : public CFirstLoad {
public:
    CArchiveLoadDlg();
    ~CArchiveLoadDlg() override;
    // Picks an archive and restores it into a new database, reporting its own failures. Closes
    // the session; after a failure it reconnects to the database it had open.
    BOOL Run() override;
};

// The main frame's command 32780: the window modeless on template 138, Run, destroyed.
void RunArchiveLoad();
