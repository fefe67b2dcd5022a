#include "app/log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "app/jfile.h"
#include "app/no_follow.h"

namespace tavrix {
namespace {

constexpr size_t kLogBufferSize = 13000;
constexpr char kSeparator[] = "\n\n----------------------------------------\n";
constexpr char kInitLine[] = "00:00:00 : Init Log OK.\n";

uint32_t SystemTick() { return ::GetTickCount(); }

// Appends `text` to the log file, line feeds written as CR LF as a text-mode
// stream would. The log lives in Documents, which the user can write: the
// file is opened without following a link, and a link there is not written.
void AppendToFile(const std::wstring& path, const std::string& text) {
  unique_file file = OpenForWriteNoFollow(path, WriteMode::kAppend);
  if (!file) return;
  std::string bytes;
  bytes.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  WriteAll(file.get(), bytes.data(), bytes.size());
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
  size_t slash = path_.find_last_of(L"\\/");
  // The log's folder lies in Documents (or where /log: says): a level of it
  // that is a link is not created through.
  if (slash != std::wstring::npos) CreateFolderNoFollow(path_.substr(0, slash + 1));
  AppendToFile(path_, std::string(kSeparator) + kInitLine);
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
    AppendToFile(path_, line);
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
