// The command lines the setup hands to the installed program: its install
// run (elevated, hidden) and its normal start. The option, source and channel
// values come from the setup's own command line; each reaches the program as
// one argument (QuoteArgument), so no value can add arguments of its own.
#pragma once

#include <string>

namespace tavrix {

// Values longer than this are not handed on at all: four copies of the
// option and three of the source must still fit one command line.
constexpr size_t kMaxHandedOnValue = 1024;

struct InstallRunInputs {
  bool silent = false;
  bool joinProgramme = false;  // interactive: the programme-joining box
  bool addPlan = false;        // silent: the options' add-plan switch
  std::wstring installId;      // may be empty
  bool newInstall = false;
  std::wstring channel;  // empty → "official"
  std::wstring option;
  std::wstring source;
};

// "/install" [" /add_plan"] [" /ID:" id] (interactive) or "/install  /add_plan"
// / "/install" (silent), then " /new ", the channel, the option and the source.
std::wstring BuildInstallRunParameters(const InstallRunInputs& inputs);

// `arguments` followed by " --option <option> /uimodule=... --module=...
// --ui-module=..." and " --installsource <source> /source=... --source=...".
std::wstring BuildRunAppArguments(const std::wstring& arguments, const std::wstring& option,
                                  const std::wstring& source);

}  // namespace tavrix
