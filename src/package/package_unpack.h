// Locating and unpacking the setup package: the header offset at file offset
// 32, the PackageHeader, the 7z payload and the uninstaller region.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "package/archive_operator.h"
#include "package/setup_file.h"
#include "package/unpack_journal.h"
#include "portable/package_header.h"

namespace tavrix {

// Payloads above this (or with any of the upper 32 size bits set) are
// decoded straight from the setup file; up to and including it they are read
// into memory first.
constexpr uint64_t kLargePayloadLimit = 524288000;

enum UnpackCode : int {
  kUnpackNoError = 0,
  kUnpackPointNull = 10000,
  kUnpackSetupFileError = 10001,  // only the failure event's value
  kUnpackDirWriteError = 10002,   // the program folder, or a file or folder in it, could not be written
  kUnpackMallocError = 10003,
  kUnpackInstallFileError = 10004,  // "uninstall.exe" or its ".bin" could not be written
  kUnpackOpenFileError = 10005,
  kUnpackOffsetError = 10006,
  kUnpackReadFileError = 10007,
  kUnpackUnzipFileError = 10008,
  kUnpackUninstallRegionError = 10009,  // the uninstaller region lies outside the file or fails its MD5
  kUnpackCancelled = 10010,             // stopped through UnpackOptions::cancel: not a failure
  kUnpackDiskFull = 10011,              // no space left to write a file (uninstall.exe and its .bin too)
};

struct UnpackOptions {
  uint64_t largePayloadLimit = kLargePayloadLimit;  // tests lower it to exercise the file road
  // Set from any thread to stop at the next file; the run then returns
  // E_ABORT, sends (kUnpackStopped, kUnpackCancelled, 0) instead of the
  // failure event, and GetLastUnpackError() is kUnpackCancelled.
  const std::atomic<bool>* cancel = nullptr;
  // Receives what this run created or replaced in the program folder
  // (uninstall.exe and its .bin included): RollBackUnpack takes it back.
  UnpackJournal* journal = nullptr;
  int threads = 0;          // decoder threads; 0: as cores, blocks and memory allow
  uint64_t blockLimit = 0;  // largest declared block or header; 0: 1 GiB or half the physical memory
};

// What one unpack call did. Each call returns its own: nothing of it is kept
// for later calls or other threads.
struct UnpackResult {
  HRESULT status = S_OK;  // S_OK, E_FAIL, E_ABORT (cancelled) or E_POINTER (no path)
  // Why it did not succeed: an UnpackCode, or the system's error code (-1 for
  // a missing file) when the setup file could not be opened.
  int code = kUnpackNoError;
  std::wstring programPath;  // the folder chosen for the payload (empty before that step)
  bool ok() const { return status == S_OK; }
};

// Unpacks the payload of the held `setup` file into `programFolder` (or,
// when it is null, into Program Files plus the header's folder name), then
// writes "uninstall.exe" and "uninstall.exe.bin" when `writeUninstaller` is
// set. Before anything is unpacked, the payload and the uninstaller region
// must lie inside the file and the region must match the header's MD5.
// Everything is read through `setup`; nothing is copied to a temporary file.
// Runs on the calling thread; `callback` receives events 0/1/2/4/100/101
// from within the call. Its status is S_OK, E_FAIL or E_ABORT (cancelled).
UnpackResult UnpackSetupPackage(const SetupFile& setup, UnpackCallback callback, const wchar_t* programFolder,
                           bool writeUninstaller, const UnpackOptions& options = {});
// The same for a setup file given by path (opened here, held for the run);
// E_POINTER without a path. `removeTemp` is kept for callers: no temporary
// file exists any more.
UnpackResult UnpackSetupPackage(const wchar_t* setupPath, UnpackCallback callback, const wchar_t* programFolder,
                                bool removeTemp, bool writeUninstaller, const UnpackOptions& options = {});

HRESULT ReadPackageHeader(const SetupFile& setup, PackageHeader* header);
HRESULT ReadPackageHeader(const wchar_t* setupPath, PackageHeader* header);
HRESULT ReadHeaderCopy(const wchar_t* path, PackageHeader* header);
HRESULT WriteHeaderCopy(const wchar_t* path, const PackageHeader& header);

// "NoError", "PointNull", ... for an UnpackCode, else the code in decimal.
std::string UnpackCodeName(int code);

// Program Files (the native one for a 64-bit product on 64-bit Windows, else
// the one the 32-bit program sees) plus `folderName`; created when `create`.
void GetProgramPath(std::wstring& output, const std::wstring& folderName, bool create, bool is64BitProduct);

}  // namespace tavrix
