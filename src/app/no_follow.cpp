#include "app/no_follow.h"

#include <winternl.h>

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

// ntdll is mapped into every process before any code runs: looking the
// function up there loads nothing from anywhere.
NtCreateFileFn NtCreateFileFunction() {
  static NtCreateFileFn fn = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<NtCreateFileFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtCreateFile")))
                 : nullptr;
  }();
  return fn;
}

// Opens `name` (one path component) inside the folder `folder` refers to.
// The name is looked up in that folder object, whatever path now leads to
// it; the entry itself is opened as a link where the system can.
unique_file OpenChild(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG disposition, ULONG options,
                      ULONG_PTR* information = nullptr) {
  NtCreateFileFn create = NtCreateFileFunction();
  if (!create || name.empty() || name.size() > 32767) return {};
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status{};
  HANDLE handle = INVALID_HANDLE_VALUE;
  NTSTATUS result =
      create(&handle, access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll,
             disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (result < 0) return {};
  if (information) *information = status.Information;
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
    visit(entry.get(), kind, kind == EntryKind::kLink ? FinalPathOf(entry.get()) : expected);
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

}  // namespace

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
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + path.substr(7);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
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

unique_file OpenFolderNoFollow(const std::wstring& path) {
  if (path.empty()) return {};
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  unique_file folder(
      ::CreateFileW(path.c_str(), kEntryAccess | kRightsAccess, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!folder)
    folder.reset(::CreateFileW(path.c_str(), kEntryAccess, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
  return folder;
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

EntryKind KindAtPath(HANDLE handle, const std::wstring& path) {
  std::wstring full = LongPathOf(FullPathOf(path));
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  const size_t slash = full.find_last_of(L'\\');
  if (full.size() <= 3 || slash == std::wstring::npos) return KindOf(handle, full);
  const std::wstring parentFinal = ResolvePath(slash == 2 ? full.substr(0, 3) : full.substr(0, slash));
  if (parentFinal.empty()) return EntryKind::kMissing;
  return KindOf(handle, JoinPath(parentFinal, full.substr(slash + 1)));
}

EntryKind EntryKindIn(HANDLE folder, const std::wstring& name) {
  const std::wstring folderFinal = FinalPathOf(folder);
  if (folderFinal.empty() || !IsPlainFileName(name)) return EntryKind::kMissing;
  unique_file entry = OpenEntry(folder, name);
  return entry ? KindOf(entry.get(), JoinPath(folderFinal, name)) : EntryKind::kMissing;
}

void ClearReadOnlyByHandle(HANDLE file) { ClearReadOnlyAttribute(file); }

namespace {

// The folder a file path names, opened when it is where its path says (no
// junction or link on the way; short names are fine), with its real path and
// the file's name; empty with `why` filled otherwise.
unique_file OpenCheckedParent(const std::wstring& path, std::wstring* parentFinal, std::wstring* name,
                              std::wstring* why) {
  const std::wstring full = FullPathOf(path);
  const size_t slash = full.find_last_of(L'\\');
  if (full.empty() || slash == std::wstring::npos) return Refused(why, L"not a full path");
  *name = full.substr(slash + 1);
  if (!IsPlainFileName(*name)) return Refused(why, L"not a plain file name");
  const std::wstring parentPath = slash == 2 ? full.substr(0, 3) : full.substr(0, slash);
  unique_file parent(::CreateFileW(
      parentPath.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!parent) return Refused(why, L"folder missing");
  *parentFinal = FinalPathOf(parent.get());
  if (IsReparsePoint(parent.get()) || parentFinal->empty() || !SamePath(*parentFinal, LongPathOf(parentPath))) {
    return Refused(why, L"folder reached through a link");
  }
  return parent;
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
    access |= FILE_WRITE_DATA;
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
  if (why) why->clear();
  return file;
}

bool DeleteFileNoFollow(const std::wstring& path) {
  std::wstring parentFinal, name;
  unique_file parent = OpenCheckedParent(path, &parentFinal, &name, nullptr);
  if (!parent) return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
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

void WalkTreeNoFollow(HANDLE folder, const EntryVisitor& visit) {
  const std::wstring final = FinalPathOf(folder);
  if (!final.empty()) Walk(folder, final, visit, 0);
}

bool DeleteTreeByHandle(HANDLE folder) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return MarkForDeletion(folder);
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return RemoveEntry(folder, EntryKind::kFile);
  WalkTreeNoFollow(folder, [](HANDLE entry, EntryKind kind, const std::wstring&) { return RemoveEntry(entry, kind); });
  return MarkForDeletion(folder);
}

namespace {

// Deletes what is below an open folder, children before their folder; a
// folder is only marked for deletion once it is empty, so one that keeps an
// entry (in use, or a link Wine cannot remove) is left whole and seen. True
// when everything below is gone.
bool DeleteBelow(HANDLE folder, const std::wstring& folderFinal, const std::vector<std::wstring>& keep, int depth) {
  if (depth > kMaxDepth) return false;
  bool allGone = true;
  for (const std::wstring& name : ListFolder(folder)) {
    bool kept = false;
    for (const std::wstring& k : keep) kept = kept || ::lstrcmpiW(k.c_str(), name.c_str()) == 0;
    if (kept) continue;
    unique_file entry = OpenEntry(folder, name);
    if (!entry) {
      allGone = false;
      continue;
    }
    const std::wstring expected = JoinPath(folderFinal, name);
    const EntryKind kind = KindOf(entry.get(), expected);
    if (kind == EntryKind::kFolder && (!DeleteBelow(entry.get(), expected, {}, depth + 1) || !ListFolder(entry.get()).empty())) {
      allGone = false;
      continue;
    }
    if (!RemoveEntry(entry.get(), kind)) allGone = false;
  }
  return allGone;
}

}  // namespace

bool DeleteTreeContentByHandle(HANDLE folder, const std::vector<std::wstring>& keep) {
  const std::wstring final = FinalPathOf(folder);
  return !final.empty() && DeleteBelow(folder, final, keep, 0);
}

bool DeleteTreeNoFollow(const std::wstring& path) {
  if (path.empty()) return false;
  {
    unique_file target = OpenFolderNoFollow(path);
    if (!target) return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
    // A path that is itself a link the system opened as its target: the
    // link stays, its target is not the thing to delete.
    if (KindAtPath(target.get(), path) == EntryKind::kLink && !IsReparsePoint(target.get())) return false;
    DeleteTreeByHandle(target.get());
  }
  return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace tavrix
