#include "entry/relaunch.h"

#include <windows.h>

#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "base/handles.h"
#include "base/log.h"
#include "base/no_follow.h"
#include "base/path_join.h"
#include "base/path_limit.h"
#include "base/text_convert.h"
#include "entry/single_run.h"
#include "portable/number_text.h"

namespace tavrix {

const wchar_t kRelaunchFolderName[] = L"{A61C40E9-7B3D-4QRS-9E2F-C804WXYZB17}";
const wchar_t kRelaunchFolderSddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
const wchar_t kRelaunchHandlesSwitch[] = L"/relaunch_handles:";

namespace {

// The uninstaller is the setup stub: far below this.
constexpr int64_t kMaxImageBytes = 512LL * 1024 * 1024;
// The header copy is one package header (4096 bytes).
constexpr int64_t kMaxHeaderCopyBytes = 64 * 1024;

RelaunchResult Fail(RelaunchError error, const char* what) {
  WriteLog("Relaunch failed: %s (error %lu), nothing started\n", what, ::GetLastError());
  RelaunchResult result;
  result.error = error;
  return result;
}

bool ReadAll(HANDLE file, std::vector<char>* bytes, int64_t maxBytes = kMaxImageBytes) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart > maxBytes) return false;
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
// file even when read-only, a folder with its content. The temporary folder
// comes from the user's environment: a link anywhere on the way refuses it.
bool RemoveWithoutFollowing(const std::wstring& path) {
  std::wstring why;
  const TreeDeletion done = DeleteTreeNoFollow(path, {}, &why);
  if (!why.empty()) WriteLog("Relaunch folder not cleared: %s", WideToUtf8(why).c_str());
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
  unique_local descriptorOwner(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  if (!::CreateDirectoryW(folder.c_str(), &attributes)) return {};
  unique_file handle(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle || !IsPlainEntry(handle.get(), true)) return {};
  return handle;
}

// Copies the installed uninstaller's header copy (the product's identity)
// beside the relaunched copy, created exclusively in the relaunch folder: the
// uninstall reads it there, never from the program folder it deletes. A
// header copy that is missing (a run an earlier version ended after deleting
// it) or is a link is not copied; the uninstall then finds the product by its
// entry.
void CopyHeaderBeside(const std::wstring& from, const std::wstring& to) {
  std::vector<char> bytes;
  {
    unique_file source = OpenForReadNoFollow(from);
    if (!source) {
      WriteLog("Header copy not taken along (%s): missing, a link or unreadable", WideToUtf8(from).c_str());
      return;
    }
    if (!ReadAll(source.get(), &bytes, kMaxHeaderCopyBytes)) {
      WriteLog("Header copy not taken along (%s): too large or unreadable", WideToUtf8(from).c_str());
      return;
    }
  }
  unique_file out(::CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out || !WriteAll(out.get(), bytes)) {
    const DWORD error = ::GetLastError();
    if (out) {
      out.reset();
      ::DeleteFileW(to.c_str());
    }
    WriteLog("Header copy not written beside the relaunched copy (error %lu)", error);
  }
}

// Handle values travel as lower-case hex, joined by '-', and are read back by
// hand: the wide scanf engine would cost the stub about 15 KB.
std::wstring HandleText(HANDLE handle) {
  return WideHex(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
}

int HexDigitValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads "<hex>-<hex>-<hex>" (as RelaunchAsUninstaller writes it) into three
// numbers of at most 16 digits each; anything else is no hand-over.
bool ReadHandleTriple(const std::wstring& text, unsigned long long (&values)[3]) {
  size_t at = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0 && (at >= text.size() || text[at++] != L'-')) return false;
    const size_t first = at;
    unsigned long long value = 0;
    for (; at < text.size(); ++at) {
      const int digit = HexDigitValue(text[at]);
      if (digit < 0) break;
      if (at - first == 16) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    if (at == first) return false;
    values[i] = value;
  }
  return at == text.size();
}

// An inheritable duplicate of `source` (a handle of this process).
unique_handle InheritableCopy(HANDLE source, DWORD access, DWORD options) {
  HANDLE copy = nullptr;
  if (!source ||
      !::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &copy, access, TRUE, options)) {
    return {};
  }
  return unique_handle(copy);
}

using NtQueryObjectFn = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);

// The kernel object name of `handle` ("\BaseNamedObjects\..."), empty when
// the system does not say.
std::wstring ObjectNameOf(HANDLE handle) {
  static const auto query = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<NtQueryObjectFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryObject")))
                 : nullptr;
  }();
  if (!query) return {};
  std::vector<ULONGLONG> buffer(1024);
  ULONG needed = 0;
  // ObjectNameInformation = 1
  if (query(handle, static_cast<OBJECT_INFORMATION_CLASS>(1), buffer.data(),
            static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG)), &needed) < 0) {
    return {};
  }
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  return name->Buffer ? std::wstring(name->Buffer, name->Length / sizeof(wchar_t)) : std::wstring();
}

// A handle value this process holds, made non-inheritable; empty when it is
// no handle here.
unique_handle TakeInherited(unsigned long long value) {
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
  DWORD flags = 0;
  if (value == 0 || !::GetHandleInformation(handle, &flags)) return {};
  ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  return unique_handle(handle);
}

}  // namespace

int WaitForRelaunchedUninstall(const RelaunchResult& relaunch) {
  // The copy deletes folders this process's log may lie in (the data
  // folders, the program folder): the log lets go of its file while the copy
  // works (until the copy has answered). Lines after that open it again, or
  // are not written when its folder has gone.
  GetLog().Close();
  // The pipe answers with the code the copy wrote, or with its end when the
  // copy (every holder of the write end) has gone without writing one.
  std::string text;
  char buffer[32];
  DWORD read = 0;
  while (text.find('\n') == std::string::npos && text.size() < 64 &&
         ::ReadFile(relaunch.resultPipe.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    text.append(buffer, read);
  }
  GetLog().Reopen();
  int exitCode = kExitUninstallFailed;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (!text.empty() && end != text.c_str() && *end == '\n') {
    exitCode = static_cast<int>(value);
  } else {
    // The copy was ended (killed, crashed) before its work was done: what it
    // did is unknown, but it keeps the entry and the uninstaller until the
    // end, so the same command can finish it. Its own exit code says nothing
    // about the uninstall.
    ::WaitForSingleObject(relaunch.process.get(), INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(relaunch.process.get(), &code);
    WriteLog("The relaunched uninstall ended without publishing its result");
    WriteLog("Relaunched copy's process exit code : %lu", code);
  }
  WriteLog("Relaunched uninstall ended : %d", exitCode);
  return exitCode;
}

bool IsRelaunchedCopy(const std::wstring& modulePath) {
  return ::lstrcmpiW(LastPathPart(ParentFolderOf(modulePath)).c_str(), kRelaunchFolderName) == 0;
}

InheritedHandoff AdoptRelaunchHandoff(const std::wstring& value, const std::wstring& productName) {
  InheritedHandoff handoff;
  unsigned long long numbers[3] = {};
  if (!ReadHandleTriple(value, numbers)) return handoff;
  const unsigned long long lock = numbers[0], pipe = numbers[1], parent = numbers[2];
  handoff.lock = TakeInherited(lock);
  // The lock's object carries one of the lock's names ("Global\" is the
  // session-wide "\BaseNamedObjects\" directory).
  const std::wstring objectName = handoff.lock ? ObjectNameOf(handoff.lock.get()) : std::wstring();
  if (handoff.lock && !objectName.empty() && !IsSingleRunLockObject(objectName, productName)) {
    WriteLog("Relaunch hand-over: the lock handle is not the run's lock");
    handoff.lock.release();  // not ours to close: the value may name any handle of this process
  }
  handoff.resultPipe = TakeInherited(pipe);
  if (handoff.resultPipe && ::GetFileType(handoff.resultPipe.get()) != FILE_TYPE_PIPE) handoff.resultPipe.release();
  handoff.parent = TakeInherited(parent);
  if (handoff.parent && ::GetProcessId(handoff.parent.get()) == 0) handoff.parent.release();
  return handoff;
}

void PublishRelaunchResult(unique_handle resultPipe, int exitCode) {
  if (!resultPipe) return;
  const std::string text = std::to_string(exitCode) + "\n";
  if (!WriteAll(resultPipe.get(), text.data(), text.size())) {
    WriteLog("Uninstall result not published (error %lu)", ::GetLastError());
  }
}

void RemoveUninstallerAfterParent(const std::wstring& modulePath, const std::wstring& uninstallerPath, HANDLE parent,
                                  DWORD waitMs) {
  if (parent && ::WaitForSingleObject(parent, waitMs) == WAIT_TIMEOUT) {
    WriteLog("The uninstaller that started this copy still runs: its file stays");
  }
  const std::wstring folder = ParentFolderOf(uninstallerPath);
  // The header copy goes after the uninstaller: a folder left holding
  // uninstall.exe always holds its .bin too.
  if (DeleteFileNoFollow(folder + L"\\uninstall.exe")) DeleteFileNoFollow(folder + L"\\uninstall.exe.bin");
  ::RemoveDirectoryW(folder.c_str());  // only when nothing else is in it
  DeleteFileNoFollow(modulePath + L".bin");
  // A running program cannot delete its own file, and a delete the system
  // performs at the next restart would go by a path in the user's temporary
  // folder, which the user can point elsewhere meanwhile: the next run of
  // the setup removes the copy and its folder (RemoveLeftoverRelaunchFolder).
}

bool RemoveLeftoverRelaunchFolder(const std::wstring& modulePath, const std::wstring& tempFolder) {
  if (IsRelaunchedCopy(modulePath) || tempFolder.empty()) return false;
  std::wstring folder = tempFolder;
  if (folder.back() != L'\\') folder += L'\\';
  folder += kRelaunchFolderName;
  // The copy that ran from there may still be going away (its lock handle
  // closes before its program file is let go): a short, bounded wait.
  constexpr int kTries = 10;
  constexpr DWORD kPauseMs = 100;
  TreeDeletion done = TreeDeletion::kLeft;
  std::wstring why;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (attempt > 0) ::Sleep(kPauseMs);
    why.clear();
    done = DeleteTreeNoFollow(folder, {}, &why);
    if (done != TreeDeletion::kLeft) break;
  }
  if (done == TreeDeletion::kDeleted) WriteLog("Leftover relaunch folder removed");
  if (done == TreeDeletion::kDeleted || done == TreeDeletion::kNothingThere) return true;
  WriteLog("Leftover relaunch folder not removed (%s)%s%s", WideToUtf8(folder).c_str(), why.empty() ? "" : ": ",
           WideToUtf8(why).c_str());
  return false;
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

RelaunchResult RelaunchAsUninstaller(const std::wstring& ownPath, const std::wstring& tempFolder,
                                     const std::vector<std::wstring>& arguments, HANDLE lock,
                                     const CopyStarter& start) {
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
  CopyHeaderBeside(ownPath + L".bin", copy + L".bin");
  // What the copy inherits: the lock, the pipe's write end, this process.
  HANDLE pipeRead = nullptr, pipeWrite = nullptr;
  if (!::CreatePipe(&pipeRead, &pipeWrite, nullptr, 0)) return Fail(RelaunchError::kStartFailed, "no result pipe");
  unique_handle resultRead(pipeRead), resultWriteOwn(pipeWrite);
  unique_handle lockCopy = InheritableCopy(lock, 0, DUPLICATE_SAME_ACCESS);
  unique_handle resultWrite = InheritableCopy(pipeWrite, 0, DUPLICATE_SAME_ACCESS);
  unique_handle self = InheritableCopy(::GetCurrentProcess(), SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, 0);
  resultWriteOwn.reset();
  if (!lockCopy || !resultWrite || !self) return Fail(RelaunchError::kStartFailed, "handles not made inheritable");
  const std::wstring parameters = BuildRelaunchParameters(ownPath, arguments) + L" " + kRelaunchHandlesSwitch +
                                  HandleText(lockCopy.get()) + L"-" + HandleText(resultWrite.get()) + L"-" +
                                  HandleText(self.get());
  unique_handle child = start(copy, parameters, {lockCopy.get(), resultWrite.get(), self.get()});
  if (!child) return Fail(RelaunchError::kStartFailed, "copy not started");
  // The parent's copies go: the copy's end of the pipe is then the only one.
  RelaunchResult result{RelaunchError::kNone, copy, std::move(child), std::move(resultRead)};
  return result;
}

}  // namespace tavrix
