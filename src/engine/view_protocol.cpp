#include "engine/view_protocol.h"

namespace tavrix {

int SilentAnswer(Question question) {
  // A failed unpack is only acknowledged; a restart is never started unasked,
  // and a silent install is never stopped by a question.
  return question == Question::kInstallFailed ? kAnswerOk : kAnswerNone;
}

}  // namespace tavrix
