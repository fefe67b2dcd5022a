/*
 * Unpacks a setup package into a program folder, and reads or writes its header on its own. The
 * path overload of UnpackSetupPackage opens the file and hands it to the SetupFile overload, which
 * finds the header, prepares the folder, checks the regions, extracts the payload and then writes
 * the uninstaller with its header copy. The order matters: bounds and MD5 are tested before
 * extraction starts, and uninstall.exe is written only after extraction ends. The journal in the
 * options collects what the run creates or replaces. Failures go through Fail and cancellation
 * through Stop, so the returned result and the callback's last event are set together.
 */
#include "package/package_unpack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/handles.h"
#include "base/jfile.h"
#include "base/log.h"
#include "base/no_follow.h"
#include "base/path_limit.h"
#include "base/paths.h"
#include "base/text_convert.h"
#include "package/link_removal.h"
#include "portable/header_field.h"
#include "portable/md5.h"
#include "portable/pe_signature_fields.h"
#include "system/os_info.h"
#include "system/platform_view.h"

namespace tavrix {
namespace {

constexpr int kReadBinary = JFile::kRead | JFile::kBinary;    // 513
constexpr int kWriteBinary = JFile::kWrite | JFile::kBinary;  // 514

// The buffer comes from calloc, so it must go back through free; the default deleter of unique_ptr
// would use delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using ZeroedBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Zeroed memory of `size` bytes, or null (also for sizes the address space cannot hold).
ZeroedBuffer AllocateZeroed(uint64_t size) {
  // Tested before the cast: with a 32-bit size_t, a size of 2^32 + 1 would otherwise shrink to 1
  // and yield a buffer far too small.
  if (size >= SIZE_MAX) return nullptr;
  return ZeroedBuffer(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1)));
}

// Adds a backslash only where one is missing: "C:\A" and "C:\A\" both give "C:\A\x" for the name
// "x". An empty base returns the name alone.
std::wstring AppendPath(std::wstring base, const std::wstring& name) {
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
  return base + name;
}

void Notify(const UnpackCallback& callback, int event, int value) {
  if (callback) callback(event, value, 0);
}

// Takes the result by value, so a programPath filled in earlier survives into the failure. The
// code goes to the caller and eventValue to the callback, and the two may differ: a failed MD5
// returns kUnpackUninstallRegionError while the event carries kUnpackSetupFileError.
UnpackResult Fail(UnpackResult result, const UnpackCallback& callback, int code,
                  int eventValue = kUnpackSetupFileError) {
  result.status = E_FAIL;
  result.code = code;
  Notify(callback, kUnpackFailed, eventValue);
  return result;
}

// Reads the header offset and tests that the 4096 header bytes lie inside the file.
bool LocateHeader(const SetupFile& file, uint64_t* offset, uint64_t* length) {
  *offset = 0;
  *length = file.length();
  // The field is a little-endian 64-bit number, put together from the highest byte down: the bytes
  // 00 10 followed by six zeros give 0x1000, so 4096.
  uint8_t raw[8] = {};
  if (!file.ReadAt(PackageHeader::kOffsetFieldPosition, raw, sizeof(raw))) return false;
  for (int i = 7; i >= 0; --i) *offset = (*offset << 8) | raw[i];
  // The length is tested first so that the subtraction cannot wrap. In a file of 10000 bytes the
  // largest offset accepted is 5904. On failure both outputs keep what was found, which the caller
  // logs.
  return *length >= PackageHeader::kSize && *offset <= *length - PackageHeader::kSize;
}

void LogExtractFailure(const std::string& folder, const std::string& error) {
  WriteLog("Failed unpack file.\n");
  WriteLog("Install path %s.\n", folder.c_str());
  WriteLog("UnZip error :%s.\n", error.c_str());
}

// The region must lie inside the file (the packer may point it at the
// stub's own bytes: offset 0) and match the header's MD5. On return it holds
// the bytes of uninstall.exe: a shared region loses its security entry,
// which may point at a certificate table added to the setup file after
// packing.
bool ReadUninstaller(const SetupFile& setup, const PackageHeader& header, std::vector<uint8_t>& region) {
  const uint64_t offset = header.uninstallOffset, size = header.uninstallSize, length = setup.length();
  // The first test keeps the subtraction in the second from wrapping; adding offset and size
  // instead could overflow and let a bad region pass.
  if (offset > length || size > length - offset) {
    WriteLog("Uninstaller region outside the file: offset %llu, size %llu, file length %llu.\n",
             static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size),
             static_cast<unsigned long long>(length));
    return false;
  }
  region.resize(static_cast<size_t>(size));
  // An empty region needs no read, but it still has to match the header's MD5 below.
  if (size && !setup.ReadAt(offset, region.data(), region.size())) {
    WriteLog("Uninstaller region cannot be read.\n");
    return false;
  }
  // Hashed before PrepareInstalledUninstaller runs, because that call may change the bytes and the
  // header's MD5 would then no longer match.
  const Md5Digest md5 = UninstallerRegionMd5(header, region.data(), region.size());
  if (std::memcmp(md5.data(), header.uninstallMd5, md5.size()) != 0) {
    WriteLog("Uninstaller region damaged: MD5 %s.\n", Md5Hex(md5).c_str());
    return false;
  }
  PrepareInstalledUninstaller(header, region.data(), region.size());
  return true;
}

// Writes a whole new file; what stood at `path` is moved into the journal's
// backup folder, or deleted. Recorded in the journal. On failure the
// system's last error says why.
bool WriteNewFile(const std::wstring& path, const void* data, size_t size, UnpackJournal* journal) {
  bool replaced = false;
  const DWORD existing = ::GetFileAttributesW(path.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES) {
    // A junction or directory link carries the directory attribute too, so it is refused here and
    // only file links reach the link branch below. No system call has failed at this point, so the
    // error is set by hand for InstallFileFailed to read.
    if (existing & FILE_ATTRIBUTE_DIRECTORY) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (journal && !journal->backupFolder.empty()) {
      if (!journal->BackUp(path)) return false;
    } else {
      // A link is removed as a link. For a plain file the attributes are reset first, because
      // DeleteFileW refuses a read-only file.
      if (existing & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (!RemoveLinkItself(path)) return false;
      } else {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!::DeleteFileW(path.c_str())) return false;
      }
    }
    replaced = true;
  }
  // CREATE_NEW fails if something has appeared at the name since the old file was moved or
  // deleted, so nothing found there is opened and written over. The zero share mode keeps others
  // out while the file is being written.
  unique_file file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  // Noted before the first byte is written, so a file left half written by a failure is in the
  // journal too. A name that was already taken is not listed as created.
  if (journal && !replaced) journal->createdFiles.push_back(path);
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    DWORD n = 0;
    // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes at least three calls. A call that writes nothing counts as failure, or the loop would
    // never end.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!::WriteFile(file.get(), bytes, chunk, &n, nullptr) || n == 0) {
      // Closing the handle may change the last error, so the error is kept across the close for
      // the caller.
      const DWORD error = ::GetLastError();
      file.reset();
      ::SetLastError(error);
      return false;
    }
    bytes += n;
    size -= n;
  }
  return true;
}

// CreateDirectoryChain, noting in the journal the folders that were missing
// (outermost first), so that taking the run back removes them too.
void CreateFolderChain(const std::wstring& path, UnpackJournal* journal) {
  // The missing folders must be collected before the chain is created, since afterwards they can
  // no longer be told from those that were already there.
  std::vector<std::wstring> missing;
  std::wstring at = path;
  while (at.size() > 3 && (at.back() == L'\\' || at.back() == L'/')) at.pop_back();
  while (!at.empty() && !PathExists(at)) {
    missing.push_back(at);
    const size_t slash = at.find_last_of(L"\\/");
    // For "C:\A\B" with neither folder present, both "C:\A\B" and "C:\A" are noted; the next
    // separator is at index 2, so the walk stops before "C:".
    if (slash == std::wstring::npos || slash < 3) break;  // never a drive root
    at.resize(slash);
  }
  CreateDirectoryChain(path);
  if (!journal) return;
  // The list was built from the innermost folder outwards, so it is read backwards. Only folders
  // that now exist are noted, because creating the chain may have stopped partway; the caller
  // tests the final folder itself.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (PathExists(*it)) journal->createdFolders.push_back(*it);
}

// The failure of a run whose extraction did not end: a file that could not be
// written is no damaged package.
UnpackResult ExtractFailed(UnpackResult result, const UnpackCallback& callback, ExtractOutcome outcome) {
  // The returned code tells a full disk from other write failures, while the callback gets
  // kUnpackDirWriteError for both.
  if (outcome == ExtractOutcome::kDiskFull) return Fail(result, callback, kUnpackDiskFull, kUnpackDirWriteError);
  if (outcome == ExtractOutcome::kWriteFailed)
    return Fail(result, callback, kUnpackDirWriteError, kUnpackDirWriteError);
  return Fail(result, callback, kUnpackUnzipFileError);
}

// The failure of a run that could not write uninstall.exe or its .bin (what
// names which); the system's last error says why.
UnpackResult InstallFileFailed(UnpackResult result, const UnpackCallback& callback, const char* what) {
  // Read before anything else, because the logging below could replace the last error.
  const DWORD error = ::GetLastError();
  WriteLog("%s %lu.\n", what, error);
  if (!IsDiskFullError(error)) return Fail(result, callback, kUnpackInstallFileError);
  WriteLog("The disk is full.\n");
  return Fail(result, callback, kUnpackDiskFull);
}

bool Cancelled(const UnpackOptions& options) { return options.cancel && options.cancel->load(); }

// Cancellation has its own status and its own event, so a callback can tell it from a failure;
// kUnpackFailed is not sent.
UnpackResult Stop(UnpackResult result, const UnpackCallback& callback) {
  result.status = E_ABORT;
  result.code = kUnpackCancelled;
  WriteLog("Unpack cancelled.\n");
  if (callback) callback(kUnpackStopped, kUnpackCancelled, 0);
  return result;
}

}  // namespace

UnpackResult UnpackSetupPackage(const wchar_t* setupPath, UnpackCallback callback, const wchar_t* programFolder,
                                bool /*removeTemp*/, bool writeUninstaller, const UnpackOptions& options) {
  // Without a path no event is sent at all, not even kUnpackBegin.
  if (!setupPath || !*setupPath) {
    UnpackResult result;
    result.status = E_POINTER;
    result.code = kUnpackPointNull;
    return result;
  }
  SetupFile setup;
  if (!setup.Open(setupPath)) {
    // The begin event is sent here only when opening fails, so the failure event still follows a
    // begin. After a successful open the other overload sends it, and the callback sees it once.
    Notify(callback, kUnpackBegin, 0);
    WriteLog("Open file error %d.\n", setup.lastError());
    return Fail({}, callback, setup.lastError());
  }
  return UnpackSetupPackage(setup, std::move(callback), programFolder, writeUninstaller, options);
}

UnpackResult UnpackSetupPackage(const SetupFile& setup, UnpackCallback callback, const wchar_t* programFolder,
                                bool writeUninstaller, const UnpackOptions& options) {
  UnpackResult result;
  Notify(callback, kUnpackBegin, 0);
  if (!setup.IsOpen()) {
    WriteLog("Open file error %d.\n", -1);
    return Fail(result, callback, -1);
  }
  uint64_t headerOffset = 0, length = 0;
  PackageHeader header;
  if (!LocateHeader(setup, &headerOffset, &length) || !setup.ReadAt(headerOffset, &header, sizeof(header))) {
    WriteLog("Offset error %d  Offset - %d  file length- %d.\n", kUnpackOffsetError, static_cast<int>(headerOffset),
             static_cast<int>(length));
    return Fail(result, callback, kUnpackOffsetError);
  }

  std::wstring folder;
  if (programFolder && *programFolder) {
    // The folder is created before the payload and uninstaller regions are checked, so a run
    // refused by those checks may already have made folders; the journal lists them.
    CreateFolderChain(programFolder, options.journal);
    result.programPath = programFolder;
    folder = std::wstring(programFolder).substr(0, kMaxPathChars - 1);
    WriteLog("StrCpyW lpszProgram. \n");
  } else {
    const std::wstring name = AnsiToWide(HeaderField(header.programFolder));
    // Asked only for the name (create is false): CreateFolderChain makes the folder, so that the
    // journal learns which parts are new.
    GetProgramPath(folder, name, false, header.is64Bit != 0);
    CreateFolderChain(folder, options.journal);
    result.programPath = folder;
    WriteLog("GetProgramPath lpszProgram. \n");
  }
  const std::string folderAnsi = WideToAnsi(folder);
  WriteLog("lpszProgram path :%s \n", folderAnsi.c_str());

  // CreateFolderChain reports no failure, so this is where a folder that could not be made, or a
  // file standing at its name, ends the run.
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Fail(result, callback, kUnpackDirWriteError, kUnpackDirWriteError);

  const uint64_t payloadOffset = header.payloadOffset;
  const uint64_t payloadSize = header.payloadSize;
  // The sum is tested without wrapping: an offset near 2^64 must not pass.
  if (payloadOffset > length || payloadSize > length - payloadOffset) return Fail(result, callback, kUnpackReadFileError);
  // A damaged package unpacks nothing: the uninstaller is checked first.
  std::vector<uint8_t> uninstaller;
  // Done even when writeUninstaller is false: a damaged uninstaller region stops the run either
  // way.
  if (!ReadUninstaller(setup, header, uninstaller)) return Fail(result, callback, kUnpackUninstallRegionError);

  ExtractControl control;
  control.cancel = options.cancel;
  control.journal = options.journal;
  control.threads = options.threads;
  control.blockLimit = options.blockLimit;
  ArchiveSource source;
  source.size = payloadSize;
  ZeroedBuffer payload;
  // With the default limit, 524288000 bytes still go through memory and 524288001 are read from
  // the file. A payload of 4 GiB or more takes the file road whatever limit the options set.
  const bool fileRoad = (payloadSize >> 32) != 0 || (payloadSize & 0xFFFFFFFFu) > options.largePayloadLimit;
  if (fileRoad) {
    WriteLog("Unpack file use File.\n");
    source.file = &setup;
    source.offset = payloadOffset;
  } else {
    WriteLog("Unpack file use buffer.\n");
    // The extra byte makes an empty payload ask for one byte, so a null result means the
    // allocation failed.
    payload = AllocateZeroed(payloadSize + 1);
    if (!payload) return Fail(result, callback, kUnpackMallocError);
    if (!setup.ReadAt(payloadOffset, payload.get(), static_cast<size_t>(payloadSize)))
      return Fail(result, callback, kUnpackReadFileError);
    WriteLog("Buffer Info: Start(%d), size(%d), pBuffer(%08X).\n", static_cast<int>(payloadOffset),
             static_cast<int>(payloadSize), static_cast<unsigned>(reinterpret_cast<uintptr_t>(payload.get())));
    // The source only borrows the buffer, so payload must live until ExtractArchiveSource returns;
    // it is released right after that, before the remaining files are written.
    source.data = payload.get();
  }
  C7ZOperator unpacker;
  unpacker.SetCallback(callback);
  WriteLog("Begin unpack file.\n");
  std::string errorText;
  const ExtractOutcome outcome = unpacker.ExtractArchiveSource(source, folderAnsi.c_str(), &errorText, control);
  payload.reset();
  if (outcome == ExtractOutcome::kCancelled) return Stop(result, callback);
  if (outcome != ExtractOutcome::kDone) {
    LogExtractFailure(folderAnsi, errorText);
    return ExtractFailed(result, callback, outcome);
  }
  if (!fileRoad) WriteLog("Finish unpack file.\n");
  // Catches a cancel set too late for the extraction to notice. It is the last check: from here on
  // uninstall.exe and its .bin are written without looking at the flag again.
  if (Cancelled(options)) return Stop(result, callback);

  if (writeUninstaller) {
    const std::wstring uninstallPath = AppendPath(folder, L"uninstall.exe");
    WriteLog("Write uninstall file.\n");
    if (!WriteNewFile(uninstallPath, uninstaller.data(), uninstaller.size(), options.journal))
      return InstallFileFailed(result, callback, "Write uninstall file error");
    WriteLog("Write uninstall bin.\n");
    // The .bin receives the header as it was read from the setup file, starting at offset 0, which
    // is where ReadHeaderCopy looks for it.
    if (!WriteNewFile(uninstallPath + L".bin", &header, sizeof(header), options.journal))
      return InstallFileFailed(result, callback, "Write uninstall bin error");
  }
  Notify(callback, kUnpackSucceeded, 0);
  return result;
}

// Tests only that the header lies inside the file, not what its fields say. Use the header only on
// S_OK, since a failed read may have filled part of it.
HRESULT ReadPackageHeader(const SetupFile& setup, PackageHeader* header) {
  if (!header) return E_POINTER;
  uint64_t offset = 0, length = 0;
  if (!LocateHeader(setup, &offset, &length)) return E_FAIL;
  return setup.ReadAt(offset, header, sizeof(*header)) ? S_OK : E_FAIL;
}

HRESULT ReadPackageHeader(const wchar_t* setupPath, PackageHeader* header) {
  if (!setupPath || !*setupPath || !header) return E_POINTER;
  SetupFile file;
  if (!file.Open(setupPath)) return E_FAIL;
  return ReadPackageHeader(file, header);
}

HRESULT ReadHeaderCopy(const wchar_t* path, PackageHeader* header) {
  if (!path || !*path || !header) return E_POINTER;
  JFile file;
  if (!file.Open(path, kReadBinary)) return E_FAIL;
  // Only a minimum is required: a longer file is accepted and its first 4096 bytes are taken as
  // the header.
  if (file.Length() < static_cast<int64_t>(PackageHeader::kSize)) return E_FAIL;
  file.Seek(0, SEEK_SET);
  if (file.Read(header, sizeof(*header)) != static_cast<int64_t>(sizeof(*header))) return E_FAIL;
  return S_OK;
}

HRESULT WriteHeaderCopy(const wchar_t* path, const PackageHeader& header) {
  if (!path || !*path) return E_POINTER;
  JFile file;
  if (!file.Open(path, kWriteBinary)) return E_FAIL;
  file.Seek(0, SEEK_SET);
  // A short write counts as failure, so S_OK means the whole header was written.
  return file.Write(&header, sizeof(header)) == static_cast<int64_t>(sizeof(header)) ? S_OK : E_FAIL;
}

std::string UnpackCodeName(int code) {
  switch (code) {
    case kUnpackNoError:
      return "NoError";
    case kUnpackPointNull:
      return "PointNull";
    case kUnpackSetupFileError:
      return "SetupFileError";
    case kUnpackDirWriteError:
      return "DirWriteError";
    case kUnpackMallocError:
      return "MallocBrror";
    case kUnpackInstallFileError:
      return "InstallFileError";
    case kUnpackOpenFileError:
      return "OpenFileError";
    case kUnpackOffsetError:
      return "OffsetError";
    case kUnpackReadFileError:
      return "ReadFileError";
    case kUnpackUnzipFileError:
      return "UnzipFileError";
    case kUnpackUninstallRegionError:
      return "UninstallRegionError";
    case kUnpackCancelled:
      return "Cancelled";
    case kUnpackDiskFull:
      return "DiskFull";
    // UnpackResult::code may also hold a system error or -1 from opening the file, and these come
    // out as numbers: 5 gives "5".
    default:
      return std::to_string(code);
  }
}

void GetProgramPath(std::wstring& output, const std::wstring& folderName, bool create, bool is64BitProduct) {
  // Both conditions are needed for the native folder: a 64-bit product on 32-bit Windows gets the
  // same folder as a 32-bit one.
  output = (is64BitProduct && Is64BitWindows()) ? ProgramFilesNative() : ProgramFiles32();
  output = AppendPath(output, folderName);
  if (create) CreateDirectoryChain(output);
}

}  // namespace tavrix
