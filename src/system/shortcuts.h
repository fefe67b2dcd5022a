// Shortcut files through the shell's link object, the product's set of
// shortcuts, and the icon refresh that makes Explorer redraw them.
#pragma once

#include <windows.h>

#include <string>

namespace tavrix {

// Shell folder kinds chosen by callers.
enum ShellFolderKind : int {
  kQuickLaunch = 0,     // <AppData>\Microsoft\Internet Explorer\Quick Launch
  kPinnedTaskBar = 1,   // ...\Quick Launch\User Pinned\TaskBar
  kUserPrograms = 2,    // the user's Start-menu programs folder
  kCommonPrograms = 3,  // the all-users Start-menu programs folder
  kDesktop = 4,         // the desktop (also for any unknown kind)
  kCallerFolder = 5,    // a folder given by the caller (creation only)
};

// The folder of a kind, resolved now (kind 5 has none here: empty).
std::wstring ShellFolderPath(int kind);

// Writes "<folder>\<name>.lnk" (replacing it). Empty optional texts and a
// zero hot key are not set; the icon is `iconFile` or the target, index 0.
// False when the target is empty or the save fails. Enters COM for the call
// when the thread has not.
bool CreateShortcut(const std::wstring& target, const std::wstring& folder, const std::wstring& name,
                    const std::wstring& workingFolder, WORD hotKey, const std::wstring& description,
                    const std::wstring& iconFile, const std::wstring& arguments, int showCommand);
// Resolves the kind's folder (kind 5: `workingFolder`), E_FAIL when it does
// not exist; creates `subFolder` inside it when given; then CreateShortcut
// with SW_SHOWNORMAL. 0, E_POINTER (no target or name) or E_FAIL.
HRESULT CreateShortcutIn(const std::wstring& target, const std::wstring& workingFolder, const std::wstring& name,
                         int kind, const std::wstring& subFolder, const std::wstring& description,
                         const std::wstring& iconFile, const std::wstring& arguments);
// False when the kind's folder does not exist; else deletes the named file
// there without following a link (DeleteFileNoFollow: a missing file is
// fine, a folder reached through a link is left) and returns true.
bool DeleteShortcutFile(int kind, const std::wstring& fileName);
// False when the kind's folder does not exist or the name is not one plain
// folder name; else deletes that sub-folder with its content through handles
// (links removed as links, never followed) and returns true.
bool DeleteShortcutFolder(int kind, const std::wstring& folderName);
// DeleteShortcutFolder with kinds 2 and 3.
void DeleteStartMenuGroup(const std::wstring& name);

// What the after-install step hands to CreateShortcuts.
struct ShortcutSet {
  std::wstring programFolder;
  std::wstring mainProgram;   // file name of the main program
  std::wstring shortcutName;  // display name (with the " (x64)" rule applied)
  std::wstring webAddress;    // home page followed by the package version
  bool desktop = false;
  bool startMenu = false;        // store build
  bool commonStartMenu = false;  // store build
};

// The desktop flag of the after-install step: in a silent run bit 0 of the
// remembered choices, else the ticked desktop box; never when the options
// say no desktop icon.
bool DesktopShortcutWanted(bool silent, uint32_t cfgFlags, bool desktopBoxTicked, bool createDesktopIcon);
// Removes the shortcuts an earlier install may have left before new ones are
// made: three passes of the Start-menu group and the Quick Launch and pinned
// task bar links of that name.
void RemoveOldShortcutFiles(const std::wstring& shortcutName);
// Creates the links of the set (texts 39, 40, 42, 50, 51 of the chosen language).
void CreateShortcuts(const ShortcutSet& set);
// Removes the product's links of that name (three passes) and logs "End
// delete Icon.". False when a shortcut file or Start-menu group of that name
// is still there afterwards (each logged, "Shortcut not removed: ..."); a
// link standing at such a name, or on the way to its folder, is logged and
// left, and does not make it false.
bool RemoveShortcuts(const std::wstring& shortcutName);
// Bumps "Shell Icon Size" by one and back, broadcasting the change each time.
void RefreshShellIcons();

}  // namespace tavrix
