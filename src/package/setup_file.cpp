#include "package/setup_file.h"

#include <psapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/path_limit.h"
#include "base/system_library.h"
#include "base/test_mode.h"
#include "base/text_convert.h"
#include "package/setup_signer.h"

namespace tavrix {
namespace {

std::wstring ModulePath() {
  std::vector<wchar_t> path(kMaxPathChars);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return std::wstring(path.data(), n);
    path.resize(path.size() * 2);
  }
}

std::wstring FullPathOf(const wchar_t* path) {
  std::vector<wchar_t> full(kMaxPathChars);
  const DWORD n = ::GetFullPathNameW(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
  return n == 0 || n >= full.size() ? std::wstring(path) : std::wstring(full.data(), n);
}

// The running image's name now, as the system tracks it through renames (the
// module name keeps the name it was started under); empty when unknown.
std::wstring MappedImagePath() {
  std::vector<wchar_t> name(kMaxPathChars);
  const DWORD n = ::K32GetMappedFileNameW(::GetCurrentProcess(), ::GetModuleHandleW(nullptr), name.data(),
                                          static_cast<DWORD>(name.size()));
  if (n == 0 || n >= name.size()) return {};
  return L"\\\\?\\GLOBALROOT" + std::wstring(name.data(), n);
}

}  // namespace

bool SetupFile::Open(const wchar_t* path) {
  file_.reset();
  length_ = 0;
  // No FILE_SHARE_WRITE or FILE_SHARE_DELETE: while this handle lives, nobody
  // can rewrite, rename or delete the file.
  // FILE_EXECUTE: the system maps the held file as an image to tell whether
  // it is the running one (IsRunningImage).
  file_.reset(::CreateFileW(path, GENERIC_READ | FILE_EXECUTE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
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
  // No path is trusted here: the running setup can be renamed away and
  // another file put at its name. The system mapped the file it started; it
  // is asked whether an image view of the held file maps that same file.
  using SameMappedFiles = LONG(NTAPI*)(PVOID, PVOID);
  static const auto same = SystemFunction<SameMappedFiles>(L"ntdll.dll", "NtAreMappedFilesTheSame");
  if (!same) return false;
  unique_handle mapping(::CreateFileMappingW(file_.get(), nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr));
  if (!mapping) return false;
  unique_view view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
  return view && same(::GetModuleHandleW(nullptr), view.get()) == 0;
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

bool OpenRunningSetupFile(const wchar_t* path, SetupFile& file) {
  if (file.Open(path) && file.IsRunningImage()) return true;
  // A file at the path that is not the image is refused as not the setup's
  // own (ERROR_ACCESS_DENIED); a missing one keeps its -1.
  const int why = file.IsOpen() ? ERROR_ACCESS_DENIED : file.lastError();
  // Renamed since it started: the system's current name of the image is
  // tried, and held only when it proves to be the running image too.
  const std::wstring mapped = MappedImagePath();
  if (!mapped.empty() && file.Open(mapped.c_str()) && file.IsRunningImage()) {
    WriteLog("Setup file: held under its present name %s", WideToOem(mapped).c_str());
    return true;
  }
  file.Refuse(why);
  return false;
}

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
  TestPausePoint("open-setup-file");
  const std::wstring own = ModulePath();
  const bool namesRunningSetup =
      ::CompareStringOrdinal(FullPathOf(path).c_str(), -1, own.c_str(), -1, TRUE) == CSTR_EQUAL;
  std::string why;
  if (namesRunningSetup) {
    // The user started this file: its bytes are installed, or none.
    if (!OpenRunningSetupFile(path, file)) {
      WriteLog("Setup file refused: %s is no longer the file this setup was started from", WideToOem(path).c_str());
      return false;
    }
    if (SignerRuleHolds(file, file, &why)) return true;
    WriteLog("Setup file refused: %s (%s)", WideToOem(path).c_str(), why.c_str());
    file.Refuse(ERROR_ACCESS_DENIED);
    return false;
  }
  if (!file.Open(path)) return false;
  if (file.IsRunningImage()) return true;
  // Another setup file: a signed setup installs it only when one signer made
  // both; the running setup's own signature is read from its own file, held
  // and proven to be the running image.
  SetupFile ownFile;
  if (RunningImageIsSigned() &&
      !(OpenRunningSetupFile(own.c_str(), ownFile) && SignerRuleHolds(file, ownFile, &why))) {
    if (why.empty()) why = "the running setup's own file is not held";
    WriteLog("Setup file refused: %s (%s)", WideToOem(path).c_str(), why.c_str());
    file.Refuse(ERROR_ACCESS_DENIED);
    return false;
  }
  WriteLog("Setup file: another setup file, held: %s", WideToOem(path).c_str());
  return true;
}

}  // namespace tavrix
