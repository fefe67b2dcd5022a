// What the install and uninstall flows share: the platform services they
// reach (the system services plus unpacking, the free-space query, the
// elevated start-and-wait of the product's own steps, opening a page, and
// the worker's pauses), the cancel token the dialog hands them and the
// typed result they return.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/exit_codes.h"
#include "base/no_follow.h"
#include "engine/view_protocol.h"
#include "package/archive_operator.h"
#include "package/package_unpack.h"
#include "system/services.h"

namespace tavrix {

// What one unpack call left behind: its result (negative on failure) and
// the unpacker's last error code and name.
struct UnpackOutcome {
  int32_t result = 0;
  int lastError = 0;
  std::string errorName;
};

// The services of a flow. The system services part is what the system
// operations the flows call read (Services()); the dialog runs with the real
// ones, a flow test installs its fakes with ScopedSystemServices(services).
// The members below are called by the flows themselves, on the worker thread.
struct FlowServices : SystemServices {
  // Unpacks the payload of `setupFile` into `folder`, reporting progress
  // events (0 start, 1 success, 2 failure, 4 stopped, 100 percent, 101
  // engine error) through `progress` on the calling thread; stops at the
  // next file once `options.cancel` is set and records what it did in
  // `options.journal`.
  std::function<UnpackOutcome(const std::wstring& setupFile, const std::wstring& folder, const UnpackCallback& progress,
                              const UnpackOptions& options)>
      unpack;
  // Free megabytes of the volume of `folder`; 0 when unknown.
  std::function<uint64_t(const std::wstring& folder)> freeMegabytes;
  // Starts `program` elevated and hidden, waits at most `timeoutMs` (then
  // ends it) and reads its exit code; false when it could not be started or
  // is not `written` (when known: the file this run wrote there).
  std::function<bool(const std::wstring& program, const std::wstring& parameters, DWORD timeoutMs, DWORD* exitCode,
                     const FileIdentity& written)>
      runElevatedAndWait;
  // How long the product's own install and uninstall steps may run.
  std::function<DWORD()> childWaitMs;
  // Opens a web page in the user's browser; the shell's result.
  std::function<int(const std::string& url)> shellOpen;
  // The worker's short pauses (200 ms after the unpacker's end).
  std::function<void(DWORD milliseconds)> sleep;

  // The real services, the system part being what Services() holds now.
  static FlowServices Real();
  // An unpacker that reads the held `setup` file whatever path it is given:
  // the file checked when the run started is the one unpacked.
  static std::function<UnpackOutcome(const std::wstring&, const std::wstring&, const UnpackCallback&,
                                     const UnpackOptions&)>
  HeldFileUnpacker(const SetupFile& setup);
};

// Set by the dialog thread, read by a worker between its units of work.
class CancelToken {
 public:
  void Cancel() { cancelled_.store(true); }
  bool cancelled() const { return cancelled_.load(); }
  // For the unpacker, which looks at it between files.
  const std::atomic<bool>* flag() const { return &cancelled_; }

 private:
  std::atomic<bool> cancelled_{false};
};

enum class FlowOutcome : int { kDone = 0, kCancelled = 1, kFailed = 2 };

// How a flow (or a check before it) ended. A failure names the UI text the
// user is shown (0 when the failure has its own box), the English line the
// log gets and the process exit code it stands for.
struct FlowResult {
  FlowOutcome outcome = FlowOutcome::kDone;
  int reasonTextId = 0;
  std::string logText;
  int exitCode = kExitDone;

  bool done() const { return outcome == FlowOutcome::kDone; }
  static FlowResult Failed(int textId, std::string log, int exitCode = kExitFailed) {
    return {FlowOutcome::kFailed, textId, std::move(log), exitCode};
  }
  static FlowResult Cancelled() { return {FlowOutcome::kCancelled, 0, "cancelled", kExitCancelled}; }
};

// What a flow asks of the run it works for, which hands it on to the view
// (a silent run answers its questions itself). Called on the worker thread.
class FlowRequests {
 public:
  virtual ~FlowRequests() = default;
  // Show `page` (an EnginePage); see SetupView::ShowStage.
  virtual void ShowStage(int page, bool lastResultOk, bool restartNeeded) = 0;
  // The answer to `question` (a ViewAnswer; kAnswerNone when none could be asked).
  virtual int Ask(Question question) = 0;
  // The install page's progress, in thousandths.
  virtual void Publish(int thousandths) = 0;
  // The uninstall's progress: an UninstallProgressKind and its value.
  virtual void UninstallProgress(int kind, int value) = 0;
};

}  // namespace tavrix
