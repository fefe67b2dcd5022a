// C stream files opened by std::filesystem::path on Windows (wide names) and
// on Linux alike, for the code the packaging tool shares with the setup.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

namespace tavrix {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Binary mode; "wb" replaces an existing file.
inline FILE* OpenPortableFile(const std::filesystem::path& path, bool write) {
#ifdef _WIN32
  return _wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
  return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

}  // namespace tavrix
