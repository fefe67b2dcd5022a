// Run mode 2: the installed "uninstall.exe" copies itself under the temporary
// folder and starts that copy elevated and hidden as the uninstaller, so the
// copy can delete the program folder that holds the original.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavrix {

extern const wchar_t kRelaunchFolderName[];  // "{A61C40E9-7B3D-4QRS-9E2F-C804WXYZB17}"

// "/uninstall /file\"<own path>\"" then each argument that is not exactly
// "/uninstall", appended after one blank and unquoted.
std::wstring BuildRelaunchParameters(const std::wstring& ownPath, const std::vector<std::wstring>& arguments);

// Starts `file` with the "runas" verb, hidden, with the given parameters.
using ElevatedStarter = std::function<void(const std::wstring& file, const std::wstring& parameters)>;
void StartElevatedHidden(const std::wstring& file, const std::wstring& parameters);

// Copies `ownPath` to "<temp>\<relaunch folder>\uninstall.exe" and starts the
// copy. Returns the copy's path, or empty when the own file was unreadable
// (nothing copied or started then).
std::wstring RelaunchAsUninstaller(const std::wstring& ownPath, const std::wstring& tempFolder,
                                   const std::vector<std::wstring>& arguments,
                                   const ElevatedStarter& start = StartElevatedHidden);

}  // namespace tavrix
