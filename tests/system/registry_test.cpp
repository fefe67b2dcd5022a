/*
 * Checks the uninstall entry, install detection, registry wrapper and RunOnce functions against
 * the real HKEY_LOCAL_MACHINE, so the run needs the right to write there. The usual path is to
 * call a function and then read the outcome back with the raw Win32 helpers at the top, so that an
 * error in the wrapper cannot hide itself. The view flag given to the helpers picks the 32-bit or
 * the 64-bit side of the registry. The fixture puts a unique product and company name into the
 * configuration, and its destructor deletes the keys built from them. Captured log lines show
 * which step decided where a return value alone cannot.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <map>
#include <string>
#include <vector>

#include "base/jfile.h"
#include "base/text_convert.h"
#include "system/registry.h"
#include "system/services.h"
#include "system/uninstall_entry.h"
#include "system_fixture.h"

namespace tavrix {
namespace {

// Relative to HKEY_LOCAL_MACHINE and ending in a backslash, so a key name is appended directly.
const std::string kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Read with KEY_WOW64_64KEY, this path reaches the same keys that kUninstall reaches with
// KEY_WOW64_32KEY.
const std::string kWowUninstall = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// One registry value in a form that compares as plain text, whatever its type.
struct RegValue {
  DWORD type = 0;
  std::string data;  // REG_SZ: the text with its terminating zero; REG_DWORD: decimal
};

// Every value of a key in the given view, in enumeration order.
std::vector<std::pair<std::string, RegValue>> ReadAllValues(const std::string& path, REGSAM view) {
  std::vector<std::pair<std::string, RegValue>> values;
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return values;
  // The buffers and sizes belong inside the loop: RegEnumValueA overwrites both sizes with the
  // lengths it found, so they must be set to the full capacity before each call. A value too large
  // for the buffers ends the loop just as the end of the list does, so test data has to stay below
  // 256 characters of name and 1024 bytes of data.
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    BYTE data[1024];
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    if (::RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
    RegValue value;
    value.type = type;
    if (type == REG_DWORD) {
      value.data = std::to_string(*reinterpret_cast<DWORD*>(data));
    } else {
      // Takes exactly the stored byte count, terminator included, so a string written without its
      // closing zero compares unequal to Sz().
      value.data.assign(reinterpret_cast<char*>(data), dataSize);
    }
    values.emplace_back(name, value);
  }
  ::RegCloseKey(key);
  return values;
}

// A failure to open for any reason, a refused access included, reads as "does not exist".
bool KeyExists(const std::string& path, REGSAM view) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

// Creates the key if needed and stores a REG_SZ. The size is text.size() + 1 so that the
// terminating zero is stored too; an empty text is therefore one zero byte, not an empty value. A
// failed ASSERT_EQ leaves only this helper, and the calling test runs on.
void WriteValue(const std::string& path, REGSAM view, const std::string& name, const std::string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(
      ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  ::RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
  ::RegCloseKey(key);
}

// The same for a REG_DWORD, whose data is the four bytes of the number in memory order.
void WriteDwordValue(const std::string& path, REGSAM view, const std::string& name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(
      ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  ::RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  ::RegCloseKey(key);
}

// Builds the terminator from an explicit count of one, because appending the literal "\0" would be
// read as an empty C string and add nothing.
std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

// Each test works on its own product name and removes its keys afterwards.
class SystemRegistry : public testing::Test {
 protected:
  // The body runs after config_ has been built, so the product and company names set here are in
  // force before the test starts.
  SystemRegistry() : name_(test::UniqueName("TavrixReg")) {
    config_->product = name_;
    config_->company = name_ + "Co";
  }
  ~SystemRegistry() override {
    // An entry can lie under the plain name or the name with " (x64)", depending on package and
    // mode, so both are deleted, under both spellings of the path.
    for (const std::string& key : {name_, name_ + " (x64)"}) {
      test::DeleteMachineKeyTree(kUninstall + key);
      test::DeleteMachineKeyTree(kWowUninstall + key);
    }
    // The destructor body runs before config_ is destroyed, so the company name set by the
    // constructor can still be read here. Product keys lie below this one and go with it.
    test::DeleteMachineKeyTree("Software\\" + config_->company);
  }

  std::string name_;
  test::ScopedProductConfig config_;
};

TEST_F(SystemRegistry, UninstallEntryHoldsEveryValue) {
  // The key suffix follows the package alone: " (x64)" in each 64-bit row. The display suffix
  // needs a 64-bit package, mode 17 and a non-store build together, so only the third row has it.
  struct Case {
    bool is64;
    int mode;
    bool store;
    const char* keySuffix;
    const char* displaySuffix;
    const char* mainExe;
  } cases[] = {
      {false, 16, false, "", "", "Tavrix.exe"},
      {true, 16, false, " (x64)", "", "Tavrix64.exe"},
      {true, 17, false, " (x64)", " (x64)", "Tavrix64.exe"},
      {false, 17, false, "", "", "Tavrix.exe"},
      {true, 17, true, " (x64)", "", "Tavrix64.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "64-bit " << c.is64 << ", mode " << c.mode << ", store " << c.store);
    config_->architectureMode = c.mode;
    PackageFields package = test::MakeFields(name_, c.is64, "3.1.4", "2024-05-17", "https://www.tavrix.com/help");
    // The folder has spaces and brackets, which is why the two uninstall commands expected below
    // put the program path in quotes.
    const std::string folder = "C:\\Program Files (x86)\\" + name_;
    UninstallEntryInput input;
    input.package = package;
    input.programFolder = AnsiToWide(folder);
    input.storeBuild = c.store;
    input.cfgFlags = 2;
    EXPECT_TRUE(WriteUninstallEntry(input));

    std::string key = kUninstall + name_ + c.keySuffix;
    EXPECT_EQ(BuildUninstallKeyName(package), name_ + c.keySuffix);
    // A store build shows the product name with " Store" and neither suffix nor date. Otherwise
    // the date follows in brackets: for 64-bit in mode 17 the result is the product name followed
    // by " (x64) (2024-05-17)".
    std::string displayName = c.store ? name_ + " Store" : name_ + c.displaySuffix + " (2024-05-17)";
    // Several values come from one input: the version fills Version and DisplayVersion, the help
    // address fills HelpLink and both URL values, and the date 2024-05-17 loses its dashes for
    // InstallDate.
    const std::vector<std::pair<std::string, RegValue>> expected = {
        {"DisplayIcon", {REG_SZ, Sz(folder + "\\" + c.mainExe)}},
        {"Version", {REG_SZ, Sz("3.1.4")}},
        {"DisplayVersion", {REG_SZ, Sz("3.1.4")}},
        {"DisplayName", {REG_SZ, Sz(displayName)}},
        {"EstimatedSize", {REG_DWORD, "227016"}},
        {"HelpLink", {REG_SZ, Sz("https://www.tavrix.com/help")}},
        {"InstallDate", {REG_SZ, Sz("20240517")}},
        {"InstallLocation", {REG_SZ, Sz(folder)}},
        {"NoModify", {REG_DWORD, "1"}},
        {"NoRepair", {REG_DWORD, "1"}},
        {"Publisher", {REG_SZ, Sz(Product().GetPublisherName())}},
        {"QuietUninstallString", {REG_SZ, Sz("\"" + folder + "\\uninstall.exe\" /silent")}},
        {"sEstimatedSize2", {REG_DWORD, "229986"}},
        {"UninstallString", {REG_SZ, Sz("\"" + folder + "\\uninstall.exe\"")}},
        {"URLInfoAbout", {REG_SZ, Sz("https://www.tavrix.com/help")}},
        {"URLUpdateInfo", {REG_SZ, Sz("https://www.tavrix.com/help")}},
        {"cfg_flag", {REG_DWORD, "2"}},
    };
    // The 32-bit program's view: WOW6432Node on 64-bit Windows. (Wine lists
    // values sorted by name, so the write order cannot be read back here.)
    std::map<std::string, RegValue> actual;
    for (const auto& value : ReadAllValues(key, KEY_WOW64_32KEY)) actual[value.first] = value.second;
    // The count catches values that should not be there; the loop below catches missing or
    // different ones.
    EXPECT_EQ(actual.size(), expected.size());
    for (const auto& value : expected) {
      SCOPED_TRACE(value.first);
      // Has to stop the test, since actual[...] on a missing name would insert an empty value and
      // report a misleading difference.
      ASSERT_EQ(actual.count(value.first), 1u);
      EXPECT_EQ(actual[value.first].type, value.second.type);
      EXPECT_EQ(actual[value.first].data, value.second.data);
    }
    // Seen from the 64-bit view, the entry must be under WOW6432Node and not under the plain path.
    // Together the two checks prove that the write went to the 32-bit side.
    EXPECT_TRUE(KeyExists(kWowUninstall + name_ + c.keySuffix, KEY_WOW64_64KEY));
    EXPECT_FALSE(KeyExists(kUninstall + name_ + c.keySuffix, KEY_WOW64_64KEY));
    // Three of the cases share the " (x64)" key, so it has to go before the next case, or values
    // left here could pass for newly written ones.
    DeleteUninstallKey(name_ + c.keySuffix);
    EXPECT_FALSE(KeyExists(key, KEY_WOW64_32KEY));
  }
}

// An interactive install stores its flags; a later silent one must neither log nor overwrite them,
// even though its input carries 0.
TEST_F(SystemRegistry, SilentInstallLeavesTheEarlierCfgFlag) {
  PackageFields package = test::MakeFields(name_, false);
  UninstallEntryInput input;
  input.package = package;
  input.programFolder = L"C:\\Tavrix";
  input.cfgFlags = 3;
  {
    test::LogCapture log;
    WriteUninstallEntry(input);
    EXPECT_TRUE(log.Contains("Write Setup Cfg Flag : 3, root(" + name_ + "), key(cfg_flag).\n"));
  }
  input.silent = true;
  input.cfgFlags = 0;
  test::LogCapture log;
  WriteUninstallEntry(input);
  EXPECT_FALSE(log.Contains("Write Setup Cfg Flag"));
  // Starts with a value that is neither 3 nor 0, so the 3 checked below must have come from the
  // registry.
  uint32_t flags = 0xFFFFFFFF;
  EXPECT_EQ(ReadUninstallDword(name_, "cfg_flag", &flags), 1);
  EXPECT_EQ(flags, 3u);
}

// Mode 16 leaves the display name bare even for a 64-bit package; mode 17 adds " (x64)" for 64-bit
// only.
TEST_F(SystemRegistry, DisplayNameAndProductKeyFollowTheArchitectureMode) {
  PackageFields package64 = test::MakeFields(name_, true);
  PackageFields package32 = test::MakeFields(name_, false);
  config_->architectureMode = 16;
  EXPECT_EQ(MakeDisplayName("Tavrix", package64), "Tavrix");
  config_->architectureMode = 17;
  EXPECT_EQ(MakeDisplayName("Tavrix", package64), "Tavrix (x64)");
  EXPECT_EQ(MakeDisplayName("Tavrix", package32), "Tavrix");
  // The configuration's fixed key name wins over the header's product name.
  config_->uninstallKey = "FixedKey";
  // The fixed name replaces only the base of the key: a 64-bit package still gets its suffix.
  EXPECT_EQ(BuildUninstallKeyName(package64), "FixedKey (x64)");
  EXPECT_EQ(BuildUninstallKeyName(package32), "FixedKey");
}

// Dashes and slashes both drop out, and an empty date stays empty instead of failing.
TEST_F(SystemRegistry, InstallDateTakesTheDigitsOfTheDate) {
  EXPECT_EQ(InstallDateOf("2024-05-17"), "20240517");
  EXPECT_EQ(InstallDateOf("2024/12/01"), "20241201");
  EXPECT_EQ(InstallDateOf(""), "");
}

// A missing entry is not an error for ReadInstallLocation: it returns true with an empty text. The
// read also has a side effect, which is the key it leaves behind.
TEST_F(SystemRegistry, ReadOfAMissingEntryCreatesAnEmptyWow6432NodeKey) {
  std::string location = "unchanged";
  location.clear();
  EXPECT_TRUE(ReadInstallLocation(name_, &location));
  EXPECT_EQ(location, "");
  // The 32-bit program's second path is the WOW6432Node key of the 64-bit view.
  EXPECT_TRUE(KeyExists(kWowUninstall + name_, KEY_WOW64_64KEY));
  // The key made by the read holds no values at all, so it does not look like an installation.
  EXPECT_TRUE(ReadAllValues(kWowUninstall + name_, KEY_WOW64_64KEY).empty());
  test::LogCapture log;
  // An empty location counts as no old version, although the read itself succeeded.
  EXPECT_EQ(FindOldInstallPath(name_), "");
  EXPECT_TRUE(log.Contains("Don't find install path for old version.\n"));
}

TEST_F(SystemRegistry, InstallLocationOfTwoHundredBytesReadsAsMissing) {
  const std::string path = kUninstall + name_;
  // The limit is 200 bytes including the terminating zero: 199 characters make exactly 200 and are
  // read whole, while 200 characters make 201 and are refused.
  std::string fits(199, 'a');
  WriteValue(path, KEY_WOW64_32KEY, "InstallLocation", fits);
  std::string location;
  EXPECT_TRUE(ReadInstallLocation(name_, &location));
  EXPECT_EQ(location, fits);
  test::LogCapture log;
  EXPECT_EQ(FindOldInstallPath(name_), fits);
  EXPECT_TRUE(log.Contains("Find install path: (" + fits + ")\n"));

  WriteValue(path, KEY_WOW64_32KEY, "InstallLocation", std::string(200, 'b'));
  location.clear();
  // A value that is too long returns false and leaves the text empty, not cut short. A missing
  // value, by contrast, returns true.
  EXPECT_FALSE(ReadInstallLocation(name_, &location));
  EXPECT_EQ(location, "");
  EXPECT_EQ(FindOldInstallPath(name_), "");
}

// The three steps in their order, each with its log line: "uninstall.exe"
// in the folder (the entry is then not read), an existing folder the entry
// names, the product's application-data folder. The entry's word alone
// (EntryNamesInstallation) is what an interrupted install is taken back by;
// it differs where the folder holds an uninstaller without an entry.
TEST_F(SystemRegistry, IsNewInstallTakesThreeStepsAndTheEntrySaysItsOwn) {
  // The enumerators are indexes into named[] below, so the two orders must stay the same.
  enum Entry { kNone, kTheFolder, kElsewhere, kGone };
  // isNew is the expected answer of IsNewInstall and entryShows that of EntryNamesInstallation.
  // The texts in lines and notLines are searched for as substrings, so they may be only the start
  // of a log line.
  struct Case {
    const char* what;
    bool uninstaller;
    Entry entry;
    bool dataFolder;
    bool isNew;
    bool entryShows;
    std::vector<std::string> lines;     // logged, in this order
    std::vector<std::string> notLines;  // not logged
  } cases[] = {
      {"nothing anywhere", false, kNone, false, true, false,
       {"Begin IsNewInstall : bHasOldVersion (0)\n", "Don't find install path for old version.\n"},
       {"IsNewInstall : bHasOldVersion(", "appdata"}},
      {"uninstall.exe without an entry (an uninstall that could not finish)", true, kNone, false, false, false,
       {"Begin IsNewInstall : bHasOldVersion (1)\n", "IsNewInstall : bHasOldVersion(1).\n"},
       {"install path"}},
      {"uninstall.exe and the entry naming the folder (an upgrade)", true, kTheFolder, false, false, true,
       {"Begin IsNewInstall : bHasOldVersion (1)\n", "IsNewInstall : bHasOldVersion(1).\n"},
       {"install path"}},
      {"the entry names an existing folder elsewhere", false, kElsewhere, false, false, true,
       {"Begin IsNewInstall : bHasOldVersion (0)\n", "Find install path: (", "IsNewInstall : bHasOldVersion(0).\n"},
       {}},
      {"the entry names a folder that has gone", false, kGone, false, true, false,
       {"Begin IsNewInstall : bHasOldVersion (0)\n", "Find install path: ("},
       {"IsNewInstall : bHasOldVersion(", "appdata"}},
      {"only the application-data folder", false, kNone, true, false, false,
       {"Begin IsNewInstall : bHasOldVersion (0)\n", "IsNewInstall : appdata folder\n"},
       {"IsNewInstall : bHasOldVersion("}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Redirected anew for each case, so the application-data folder made in one case cannot decide
    // another.
    test::RedirectedShellFolders folders;
    SystemServices fake;
    // The lambda holds folders by reference. scoped is declared later and so is destroyed first,
    // before the folders it uses.
    fake.shellFolder = [&](int csidl) { return folders.Folder(csidl); };
    ScopedSystemServices scoped(fake);
    PackageFields package = test::MakeFields(name_, false);
    test::TempDir program(L"prog"), old(L"old");
    // Drops the InstallLocation of the case before, since cases with kNone rely on there being no
    // entry.
    test::DeleteMachineKeyTree(kUninstall + name_);
    if (c.uninstaller) test::WriteFileBytes(program / L"uninstall.exe", "MZ");
    // The last path lies in an existing folder but is never created, which gives an entry that
    // names a folder that has gone.
    const std::wstring named[] = {L"", program.path(), old.path(), old / L"gone"};
    if (c.entry != kNone) {
      WriteValue(kUninstall + name_, KEY_WOW64_32KEY, "InstallLocation", WideToAnsi(named[c.entry]));
    }
    if (c.dataFolder) {
      CreateDirectoryChain(folders.Folder(CSIDL_APPDATA) + L"\\" + AnsiToWide(config_->company) + L"\\" +
                           AnsiToWide(name_));
    }
    // Covers both calls below, so the texts in notLines must be absent from
    // EntryNamesInstallation's log as well.
    test::LogCapture log;
    EXPECT_EQ(IsNewInstall(program.path(), package), c.isNew);
    EXPECT_EQ(EntryNamesInstallation(package), c.entryShows);
    std::string text;
    // Each captured line gets a newline, so expected texts that end in one match only at the end
    // of a line.
    for (const std::string& line : log.lines()) text += line + "\n";
    size_t at = 0;
    for (const std::string& line : c.lines) {
      // The search resumes behind the previous match, which is what enforces the order. After a
      // miss the position stays, so the remaining texts are still checked.
      const size_t found = text.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nlog:\n" << text;
      if (found != std::string::npos) at = found + line.size();
    }
    // The space matters: "bHasOldVersion(" does not match the opening line, which reads
    // "bHasOldVersion (0)".
    for (const std::string& line : c.notLines) EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// An absent value and an empty one both count as not registered. The word "false" in the log lines
// is no failure: they appear when a path was found, and the wording tells which view held it.
TEST_F(SystemRegistry, RegisteredInstallPathIsFoundInEitherView) {
  PackageFields package = test::MakeFields(name_, true);
  const std::string productKey = "Software\\" + config_->company + "\\" + name_;
  EXPECT_FALSE(HasRegisteredInstallPath(package));
  WriteValue(productKey, KEY_WOW64_64KEY, "InstallPath", "");
  EXPECT_FALSE(HasRegisteredInstallPath(package));
  {
    WriteValue(productKey, KEY_WOW64_64KEY, "InstallPath", "C:\\Program Files\\Tavrix");
    test::LogCapture log;
    EXPECT_TRUE(HasRegisteredInstallPath(package));
    EXPECT_TRUE(log.Contains("IsNewInstall : WOW6432Node InstallPath false\n"));
    EXPECT_FALSE(log.Contains("IsNewInstall : InstallPath false\n"));
  }
  // The 64-bit value has to go first, so that the next result can come only from the 32-bit view.
  test::DeleteMachineKeyTree(productKey);
  WriteValue(productKey, KEY_WOW64_32KEY, "InstallPath", "C:\\Program Files (x86)\\Tavrix");
  test::LogCapture log;
  EXPECT_TRUE(HasRegisteredInstallPath(package));
  EXPECT_TRUE(log.Contains("IsNewInstall : InstallPath false\n"));
  // With mode 17 a 64-bit package looks under "<product> (x64)" instead.
  config_->architectureMode = 17;
  // The value under the plain product name still exists, so false here shows that the suffixed key
  // replaces the plain one and is not tried in addition.
  EXPECT_FALSE(HasRegisteredInstallPath(package));
  test::DeleteMachineKeyTree(productKey + " (x64)");
}

// Compares two wrappers of the same name: CMyRegKey, whose reads do not check the stored type, and
// libtessera::CMyRegKey, whose checked reads return -1 for the wrong type.
TEST_F(SystemRegistry, KeyValuesReadBackAndTypedReadsRefuseOtherKinds) {
  const std::string path = kUninstall + name_;
  WriteValue(path, KEY_WOW64_32KEY, "text", "hello");
  WriteDwordValue(path, KEY_WOW64_32KEY, "number", 42);
  CMyRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, path, false), ERROR_SUCCESS);
  EXPECT_EQ(key.path(), path);
  // An empty name means the key's default value.
  EXPECT_EQ(key.WriteString("", "default text"), ERROR_SUCCESS);
  std::string text = "kept";
  // A failed read leaves the caller's text as it was, so a default set beforehand survives.
  EXPECT_NE(key.ReadString("missing", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(key.ReadString("", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "default text");
  uint32_t number = 7;
  EXPECT_EQ(key.ReadDword("number", &number), ERROR_SUCCESS);
  EXPECT_EQ(number, 42u);
  // Any type of four bytes reads as a number.
  WriteValue(path, KEY_WOW64_32KEY, "abc", "abc");
  EXPECT_EQ(key.ReadDword("abc", &number), ERROR_SUCCESS);
  // "abc" and its terminating zero are the bytes 61 62 63 00, which read as a little-endian number
  // give 0x00636261.
  EXPECT_EQ(number, 0x00636261u);
  key.Close();
  EXPECT_FALSE(key.IsOpen());

  libtessera::CMyRegKey checked;
  ASSERT_EQ(checked.Open(HKEY_LOCAL_MACHINE, path), ERROR_SUCCESS);
  EXPECT_EQ(checked.ReadStringChecked("text", &text, 260), ERROR_SUCCESS);
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(checked.ReadStringChecked("number", &text, 260), -1);
  EXPECT_EQ(checked.ReadDwordChecked("number", &number), ERROR_SUCCESS);
  EXPECT_EQ(number, 42u);
  EXPECT_EQ(checked.ReadDwordChecked("abc", &number), -1);
  // The starting values differ from the expected ones, so a call that filled in nothing would be
  // noticed.
  DWORD subKeys = 9, values = 0;
  EXPECT_EQ(checked.QueryInfo(&subKeys, &values), ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 0u);
  // The four are "text", "number", "abc" and the default value.
  EXPECT_EQ(values, 4u);
  // A read-only key refuses writes.
  EXPECT_NE(checked.WriteString("x", "y"), ERROR_SUCCESS);
}

// These functions return 1 for success. Reading a missing value and deleting a missing key count
// as success too, so 1 does not prove that anything was there.
TEST_F(SystemRegistry, UninstallKeyOperationsCreateAndDelete) {
  EXPECT_EQ(WriteUninstallString(name_, "a", "b"), 1);
  EXPECT_EQ(WriteUninstallDword(name_, "n", 5), 1);
  uint32_t n = 0;
  EXPECT_EQ(ReadUninstallDword(name_, "n", &n), 1);
  EXPECT_EQ(n, 5u);
  n = 9;
  EXPECT_EQ(ReadUninstallDword(name_, "missing", &n), 1);
  // The number keeps its 9: a caller has to set its default before reading, because the return
  // value does not reveal a missing value.
  EXPECT_EQ(n, 9u);
  EXPECT_EQ(DeleteUninstallKey(name_), 1);
  EXPECT_FALSE(KeyExists(kUninstall + name_, KEY_WOW64_32KEY));
  EXPECT_EQ(DeleteUninstallKey(name_), 1);
  // A redirected machine root keeps every write away from HKLM.
  HKEY root = nullptr;
  std::string testRoot = "Software\\TavrixTests\\" + name_;
  ASSERT_EQ(
      ::RegCreateKeyExA(HKEY_CURRENT_USER, testRoot.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr),
      ERROR_SUCCESS);
  {
    SystemServices fake;
    fake.machineRoot = root;
    // The replacement root holds only inside this block, and the root handle must stay open at
    // least as long.
    ScopedSystemServices scoped(fake);
    EXPECT_EQ(WriteUninstallString(name_, "a", "b"), 1);
  }
  EXPECT_FALSE(KeyExists(kUninstall + name_, KEY_WOW64_32KEY));
  HKEY written = nullptr;
  // The path below the root is unchanged, so the same kUninstall prefix finds the entry under the
  // test root.
  EXPECT_EQ(::RegOpenKeyExA(root, (kUninstall + name_).c_str(), 0, KEY_READ, &written), ERROR_SUCCESS);
  if (written) ::RegCloseKey(written);
  ::RegCloseKey(root);
  ::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\TavrixTests");
}

// RunOnce is shared with the rest of the system, so the test looks only for its own value and
// deletes that one itself; the fixture does not clear this key.
TEST_F(SystemRegistry, RunOnceValueLandsInThe32BitView) {
  std::string value = name_ + "Setup";
  EXPECT_EQ(SetRunOnceValue(value, "\"C:\\setup.exe\" /install"), 1);
  auto values = ReadAllValues("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", KEY_WOW64_32KEY);
  bool found = false;
  for (const auto& v : values) {
    if (v.first == value) {
      found = true;
      EXPECT_EQ(v.second.type, static_cast<DWORD>(REG_SZ));
      EXPECT_EQ(v.second.data, Sz("\"C:\\setup.exe\" /install"));
    }
  }
  // A failed EXPECT lets the test run on, so the value is still deleted below.
  EXPECT_TRUE(found);
  HKEY key = nullptr;
  ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                  KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key);
  ::RegDeleteValueA(key, value.c_str());
  ::RegCloseKey(key);
}

}  // namespace
}  // namespace tavrix
