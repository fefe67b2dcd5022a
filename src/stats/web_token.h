// The user's web token for this process: the "token_id" of the last user
// information fetched for a report, read by the finish-page links. It is
// never written to a log.
#pragma once

#include <string>

namespace tavrix {

std::string GetWebToken();  // empty before the first fetch
void SetWebToken(const std::string& token);

}  // namespace tavrix
