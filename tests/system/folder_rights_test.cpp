// Rights of a typed install folder. Wine keeps no file DACL: GetSecurityInfo
// answers with one made from the Unix mode bits, even on the handle the DACL
// was just set through. So the DACL is read back where the setup hands it to
// the system, the services seam, with the real path of the handle it went to.
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>
#include <shlobj.h>

#include <map>
#include <string>

#include "base/jfile.h"
#include "base/no_follow.h"
#include "support/test_env.h"
#include "system/folder_rights.h"
#include "system/services.h"

namespace tavrix {
namespace {

// The owner and DACL each path was given, as security descriptor text.
class RightsRecorder {
 public:
  // `machineRoot`: where the machine keys are read (null: HKLM).
  explicit RightsRecorder(HKEY machineRoot = nullptr) {
    SystemServices fake;
    if (machineRoot) fake.machineRoot = machineRoot;
    fake.setSecurity = [this](HANDLE file, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR descriptor) {
      wchar_t* text = nullptr;
      if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
              descriptor, SDDL_REVISION_1, what & (OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION), &text,
              nullptr)) {
        return ::GetLastError();
      }
      std::wstring sddl = text;
      ::LocalFree(text);
      // Protected or not is a flag of the call, not of the descriptor text.
      if (what & PROTECTED_DACL_SECURITY_INFORMATION) sddl += L" protected";
      applied_[FinalPathOf(file)] = sddl;
      return static_cast<DWORD>(ERROR_SUCCESS);
    };
    scoped_ = std::make_unique<ScopedSystemServices>(fake);
  }
  // What `path` was given; empty when nothing.
  std::wstring RightsOf(const std::wstring& path) const {
    for (const auto& [applied, sddl] : applied_) {
      if (SamePath(applied, ResolvePath(path))) return sddl;
    }
    return {};
  }
  size_t size() const { return applied_.size(); }

 private:
  std::map<std::wstring, std::wstring> applied_;
  std::unique_ptr<ScopedSystemServices> scoped_;
};

const std::wstring kRoot =
    std::wstring(L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)") + L" protected";
const std::wstring kFolder = L"O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)";
const std::wstring kFile = L"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)";

// A folder the setup creates outside Program Files: every folder it creates
// gets the Program Files rights, nothing above it is touched.
TEST(SystemFolderRights, NewFolderOutsideProgramFilesGetsProgramFilesRights) {
  test::TempDir games(L"games");
  RightsRecorder rights;
  std::wstring why = L"unset";
  ASSERT_TRUE(SecureInstallFolder(games / L"Apps\\Tavrix", &why));
  EXPECT_TRUE(why.empty());
  EXPECT_TRUE(PathExists(games / L"Apps\\Tavrix"));
  EXPECT_EQ(rights.RightsOf(games / L"Apps"), kRoot);
  EXPECT_EQ(rights.RightsOf(games / L"Apps\\Tavrix"), kRoot);
  EXPECT_EQ(rights.RightsOf(games.path()), L"");
  EXPECT_EQ(rights.size(), 2u);
}

// A typed folder that already exists may hold what a user put there (a
// DLL the product would load, a second name of a file elsewhere that keeps
// the user's access). An earlier installation of ours (its entry in the
// machine's registry names the folder) is taken over: it and everything
// below get the rights, and the second name goes (the file's other name
// stays). File names prove nothing. Any other folder is taken only when
// empty (or holding just what a killed uninstall leaves): one holding
// anything else is refused and left exactly as it was.
TEST(SystemFolderRights, ExistingFolderIsTakenOnlyWhenOursOrEmpty) {
  struct Case {
    const char* what;
    bool entry;      // the product's uninstall entry names the folder
    bool ourNames;   // uninstall.exe and uninstall.exe.bin are there
    bool planted;    // a DLL and a second name of an outside file
    bool accepted;
  } cases[] = {
      {"an earlier installation of ours", true, true, true, true},
      {"our two names and a DLL, no entry", false, true, true, false},
      {"someone else's folder", false, false, true, false},
      {"an empty folder", false, false, false, true},
      {"what a killed uninstall leaves", false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir games(L"games");
    const std::wstring folder = games / L"Tavrix";
    CreateDirectoryChain(folder);
    if (c.ourNames) {
      test::WriteFileBytes(folder + L"\\uninstall.exe", "MZ");
      test::WriteFileBytes(folder + L"\\uninstall.exe.bin", "header");
    }
    test::WriteFileBytes(games / L"elsewhere.txt", "x");
    if (c.planted) {
      CreateDirectoryChain(folder + L"\\plugins");
      test::WriteFileBytes(folder + L"\\plugins\\version.dll", "planted");
      ASSERT_TRUE(
          ::CreateHardLinkW((folder + L"\\dbghelp.dll").c_str(), (games / L"elsewhere.txt").c_str(), nullptr));
    }
    // The machine keys of this case, apart from the prefix's real ones.
    const std::wstring rootName = L"Software\\TavrixTests\\rights-" + std::to_wstring(::GetTickCount64());
    unique_hkey root;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, rootName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                root.put(), nullptr),
              ERROR_SUCCESS);
    if (c.entry) {
      unique_hkey entry;
      ASSERT_EQ(::RegCreateKeyExW(root.get(), L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrix (x64)",
                                  0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, entry.put(), nullptr),
                ERROR_SUCCESS);
      ::RegSetValueExW(entry.get(), L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    }
    bool accepted = false;
    std::wstring why;
    {
      RightsRecorder rights(root.get());
      accepted = SecureInstallFolder(folder + L"\\", &why);
      EXPECT_EQ(accepted, c.accepted);
      EXPECT_EQ(test::ReadFileBytes(games / L"elsewhere.txt"), "x");
      EXPECT_EQ(rights.RightsOf(games / L"elsewhere.txt"), L"");
      if (!c.accepted) {
        EXPECT_EQ(why, L"the folder exists, is not empty and holds no installation of ours");
        EXPECT_EQ(rights.size(), 0u) << "a refused folder keeps its rights";
        EXPECT_EQ(test::ReadFileBytes(folder + L"\\plugins\\version.dll"), "planted");
        EXPECT_TRUE(FileExists(folder + L"\\dbghelp.dll"));
      } else {
        EXPECT_EQ(rights.RightsOf(folder), kRoot);
        if (c.planted) {
          EXPECT_FALSE(PathExists(folder + L"\\dbghelp.dll")) << "the second name stays";
          EXPECT_EQ(rights.RightsOf(folder + L"\\plugins"), kFolder);
          EXPECT_EQ(rights.RightsOf(folder + L"\\plugins\\version.dll"), kFile);
          EXPECT_EQ(rights.RightsOf(folder + L"\\uninstall.exe"), kFile);
        }
      }
    }
    root.reset();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, rootName.c_str());
  }
}

// The rights of the staging folder: exactly what the program folder passes
// on, so that a file made there and renamed into the program folder carries
// what a file made in the program folder would (a rename keeps rights).
// Wine keeps no rights on files, so the rule is shown on descriptor text; on
// Windows, icacls on an installed file shows "BUILTIN\\Users:(I)(RX)".
TEST(SystemFolderRights, AStandInFolderPassesOnWhatTheProgramFolderPassesOn) {
  const struct {
    const char* what;
    const wchar_t* parent;
    const wchar_t* standIn;
  } cases[] = {
      {"a folder with the Program Files rights", kProgramFilesRights,
       L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"},
      {"a folder that inherits them", kInheritedFolderRights,
       L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"},
      {"entries for the folder only and for what is below only",
       L"O:BAD:P(A;;FA;;;S-1-5-21-1-2-3-1001)(A;OICIIO;GA;;;CO)(A;CI;0x1200a9;;;BU)(A;OINP;FR;;;AU)",
       L"D:P(A;OICIIO;GA;;;CO)(A;CI;0x1200a9;;;BU)(A;OINP;FR;;;AU)"},
      {"nothing passed on", L"O:BAD:P(A;;FA;;;SY)", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both sides through the system's own text form.
    std::wstring expected;
    if (*c.standIn) {
      PSECURITY_DESCRIPTOR descriptor = nullptr;
      ASSERT_TRUE(
          ::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.standIn, SDDL_REVISION_1, &descriptor, nullptr));
      wchar_t* text = nullptr;
      ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                                         DACL_SECURITY_INFORMATION, &text, nullptr));
      expected = text;
      ::LocalFree(text);
      ::LocalFree(descriptor);
    }
    EXPECT_EQ(StandInRights(c.parent), expected);
  }
}

TEST(SystemFolderRights, ProgramFilesInheritsAndLinksOrProtectedFoldersAreRefused) {
  RightsRecorder rights;
  wchar_t programFiles[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles)));
  const std::wstring inside = std::wstring(programFiles) + L"\\TavrixRightsTest";
  EXPECT_TRUE(IsInsideProgramFiles(inside));
  EXPECT_TRUE(SecureInstallFolder(inside, nullptr));
  EXPECT_TRUE(PathExists(inside));
  ::RemoveDirectoryW(inside.c_str());
  EXPECT_EQ(rights.size(), 0u);

  wchar_t documents[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents)));
  const std::wstring fixture = test::BuildPath("tests/system/link-fixture");
  ASSERT_TRUE(PathExists(fixture + L"\\log-folder")) << "run link_fixture.sh first";
  struct Case {
    std::wstring folder;
    const wchar_t* why;
  } cases[] = {
      {fixture + L"\\log-folder", L"a link or not a folder"},
      {documents, L"user shell folder"},
      {L"C:\\", L"not a full folder path"},
      {L"Tavrix", L"not a full folder path"},
      {std::wstring(programFiles), L"Program Files folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
    std::wstring why;
    EXPECT_FALSE(SecureInstallFolder(c.folder, &why));
    EXPECT_EQ(why, c.why);
  }
  EXPECT_EQ(rights.size(), 0u);
}

// The real call: Wine accepts the rights (and keeps none of them).
TEST(SystemFolderRights, RealSystemAcceptsTheRights) {
  test::TempDir games(L"games");
  EXPECT_TRUE(SecureInstallFolder(games.path(), nullptr));
  EXPECT_TRUE(SecureInstallFolder(games / L"new", nullptr));
}

}  // namespace
}  // namespace tavrix
