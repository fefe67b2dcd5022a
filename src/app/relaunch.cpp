#include "app/relaunch.h"

#include <windows.h>

#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/log.h"
#include "app/no_follow.h"
#include "base/handles.h"

namespace tavrix {

const wchar_t kRelaunchFolderName[] = L"{A61C40E9-7B3D-4QRS-9E2F-C804WXYZB17}";
const wchar_t kRelaunchFolderSddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

namespace {

// The uninstaller is the setup stub: far below this.
constexpr int64_t kMaxImageBytes = 512LL * 1024 * 1024;

RelaunchResult Fail(RelaunchError error, const char* what) {
  WriteLog("Relaunch failed: %s (error %lu), nothing started\n", what, ::GetLastError());
  return {error, {}};
}

bool ReadAll(HANDLE file, std::vector<char>* bytes) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart > kMaxImageBytes) return false;
  bytes->resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes->size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes->size() - done, 1u << 20));
    DWORD read = 0;
    if (!::ReadFile(file, bytes->data() + done, chunk, &read, nullptr) || read == 0) return false;
    done += read;
  }
  return true;
}

bool WriteAll(HANDLE file, const std::vector<char>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

bool IsPlainEntry(HANDLE handle, bool directory) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
  return ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == directory;
}

// Removes whatever is at `path`: a link itself (never what it points to), a
// file even when read-only, a folder with its content.
bool RemoveWithoutFollowing(const std::wstring& path) { return DeleteTreeNoFollow(path); }

// Creates `folder` (it must not exist) with kRelaunchFolderSddl and returns a
// handle that keeps it from being renamed or deleted; empty on failure or
// when what was created is not a plain folder by the time it is opened.
unique_file CreateAdministratorsFolder(const std::wstring& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kRelaunchFolderSddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return {};
  }
  unique_local descriptorOwner(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  if (!::CreateDirectoryW(folder.c_str(), &attributes)) return {};
  unique_file handle(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle || !IsPlainEntry(handle.get(), true)) return {};
  return handle;
}

}  // namespace

std::wstring BuildRelaunchParameters(const std::wstring& ownPath, const std::vector<std::wstring>& arguments) {
  std::wstring parameters = L"/uninstall /file\"" + ownPath + L"\"";
  for (const std::wstring& argument : arguments) {
    if (argument == L"/uninstall") continue;
    parameters += L' ';
    parameters += argument;
  }
  return parameters;
}

bool StartElevatedHidden(const std::wstring& file, const std::wstring& parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!::ShellExecuteExW(&info)) return false;
  unique_handle child(info.hProcess);  // not waited for
  return true;
}

RelaunchResult RelaunchAsUninstaller(const std::wstring& ownPath, const std::wstring& tempFolder,
                                     const std::vector<std::wstring>& arguments, const ElevatedStarter& start) {
  std::vector<char> image;
  {
    unique_file self(::CreateFileW(ownPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!self || !ReadAll(self.get(), &image)) return Fail(RelaunchError::kOwnFileUnreadable, "own file unreadable");
  }
  std::wstring folder = tempFolder;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  folder += kRelaunchFolderName;
  if (!RemoveWithoutFollowing(folder)) return Fail(RelaunchError::kFolderNotCleared, "folder not cleared");
  unique_file folderHandle = CreateAdministratorsFolder(folder);
  if (!folderHandle) return Fail(RelaunchError::kFolderNotCreated, "folder not created");

  const std::wstring copy = folder + L"\\uninstall.exe";
  {
    unique_file out(::CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out || !WriteAll(out.get(), image)) {
      ::DeleteFileW(copy.c_str());
      return Fail(RelaunchError::kCopyNotWritten, "copy not written");
    }
  }
  // Held until the child has started: no writer, no rename, no delete.
  unique_file held(::CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  std::vector<char> written;
  if (!held || !IsPlainEntry(held.get(), false) || !ReadAll(held.get(), &written) || written != image) {
    return Fail(RelaunchError::kCopyMismatch, "copy is not the running image");
  }
  const std::wstring folderPath = FinalPathOf(folderHandle.get());
  if (folderPath.empty() || !SamePath(FinalPathOf(held.get()), folderPath + L"\\uninstall.exe")) {
    return Fail(RelaunchError::kCopyMismatch, "copy is not in the relaunch folder");
  }
  if (!start(copy, BuildRelaunchParameters(ownPath, arguments))) {
    return Fail(RelaunchError::kStartFailed, "copy not started");
  }
  return {RelaunchError::kNone, copy};
}

}  // namespace tavrix
