// Thin file object over a C stream, used by the log, the relaunch copy and
// the package reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tavrix {

class JFile {
 public:
  static constexpr int kRead = 1;
  static constexpr int kWrite = 2;  // creates missing parent folders first
  static constexpr int kText = 0x100;
  static constexpr int kBinary = 0x200;  // text wins when both are given

  JFile() = default;
  ~JFile();
  JFile(const JFile&) = delete;
  JFile& operator=(const JFile&) = delete;

  // Mode text: "w" when writing, then "r" when reading, then "t" or "b";
  // "wrt" becomes "at" (append). 513 = "rb", 514 = "wb", 259 = "at".
  static std::wstring ModeFor(int flags);

  bool Open(const std::wstring& path, int flags);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  // −1 for a missing file opened without the write flag, else errno of the last open.
  int LastError() const { return error_; }

  // Each returns −1 when no file is open.
  int64_t Read(void* buffer, size_t size);
  int64_t Write(const void* buffer, size_t size);
  int64_t Seek(int64_t offset, int origin);
  int64_t Tell();
  int64_t Length();

 private:
  FILE* file_ = nullptr;
  int error_ = 0;
};

// Creates the folder of every prefix that ends before a backslash, then the
// whole path unless it ends with one. Existing folders and failures are
// ignored; returns 0 only for a path over 260 characters (nothing created).
int CreateDirectoryChain(const std::wstring& path);

// Reads at most `cap` bytes of a file into `bytes`: all of it when it is not
// larger, else its last `cap` bytes (the end of a log is what tells). False
// when it cannot be opened or read; `*wholeFile` (optional) says whether
// nothing was left out.
bool ReadFileTail(const std::wstring& path, size_t cap, std::string* bytes, bool* wholeFile = nullptr);

bool FileExists(const std::wstring& path);
bool PathExists(const std::wstring& path);

}  // namespace tavrix
