#include "kit_stub.h"

#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavrix::pack {
namespace fs = std::filesystem;

namespace {

// The running program's own file, links resolved: a packer started through a
// link in another bin folder still finds the stub installed with it.
fs::path OwnExecutable() {
#ifdef _WIN32
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return fs::path(std::wstring(buffer.data(), length));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
#endif
}

}  // namespace

fs::path InstalledStubPath() {
  const fs::path self = OwnExecutable();
  if (self.empty()) return {};
#ifdef _WIN32
  return self.parent_path() / L"stubs" / L"setup.exe";
#else
  return (self.parent_path() / ".." / "share" / "tavrix-setup" / "stubs" / "setup.exe").lexically_normal();
#endif
}

}  // namespace tavrix::pack
