// The process-wide text log. SetPath opens the file once and the log keeps
// it open for the run; every line is one write at the file's end, nothing is
// held back in the program, so what was written survives a crash. Lines are
// stamped with the time elapsed since SetPath. Processes that append to the
// same log take turns (a named mutex of its path, see log.cpp): no line is
// lost or overwritten. The log lives in Documents, which a standard process
// of the user can write: the file is never reached through a link (a link,
// hard link or linked folder at its place leaves the line unwritten), and a
// link put at its name once it is open does not lead the lines elsewhere.
#pragma once

#include <condition_variable>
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

  // Stores the path, takes the start tick, creates missing folders, opens
  // the file (closing one opened before) and writes the separator and "Init
  // Log OK." line. Returns 1 whether or not the file could be written. An
  // empty path: lines reach only the observer.
  int SetPath(const std::wstring& path);
  void SetObserver(LogObserver observer);
  // Formats the 10-character stamp and appends one line. Safe from any thread:
  // writers are serialised so no line is lost or interleaved.
  void WriteLine(const char* message);
  // Lets go of the file while another process may delete it or its folder
  // (the product's own step, the relaunched uninstall), and opens a window
  // that Reopen ends. A line written inside the window (by another thread)
  // waits for Reopen up to kClosedLineWaitMs and is written after it; when
  // the window is still open then, the line is dropped (the observer still
  // gets it). Nothing opens the file while the window lasts.
  void Close();
  // Ends the window Close opened (nothing when none is open): the waiting
  // lines and every later one are written as before Close, the next opening
  // the file again the same checked way; when its folder has gone meanwhile
  // the line is not written (a line never creates a folder, so a folder that
  // was deleted is not brought back by one).
  void Reopen();
  // Lets go of the file when it is `finalPath` or lies below it (a real
  // path, as FinalPathOf gives); opens no window: the next line opens the
  // file again, as after Reopen. The process-wide log lets go this way
  // before any folder tree this process deletes (SetTreeDeletionListener).
  void CloseIfWithin(const std::wstring& finalPath);

  const std::wstring& path() const { return path_; }
  // How long a line written between Close and Reopen waits for Reopen.
  static constexpr uint32_t kClosedLineWaitMs = 2000;
  void SetTickSource(TickSource ticks);

 private:
  std::wstring path_;
  uint32_t startTick_ = 0;
  LogObserver observer_ = nullptr;
  TickSource ticks_;
  // Writes `bytes` at the file's end, opening it first when it is not open;
  // false when the line was not written. Called with writeLock_ held.
  bool AppendLocked(const std::string& bytes);

  std::mutex writeLock_;
  unique_file file_;            // open for appending from the first line until Close
  std::wstring fileFinalPath_;  // the real path of file_
  unique_handle appendLock_;    // shared by every process appending to path_
  bool retryOpens_ = true;      // cleared while the file's open keeps failing
  bool closedWindow_ = false;   // between Close and Reopen
  std::condition_variable reopened_;
};

ILog& GetLog();

// printf-like; formats into a 13,000-byte buffer (longer text is cut).
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The 10 characters written before each message: "HH:MM:SS :".
std::string LogTimestamp(uint32_t elapsedMs);

}  // namespace tavrix
