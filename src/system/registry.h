// One open registry key with narrow (ANSI) value access, and the operations
// on the product's uninstall key, the product key and the RunOnce key. Every
// machine key lives under Services().machineRoot (HKEY_LOCAL_MACHINE).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/handles.h"

namespace tavrix {

// "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall"
extern const char kUninstallRoot[];
// "Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall"
extern const char kUninstallRootWow64[];
// "SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce\"
extern const char kRunOnceKey[];
// Read access in the 64-bit view (KEY_READ | KEY_WOW64_64KEY).
constexpr REGSAM kReadAccess64 = 0x20119;

// Every operation returns the system's error code (0 = success). Keys opened
// through Open see the registry as the 32-bit program does (on 64-bit Windows
// the machine's Software keys resolve in the 32-bit view).
class CMyRegKey {
 public:
  CMyRegKey() = default;
  virtual ~CMyRegKey();
  CMyRegKey(const CMyRegKey&) = delete;
  CMyRegKey& operator=(const CMyRegKey&) = delete;

  // With `create`: creates or opens with full access, non-volatile; without:
  // opens for full access. Stores the path either way.
  LONG Open(HKEY parent, const std::string& subKey, bool create);
  // Opens with exactly the access given (e.g. kReadAccess64).
  LONG OpenEx(HKEY parent, const std::string& subKey, REGSAM access);
  void Close();

  // Reads 4 bytes of any type; `value` is set only on success.
  LONG ReadDword(const std::string& name, uint32_t* value) const;
  // Reads into a 200-byte buffer (a longer value fails); set only on success.
  LONG ReadString(const std::string& name, std::string* value) const;
  // REG_SZ including the terminating zero; an empty name is the default value.
  LONG WriteString(const std::string& name, const std::string& text) const;
  LONG WriteDword(const std::string& name, uint32_t value) const;

  HKEY get() const { return key_.get(); }
  bool IsOpen() const { return key_.valid(); }
  const std::string& path() const { return path_; }

 protected:
  unique_hkey key_;
  std::string path_;
};

namespace libtessera {

// The utility library's key: the same fields, opens for reading, and typed
// reads that refuse values of the wrong kind.
class CMyRegKey : public tavrix::CMyRegKey {
 public:
  // Opens for reading without creating (32-bit program's view).
  LONG Open(HKEY parent, const std::string& subKey);
  // Name of sub-key `index` (at most 256 bytes).
  LONG EnumKey(DWORD index, std::string* name) const;
  LONG QueryInfo(DWORD* subKeys, DWORD* values) const;
  // −1 unless the type is REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ; reads at
  // most `size` bytes; the text ends at the first zero.
  LONG ReadStringChecked(const std::string& name, std::string* value, DWORD size) const;
  // −1 unless the type is REG_DWORD and the size 4.
  LONG ReadDwordChecked(const std::string& name, uint32_t* value) const;
};

}  // namespace libtessera

// Operations on "SOFTWARE\...\Uninstall\<keyName>"; each opens the key, does
// one thing and closes it.
// 1, or 0 when the key cannot be created.
int WriteUninstallString(const std::string& keyName, const std::string& valueName, const std::string& text);
int WriteUninstallDword(const std::string& keyName, const std::string& valueName, uint32_t value);
// Opens with the create flag, so an empty key appears when none existed;
// `value` keeps its content when the value is missing. 1 when the key opened.
int ReadUninstallDword(const std::string& keyName, const std::string& valueName, uint32_t* value);
// Deletes the key (it must have no sub-keys). 1 when no key of that name is
// left (also when there was none), 0 when it is still there or the name is
// empty (which would name the Uninstall key itself).
int DeleteUninstallKey(const std::string& keyName);
// "InstallLocation" of the entry: the main path first (true only when not
// empty); when that key does not exist, the WOW6432Node path opened with the
// create flag (true also for empty text; false only when it cannot be opened).
bool ReadInstallLocation(const std::string& keyName, std::string* location);

// A text value of a machine key (the 32-bit view, as the entry), read and
// written as wide text of any length; Delete removes the value only.
bool WriteMachineText(const std::string& subKey, const std::string& valueName, const std::wstring& text);
std::wstring ReadMachineText(const std::string& subKey, const std::string& valueName);
void DeleteMachineValue(const std::string& subKey, const std::string& valueName);

// Writes a REG_SZ value under the RunOnce key (created when missing): 1, or 0
// when the key cannot be opened.
int SetRunOnceValue(const std::string& valueName, const std::string& text);

}  // namespace tavrix
