/*
 * Copies the running executable into a freshly made folder below the temporary folder, starts that
 * copy elevated as the uninstaller, and carries its exit code back through a small result file.
 * RelaunchAsUninstaller builds, checks and starts the copy; WaitForRelaunchedUninstall polls for
 * the result on the starting side. PublishRelaunchResult and RemoveUninstallerAfterParent work for
 * the copy, with the folder and file names as the shared meeting point. Publishing has to come
 * before the removal: the removal waits for the parent process to end, and a parent waiting for
 * the result ends its wait early only once the file is there.
 */
#include "app/relaunch.h"

#include <windows.h>

#include <sddl.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/no_follow.h"
#include "app/text_convert.h"
#include "base/handles.h"
#include "base/path_join.h"
#include "base/path_limit.h"

namespace tavrix {

// Also the mark by which IsRelaunchedCopy knows a copy, so creation and recognition must keep
// using the same name.
const wchar_t kRelaunchFolderName[] = L"{A61C40E9-7B3D-4QRS-9E2F-C804WXYZB17}";
// P shuts out rights inherited from the temporary folder, which the user controls; OICI hands
// these entries on to the files created inside, so the copy gets them too.
const wchar_t kRelaunchFolderSddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
const wchar_t kRelaunchResultName[] = L"uninstall.result";

namespace {

// The uninstaller is the setup stub: far below this.
constexpr int64_t kMaxImageBytes = 512LL * 1024 * 1024;

// The error code is read as an argument, before the file calls that logging makes can overwrite
// it.
RelaunchResult Fail(RelaunchError error, const char* what) {
  WriteLog("Relaunch failed: %s (error %lu), nothing started\n", what, ::GetLastError());
  return {error, {}, {}};
}

// Reads from the handle's current position, so it needs a freshly opened one. The size is taken
// once: a file that shrinks meanwhile gives a read of 0 bytes and fails instead of looping. An
// empty file succeeds with no bytes.
bool ReadAll(HANDLE file, std::vector<char>* bytes) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart > kMaxImageBytes) return false;
  bytes->resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes->size()) {
    // At most 1 MiB a turn: a file of 2.5 MiB takes reads of 1, 1 and 0.5 MiB if each is filled.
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
// file even when read-only, a folder with its content. The temporary folder
// comes from the user's environment: a link anywhere on the way refuses it.
bool RemoveWithoutFollowing(const std::wstring& path) {
  std::wstring why;
  const TreeDeletion done = DeleteTreeNoFollow(path, {}, &why);
  if (!why.empty()) WriteLog("Relaunch folder not cleared: %s", WideToUtf8(why).c_str());
  // Nothing there counts as success, since all the caller needs is a free name for
  // CreateDirectoryW.
  return done == TreeDeletion::kDeleted || done == TreeDeletion::kNothingThere;
}

// Creates `folder` (it must not exist) with kRelaunchFolderSddl and returns a
// handle that keeps it from being renamed or deleted; empty on failure or
// when what was created is not a plain folder by the time it is opened.
unique_file CreateAdministratorsFolder(const std::wstring& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kRelaunchFolderSddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return {};
  }
  // The descriptor is allocated by the conversion and must outlive CreateDirectoryW, which reads
  // it through the attributes.
  unique_local descriptorOwner(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // Fails on an existing name, so a folder somebody else made there, with their rights on it, is
  // never taken over.
  if (!::CreateDirectoryW(folder.c_str(), &attributes)) return {};
  // Leaving out FILE_SHARE_DELETE is what blocks a rename or delete while the handle is open; the
  // reparse flag opens a link as itself, so that the check below can see it.
  unique_file handle(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle || !IsPlainEntry(handle.get(), true)) return {};
  return handle;
}

// The exit code in the result file, when it is there and whole.
bool ReadPublishedResult(const std::wstring& file, int* exitCode) {
  unique_file in(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!in) return false;
  // One byte more than is read stays zero, so strtol always meets an end.
  char text[32] = {};
  DWORD read = 0;
  if (!::ReadFile(in.get(), text, sizeof text - 1, &read, nullptr) || read == 0) return false;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // The line feed marks a whole result: "12\n" gives 12, while "12" alone or text without a number
  // is refused.
  if (end == text || *end != '\n') return false;
  *exitCode = static_cast<int>(value);
  return true;
}

// The process that started this one, when it still runs `imagePath`.
unique_handle OpenParentRunning(const std::wstring& imagePath) {
  unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return {};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parentId = 0;
  // Runs over the whole snapshot to find this process's own entry, which holds the parent's
  // number.
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == ::GetCurrentProcessId()) parentId = entry.th32ParentProcessID;
  }
  if (parentId == 0) return {};
  unique_handle parent(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId));
  if (!parent) return {};
  // A process number is reused once its process has ended: the one found
  // must be running the uninstaller that started this copy.
  wchar_t image[kMaxPathChars * 2] = {};
  DWORD length = kMaxPathChars * 2;
  if (!::QueryFullProcessImageNameW(parent.get(), 0, image, &length)) return {};
  if (!SamePath(ResolvePath(image), ResolvePath(imagePath))) return {};
  return parent;
}

}  // namespace

int WaitForRelaunchedUninstall(const RelaunchResult& relaunch) {
  const std::wstring resultFile = ParentFolderOf(relaunch.copyPath) + L"\\" + kRelaunchResultName;
  int exitCode = 1;
  for (;;) {
    // Taken before the file is read: a copy that publishes and ends between the two steps still
    // has its result found. A failed wait also counts as ended, which keeps the loop from running
    // forever.
    const bool ended = ::WaitForSingleObject(relaunch.process.get(), 100) != WAIT_TIMEOUT;
    if (ReadPublishedResult(resultFile, &exitCode)) break;
    if (ended) {
      // Used when the process ended without a readable result; 1 remains if its exit code cannot
      // be had either.
      DWORD code = 1;
      ::GetExitCodeProcess(relaunch.process.get(), &code);
      exitCode = static_cast<int>(code);
      break;
    }
  }
  WriteLog("Relaunched uninstall ended : %d", exitCode);
  return exitCode;
}

// Goes by the name of the containing folder alone, case ignored, not by where that folder lies.
bool IsRelaunchedCopy(const std::wstring& modulePath) {
  return ::lstrcmpiW(LastPathPart(ParentFolderOf(modulePath)).c_str(), kRelaunchFolderName) == 0;
}

void PublishRelaunchResult(const std::wstring& modulePath, int exitCode) {
  const std::wstring folder = ParentFolderOf(modulePath);
  // Written under a second name and then renamed, so the polling reader never meets a half-written
  // result. The inner block closes the file first, because the reader's open does not share
  // writing.
  const std::wstring temporary = folder + L"\\uninstall.result.new";
  const std::string text = std::to_string(exitCode) + "\n";
  {
    unique_file out = OpenForWriteNoFollow(temporary, WriteMode::kReplace);
    if (!out || !WriteAll(out.get(), text.data(), text.size())) {
      WriteLog("Uninstall result not published (error %lu)", ::GetLastError());
      return;
    }
  }
  if (!::MoveFileExW(temporary.c_str(), (folder + L"\\" + kRelaunchResultName).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    WriteLog("Uninstall result not published (error %lu)", ::GetLastError());
  }
}

// Without a matching parent the deletions start at once, and a time-out is logged but does not
// stop them. At the end the result file and the copy are queued for the restart before their
// folder, which can go only when empty.
void RemoveUninstallerAfterParent(const std::wstring& modulePath, const std::wstring& uninstallerPath, DWORD waitMs) {
  if (unique_handle parent = OpenParentRunning(uninstallerPath)) {
    if (::WaitForSingleObject(parent.get(), waitMs) == WAIT_TIMEOUT) {
      WriteLog("The uninstaller that started this copy still runs: its file stays");
    }
  }
  const std::wstring folder = ParentFolderOf(uninstallerPath);
  for (const wchar_t* name : {L"uninstall.exe", L"uninstall.exe.bin"}) DeleteFileNoFollow(folder + L"\\" + name);
  ::RemoveDirectoryW(folder.c_str());  // only when nothing else is in it
  // A running program cannot delete its own file: the system does at the next restart.
  ::MoveFileExW((ParentFolderOf(modulePath) + L"\\" + kRelaunchResultName).c_str(), nullptr,
                MOVEFILE_DELAY_UNTIL_REBOOT);
  ::MoveFileExW(modulePath.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  ::MoveFileExW(ParentFolderOf(modulePath).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

std::wstring BuildRelaunchParameters(const std::wstring& ownPath, const std::vector<std::wstring>& arguments) {
  std::wstring parameters = L"/uninstall /file\"" + ownPath + L"\"";
  for (const std::wstring& argument : arguments) {
    if (argument == L"/uninstall") continue;
    parameters += L' ';
    parameters += argument;
  }
  return parameters;
}

unique_handle StartElevatedHidden(const std::wstring& file, const std::wstring& parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Asks for the process handle, which the returned owner then closes; without it there would be
  // nothing to wait on.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!::ShellExecuteExW(&info)) return {};
  return unique_handle(info.hProcess);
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
  // Stays open until this function returns, so the folder keeps its place while the copy is
  // written, checked and started.
  unique_file folderHandle = CreateAdministratorsFolder(folder);
  if (!folderHandle) return Fail(RelaunchError::kFolderNotCreated, "folder not created");

  const std::wstring copy = folder + L"\\uninstall.exe";
  {
    // CREATE_NEW refuses a name already taken, and sharing nothing keeps others out during the
    // write. The block must close this handle before the next open, which does not share writing.
    unique_file out(::CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out || !WriteAll(out.get(), image)) {
      ::DeleteFileW(copy.c_str());
      return Fail(RelaunchError::kCopyNotWritten, "copy not written");
    }
  }
  // Held until the child has started: no writer, no rename, no delete.
  unique_file held(::CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // Between closing the writer and opening the held handle the file was unguarded, so its bytes
  // are read again through the held handle and compared with the image in memory.
  std::vector<char> written;
  if (!held || !IsPlainEntry(held.get(), false) || !ReadAll(held.get(), &written) || written != image) {
    return Fail(RelaunchError::kCopyMismatch, "copy is not the running image");
  }
  // Compares the real paths of the two open handles, not the path text, so a link on the way to
  // the copy shows up as a difference.
  const std::wstring folderPath = FinalPathOf(folderHandle.get());
  if (folderPath.empty() || !SamePath(FinalPathOf(held.get()), folderPath + L"\\uninstall.exe")) {
    return Fail(RelaunchError::kCopyMismatch, "copy is not in the relaunch folder");
  }
  // Both handles are still open here, so what gets started is the file that was just compared.
  unique_handle child = start(copy, BuildRelaunchParameters(ownPath, arguments));
  if (!child) return Fail(RelaunchError::kStartFailed, "copy not started");
  return {RelaunchError::kNone, copy, std::move(child)};
}

}  // namespace tavrix
