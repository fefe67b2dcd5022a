// The one place that knows this program is a 32-bit setup: the x86_64 build
// asks explicitly for what the 32-bit program gets by WOW64 redirection on
// 64-bit Windows (the 32-bit registry view, the "(x86)" Program Files folder).
#pragma once

#include <windows.h>

#include <string>

namespace tavrix {

// Access flag for keys the 32-bit program would see redirected (WOW6432Node).
constexpr REGSAM kRegistryView32 = KEY_WOW64_32KEY;
// Access flag for the keys the program reads from the native 64-bit view.
constexpr REGSAM kRegistryView64 = KEY_WOW64_64KEY;

// Program Files as the 32-bit program sees it ("C:\Program Files (x86)" on
// 64-bit Windows, "C:\Program Files" on 32-bit Windows); no trailing backslash.
std::wstring ProgramFiles32();
// The native Program Files folder (the 64-bit one on 64-bit Windows).
std::wstring ProgramFilesNative();

}  // namespace tavrix
