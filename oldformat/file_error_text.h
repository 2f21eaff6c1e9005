// A file error as the user reads it, in Bulgarian: the file, what went wrong and, for a damaged
// old-format file, the table, the position and the rule that failed. The exception itself keeps
// the engine's own words (what()), which logs and tests read.
#pragma once
#include <string>

#include "platform/win/file.h"

namespace oldformat {

// "<path>: <cause>[ (<system reason>)][: <detail>]", UTF-8.
std::string ShownFileError(const CFileException& e);

// The detail of a file error: "повреден файл: таблица N, позиция P: <правило>" for a damaged
// file; other details the record layer and the file layer write, translated; anything else as
// it stands.
std::string ShownFileErrorDetail(const std::string& detail);

}  // namespace oldformat
