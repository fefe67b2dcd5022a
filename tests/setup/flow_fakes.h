// What the in-process flow tests share: every service a flow reaches,
// redirected or faked for one test (registry root, shell folders, process
// list, elevated runs, desktop-user starts, pages, restart, unpacking, free
// space), a dialog without a window whose slots the flows call, and
// recorders for the flow's requests and reports.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../system/system_fixture.h"
#include "engine/install_flow.h"
#include "engine/uninstall_flow.h"
#include "setup/vidurev_dlg.h"

namespace tavrix::test {

class FlowFakes {
 public:
  FlowFakes();
  ~FlowFakes();
  FlowFakes(const FlowFakes&) = delete;
  FlowFakes& operator=(const FlowFakes&) = delete;

  // The flow's own services (the system part is installed for the test's life).
  FlowServices services;
  ScopedProductConfig config;
  RedirectedShellFolders shell;
  // A folder outside the temporary and user folders, so that the deletion
  // guard lets an uninstall take what the test puts there.
  std::wstring programRoot;

  // What the fake unpacker writes into the folder (then "uninstall.exe" and
  // its header copy), and whether it fails after its start event instead.
  std::vector<std::wstring> payload = {L"Tavrix.exe", L"readme.txt"};
  bool unpackFails = false;
  std::function<void()> duringUnpack;    // called between the progress events
  std::function<void()> duringElevated;  // called while the "elevated" program runs
  DWORD elevatedExitCode = 0;
  uint64_t freeMegabytes = 100000;

  // What the flow did.
  std::vector<std::wstring> elevatedRuns;  // "program parameters"
  std::vector<std::wstring> desktopRuns;   // command lines started as the desktop user
  std::vector<std::string> openedPages;
  std::vector<DWORD> ended;  // pids ended
  int restarts = 0;
  int unpacks = 0;

  std::vector<ProcessEntry> processes;  // what the process list shows

  // The test's machine root (HKCU\Software\TavrixFlowTests\<unique>).
  HKEY root() const { return root_; }
  bool UninstallKeyExists(const std::string& keyName) const;
  // A value of an uninstall entry ("" when missing).
  std::string EntryValue(const std::string& keyName, const std::string& value) const;
  // Writes an uninstall entry with InstallLocation (and InstallPath) = folder.
  void WriteEntry(const std::string& keyName, const std::wstring& folder) const;
  std::wstring Documents() const { return shell.root() / L"Documents"; }

 private:
  std::string rootPath_;
  HKEY root_ = nullptr;
  std::unique_ptr<ScopedSystemServices> scoped_;
};

// The dialog actually created, without a window, with the run facts a flow
// test sets.
class FlowDialog : public VidurevIrideDuzazozevo {
 public:
  void SetRun(const PackageHeader& header, bool silent, bool installMode, const std::wstring& setupFile = {}) {
    packageHeader_ = header;
    silent_ = silent;
    isInstallMode_ = installMode ? 1 : 0;
    setupFilePath_ = setupFile;
    channel_ = "official";
  }
  void SetFolders(const std::wstring& proposed, const std::wstring& chosen) {
    proposedInstallDir_ = proposed;
    installDir_ = chosen;
  }
  bool CheckFolder() { return CheckBeforeInstall(); }
  int lastResultOk() const { return lastResultOk_; }
  bool restartNeeded() const { return restartNeeded_ != 0; }
  bool uninstallDone() const { return uninstallDone_ != 0; }
  // Slot 22 of a dialog that finds Windows must restart first.
  bool askRestart = false;
  bool ProcessBeforeInstall(const std::wstring& folder, bool* restartNeeded) override {
    bool done = VidurevIrideDuzazozevo::ProcessBeforeInstall(folder, restartNeeded);
    if (askRestart) *restartNeeded = true;
    return done;
  }
};

// The calls a flow makes to the reporter.
class RecordingReporter : public NullRunReporter {
 public:
  void MarkStarted() override { ++started; }
  void MarkFinished(bool success, int errorCode, const std::string& errorText, bool showThankYou) override {
    finished.push_back({success, errorCode, errorText, showThankYou});
  }
  void MarkCancelled() override { ++cancelled; }
  int cancelled = 0;
  struct Finish {
    bool success;
    int errorCode;
    std::string errorText;
    bool showThankYou;
  };
  int started = 0;
  std::vector<Finish> finished;
};

// The install flow's requests of the dialog thread, recorded; the slots go
// to the dialog as in a real run.
class RecordingInstallCallbacks : public SetupDlg::InstallBridge {
 public:
  explicit RecordingInstallCallbacks(SetupDlg& dialog) : InstallBridge(dialog) {}
  void RunApp(const std::wstring& arguments) override {
    appRuns.push_back(arguments);
    InstallBridge::RunApp(arguments);
  }
  void ShowPage(int page, bool lastResultOk, bool restartNeeded) override {
    pages.push_back({page, lastResultOk, restartNeeded});
  }
  int ShowBox(FlowBox box) override {
    boxes.push_back(box);
    return boxAnswer;
  }

  struct Page {
    int page;
    bool lastResultOk;
    bool restartNeeded;
  };
  std::vector<Page> pages;
  std::vector<FlowBox> boxes;
  std::vector<std::wstring> appRuns;
  int boxAnswer = 1629;
};

// Progress as the painter would read it.
class RecordingSink : public ProgressSink {
 public:
  void Publish(int thousandths) override { values.push_back(thousandths); }
  std::vector<int> values;
};

// The uninstall flow's page updates, recorded on their way to the dialog.
class RecordingUninstallCallbacks : public SetupDlg::UninstallBridge {
 public:
  explicit RecordingUninstallCallbacks(SetupDlg& dialog) : UninstallBridge(dialog) {}
  void UninstallProgress(int kind, int value) override {
    progress.push_back(kind);
    UninstallBridge::UninstallProgress(kind, value);
  }
  std::vector<int> progress;  // kinds, in order
};

bool Exists(const std::wstring& path);

}  // namespace tavrix::test
