#include "app/relaunch.h"

#include <windows.h>

#include <shellapi.h>

#include <vector>

#include "app/jfile.h"
#include "system/handles.h"

namespace tavrix {

const wchar_t kRelaunchFolderName[] = L"{A61C40E9-7B3D-4QRS-9E2F-C804WXYZB17}";

std::wstring BuildRelaunchParameters(const std::wstring& ownPath, const std::vector<std::wstring>& arguments) {
  std::wstring parameters = L"/uninstall /file\"" + ownPath + L"\"";
  for (const std::wstring& argument : arguments) {
    if (argument == L"/uninstall") continue;
    parameters += L' ';
    parameters += argument;
  }
  return parameters;
}

void StartElevatedHidden(const std::wstring& file, const std::wstring& parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  // The result is not examined and the child is not waited for.
  if (::ShellExecuteExW(&info)) unique_handle child(info.hProcess);
}

std::wstring RelaunchAsUninstaller(const std::wstring& ownPath, const std::wstring& tempFolder,
                                   const std::vector<std::wstring>& arguments, const ElevatedStarter& start) {
  std::vector<char> content;
  {
    JFile self;
    if (!self.Open(ownPath, JFile::kRead | JFile::kBinary)) return {};
    int64_t length = self.Length();
    if (length < 0) return {};
    content.resize(static_cast<size_t>(length));
    if (length > 0 && self.Read(content.data(), content.size()) != length) return {};
  }
  std::wstring folder = tempFolder;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  folder += kRelaunchFolderName;
  ::CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring copy = folder + L"\\uninstall.exe";
  {
    JFile out;
    if (out.Open(copy, JFile::kWrite | JFile::kBinary) && !content.empty()) out.Write(content.data(), content.size());
  }
  start(copy, BuildRelaunchParameters(ownPath, arguments));
  return copy;
}

}  // namespace tavrix
