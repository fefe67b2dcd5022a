// The one place that decides a setup run's process exit code. Every road a
// run can end on is described as a RunEnd; the code follows from it alone,
// so the view never works one out for itself.
#pragma once

#include <utility>

#include "engine/flow_services.h"

namespace tavrix {

struct RunEnd {
  enum class Road {
    kClosedBeforeWork,  // the user closed the dialog before the install or uninstall started
    kCheckFailed,       // the checks of the chosen folder refused it (interactive or silent)
    kWorkerReturned,    // the install or uninstall worker returned its result
  };
  Road road = Road::kWorkerReturned;
  FlowResult status;           // the check's or the worker's result
  bool restartNeeded = false;  // the worker's work needs Windows to restart

  static RunEnd ClosedBeforeWork() { return {Road::kClosedBeforeWork, {}, false}; }
  static RunEnd CheckFailed(FlowResult status) { return {Road::kCheckFailed, std::move(status), false}; }
  static RunEnd WorkerReturned(FlowResult status, bool restartNeeded) {
    return {Road::kWorkerReturned, std::move(status), restartNeeded};
  }
};

// Cancelled before the work: 1602; a refused check or a worker's result:
// that result's code, except that work which succeeded but needs a restart
// gives 3010 (a run that started the restart already says 1641).
int DecideExitCode(const RunEnd& end);

}  // namespace tavrix
