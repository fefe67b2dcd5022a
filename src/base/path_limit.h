// The path limit this program keeps to: paths of at most 260 characters, the
// size of the classic Win32 path buffer (MAX_PATH), which holds at most 259
// characters and the terminator. One place, so every check and buffer agrees.
#pragma once

#include <cstddef>

namespace tavrix {

constexpr std::size_t kMaxPathChars = 260;

}  // namespace tavrix
