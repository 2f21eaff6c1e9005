/*
 * Builds the title from the session globals and converts the joined UTF-8 text to ANSI once, at
 * the end.
 */
#include "app/window_title.h"

#include "platform/mfc/afxwin.h"
#include "platform/mfc/codepage.h"
#include "server/server_backend.h"
#include "server/session.h"

std::string SessionTitle() {
    std::string title = "Програмен продукт Тавик Про";
    // A connection without a database name leaves the bare program name.
    if (g_pConnection && !g_strDatabase.empty()) title += " - " + DatabaseNameForDisplay(g_strDatabase);
    return mfc::Utf8ToAnsiText(title);
}

void ShowSessionInTitle() {
    if (CWnd* main = AfxGetMainWnd()) main->SetWindowText(SessionTitle());
}
