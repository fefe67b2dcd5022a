#include "stats/jzip.h"

#include <windows.h>

#include <algorithm>

#include "zip.h"

#include "base/jfile.h"
#include "base/no_follow.h"

namespace tavrix {

namespace {

// "Version made by": Windows NTFS, format 6.3; flag 0x800: the name is UTF-8.
constexpr uLong kVersionMadeBy = (10 << 8) | 63;
constexpr uLong kUtf8NameFlag = 0x800;

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
  JFile file;
  if (!file.Open(path, JFile::kRead | JFile::kBinary)) return false;
  int64_t length = file.Length();
  if (length < 0) return false;
  bytes.resize(static_cast<size_t>(length));
  return bytes.empty() || file.Read(bytes.data(), bytes.size()) == length;
}

// minizip's file functions over a handle already opened (the archive is
// opened by OpenForWriteNoFollow, never again by name): `opaque` is the handle.
voidpf ZCALLBACK OpenGiven(voidpf opaque, const void*, int) { return opaque; }
uLong ZCALLBACK ReadGiven(voidpf, voidpf stream, void* buffer, uLong size) {
  DWORD read = 0;
  return ::ReadFile(stream, buffer, size, &read, nullptr) ? read : 0;
}
uLong ZCALLBACK WriteGiven(voidpf, voidpf stream, const void* buffer, uLong size) {
  return WriteAll(stream, buffer, size) ? size : 0;
}
ZPOS64_T ZCALLBACK TellGiven(voidpf, voidpf stream) {
  LARGE_INTEGER zero{}, position{};
  return ::SetFilePointerEx(stream, zero, &position, FILE_CURRENT) ? static_cast<ZPOS64_T>(position.QuadPart)
                                                                   : static_cast<ZPOS64_T>(-1);
}
long ZCALLBACK SeekGiven(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  DWORD method = origin == ZLIB_FILEFUNC_SEEK_CUR   ? FILE_CURRENT
                 : origin == ZLIB_FILEFUNC_SEEK_END ? FILE_END
                                                    : FILE_BEGIN;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(stream, distance, nullptr, method) ? 0 : -1;
}
int ZCALLBACK CloseGiven(voidpf, voidpf) { return 0; }  // the JZip closes the handle
int ZCALLBACK ErrorGiven(voidpf, voidpf) { return 0; }

}  // namespace

JZip::~JZip() { Close(); }

bool JZip::Create(const std::wstring& path, const std::string& password) {
  Close();
  if (!password.empty()) return false;
  // The archive lies beside the log in Documents: a link planted at its name
  // is removed as a link, a linked folder refuses the archive.
  file_ = OpenForWriteNoFollow(path, WriteMode::kReplace);
  if (!file_ || !OpenZip(file_.get())) file_.reset();
  return zip_ != nullptr;
}

bool JZip::CreateOn(HANDLE file) {
  Close();
  return file != INVALID_HANDLE_VALUE && OpenZip(file);
}

bool JZip::OpenZip(HANDLE file) {
  zlib_filefunc64_def io{};
  io.zopen64_file = OpenGiven;
  io.zread_file = ReadGiven;
  io.zwrite_file = WriteGiven;
  io.ztell64_file = TellGiven;
  io.zseek64_file = SeekGiven;
  io.zclose_file = CloseGiven;
  io.zerror_file = ErrorGiven;
  io.opaque = file;
  zip_ = zipOpen2_64(L"", APPEND_STATUS_CREATE, nullptr, &io);
  return zip_ != nullptr;
}

int JZip::AddFile(const std::wstring& filePath, const std::string& entryName) {
  if (!zip_ || !FileExists(filePath)) return 0;
  std::string bytes;
  if (!ReadWholeFile(filePath, bytes)) return 0;
  return AddBytes(entryName, bytes);
}

int JZip::Reserved(int) { return 1; }

int JZip::Close() {
  if (zip_) {
    zipClose(static_cast<zipFile>(zip_), nullptr);
    zip_ = nullptr;
  }
  file_.reset();
  return 1;
}

int JZip::AddBytes(const std::string& entryName, const std::string& bytes) {
  if (!zip_) return 0;
  zipFile zip = static_cast<zipFile>(zip_);
  zip_fileinfo info{};
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  info.tmz_date.tm_year = now.wYear;
  info.tmz_date.tm_mon = now.wMonth - 1;
  info.tmz_date.tm_mday = now.wDay;
  info.tmz_date.tm_hour = now.wHour;
  info.tmz_date.tm_min = now.wMinute;
  info.tmz_date.tm_sec = now.wSecond;
  if (zipOpenNewFileInZip4_64(zip, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                              kVersionMadeBy, kUtf8NameFlag,
                              static_cast<uint64_t>(bytes.size()) >= 0xFFFFFFFFull) != ZIP_OK) {
    return 0;
  }
  bool written = true;
  for (size_t at = 0; at < bytes.size() && written; at += 1 << 20) {
    unsigned chunk = static_cast<unsigned>(std::min<size_t>(bytes.size() - at, 1 << 20));
    written = zipWriteInFileInZip(zip, bytes.data() + at, chunk) == ZIP_OK;
  }
  return zipCloseFileInZip(zip) == ZIP_OK && written ? 1 : 0;
}

}  // namespace tavrix
