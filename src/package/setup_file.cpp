#include "package/setup_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/path_limit.h"
#include "base/text_convert.h"

namespace tavrix {
namespace {

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  if (!::GetFileInformationByHandle(a, &first) || !::GetFileInformationByHandle(b, &second)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

std::wstring ModulePath() {
  std::vector<wchar_t> path(kMaxPathChars);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return std::wstring(path.data(), n);
    path.resize(path.size() * 2);
  }
}

}  // namespace

bool SetupFile::Open(const wchar_t* path) {
  file_.reset();
  length_ = 0;
  // No FILE_SHARE_WRITE or FILE_SHARE_DELETE: while this handle lives, nobody
  // can rewrite, rename or delete the file.
  file_.reset(
      ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) {
    const DWORD error = ::GetLastError();
    lastError_ = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? -1 : static_cast<int>(error);
    return false;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file_.get(), &size)) {
    lastError_ = static_cast<int>(::GetLastError());
    file_.reset();
    return false;
  }
  length_ = static_cast<uint64_t>(size.QuadPart);
  lastError_ = 0;
  return true;
}

bool SetupFile::IsRunningImage() const {
  if (!file_) return false;
  const std::wstring module = ModulePath();
  if (module.empty()) return false;
  // The loader keeps the image open for reading (and deleting): asking for
  // read access with every sharing mode never disturbs it.
  unique_file image(::CreateFileW(module.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
  return image && SameFile(image.get(), file_.get());
}

bool SetupFile::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  if (!file_) return false;
  if (offset > length_ || size > length_ - offset) return false;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file_.get(), bytes, chunk, &got, &at) || got == 0) return false;
    bytes += got;
    offset += got;
    size -= got;
  }
  return true;
}

bool OpenRunningSetupFile(const wchar_t* path, SetupFile& file) { return file.Open(path) && file.IsRunningImage(); }

bool RunningImageIsSigned() {
  const auto* base = reinterpret_cast<const uint8_t*>(::GetModuleHandleW(nullptr));
  if (!base) return false;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
  const IMAGE_DATA_DIRECTORY* security = nullptr;
  if (nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    const auto* optional = reinterpret_cast<const IMAGE_OPTIONAL_HEADER64*>(&nt->OptionalHeader);
    if (optional->NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_SECURITY) return false;
    security = &optional->DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
  } else {
    const auto* optional = reinterpret_cast<const IMAGE_OPTIONAL_HEADER32*>(&nt->OptionalHeader);
    if (optional->NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_SECURITY) return false;
    security = &optional->DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
  }
  return security->VirtualAddress != 0 && security->Size != 0;
}

bool OpenSetupFileToInstall(const wchar_t* path, SetupFile& file) {
  if (!file.Open(path)) return false;
  if (file.IsRunningImage()) return true;
  if (RunningImageIsSigned()) {
    WriteLog("Setup file refused: a signed setup installs only its own package, not %s",
             WideToOem(path).c_str());
    file.Refuse(ERROR_ACCESS_DENIED);
    return false;
  }
  WriteLog("Setup file: another setup file, held: %s", WideToOem(path).c_str());
  return true;
}

}  // namespace tavrix
