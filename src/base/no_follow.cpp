#include "base/no_follow.h"

#include <winternl.h>

#include <atomic>
#include <vector>

#include "base/path_join.h"
#include "base/path_limit.h"

namespace tavrix {
namespace {

// NtCreateFile options and dispositions that not every SDK header names.
#ifndef FILE_OPEN_REPARSE_POINT
#define FILE_OPEN_REPARSE_POINT 0x00200000
#endif
#ifndef FILE_OPEN_FOR_BACKUP_INTENT
#define FILE_OPEN_FOR_BACKUP_INTENT 0x00004000
#endif
#ifndef FILE_CREATED
#define FILE_CREATED 0x00000002
#endif

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Deep enough for any real tree; a deeper one is left rather than risk the stack.
constexpr int kMaxDepth = 256;
// Rights asked for every entry of a walk; the rights change is tried first
// and dropped where the caller does not hold it.
constexpr ACCESS_MASK kEntryAccess =
    DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr ACCESS_MASK kRightsAccess = WRITE_DAC | WRITE_OWNER;

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                        ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

// ntdll is mapped into every process before any code runs: looking a
// function up there loads nothing from anywhere. Null when it is missing.
template <typename Fn>
Fn NtdllFunction(const char* name) {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, name))) : nullptr;
}

NtCreateFileFn NtCreateFileFunction() {
  static const NtCreateFileFn fn = NtdllFunction<NtCreateFileFn>("NtCreateFile");
  return fn;
}

// NTSTATUS values the walk tells apart.
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003AL);
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035L);

// Opens `name` (one path component) inside the folder `folder` refers to.
// The name is looked up in that folder object, whatever path now leads to
// it; the entry itself is opened as a link where the system can. `rights`
// is the security of an entry this call creates (null: inherited).
unique_file OpenChild(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG disposition, ULONG options,
                      ULONG_PTR* information = nullptr, NTSTATUS* status = nullptr,
                      PSECURITY_DESCRIPTOR rights = nullptr, ULONG share = kShareAll) {
  NtCreateFileFn create = NtCreateFileFunction();
  if (status) *status = static_cast<NTSTATUS>(0xC0000001L);  // STATUS_UNSUCCESSFUL
  if (!create || name.empty() || name.size() > 32767) return {};
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, rights);
  IO_STATUS_BLOCK io{};
  HANDLE handle = INVALID_HANDLE_VALUE;
  NTSTATUS result =
      create(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
             options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status) *status = result;
  if (result < 0) return {};
  if (information) *information = io.Information;
  return unique_file(handle);
}

unique_file OpenEntry(HANDLE folder, const std::wstring& name) {
  unique_file entry = OpenChild(folder, name, kEntryAccess | kRightsAccess, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT);
  if (!entry) entry = OpenChild(folder, name, kEntryAccess, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT);
  return entry;
}

// The names in an open folder, "." and ".." left out.
std::vector<std::wstring> ListFolder(HANDLE folder) {
  std::vector<std::wstring> names;
  std::vector<ULONGLONG> buffer(64 * 1024 / sizeof(ULONGLONG));
  const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG));
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (::GetFileInformationByHandleEx(folder, kind, buffer.data(), size)) {
    kind = FileIdBothDirectoryInfo;
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    for (;;) {
      auto* entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(bytes);
      std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(std::move(name));
      if (entry->NextEntryOffset == 0) break;
      bytes += entry->NextEntryOffset;
    }
  }
  return names;
}

bool IsReparsePoint(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool MarkForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

void ClearReadOnlyAttribute(HANDLE handle) {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return;
  if (!(basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) return;
  basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

// Removes what an entry handle refers to when that is the entry itself: a
// plain file or an emptied folder, or a link opened as the link. A link the
// system resolved to its target (the handle is the target) is left alone.
bool RemoveEntry(HANDLE entry, EntryKind kind) {
  if (kind == EntryKind::kLink) return IsReparsePoint(entry) && MarkForDeletion(entry);
  if (kind == EntryKind::kFile) ClearReadOnlyAttribute(entry);
  return MarkForDeletion(entry);
}

void Walk(HANDLE folder, const std::wstring& folderFinal, const EntryVisitor& visit, int depth) {
  if (depth > kMaxDepth) return;
  for (const std::wstring& name : ListFolder(folder)) {
    unique_file entry = OpenEntry(folder, name);
    if (!entry) continue;
    const std::wstring expected = JoinPath(folderFinal, name);
    EntryKind kind = KindOf(entry.get(), expected);
    if (kind == EntryKind::kFolder) Walk(entry.get(), expected, visit, depth + 1);
    visit(entry.get(), kind, expected);
  }
}

// GetLongPathNameW where the path exists, else the path as given.
std::wstring LongPathOf(const std::wstring& path) {
  DWORD n = ::GetLongPathNameW(path.c_str(), nullptr, 0);
  if (n == 0) return path;
  std::wstring result(n, L'\0');
  n = ::GetLongPathNameW(path.c_str(), result.data(), n);
  if (n == 0 || n >= result.size()) return path;
  result.resize(n);
  return result;
}

std::wstring FullPathOf(const std::wstring& path) {
  DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring result(n, L'\0');
  n = ::GetFullPathNameW(path.c_str(), n, result.data(), nullptr);
  if (n == 0 || n >= result.size()) return {};
  result.resize(n);
  return result;
}

unique_file Refused(std::wstring* why, const wchar_t* text) {
  if (why) *why = text;
  return {};
}

bool IsPlainFileName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." && name.back() != L'.' && name.back() != L' ' &&
         name.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos;
}

// Removes what is at `name` in the folder without following it. True when
// the name is free afterwards (also when it was).
bool ClearName(HANDLE folder, const std::wstring& folderFinal, const std::wstring& name) {
  unique_file existing = OpenEntry(folder, name);
  if (!existing) return true;
  EntryKind kind = KindOf(existing.get(), JoinPath(folderFinal, name));
  if (kind == EntryKind::kFolder) return false;
  return RemoveEntry(existing.get(), kind);
}

// What a level of a path is looked up with; the last level of a walk for
// changes asks for more (kEntryAccess, with kRightsAccess where granted).
constexpr ACCESS_MASK kLookupAccess = FILE_TRAVERSE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

bool IsMissingStatus(NTSTATUS status) { return status == kNameNotFound || status == kPathNotFound; }

// The Win32 error of a system status (a sharing violation stays one).
DWORD DosErrorOf(NTSTATUS status) {
  using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);
  static const auto toDosError = NtdllFunction<RtlNtStatusToDosErrorFn>("RtlNtStatusToDosError");
  return toDosError ? toDosError(status) : ERROR_ACCESS_DENIED;
}

std::wstring WithoutLongPrefix(const std::wstring& path) {
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + path.substr(7);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The root ("C:\" or "\\server\share\") and the names below it of a full
// path; false for any other shape or a part that is no plain name.
bool SplitFullPath(const std::wstring& full, std::wstring* root, std::vector<std::wstring>* parts) {
  size_t start = 0;
  if (full.size() >= 3 && IsDriveLetter(full[0]) && full[1] == L':' && full[2] == L'\\') {
    *root = full.substr(0, 3);
    start = 3;
  } else if (full.size() > 2 && full[0] == L'\\' && full[1] == L'\\') {
    const size_t serverEnd = full.find(L'\\', 2);
    if (serverEnd == std::wstring::npos || serverEnd == 2) return false;
    const std::wstring server = full.substr(2, serverEnd - 2);
    if (server == L"." || server == L"?") return false;  // device paths
    size_t shareEnd = full.find(L'\\', serverEnd + 1);
    if (shareEnd == std::wstring::npos) shareEnd = full.size();
    if (shareEnd == serverEnd + 1) return false;
    *root = full.substr(0, shareEnd) + L"\\";
    start = shareEnd + 1;
  } else {
    return false;
  }
  parts->clear();
  while (start < full.size()) {
    size_t end = full.find(L'\\', start);
    if (end == std::wstring::npos) end = full.size();
    const std::wstring part = full.substr(start, end - start);
    if (!part.empty()) {
      if (!IsPlainFileName(part)) return false;
      parts->push_back(part);
    }
    start = end + 1;
  }
  return true;
}

// `full` with long names for the part of it that exists (a short name of a
// level would never equal that level's real path).
std::wstring LongFormOf(const std::wstring& full) {
  std::wstring head = full, tail;
  for (;;) {
    const std::wstring longHead = LongPathOf(head);
    if (longHead != head || ::GetFileAttributesW(head.c_str()) != INVALID_FILE_ATTRIBUTES) return longHead + tail;
    const size_t slash = head.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash < 3) return full;
    tail = head.substr(slash) + tail;
    head.resize(slash);
  }
}

// Opens one level of a walk; for changes with as much access as is granted.
unique_file OpenLevel(HANDLE folder, const std::wstring& name, bool forChanges, NTSTATUS* status,
                      ULONG share = kShareAll) {
  const ACCESS_MASK tries[] = {kEntryAccess | kRightsAccess, kEntryAccess, kLookupAccess};
  for (size_t i = forChanges ? 0 : 2; i < 3; ++i) {
    unique_file level = OpenChild(folder, name, tries[i], FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT,
                                  nullptr, status, nullptr, share);
    if (level || IsMissingStatus(*status)) return level;
  }
  return {};
}

FolderLevels& Refuse(FolderLevels& levels, const std::wstring& why) {
  levels.result = LevelsResult::kRefused;
  levels.folder.reset();
  levels.finalPath.clear();
  levels.why = why;
  return levels;
}

// The real path of an open level is the one expected.
bool IsWhereExpected(HANDLE level, const std::wstring& expected) {
  const std::wstring final = FinalPathOf(level);
  return !final.empty() && SamePath(final, expected);
}

}  // namespace

FolderLevels OpenFolderLevels(const std::wstring& path, const LevelOptions& options) {
  FolderLevels levels;
  std::wstring full = WithoutLongPrefix(FullPathOf(WithoutLongPrefix(path)));
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  full = LongFormOf(full);
  std::wstring root;
  std::vector<std::wstring> parts;
  if (path.empty() || !SplitFullPath(full, &root, &parts)) return std::move(Refuse(levels, L"not a full path"));
  unique_file current(::CreateFileW(root.c_str(), kLookupAccess, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  std::wstring expected = root;
  // A drive letter or share mapped elsewhere shows in the root's real path.
  if (!current || !IsWhereExpected(current.get(), expected)) {
    return std::move(Refuse(levels, L"root not where its name says: " + root));
  }
  bool verified = true;  // the level held is known to be where expected
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::wstring levelPath = JoinPath(expected, parts[i]);
    NTSTATUS status = 0;
    const ULONG share = last && options.denyRename ? FILE_SHARE_READ | FILE_SHARE_WRITE : kShareAll;
    unique_file next = OpenLevel(current.get(), parts[i], last && options.forChanges, &status, share);
    if (!next && IsMissingStatus(status) && options.createMissing) {
      // Nothing is created below a level that is not where its path says
      // (where the system opened a link as its target).
      if (!verified && !IsWhereExpected(current.get(), expected)) {
        return std::move(Refuse(levels, L"reached through a link: " + expected));
      }
      verified = true;
      const ACCESS_MASK access = last && options.forChanges ? kEntryAccess | kRightsAccess : kLookupAccess;
      next = OpenChild(current.get(), parts[i], access, FILE_CREATE, FILE_DIRECTORY_FILE, nullptr, &status,
                       options.createdRights, share);
      if (next) {
        levels.created.push_back(levelPath);
      } else if (status == kNameCollision) {
        // It appeared meanwhile: an existing level, checked like one.
        next = OpenLevel(current.get(), parts[i], last && options.forChanges, &status, share);
        verified = false;
      }
    } else {
      verified = false;
    }
    if (!next) {
      if (!IsMissingStatus(status)) return std::move(Refuse(levels, L"cannot open " + levelPath));
      levels.result = LevelsResult::kMissing;
      levels.why = L"missing: " + levelPath;
      return levels;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(next.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
      return std::move(Refuse(levels, L"cannot read " + levelPath));
    }
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return std::move(Refuse(levels, L"a link: " + levelPath));
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::move(Refuse(levels, L"not a folder: " + levelPath));
    current = std::move(next);
    expected = levelPath;
  }
  // Where the system opened a link as its target, some level's real path,
  // and so the last one's, differs from its name.
  levels.finalPath = FinalPathOf(current.get());
  if (levels.finalPath.empty() || !SamePath(levels.finalPath, expected)) {
    return std::move(Refuse(levels, L"reached through a link: " + expected));
  }
  levels.folder = std::move(current);
  levels.result = LevelsResult::kOpened;
  return levels;
}

unique_file OpenFolderNoFollow(const std::wstring& path) { return OpenFolderLevels(path).folder; }

bool CreateFolderNoFollow(const std::wstring& path, std::wstring* why) {
  LevelOptions options;
  options.createMissing = true;
  options.forChanges = false;
  FolderLevels levels = OpenFolderLevels(path, options);
  if (why) *why = levels.result == LevelsResult::kOpened ? std::wstring() : levels.why;
  return levels.result == LevelsResult::kOpened;
}

std::wstring FinalPathOf(HANDLE handle) {
  std::wstring path(kMaxPathChars, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= path.size()) {
    path.assign(n + 1, L'\0');
    n = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  return WithoutLongPrefix(path);
}

std::wstring ResolvePath(const std::wstring& path) {
  if (path.empty()) return {};
  unique_file handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle ? FinalPathOf(handle.get()) : std::wstring();
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

EntryKind KindOf(HANDLE handle, const std::wstring& expectedPath) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return EntryKind::kMissing;
  if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kLink;
  // Where the system opened the target instead of the link (Wine), or a
  // folder on the way was swapped, the handle's real path tells.
  const std::wstring final = FinalPathOf(handle);
  if (final.empty() || !SamePath(final, expectedPath)) return EntryKind::kLink;
  if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::kFolder;
  // A second name of the file may be anywhere: changing it changes that one too.
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) return EntryKind::kMissing;
  return standard.NumberOfLinks > 1 ? EntryKind::kLink : EntryKind::kFile;
}

EntryKind EntryKindIn(HANDLE folder, const std::wstring& name) {
  const std::wstring folderFinal = FinalPathOf(folder);
  if (folderFinal.empty() || !IsPlainFileName(name)) return EntryKind::kMissing;
  unique_file entry = OpenEntry(folder, name);
  return entry ? KindOf(entry.get(), JoinPath(folderFinal, name)) : EntryKind::kMissing;
}

void ClearReadOnlyByHandle(HANDLE file) { ClearReadOnlyAttribute(file); }

namespace {

// The folder a file path names, opened through OpenFolderLevels, with its
// real path and the file's name; empty with `why` filled otherwise and
// `*missing` telling whether a level of the folder does not exist.
unique_file OpenCheckedParent(const std::wstring& path, std::wstring* parentFinal, std::wstring* name,
                              std::wstring* why, bool* missing = nullptr) {
  if (missing) *missing = false;
  const std::wstring full = FullPathOf(WithoutLongPrefix(path));
  const size_t slash = full.find_last_of(L'\\');
  if (full.empty() || slash == std::wstring::npos) return Refused(why, L"not a full path");
  *name = full.substr(slash + 1);
  if (!IsPlainFileName(*name)) return Refused(why, L"not a plain file name");
  LevelOptions lookup;
  lookup.forChanges = false;
  FolderLevels parent = OpenFolderLevels(full.substr(0, slash + 1), lookup);
  if (parent.result != LevelsResult::kOpened) {
    if (missing) *missing = parent.result == LevelsResult::kMissing;
    return Refused(why, parent.result == LevelsResult::kMissing ? L"folder missing" : L"folder reached through a link");
  }
  *parentFinal = parent.finalPath;
  return std::move(parent.folder);
}

}  // namespace

unique_file OpenForWriteNoFollow(const std::wstring& path, WriteMode mode, std::wstring* why) {
  std::wstring parentFinal, name;
  unique_file parent = OpenCheckedParent(path, &parentFinal, &name, why);
  if (!parent) return {};
  const std::wstring expected = JoinPath(parentFinal, name);

  ACCESS_MASK access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | DELETE | READ_CONTROL;
  unique_file file;
  if (mode == WriteMode::kReplace) {
    if (!ClearName(parent.get(), parentFinal, name)) return Refused(why, L"name taken by a link");
    access |= FILE_WRITE_DATA | FILE_READ_DATA;
  } else {
    file = OpenChild(parent.get(), name, access, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
  }
  // A new file is created exclusively: a name taken meanwhile, or a dangling
  // link (whose target the system would otherwise create), fails it.
  ULONG_PTR information = 0;
  if (!file) file = OpenChild(parent.get(), name, access, FILE_CREATE, FILE_NON_DIRECTORY_FILE, &information);
  // Another process may have created the file between the two opens: append to it.
  if (!file && mode == WriteMode::kAppend) file = OpenChild(parent.get(), name, access, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
  if (!file) return Refused(why, L"cannot open");
  if (KindOf(file.get(), expected) != EntryKind::kFile) {
    // A dangling link makes the system create its target: that new file goes again.
    if (information == FILE_CREATED && !IsReparsePoint(file.get())) MarkForDeletion(file.get());
    return Refused(why, L"a link");
  }
  if (mode == WriteMode::kAppend) {
    // The checks needed the delete right; the handle returned keeps only the
    // right to append, so that while it stays open others can still open
    // the file to read it without sharing deletion (a text viewer, a C
    // runtime's fopen).
    unique_file appendOnly(
        ::ReOpenFile(file.get(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, 0));
    if (appendOnly) file = std::move(appendOnly);
  }
  if (why) why->clear();
  return file;
}

unique_file OpenForReadNoFollow(const std::wstring& path) {
  std::wstring parentFinal, name;
  unique_file parent = OpenCheckedParent(path, &parentFinal, &name, nullptr);
  if (!parent) return {};
  unique_file file = OpenChild(parent.get(), name, GENERIC_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
  if (!file || KindOf(file.get(), JoinPath(parentFinal, name)) != EntryKind::kFile) return {};
  return file;
}

unique_file OpenToStartNoFollow(const std::wstring& path) {
  std::wstring parentFinal, name;
  unique_file parent = OpenCheckedParent(path, &parentFinal, &name, nullptr);
  if (!parent) return {};
  unique_file file = OpenChild(parent.get(), name, GENERIC_READ | FILE_EXECUTE, FILE_OPEN, FILE_NON_DIRECTORY_FILE,
                               nullptr, nullptr, nullptr, FILE_SHARE_READ);
  if (!file || KindOf(file.get(), JoinPath(parentFinal, name)) != EntryKind::kFile) return {};
  return file;
}

FileIdentity IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || file == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(file, &info)) return {};
  return {info.dwVolumeSerialNumber, (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool DeleteFileNoFollow(const std::wstring& path) {
  std::wstring parentFinal, name;
  bool missing = false;
  unique_file parent = OpenCheckedParent(path, &parentFinal, &name, nullptr, &missing);
  if (!parent) return missing;
  return ClearName(parent.get(), parentFinal, name);
}

bool WriteAll(HANDLE file, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

namespace {

std::atomic<TreeDeletionListener> g_treeDeletionListener{nullptr};

// Tells the listener that the file or folder at `finalPath` is about to go.
void BeforeTreeDeletion(const std::wstring& finalPath) {
  const TreeDeletionListener listener = g_treeDeletionListener.load();
  if (listener && !finalPath.empty()) listener(finalPath);
}

}  // namespace

void SetTreeDeletionListener(TreeDeletionListener listener) { g_treeDeletionListener.store(listener); }

void WalkTreeNoFollow(HANDLE folder, const EntryVisitor& visit) {
  const std::wstring final = FinalPathOf(folder);
  if (!final.empty()) Walk(folder, final, visit, 0);
}

bool DeleteTreeByHandle(HANDLE folder) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return MarkForDeletion(folder);
  BeforeTreeDeletion(FinalPathOf(folder));
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return RemoveEntry(folder, EntryKind::kFile);
  // A second name of a file goes as that name; the other names keep the file.
  WalkTreeNoFollow(folder, [](HANDLE entry, EntryKind kind, const std::wstring& path) {
    return kind == EntryKind::kLink ? RemoveLinkEntry(entry, path) : RemoveEntry(entry, kind);
  });
  return MarkForDeletion(folder);
}

namespace {

// Deletes what is below an open folder, children before their folder; a
// folder is only marked for deletion once it is empty, so one that keeps an
// entry (in use, or a link Wine cannot remove) is left whole and seen. True
// when everything below is gone.
bool DeleteBelow(HANDLE folder, const std::wstring& folderFinal, const std::vector<std::wstring>& keep, int depth,
                 const std::function<void()>& deleted) {
  if (depth > kMaxDepth) return false;
  bool allGone = true;
  for (const std::wstring& name : ListFolder(folder)) {
    bool kept = false;
    for (const std::wstring& k : keep) kept = kept || ::lstrcmpiW(k.c_str(), name.c_str()) == 0;
    if (kept) continue;
    bool removed = false;
    {
      unique_file entry = OpenEntry(folder, name);
      if (!entry) {
        allGone = false;
        continue;
      }
      const std::wstring expected = JoinPath(folderFinal, name);
      const EntryKind kind = KindOf(entry.get(), expected);
      if (kind == EntryKind::kFolder &&
          (!DeleteBelow(entry.get(), expected, {}, depth + 1, deleted) || !ListFolder(entry.get()).empty())) {
        allGone = false;
        continue;
      }
      removed = kind == EntryKind::kLink ? RemoveLinkEntry(entry.get(), expected) : RemoveEntry(entry.get(), kind);
    }
    // The entry's handle is closed: what was marked is gone.
    if (!removed) {
      allGone = false;
    } else if (deleted) {
      deleted();
    }
  }
  return allGone;
}

}  // namespace

bool DeleteTreeContentByHandle(HANDLE folder, const std::vector<std::wstring>& keep,
                               const std::function<void()>& deleted) {
  const std::wstring final = FinalPathOf(folder);
  BeforeTreeDeletion(final);
  return !final.empty() && DeleteBelow(folder, final, keep, 0, deleted);
}

bool DeleteByHandle(HANDLE entry) { return MarkForDeletion(entry); }

std::vector<std::wstring> EntryNamesIn(HANDLE folder) { return ListFolder(folder); }

unique_file OpenSubfolderIn(HANDLE folder, const std::wstring& name, bool create, bool* created,
                            PSECURITY_DESCRIPTOR rights, bool forChanges) {
  if (created) *created = false;
  const std::wstring folderFinal = FinalPathOf(folder);
  if (folderFinal.empty() || !IsPlainFileName(name)) return {};
  ULONG_PTR information = 0;
  const ULONG disposition = create ? FILE_OPEN_IF : FILE_OPEN;
  constexpr ULONG kOptions = FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT;
  constexpr ACCESS_MASK kLookups = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;
  unique_file sub;
  if (forChanges)
    sub = OpenChild(folder, name, kEntryAccess | kRightsAccess, disposition, kOptions, &information, nullptr, rights);
  if (!sub)
    sub = OpenChild(folder, name, forChanges ? kEntryAccess : kLookups, disposition, kOptions, &information, nullptr,
                    rights);
  if (!sub || KindOf(sub.get(), JoinPath(folderFinal, name)) != EntryKind::kFolder) return {};
  if (created) *created = information == FILE_CREATED;
  return sub;
}

unique_file OpenEntryIn(HANDLE folder, const std::wstring& name, EntryKind* kind) {
  if (kind) *kind = EntryKind::kMissing;
  const std::wstring folderFinal = FinalPathOf(folder);
  if (folderFinal.empty() || !IsPlainFileName(name)) return {};
  NTSTATUS status = 0;
  unique_file entry = OpenChild(folder, name, kEntryAccess | kRightsAccess, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT,
                                nullptr, &status);
  if (!entry && !IsMissingStatus(status))
    entry = OpenChild(folder, name, kEntryAccess, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT, nullptr, &status);
  if (!entry) {
    // The caller may need to tell "not there" from "held by someone".
    ::SetLastError(DosErrorOf(status));
    return entry;
  }
  if (kind) *kind = KindOf(entry.get(), JoinPath(folderFinal, name));
  return entry;
}

unique_file OpenFileIn(HANDLE folder, const std::wstring& name, ACCESS_MASK access, DWORD share, bool create) {
  const std::wstring folderFinal = FinalPathOf(folder);
  if (folderFinal.empty() || !IsPlainFileName(name)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  NTSTATUS status = 0;
  unique_file file = OpenChild(folder, name, access, create ? FILE_CREATE : FILE_OPEN,
                               FILE_NON_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, &status, nullptr, share);
  if (!file) {
    ::SetLastError(DosErrorOf(status));
    return file;
  }
  if (KindOf(file.get(), JoinPath(folderFinal, name)) != EntryKind::kFile) {
    ::SetLastError(ERROR_CANT_ACCESS_FILE);
    return {};
  }
  return file;
}

Presence PresenceIn(HANDLE folder, const std::wstring& name) {
  if (FinalPathOf(folder).empty() || !IsPlainFileName(name)) return Presence::kUnknown;
  NTSTATUS status = 0;
  unique_file entry = OpenChild(folder, name, FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT, nullptr,
                                &status);
  if (entry) return Presence::kPresent;
  ::SetLastError(DosErrorOf(status));
  return IsMissingStatus(status) ? Presence::kMissing : Presence::kUnknown;
}

namespace {

// A file (not a link, not a folder) reached by the name it was opened by,
// with more names than that one.
bool HasOtherNames(HANDLE entry, const std::wstring& expectedPath) {
  FILE_STANDARD_INFO standard{};
  return !IsReparsePoint(entry) &&
         ::GetFileInformationByHandleEx(entry, FileStandardInfo, &standard, sizeof standard) &&
         !standard.Directory && standard.NumberOfLinks > 1 && SamePath(FinalPathOf(entry), expectedPath);
}

}  // namespace

bool IsFileWithOtherNamesIn(HANDLE folder, const std::wstring& name) {
  const std::wstring folderFinal = FinalPathOf(folder);
  if (folderFinal.empty() || !IsPlainFileName(name)) return false;
  unique_file entry = OpenChild(folder, name, FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT);
  return entry && HasOtherNames(entry.get(), JoinPath(folderFinal, name));
}

bool MoveEntryIn(HANDLE from, const std::wstring& name, HANDLE to, const std::wstring& newName, bool replace,
                 bool otherNames) {
  EntryKind kind = EntryKind::kMissing;
  unique_file entry = OpenEntryIn(from, name, &kind);
  if (!entry) return false;
  // A link the system opened as its target would move the target; a file
  // with other names moves as this name where the caller allows it.
  if (kind == EntryKind::kLink && !IsReparsePoint(entry.get()) &&
      !(otherNames && HasOtherNames(entry.get(), JoinPath(FinalPathOf(from), name)))) {
    ::SetLastError(ERROR_CANT_ACCESS_FILE);
    return false;
  }
  if (!IsPlainFileName(newName)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // Straight to the system call: the Win32 wrapper may turn the name into a
  // full path (Wine's does), which would drop the folder handle.
  using NtSetInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
  static const auto setInformation = NtdllFunction<NtSetInformationFileFn>("NtSetInformationFile");
  if (!setInformation) return false;
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + newName.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = to;
  info->FileNameLength = static_cast<DWORD>(newName.size() * sizeof(wchar_t));
  std::copy(newName.begin(), newName.end(), info->FileName);
  constexpr ULONG kFileRenameInformation = 10;
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = setInformation(entry.get(), &io, info, static_cast<ULONG>(buffer.size()),
                                         kFileRenameInformation);
  if (status < 0) ::SetLastError(DosErrorOf(status));
  return status >= 0;
}

bool DeleteEntryIn(HANDLE folder, const std::wstring& name) {
  EntryKind kind = EntryKind::kMissing;
  unique_file entry = OpenEntryIn(folder, name, &kind);
  if (!entry) return true;
  if (kind == EntryKind::kFolder) return DeleteTreeByHandle(entry.get());
  if (kind == EntryKind::kLink) return RemoveEntry(entry.get(), kind);
  return RemoveEntry(entry.get(), EntryKind::kFile);
}

bool RemoveLinkEntry(HANDLE entry, const std::wstring& path) {
  if (IsReparsePoint(entry)) return MarkForDeletion(entry);
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(entry, FileStandardInfo, &standard, sizeof standard)) return false;
  // The handle is this name of the file (not a target reached through it)
  // and the file has another name: dropping this one leaves the other.
  return !standard.Directory && standard.NumberOfLinks > 1 && SamePath(FinalPathOf(entry), path) &&
         MarkForDeletion(entry);
}

TreeDeletion DeleteTreeNoFollow(const std::wstring& path, const FinalPathCheck& mayDelete, std::wstring* why) {
  std::wstring ignored;
  std::wstring& reason = why ? *why : ignored;
  reason.clear();
  std::wstring full = FullPathOf(WithoutLongPrefix(path));
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  const size_t slash = full.find_last_of(L'\\');
  const std::wstring name = slash == std::wstring::npos ? std::wstring() : full.substr(slash + 1);
  if (path.empty() || !IsPlainFileName(name)) {
    reason = L"not a path below a folder";
    return TreeDeletion::kRefused;
  }
  LevelOptions lookup;
  lookup.forChanges = false;
  FolderLevels parent = OpenFolderLevels(full.substr(0, slash + 1), lookup);
  if (parent.result == LevelsResult::kMissing) return TreeDeletion::kNothingThere;
  if (parent.result != LevelsResult::kOpened) {
    reason = parent.why;
    return TreeDeletion::kRefused;
  }
  const std::wstring expected = JoinPath(parent.finalPath, name);
  {
    NTSTATUS status = 0;
    unique_file target = OpenChild(parent.folder.get(), name, kEntryAccess | kRightsAccess, FILE_OPEN,
                                   FILE_OPEN_FOR_BACKUP_INTENT, nullptr, &status);
    if (!target && !IsMissingStatus(status)) {
      target = OpenChild(parent.folder.get(), name, kEntryAccess, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT, nullptr,
                         &status);
    }
    if (!target) {
      if (IsMissingStatus(status)) return TreeDeletion::kNothingThere;
      reason = L"cannot open " + expected;
      return TreeDeletion::kRefused;
    }
    const EntryKind kind = KindOf(target.get(), expected);
    if (kind == EntryKind::kLink && !IsReparsePoint(target.get())) {
      // A link the system opened as its target: the link stays, its target
      // is not the thing to delete.
      reason = L"a link: " + expected;
      return TreeDeletion::kRefused;
    }
    if (kind == EntryKind::kFolder && mayDelete) {
      reason = mayDelete(expected);
      if (!reason.empty()) return TreeDeletion::kRefused;
    }
    if (kind == EntryKind::kMissing) {
      reason = L"cannot read " + expected;
      return TreeDeletion::kRefused;
    }
    if (kind == EntryKind::kFolder) {
      DeleteTreeByHandle(target.get());
    } else {
      if (kind == EntryKind::kFile) BeforeTreeDeletion(expected);
      RemoveEntry(target.get(), kind);
    }
  }
  // The folder goes once its last handle is closed: look again.
  NTSTATUS status = 0;
  if (!OpenChild(parent.folder.get(), name, FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT, nullptr,
                 &status) &&
      IsMissingStatus(status)) {
    return TreeDeletion::kDeleted;
  }
  reason = L"not all of it could be deleted: " + expected;
  return TreeDeletion::kLeft;
}

}  // namespace tavrix
