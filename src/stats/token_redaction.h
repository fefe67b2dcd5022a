// Keeps the user's web tokens out of log lines and uploaded logs. Texts that
// the statistics code logs (service answers, cache documents) may carry
// them; these helpers replace them before the text leaves the process's memory.
#pragma once

#include <string>

namespace tavrix {

// Replaces the value of every member whose name contains "token" (any case):
// a text or number becomes "***", and every text or number inside an array or
// object value does too. Works on broken JSON as well (it scans the text, it
// does not parse it); everything else stays as it was.
std::string HideTokens(const std::string& text);

// Replaces every occurrence of `secret` in `text` by "***". Secrets shorter
// than kMinScrubLength are left alone: scrubbing them would garble the text
// without protecting anything that looks like a token.
constexpr size_t kMinScrubLength = 6;
std::string ScrubSecret(const std::string& text, const std::string& secret);

}  // namespace tavrix
