// One setup run as the engine owns it: the copy of the command line's
// options the entry hands over, the package (the held setup file and its
// header, or the header copy beside an installed uninstaller), the services
// the flows run with and the unpacker among them, the cancel token, the
// reports' deadline and the run's exit code, decided in one place
// (DecideExitCode) whatever road the run ends on. The view shows the run;
// it asks this object what the run is.
//
// Threads: made on the view's thread before its window shows. The start
// checks (RunStartChecks) may run on another thread while the view paints;
// the view reads the package only after they have ended. The cancel token
// and the deadline may be read from any thread.
#pragma once

#include <string>
#include <utility>

#include "base/options.h"
#include "engine/flow_services.h"
#include "engine/run_exit.h"
#include "package/setup_file.h"
#include "portable/package_header.h"
#include "stats/event_reporter.h"

namespace tavrix {

class SetupRun {
 public:
  explicit SetupRun(SetupOptions options);
  SetupRun(const SetupRun&) = delete;
  SetupRun& operator=(const SetupRun&) = delete;

  const SetupOptions& options() const { return options_; }
  // A run made before the command line was read (the dialog's own, in
  // tests) takes its options again when the dialog starts.
  void TakeOptions(SetupOptions options) { options_ = std::move(options); }
  bool installMode() const { return options_.runMode() == kRunInstall; }
  bool silent() const { return options_.silent() != 0; }

  // Install mode: opens and holds the setup file to the run's end, reads its
  // header and gives the flows an unpacker that reads the held file (one that
  // fails when the file could not be held). Uninstall mode: reads the header
  // copy (UseHeaderCopy's, else the one beside "uninstall.exe"); when there
  // is none, the product's entry that names the uninstaller's folder gives
  // the product's name and architecture (FindEntryOfFolder).
  void OpenPackage();
  // Uninstall mode: the header copy to read, when it is not the one beside
  // "/file" (the relaunched copy reads the one taken along beside itself,
  // never one in the program folder it deletes).
  void UseHeaderCopy(std::wstring path) { headerCopyPath_ = std::move(path); }
  // Install mode: the start checks take back or finish what an interrupted
  // install of the product left (RecoverInterruptedInstall) before the
  // package is opened. The entry asks for it (the uninstaller recovers
  // before its run is made); a run made in a test does not.
  void RecoverAtStart() { recoverAtStart_ = true; }
  // The start checks: the recovery asked for, then OpenPackage (with the
  // signer rule of a signed setup, which reads the whole file). No install
  // work may start before they have ended; a setup file they refuse leaves
  // the unpacker that fails (the install ends with 1620).
  void RunStartChecks();
  // Install mode: the header of the setup file "/file" names, read by path
  // without holding or checking the file, for what the first page shows
  // while the start checks run; an empty header when it cannot be read.
  // Nothing the run does is decided on it.
  PackageHeader PeekHeader() const;
  const std::wstring& setupFilePath() const { return setupFilePath_; }
  const PackageHeader& header() const { return header_; }

  // The services the flows run with (tests: replaced before the run starts;
  // OpenPackage sets the unpacker of an install).
  FlowServices& services() { return services_; }
  const FlowServices& services() const { return services_; }
  void SetServices(FlowServices services) { services_ = std::move(services); }
  CancelToken& cancel() { return cancel_; }

  // The run is closing: the reports end at the latest after the budget; a
  // transfer started from now on cannot outlast it. Returns how long after
  // now the view ends whatever a report still waits for.
  unsigned ArmReportDeadline();
  ReportDeadline& reportDeadline() { return reportDeadline_; }

  // The run ended on `end`: its exit code is decided from it.
  void End(const RunEnd& end) { exitCode_ = DecideExitCode(end); }
  int exitCode() const { return exitCode_; }

 private:
  SetupOptions options_;
  std::wstring setupFilePath_;
  std::wstring headerCopyPath_;
  bool recoverAtStart_ = false;
  PackageHeader header_;
  // Held from start-up to the end so the payload unpacked is the one checked.
  SetupFile setupFile_;
  FlowServices services_ = FlowServices::Real();
  CancelToken cancel_;
  ReportDeadline reportDeadline_;
  int exitCode_ = 0;
};

}  // namespace tavrix
