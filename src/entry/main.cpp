// Process entry of the one executable that installs, uninstalls and relaunches
// an installed copy of itself as the uninstaller.
#include <windows.h>

#include <objbase.h>

#include <memory>

#include "base/exit_codes.h"
#include "base/log.h"
#include "base/options.h"
#include "base/path_join.h"
#include "base/paths.h"
#include "base/system_library.h"
#include "base/test_mode.h"
#include "base/text_convert.h"
#include "engine/event_run_reporter.h"
#include "engine/install_recovery.h"
#include "engine/setup_run.h"
#include "entry/relaunch.h"
#include "entry/single_run.h"
#include "product/product_config.h"
#include "product/wide_product_config.h"
#include "setup/vidurev_dlg.h"
#include "system/os_info.h"
#include "system/process_mitigation.h"
#include "ui/common_dlg.h"
#include "ui/wnd_shadow.h"

namespace {

constexpr char kSetupVersion[] = "1.0.6.0";
// How long the relaunched copy waits for the uninstall command it answered
// to end before it removes that command's file.
constexpr DWORD kParentExitWaitMs = 10000;

int LogObserverNoWindow(const char*) { return 0; }

// The run the dialog shows, made before the dialog and ended after it.
std::unique_ptr<tavrix::SetupRun>& RunHolder() {
  static std::unique_ptr<tavrix::SetupRun> holder;
  return holder;
}

// The dialog holder: the one setup dialog of the run, alive while it is shown.
std::unique_ptr<tavrix::SetupDlg>& DialogHolder() {
  static std::unique_ptr<tavrix::SetupDlg> holder;
  return holder;
}

// COM of the dialog's thread (the folder browser and the links the user
// opens need it): entered once the first page has painted, as the page does
// not need it, or before the dialog when it never shows (nothing paints).
HRESULT& UiThreadCom() {
  static HRESULT com = E_UNEXPECTED;  // not entered
  return com;
}
void EnterUiThreadCom() { UiThreadCom() = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

// Run modes 0 and 1: the setup dialog, modal on template 130. Its dialog
// procedure attaches the drop shadow (hidden, and the window with it, when
// the options ask for no window) and forwards every message to the holder's
// dialog. Returns the run's exit code. A dialog that ended with a report
// still waiting on the network is not destroyed (its threads cannot be
// joined); the process then ends without waiting for them.
int HostSetupDialog(HINSTANCE instance, bool* abandoned) {
  const HRESULT& com = UiThreadCom();
  const bool showWindow = tavrix::GetSetupOptions().showWindow() != 0;
  tavrix::ShowSetupWindow(showWindow);
  if (showWindow) {
    tavrix::RunAfterSetupFirstPaint(EnterUiThreadCom);
  } else {
    EnterUiThreadCom();
  }
  tavrix::CWndShadow::Initialize(instance);
  // The engine works on its own copy of the options the command line gave.
  RunHolder() = std::make_unique<tavrix::SetupRun>(tavrix::GetSetupOptions());
  // The relaunched copy takes the product's identity from the header copy
  // the relaunch put beside it, not from the program folder it deletes.
  const std::wstring self = tavrix::ModulePath();
  if (tavrix::IsRelaunchedCopy(self)) RunHolder()->UseHeaderCopy(self + L".bin");
  if (RunHolder()->installMode()) RunHolder()->RecoverAtStart();
  DialogHolder() = std::make_unique<tavrix::VidurevIrideDuzazozevo>(RunHolder().get());
  if (tavrix::RunModalDialog(tavrix::DialogKind::kSetup, *DialogHolder(), nullptr) == -1) {
    // Nothing ran: without its window (no display, no desktop) the run did
    // not start, which is no success.
    tavrix::WriteLog("Setup window not created (error %lu)", ::GetLastError());
    tavrix::RunAfterSetupFirstPaint(nullptr);
    DialogHolder().reset();
    RunHolder().reset();
    if (SUCCEEDED(com)) ::CoUninitialize();
    return tavrix::kExitFailed;
  }
  tavrix::RunAfterSetupFirstPaint(nullptr);
  const int exitCode = DialogHolder()->exitCode();
  *abandoned = DialogHolder()->reportsAbandoned();
  if (*abandoned) return exitCode;
  DialogHolder().reset();
  RunHolder().reset();
  if (SUCCEEDED(com)) ::CoUninitialize();
  return exitCode;
}

// The run the command line asks for; its exit code. `inheritedLock` is the
// one-run lock a relaunched copy inherited from the uninstaller that started
// it (empty otherwise): such a copy holds the lock already and never asks for
// it by name.
int Run(HINSTANCE instance, tavrix::unique_handle inheritedLock, bool* abandoned) {
  using namespace tavrix;
  SetupOptions& options = GetSetupOptions();
  SingleRunLock lock;
  if (inheritedLock) {
    WriteLog("Run lock inherited from the uninstaller that started this copy.");
    lock.Adopt(std::move(inheritedLock));
  } else if (!lock.Acquire(GetProductNameW())) {
    WriteLog("Another setup of this product is running.");
    return kExitAnotherRun;
  }
  if (options.runMode() == kRunRelaunch) {
    // The copy inherits a handle of the lock; this process keeps its own
    // until it ends, after the copy has published its result.
    RelaunchResult relaunch =
        RelaunchAsUninstaller(ModulePath(), TempFolder(), options.GetArgumentsAfterProgram(), lock.handle());
    return relaunch.started() ? WaitForRelaunchedUninstall(relaunch) : kExitFailed;
  }
  // An install of this product that ended before it could finish (killed,
  // the power cut) is taken back or finished before anything reads its
  // folder: here before the uninstaller reads its header copy; an install
  // does it in its start checks, before any of its work can start. Only
  // the folders the records name: never the folder this setup was started
  // from, where anyone may have put a journal.
  if (options.runMode() == kRunUninstall) {
    switch (RecoverInterruptedInstalls(ParentFolderOf(options.filePath()))) {
      case Recovery::kHeld:
        WriteLog("A setup is installing into this folder.");
        return kExitAnotherRun;
      case Recovery::kFailed:
        WriteLog("An interrupted install of this folder could not be taken back.");
        return kExitUninstallFailed;
      default:
        break;
    }
  }
  UseEventRunReporter();
  return HostSetupDialog(instance, abandoned);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // The setup runs elevated from download folders and the temporary folder:
  // DLLs are only ever loaded from System32, never from beside the executable.
  tavrix::RestrictDllSearchToSystem32();
  // Before the first file is touched: junctions a non-administrator made are
  // refused for this process, where the system has the policy.
  const tavrix::RedirectionTrust redirectionTrust = tavrix::EnableRedirectionTrust();
  using namespace tavrix;

  // A test-mode run may ask for the wide uninstall layout before anything reads the configuration.
  const bool wideLayoutDemo = SelectWideLayoutForTestRun();
  const std::wstring logSwitch = LogPathArgument(::GetCommandLineW());
  GetLog().SetPath(logSwitch.empty() ? LogFolder(GetDataFolderPieceW()) + L"install.log" : logSwitch);
  GetLog().SetObserver(LogObserverNoWindow);
  WriteLog("Setup Init. Version %s", kSetupVersion);
  WriteLog(Is64BitWindows() ? "System Mode : x64" : "System Mode : x86");
  WriteLog("Redirection trust policy : %s", RedirectionTrustText(redirectionTrust));
  if (IsTestMode()) WriteLog("Test Mode : true\n");
  if (wideLayoutDemo) WriteLog("Product configuration : wide uninstall layout\n");

  SetupOptions& options = GetSetupOptions();
  options.ParseCommandLine();
  const std::wstring self = ModulePath();
  const bool relaunchedCopy = options.runMode() == kRunUninstall && IsRelaunchedCopy(self);
  InheritedHandoff handoff;
  if (relaunchedCopy) handoff = AdoptRelaunchHandoff(options.relaunchHandles(), GetProductNameW());
  bool abandoned = false;
  const int exitCode = Run(instance, std::move(handoff.lock), &abandoned);
  if (relaunchedCopy) {
    PublishRelaunchResult(std::move(handoff.resultPipe), exitCode);
    // An uninstall that could not finish (2001) keeps uninstall.exe and its
    // .bin, so the same command can finish it later.
    if (exitCode == kExitDone || exitCode == kExitRestartNeeded) {
      RemoveUninstallerAfterParent(self, options.filePath(), handoff.parent.get(), kParentExitWaitMs);
    }
  }
  WriteLog("Setup exit code : %d", exitCode);
  if (abandoned) ::ExitProcess(static_cast<UINT>(exitCode));
  return exitCode;
}
