/*
 * Turns extraction requests into calls to the 7z engine and its results into return values, error
 * texts and events. C7ZOperator makes a short-lived ArchiveCommandRunner for each request and
 * passes itself as the sink, so the engine's hooks come back to its OnProgress and OnError, which
 * log and call the UnpackCallback. An archive given by name goes through an argument vector, while
 * a buffer or held region goes through ExtractSource as a stream. The static folder helpers share
 * no state with the runner.
 */
#include "package/archive_operator.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/jfile.h"
#include "base/log.h"
#include "base/path_limit.h"
#include "base/text_convert.h"
#include "package/archive_arguments.h"
#include "package/link_removal.h"
#include "package/sevenzip_engine.h"

namespace tavrix {
namespace archive_arguments {

constexpr size_t kArgumentBufferSize = 1024;

// The void pointer must have been made from an I7zFileInfoCallback pointer, as sink_ is, because
// the cast back is unchecked. A null sink drops the notification.
void ErrorHook(void* context, int code) {
  if (context) static_cast<I7zFileInfoCallback*>(context)->OnError(code);
}

void PercentHook(void* context, uint32_t value, uint32_t high) {
  if (context) static_cast<I7zFileInfoCallback*>(context)->OnProgress(value, high);
}

// One argument entry, cut to its 1024-byte buffer as the engine's would be.
std::string Entry(const char* format, const std::string& text) {
  // At most 1023 characters and the closing NUL fit, and longer text is cut without an error. The
  // format must hold exactly one %s.
  char buffer[kArgumentBufferSize];
  std::snprintf(buffer, sizeof(buffer), format, text.c_str());
  return buffer;
}

bool Missing(const char* text) { return !text || !*text; }

}  // namespace archive_arguments

using namespace archive_arguments;

namespace {

std::string DefaultModulePath() {
  // The buffer is zeroed and one longer than the size passed, so the text stays terminated even
  // when the path is cut.
  char path[521] = {};
  ::GetModuleFileNameA(nullptr, path, 520);
  return path;
}

}  // namespace

// ---------------------------------------------------------------- C7ZOperator

bool C7ZOperator::ExtractArchiveFile(const char* archive, const char* outputFolder, const char* password,
                                     std::string* errorText) {
  ArchiveCommandRunner runner(this);
  return runner.ExtractFile(archive, outputFolder, password, errorText);
}

bool C7ZOperator::ExtractArchiveBuffer(const void* buffer, uint64_t size, const char* outputFolder,
                                       const char* password, std::string* errorText, bool removeTemp) {
  (void)removeTemp;
  ArchiveCommandRunner runner(this);
  return runner.ExtractBuffer(buffer, size, outputFolder, password, errorText);
}

ExtractOutcome C7ZOperator::ExtractArchiveSource(const ArchiveSource& source, const char* outputFolder,
                                                 std::string* errorText, const ExtractControl& control) {
  ArchiveCommandRunner runner(this);
  return runner.ExtractSource(source, outputFolder, errorText, control);
}

void C7ZOperator::OnProgress(uint32_t value, uint32_t) {
  char text[260];
  std::snprintf(text, sizeof(text), "now pos is %d \n", static_cast<int>(value));
  ::OutputDebugStringA(text);
  if (callback_) callback_(kUnpackPercent, static_cast<int>(value), 0);
}

void C7ZOperator::OnError(int code) {
  char text[260];
  std::snprintf(text, sizeof(text), "\n!!! Error is %d \n", code);
  ::OutputDebugStringA(text);
  // Holds the latest code only. After a failed extraction that is kAdapterFileError, since the
  // runner reports it once the engine has returned.
  lastError_ = code;
  if (callback_) callback_(kUnpackEngineError, code, 0);
}

// ---------------------------------------------------------------- runner

ArchiveCommandRunner::ArchiveCommandRunner(I7zFileInfoCallback* sink, RunnerEnvironment environment)
    : sink_(sink), env_(std::move(environment)) {
  // Calling an empty std::function throws, so the default is filled in here and later calls need
  // no check.
  if (!env_.modulePath) env_.modulePath = DefaultModulePath;
}

bool ArchiveCommandRunner::RunExtract(const char* archive, const char* outputFolder, const char* password) {
  std::vector<std::string> args;
  args.push_back(Entry("%s", env_.modulePath()));
  args.push_back("x");
  args.push_back(Entry("%s", archive));
  args.push_back(Entry("-o%s", outputFolder));
  if (!Missing(password)) args.push_back(Entry("-p%s", password));
  // The pointers are taken only after the last push_back, because a growing vector moves its
  // strings and would leave earlier pointers dangling. Both vectors outlive the engine call.
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  // An engine that ended with an error (nothing extractable, a damaged or
  // refused entry) fails the extraction: an install must not report success
  // with files missing.
  return RunExtractCommand(static_cast<int>(argv.size()), argv.data(), sink_, ErrorHook, PercentHook) == kExitOk;
}

bool ArchiveCommandRunner::ExtractFile(const char* archive, const char* outputFolder, const char* password,
                                       std::string* errorText) {
  // Missing arguments return before any event or error text, unlike the two failures below.
  if (Missing(outputFolder) || Missing(archive)) return false;
  if (FileExists(AnsiToWide(archive))) {
    if (RunExtract(archive, outputFolder, password)) return true;
    if (sink_) sink_->OnError(kAdapterFileError);
    if (errorText) *errorText = "Read 7z file error";
    return false;
  }
  if (sink_) sink_->OnError(kAdapterFileError);
  if (errorText) *errorText = std::string("File path not exists : ") + archive;
  return false;
}

bool ArchiveCommandRunner::ExtractBuffer(const void* buffer, uint64_t size, const char* outputFolder,
                                         const char* password, std::string* errorText) {
  if (!buffer || Missing(outputFolder)) return false;
  ArchiveSource source;
  source.data = static_cast<const uint8_t*>(buffer);
  source.size = size;
  ExtractControl control;
  control.hasPassword = !Missing(password);
  // Cancelled, disk-full and write failures all become false here; a caller that must tell them
  // apart uses ExtractSource.
  return ExtractSource(source, outputFolder, errorText, control) == ExtractOutcome::kDone;
}

ExtractOutcome ArchiveCommandRunner::ExtractSource(const ArchiveSource& source, const char* outputFolder,
                                                   std::string* errorText, const ExtractControl& control) {
  if (Missing(outputFolder) || (!source.data && !source.file)) return ExtractOutcome::kFailed;
  WriteLog("begin run Unzip!");
  unsigned long writeError = 0;
  // The caller's control is const and may carry no writeError slot, so a copy points at a local
  // one. The caller's slot is written only when a write really failed.
  ExtractControl withWriteError = control;
  withWriteError.writeError = &writeError;
  const int code = ExtractArchive(source, AnsiToWide(outputFolder), sink_, ErrorHook, PercentHook, withWriteError);
  if (writeError && control.writeError) *control.writeError = writeError;
  // Tested before the general failure branch, so that a cancelled run sends no OnError and leaves
  // errorText untouched.
  if (code == kExitUserStopped) {
    WriteLog("end run Unzip! (cancelled)");
    return ExtractOutcome::kCancelled;
  }
  if (code != kExitOk) {
    if (sink_) sink_->OnError(kAdapterFileError);
    // A failed write takes precedence over the archive message. With writeError 112 and
    // IsDiskFullError true, the text is "Disk full, error 112" and the outcome kDiskFull.
    if (writeError) {
      const bool full = IsDiskFullError(writeError);
      if (errorText) *errorText = (full ? "Disk full, error " : "Write file error ") + std::to_string(writeError);
      return full ? ExtractOutcome::kDiskFull : ExtractOutcome::kWriteFailed;
    }
    if (errorText) *errorText = "Read 7z file error";
    return ExtractOutcome::kFailed;
  }
  WriteLog("end run Unzip!");
  return ExtractOutcome::kDone;
}

bool ArchiveCommandRunner::FolderExists(const char* path) {
  if (!path) return false;
  std::string copy(path);
  if (copy.size() < 2) return false;
  if (copy.size() > kMaxPathChars) copy.resize(kMaxPathChars);
  // A bare "C:" means the current folder of that drive, so it becomes "C:/" to name the root. Any
  // other two-character path is refused.
  if (copy.size() == 2) {
    if (copy[1] != ':') return false;
    copy += '/';
  } else if (copy.back() == '/' || copy.back() == '\\') {
    copy.pop_back();
  }
  const DWORD attributes = ::GetFileAttributesW(AnsiToWide(copy).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ArchiveCommandRunner::CreateFolderChain(const std::string& path) {
  if (path.size() > kMaxPathChars) return false;
  bool result = false;
  for (size_t i = 0; i < path.size(); ++i) {
    // A separator at the very start is skipped, as the prefix before it would be empty.
    if ((path[i] != '/' && path[i] != '\\') || i == 0) continue;
    const std::wstring prefix = AnsiToWide(path.substr(0, i));
    // Only the last prefix decides the result. For "C:/a/b/" the calls are for "C:", "C:/a" and
    // "C:/a/b", and a refusal of the bare drive does no harm.
    result = ::CreateDirectoryW(prefix.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
  }
  return result;
}

bool ArchiveCommandRunner::DeleteFolderFiles(const std::string& path, int mode) {
  const std::wstring folder = AnsiToWide(path);
  // The name without its closing slash serves the link check and the removal, while `folder` keeps
  // the slash so that entry names can be appended directly.
  std::wstring self = folder;
  while (!self.empty() && (self.back() == L'/' || self.back() == L'\\')) self.pop_back();
  const DWORD selfAttributes = ::GetFileAttributesW(self.c_str());
  if (selfAttributes != INVALID_FILE_ATTRIBUTES && (selfAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return (mode == 0 || mode == 2) ? RemoveLinkItself(self) : true;  // never listed through
  WIN32_FIND_DATAW data;
  unique_find find(::FindFirstFileW((folder + L"*.*").c_str(), &data));
  if (!find) return false;
  bool result = true;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring full = folder + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A junction or directory link: never entered; removed as a link.
        if (mode == 0 || mode == 2) result = RemoveLinkItself(full);
        continue;
      }
      // The slash is added because the callee appends names to its path. In modes 0 and 2 the call
      // also removes the subfolder itself, which lets this folder become empty.
      result = DeleteFolderFiles(WideToAnsi(full) + "/", mode);
    } else if (mode == 0 || mode == 1) {
      ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      // DeleteFileW refuses read-only files, hence the attribute reset just before.
      result = ::DeleteFileW(full.c_str()) != FALSE;
    }
  } while (::FindNextFileW(find.get(), &data));
  // An open search handle would keep the folder from being removed, so it is closed first.
  find.reset();
  // RemoveDirectoryW fails on a folder that still holds anything. Mode 2 therefore spares folders
  // with files in them, and in mode 0 an entry left behind shows up as false.
  if (mode == 0 || mode == 2) result = ::RemoveDirectoryW(self.c_str()) != FALSE;
  return result;
}

}  // namespace tavrix
