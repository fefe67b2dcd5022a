// C stream files named by the platform's own path type (wide on Windows,
// bytes on Linux), for the code the packaging tool shares with the setup:
// plain C stdio, so that nothing here pulls std::filesystem or iostreams
// into the setup.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace tavrix {

#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Binary mode; "wb" replaces an existing file.
inline FILE* OpenPortableFile(const NativePath& path, bool write) {
#ifdef _WIN32
  return _wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
  return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

inline void RemovePortableFile(const NativePath& path) {
#ifdef _WIN32
  _wremove(path.c_str());
#else
  std::remove(path.c_str());
#endif
}

// 64-bit positions on both platforms.
inline bool SeekPortableFile(FILE* f, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(f, static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// The size of an open file (its position moves to the end), or -1.
inline int64_t PortableFileSize(FILE* f) {
#ifdef _WIN32
  if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
  return _ftelli64(f);
#else
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  return static_cast<int64_t>(ftello(f));
#endif
}

std::string Utf16ToUtf8(const std::u16string& text);
// UTF-8 for messages.
std::string PathForMessage(const NativePath& path);

// The C library's reason for the last failed call (errno).
inline std::string LastErrorText() { return std::strerror(errno); }

}  // namespace tavrix
