// The 7z engine's extraction (RunExtractCommand, ExtractArchive) through the
// LZMA SDK's 7z decoder (7zArcIn/7zDec with LZMA, LZMA2, PPMd, BCJ, BCJ2 and
// the branch filters); compression is in sevenzip_compress.cpp.
#include "package/sevenzip_engine.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "7z.h"
#include "7zCrc.h"
#include "Alloc.h"
#include "base/handles.h"
#include "base/jfile.h"
#include "base/log.h"
#include "base/test_mode.h"
#include "base/text_convert.h"
#include "package/link_removal.h"
#include "package/setup_file.h"
#include "package/sevenzip_command.h"
#include "package/sevenzip_blocks.h"
#include "package/unpack_journal.h"
#include "portable/archive_paths.h"
#include "portable/sevenzip_limits.h"

namespace tavrix {

using sevenzip_command::Guarded;
using sevenzip_command::Hooks;
using sevenzip_command::ParseCommand;
using sevenzip_command::ParsedCommand;
using sevenzip_command::ToBackslashes;

namespace {

constexpr UInt32 kAesMethodId = 0x06F10701;
constexpr uint8_t kAesMethodBytes[4] = {0x06, 0xF1, 0x07, 0x01};

std::wstring FromUtf16(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// ---------------------------------------------------------------- extract

// The raw next header, read only to tell an encrypted header apart from a
// damaged one after the decoder refused the archive.
bool HeaderMentionsAes(const ArchiveSource& source) {
  std::unique_ptr<sevenzip::SourceStream> stream = sevenzip::OpenSourceStream(source);
  if (!stream) return false;
  uint8_t start[32];
  if (LookInStream_SeekTo(stream->look(), 0) != SZ_OK ||
      LookInStream_Read(stream->look(), start, sizeof(start)) != SZ_OK)
    return false;
  uint64_t offset = 0, size = 0;
  for (int i = 7; i >= 0; --i) {
    offset = (offset << 8) | start[12 + i];
    size = (size << 8) | start[20 + i];
  }
  if (size == 0 || size > (1u << 20) || offset > source.size) return false;
  std::vector<uint8_t> header(static_cast<size_t>(size));
  if (LookInStream_SeekTo(stream->look(), 32 + offset) != SZ_OK) return false;
  size_t got = header.size();
  if (LookInStream_LookRead(stream->look(), header.data(), &got) != SZ_OK) return false;
  header.resize(got);
  return std::search(header.begin(), header.end(), std::begin(kAesMethodBytes), std::end(kAesMethodBytes)) !=
         header.end();
}

bool FolderIsEncrypted(const CSzArEx& db, UInt32 folderIndex) {
  CSzFolder folder;
  CSzData data;
  data.Data = db.db.CodersData + db.db.FoCodersOffsets[folderIndex];
  data.Size = db.db.FoCodersOffsets[folderIndex + 1] - db.db.FoCodersOffsets[folderIndex];
  if (SzGetNextFolderItem(&folder, &data) != SZ_OK) return false;
  for (UInt32 i = 0; i < folder.NumCoders; ++i)
    if (folder.Coders[i].MethodID == kAesMethodId) return true;
  return false;
}

// The entry's name as stored; `buffer` is reused from call to call.
std::u16string EntryName(const CSzArEx& db, UInt32 index, std::vector<UInt16>& buffer) {
  const size_t length = SzArEx_GetFileNameUtf16(&db, index, nullptr);
  buffer.resize(length);
  SzArEx_GetFileNameUtf16(&db, index, buffer.data());
  return std::u16string(buffer.begin(), buffer.end() - (length ? 1 : 0));
}

FILETIME ToFileTime(const CNtfsFileTime& t) {
  FILETIME ft;
  ft.dwLowDateTime = t.Low;
  ft.dwHighDateTime = t.High;
  return ft;
}

struct OpenArchive {
  CSzArEx db;
  sevenzip::LimitedAlloc alloc;  // the header's declared sizes go through the block limit
  explicit OpenArchive(uint64_t limit) : alloc(limit) { SzArEx_Init(&db); }
  ~OpenArchive() { SzArEx_Free(&db, &alloc.vt); }
};

class Extractor {
 public:
  Extractor(const Hooks& hooks, const ArchiveSource& source, std::wstring name, std::wstring outputFolder,
            const ExtractControl& control)
      : hooks_(hooks),
        source_(source),
        name_(std::move(name)),
        output_(std::move(outputFolder)),
        hasPassword_(control.hasPassword),
        control_(control),
        limit_(control.blockLimit ? control.blockLimit : sevenzip::DefaultBlockLimit()) {}

  int Run() {
    std::unique_ptr<sevenzip::SourceStream> stream = sevenzip::OpenSourceStream(source_);
    if (!stream) return NoMemory();
    CrcGenerateTable();
    // A few bytes of header must not make the reader allocate gigabytes.
    OpenArchive archive(limit_);
    sevenzip::LimitedAlloc& alloc = archive.alloc;
    const SRes open = SzArEx_Open(&archive.db, stream->look(), &alloc.vt, &alloc.vt);
    if (open == SZ_ERROR_MEM) {
      if (alloc.refused.load())
        WriteLog("7z: %s declares a header of %llu bytes, more than the limit of %llu.\n", WideToOem(name_).c_str(),
                 static_cast<unsigned long long>(alloc.refused.load()), static_cast<unsigned long long>(limit_));
      return NoMemory();
    }
    if (open != SZ_OK) {
      if (open == SZ_ERROR_UNSUPPORTED && HeaderMentionsAes(source_) && !hasPassword_) hooks_.Error(kEnginePassword);
      WriteLog("7z: cannot open %s as an archive (error %d).\n", WideToOem(name_).c_str(), open);
      hooks_.Error(kEngineArchiveError);
      return kExitFatal;
    }
    // A block declaring more than its packed bytes can decode to is damaged:
    // refused before its buffer is allocated or any file written.
    sevenzip::BlockSizeFault fault;
    if (!sevenzip::BlockSizesFitPackedBytes(archive.db.db, fault)) {
      WriteLog("7z: block %u of %s declares %llu bytes, more than its %llu packed bytes can hold.\n",
               static_cast<unsigned>(fault.folder), WideToOem(name_).c_str(),
               static_cast<unsigned long long>(fault.declared), static_cast<unsigned long long>(fault.packed));
      hooks_.Error(kEngineArchiveError);
      return kExitFatal;
    }
    return ExtractAll(archive.db);
  }

 private:
  int NoMemory() {
    hooks_.Error(kEngineNoMemory);
    return kExitNoMemory;
  }
  bool Cancelled() const { return control_.cancel && control_.cancel->load(); }

  // A file whose bytes will be asked of the decoder: the blocks are planned from these.
  bool WillDecode(const CSzArEx& db, UInt32 i, const std::vector<bool>& encrypted) const {
    if (SzArEx_IsDir(&db, i) || SzArEx_GetFileSize(&db, i) == 0) return false;
    const UInt32 folder = db.FileToFolder[i];
    return folder != static_cast<UInt32>(-1) && !encrypted[folder];
  }

  // The blocks in the order the files ask for them, and whether they ask
  // block after block (never coming back to one they left).
  static bool PlanBlocks(const CSzArEx& db, const std::vector<bool>& willDecode, std::vector<UInt32>& order) {
    std::vector<bool> seen(db.db.NumFolders, false);
    UInt32 last = static_cast<UInt32>(-1);
    bool inSequence = true;
    for (UInt32 i = 0; i < db.NumFiles; ++i) {
      if (!willDecode[i]) continue;
      const UInt32 folder = db.FileToFolder[i];
      if (folder == last) continue;
      if (seen[folder]) inSequence = false;
      if (!seen[folder]) order.push_back(folder);
      seen[folder] = true;
      last = folder;
    }
    return inSequence;
  }

  // Whether the files may be written in the order their blocks are decoded
  // rather than the archive's: only when no two entries land on the same
  // path and no file stands where another entry needs a folder, so that the
  // order cannot change the result.
  static bool OrderIsFree(const CSzArEx& db) {
    std::set<std::u16string> files, folders;
    std::vector<UInt16> nameBuffer;
    for (UInt32 i = 0; i < db.NumFiles; ++i) {
      std::u16string relative;
      std::string why;
      if (!sevenzip::ResolveEntryPath(EntryName(db, i, nameBuffer), u'\\', relative, why))
        continue;  // refused whatever the order
      for (auto& c : relative) c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
      for (size_t slash = relative.find(u'\\'); slash != std::u16string::npos; slash = relative.find(u'\\', slash + 1))
        folders.insert(relative.substr(0, slash));
      if (SzArEx_IsDir(&db, i))
        folders.insert(relative);
      else if (!files.insert(relative).second)
        return false;
    }
    for (const auto& file : files)
      if (folders.count(file)) return false;
    return true;
  }

  int ExtractAll(const CSzArEx& db) {
    TestPausePoint("unpack-begin");
    if (!EnsureFolder(output_)) {
      WriteLog("7z: cannot create output folder %s.\n", WideToOem(output_).c_str());
      hooks_.Error(kEngineOtherError);
      return kExitFatal;
    }
    for (UInt32 i = 0; i < db.NumFiles; ++i)
      if (!SzArEx_IsDir(&db, i)) total_ += SzArEx_GetFileSize(&db, i);

    std::vector<bool> encrypted(db.db.NumFolders, false);
    for (UInt32 f = 0; f < db.db.NumFolders; ++f) encrypted[f] = FolderIsEncrypted(db, f);
    encrypted_ = &encrypted;
    std::vector<bool> willDecode(db.NumFiles);
    for (UInt32 i = 0; i < db.NumFiles; ++i) willDecode[i] = WillDecode(db, i, encrypted);
    std::vector<UInt32> order;
    const bool inSequence = PlanBlocks(db, willDecode, order);
    uint64_t largest = 0;
    for (UInt32 folder : order) largest = std::max<uint64_t>(largest, SzAr_GetFolderUnpackSize(&db.db, folder));
    int threads = control_.threads
                      ? control_.threads
                      : sevenzip::DecoderThreadsFor(std::min(largest, limit_), static_cast<uint32_t>(order.size()));
    if (!inSequence || order.size() < 2) threads = 1;
    WriteLog("7z: %u solid blocks, %d decoder threads.\n", static_cast<unsigned>(order.size()), threads);
    // Files that come back to a block they left are served on this thread,
    // one whole block at a time.
    sevenzip::BlockDecoder decoder(db, source_, order, inSequence ? threads : 0, limit_, control_.cancel);
    decoder_ = &decoder;

    const int stopped = threads > 1 && OrderIsFree(db) ? ExtractAsBlocksCome(db, willDecode, order)
                                                       : ExtractInArchiveOrder(db, willDecode);
    if (stopped != kExitOk) return stopped;
    if (total_ == 0) hooks_.Percent(100);

    for (auto it = folderTimes_.rbegin(); it != folderTimes_.rend(); ++it) {
      unique_file dir(::CreateFileW(it->first.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (dir) ::SetFileTime(dir.get(), nullptr, nullptr, &it->second);
    }
    if (itemErrors_) {
      // As the console: an archive with item errors ends with the archive error.
      hooks_.Error(kEngineArchiveError);
      return kExitFatal;
    }
    return kExitOk;
  }

  // Every item in archive order; a block is let go as soon as the files
  // move on to the next one.
  int ExtractInArchiveOrder(const CSzArEx& db, const std::vector<bool>& willDecode) {
    UInt32 heldBlock = static_cast<UInt32>(-1);
    for (UInt32 i = 0; i < db.NumFiles; ++i) {
      if (Cancelled()) return Stop(i, db.NumFiles);
      if (willDecode[i] && db.FileToFolder[i] != heldBlock) {
        if (heldBlock != static_cast<UInt32>(-1)) decoder_->Release(heldBlock);
        heldBlock = db.FileToFolder[i];
      }
      if (!ExtractItem(db, i)) return NoMemory();
      if (DiskFull()) break;
    }
    return kExitOk;
  }

  // The items with no bytes to decode first, then the files of whichever
  // block is ready (see WaitForAny: a block decoded whole before one whose
  // next file's bytes are): a block decoded early is written and let go
  // while an earlier, longer one still decodes, and the next block can start.
  int ExtractAsBlocksCome(const CSzArEx& db, const std::vector<bool>& willDecode, const std::vector<UInt32>& order) {
    std::vector<std::vector<UInt32>> files(order.size());
    std::vector<size_t> planIndex(db.db.NumFolders);
    for (size_t k = 0; k < order.size(); ++k) planIndex[order[k]] = k;
    UInt32 handled = 0;
    for (UInt32 i = 0; i < db.NumFiles; ++i) {
      if (willDecode[i]) {
        files[planIndex[db.FileToFolder[i]]].push_back(i);
        continue;
      }
      if (Cancelled()) return Stop(handled, db.NumFiles);
      if (!ExtractItem(db, i)) return NoMemory();
      if (DiskFull()) return kExitOk;
      ++handled;
    }
    std::vector<size_t> next(order.size(), 0);
    for (;;) {
      std::vector<sevenzip::BlockDecoder::FileWait> heads;
      for (size_t k = 0; k < order.size(); ++k)
        if (next[k] < files[k].size()) heads.push_back({order[k], files[k][next[k]], k});
      if (heads.empty()) return kExitOk;
      const size_t k = heads[decoder_->WaitForAny(heads)].tag;
      if (Cancelled()) return Stop(handled, db.NumFiles);
      if (!ExtractItem(db, files[k][next[k]++])) return NoMemory();
      if (DiskFull()) return kExitOk;
      ++handled;
      if (next[k] == files[k].size()) decoder_->Release(order[k]);
    }
  }

  // Notes the system error of a file or folder that could not be written:
  // the first one is the run's; a full disk ends the writing.
  void WriteFailed(DWORD error) {
    if (writeError_) return;
    writeError_ = error ? error : ERROR_WRITE_FAULT;
    if (control_.writeError) *control_.writeError = writeError_;
    if (DiskFull())
      WriteLog("7z: the disk is full (error %lu); nothing more is written.\n", static_cast<unsigned long>(writeError_));
  }
  bool DiskFull() const { return IsDiskFullError(writeError_); }

  int Stop(UInt32 done, UInt32 count) {
    WriteLog("7z: cancelled; %u of %u items done.\n", static_cast<unsigned>(done), static_cast<unsigned>(count));
    return kExitUserStopped;
  }

  // Writes one item (a folder, a file, or a refusal); false when memory ran
  // out, which ends the command.
  bool ExtractItem(const CSzArEx& db, UInt32 i) {
    const bool isDir = SzArEx_IsDir(&db, i);
    const uint64_t size = isDir ? 0 : SzArEx_GetFileSize(&db, i);
    const std::u16string name = EntryName(db, i, nameBuffer_);

    std::u16string relative;
    std::string why;
    if (!sevenzip::ResolveEntryPath(name, u'\\', relative, why)) {
      WriteLog("7z: refused entry %s (%s).\n", WideToOem(FromUtf16(name)).c_str(), why.c_str());
      ++itemErrors_;
    } else if (isDir) {
      const std::wstring path = output_ + L"\\" + FromUtf16(relative);
      if (!CreateInside(FromUtf16(relative), true)) {
        ++itemErrors_;
      } else if (SzBitWithVals_Check(&db.MTime, i)) {
        folderTimes_.emplace_back(path, ToFileTime(db.MTime.Vals[i]));
      }
    } else {
      const UInt32 folder = db.FileToFolder[i];
      if (size != 0 && folder != static_cast<UInt32>(-1) && (*encrypted_)[folder]) {
        if (hasPassword_) {
          WriteLog("7z: %s is encrypted; encrypted archives are not supported.\n", WideToOem(FromUtf16(name)).c_str());
          ++itemErrors_;
        } else {
          if (!passwordReported_) hooks_.Error(kEnginePassword);
          passwordReported_ = true;
          hooks_.Error(kEngineDataError);
          ++itemErrors_;
        }
      } else {
        const Byte* data = nullptr;
        size_t processed = 0;
        bool overLimit = false;
        SRes res = SZ_OK;
        if (size != 0) res = decoder_->Extract(i, &data, &processed, &overLimit);
        if (res == SZ_ERROR_MEM) {
          if (overLimit)
            WriteLog("7z: the block of %s declares more than the limit of %llu bytes.\n",
                     WideToOem(FromUtf16(name)).c_str(), static_cast<unsigned long long>(limit_));
          return false;
        }
        const bool haveData = (res == SZ_OK || res == SZ_ERROR_CRC);
        if (haveData) {
          // A CRC mismatch still leaves the decoded bytes: they are written, and the item is reported.
          if (!WriteItem(FromUtf16(relative), size ? data : nullptr, size ? processed : 0, db, i)) ++itemErrors_;
        }
        if (res == SZ_ERROR_CRC || res == SZ_ERROR_DATA || res == SZ_ERROR_INPUT_EOF) {
          WriteLog("7z: data error in %s.\n", WideToOem(FromUtf16(name)).c_str());
          hooks_.Error(kEngineDataError);
          ++itemErrors_;
        } else if (res != SZ_OK) {
          WriteLog("7z: cannot decode %s (error %d).\n", WideToOem(FromUtf16(name)).c_str(), res);
          ++itemErrors_;
        }
      }
    }
    done_ += size;
    const uint32_t percent = total_ ? static_cast<uint32_t>(done_ * 100 / total_) : 0;
    if (percent != lastPercent_) {
      lastPercent_ = percent;
      hooks_.Percent(percent);
    }
    return true;
  }

  static bool EnsureFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CreateDirectoryChain(path);
    const DWORD after = ::GetFileAttributesW(path.c_str());
    return after != INVALID_FILE_ATTRIBUTES && (after & FILE_ATTRIBUTE_DIRECTORY);
  }

  // Creates the folders of `relative` below the output folder, one part at a
  // time; a part that is a link (junction or symbolic link) is never passed
  // through, so nothing lands outside the output folder. With `whole` the
  // last part is a folder too. Folders checked once in this run are not
  // asked about again.
  bool CreateInside(const std::wstring& relative, bool whole) {
    std::wstring path = output_;
    size_t start = 0;
    for (;;) {
      const size_t slash = relative.find(L'\\', start);
      if (slash == std::wstring::npos && !whole) return true;
      const std::wstring prefix = relative.substr(0, slash);
      path += L"\\" + relative.substr(start, slash == std::wstring::npos ? std::wstring::npos : slash - start);
      if (!knownFolders_.count(prefix)) {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
          if (::CreateDirectoryW(path.c_str(), nullptr)) {
            if (control_.journal) control_.journal->createdFolders.push_back(path);
          } else if (const DWORD error = ::GetLastError(); error != ERROR_ALREADY_EXISTS) {
            WriteLog("7z: cannot create folder %s.\n", WideToOem(path).c_str());
            WriteFailed(error);
            return false;
          }
        } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          WriteLog("7z: refused %s: the folder is a link.\n", WideToOem(path).c_str());
          WriteFailed(ERROR_ACCESS_DENIED);
          return false;
        } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
          WriteLog("7z: cannot create folder %s: a file has its name.\n", WideToOem(path).c_str());
          WriteFailed(ERROR_ALREADY_EXISTS);
          return false;
        }
        knownFolders_.insert(prefix);
      }
      if (slash == std::wstring::npos) return true;
      start = slash + 1;
    }
  }

  // Deletes what stands at `path` so that a new file can take its place
  // (moves it into the journal's backup folder when there is one).
  bool ClearPlace(const std::wstring& path) {
    const DWORD existing = ::GetFileAttributesW(path.c_str());
    if (existing == INVALID_FILE_ATTRIBUTES) return true;
    UnpackJournal* journal = control_.journal;
    if (journal && !journal->backupFolder.empty() && !(existing & FILE_ATTRIBUTE_DIRECTORY)) {
      // A link is moved as a link: renaming never follows it.
      if (journal->BackUp(path)) return true;
      const DWORD error = ::GetLastError();
      WriteLog("7z: cannot move %s aside (error %lu).\n", WideToOem(path).c_str(), error);
      WriteFailed(error);
      return false;
    }
    // An existing entry is deleted, never opened: a file link (which some
    // systems do not even flag as one) then goes as a link, and nothing is
    // written through it to its target.
    if (existing & FILE_ATTRIBUTE_REPARSE_POINT) {
      if (RemoveLinkItself(path)) return true;
      const DWORD error = ::GetLastError();
      WriteLog("7z: cannot replace link %s.\n", WideToOem(path).c_str());
      WriteFailed(error);
      return false;
    }
    if (existing & FILE_ATTRIBUTE_DIRECTORY) {
      WriteLog("7z: cannot write %s: a folder has its name.\n", WideToOem(path).c_str());
      WriteFailed(ERROR_ACCESS_DENIED);
      return false;
    }
    if (::DeleteFileW(path.c_str())) return true;
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (::DeleteFileW(path.c_str())) return true;
    const DWORD error = ::GetLastError();
    WriteLog("7z: cannot replace %s (error %lu).\n", WideToOem(path).c_str(), error);
    WriteFailed(error);
    return false;
  }

  bool WriteItem(const std::wstring& relative, const Byte* data, size_t size, const CSzArEx& db, UInt32 index) {
    if (!CreateInside(relative, false)) return false;
    const std::wstring path = output_ + L"\\" + relative;
    // Most files are new: try that first, and clear the place only when taken.
    unique_file file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    bool replaced = false;
    if (!file && (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS ||
                  ::GetLastError() == ERROR_ACCESS_DENIED)) {
      if (!ClearPlace(path)) return false;
      replaced = true;
      file.reset(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!file) {
      const DWORD error = ::GetLastError();
      WriteLog("7z: cannot create %s (error %lu).\n", WideToOem(path).c_str(), error);
      WriteFailed(error);
      return false;
    }
    // A replaced file is in the journal already when it was moved aside;
    // one that was deleted cannot be given back, and is not listed as new.
    if (control_.journal && !replaced) control_.journal->createdFiles.push_back(path);
    size_t written = 0;
    while (written < size) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - written, 1u << 30));
      DWORD n = 0;
      if (!::WriteFile(file.get(), data + written, chunk, &n, nullptr) || n == 0) {
        const DWORD error = ::GetLastError();
        WriteLog("7z: cannot write %s (error %lu).\n", WideToOem(path).c_str(), error);
        WriteFailed(error);
        return false;
      }
      written += n;
    }
    if (SzBitWithVals_Check(&db.MTime, index)) {
      const FILETIME mtime = ToFileTime(db.MTime.Vals[index]);
      ::SetFileTime(file.get(), nullptr, nullptr, &mtime);
    }
    file.reset();
    if (SzBitWithVals_Check(&db.Attribs, index)) {
      const DWORD keep =
          FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
      const DWORD attributes = db.Attribs.Vals[index] & keep;
      // A new file already carries the archive attribute alone.
      if (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE)) ::SetFileAttributesW(path.c_str(), attributes);
    }
    TestCrashPoint("unpack-file");
    return true;
  }

  Hooks hooks_;
  ArchiveSource source_;
  std::wstring name_;  // for the log
  std::wstring output_;
  bool hasPassword_;
  ExtractControl control_;
  uint64_t limit_;
  int itemErrors_ = 0;
  DWORD writeError_ = 0;                 // the first failed write's system error
  std::set<std::wstring> knownFolders_;  // relative folders checked or made in this run
  // The run's state, for ExtractItem.
  sevenzip::BlockDecoder* decoder_ = nullptr;
  const std::vector<bool>* encrypted_ = nullptr;  // by block
  std::vector<std::pair<std::wstring, FILETIME>> folderTimes_;
  std::vector<UInt16> nameBuffer_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  uint32_t lastPercent_ = 0;
  bool passwordReported_ = false;
};

// Backslashes, no trailing separator (but a drive root's), "." for none.
std::wstring OutputFolder(const std::wstring& folder) {
  std::wstring output = ToBackslashes(folder);
  while (output.size() > 1 && output.back() == L'\\' && !(output.size() == 3 && output[1] == L':')) output.pop_back();
  return output.empty() ? L"." : output;
}

}  // namespace

namespace sevenzip_command {

std::wstring ToBackslashes(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

namespace {

bool ParseNumber(const std::string& text, int& value) {
  if (text.empty() || text.size() > 4) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

// Parses as the console does: the first free argument is the command, then
// the archive, then (for "a") the sources; "--" ends the switches.
bool ParseCommand(int argc, const char* const* argv, ParsedCommand& out) {
  bool switchesEnded = false;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) return false;
    const std::string arg = argv[i];
    if (!switchesEnded && arg == "--") {
      switchesEnded = true;
      continue;
    }
    if (!switchesEnded && arg.size() > 1 && arg[0] == '-') {
      if (arg.compare(0, 2, "-o") == 0) {
        out.outputFolder = arg.substr(2);
      } else if (arg.compare(0, 2, "-p") == 0) {
        out.password = arg.substr(2);
        out.hasPassword = !out.password.empty();
      } else if (arg.compare(0, 4, "-mmt") == 0) {
        std::string v = arg.substr(4);
        if (!v.empty() && v[0] == '=') v.erase(0, 1);
        if (v.empty() || v == "on") {
          out.threads = 2;
        } else if (v == "off") {
          out.threads = 1;
        } else if (!ParseNumber(v, out.threads) || out.threads < 1) {
          return false;
        }
      } else if (arg.compare(0, 3, "-mx") == 0) {
        std::string v = arg.substr(3);
        if (!v.empty() && v[0] == '=') v.erase(0, 1);
        if (!ParseNumber(v, out.level) || out.level > 9) return false;
      } else if (arg == "-y" || arg == "-aoa") {
        // Replacing without asking is what the engine always does.
      } else {
        return false;
      }
      continue;
    }
    if (out.command.empty())
      out.command = arg;
    else
      out.paths.push_back(arg);
  }
  if (out.command == "x") return out.paths.size() == 1;
  if (out.command == "a") return out.paths.size() >= 2;
  return false;
}

}  // namespace sevenzip_command

bool IsDiskFullError(unsigned long error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

int RunExtractCommand(int argc, const char* const* argv, void* context, ArchiveErrorHook errorHook,
                      ArchivePercentHook percentHook) {
  const Hooks hooks{context, errorHook, percentHook};
  return Guarded(hooks, [&] {
    ParsedCommand command;
    if (argc < 1 || !argv || !ParseCommand(argc, argv, command) || command.command == "a") {
      hooks.Error(kEngineCommandLine);
      return static_cast<int>(kExitCommandLine);
    }
    const std::wstring archive = ToBackslashes(AnsiToWide(command.paths[0]));
    // Held open, denying writers, from the first read to the last.
    SetupFile file;
    if (!file.Open(archive.c_str())) {
      WriteLog("7z: cannot open archive %s.\n", WideToOem(archive).c_str());
      hooks.Error(kEngineOtherError);
      return static_cast<int>(kExitFatal);
    }
    ArchiveSource source;
    source.file = &file;
    source.size = file.length();
    ExtractControl control;
    control.hasPassword = command.hasPassword;
    return Extractor(hooks, source, archive, OutputFolder(AnsiToWide(command.outputFolder)), control).Run();
  });
}

int ExtractArchive(const ArchiveSource& source, const std::wstring& outputFolder, void* context,
                   ArchiveErrorHook errorHook, ArchivePercentHook percentHook, const ExtractControl& control) {
  const Hooks hooks{context, errorHook, percentHook};
  return Guarded(hooks,
                 [&] { return Extractor(hooks, source, L"the payload", OutputFolder(outputFolder), control).Run(); });
}

}  // namespace tavrix
