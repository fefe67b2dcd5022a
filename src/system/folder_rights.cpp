#include "system/folder_rights.h"

#include <windows.h>

#include <sddl.h>
#include <shlobj.h>

#include <vector>

#include "base/handles.h"
#include "base/log.h"
#include "base/no_follow.h"
#include "base/path_limit.h"
#include "base/text_convert.h"
#include "system/deletion_guard.h"
#include "system/services.h"

namespace tavrix {

const wchar_t kProgramFilesRights[] = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
const wchar_t kInheritedFolderRights[] = L"O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)";
const wchar_t kInheritedFileRights[] = L"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)";

namespace {

// A security descriptor made from its text, freed with LocalFree.
class SecurityDescriptor {
 public:
  explicit SecurityDescriptor(const wchar_t* text) {
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor_, nullptr)) {
      descriptor_ = nullptr;
    }
  }
  ~SecurityDescriptor() { ::LocalFree(descriptor_); }
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

constexpr SECURITY_INFORMATION kRootRights =
    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
constexpr SECURITY_INFORMATION kChildRights =
    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[kMaxPathChars + 1] = {};
  DWORD n = ::GetFullPathNameW(path.c_str(), kMaxPathChars + 1, full, nullptr);
  if (n == 0 || n > kMaxPathChars) return {};
  std::wstring result(full, n);
  while (result.size() > 3 && result.back() == L'\\') result.pop_back();
  return result;
}

std::wstring Lower(std::wstring text) {
  if (!text.empty()) ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

bool IsSameOrInside(const std::wstring& inner, const std::wstring& outer) {
  if (outer.size() <= 3 || inner.size() < outer.size()) return false;
  if (inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || inner[outer.size()] == L'\\';
}

bool Refused(const std::wstring& folder, std::wstring* why, const std::wstring& text) {
  WriteLog("Install folder refused (%s): %s.", WideToAnsi(folder).c_str(), WideToAnsi(text).c_str());
  if (why) *why = text;
  return false;
}

// The folder given, and everything below it, get the rights. What a user
// could have left below it to reach it from elsewhere goes: a junction or
// symbolic link is removed as the link, a second name of a file (a hard
// link, whose other name keeps the user's access) is removed as that name.
// False when a right cannot be set or such an entry cannot be removed (where
// the system opens a link only as its target, as Wine does).
bool ResetTree(HANDLE root) {
  SecurityDescriptor rootRights(kProgramFilesRights);
  SecurityDescriptor folderRights(kInheritedFolderRights);
  SecurityDescriptor fileRights(kInheritedFileRights);
  if (!rootRights.get() || !folderRights.get() || !fileRights.get()) return false;
  const SystemServices& services = Services();
  if (services.setSecurity(root, kRootRights, rootRights.get()) != ERROR_SUCCESS) return false;
  bool all = true;
  WalkTreeNoFollow(root, [&](HANDLE entry, EntryKind kind, const std::wstring& path) {
    if (kind == EntryKind::kLink) {
      const bool removed = RemoveLinkEntry(entry, path);
      WriteLog("%s below the install folder (%s).", removed ? "Link removed" : "Link cannot be removed",
               WideToAnsi(path).c_str());
      all = all && removed;
      return true;
    }
    const SecurityDescriptor& rights = kind == EntryKind::kFolder ? folderRights : fileRights;
    if (services.setSecurity(entry, kChildRights, rights.get()) != ERROR_SUCCESS) all = false;
    return true;
  });
  return all;
}

// The ownership test every uninstall makes: our uninstaller and its header
// copy, each a plain file with one name.
bool HoldsOurInstallation(HANDLE folder) {
  return EntryKindIn(folder, L"uninstall.exe") == EntryKind::kFile &&
         EntryKindIn(folder, L"uninstall.exe.bin") == EntryKind::kFile;
}

bool IsEmptyFolder(HANDLE folder) {
  bool empty = true;
  WalkTreeNoFollow(folder, [&](HANDLE, EntryKind, const std::wstring&) {
    empty = false;
    return false;
  });
  return empty;
}

}  // namespace

bool IsInsideProgramFiles(const std::wstring& folder) {
  const std::wstring full = FullPath(folder);
  if (full.empty()) return false;
  std::vector<std::wstring> forms{Lower(full)};
  std::wstring real = Lower(ResolvePath(full));
  if (!real.empty()) forms.push_back(real);
  const SystemServices& services = Services();
  for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
    const std::wstring programFiles = services.shellFolder(csidl);
    if (programFiles.empty()) continue;
    for (const std::wstring& root : {Lower(FullPath(programFiles)), Lower(ResolvePath(programFiles))}) {
      for (const std::wstring& form : forms) {
        if (!IsSameOrInside(form, root) || form.size() == root.size()) continue;
        return true;
      }
    }
  }
  return false;
}

bool SecureInstallFolder(const std::wstring& folder, std::wstring* why) {
  const std::wstring full = FullPath(folder);
  if (folder.size() < 4 || folder[1] != L':' || folder[2] != L'\\' || full.size() < 4) {
    return Refused(folder, why, L"not a full folder path");
  }
  // A protected folder (Documents, a profile, a drive root) is never taken over.
  const std::wstring protectedReason = ProtectedFolderRefusal(full);
  if (!protectedReason.empty()) return Refused(folder, why, protectedReason);
  const bool inProgramFiles = IsInsideProgramFiles(full);

  // Every missing level is created with the rights (no moment in which the
  // parent's rights apply), exclusively: a level that appears meanwhile is
  // an existing one. No level may be a link.
  SecurityDescriptor rootRights(kProgramFilesRights);
  LevelOptions create;
  create.createMissing = true;
  create.createdRights = inProgramFiles ? nullptr : rootRights.get();
  FolderLevels levels = OpenFolderLevels(full, create);
  if (levels.result != LevelsResult::kOpened) {
    WriteLog("Install folder not opened (%s): %s.", WideToAnsi(folder).c_str(), WideToAnsi(levels.why).c_str());
    return Refused(folder, why, L"a link or not a folder");
  }
  if (inProgramFiles) return true;
  for (const std::wstring& created : levels.created) {
    // Set again through the services, which tests observe.
    unique_file level = OpenFolderNoFollow(created);
    if (!level || Services().setSecurity(level.get(), kRootRights, rootRights.get()) != ERROR_SUCCESS) {
      return Refused(folder, why, L"cannot set the folder's rights");
    }
  }
  const bool createdHere = !levels.created.empty() && SamePath(levels.created.back(), levels.finalPath);
  if (createdHere) {
    if (why) why->clear();
    return true;
  }
  // A folder that was already there may hold anything a user put in it. An
  // earlier installation of ours is taken over; any other folder only when
  // it is empty, since what it holds could not be told from a planted DLL.
  const bool ours = HoldsOurInstallation(levels.folder.get());
  if (!ours && !IsEmptyFolder(levels.folder.get())) {
    return Refused(folder, why, L"the folder exists, is not empty and holds no installation of ours");
  }
  if (!ResetTree(levels.folder.get())) return Refused(folder, why, L"cannot set the folder's rights");
  // Filled between the look and the rights: still not ours to take.
  if (!ours && !IsEmptyFolder(levels.folder.get())) {
    return Refused(folder, why, L"the folder exists, is not empty and holds no installation of ours");
  }
  if (why) why->clear();
  return true;
}

}  // namespace tavrix
