/*
 * Turns how a run ended into its exit code with a plain switch, touching no state.
 */
#include "engine/run_exit.h"

#include "base/exit_codes.h"

namespace tavrix {

int DecideExitCode(const RunEnd& end) {
  switch (end.road) {
    case RunEnd::Road::kClosedBeforeWork:
      return kExitCancelled;
    case RunEnd::Road::kCheckFailed:
      return end.status.exitCode;
    case RunEnd::Road::kWorkerReturned:
      if (end.status.exitCode == kExitDone && end.restartNeeded) return kExitRestartNeeded;
      return end.status.exitCode;
  }
  // Reached only by a road value outside the enumeration.
  return kExitFailed;
}

}  // namespace tavrix
