// The one place where the window layer converts between the program's Windows-1251 texts
// and UTF-8 (what the widgets take).
#pragma once
#include <string>

namespace mfc {

std::string AnsiToUtf8Text(const std::string& ansi);
std::string Utf8ToAnsiText(const std::string& utf8);

}  // namespace mfc
