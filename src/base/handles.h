// One owner type for every Win32 handle kind. Each trait names the handle
// type, its empty value and its closer; the empty value differs by kind (file
// handles use INVALID_HANDLE_VALUE, most kernel handles NULL), which is the
// classic leak this template exists to avoid.
#pragma once

#include <windows.h>

#include <utility>

namespace tavrix {

template <typename Traits>
class unique_resource {
 public:
  using pointer = typename Traits::type;

  unique_resource() noexcept = default;
  explicit unique_resource(pointer value) noexcept : value_(value) {}
  ~unique_resource() { reset(); }
  unique_resource(const unique_resource&) = delete;
  unique_resource& operator=(const unique_resource&) = delete;
  unique_resource(unique_resource&& other) noexcept : value_(other.release()) {}
  unique_resource& operator=(unique_resource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  pointer get() const noexcept { return value_; }
  bool valid() const noexcept { return value_ != Traits::empty(); }
  explicit operator bool() const noexcept { return valid(); }

  // Frees what is held before handing out the address, so a retried
  // Open(..., h.put()) never leaks.
  pointer* put() noexcept {
    reset();
    return &value_;
  }
  pointer release() noexcept { return std::exchange(value_, Traits::empty()); }
  void reset(pointer value = Traits::empty()) noexcept {
    pointer old = std::exchange(value_, value);
    if (old != Traits::empty()) Traits::close(old);
  }

 private:
  pointer value_ = Traits::empty();
};

namespace handle_traits {
struct kernel {
  using type = HANDLE;
  static HANDLE empty() noexcept { return nullptr; }
  static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};
struct file {
  using type = HANDLE;
  static HANDLE empty() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};
struct find {
  using type = HANDLE;
  static HANDLE empty() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) noexcept { ::FindClose(h); }
};
struct hkey {
  using type = HKEY;
  static HKEY empty() noexcept { return nullptr; }
  static void close(HKEY h) noexcept { ::RegCloseKey(h); }
};
struct mapped_view {
  using type = void*;
  static void* empty() noexcept { return nullptr; }
  static void close(void* p) noexcept { ::UnmapViewOfFile(p); }
};
struct module {
  using type = HMODULE;
  static HMODULE empty() noexcept { return nullptr; }
  static void close(HMODULE h) noexcept { ::FreeLibrary(h); }
};
struct gdi_object {
  using type = HGDIOBJ;
  static HGDIOBJ empty() noexcept { return nullptr; }
  static void close(HGDIOBJ h) noexcept { ::DeleteObject(h); }
};
struct memory_dc {
  using type = HDC;
  static HDC empty() noexcept { return nullptr; }
  static void close(HDC h) noexcept { ::DeleteDC(h); }
};
struct icon {
  using type = HICON;
  static HICON empty() noexcept { return nullptr; }
  static void close(HICON h) noexcept { ::DestroyIcon(h); }
};
struct local_memory {
  using type = HLOCAL;
  static HLOCAL empty() noexcept { return nullptr; }
  static void close(HLOCAL p) noexcept { ::LocalFree(p); }
};
}  // namespace handle_traits

using unique_handle = unique_resource<handle_traits::kernel>;
using unique_file = unique_resource<handle_traits::file>;
using unique_find = unique_resource<handle_traits::find>;
using unique_hkey = unique_resource<handle_traits::hkey>;
using unique_view = unique_resource<handle_traits::mapped_view>;
using unique_module = unique_resource<handle_traits::module>;
using unique_gdi = unique_resource<handle_traits::gdi_object>;
using unique_memory_dc = unique_resource<handle_traits::memory_dc>;
using unique_local = unique_resource<handle_traits::local_memory>;  // LocalAlloc'd by the system
using unique_icon = unique_resource<handle_traits::icon>;

// Typed GDI owners keep the handle type so no cast is needed at use.
template <typename T>
struct typed_gdi_traits {
  using type = T;
  static T empty() noexcept { return nullptr; }
  static void close(T h) noexcept { ::DeleteObject(h); }
};
using unique_hbitmap = unique_resource<typed_gdi_traits<HBITMAP>>;
using unique_hfont = unique_resource<typed_gdi_traits<HFONT>>;
using unique_hbrush = unique_resource<typed_gdi_traits<HBRUSH>>;
using unique_hpen = unique_resource<typed_gdi_traits<HPEN>>;
using unique_hrgn = unique_resource<typed_gdi_traits<HRGN>>;

// A window DC from GetDC, released with its window.
class window_dc {
 public:
  explicit window_dc(HWND hwnd) noexcept : hwnd_(hwnd), dc_(::GetDC(hwnd)) {}
  ~window_dc() {
    if (dc_) ::ReleaseDC(hwnd_, dc_);
  }
  window_dc(const window_dc&) = delete;
  window_dc& operator=(const window_dc&) = delete;
  HDC get() const noexcept { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// BeginPaint/EndPaint pair.
class paint_dc {
 public:
  explicit paint_dc(HWND hwnd) noexcept : hwnd_(hwnd) { dc_ = ::BeginPaint(hwnd, &ps_); }
  ~paint_dc() { ::EndPaint(hwnd_, &ps_); }
  paint_dc(const paint_dc&) = delete;
  paint_dc& operator=(const paint_dc&) = delete;
  HDC get() const noexcept { return dc_; }
  const PAINTSTRUCT& info() const noexcept { return ps_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
  HDC dc_ = nullptr;
};

// Selects an object into a DC and puts the previous one back.
class select_object {
 public:
  select_object(HDC dc, HGDIOBJ obj) noexcept : dc_(dc), old_(::SelectObject(dc, obj)) {}
  ~select_object() {
    if (old_ && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
  }
  select_object(const select_object&) = delete;
  select_object& operator=(const select_object&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace tavrix
