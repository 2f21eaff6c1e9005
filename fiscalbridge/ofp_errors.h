// Texts for the result codes of the printer driver: 0 success, 1-255 the printer's status
// byte (state nibble, command nibble), 257-273 link and input errors. The Bulgarian table
// is Windows-1251 bytes; FiscalBridge writes it as it stands to stdout and the log.
#pragma once
#include <cstddef>
#include <string>

// Room for the longest text ("-2147483648 (80000000 hex) " plus the longest pair) and NUL.
constexpr std::size_t kErrorTextSize = 140;

// language 1 selects the Bulgarian table, anything else the English one. The text is
// cut to fit size - 1 bytes and always terminated (when size > 0). Returns its length.
int GetErrorText(int code, int language, char* buffer, std::size_t size);
int GetErrorTextBg(int code, char* buffer, std::size_t size);
int GetErrorTextEn(int code, char* buffer, std::size_t size);

// The same as a string.
std::string ErrorText(int code, int language = 1);
