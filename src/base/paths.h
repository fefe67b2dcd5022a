// Folders and files the start-up needs from the shell.
#pragma once

#include <string>

namespace tavrix {

// The user's Documents folder (the shell's personal folder), no trailing backslash.
std::wstring DocumentsFolder();
// The system's temporary folder, with its trailing backslash.
std::wstring TempFolder();
// Full path of the running executable (at most 260 characters).
std::wstring ModulePath();
// "<Documents>\<data folder piece>\Log\", created when missing.
std::wstring LogFolder(const std::wstring& dataFolderPiece);

// The value of an environment variable, or `fallback` when it is unset or empty.
// The test-hook build reads its environment settings through this.
std::string EnvironmentOr(const char* name, const std::string& fallback);

// The debug file "QelvoDebugConfig.ini" directly in Documents.
std::wstring DebugConfigPath();
// Integer key of section "root" of the debug file, or fallback when the file is missing.
int ReadDebugConfigInt(const wchar_t* key, int fallback);

}  // namespace tavrix
