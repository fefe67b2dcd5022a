// The adapter between the unpack operation and the 7z engine: C7ZOperator
// forwards the engine's progress and error notifications to an
// UnpackCallback; ArchiveCommandRunner builds the engine's argument vectors
// and manages the temporary archive of an in-memory payload. All paths here
// are narrow ANSI texts, as the engine's command line is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tavrix {

// (event, value, extra) → ignored result. Events: 0 begin, 1 success,
// 2 failure (value 10001 or 10002), 100 percent done, 101 engine error code.
// Called on the unpacking thread; may be empty (then nothing is called).
using UnpackCallback = std::function<int(int event, int value, int extra)>;

enum UnpackEvent : int {
  kUnpackBegin = 0,
  kUnpackSucceeded = 1,
  kUnpackFailed = 2,
  kUnpackPercent = 100,
  kUnpackEngineError = 101,
};

class I7zFileInfoCallback {
 public:
  virtual ~I7zFileInfoCallback() = default;
  virtual void OnProgress(uint32_t value, uint32_t high) = 0;
  virtual void OnError(int code) = 0;
};

class C7ZOperator : public I7zFileInfoCallback {
 public:
  C7ZOperator() = default;
  ~C7ZOperator() override = default;

  void SetCallback(const UnpackCallback& callback) { callback_ = callback; }

  // Extracts `archive` into `outputFolder`. False for a missing folder or
  // archive and when the engine ended with an error; each engine error also
  // arrives as OnError, and the adapter's own failure as OnError(263).
  bool ExtractArchiveFile(const char* archive, const char* outputFolder, const char* password,
                          std::string* errorText);
  // Writes the buffer to a temporary archive and extracts it; with
  // `removeTemp` the temporary folder is deleted after a successful run.
  bool ExtractArchiveBuffer(const void* buffer, uint64_t size, const char* outputFolder, const char* password,
                            std::string* errorText, bool removeTemp);
  bool CompressFolder(const char* sourceFolder, const char* archive, const char* password);

  // Writes "now pos is %d \n" to the debugger, then sends (100, value, 0).
  void OnProgress(uint32_t value, uint32_t high) override;
  // Writes "\n!!! Error is %d \n" to the debugger, keeps the code, sends (101, code, 0).
  void OnError(int code) override;

  int lastError() const { return lastError_; }

 private:
  int lastError_ = 0;
  UnpackCallback callback_;
};

// What the runner takes from the system; tests replace single members.
struct RunnerEnvironment {
  std::function<uint32_t()> tickCount;        // default GetTickCount
  std::function<std::string()> tempFolder;    // default GetTempPathA (with its trailing separator)
  std::function<std::string()> modulePath;    // default the running executable
};

class ArchiveCommandRunner {
 public:
  explicit ArchiveCommandRunner(I7zFileInfoCallback* sink, RunnerEnvironment environment = {});

  bool ExtractFile(const char* archive, const char* outputFolder, const char* password, std::string* errorText);
  bool ExtractBuffer(const void* buffer, uint64_t size, const char* outputFolder, const char* password,
                     std::string* errorText, bool removeTemp);
  bool Compress(const char* sourceFolder, const char* archive, const char* password);

  // "<temp with slashes><tick %x>/", created; waits for a fresh tick while a
  // folder of that name exists, so an existing folder is never reused.
  std::string MakeUniqueTempFolder();
  static bool FolderExists(const char* path);
  // Creates every prefix that ends before a separator; paths end with one.
  // False for paths over 260 characters.
  static bool CreateFolderChain(const std::string& path);
  // Mode 0 deletes files and folders, 1 files only, 2 empty folders only.
  // `path` ends with a slash. A junction or symbolic link is never entered:
  // modes 0 and 2 remove the link itself.
  static bool DeleteFolderFiles(const std::string& path, int mode);
  static bool WriteBufferToFile(const std::string& path, const void* buffer, uint64_t size);

  // The last temporary folder this runner made ("" before any), for callers
  // that must clean up after a buffer extraction.
  const std::string& tempFolder() const { return tempFolder_; }

 private:
  bool RunExtract(const char* archive, const char* outputFolder, const char* password);

  I7zFileInfoCallback* sink_;
  RunnerEnvironment env_;
  std::string tempFolder_;
};

}  // namespace tavrix
