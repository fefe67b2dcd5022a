#include "base/log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cwctype>
#include <memory>

#include "base/jfile.h"
#include "base/no_follow.h"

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

// Appends `text` to the log file, line feeds written as CR LF as a text-mode
// stream would. The log lives in Documents, which the user can write: the
// file is opened without following a link, and a link there is not written.
//
// Several processes append to one log (the uninstall command and its
// relaunched copy, the setup and the product's own step). An append-only
// handle is not enough under Wine: its write is the file's size read by
// fstat, then a pwrite at that offset, so two processes appending at once can
// both write at the same offset and one line overwrites the other (seen as a
// lost "Cmd Line :" line). The open and the write of each line are therefore
// serialised across processes by `crossProcess`, a named mutex of the log's
// path; a line whose turn does not come within kAppendLockWaitMs (a process
// that holds the mutex and hangs, or one that squats its name) is written
// anyway, and the run stops waiting for the mutex: such a process costs the
// run one wait, not one per line.
//
// The open walks the folders of the path without following links, and a level
// another process is creating, deleting or holding without sharing can fail
// it for a moment: a failed open is tried again a few times, so such a moment
// does not cost a line. A log whose open keeps failing (a link planted on its
// path) gets one round of tries, then `retryOpens` is cleared and later lines
// try once. False when the line was not written.
bool AppendToFile(const std::wstring& path, const std::string& text, unique_handle& crossProcess, bool& retryOpens) {
  std::string bytes;
  bytes.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  const DWORD wait = crossProcess ? ::WaitForSingleObject(crossProcess.get(), kAppendLockWaitMs) : WAIT_FAILED;
  const bool owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  if (wait == WAIT_TIMEOUT) crossProcess.reset();
  bool written = false;
  for (int attempt = 0; attempt < (retryOpens ? kAppendOpenAttempts : 1) && !written; ++attempt) {
    if (attempt > 0) ::Sleep(kAppendRetryMs);
    unique_file file = OpenForWriteNoFollow(path, WriteMode::kAppend);
    written = file && WriteAll(file.get(), bytes.data(), bytes.size());
  }  // closed before the next process may append
  if (owned) ::ReleaseMutex(crossProcess.get());
  retryOpens = written;
  return written;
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
  wchar_t mutexName[64];
  ::swprintf(mutexName, 64, L"Local\\TavrixLogAppend.%016llx", static_cast<unsigned long long>(hash));
  return unique_handle(::CreateMutexW(nullptr, FALSE, mutexName));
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
  path_ = path;
  startTick_ = ticks_ ? ticks_() : SystemTick();
  std::lock_guard<std::mutex> guard(writeLock_);
  appendLock_ = MakeAppendLock(path_);
  retryOpens_ = true;
  size_t slash = path_.find_last_of(L"\\/");
  // The log's folder lies in Documents (or where /log: says): a level of it
  // that is a link is not created through.
  if (slash != std::wstring::npos) CreateFolderNoFollow(path_.substr(0, slash + 1));
  AppendToFile(path_, std::string(kSeparator) + kInitLine, appendLock_, retryOpens_);
  return 1;
}

void ILog::SetObserver(LogObserver observer) { observer_ = observer; }

void ILog::WriteLine(const char* message) {
  if (!path_.empty()) {
    uint32_t now = ticks_ ? ticks_() : SystemTick();
    std::string stamp = LogTimestamp(now - startTick_);
    std::string line = stamp;
    line += message;
    line += '\n';
    std::lock_guard<std::mutex> guard(writeLock_);
    AppendToFile(path_, line, appendLock_, retryOpens_);
  }
  if (observer_) observer_(message);
}

ILog& GetLog() {
  static ILog* log = new ILog();  // lives until exit; nothing depends on its destruction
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
