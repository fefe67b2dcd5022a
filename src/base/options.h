// The process-wide record of how the program was started. Written once by
// ParseCommandLine at start-up, read-only afterwards.
#pragma once

#include <string>
#include <vector>

namespace tavrix {

enum RunMode : int { kRunInstall = 0, kRunUninstall = 1, kRunRelaunch = 2 };

class SetupOptions {
 public:
  // Fills the record from the process command line and logs it.
  void ParseCommandLine();
  // Same, from a given command line (the part of the process that tests use).
  void ParseCommandLineText(const std::wstring& commandLine);

  int silent() const { return silent_; }
  int runMode() const { return runMode_; }
  std::wstring filePath() const { return filePath_; }
  int runApp() const { return runApp_; }
  int showWindow() const { return showWindow_; }
  int createDesktopIcon() const { return createDesktopIcon_; }
  int showThankYou() const { return showThankYou_; }
  int startModeOnline() const { return startModeOnline_; }
  int addPlan() const { return addPlan_; }
  int outputProgress() const { return outputProgress_; }
  std::wstring outputProgressName() const { return outputProgressName_; }
  std::wstring appFrom() const { return appFrom_; }
  std::wstring option() const { return option_; }
  std::wstring source() const { return source_; }
  std::wstring installPath() const { return installPath_; }
  // "/log:PATH": where the setup log goes instead of the data folder; empty when not given.
  std::wstring logPath() const { return logPath_; }
  // "/relaunch_handles:VALUE": the handles the relaunched copy inherited
  // from the uninstaller that started it (see entry/relaunch.h); empty otherwise.
  std::wstring relaunchHandles() const { return relaunchHandles_; }
  // The elements after the program that are no switch the setup knows, or a
  // switch without its value ("/option", "/log:"), in order. They are ignored
  // (and logged): the run goes on with the others, and of
  // "/install" and "/uninstall" the last one given counts.
  const std::vector<std::wstring>& ignoredElements() const { return ignored_; }

  // True when the channel is exactly "winstore".
  bool IsStoreBuild() const { return appFrom_ == L"winstore"; }
  // The arguments after the program name, in order, as the splitter gave them.
  std::vector<std::wstring> GetArgumentsAfterProgram() const;

 private:
  void Reset();
  void ApplyElement(const std::wstring& element, bool& thankYouSeen);
  void CollectIgnored();

  int silent_ = 0;
  int runMode_ = kRunInstall;
  std::wstring filePath_;
  int runApp_ = 0;
  int showWindow_ = 1;
  int createDesktopIcon_ = 1;
  int showThankYou_ = 1;
  int startModeOnline_ = 0;
  int addPlan_ = 1;
  int outputProgress_ = 0;
  std::wstring outputProgressName_;
  std::wstring appFrom_;
  std::wstring option_;
  std::wstring source_;
  std::wstring installPath_;
  std::wstring logPath_;
  std::wstring relaunchHandles_;
  std::vector<std::wstring> ignored_;
  std::vector<std::wstring> arguments_;
};

SetupOptions& GetSetupOptions();

// Splits a command line the way the shell does (quotes group and are removed).
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);

// The "/log:PATH" value of a command line (the last one given), before the
// options are parsed: the log must know its file before its first line.
std::wstring LogPathArgument(const std::wstring& commandLine);

}  // namespace tavrix
