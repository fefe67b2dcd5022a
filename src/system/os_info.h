// Machine and OS identity.
#pragma once

namespace tavrix {

// True when Windows itself is 64-bit (also for this 32-bit program under WOW64).
bool Is64BitWindows();

}  // namespace tavrix
