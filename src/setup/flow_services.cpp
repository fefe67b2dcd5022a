/*
 * Fills the table of callables through which the install flow reaches the system, here with the
 * real implementations.
 */
#include "setup/flow_services.h"

#include "package/package_unpack.h"
#include "setup/install_checks.h"
#include "setup/web_links.h"
#include "system/process_control.h"

namespace tavrix {

FlowServices FlowServices::Real() {
  FlowServices services;
  // Assigns only the SystemServices part of the object; the entries set below are separate from
  // it.
  static_cast<SystemServices&>(services) = Services();
  services.unpack = [](const std::wstring& setupFile, const std::wstring& folder, const UnpackCallback& progress) {
    UnpackOutcome outcome;
    outcome.result = static_cast<int32_t>(UnpackSetupPackage(setupFile.c_str(), progress, folder.c_str(), true, true));
    // Read straight after the unpacking, so that both error values belong to this call.
    outcome.lastError = GetLastUnpackError();
    outcome.errorName = GetLastUnpackErrorName();
    return outcome;
  };
  services.freeMegabytes = FreeMegabytesFor;
  services.runElevatedAndWait = RunElevatedAndWait;
  services.childWaitMs = ChildProgramWaitMs;
  services.shellOpen = OpenWebPage;
  services.sleep = [](DWORD milliseconds) { ::Sleep(milliseconds); };
  return services;
}

}  // namespace tavrix
