// The UI bitmaps. They are stored LZMA-compressed in the program (drawn by
// resources/generator/make_pictures.py, packed by the build) under the ids
// they had as bitmap resources, and unpacked together on the first call.
#pragma once

#include <windows.h>

namespace tavrix {

// A new bitmap of picture `id`, compatible with the screen, as LoadBitmapW
// made of a bitmap resource (the caller owns it); null when there is no
// such picture. Any thread may call.
HBITMAP LoadPicture(int id);

}  // namespace tavrix
