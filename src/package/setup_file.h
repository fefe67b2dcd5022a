// The setup file held open for the whole install: opened once, denying
// writers and deleters, so the payload and the uninstaller region read later
// are the bytes that were checked, not a file swapped in by path.
#pragma once

#include <windows.h>

#include <cstdint>

#include "base/handles.h"

namespace tavrix {

class SetupFile {
 public:
  // Opens `path` for reading; other openers may only read. False (and
  // lastError() set: -1 for a missing file, else the system's code) when
  // the file cannot be opened or its length read.
  bool Open(const wchar_t* path);
  bool IsOpen() const { return file_.valid(); }
  // True when the held file is the executable this process runs from (same
  // volume and file id): the package read is the one that was started.
  bool IsRunningImage() const;

  // Reads exactly `size` bytes at `offset` (positional: safe from several
  // threads at once). False on a short read or an error.
  bool ReadAt(uint64_t offset, void* buffer, size_t size) const;

  HANDLE handle() const { return file_.get(); }
  uint64_t length() const { return length_; }
  int lastError() const { return lastError_; }

 private:
  unique_file file_;
  uint64_t length_ = 0;
  int lastError_ = 0;
};

// Opens the setup file this process was started from and checks it is the
// running image; the install holds it until it ends. False when either fails.
bool OpenRunningSetupFile(const wchar_t* path, SetupFile& file);

}  // namespace tavrix
