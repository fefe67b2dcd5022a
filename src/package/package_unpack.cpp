#include "package/package_unpack.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/jfile.h"
#include "app/no_follow.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/text_convert.h"
#include "package/link_removal.h"
#include "system/handles.h"
#include "system/os_info.h"
#include "system/platform_view.h"

namespace tavrix {
namespace {

constexpr int kReadBinary = JFile::kRead | JFile::kBinary;    // 513
constexpr int kWriteBinary = JFile::kWrite | JFile::kBinary;  // 514
constexpr size_t kProgramPathChars = 260;

int g_unpackCode = kUnpackNoError;
std::wstring g_programPath;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using ZeroedBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Zeroed memory of `size` bytes, or null (also for sizes the address space cannot hold).
ZeroedBuffer AllocateZeroed(uint64_t size) {
  if (size >= SIZE_MAX) return nullptr;
  return ZeroedBuffer(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1)));
}

std::wstring AppendPath(std::wstring base, const std::wstring& name) {
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
  return base + name;
}

std::string FixedText(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

void Notify(const UnpackCallback& callback, int event, int value) {
  if (callback) callback(event, value, 0);
}

HRESULT Fail(const UnpackCallback& callback, int code, int eventValue = kUnpackSetupFileError) {
  g_unpackCode = code;
  Notify(callback, kUnpackFailed, eventValue);
  return E_FAIL;
}

// Reads the header offset and tests that the 4096 header bytes lie inside the file.
bool LocateHeader(JFile& file, uint64_t* offset, uint64_t* length) {
  *offset = 0;
  file.Seek(static_cast<int64_t>(PackageHeader::kOffsetFieldPosition), SEEK_SET);
  uint8_t raw[8] = {};
  file.Read(raw, sizeof(raw));
  for (int i = 7; i >= 0; --i) *offset = (*offset << 8) | raw[i];
  const int64_t size = file.Length();
  *length = size > 0 ? static_cast<uint64_t>(size) : 0;
  return *length >= PackageHeader::kSize && *offset <= *length - PackageHeader::kSize;
}

void LogExtractFailure(const std::string& folder, const std::string& error) {
  WriteLog("Failed unpack file.\n");
  WriteLog("Install path %s.\n", folder.c_str());
  WriteLog("UnZip error :%s.\n", error.c_str());
}

}  // namespace

HRESULT UnpackSetupPackage(const wchar_t* setupPath, UnpackCallback callback, const wchar_t* programFolder,
                           bool removeTemp, bool writeUninstaller, const UnpackOptions& options) {
  if (!setupPath || !*setupPath) {
    g_unpackCode = kUnpackPointNull;
    return E_POINTER;
  }
  Notify(callback, kUnpackBegin, 0);
  JFile setup;
  if (!setup.Open(setupPath, kReadBinary)) {
    WriteLog("Open file error %d.\n", setup.LastError());
    return Fail(callback, setup.LastError());
  }

  uint64_t headerOffset = 0, length = 0;
  if (!LocateHeader(setup, &headerOffset, &length)) {
    g_unpackCode = kUnpackOffsetError;
    WriteLog("Offset error %d  Offset - %d  file length- %d.\n", kUnpackOffsetError, static_cast<int>(headerOffset),
             static_cast<int>(length));
    Notify(callback, kUnpackFailed, kUnpackSetupFileError);
    return E_FAIL;
  }
  PackageHeader header;
  setup.Seek(static_cast<int64_t>(headerOffset), SEEK_SET);
  setup.Read(&header, sizeof(header));

  std::wstring folder;
  if (programFolder && *programFolder) {
    CreateDirectoryChain(programFolder);
    g_programPath = programFolder;
    folder = std::wstring(programFolder).substr(0, kProgramPathChars - 1);
    WriteLog("StrCpyW lpszProgram. \n");
  } else {
    const std::wstring name = AnsiToWide(FixedText(header.programFolder, sizeof(header.programFolder)));
    GetProgramPath(folder, name, true, header.is64Bit != 0);
    g_programPath = folder;
    WriteLog("GetProgramPath lpszProgram. \n");
  }
  const std::string folderAnsi = WideToAnsi(folder);
  WriteLog("lpszProgram path :%s \n", folderAnsi.c_str());

  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Fail(callback, kUnpackDirWriteError, kUnpackDirWriteError);

  const uint64_t payloadOffset = header.payloadOffset;
  const uint64_t payloadSize = header.payloadSize;
  // The sum is tested without wrapping: an offset near 2^64 must not pass.
  if (payloadOffset > length || payloadSize > length - payloadOffset) return Fail(callback, kUnpackReadFileError);

  std::string errorText;
  const bool fileRoad = (payloadSize >> 32) != 0 || (payloadSize & 0xFFFFFFFFu) > options.largePayloadLimit;
  if (fileRoad) {
    WriteLog("Unpack file use File.\n");
    ZeroedBuffer copyBuffer = AllocateZeroed(kPackageCopyChunkSize + 1);
    if (!copyBuffer) return Fail(callback, kUnpackMallocError);
    wchar_t tick[16];
    swprintf(tick, 16, L"%x", static_cast<unsigned>(::GetTickCount()));
    const std::wstring archiveFolder = AppendPath(AppendPath(TempFolder(), tick), L"_7z");
    CreateDirectoryChain(archiveFolder);
    const std::wstring archivePath = AppendPath(archiveFolder, L"7ZFile.7z");
    {
      JFile archive;
      if (!archive.Open(archivePath, kWriteBinary)) {
        WriteLog("Open file 7z error %d.\n", archive.LastError());
        return Fail(callback, archive.LastError());
      }
      setup.Seek(static_cast<int64_t>(payloadOffset), SEEK_SET);
      uint64_t copied = 0;
      bool copyFailed = false;
      while (copied < payloadSize) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kPackageCopyChunkSize, payloadSize - copied));
        if (n < 1) break;
        std::memset(copyBuffer.get(), 0, kPackageCopyChunkSize + 1);
        setup.Read(copyBuffer.get(), n);
        // A short write (disk full) leaves a broken archive: stop and fail
        // rather than extract it.
        if (archive.Write(copyBuffer.get(), n) != static_cast<int64_t>(n)) {
          copyFailed = true;
          break;
        }
        copied += n;
        if (copied < payloadSize) {
          archive.Seek(static_cast<int64_t>(copied), SEEK_SET);
          setup.Seek(static_cast<int64_t>(payloadOffset + copied), SEEK_SET);
        }
      }
      copyBuffer.reset();
      archive.Close();
      if (copyFailed) {
        DeleteDirectoryTree(archiveFolder);
        LogExtractFailure(folderAnsi, "Write 7z file error");
        return Fail(callback, kUnpackUnzipFileError);
      }
    }
    C7ZOperator unpacker;
    unpacker.SetCallback(callback);
    WriteLog("Begin unpack file.\n");
    const bool ok = unpacker.ExtractArchiveFile(WideToAnsi(archivePath).c_str(), folderAnsi.c_str(), nullptr,
                                                &errorText);
    DeleteDirectoryTree(archiveFolder);
    if (!ok) {
      LogExtractFailure(folderAnsi, errorText);
      return Fail(callback, kUnpackUnzipFileError);
    }
  } else {
    WriteLog("Unpack file use buffer.\n");
    ZeroedBuffer payload = AllocateZeroed(payloadSize + 1);
    if (!payload) return Fail(callback, kUnpackMallocError);
    setup.Seek(static_cast<int64_t>(payloadOffset), SEEK_SET);
    setup.Read(payload.get(), static_cast<size_t>(payloadSize));
    WriteLog("Buffer Info: Start(%d), size(%d), pBuffer(%08X).\n", static_cast<int>(payloadOffset),
             static_cast<int>(payloadSize), static_cast<unsigned>(reinterpret_cast<uintptr_t>(payload.get())));
    C7ZOperator unpacker;
    unpacker.SetCallback(callback);
    WriteLog("Begin unpack file.\n");
    const bool ok = unpacker.ExtractArchiveBuffer(payload.get(), payloadSize, folderAnsi.c_str(), nullptr,
                                                  &errorText, removeTemp);
    payload.reset();
    if (!ok) {
      LogExtractFailure(folderAnsi, errorText);
      return Fail(callback, kUnpackUnzipFileError);
    }
    WriteLog("Finish unpack file.\n");
  }

  const std::wstring uninstallPath = AppendPath(folder, L"uninstall.exe");
  setup.Seek(static_cast<int64_t>(header.uninstallOffset), SEEK_SET);
  ZeroedBuffer uninstaller = AllocateZeroed(header.uninstallSize ? header.uninstallSize : 1);
  if (!uninstaller) return Fail(callback, kUnpackMallocError);
  setup.Read(uninstaller.get(), header.uninstallSize);
  setup.Close();

  if (writeUninstaller) {
    WriteLog("Write uninstall file.\n");
    JFile out;
    if (out.Open(uninstallPath, kWriteBinary)) out.Write(uninstaller.get(), header.uninstallSize);
    out.Close();
    WriteLog("Write uninstall bin.\n");
    WriteHeaderCopy((uninstallPath + L".bin").c_str(), header);
  }
  Notify(callback, kUnpackSucceeded, 0);
  return S_OK;
}

HRESULT ReadPackageHeader(const wchar_t* setupPath, PackageHeader* header) {
  if (!setupPath || !*setupPath || !header) return E_POINTER;
  JFile file;
  if (!file.Open(setupPath, kReadBinary)) return E_FAIL;
  uint64_t offset = 0, length = 0;
  if (!LocateHeader(file, &offset, &length)) return E_FAIL;
  file.Seek(static_cast<int64_t>(offset), SEEK_SET);
  file.Read(header, sizeof(*header));
  return S_OK;
}

HRESULT ReadHeaderCopy(const wchar_t* path, PackageHeader* header) {
  if (!path || !*path || !header) return E_POINTER;
  JFile file;
  if (!file.Open(path, kReadBinary)) return E_FAIL;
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
  file.Write(&header, sizeof(header));
  return S_OK;
}

int GetLastUnpackError() { return g_unpackCode; }

std::string GetLastUnpackErrorName() {
  switch (g_unpackCode) {
    case kUnpackNoError: return "NoError";
    case kUnpackPointNull: return "PointNull";
    case kUnpackSetupFileError: return "SetupFileError";
    case kUnpackDirWriteError: return "DirWriteError";
    case kUnpackMallocError: return "MallocBrror";
    case kUnpackInstallFileError: return "InstallFileError";
    case kUnpackOpenFileError: return "OpenFileError";
    case kUnpackOffsetError: return "OffsetError";
    case kUnpackReadFileError: return "ReadFileError";
    case kUnpackUnzipFileError: return "UnzipFileError";
    default: return std::to_string(g_unpackCode);
  }
}

std::wstring GetLastProgramPath() { return g_programPath; }

void GetProgramPath(std::wstring& output, const std::wstring& folderName, bool create, bool is64BitProduct) {
  output = (is64BitProduct && Is64BitWindows()) ? ProgramFilesNative() : ProgramFiles32();
  output = AppendPath(output, folderName);
  if (create) CreateDirectoryChain(output);
}

bool DeleteDirectoryTree(const std::wstring& folder) {
  std::wstring base = folder;
  while (base.size() > 3 && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  if (base.empty() || !PathExists(base)) return false;
  // Walked and deleted through handles: nothing checked is reopened by a
  // path that could have been swapped for a link in between.
  DeleteTreeNoFollow(base);
  return true;
}

}  // namespace tavrix
