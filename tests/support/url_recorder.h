// A stand-in browser for tests that open web pages. ScopedUrlRecorder points
// the prefix's http and https "open" handlers (the command of
// HKEY_CLASSES_ROOT\<scheme>\shell\open) at the recording program
// (url_recorder.exe, target tavrix_url_recorder, built into
// <build>/tests/support), which appends each command line it is started with
// to a record file. No page ever reaches a real browser or the network.
//
// The handlers are prefix-wide: tests that open pages take the ctest lock
// "desktop" (tavrix_test ... LOCKS desktop) and DEPEND on
// tavrix_url_recorder. The previous handlers are put back on destruction.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/test_env.h"

namespace tavrix::test {

// Wine path of the recording program.
std::wstring UrlRecorderPath();

class ScopedUrlRecorder {
 public:
  ScopedUrlRecorder();
  ~ScopedUrlRecorder();
  ScopedUrlRecorder(const ScopedUrlRecorder&) = delete;
  ScopedUrlRecorder& operator=(const ScopedUrlRecorder&) = delete;

  // False (with a test failure added) when the handlers could not be set.
  bool installed() const { return installed_; }
  const std::wstring& recordPath() const { return recordPath_; }

  // The command lines the recorder was started with, oldest first (UTF-8).
  std::vector<std::string> CommandLines() const;
  // The page of each start: the last argument of its command line.
  std::vector<std::string> Urls() const;
  // Waits until at least `count` starts are recorded.
  bool WaitForUrls(size_t count, DWORD timeoutMs = 20000) const;

 private:
  struct SavedHandler {
    std::wstring keyPath;
    bool existed = false;
    std::wstring value;
  };
  TempDir dir_{L"urls"};
  std::wstring recordPath_;
  std::vector<SavedHandler> saved_;
  bool installed_ = false;
};

}  // namespace tavrix::test
