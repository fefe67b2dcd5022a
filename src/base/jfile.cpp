/*
 * Reads and writes files in two ways: JFile wraps one C stream, while ReadFileTail goes through a
 * Win32 handle. JFile::Open closes the previous stream, prepares the parent folders when writing
 * and turns the flags into a mode string; the other methods return -1 until it succeeds. The path
 * helpers at the end serve Open as well as outside callers.
 */
#include "base/jfile.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "base/handles.h"
#include "base/no_follow.h"
#include "base/path_limit.h"

namespace tavrix {

JFile::~JFile() { Close(); }

std::wstring JFile::ModeFor(int flags) {
  std::wstring mode;
  if (flags & kWrite) mode += L'w';
  if (flags & kRead) mode += L'r';
  if (flags & kText) {
    mode += L't';
  } else if (flags & kBinary) {
    mode += L'b';
  }
  // Needs write, read and text together: 259 (0x100 + 2 + 1) builds "wrt" and appends, while write
  // and text alone stay "wt", which empties an existing file.
  if (mode == L"wrt") mode = L"at";
  return mode;
}

bool JFile::Open(const std::wstring& path, int flags) {
  Close();
  if (flags & kWrite) {
    size_t slash = path.find_last_of(L"\\/");
    // The substring keeps its trailing slash, so the chain makes the parent folders but no folder
    // with the file's own name.
    if (slash != std::wstring::npos && !PathExists(path)) CreateDirectoryChain(path.substr(0, slash + 1));
  } else if (!PathExists(path)) {
    error_ = -1;
    return false;
  }
  std::wstring mode = ModeFor(flags);
  // "wr" alone is not a C mode; read-write of an existing file is what it asks.
  if (mode == L"wrb") mode = L"w+b";
  if (mode == L"wr") mode = L"w+";
  file_ = _wfopen(path.c_str(), mode.c_str());
  // errno is read only on failure, because a successful open does not reset it.
  error_ = file_ ? 0 : errno;
  return file_ != nullptr;
}

void JFile::Close() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

int64_t JFile::Read(void* buffer, size_t size) {
  if (!file_) return -1;
  // A count below `size` can mean end of file or a read error; the result does not tell them
  // apart.
  return static_cast<int64_t>(std::fread(buffer, 1, size, file_));
}

int64_t JFile::Write(const void* buffer, size_t size) {
  if (!file_) return -1;
  return static_cast<int64_t>(std::fwrite(buffer, 1, size, file_));
}

int64_t JFile::Seek(int64_t offset, int origin) {
  if (!file_) return -1;
  return _fseeki64(file_, offset, origin);
}

int64_t JFile::Tell() {
  if (!file_) return -1;
  return _ftelli64(file_);
}

int64_t JFile::Length() {
  if (!file_) return -1;
  // The position is saved and put back, so asking for the length between two reads does not
  // disturb them.
  int64_t here = _ftelli64(file_);
  _fseeki64(file_, 0, SEEK_END);
  int64_t length = _ftelli64(file_);
  _fseeki64(file_, here, SEEK_SET);
  return length;
}

bool ReadFileTail(const std::wstring& path, size_t cap, std::string* bytes, bool* wholeFile) {
  bytes->clear();
  // Win32 directly: the C runtime's 64-bit seek is not reliable past 2 GiB
  // everywhere, and these files may be any size.
  // The files read this way (logs) lie where a standard user can write: a
  // link there is not followed, so no file the user cannot read is sent.
  unique_file file = OpenForReadNoFollow(path);
  if (!file.valid()) return false;
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(file.get(), &length) || length.QuadPart < 0) return false;
  // With a cap of 100, a file of 250 bytes is read from offset 150; one of 80 bytes is read from 0
  // and counts as whole.
  const bool whole = static_cast<uint64_t>(length.QuadPart) <= cap;
  const size_t size = whole ? static_cast<size_t>(length.QuadPart) : cap;
  LARGE_INTEGER start{};
  start.QuadPart = length.QuadPart - static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return false;
  bytes->resize(size);
  size_t done = 0;
  while (done < size) {
    DWORD read = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 20));
    // Zero bytes read before `size` is reached means the file shrank after it was measured; that
    // fails rather than returning a tail padded with zeros.
    if (!::ReadFile(file.get(), bytes->data() + done, chunk, &read, nullptr) || read == 0) {
      bytes->clear();
      return false;
    }
    done += read;
  }
  if (wholeFile) *wholeFile = whole;
  return true;
}

int CreateDirectoryChain(const std::wstring& path) {
  if (path.size() > kMaxPathChars) return 0;
  for (size_t i = 0; i < path.size(); ++i) {
    // For "C:\a\b\" this tries "C:", "C:\a" and "C:\a\b" in turn, parents first because
    // CreateDirectoryW makes one level only.
    if (path[i] == L'\\' && i > 0) ::CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
  }
  if (!path.empty() && path.back() != L'\\') ::CreateDirectoryW(path.c_str(), nullptr);
  return 1;
}

bool PathExists(const std::wstring& path) {
  // Folders count too, unlike in FileExists.
  return !path.empty() && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FileExists(const std::wstring& path) {
  DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace tavrix
