/*
 * Holds the captions and helpers that the maintenance windows share for their messages: texts are
 * kept in UTF-8, and A turns them into the ANSI text that the controls and boxes take, while U
 * turns such text back.
 */
#include "dbmaint/ui/ui_texts.h"

#include "common/codepage.h"
#include "common/format.h"

namespace dbmaintui {

const char kLostConnection[] =
    "Загубена е връзката със сървъра на базата данни. Моля, проверете мрежовото оборудване и сървъра.";
const char kSqlCaption[] = "SQL Грешка";
const char kNetCaption[] = "Мрежова Грешка";
const char kSystemCaption[] = "Системна Грешка";
const char kSystemError[] = "Възникна системна грешка";
const char kWarnCaption[] = "Грешка";

std::string A(const std::string& utf8) { return mfc::Utf8ToAnsiText(utf8); }
std::string U(const std::string& ansi) { return mfc::AnsiToUtf8Text(ansi); }

void Box(CWnd* owner, const std::string& text, const std::string& caption, UINT icon) {
    // Names in the text (a company's, a file's) are spelled as in the lists, never as "?".
    const std::string shown = A(SpellFor1251(text, true));
    // Without an owner window the box goes through the application-wide call; the converted text,
    // caption and icon are the same.
    if (owner)
        owner->MessageBox(shown, A(caption), MB_OK | icon);
    else
        AfxShowMessageBox(nullptr, shown, A(caption), MB_OK | icon);
}

// Puts the server's message first and the failed statement on the next line.
std::string SqlErrorText(const std::string& message, const std::string& statement) {
    std::string out;
    FormatString(out, "%s\nSQL Заявка: %s", message.c_str(), statement.c_str());
    return out;
}

}  // namespace dbmaintui
