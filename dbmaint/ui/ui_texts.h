// Texts and error boxes shared by the maintenance screens (UTF-8; shown converted to ANSI).
#pragma once
#include "platform/mfc/afxwin.h"

#include <string>

namespace dbmaintui {

extern const char kLostConnection[];
extern const char kSqlCaption[];
extern const char kNetCaption[];
extern const char kSystemCaption[];
extern const char kSystemError[];
extern const char kWarnCaption[];  // "Грешка"

std::string A(const std::string& utf8);
std::string U(const std::string& ansi);
// A warning box (or another icon) with UTF-8 texts.
void Box(CWnd* owner, const std::string& text, const std::string& caption, UINT icon = MB_ICONWARNING);
// "%s\nSQL Заявка: %s" of a message and a statement text.
std::string SqlErrorText(const std::string& message, const std::string& statement);

}  // namespace dbmaintui
