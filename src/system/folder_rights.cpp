#include "system/folder_rights.h"

#include <windows.h>

#include <sddl.h>
#include <shlobj.h>

#include <vector>

#include "app/log.h"
#include "app/no_follow.h"
#include "app/text_convert.h"
#include "base/handles.h"
#include "base/path_limit.h"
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

// Every folder of the path that does not exist yet, outermost first.
std::vector<std::wstring> MissingFolders(const std::wstring& full) {
  std::vector<std::wstring> missing;
  std::wstring path = full;
  while (path.size() > 3 && ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    missing.insert(missing.begin(), path);
    const size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash < 2) break;
    path = slash == 2 ? path.substr(0, 3) : path.substr(0, slash);
  }
  return missing;
}

// The folder given, and everything below it, get the rights.
bool ResetTree(HANDLE root) {
  SecurityDescriptor rootRights(kProgramFilesRights);
  SecurityDescriptor folderRights(kInheritedFolderRights);
  SecurityDescriptor fileRights(kInheritedFileRights);
  if (!rootRights.get() || !folderRights.get() || !fileRights.get()) return false;
  const SystemServices& services = Services();
  if (services.setSecurity(root, kRootRights, rootRights.get()) != ERROR_SUCCESS) return false;
  bool all = true;
  WalkTreeNoFollow(root, [&](HANDLE entry, EntryKind kind, const std::wstring& finalPath) {
    if (kind == EntryKind::kLink) {
      WriteLog("Rights not set through a link (%s).", WideToAnsi(finalPath).c_str());
      return true;
    }
    const SecurityDescriptor& rights = kind == EntryKind::kFolder ? folderRights : fileRights;
    if (services.setSecurity(entry, kChildRights, rights.get()) != ERROR_SUCCESS) all = false;
    return true;
  });
  return all;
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

  SecurityDescriptor rootRights(kProgramFilesRights);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, rootRights.get(), FALSE};
  const std::vector<std::wstring> missing = MissingFolders(full);
  for (const std::wstring& path : missing) {
    // Created with the rights: there is no moment in which the parent's rights apply.
    if (!::CreateDirectoryW(path.c_str(), inProgramFiles ? nullptr : &attributes) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return Refused(folder, why, L"cannot create the folder");
    }
    if (inProgramFiles) continue;
    unique_file created = OpenFolderNoFollow(path);
    if (!created || Services().setSecurity(created.get(), kRootRights, rootRights.get()) != ERROR_SUCCESS) {
      return Refused(folder, why, L"cannot set the folder's rights");
    }
  }
  if (inProgramFiles) return true;

  unique_file root = OpenFolderNoFollow(full);
  if (!root) return Refused(folder, why, L"cannot open the folder");
  if (KindAtPath(root.get(), full) != EntryKind::kFolder) return Refused(folder, why, L"a link or not a folder");
  // A folder that was already there may hold anything a user put in it.
  if (missing.empty() && !ResetTree(root.get())) return Refused(folder, why, L"cannot set the folder's rights");
  if (why) why->clear();
  return true;
}

}  // namespace tavrix
