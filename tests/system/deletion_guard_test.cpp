/*
 * Checks which folders may be deleted as an installation and that deleting a tree stays inside it.
 * The first tests pass paths to IsDeletableInstallFolder and compare the answer and the reason;
 * the last two run RemoveTreeNoFollow on real files and look at what is left. DecidesOnTheRealPath
 * and DirectoryLinkIsNotFollowed need the folder that link_fixture.sh makes. The latter deletes
 * part of it, so the script has to run again before each new run.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "base/jfile.h"
#include "base/paths.h"
#include "support/test_env.h"
#include "system/deletion_guard.h"
#include "system/services.h"
#include "system_fixture.h"

namespace tavrix {
namespace {

// Asks the real services, so the rows fit whatever drive and account the tests run under.
std::wstring Folder(int csidl) { return RealSystemServices().shellFolder(csidl); }

TEST(SystemDeletionGuard, RefusesFoldersNoInstallationCanBe) {
  std::wstring profile = Folder(CSIDL_PROFILE);
  std::wstring usersRoot = profile.substr(0, profile.rfind(L'\\'));
  std::wstring temp = TempFolder();
  // Each row names the exact reason, which also pins down which check answers first.
  // "C:\Apps\..\Windows" is refused for its form, not as the Windows folder, and so is the row
  // that leads back to the AppData folder through "..". The last row is 303 characters long,
  // beyond MAX_PATH (260).
  struct Case {
    std::wstring path;
    const wchar_t* reason;
  } cases[] = {
      {L"", L"empty path"},
      {L"C:\\", L"drive root"},
      {L"C:", L"drive root"},
      {L"d:/", L"drive root"},
      {Folder(CSIDL_WINDOWS), L"Windows folder"},
      {Folder(CSIDL_SYSTEM) + L"\\drivers", L"Windows folder"},
      {Folder(CSIDL_PROGRAM_FILES), L"Program Files folder"},
      {Folder(CSIDL_PROGRAM_FILESX86) + L"\\", L"Program Files folder"},
      {Folder(CSIDL_COMMON_APPDATA), L"ProgramData folder"},
      {usersRoot, L"Users folder"},
      {profile, L"user profile"},
      {Folder(CSIDL_PERSONAL), L"user shell folder"},
      {Folder(CSIDL_DESKTOPDIRECTORY), L"user shell folder"},
      {Folder(CSIDL_APPDATA), L"user shell folder"},
      {Folder(CSIDL_APPDATA) + L"\\Microsoft\\..", L"not a plain folder path"},
      {Folder(CSIDL_LOCAL_APPDATA), L"user shell folder"},
      {Folder(CSIDL_PROGRAMS), L"user shell folder"},
      {temp, L"temporary folder"},
      // A folder that holds a protected one ("C:\Program Files" holds nothing
      // higher, but "C:\users\root\AppData" holds Roaming and Local).
      {Folder(CSIDL_APPDATA).substr(0, Folder(CSIDL_APPDATA).rfind(L'\\')), L"user shell folder"},
      {L"Tavrix", L"not an absolute path on a drive"},
      {L"\\Tavrix", L"not an absolute path on a drive"},
      {L"\\\\server\\share\\Tavrix", L"not an absolute path on a drive"},
      {L"\\\\?\\C:\\Tavrix", L"not an absolute path on a drive"},
      {L"C:Tavrix", L"not an absolute path on a drive"},
      {L"C:\\Apps\\..\\Windows", L"not a plain folder path"},
      {L"C:\\Apps\\.\\Tavrix", L"not a plain folder path"},
      {L"C:\\Apps\\*", L"not a plain folder path"},
      {L"C:\\Apps\\\\Tavrix", L"not a plain folder path"},
      {L"C:\\" + std::wstring(300, L'a'), L"path too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "path: " << std::string(c.path.begin(), c.path.end()));
    // Starts with a marker so that a call that leaves the reason untouched fails the comparison.
    std::wstring reason = L"unset";
    EXPECT_FALSE(IsDeletableInstallFolder(c.path, &reason));
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(SystemDeletionGuard, AcceptsInstallFoldersBelowProtectedOnes) {
  // Protection covers the folders themselves, not a product folder below them: Program Files is
  // refused above, Program Files\Tavrix is accepted here. A closing backslash, forward slashes and
  // a small drive letter do no harm, so "c:/Tools/Tavrix" passes although "d:/" is refused as a
  // root.
  const std::wstring cases[] = {
      Folder(CSIDL_PROGRAM_FILESX86) + L"\\Tavrix",
      Folder(CSIDL_PROGRAM_FILES) + L"\\Tavrix\\Tavrix",
      L"D:\\Apps\\Tavrix\\",
      L"c:/Tools/Tavrix",
      Folder(CSIDL_PERSONAL) + L"\\Tavrix",
      TempFolder() + L"tavrix-old-install",
  };
  for (const std::wstring& path : cases) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    std::wstring reason = L"unset";
    EXPECT_TRUE(IsDeletableInstallFolder(path, &reason));
    // An accepted folder must also clear the marker, so callers can take an empty reason as "no
    // objection".
    EXPECT_TRUE(reason.empty());
  }
}

std::wstring ShortName(const std::wstring& path) {
  wchar_t name[MAX_PATH] = {};
  DWORD n = ::GetShortPathNameW(path.c_str(), name, MAX_PATH);
  // On success the result is the length without the terminator. When the buffer is too small it is
  // the size needed, which is not below MAX_PATH, so both ends are checked; either failure gives
  // an empty string.
  return n > 0 && n < MAX_PATH ? std::wstring(name, n) : std::wstring();
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::wstring result;
  // The buffer has to be freed even when the call fails, and CoTaskMemFree accepts null, so the
  // free below stands outside the condition.
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) result = path;
  ::CoTaskMemFree(path);
  return result;
}

// The same folders reached by other names: the decision is made on the real
// path. Wine gives "Program Files" the short name "PROG~FBU" (it has no
// "PROGRA~1"): the row asks the system for the name it really has. The links
// are Unix links (link_fixture.sh); Wine cannot make junctions.
TEST(SystemDeletionGuard, DecidesOnTheRealPath) {
  const std::wstring programFiles = Folder(CSIDL_PROGRAM_FILES);
  const std::wstring profile = Folder(CSIDL_PROFILE);
  const std::wstring users = profile.substr(0, profile.rfind(L'\\'));
  const std::wstring fixture = test::BuildPath("tests/system/link-fixture");
  // Stops the test with a hint when the fixture is not there, instead of letting the link rows
  // fail one by one.
  ASSERT_TRUE(PathExists(fixture + L"\\profile-link")) << "run link_fixture.sh first";
  ASSERT_FALSE(ShortName(programFiles).empty());
  // If the short name equalled the long one, the first row would prove nothing about other names.
  ASSERT_NE(ShortName(programFiles), programFiles);
  // Windows drops dots and spaces at the end of a name, so "Program Files. .\" is still Program
  // Files. Other accounts count as well: a folder directly below the users folder is a profile,
  // and its Downloads, Desktop and OneDrive are shell folders. The two link rows expect the reason
  // that belongs to the link's target, not to the fixture folder the link stands in.
  struct Case {
    std::wstring path;
    const wchar_t* reason;
  } cases[] = {
      {ShortName(programFiles), L"Program Files folder"},
      {programFiles + L".", L"Program Files folder"},
      {programFiles + L" ", L"Program Files folder"},
      {programFiles + L". .\\", L"Program Files folder"},
      {Folder(CSIDL_WINDOWS) + L"\\System32.", L"Windows folder"},
      {fixture + L"\\profile-link", L"user profile"},
      {users + L"\\Public", L"user profile"},
      {users + L"\\someone-else", L"user profile"},
      {users + L"\\someone-else\\Downloads", L"user shell folder"},
      {users + L"\\someone-else\\Desktop", L"user shell folder"},
      {users + L"\\someone-else\\OneDrive", L"user shell folder"},
      {profile + L"\\OneDrive", L"user shell folder"},
      {KnownFolder(FOLDERID_Downloads), L"user shell folder"},
      {Folder(CSIDL_DESKTOPDIRECTORY) + L".", L"user shell folder"},
      {L"Z:\\", L"drive root"},
      {fixture + L"\\root-link", L"drive root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "path: " << std::string(c.path.begin(), c.path.end()));
    std::wstring reason = L"unset";
    EXPECT_FALSE(IsDeletableInstallFolder(c.path, &reason));
    EXPECT_EQ(reason, c.reason);
  }
  // Below them, by whatever name, is still fine.
  for (const std::wstring& path : {ShortName(programFiles) + L"\\Tavrix", fixture + L"\\profile-link\\Tavrix"}) {
    // Null is passed because the reason is optional.
    EXPECT_TRUE(IsDeletableInstallFolder(path, nullptr)) << std::string(path.begin(), path.end());
  }
}

TEST(SystemDeletionGuard, RefusalIsLoggedWithThePath) {
  // The capture has to exist before the call whose message it should catch. The refusal is logged
  // even though the caller asks for no reason.
  test::LogCapture log;
  EXPECT_FALSE(IsDeletableInstallFolder(L"C:\\", nullptr));
  EXPECT_TRUE(log.Contains("Refuse to delete folder (C:\\): drive root."));
}

TEST(SystemDeletionGuard, FollowsRedirectedShellFolders) {
  test::RedirectedShellFolders folders;
  SystemServices fake;
  // The lambda holds `folders` by reference. `folders` is declared first and so destroyed last,
  // after the scope that puts the fake in place.
  fake.shellFolder = [&](int csidl) { return folders.Folder(csidl); };
  ScopedSystemServices scoped(fake);
  // The pair shows that the guard asks the current services: the redirected Programs folder itself
  // is refused, while a folder below it is accepted.
  EXPECT_FALSE(IsDeletableInstallFolder(folders.Folder(CSIDL_PROGRAMS), nullptr));
  EXPECT_TRUE(IsDeletableInstallFolder(folders.Folder(CSIDL_PROGRAMS) + L"\\Tavrix", nullptr));
}

TEST(SystemDeletionGuard, RemovesNestedTreeWithReadOnlyFiles) {
  test::TempDir dir(L"tree");
  std::wstring root = dir / L"Tavrix";
  // Creates the whole chain, including the root, before any file is written, because
  // WriteFileBytes makes no folders.
  CreateDirectoryChain(root + L"\\bin\\plugins\\deep");
  test::WriteFileBytes(root + L"\\Tavrix.exe", "MZ");
  test::WriteFileBytes(root + L"\\bin\\plugins\\deep\\a.dll", "x");
  test::WriteFileBytes(root + L"\\bin\\readonly.dat", "r");
  ::SetFileAttributesW((root + L"\\bin\\readonly.dat").c_str(), FILE_ATTRIBUTE_READONLY);
  ::CreateDirectoryW((root + L"\\empty").c_str(), nullptr);

  // The tree holds the harder cases: nested folders, an empty folder, and a read-only file, which
  // DeleteFileW refuses until the attribute is cleared.
  EXPECT_TRUE(RemoveTreeNoFollow(root));
  EXPECT_FALSE(PathExists(root));
  // The removal must stop at the root it was given and leave the parent.
  EXPECT_TRUE(PathExists(dir.path()));
  // Missing counts as done; a single file goes too.
  EXPECT_TRUE(RemoveTreeNoFollow(root));
  test::WriteFileBytes(dir / L"single.txt", "1");
  EXPECT_TRUE(RemoveTreeNoFollow(dir / L"single.txt"));
  EXPECT_FALSE(PathExists(dir / L"single.txt"));
  // An empty path is an error, unlike a path that no longer exists.
  EXPECT_FALSE(RemoveTreeNoFollow(L""));
}

// The Linux side (link_fixture.sh) made "tree" with a directory link
// "tree\linked" to "target", which holds keep.txt. Wine shows a linked
// directory as a reparse point, as Windows does a junction.
TEST(SystemDeletionGuard, DirectoryLinkIsNotFollowed) {
  std::wstring fixture = test::BuildPath("tests/system/link-fixture");
  ASSERT_TRUE(FileExists(fixture + L"\\target\\keep.txt")) << "fixture missing";
  ASSERT_TRUE(FileExists(fixture + L"\\tree\\own.txt"));
  DWORD attributes = ::GetFileAttributesW((fixture + L"\\tree\\linked").c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  // These are ASSERTs so that the removal below does not run at all when the link is not shown as
  // one.
  ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);

  // The result is not checked; the test judges only by what is on disk afterwards.
  RemoveTreeNoFollow(fixture + L"\\tree");

  EXPECT_TRUE(FileExists(fixture + L"\\target\\keep.txt"));
  // A file one level deeper shows that no subfolder of the target was entered either.
  EXPECT_TRUE(FileExists(fixture + L"\\target\\inner\\deep.txt"));
  // The tree's own content must be gone, or a removal that did nothing would pass the checks
  // above.
  EXPECT_FALSE(PathExists(fixture + L"\\tree\\own.txt"));
  EXPECT_FALSE(PathExists(fixture + L"\\tree\\sub"));
}

}  // namespace
}  // namespace tavrix
