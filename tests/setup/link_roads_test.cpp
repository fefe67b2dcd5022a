// Links planted on every road on which the elevated setup deletes or creates
// folders where the user can write: the data folder and the store data an
// uninstall removes, the Start-menu group, the relaunch folder under %TEMP%
// (made anew, and a leftover one removed by the next run), InstallerTemp,
// and the log folder with the report archive. For each road a link stands
// at each level of its path in turn, leading to a folder that holds what the
// road expects there plus a marker; after the road has run, that folder is
// exactly as it was. The links are Unix symbolic links
// (test::MakeUnixLink), which Wine opens only as their targets: what a
// junction would be on Windows, and the harder case.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/folders.h"
#include "base/jfile.h"
#include "base/log.h"
#include "base/path_join.h"
#include "base/text_convert.h"
#include "engine/uninstall_flow.h"
#include "entry/relaunch.h"
#include "net/endpoints.h"
#include "product/product_config.h"
#include "stats/event_reporter.h"
#include "support/test_env.h"
#include "system/before_install.h"
#include "system/services.h"
#include "system/shortcuts.h"

namespace tavrix {
namespace {

// Every file below `folder` (relative path → content), and every folder (→ "<dir>").
void Snapshot(const std::wstring& folder, const std::wstring& relative, std::map<std::wstring, std::string>* out) {
  for (const std::wstring& name : FolderEntryNames(folder)) {
    const std::wstring path = folder + L"\\" + name, key = relative + name;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*out)[key] = "<dir>";
      Snapshot(path, key + L"\\", out);
    } else {
      (*out)[key] = test::ReadFileBytes(path);
    }
  }
}

std::map<std::wstring, std::string> Snapshot(const std::wstring& folder) {
  std::map<std::wstring, std::string> tree;
  Snapshot(folder, L"", &tree);
  return tree;
}

// "a", "a\b", "a\b\c" for "a\b\c".
std::vector<std::wstring> LevelsOf(const std::wstring& path) {
  std::vector<std::wstring> levels;
  for (size_t slash = path.find(L'\\'); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1)) {
    levels.push_back(path.substr(0, slash));
  }
  levels.push_back(path);
  return levels;
}

// The user's and the machine's folders of one case, all inside its tree.
class CaseFolders {
 public:
  explicit CaseFolders(const std::wstring& root) {
    SystemServices fake = RealSystemServices();
    fake.shellFolder = [root](int csidl) -> std::wstring {
      switch (csidl) {
        case CSIDL_APPDATA:
          return root + L"\\home\\AppData";
        case CSIDL_PERSONAL:
          return root + L"\\home\\Documents";
        case CSIDL_PROGRAMS:
          return root + L"\\home\\Programs";
        case CSIDL_COMMON_PROGRAMS:
          return root + L"\\machine\\Programs";
        case CSIDL_DESKTOPDIRECTORY:
          return root + L"\\home\\Desktop";
        default:
          return RealSystemServices().shellFolder(csidl);
      }
    };
    scoped_ = std::make_unique<ScopedSystemServices>(fake);
  }

 private:
  std::unique_ptr<ScopedSystemServices> scoped_;
};

struct Road {
  std::string name;
  std::vector<std::wstring> files;   // what stands on the road before it runs (relative to the case tree)
  std::vector<std::wstring> levels;  // where a link is planted, one case each
  std::function<void(const std::wstring& root)> run;
  std::function<bool(const std::wstring& root)> didItsWork;  // on the tree without a link
};

std::wstring Piece() { return GetDataFolderPieceW(); }
std::wstring Company() { return GetCompanyNameW().empty() ? GetDataFolderNameW() : GetCompanyNameW(); }

std::vector<std::wstring> Concat(std::vector<std::vector<std::wstring>> lists) {
  std::vector<std::wstring> all;
  for (auto& list : lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

std::vector<std::wstring> Under(const std::wstring& base, const std::wstring& path) {
  std::vector<std::wstring> levels;
  for (const std::wstring& level : LevelsOf(path)) levels.push_back(base.empty() ? level : base + L"\\" + level);
  return levels;
}

// The failed run's report with its log archive, sent to a port nothing
// listens on: the archive is made, the upload fails, the archive goes.
void SendFailureReport(const std::wstring& logPath) {
  const WebEndpoints saved = CurrentEndpoints();
  WebEndpoints nowhere;
  nowhere.userInfoUrl = nowhere.userInfoTestUrl = "https://127.0.0.1:9/api/user/info";
  nowhere.apiBaseEnu = nowhere.apiBaseGer = nowhere.apiBaseJpn = nowhere.apiBaseTest = "https://127.0.0.1:9/api/";
  SetEndpoints(nowhere);
  EventRecord record;
  record.logPath = logPath;
  record.secondLogPath = WideToAnsi(ParentFolderOf(logPath) + L"\\installEx.log");
  ReportInputs inputs = ReportInputs::Defaults();
  inputs.tempFolder = [] { return std::wstring(); };
  inputs.testTokenFromCookies = [] { return false; };
  inputs.sleep = [](int) {};
  EventReporter reporter(record, "https://127.0.0.1:9/api/common_json_post/", true, inputs);
  reporter.MarkStarted();
  reporter.MarkFinished(false, 1603, "Install File FAILED", false);
  reporter.SendResultReport();
  SetEndpoints(saved);
}

std::vector<Road> Roads() {
  const std::wstring guid = kRelaunchFolderName;
  return {
      {"data folder",
       {L"home\\AppData\\" + Piece() + L"\\settings.ini"},
       Concat({{L"home"}, Under(L"home", L"AppData\\" + Piece())}),
       [](const std::wstring&) { UninstallFlow::RemoveDataFolder(); },
       [](const std::wstring& root) { return !PathExists(root + L"\\home\\AppData\\" + Piece()); }},
      {"store data",
       {L"home\\AppData\\" + Company() + L"\\store.ini", L"home\\Documents\\" + Company() + L"\\store.txt"},
       Concat({{L"home"}, Under(L"home", L"AppData\\" + Company()), Under(L"home", L"Documents\\" + Company())}),
       [](const std::wstring&) { UninstallFlow::RemoveStoreUserData(); },
       [](const std::wstring& root) {
         return !PathExists(root + L"\\home\\AppData\\" + Company()) &&
                !PathExists(root + L"\\home\\Documents\\" + Company());
       }},
      {"Start-menu group, install",
       {L"home\\Programs\\Tavrix\\old.lnk", L"machine\\Programs\\Tavrix\\old.lnk", L"home\\AppData\\x.ini",
        L"program\\Tavrix.exe"},
       Concat({{L"home"}, Under(L"home", L"Programs\\Tavrix"), Under(L"machine", L"Programs\\Tavrix")}),
       [](const std::wstring& root) {
         RemoveOldShortcutFiles(L"Tavrix");
         ShortcutSet set;
         set.programFolder = root + L"\\program";
         set.mainProgram = L"Tavrix.exe";
         set.shortcutName = L"Tavrix";
         CreateShortcuts(set);
       },
       [](const std::wstring& root) {
         return FileExists(root + L"\\home\\Programs\\Tavrix\\Tavrix.lnk") &&
                FileExists(root + L"\\machine\\Programs\\Tavrix\\Tavrix.lnk") &&
                !FileExists(root + L"\\home\\Programs\\Tavrix\\old.lnk");
       }},
      {"Start-menu group, uninstall",
       {L"home\\Programs\\Tavrix\\Tavrix.lnk", L"machine\\Programs\\Tavrix\\Tavrix.lnk", L"home\\AppData\\x.ini"},
       Concat({{L"home"}, Under(L"home", L"Programs\\Tavrix"), Under(L"machine", L"Programs\\Tavrix")}),
       [](const std::wstring&) { RemoveShortcuts(L"Tavrix"); },
       [](const std::wstring& root) {
         return !PathExists(root + L"\\home\\Programs\\Tavrix") && !PathExists(root + L"\\machine\\Programs\\Tavrix");
       }},
      {"relaunch folder",
       {L"temp\\" + guid + L"\\old.txt", L"self\\uninstall.exe"},
       Under(L"", L"temp\\" + guid),
       [](const std::wstring& root) {
         RelaunchAsUninstaller(root + L"\\self\\uninstall.exe", root + L"\\temp\\", {}, nullptr,
                               [](const std::wstring&, const std::wstring&, const std::vector<HANDLE>&) {
                                 return unique_handle();
                               });
       },
       [guid](const std::wstring& root) {
         return FileExists(root + L"\\temp\\" + guid + L"\\uninstall.exe") &&
                !FileExists(root + L"\\temp\\" + guid + L"\\old.txt");
       }},
      {"leftover relaunch folder",
       {L"temp\\" + guid + L"\\uninstall.exe", L"temp\\" + guid + L"\\sub\\old.txt"},
       Under(L"", L"temp\\" + guid),
       [](const std::wstring& root) { RemoveLeftoverRelaunchFolder(root + L"\\self\\setup.exe", root + L"\\temp\\"); },
       [guid](const std::wstring& root) {
         return !PathExists(root + L"\\temp\\" + guid) && PathExists(root + L"\\temp");
       }},
      {"InstallerTemp",
       {L"program\\InstallerTemp\\old.txt"},
       Under(L"", L"program\\InstallerTemp"),
       [](const std::wstring& root) {
         bool restart = false;
         PrepareProgramFolder(root + L"\\program", &restart);
       },
       [](const std::wstring& root) {
         return PathExists(root + L"\\program\\InstallerTemp") && !FileExists(root + L"\\program\\InstallerTemp\\old.txt");
       }},
      {"log folder and report archive",
       {L"home\\Documents\\" + Piece() + L"\\Log\\install.log", L"home\\Documents\\" + Piece() + L"\\Log\\installEx.zip"},
       Concat({{L"home"}, Under(L"home", L"Documents\\" + Piece() + L"\\Log")}),
       [](const std::wstring& root) {
         const std::wstring logPath = root + L"\\home\\Documents\\" + Piece() + L"\\Log\\install.log";
         ILog log;
         log.SetPath(logPath);
         log.WriteLine("Install File FAILED");
         SendFailureReport(logPath);
       },
       [](const std::wstring& root) {
         const std::wstring log = root + L"\\home\\Documents\\" + Piece() + L"\\Log";
         return test::ReadFileBytes(log + L"\\install.log").find("Install File FAILED") != std::string::npos &&
                !FileExists(log + L"\\installEx.zip");
       }},
  };
}

// Lays out a road's files (each holding its own name) below `root`.
void MakeFiles(const std::wstring& root, const std::vector<std::wstring>& files) {
  for (const std::wstring& file : files) {
    CreateDirectoryChain(ParentFolderOf(root + L"\\" + file));
    test::WriteFileBytes(root + L"\\" + file, WideToUtf8(file));
  }
}

TEST(SetupLinkRoads, ALinkAtAnyLevelLeadsNoRoadElsewhere) {
  for (const Road& road : Roads()) {
    SCOPED_TRACE(road.name);
    {
      // Without a link the road does its work: the table tests something.
      test::TempDir work(L"road");
      const std::wstring root = work / L"tree";
      MakeFiles(root, road.files);
      CaseFolders folders(root);
      road.run(root);
      EXPECT_TRUE(road.didItsWork(root)) << "the road did nothing on a plain tree";
    }
    for (const std::wstring& level : road.levels) {
      SCOPED_TRACE(WideToUtf8(level));
      test::TempDir work(L"road");
      const std::wstring root = work / L"tree";
      MakeFiles(root, road.files);
      // The level's content moves to the link's target, with a marker; the
      // level becomes the link.
      const std::wstring linked = root + L"\\" + level, victim = work / L"victim";
      CreateDirectoryChain(victim);
      test::WriteFileBytes(victim + L"\\marker.txt", "marker");
      for (const std::wstring& file : road.files) {
        if (file.compare(0, level.size() + 1, level + L"\\") != 0) continue;
        const std::wstring below = file.substr(level.size() + 1);
        CreateDirectoryChain(ParentFolderOf(victim + L"\\" + below));
        test::WriteFileBytes(victim + L"\\" + below, "marker");
      }
      test::RemoveTree(linked);
      ASSERT_TRUE(test::MakeUnixLink(linked, victim));
      const auto before = Snapshot(victim);
      {
        CaseFolders folders(root);
        road.run(root);
      }
      EXPECT_EQ(Snapshot(victim), before) << "the road went through the link";
    }
  }
}

}  // namespace
}  // namespace tavrix
