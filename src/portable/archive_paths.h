// Rules for archive entry names. Entries are outside input that decides where
// files land, so every name must resolve inside the output folder.
// Platform-neutral.
#pragma once

#include <string>

namespace tavrix::sevenzip {

// Turns an entry name into a relative path with `separator` between parts.
// Both '/' and '\' separate parts; "." parts and empty parts inside the name
// are dropped. Refused (false, `why` says which rule): an empty name, a
// leading separator (absolute, UNC and device paths), any ':' (drive letters
// and alternate data streams), "..", a part ending in '.' or ' ' (Windows
// would strip it), control characters and <>"|?*, and reserved device names
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, also with an extension).
bool ResolveEntryPath(const std::u16string& name, char16_t separator, std::u16string& relative,
                      std::string& why);

}  // namespace tavrix::sevenzip
