// The progress text that a parent program reads while the setup runs: the
// parent creates a named file mapping and passes its name with
// "/output_progress"; the setup only opens it and writes "pos:N" (N in
// thousandths) at its start after every progress change.
#pragma once

#include <windows.h>

#include <cstddef>
#include <mutex>
#include <string>

#include "base/handles.h"

namespace tavrix {

class ProgressSharedMemory {
 public:
  // Opens the existing mapping and maps all of it, logging the name, the
  // failing step with its error code, and the outcome. Never creates a mapping. Returns false (the run goes on
  // without it) when the mapping cannot be opened or mapped.
  bool Open(const std::wstring& name);
  bool IsOpen() const { return view_.valid(); }
  // The system error code of the last failed Open.
  DWORD LastError() const { return lastError_; }
  // Bytes that may be written: the view's committed region, cut to the
  // section's own size where the system reports it. A view that cannot be
  // written fails Open.
  size_t Capacity() const { return capacity_; }
  // Writes "pos:" and the decimal position with its terminating zero; a text
  // that would not fit the mapping is not written at all. Any thread.
  void WritePosition(int position);
  // Unmaps the view and closes the mapping.
  void Close();

  // The text written for a position.
  static std::string PositionText(int position);
  // Copies the text and its terminating zero when both fit in `capacity`
  // bytes; otherwise writes nothing. Returns the bytes written.
  static size_t WriteBounded(void* destination, size_t capacity, const std::string& text);

 private:
  bool Map(const std::wstring& name);

  unique_handle mapping_;
  unique_view view_;
  size_t capacity_ = 0;
  DWORD lastError_ = 0;
  std::mutex writeLock_;
};

}  // namespace tavrix
