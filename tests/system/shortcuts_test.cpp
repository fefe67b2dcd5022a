#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "base/jfile.h"
#include "product/languages.h"
#include "system/services.h"
#include "system/shortcuts.h"
#include "system_fixture.h"

namespace tavrix {
namespace {

// What a link file contains. loaded separates a file that could not be read from one with empty
// fields, and iconIndex starts at -1 so that a real index of 0 is recognisable.
struct LinkFacts {
  bool loaded = false;
  std::wstring target, workingFolder, description, arguments, iconFile;
  int iconIndex = -1;
  int showCommand = 0;
};

// Reads a .lnk file back through the shell link object.
LinkFacts ReadLink(const std::wstring& path) {
  // COM must already be initialised on this thread. If the link object cannot be made or the file
  // cannot be loaded, the defaults come back with loaded still false.
  LinkFacts facts;
  IShellLinkW* link = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link)))) {
    return facts;
  }
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
    facts.loaded = true;
    PIDLIST_ABSOLUTE ids = nullptr;
    wchar_t text[1024] = {};
    // The target comes from the link's item ID list. That list belongs to the caller and is freed
    // once the path has been taken from it.
    if (SUCCEEDED(link->GetIDList(&ids)) && ids) {
      if (::SHGetPathFromIDListW(ids, text)) facts.target = text;
      ::CoTaskMemFree(ids);
    }
    // The one buffer serves all the reads, so it is emptied before each; otherwise a failed call
    // would leave the previous field's text in place.
    text[0] = 0;
    link->GetWorkingDirectory(text, 1024);
    facts.workingFolder = text;
    text[0] = 0;
    link->GetDescription(text, 1024);
    facts.description = text;
    text[0] = 0;
    link->GetArguments(text, 1024);
    facts.arguments = text;
    text[0] = 0;
    link->GetIconLocation(text, 1024, &facts.iconIndex);
    facts.iconFile = text;
    link->GetShowCmd(&facts.showCommand);
  }
  // Null if the link object did not hand out its file interface; the link itself exists by this
  // point and is always released.
  if (file) file->Release();
  link->Release();
  return facts;
}

// Runs each test with redirected folders and a program folder holding Tavrix.exe and
// uninstall.exe.
class SystemShortcuts : public testing::Test {
 protected:
  SystemShortcuts() {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Selects US English (0x0409), which the link names and descriptions expected in the tests are
    // written in.
    InitLanguage(L"Tavrix", 0x0409);
    SystemServices fake;
    // The lambda reaches folders_ through this, so the replacement must not outlive the fixture.
    // scoped_ is declared last for the same reason: members are destroyed in reverse order.
    fake.shellFolder = [this](int csidl) { return folders_.Folder(csidl); };
    scoped_ = std::make_unique<ScopedSystemServices>(fake);
    CreateDirectoryChain(program_.path());
    // Two bytes are enough, as the files are only pointed at and never started.
    test::WriteFileBytes(program_ / L"Tavrix.exe", "MZ");
    test::WriteFileBytes(program_ / L"uninstall.exe", "MZ");
  }
  ~SystemShortcuts() override {
    // Restores the normal services while folders_ still exists.
    scoped_.reset();
    ::CoUninitialize();
  }

  // store switches both Start-menu options together, for the user's menu and the common one.
  // Set(true, false) is thus an ordinary build with a desktop link.
  ShortcutSet Set(bool desktop, bool store) const {
    ShortcutSet set;
    set.programFolder = program_.path();
    set.mainProgram = L"Tavrix.exe";
    set.shortcutName = L"Tavrix";
    set.webAddress = L"https://www.tavrix.com/?v=3.1.4";
    set.desktop = desktop;
    set.startMenu = store;
    set.commonStartMenu = store;
    return set;
  }

  test::RedirectedShellFolders folders_;
  test::TempDir program_{L"prog"};
  std::unique_ptr<ScopedSystemServices> scoped_;
};

TEST_F(SystemShortcuts, ShellFolderKindsResolveAtUse) {
  const std::wstring appData = folders_.Folder(CSIDL_APPDATA);
  EXPECT_EQ(ShellFolderPath(0), appData + L"\\Microsoft\\Internet Explorer\\Quick Launch");
  EXPECT_EQ(ShellFolderPath(1), appData + L"\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar");
  EXPECT_EQ(ShellFolderPath(2), folders_.Folder(CSIDL_PROGRAMS));
  EXPECT_EQ(ShellFolderPath(3), folders_.Folder(CSIDL_COMMON_PROGRAMS));
  EXPECT_EQ(ShellFolderPath(4), folders_.Folder(CSIDL_DESKTOPDIRECTORY));
  // Kinds outside the known range fall back to the desktop folder, the same answer as kind 4.
  EXPECT_EQ(ShellFolderPath(42), folders_.Folder(CSIDL_DESKTOPDIRECTORY));
  EXPECT_EQ(ShellFolderPath(-1), folders_.Folder(CSIDL_DESKTOPDIRECTORY));
}

TEST_F(SystemShortcuts, RealShellFoldersAreThePrefixFolders) {
  // Ends the redirection early, so the lookups below reach the real folders. The test only reads
  // paths and creates nothing there.
  scoped_.reset();
  wchar_t desktop[MAX_PATH] = {}, programs[MAX_PATH] = {};
  ::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop);
  ::SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, 0, programs);
  EXPECT_EQ(ShellFolderPath(4), desktop);
  EXPECT_EQ(ShellFolderPath(2), programs);
  // The part before AppData depends on the user's profile, so only the fixed tail is searched for.
  EXPECT_NE(ShellFolderPath(0).find(L"\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch"),
            std::wstring::npos);
}

TEST_F(SystemShortcuts, NonStoreBuildGetsProgramLinksOnly) {
  test::LogCapture log;
  CreateShortcuts(Set(true, false));
  // The complete tree, so an extra link anywhere would fail the test. Both menus get the program
  // link although both Start-menu options are off; AppData is there as a folder without links.
  const std::vector<std::wstring> expected = {
      L"AppData",
      L"CommonPrograms",
      L"CommonPrograms\\Tavrix",
      L"CommonPrograms\\Tavrix\\Tavrix.lnk",
      L"Desktop",
      L"Desktop\\Tavrix.lnk",
      L"Programs",
      L"Programs\\Tavrix",
      L"Programs\\Tavrix\\Tavrix.lnk",
  };
  EXPECT_EQ(folders_.Tree(), expected);
  for (const wchar_t* link : {L"Desktop\\Tavrix.lnk", L"Programs\\Tavrix\\Tavrix.lnk"}) {
    LinkFacts facts = ReadLink(folders_.root() / link);
    ASSERT_TRUE(facts.loaded);
    EXPECT_EQ(facts.target, program_ / L"Tavrix.exe");
    EXPECT_EQ(facts.workingFolder, program_.path());
    EXPECT_EQ(facts.description, L"TavrixApplication");
    EXPECT_EQ(facts.arguments, L"");
    EXPECT_EQ(facts.iconFile, program_ / L"Tavrix.exe");
    EXPECT_EQ(facts.iconIndex, 0);
    EXPECT_EQ(facts.showCommand, SW_SHOWNORMAL);
  }
  EXPECT_TRUE(log.Contains("Create DESKTOP Icons Finish."));
  // This line goes with the Start-menu option and not with the program link, which was made
  // without it.
  EXPECT_FALSE(log.Contains("Create START_MENU Icons Finish."));
}

TEST_F(SystemShortcuts, StoreBuildAddsUninstallAndHomePageLinks) {
  test::LogCapture log;
  CreateShortcuts(Set(false, true));
  for (const wchar_t* group : {L"Programs\\Tavrix\\", L"CommonPrograms\\Tavrix\\"}) {
    // The wide text is traced by its length: 16 means the user's menu and 22 the common one.
    SCOPED_TRACE(std::wstring(group).size());
    LinkFacts uninstall = ReadLink(folders_.root() / (std::wstring(group) + L"Uninstall Tavrix.lnk"));
    ASSERT_TRUE(uninstall.loaded);
    EXPECT_EQ(uninstall.target, program_ / L"uninstall.exe");
    EXPECT_EQ(uninstall.description, L"TavrixUninstall Application");
    EXPECT_TRUE(FileExists(folders_.root() / (std::wstring(group) + L"Tavrix Online.lnk")));
    // The program link is still made beside the two additional ones.
    EXPECT_EQ(ReadLink(folders_.root() / (std::wstring(group) + L"Tavrix.lnk")).target, program_ / L"Tavrix.exe");
  }
  EXPECT_FALSE(PathExists(folders_.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\Tavrix.lnk"));
  EXPECT_TRUE(log.Contains("Create START_MENU Icons Finish."));
  EXPECT_TRUE(log.Contains("Create COMMON_MENU Icons Finish."));
}

TEST_F(SystemShortcuts, RemovalTakesTheLinksAndLeavesOthers) {
  CreateShortcuts(Set(true, true));
  // A file that does not belong to the product, to show that removal goes by name and does not
  // clear the folder.
  test::WriteFileBytes(folders_.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\Other.lnk", "x");
  // CreateShortcuts makes neither of these folders, so the test creates them and plants files
  // there. Their content is no valid link, which shows that removal does not depend on reading the
  // file.
  CreateDirectoryChain(ShellFolderPath(kQuickLaunch));
  CreateDirectoryChain(ShellFolderPath(kPinnedTaskBar));
  test::WriteFileBytes(ShellFolderPath(kQuickLaunch) + L"\\Tavrix.lnk", "x");
  test::WriteFileBytes(ShellFolderPath(kPinnedTaskBar) + L"\\Tavrix.lnk", "x");
  RemoveShortcuts(L"Tavrix");
  EXPECT_FALSE(PathExists(folders_.Folder(CSIDL_PROGRAMS) + L"\\Tavrix"));
  EXPECT_FALSE(PathExists(folders_.Folder(CSIDL_COMMON_PROGRAMS) + L"\\Tavrix"));
  EXPECT_FALSE(PathExists(folders_.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\Tavrix.lnk"));
  EXPECT_FALSE(PathExists(ShellFolderPath(kQuickLaunch) + L"\\Tavrix.lnk"));
  EXPECT_FALSE(PathExists(ShellFolderPath(kPinnedTaskBar) + L"\\Tavrix.lnk"));
  EXPECT_TRUE(FileExists(folders_.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\Other.lnk"));
}

TEST_F(SystemShortcuts, RemovingAProductWithoutLinksChangesNothingAndLogs) {
  test::WriteFileBytes(folders_.Folder(CSIDL_PROGRAMS) + L"\\Else.lnk", "x");
  // The snapshot includes the unrelated Else.lnk, so the comparison covers both deleting too much
  // and leaving new folders behind.
  std::vector<std::wstring> before = folders_.Tree();
  test::LogCapture log;
  RemoveShortcuts(L"Tavrix");
  EXPECT_EQ(folders_.Tree(), before);
  EXPECT_TRUE(log.Contains("End delete Icon."));
}

// The result tells the failures apart: E_POINTER for an empty target or name, E_FAIL for a folder
// that does not exist.
TEST_F(SystemShortcuts, CreateShortcutInChecksItsArguments) {
  const std::wstring target = program_ / L"Tavrix.exe";
  EXPECT_EQ(CreateShortcutIn(L"", program_.path(), L"X", kDesktop, L"", L"", L"", L""), E_POINTER);
  EXPECT_EQ(CreateShortcutIn(target, program_.path(), L"", kDesktop, L"", L"", L"", L""), E_POINTER);
  // The kind's folder must exist; only the sub-folder is created.
  EXPECT_EQ(CreateShortcutIn(target, program_.path(), L"X", kQuickLaunch, L"", L"", L"", L""), E_FAIL);
  // The refused call must not have created the folder as a side effect.
  EXPECT_FALSE(PathExists(ShellFolderPath(kQuickLaunch)));
  // Kind 5: the working folder is where the link goes.
  EXPECT_EQ(
      CreateShortcutIn(target, program_.path(), L"Here", kCallerFolder, L"a\\b", L"d", L"C:\\icon.ico", L"--flag"),
      S_OK);
  // Both levels of the sub-folder a\b were missing and have been created.
  LinkFacts facts = ReadLink(program_ / L"a\\b\\Here.lnk");
  ASSERT_TRUE(facts.loaded);
  EXPECT_EQ(facts.arguments, L"--flag");
  EXPECT_EQ(facts.iconFile, L"C:\\icon.ico");
  // For this kind the working folder takes the place of the kind's folder, so it too must exist
  // beforehand.
  EXPECT_EQ(CreateShortcutIn(target, program_ / L"missing", L"X", kCallerFolder, L"", L"", L"", L""), E_FAIL);
  // A hot key and another show command reach the file.
  ASSERT_TRUE(CreateShortcut(target, program_.path(), L"Hot", L"", MAKEWORD('T', HOTKEYF_CONTROL), L"", L"", L"",
                             SW_SHOWMAXIMIZED));
  // The link header keeps them at offsets 0x3C (show command) and 0x40 (hot key).
  std::string bytes = test::ReadFileBytes(program_ / L"Hot.lnk");
  // Stops the test if the file is too short for the reads below, the last of which is at offset
  // 0x41.
  ASSERT_GE(bytes.size(), 0x42u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0x3C]), SW_SHOWMAXIMIZED);
  // MAKEWORD puts the key in the low byte and the modifier in the high byte, so in the file 'T'
  // comes first at 0x40 and HOTKEYF_CONTROL follows at 0x41.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0x40]), 'T');
  EXPECT_EQ(static_cast<unsigned char>(bytes[0x41]), HOTKEYF_CONTROL);
  EXPECT_FALSE(CreateShortcut(L"", program_.path(), L"None", L"", 0, L"", L"", L"", SW_SHOWNORMAL));
  // Saving into a folder that does not exist fails.
  EXPECT_FALSE(CreateShortcut(target, program_ / L"nowhere", L"X", L"", 0, L"", L"", L"", SW_SHOWNORMAL));
}

// The shortcut folders are the user's: a link planted at the shortcut's name
// is not written through (under Wine, which cannot remove such a link, the
// shortcut is then not made).
TEST_F(SystemShortcuts, ALinkAtTheShortcutNameIsNotWrittenThrough) {
  const std::wstring fixture = test::BuildPath("tests/system/link-fixture");
  const std::string victim = test::ReadFileBytes(fixture + L"\\target\\shortcut-victim.txt");
  // Makes sure the prepared folder is in place and intact; without it the comparison after the
  // call would prove nothing.
  ASSERT_EQ(victim, "not a shortcut\n");
  // The result is not checked, because it may differ by platform. What counts is that the victim's
  // bytes are unchanged.
  CreateShortcut(program_ / L"Tavrix.exe", fixture + L"\\desktop", L"Tavrix", L"", 0, L"", L"", L"", SW_SHOWNORMAL);
  EXPECT_EQ(test::ReadFileBytes(fixture + L"\\target\\shortcut-victim.txt"), victim);
  // A plain name beside it is written.
  ASSERT_TRUE(
      CreateShortcut(program_ / L"Tavrix.exe", fixture + L"\\desktop", L"Other", L"", 0, L"", L"", L"", SW_SHOWNORMAL));
  EXPECT_EQ(ReadLink(fixture + L"\\desktop\\Other.lnk").target, program_ / L"Tavrix.exe");
  ::DeleteFileW((fixture + L"\\desktop\\Other.lnk").c_str());
}

// A missing kind folder gives false, while a missing file in an existing folder gives true, since
// there is nothing left to delete.
TEST_F(SystemShortcuts, DeletionNeedsTheKindFolderAndAPlainName) {
  EXPECT_FALSE(DeleteShortcutFile(kQuickLaunch, L"Tavrix.lnk"));
  EXPECT_TRUE(DeleteShortcutFile(kDesktop, L"Missing.lnk"));
  EXPECT_FALSE(DeleteShortcutFolder(kQuickLaunch, L"Tavrix"));
  CreateShortcuts(Set(false, false));
  // An empty or composite name never reaches the Start-menu folder itself.
  for (const wchar_t* name : {L"", L".", L"..", L"Tavrix\\..", L"..\\Programs"}) {
    // "Tavrix\.." shows the danger: it resolves to the Programs folder itself, so a recursive
    // delete would take every other program's links along.
    EXPECT_FALSE(DeleteShortcutFolder(kUserPrograms, name));
  }
  EXPECT_TRUE(FileExists(folders_.Folder(CSIDL_PROGRAMS) + L"\\Tavrix\\Tavrix.lnk"));
  DeleteStartMenuGroup(L"Tavrix");
  EXPECT_FALSE(PathExists(folders_.Folder(CSIDL_PROGRAMS) + L"\\Tavrix"));
  EXPECT_FALSE(PathExists(folders_.Folder(CSIDL_COMMON_PROGRAMS) + L"\\Tavrix"));
  // Only the product's group goes from both menus; the menu folder that holds it stays.
  EXPECT_TRUE(PathExists(folders_.Folder(CSIDL_PROGRAMS)));
}

TEST(SystemShortcutFlags, DesktopLinkFollowsRunKindChoicesAndOptions) {
  // A silent run follows the lowest bit of cfg and ignores ticked: 1 and 0xFFFFFFFF give a link, 2
  // does not even with ticked set. An interactive run follows ticked and ignores cfg. createIcon
  // set to false rules the link out in both.
  struct Case {
    bool silent;
    uint32_t cfg;
    bool ticked;
    bool createIcon;
    bool wanted;
  } cases[] = {
      {true, 1, false, true, true},   {true, 0xFFFFFFFF, false, true, true}, {true, 2, true, true, false},
      {true, 1, false, false, false}, {false, 1, false, true, false},        {false, 0, true, true, true},
      {false, 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.silent << c.cfg << c.ticked << c.createIcon);
    EXPECT_EQ(DesktopShortcutWanted(c.silent, c.cfg, c.ticked, c.createIcon), c.wanted);
  }
}

// Unlike RemoveShortcuts, this removal spares the desktop link, while the Start-menu group and the
// Quick Launch link go.
TEST_F(SystemShortcuts, OldLinksGoBeforeNewOnes) {
  CreateShortcuts(Set(true, true));
  CreateDirectoryChain(ShellFolderPath(kQuickLaunch));
  test::WriteFileBytes(ShellFolderPath(kQuickLaunch) + L"\\Tavrix.lnk", "x");
  RemoveOldShortcutFiles(L"Tavrix");
  EXPECT_FALSE(PathExists(folders_.Folder(CSIDL_PROGRAMS) + L"\\Tavrix"));
  EXPECT_FALSE(PathExists(ShellFolderPath(kQuickLaunch) + L"\\Tavrix.lnk"));
  // The desktop link is the new install's to replace.
  EXPECT_TRUE(FileExists(folders_.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\Tavrix.lnk"));
}

}  // namespace
}  // namespace tavrix
