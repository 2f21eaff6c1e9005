/*
 * Converts the UTF-8 message and caption to ANSI and shows them with an OK button, over the owner
 * when one is given and otherwise through the ownerless application message box.
 */
#include "app/not_connected.h"

#include "platform/mfc/afxwin.h"

#include <string>

const char* const kNotConnectedText =
    "Не сте се свързали със сървъра. Моля, използвайте функцията \"Достъп...\" от меню \"Файл\" "
    "преди да започнете работа с програмата.";
const char* const kErrorCaption = "Грешка";

void ShowNotConnected(CWnd* owner, UINT icon) {
    const std::string text = mfc::Utf8ToAnsiText(kNotConnectedText);
    const std::string caption = mfc::Utf8ToAnsiText(kErrorCaption);
    if (owner) owner->MessageBox(text, caption, MB_OK | icon);
    else AfxShowMessageBox(nullptr, text, caption, MB_OK | icon);
}
