// The words the engine and the view share: what a flow's progress events
// mean, what the uninstall worker reports, which pages the engine asks the
// view for and how the view answers a question. The view maps them onto its
// own pages and boxes; their values are those the dialog always used, so a
// view may take them over as they are.
#pragma once

#include "package/archive_operator.h"

namespace tavrix {

// The install page's progress events: the unpacker's (UnpackEvent) plus the
// position a flow sets itself.
enum ProgressKind : int {
  kProgressStart = kUnpackBegin,
  kProgressSucceeded = kUnpackSucceeded,
  kProgressFailed = kUnpackFailed,
  kProgressPosition = 3,  // value in thousandths
  kProgressPercent = kUnpackPercent,
};

// What the uninstall worker reports to the view.
enum UninstallProgressKind : int {
  kUninstallStarted = 0,
  kUninstallFinished = 1,
  kUninstallPosition = 3,  // value in percent
};

// The pages the engine asks the view to show.
enum EnginePage : int {
  kEnginePageInstalling = 1,
  kEnginePageFinished = 2,
};

// How the view answers a question: 0 when none could be asked, else one of
// these (a box ended by Enter, Escape or Alt+F4 gives the default answer).
enum ViewAnswer : int {
  kAnswerNone = 0,
  kAnswerDefault = 1628,
  kAnswerOk = 1629,
};

// The questions the engine asks through the view.
enum class Question : int {
  kInstallFailed = 1,  // the system box "Install Failed!" (the unpacker's failure event)
  kRestartNeeded = 2,  // text 43: Windows must restart before the install
  kStopInstall = 3,    // text 92: the user closes the dialog before the install has finished
};
// The answer a question gets in a silent run, where none is asked: the safe one.
int SilentAnswer(Question question);
// Whether `answer` says yes (a box ended by Enter, Escape or Alt+F4 included).
inline bool IsYes(int answer) { return answer == kAnswerDefault || answer == kAnswerOk; }

}  // namespace tavrix
