// The process-wide text log. Every line is one open-append-close of the file
// so that what was written survives a crash; lines are stamped with the time
// elapsed since SetPath. Processes that append to the same log take turns
// (a named mutex of its path, see log.cpp): no line is lost or overwritten. The log lives in Documents, which a standard process
// of the user can write: the file is never reached through a link (a link,
// hard link or linked folder at its place leaves the line unwritten).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "base/handles.h"

namespace tavrix {

// Receives each message (without timestamp and line feed), whether or not the
// file could be written.
using LogObserver = int (*)(const char* text);

// Millisecond tick source; replaceable so tests can show elapsed time without sleeping.
using TickSource = std::function<uint32_t()>;

class ILog {
 public:
  virtual ~ILog();

  // Stores the path, takes the start tick, creates missing folders and writes
  // the separator and "Init Log OK." line. Returns 1 whether or not the file
  // could be written.
  int SetPath(const std::wstring& path);
  void SetObserver(LogObserver observer);
  // Formats the 10-character stamp and appends one line. Safe from any thread:
  // writers are serialised so no line is lost or interleaved.
  void WriteLine(const char* message);

  const std::wstring& path() const { return path_; }
  void SetTickSource(TickSource ticks);

 private:
  std::wstring path_;
  uint32_t startTick_ = 0;
  LogObserver observer_ = nullptr;
  TickSource ticks_;
  std::mutex writeLock_;
  unique_handle appendLock_;  // shared by every process appending to path_
  bool retryOpens_ = true;    // cleared while the file's open keeps failing
};

ILog& GetLog();

// printf-like; formats into a 13,000-byte buffer (longer text is cut).
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The 10 characters written before each message: "HH:MM:SS :".
std::string LogTimestamp(uint32_t elapsedMs);

}  // namespace tavrix
