// What the engine asks of the view that shows a run. The dialog implements
// it by posting to its own thread (a question is sent and waited for); a
// test implements it with a recorder.
//
// Threads: any of the run's threads may call it, the view's own included.
#pragma once

#include "engine/view_protocol.h"

namespace tavrix {

class SetupView {
 public:
  virtual ~SetupView() = default;
  // Show `page` (an EnginePage); the finish page offers to start the
  // program only when `lastResultOk`, with the restart text when
  // `restartNeeded`.
  virtual void ShowStage(int page, bool lastResultOk, bool restartNeeded) = 0;
  // The install's progress in thousandths, for the painter.
  virtual void ShowProgress(int thousandths) = 0;
  // The uninstall's progress: an UninstallProgressKind and its value.
  virtual void ShowUninstallProgress(int kind, int value) = 0;
  // Asks the user and waits for the answer (a ViewAnswer; kAnswerNone when
  // none could be asked). A silent run never asks: the run answers itself.
  virtual int Ask(Question question) = 0;
  // The worker has returned: the view calls SetupRun::TakeWorkerResult on
  // its own thread.
  virtual void WorkerEnded() = 0;
  // The closing reports have ended: the view may end.
  virtual void ReportsEnded() = 0;
  // The start checks started by StartChecksInBackground have ended (also
  // when they threw): the view calls SetupRun::TakeStartChecks on its thread.
  virtual void StartChecksEnded() = 0;
};

}  // namespace tavrix
