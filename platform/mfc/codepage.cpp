#include "platform/mfc/codepage.h"

#include "common/codepage.h"

// Everything in the layer converts through these two, over common's code-page tables.
namespace mfc {

std::string AnsiToUtf8Text(const std::string& ansi) { return AnsiToUtf8String(ansi); }
std::string Utf8ToAnsiText(const std::string& utf8) { return Utf8ToAnsiString(utf8); }

}  // namespace mfc
