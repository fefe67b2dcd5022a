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
  // True when the held file is the executable this process runs from, as the
  // system that mapped it answers (no path involved): the package read is
  // the one that was started, even if the file was renamed and another put
  // at its name.
  bool IsRunningImage() const;

  // Reads exactly `size` bytes at `offset` (positional: safe from several
  // threads at once). False on a short read or an error.
  bool ReadAt(uint64_t offset, void* buffer, size_t size) const;

  HANDLE handle() const { return file_.get(); }
  uint64_t length() const { return length_; }
  int lastError() const { return lastError_; }
  // Lets the held file go and records why.
  void Refuse(int error) {
    file_.reset();
    length_ = 0;
    lastError_ = error;
  }

 private:
  unique_file file_;
  uint64_t length_ = 0;
  int lastError_ = 0;
};

// Opens the setup file this process was started from and checks it is the
// running image; when `path` now names another file, the image's present
// name as the system tracks it is tried (Windows follows a rename; Wine
// keeps the old name). The install holds it until it ends. False when no
// file proves to be the running image.
bool OpenRunningSetupFile(const wchar_t* path, SetupFile& file);

// True when the running executable carries an Authenticode signature: its
// security directory entry, read from the headers the system mapped (not
// from the file, which anyone may have swapped), is not empty.
bool RunningImageIsSigned();

// The install's setup file: the running image, or the other setup file
// "/file" names (the payload is read from that file). A path naming the
// running setup holds only the running image (OpenRunningSetupFile): a file
// planted at its name after the start is refused, never installed. Either is held
// as OpenRunningSetupFile holds it (no writer, no rename, no delete) and
// goes through the same package checks when it is read. A signed setup
// holds a file only when the signer rule holds (setup_signer.h): a valid
// signature, made by the running setup's own signer. False, with
// lastError() set (a refused file: ERROR_ACCESS_DENIED), otherwise.
bool OpenSetupFileToInstall(const wchar_t* path, SetupFile& file);

}  // namespace tavrix
