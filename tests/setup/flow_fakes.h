// What the in-process flow tests share: every service a flow reaches,
// redirected or faked for one test (registry root, shell folders, process
// list, elevated runs, desktop-user starts, pages, restart, unpacking, free
// space), a setup run without a dialog whose view and slots are the test's,
// and a recorder of the reports.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../system/system_fixture.h"
#include "engine/header_fields.h"
#include "engine/setup_run.h"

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

// What the run asks of its view, recorded.
class RecordingView : public SetupView {
 public:
  void ShowStage(int page, bool lastResultOk, bool restartNeeded) override {
    pages.push_back({page, lastResultOk, restartNeeded});
  }
  void ShowProgress(int thousandths) override { progress.push_back(thousandths); }
  void ShowUninstallProgress(int kind, int) override { uninstallKinds.push_back(kind); }
  int Ask(Question question) override {
    questions.push_back(question);
    return answer;
  }
  void WorkerEnded() override { ++workerEnded; }
  void ReportsEnded() override { ++reportsEnded; }
  void StartChecksEnded() override { ++startChecksEnded; }

  struct Page {
    int page;
    bool lastResultOk;
    bool restartNeeded;
  };
  std::vector<Page> pages;
  std::vector<int> progress;        // thousandths
  std::vector<int> uninstallKinds;  // in order
  std::vector<Question> questions;
  int answer = kAnswerOk;
  std::atomic<int> workerEnded{0};
  std::atomic<int> reportsEnded{0};
  std::atomic<int> startChecksEnded{0};
};

// The slots as the product's dialog replaces them: a 64-bit package also
// takes an earlier 32-bit installation away once the install has committed;
// a test may have slot 22 find that Windows must restart first, and sees the
// program starts slot 30 is asked for.
class ProductSlots : public RunSlots {
 public:
  explicit ProductSlots(SetupRun& run) : RunSlots(run), run_(run) {}
  bool ProcessBeforeInstall(InstallChanges& changes, const std::wstring& folder, bool* restartNeeded) override {
    changes.RemoveEarlier32BitInstallation(FieldsOfHeader(run_.header()));
    bool done = RunSlots::ProcessBeforeInstall(changes, folder, restartNeeded);
    if (askRestart) *restartNeeded = true;
    return done;
  }
  void RunApp(const std::wstring& arguments) override {
    appRuns.push_back(arguments);
    RunSlots::RunApp(arguments);
  }
  bool askRestart = false;
  std::vector<std::wstring> appRuns;

 private:
  SetupRun& run_;
};

// A setup run without a dialog: the command line given, the fakes'
// services, a recording view and the product's slots.
class FlowRun {
 public:
  FlowRun(const std::wstring& commandLine, const PackageHeader& header, const FlowServices& services,
          IRunReporter* reporter);
  ~FlowRun();
  SetupRun run;
  RecordingView view;
  ProductSlots slots{run};
};

bool Exists(const std::wstring& path);

}  // namespace tavrix::test
