// Locating and unpacking the setup package: the header offset at file offset
// 32, the PackageHeader, the 7z payload and the uninstaller region.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "package/archive_operator.h"
#include "package/package_header.h"

namespace tavrix {

// Payloads above this (or with any of the upper 32 size bits set) are
// streamed to a temporary file; up to and including it they are read into memory.
constexpr uint64_t kLargePayloadLimit = 524288000;
constexpr size_t kPackageCopyChunkSize = 10485760;

enum UnpackCode : int {
  kUnpackNoError = 0,
  kUnpackPointNull = 10000,
  kUnpackSetupFileError = 10001,  // only the failure event's value
  kUnpackDirWriteError = 10002,
  kUnpackMallocError = 10003,
  kUnpackInstallFileError = 10004,
  kUnpackOpenFileError = 10005,
  kUnpackOffsetError = 10006,
  kUnpackReadFileError = 10007,
  kUnpackUnzipFileError = 10008,
};

struct UnpackOptions {
  uint64_t largePayloadLimit = kLargePayloadLimit;  // tests lower it to exercise the file road
};

// Unpacks the payload of `setupPath` into `programFolder` (or, when it is
// null, into Program Files plus the header's folder name), then writes
// "uninstall.exe" and "uninstall.exe.bin" when `writeUninstaller` is set.
// Runs on the calling thread; `callback` receives events 0/1/2/100/101 from
// within the call. Returns S_OK, E_POINTER (no setup path) or E_FAIL; the
// reason is kept in GetLastUnpackError.
HRESULT UnpackSetupPackage(const wchar_t* setupPath, UnpackCallback callback, const wchar_t* programFolder,
                           bool removeTemp, bool writeUninstaller, const UnpackOptions& options = {});

HRESULT ReadPackageHeader(const wchar_t* setupPath, PackageHeader* header);
HRESULT ReadHeaderCopy(const wchar_t* path, PackageHeader* header);
HRESULT WriteHeaderCopy(const wchar_t* path, const PackageHeader& header);

int GetLastUnpackError();
// "NoError", "PointNull", ... or the code in decimal.
std::string GetLastUnpackErrorName();
std::wstring GetLastProgramPath();

// Program Files (the native one for a 64-bit product on 64-bit Windows, else
// the one the 32-bit program sees) plus `folderName`; created when `create`.
void GetProgramPath(std::wstring& output, const std::wstring& folderName, bool create, bool is64BitProduct);

// Deletes the folder's files and sub-folders, then the folder. A junction or
// symbolic link inside is removed as a link; its target is never touched.
// Walked through handles (app/no_follow.h). False only when nothing is there.
bool DeleteDirectoryTree(const std::wstring& folder);

}  // namespace tavrix
