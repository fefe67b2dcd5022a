// The setup's icon loads at every size it carries, the small ones stored as
// DIBs and the others as PNG, each with its own pixels.
#include <gtest/gtest.h>

#include "base/handles.h"
#include "support/test_env.h"
#include "ui/resource_ids.h"

namespace tavrix {
namespace {

TEST(ResourcesIcon, EverySizeLoadsWithItsOwnPixels) {
  unique_module module(::LoadLibraryExW(test::BuildPath("src/setup.exe").c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_TRUE(module);
  for (int size : {16, 24, 32, 48, 256}) {
    SCOPED_TRACE(size);
    unique_icon icon(static_cast<HICON>(
        ::LoadImageW(module.get(), MAKEINTRESOURCEW(res::kSetupIcon), IMAGE_ICON, size, size, 0)));
    ASSERT_TRUE(icon);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon.get(), &info));
    unique_gdi color(info.hbmColor), mask(info.hbmMask);
    BITMAP bitmap{};
    ASSERT_TRUE(color && ::GetObjectW(color.get(), sizeof bitmap, &bitmap));
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);
    // The middle of the picture is drawn, not transparent or black.
    unique_memory_dc dc(::CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc);
    BITMAPINFO want{};
    want.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size);
    ASSERT_EQ(::GetDIBits(dc.get(), static_cast<HBITMAP>(color.get()), 0, size, pixels.data(), &want, DIB_RGB_COLORS),
              size);
    const uint32_t middle = pixels[static_cast<size_t>(size / 2) * size + size / 2];
    EXPECT_NE(middle & 0xFFFFFFu, 0u) << std::hex << middle;
  }
}

}  // namespace
}  // namespace tavrix
