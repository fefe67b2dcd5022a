// Conversions between the program's wide and narrow texts. Log lines and
// report texts use the OEM code page; texts for the registry, the file system
// and the 7z engine use the ANSI code page; narrow-to-wide uses ANSI.
#pragma once

#include <string>

namespace tavrix {

std::string WideToOem(const std::wstring& text);
std::string WideToAnsi(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);

}  // namespace tavrix
