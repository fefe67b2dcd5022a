#include "base/log.h"

#include <windows.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cwctype>
#include <memory>

#include "base/jfile.h"
#include "base/no_follow.h"
#include "portable/number_text.h"

namespace tavrix {
namespace {

constexpr size_t kLogBufferSize = 13000;
constexpr char kSeparator[] = "\n\n----------------------------------------\n";
constexpr char kInitLine[] = "00:00:00 : Init Log OK.\n";

uint32_t SystemTick() { return ::GetTickCount(); }

// How long a line waits for another process's append to the same log.
constexpr DWORD kAppendLockWaitMs = 2000;
// How often, and how far apart, a line's open is tried when it fails.
constexpr int kAppendOpenAttempts = 5;
constexpr DWORD kAppendRetryMs = 20;

// The line as it goes into the file: line feeds written as CR LF, as a
// text-mode stream would.
std::string FileBytes(const std::string& text) {
  std::string bytes;
  bytes.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

// The mutex every process appending to `path` shares: named after a hash
// of the full path, case ignored.
unique_handle MakeAppendLock(const std::wstring& path) {
  wchar_t full[2048] = {};
  const DWORD n = ::GetFullPathNameW(path.c_str(), 2048, full, nullptr);
  std::wstring name = (n > 0 && n < 2048) ? std::wstring(full, n) : path;
  for (wchar_t& c : name) c = static_cast<wchar_t>(::towupper(c));
  uint64_t hash = 1469598103934665603ULL;  // FNV-1a over the UTF-16 units
  for (wchar_t c : name) {
    hash ^= static_cast<uint16_t>(c);
    hash *= 1099511628211ULL;
  }
  const std::wstring mutexName = L"Local\\TavrixLogAppend." + WideHex(hash, 16);
  return unique_handle(::CreateMutexW(nullptr, FALSE, mutexName.c_str()));
}

}  // namespace

ILog::~ILog() = default;

std::string LogTimestamp(uint32_t elapsedMs) {
  uint32_t seconds = elapsedMs / 1000;
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u : ", seconds / 3600, (seconds / 60) % 60, seconds % 60);
  return std::string(stamp, 10);
}

void ILog::SetTickSource(TickSource ticks) { ticks_ = std::move(ticks); }

int ILog::SetPath(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(writeLock_);
  file_.reset();
  fileFinalPath_.clear();
  path_ = path;
  startTick_ = ticks_ ? ticks_() : SystemTick();
  appendLock_.reset();
  retryOpens_ = true;
  closedWindow_ = false;  // a new path ends a window the old one had open
  reopened_.notify_all();
  if (path_.empty()) return 1;
  appendLock_ = MakeAppendLock(path_);
  size_t slash = path_.find_last_of(L"\\/");
  // The log's folder lies in Documents (or where /log: says): a level of it
  // that is a link is not created through.
  if (slash != std::wstring::npos) CreateFolderNoFollow(path_.substr(0, slash + 1));
  AppendLocked(FileBytes(std::string(kSeparator) + kInitLine));
  return 1;
}

void ILog::SetObserver(LogObserver observer) { observer_ = observer; }

// Several processes append to one log (the uninstall command and its
// relaunched copy, the setup and the product's own step), each through a
// handle opened for appending only. Such a handle alone is not enough under
// Wine: its write is the file's size read by fstat, then a pwrite at that
// offset, so two processes appending at once can write at the same offset
// and one line overwrites the other (seen as a lost "Cmd Line :" line; two
// processes writing 20,000 lines each through such handles lost thousands).
// Each line's write is therefore serialised across processes by
// `appendLock_`, a named mutex of the log's path; a line whose turn does not
// come within kAppendLockWaitMs (a process that holds the mutex and hangs,
// or one that squats its name) is written anyway, and the run stops waiting
// for the mutex: such a process costs the run one wait, not one per line.
//
// The file is opened once and kept; the open walks the folders of the path
// without following links (OpenForWriteNoFollow), and a level another
// process is creating, deleting or holding without sharing can fail it for a
// moment: a failed open is tried again a few times, so such a moment does not
// cost a line. A log whose open keeps failing (a link planted on its path)
// gets one round of tries, then `retryOpens_` is cleared and later lines try
// once. Each line is one WriteFile on the kept handle, nothing is held back
// in the program, so what was written survives a crash of the process.
bool ILog::AppendLocked(const std::string& bytes) {
  const DWORD wait = appendLock_ ? ::WaitForSingleObject(appendLock_.get(), kAppendLockWaitMs) : WAIT_FAILED;
  const bool owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  if (wait == WAIT_TIMEOUT) appendLock_.reset();
  bool written = false;
  for (int attempt = 0; attempt < (retryOpens_ ? kAppendOpenAttempts : 1) && !written; ++attempt) {
    if (!file_) {
      if (attempt > 0) ::Sleep(kAppendRetryMs);
      file_ = OpenForWriteNoFollow(path_, WriteMode::kAppend);
      if (!file_) continue;
      fileFinalPath_ = FinalPathOf(file_.get());
    }
    DWORD done = 0;
    written = ::WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
              done == bytes.size();
    if (!written) {
      // A handle that no longer writes is opened again, unless part of the
      // line went out: writing it again would double that part.
      file_.reset();
      fileFinalPath_.clear();
      if (done > 0) break;
    }
  }
  if (owned) ::ReleaseMutex(appendLock_.get());
  retryOpens_ = written;
  return written;
}

void ILog::WriteLine(const char* message) {
  if (!path_.empty()) {
    uint32_t now = ticks_ ? ticks_() : SystemTick();
    std::string stamp = LogTimestamp(now - startTick_);
    std::string line = stamp;
    line += message;
    line += '\n';
    const std::string bytes = FileBytes(line);
    std::unique_lock<std::mutex> guard(writeLock_);
    // Inside the window Close opened the line waits for Reopen; still
    // closed after the wait, it is dropped rather than opening the file that
    // another process may be deleting.
    const bool open = reopened_.wait_for(guard, std::chrono::milliseconds(kClosedLineWaitMs),
                                         [this] { return !closedWindow_; });
    if (open) AppendLocked(bytes);
  }
  if (observer_) observer_(message);
}

void ILog::Close() {
  std::lock_guard<std::mutex> guard(writeLock_);
  file_.reset();
  fileFinalPath_.clear();
  closedWindow_ = true;
}

void ILog::Reopen() {
  {
    std::lock_guard<std::mutex> guard(writeLock_);
    closedWindow_ = false;
  }
  reopened_.notify_all();
}

void ILog::CloseIfWithin(const std::wstring& finalPath) {
  std::lock_guard<std::mutex> guard(writeLock_);
  if (!file_ || finalPath.empty()) return;
  std::wstring place = finalPath;
  if (place.back() == L'\\') place.pop_back();  // a drive root, "C:\"
  const bool within = fileFinalPath_.size() >= place.size() &&
                      SamePath(fileFinalPath_.substr(0, place.size()), place) &&
                      (fileFinalPath_.size() == place.size() || fileFinalPath_[place.size()] == L'\\');
  if (!within) return;
  file_.reset();
  fileFinalPath_.clear();
}

ILog& GetLog() {
  static ILog* log = [] {
    // A folder this process deletes lets go of the log first when it holds
    // it: an open file keeps its folder from being deleted.
    SetTreeDeletionListener([](const std::wstring& finalPath) { GetLog().CloseIfWithin(finalPath); });
    return new ILog();  // lives until exit; nothing depends on its destruction
  }();
  return *log;
}

void WriteLog(const char* format, ...) {
  auto buffer = std::make_unique<char[]>(kLogBufferSize);
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer.get(), kLogBufferSize, format, args);
  va_end(args);
  buffer[kLogBufferSize - 1] = '\0';
  GetLog().WriteLine(buffer.get());
}

}  // namespace tavrix
