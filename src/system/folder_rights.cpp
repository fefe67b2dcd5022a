#include "system/folder_rights.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <vector>

#include "base/handles.h"
#include "base/log.h"
#include "base/no_follow.h"
#include "base/path_limit.h"
#include "base/text_convert.h"
#include "system/deletion_guard.h"
#include "system/pending_installs.h"
#include "system/uninstall_entry.h"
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

// An installation of ours is where the machine's administrators-only
// records say one is: the product's uninstall entry or a pending install's
// record names the folder. What files it holds says nothing: anyone who may
// make the folder may put any names in it.
bool NamedByRecords(const std::wstring& full, const std::wstring& finalPath) {
  for (const std::wstring& form : {full, finalPath}) {
    if (form.empty()) continue;
    if (FindEntryOfFolder(form, nullptr)) return true;
    for (const PendingRecord& record : PendingRecords())
      if (SamePath(record.folder, form)) return true;
  }
  return false;
}

// Nothing in the folder, or exactly what a killed uninstall leaves: our
// uninstaller and its header copy, plain files with one name each.
bool IsEmptyFolder(HANDLE folder) {
  const std::wstring folderFinal = FinalPathOf(folder);
  bool empty = true;
  WalkTreeNoFollow(folder, [&](HANDLE, EntryKind kind, const std::wstring& path) {
    const bool leftByUninstall = kind == EntryKind::kFile && (SamePath(path, folderFinal + L"\\uninstall.exe") ||
                                                               SamePath(path, folderFinal + L"\\uninstall.exe.bin"));
    if (!leftByUninstall) empty = false;
    return empty;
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

bool SecureInstallFolder(const std::wstring& folder, std::wstring* why, FileIdentity* secured) {
  if (secured) *secured = FileIdentity();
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
  if (secured) *secured = IdentityOf(levels.folder.get());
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
  const bool ours = NamedByRecords(full, levels.finalPath);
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

namespace {

// The access list of `parent`'s entries that its children inherit, as a
// protected list of explicit entries (the "inherited" mark dropped: they are
// this folder's own); the folder is owned by Administrators.
unique_local StandInDescriptor(PSECURITY_DESCRIPTOR parent) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!parent || !::GetSecurityDescriptorDacl(parent, &present, &dacl, &defaulted) || !present || !dacl) return {};
  std::vector<std::vector<unsigned char>> passed;
  DWORD size = sizeof(ACL);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (!(header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))) continue;
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(ace),
                                    static_cast<const unsigned char*>(ace) + header->AceSize);
    reinterpret_cast<ACE_HEADER*>(copy.data())->AceFlags &= static_cast<BYTE>(~INHERITED_ACE);
    size += header->AceSize;
    passed.push_back(std::move(copy));
  }
  if (passed.empty()) return {};
  // One block: the descriptor, then the list it points to.
  unique_local block(::LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH + size));
  if (!block) return {};
  auto* descriptor = static_cast<PSECURITY_DESCRIPTOR>(block.get());
  auto* list = reinterpret_cast<PACL>(static_cast<unsigned char*>(block.get()) + SECURITY_DESCRIPTOR_MIN_LENGTH);
  if (!::InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::InitializeAcl(list, size, ACL_REVISION))
    return {};
  for (auto& ace : passed) {
    if (!::AddAce(list, ACL_REVISION, MAXDWORD, ace.data(), static_cast<DWORD>(ace.size()))) return {};
  }
  if (!::SetSecurityDescriptorDacl(descriptor, TRUE, list, FALSE) ||
      !::SetSecurityDescriptorControl(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return {};
  // Self-relative, so that it lives in one allocation of the system's.
  DWORD length = 0;
  ::MakeSelfRelativeSD(descriptor, nullptr, &length);
  unique_local relative(::LocalAlloc(LPTR, length));
  if (!relative || !::MakeSelfRelativeSD(descriptor, relative.get(), &length)) return {};
  return relative;
}

}  // namespace

std::wstring StandInRights(const std::wstring& parentRights) {
  PSECURITY_DESCRIPTOR parent = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(parentRights.c_str(), SDDL_REVISION_1, &parent, nullptr))
    return {};
  unique_local parentHold(parent);
  unique_local made = StandInDescriptor(parent);
  wchar_t* text = nullptr;
  if (!made || !::ConvertSecurityDescriptorToStringSecurityDescriptorW(made.get(), SDDL_REVISION_1,
                                                                      DACL_SECURITY_INFORMATION, &text, nullptr))
    return {};
  unique_local textHold(text);
  return text;
}

unique_local StandInRightsOf(HANDLE parent) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(parent, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
    return {};
  unique_local hold(descriptor);
  return StandInDescriptor(descriptor);
}

}  // namespace tavrix
