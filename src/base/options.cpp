#include "base/options.h"

#include <windows.h>

#include <shellapi.h>

#include "base/jfile.h"
#include "base/log.h"
#include "base/path_limit.h"
#include "base/text_convert.h"

namespace tavrix {
namespace {

bool Contains(const std::wstring& element, const wchar_t* needle) { return element.find(needle) != std::wstring::npos; }

// Cuts at every ':' dropping empty pieces; the value counts only when exactly
// two pieces result, so "/option:a:b" and a drive path are not taken.
bool ColonValue(const std::wstring& element, std::wstring& value) {
  std::vector<std::wstring> pieces;
  size_t start = 0;
  while (start <= element.size()) {
    size_t colon = element.find(L':', start);
    if (colon == std::wstring::npos) colon = element.size();
    if (colon > start) pieces.push_back(element.substr(start, colon - start));
    start = colon + 1;
  }
  if (pieces.size() != 2) return false;
  value = pieces[1];
  return true;
}

std::wstring PathValue(const std::wstring& element, size_t switchLength) {
  std::wstring value = element.size() > switchLength ? element.substr(switchLength) : std::wstring();
  // Path values pass through a path buffer: 259 characters and the terminator.
  if (value.size() > kMaxPathChars - 1) value.resize(kMaxPathChars - 1);
  return value;
}

constexpr wchar_t kLogSwitch[] = L"/log:";
constexpr wchar_t kHandlesSwitch[] = L"/relaunch_handles:";

// The switches the setup knows: the exact ones, and those followed by a value.
constexpr const wchar_t* kExactSwitches[] = {L"/install", L"/uninstall",         L"/silent",         L"/very_silent",
                                             L"/desktop", L"/no_desktop",        L"/no_add_plan",    L"/thank_you",
                                             L"/runapp",  L"/start_mode_online", L"/output_progress"};
constexpr const wchar_t* kValueSwitches[] = {L"/app_from", L"/output_progress:", L"/option", L"/source",
                                             L"/file",     L"/install_path",     kLogSwitch,
                                             kHandlesSwitch};

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// A switch the setup knows, with its value where it takes one. Only for the
// log: what ApplyElement does with an element does not depend on it.
bool IsKnownSwitch(const std::wstring& element) {
  for (const wchar_t* name : kExactSwitches) {
    if (element == name) return true;
  }
  for (const wchar_t* name : kValueSwitches) {
    if (StartsWith(element, name) && element.size() > wcslen(name)) return true;
  }
  return false;
}

}  // namespace

SetupOptions& GetSetupOptions() {
  static SetupOptions options;
  return options;
}

std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine) {
  std::vector<std::wstring> elements;
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(commandLine.c_str(), &count);
  if (!argv) return elements;
  for (int i = 0; i < count; ++i) elements.emplace_back(argv[i]);
  ::LocalFree(argv);
  return elements;
}

std::wstring LogPathArgument(const std::wstring& commandLine) {
  std::wstring path;
  const std::vector<std::wstring> elements = SplitCommandLine(commandLine);
  for (size_t i = 1; i < elements.size(); ++i) {
    if (StartsWith(elements[i], kLogSwitch)) path = PathValue(elements[i], wcslen(kLogSwitch));
  }
  return path;
}

void SetupOptions::ParseCommandLine() { ParseCommandLineText(::GetCommandLineW()); }

void SetupOptions::Reset() {
  silent_ = 0;
  runApp_ = 0;
  showWindow_ = 1;
  outputProgress_ = 0;
  createDesktopIcon_ = 1;
  showThankYou_ = 1;
  runMode_ = kRunRelaunch;
  installPath_.clear();
  logPath_.clear();
  relaunchHandles_.clear();
  ignored_.clear();
}

void SetupOptions::ApplyElement(const std::wstring& e, bool& thankYouSeen) {
  // Every test runs for every element; a match does not stop the later ones.
  if (e == L"/install") runMode_ = kRunInstall;
  if (e == L"/uninstall") runMode_ = kRunUninstall;
  if (e == L"/silent") silent_ = 1;
  if (e == L"/very_silent") {
    showWindow_ = 0;
    silent_ = 1;
    createDesktopIcon_ = 0;
    showThankYou_ = 0;
  }
  if (Contains(e, L"/app_from")) ColonValue(e, appFrom_);
  if (e == L"/desktop") createDesktopIcon_ = 1;
  if (e == L"/no_desktop") createDesktopIcon_ = 0;
  if (e == L"/no_add_plan") addPlan_ = 0;
  if (e == L"/thank_you") thankYouSeen = true;
  if (Contains(e, L"/output_progress")) {
    outputProgress_ = 1;
    ColonValue(e, outputProgressName_);
  }
  if (Contains(e, L"/option")) ColonValue(e, option_);
  if (Contains(e, L"/source")) ColonValue(e, source_);
  if (e == L"/runapp") runApp_ = 1;
  if (e == L"/start_mode_online") startModeOnline_ = 1;
  if (Contains(e, L"/file")) {
    std::wstring value = PathValue(e, 5);
    if (PathExists(value)) filePath_ = value;
  }
  if (Contains(e, L"/install_path")) installPath_ = PathValue(e, 13);
  if (StartsWith(e, kLogSwitch)) logPath_ = PathValue(e, wcslen(kLogSwitch));
  if (StartsWith(e, kHandlesSwitch)) relaunchHandles_ = e.substr(wcslen(kHandlesSwitch));
}

// A switch the setup does not know (or one without its
// value) changes nothing and stops nothing; the run goes on with the others.
// Each such element is logged, so a mistyped switch can be found afterwards.
void SetupOptions::CollectIgnored() {
  for (size_t i = 1; i < arguments_.size(); ++i) {
    if (!IsKnownSwitch(arguments_[i])) ignored_.push_back(arguments_[i]);
  }
}

void SetupOptions::ParseCommandLineText(const std::wstring& commandLine) {
  Reset();
  arguments_ = SplitCommandLine(commandLine);
  std::wstring logged;
  bool thankYouSeen = false;
  for (const std::wstring& element : arguments_) {
    logged += L' ';
    logged += element;
    ApplyElement(element, thankYouSeen);
  }
  if (thankYouSeen) showThankYou_ = 1;
  CollectIgnored();
  if (!PathExists(filePath_)) filePath_ = arguments_.empty() ? std::wstring() : arguments_[0];
  WriteLog("Cmd Line : %s", WideToOem(logged).c_str());
  WriteLog("Cmd Num : %d", static_cast<int>(arguments_.size()));
  for (const std::wstring& element : ignored_) WriteLog("Switch ignored : %s", WideToOem(element).c_str());
}

std::vector<std::wstring> SetupOptions::GetArgumentsAfterProgram() const {
  if (arguments_.size() <= 1) return {};
  return std::vector<std::wstring>(arguments_.begin() + 1, arguments_.end());
}

}  // namespace tavrix
