/*
 * Holds the login session as globals: the connection, server and database names, user data and
 * menu rights. ResetSession puts them all back to their start values.
 */
#include "app/session.h"

#include "platform/mfc/afxwin.h"

pqxx::connection* g_pConnection = nullptr;
std::string g_strServer;
std::string g_strDatabase;
std::int32_t g_nUserCode = 0;
std::int32_t g_nUserPosition = 0;
std::int32_t g_bIsd = 0;
std::int32_t g_MenuRights[5] = {1, 1, 1, 1, 1};

const char* const kNotConnectedText =
    "Не сте се свързали със сървъра. Моля, използвайте функцията \"Достъп...\" от меню \"Файл\" "
    "преди да започнете работа с програмата.";
const char* const kErrorCaption = "Грешка";

// Owns the deletion of the connection, so pointers copied from g_pConnection dangle afterwards. It
// may be called with no session, since deleting null does nothing. The five rights go back to 1,
// not 0, as at program start.
void ResetSession() {
    delete g_pConnection;
    g_pConnection = nullptr;
    g_strServer.clear();
    g_strDatabase.clear();
    g_nUserCode = 0;
    g_nUserPosition = 0;
    g_bIsd = 0;
    for (auto& right : g_MenuRights) right = 1;
}

void ShowNotConnected(CWnd* owner, UINT icon) {
    const std::string text = mfc::Utf8ToAnsiText(kNotConnectedText);
    const std::string caption = mfc::Utf8ToAnsiText(kErrorCaption);
    if (owner) owner->MessageBox(text, caption, MB_OK | icon);
    else AfxShowMessageBox(nullptr, text, caption, MB_OK | icon);
}
