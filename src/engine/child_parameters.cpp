#include "engine/child_parameters.h"

#include "base/log.h"
#include "system/command_line.h"

namespace tavrix {
namespace {

// True when the value is handed on; an over-long one is dropped whole
// (cutting it could change what the program reads).
bool HandedOn(const std::wstring& value, const char* what) {
  if (value.empty()) return false;
  if (value.size() <= kMaxHandedOnValue) return true;
  WriteLog("%s value of %u characters is too long, not handed on.", what, static_cast<unsigned>(value.size()));
  return false;
}

// " <prefix><value>" as one argument.
std::wstring Argument(const wchar_t* prefix, const std::wstring& value) { return L" " + QuoteArgument(prefix + value); }

}  // namespace

std::wstring BuildInstallRunParameters(const InstallRunInputs& inputs) {
  std::wstring parameters;
  if (!inputs.silent) {
    parameters = L"/install";
    if (inputs.joinProgramme) parameters += L" /add_plan";
    if (!inputs.installId.empty()) parameters += Argument(L"/ID:", inputs.installId);
  } else {
    parameters = inputs.addPlan ? L"/install  /add_plan" : L"/install";
  }
  if (inputs.newInstall) parameters += L" /new ";
  const bool channelGiven = HandedOn(inputs.channel, "Channel");
  parameters += L" --app-from " + QuoteArgument(channelGiven ? inputs.channel : L"official");
  if (HandedOn(inputs.option, "Option")) {
    for (const wchar_t* prefix : {L"/option:", L"/uimodule=", L"--module=", L"--ui-module="}) {
      parameters += Argument(prefix, inputs.option);
    }
  }
  if (HandedOn(inputs.source, "Source")) {
    for (const wchar_t* prefix : {L"/source:", L"/source=", L"--source="})
      parameters += Argument(prefix, inputs.source);
  }
  return parameters;
}

std::wstring BuildRunAppArguments(const std::wstring& arguments, const std::wstring& option,
                                  const std::wstring& source) {
  std::wstring result = arguments;
  if (HandedOn(option, "Option")) {
    result += L" --option " + QuoteArgument(option);
    for (const wchar_t* prefix : {L"/uimodule=", L"--module=", L"--ui-module="}) result += Argument(prefix, option);
  }
  if (HandedOn(source, "Source")) {
    result += L" --installsource " + QuoteArgument(source);
    for (const wchar_t* prefix : {L"/source=", L"--source="}) result += Argument(prefix, source);
  }
  return result;
}

}  // namespace tavrix
