// Standard Base64 (alphabet A-Z, a-z, 0-9, "+", "/", "=" padding, no line
// breaks), used for the statistics cache file and the token upload.
#pragma once

#include <string>

namespace tavrix {

std::string Base64Encode(const std::string& bytes);
// Decodes up to the first "=" or the first character outside the alphabet;
// whatever precedes it is returned (a trailing partial group yields the
// whole bytes it holds).
std::string Base64Decode(const std::string& text);

}  // namespace tavrix
