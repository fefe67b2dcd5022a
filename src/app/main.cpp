// Process entry of the one executable that installs, uninstalls and relaunches
// an installed copy of itself as the uninstaller.
#include <windows.h>

#include <objbase.h>

#include <memory>

#include "app/log.h"
#include "app/options.h"
#include "app/paths.h"
#include "app/relaunch.h"
#include "app/test_mode.h"
#include "product/product_config.h"
#include "product/wide_product_config.h"
#include "setup/event_run_reporter.h"
#include "setup/vidurev_dlg.h"
#include "system/os_info.h"
#include "system/system_library.h"
#include "ui/common_dlg.h"
#include "ui/wnd_shadow.h"

namespace {

constexpr char kSetupVersion[] = "1.0.6.0";

int LogObserverNoWindow(const char*) { return 0; }

// The dialog holder: the one setup dialog of the run, alive while it is shown.
std::unique_ptr<tavrix::SetupDlg>& DialogHolder() {
  static std::unique_ptr<tavrix::SetupDlg> holder;
  return holder;
}

// Run modes 0 and 1: the setup dialog, modal on template 130. Its dialog
// procedure attaches the drop shadow (hidden, and the window with it, when
// the options ask for no window) and forwards every message to the holder's
// dialog.
void HostSetupDialog(HINSTANCE instance) {
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  tavrix::CWndShadow::Initialize(instance);
  DialogHolder() = std::make_unique<tavrix::VidurevIrideDuzazozevo>();
  tavrix::RunModalDialog(tavrix::DialogKind::kSetup, *DialogHolder(), nullptr);
  DialogHolder().reset();
  if (SUCCEEDED(com)) ::CoUninitialize();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // The setup runs elevated from download folders and the temporary folder:
  // DLLs are only ever loaded from System32, never from beside the executable.
  tavrix::RestrictDllSearchToSystem32();
  using namespace tavrix;

  // A test-mode run may ask for the wide uninstall layout before anything reads the configuration.
  const bool wideLayoutDemo = SelectWideLayoutForTestRun();
  GetLog().SetPath(LogFolder(GetDataFolderPieceW()) + L"install.log");
  GetLog().SetObserver(LogObserverNoWindow);
  WriteLog("Setup Init. Version %s", kSetupVersion);
  WriteLog(Is64BitWindows() ? "System Mode : x64" : "System Mode : x86");
  if (IsTestMode()) WriteLog("Test Mode : true\n");
  if (wideLayoutDemo) WriteLog("Product configuration : wide uninstall layout\n");

  SetupOptions& options = GetSetupOptions();
  options.ParseCommandLine();

  if (options.runMode() == kRunRelaunch) {
    // A relaunch that started nothing has logged why; its exit code says so.
    return RelaunchAsUninstaller(ModulePath(), TempFolder(), options.GetArgumentsAfterProgram()).started() ? 0 : 1;
  }
  UseEventRunReporter();
  HostSetupDialog(instance);
  return 0;
}
