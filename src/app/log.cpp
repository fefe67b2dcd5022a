#include "app/log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "app/jfile.h"

namespace tavrix {
namespace {

constexpr size_t kLogBufferSize = 13000;
constexpr char kSeparator[] = "\n\n----------------------------------------\n";
constexpr char kInitLine[] = "00:00:00 : Init Log OK.\n";

uint32_t SystemTick() { return ::GetTickCount(); }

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
  JFile file;
  if (file.Open(path_, JFile::kWrite | JFile::kRead | JFile::kText)) {
    file.Write(kSeparator, sizeof kSeparator - 1);
    file.Write(kInitLine, sizeof kInitLine - 1);
  }
  return 1;
}

void ILog::SetObserver(LogObserver observer) { observer_ = observer; }

void ILog::WriteLine(const char* message) {
  if (!path_.empty()) {
    uint32_t now = ticks_ ? ticks_() : SystemTick();
    std::string stamp = LogTimestamp(now - startTick_);
    std::lock_guard<std::mutex> guard(writeLock_);
    JFile file;
    if (file.Open(path_, JFile::kWrite | JFile::kRead | JFile::kText)) {
      std::string line = stamp;
      line += message;
      line += '\n';
      file.Write(line.data(), line.size());
    }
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
