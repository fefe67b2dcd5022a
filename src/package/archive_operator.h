// The adapter between the unpack operation and the 7z engine: C7ZOperator
// forwards the engine's progress and error notifications to an
// UnpackCallback; ArchiveCommandRunner builds the engine's argument vectors
// and hands an in-memory or held payload to the engine as a stream (no
// temporary archive). Paths here are narrow ANSI texts, as the engine's
// command line is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "package/sevenzip_engine.h"

namespace tavrix {

// (event, value, extra) → ignored result. Events: 0 begin, 1 success,
// 2 failure (value 10001 or 10002), 4 cancelled (value 10010), 100 percent
// done, 101 engine error code.
// Called on the unpacking thread; may be empty (then nothing is called).
using UnpackCallback = std::function<int(int event, int value, int extra)>;

enum UnpackEvent : int {
  kUnpackBegin = 0,
  kUnpackSucceeded = 1,
  kUnpackFailed = 2,
  kUnpackStopped = 4,  // (3 is the dialog's own progress event)
  kUnpackPercent = 100,
  kUnpackEngineError = 101,
};

// kWriteFailed: a file or folder could not be created, replaced or written
// (kDiskFull: for lack of space); kFailed: any other failure, a damaged
// archive among them.
enum class ExtractOutcome { kDone, kFailed, kCancelled, kWriteFailed, kDiskFull };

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
  bool ExtractArchiveFile(const char* archive, const char* outputFolder, const char* password, std::string* errorText);
  // Extracts the archive held in `buffer` straight from memory. `removeTemp`
  // is kept for callers and has no effect: no temporary file is written.
  bool ExtractArchiveBuffer(const void* buffer, uint64_t size, const char* outputFolder, const char* password,
                            std::string* errorText, bool removeTemp);
  // Extracts from a held file region or a buffer, with the caller's cancel
  // token, journal and limits. Failure sets the error text and reports 263
  // as the other roads do; a cancelled run reports nothing. A run in which a
  // write failed ends as kWriteFailed or kDiskFull, whatever else went wrong.
  ExtractOutcome ExtractArchiveSource(const ArchiveSource& source, const char* outputFolder, std::string* errorText,
                                      const ExtractControl& control);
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
  std::function<std::string()> modulePath;  // default the running executable
};

class ArchiveCommandRunner {
 public:
  explicit ArchiveCommandRunner(I7zFileInfoCallback* sink, RunnerEnvironment environment = {});

  bool ExtractFile(const char* archive, const char* outputFolder, const char* password, std::string* errorText);
  bool ExtractBuffer(const void* buffer, uint64_t size, const char* outputFolder, const char* password,
                     std::string* errorText);
  ExtractOutcome ExtractSource(const ArchiveSource& source, const char* outputFolder, std::string* errorText,
                               const ExtractControl& control);
  // False when nothing was written (the engine refused or failed).
  bool Compress(const char* sourceFolder, const char* archive, const char* password);

  static bool FolderExists(const char* path);
  // Creates every prefix that ends before a separator ('/' or '\', mixed
  // too); paths end with one. False for paths over 260 characters.
  static bool CreateFolderChain(const std::string& path);
  // Mode 0 deletes files and folders, 1 files only, 2 empty folders only.
  // `path` ends with a slash. A junction or symbolic link is never entered:
  // modes 0 and 2 remove the link itself.
  static bool DeleteFolderFiles(const std::string& path, int mode);

 private:
  bool RunExtract(const char* archive, const char* outputFolder, const char* password);

  I7zFileInfoCallback* sink_;
  RunnerEnvironment env_;
};

}  // namespace tavrix
