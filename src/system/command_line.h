// Building the command lines of child programs. A value that came from
// outside (the setup's own command line) must reach the child as exactly one
// argument, whatever it holds, so every such value goes through QuoteArgument.
#pragma once

#include <string>

namespace tavrix {

// The longest command line CreateProcess accepts, terminator excluded.
constexpr size_t kMaxCommandLine = 32766;

// `argument` as one element of a command line that CommandLineToArgvW and the
// C runtime split back into exactly `argument`: unchanged when it is not empty
// and holds no blank, tab, line break or double quote; otherwise wrapped in
// double quotes, with every double quote escaped and the backslashes in front
// of a double quote (or of the closing quote) doubled.
std::wstring QuoteArgument(const std::wstring& argument);

}  // namespace tavrix
