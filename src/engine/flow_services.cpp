/*
 * Binds the functions a flow calls to their real implementations. Both ways of unpacking pass
 * their result through LastOutcome, so a flow reads the same kind of outcome whether the payload
 * comes from a path or from a setup file that is already held.
 */
#include "engine/flow_services.h"

#include "engine/install_checks.h"
#include "engine/web_links.h"
#include "system/process_control.h"

namespace tavrix {
namespace {

UnpackOutcome LastOutcome(const UnpackResult& result) {
  UnpackOutcome outcome;
  outcome.result = static_cast<int32_t>(result.status);
  outcome.lastError = result.code;
  outcome.errorName = UnpackCodeName(result.code);
  return outcome;
}

}  // namespace

std::function<UnpackOutcome(const std::wstring&, const std::wstring&, const UnpackCallback&, const UnpackOptions&)>
FlowServices::HeldFileUnpacker(const SetupFile& setup) {
  // The lambda keeps a reference, not a copy: `setup` must outlive the returned function and every
  // call of it.
  return [&setup](const std::wstring&, const std::wstring& folder, const UnpackCallback& progress,
                  const UnpackOptions& options) {
    return LastOutcome(UnpackSetupPackage(setup, progress, folder.c_str(), true, options));
  };
}

FlowServices FlowServices::Real() {
  FlowServices services;
  // Assigns only the base part, as Services() stands now; the members set below belong to the flow
  // alone.
  static_cast<SystemServices&>(services) = Services();
  services.unpack = [](const std::wstring& setupFile, const std::wstring& folder, const UnpackCallback& progress,
                       const UnpackOptions& options) {
    return LastOutcome(UnpackSetupPackage(setupFile.c_str(), progress, folder.c_str(), true, true, options));
  };
  services.freeMegabytes = FreeMegabytesFor;
  services.runElevatedAndWait = RunElevatedAndWait;
  services.childWaitMs = ChildProgramWaitMs;
  services.shellOpen = OpenWebPage;
  services.sleep = [](DWORD milliseconds) { ::Sleep(milliseconds); };
  return services;
}

}  // namespace tavrix
