/*
 * Reads and writes registry values through a key object that owns its handle, and builds short
 * one-shot operations on top of it. The object must be opened before use: its reads and writes
 * answer ERROR_INVALID_HANDLE otherwise, and they hand out data only after a successful query. The
 * free functions start from Services().machineRoot, open a key in the 32-bit view, do their one
 * step and let the local owner close it. The wide-text functions call the system directly, because
 * the key object handles narrow text only.
 */
#include "system/registry.h"

#include <cwchar>
#include <vector>

#include "system/platform_view.h"
#include "system/services.h"

#ifndef RRF_SUBKEY_WOW6432KEY
// Not every SDK setup defines this flag; ReadMachineText needs it to reach the 32-bit view.
#define RRF_SUBKEY_WOW6432KEY 0x00020000
#endif

namespace tavrix {

const char kUninstallRoot[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kUninstallRootWow64[] = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kRunOnceKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\";

namespace {

constexpr DWORD kStringReadSize = 200;

std::string UninstallKeyPath(const std::string& keyName) { return std::string(kUninstallRoot) + "\\" + keyName; }

// Text of a registry buffer up to its first zero.
std::string TextOf(const std::vector<char>& buffer, DWORD size) {
  // The scan also stops at `size`, since the registry does not promise that stored text ends in a
  // zero.
  size_t length = 0;
  while (length < size && buffer[length] != '\0') ++length;
  return std::string(buffer.data(), length);
}

}  // namespace

CMyRegKey::~CMyRegKey() = default;

LONG CMyRegKey::Open(HKEY parent, const std::string& subKey, bool create) {
  // Set before the attempt, so path() names the key last asked for even when opening it failed.
  path_ = subKey;
  if (create) {
    return ::RegCreateKeyExA(parent, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS | kRegistryView32, nullptr, key_.put(), nullptr);
  }
  return ::RegOpenKeyExA(parent, subKey.c_str(), 0, KEY_READ | KEY_WRITE | kRegistryView32, key_.put());
}

LONG CMyRegKey::OpenEx(HKEY parent, const std::string& subKey, REGSAM access) {
  path_ = subKey;
  // No view flag is added here: `access` alone decides which registry view is seen, as
  // kReadAccess64 does for the 64-bit one.
  return ::RegOpenKeyExA(parent, subKey.c_str(), 0, access, key_.put());
}

// Only the handle goes; path_ keeps its text.
void CMyRegKey::Close() { key_.reset(); }

LONG CMyRegKey::ReadDword(const std::string& name, uint32_t* value) const {
  if (!key_) return ERROR_INVALID_HANDLE;
  DWORD data = 0;
  DWORD size = sizeof data;
  // The type is not asked for, so four bytes of REG_BINARY are taken as a number too. A value
  // longer than 4 bytes fails with ERROR_MORE_DATA and leaves `*value` alone.
  LONG rc = ::RegQueryValueExA(key_.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
  if (rc == ERROR_SUCCESS) *value = data;
  return rc;
}

LONG CMyRegKey::ReadString(const std::string& name, std::string* value) const {
  if (!key_) return ERROR_INVALID_HANDLE;
  std::vector<char> buffer(kStringReadSize, '\0');
  DWORD size = kStringReadSize;
  LONG rc =
      ::RegQueryValueExA(key_.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (rc == ERROR_SUCCESS) *value = TextOf(buffer, size);
  return rc;
}

LONG CMyRegKey::WriteString(const std::string& name, const std::string& text) const {
  if (!key_) return ERROR_INVALID_HANDLE;
  // The size counts the terminating zero, which the registry expects with REG_SZ: "abc" is stored
  // as 4 bytes.
  return ::RegSetValueExA(key_.get(), name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
}

LONG CMyRegKey::WriteDword(const std::string& name, uint32_t value) const {
  if (!key_) return ERROR_INVALID_HANDLE;
  DWORD data = value;
  return ::RegSetValueExA(key_.get(), name.empty() ? nullptr : name.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&data), sizeof data);
}

namespace libtessera {

// This two-argument Open hides the base class's Open with its `create` flag, so a call through
// this type cannot create a key by mistake; OpenEx and Close stay reachable.
LONG CMyRegKey::Open(HKEY parent, const std::string& subKey) {
  path_ = subKey;
  return ::RegOpenKeyExA(parent, subKey.c_str(), 0, KEY_READ | kRegistryView32, key_.put());
}

LONG CMyRegKey::EnumKey(DWORD index, std::string* name) const {
  if (!key_) return ERROR_INVALID_HANDLE;
  char buffer[256] = {};
  DWORD size = sizeof buffer;
  LONG rc = ::RegEnumKeyExA(key_.get(), index, buffer, &size, nullptr, nullptr, nullptr, nullptr);
  // On return `size` is the name's length without its zero; on entry it was the room in the
  // buffer, zero included. Callers count `index` up from 0 until ERROR_NO_MORE_ITEMS.
  if (rc == ERROR_SUCCESS) name->assign(buffer, size);
  return rc;
}

LONG CMyRegKey::QueryInfo(DWORD* subKeys, DWORD* values) const {
  if (!key_) return ERROR_INVALID_HANDLE;
  return ::RegQueryInfoKeyA(key_.get(), nullptr, nullptr, nullptr, subKeys, nullptr, nullptr, values, nullptr, nullptr,
                            nullptr, nullptr);
}

LONG CMyRegKey::ReadStringChecked(const std::string& name, std::string* value, DWORD size) const {
  if (!key_) return ERROR_INVALID_HANDLE;
  std::vector<char> buffer(size, '\0');
  DWORD type = 0;
  DWORD got = size;
  LONG rc = ::RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got);
  if (rc != ERROR_SUCCESS) return rc;
  // −1 is no system error code, so callers can tell a wrong type from a failed query.
  // REG_EXPAND_SZ text is returned with its %variables% unexpanded, and of a REG_MULTI_SZ such as
  // "a", "b" only "a" is kept.
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return -1;
  *value = TextOf(buffer, got);
  return ERROR_SUCCESS;
}

LONG CMyRegKey::ReadDwordChecked(const std::string& name, uint32_t* value) const {
  if (!key_) return ERROR_INVALID_HANDLE;
  DWORD data = 0;
  DWORD type = 0;
  DWORD size = sizeof data;
  LONG rc = ::RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  if (rc != ERROR_SUCCESS) return rc;
  // The size test catches a REG_DWORD stored with fewer than 4 bytes, which the query itself
  // accepts; a longer one has already failed above.
  if (type != REG_DWORD || size != sizeof data) return -1;
  *value = data;
  return ERROR_SUCCESS;
}

}  // namespace libtessera

int WriteUninstallString(const std::string& keyName, const std::string& valueName, const std::string& text) {
  CMyRegKey key;
  // The create flag lets the first write of an entry make its key, so values can be written in any
  // order.
  if (key.Open(Services().machineRoot, UninstallKeyPath(keyName), true) != ERROR_SUCCESS) return 0;
  return key.WriteString(valueName, text) == ERROR_SUCCESS ? 1 : 0;
}

int WriteUninstallDword(const std::string& keyName, const std::string& valueName, uint32_t value) {
  CMyRegKey key;
  if (key.Open(Services().machineRoot, UninstallKeyPath(keyName), true) != ERROR_SUCCESS) return 0;
  return key.WriteDword(valueName, value) == ERROR_SUCCESS ? 1 : 0;
}

int ReadUninstallDword(const std::string& keyName, const std::string& valueName, uint32_t* value) {
  CMyRegKey key;
  if (key.Open(Services().machineRoot, UninstallKeyPath(keyName), true) != ERROR_SUCCESS) return 0;
  key.ReadDword(valueName, value);
  return 1;
}

int DeleteUninstallKey(const std::string& keyName) {
  // An empty name would name the Uninstall key itself.
  if (keyName.empty()) return 0;
  // The view flag must match the one used for writing, or another view's key would be addressed. A
  // missing key counts as success, so the call can be repeated.
  const LONG status = ::RegDeleteKeyExA(Services().machineRoot, UninstallKeyPath(keyName).c_str(), kRegistryView32, 0);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? 1 : 0;
}

bool ReadInstallLocation(const std::string& keyName, std::string* location) {
  CMyRegKey key;
  // This asks for write access as well, so any failure to open, not just a missing key, leads to
  // the second path. Once the key opens, its answer is final.
  if (key.Open(Services().machineRoot, UninstallKeyPath(keyName), false) == ERROR_SUCCESS) {
    key.ReadString("InstallLocation", location);
    return !location->empty();
  }
  CMyRegKey wowKey;
  if (wowKey.Open(Services().machineRoot, std::string(kUninstallRootWow64) + "\\" + keyName, true) != ERROR_SUCCESS) {
    return false;
  }
  wowKey.ReadString("InstallLocation", location);
  return true;
}

bool WriteMachineText(const std::string& subKey, const std::string& valueName, const std::wstring& text) {
  HKEY raw = nullptr;
  if (::RegCreateKeyExA(Services().machineRoot, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | kRegistryView32, nullptr, &raw, nullptr) != ERROR_SUCCESS)
    return false;
  // From here the owner closes the key on return.
  unique_hkey key(raw);
  // Widens char by char, which is right for ASCII names only.
  const std::wstring name(valueName.begin(), valueName.end());
  return ::RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::wstring ReadMachineText(const std::string& subKey, const std::string& valueName) {
  const std::wstring key(subKey.begin(), subKey.end()), name(valueName.begin(), valueName.end());
  DWORD size = 0;
  const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
  // The first call asks only for the size in bytes. A result below one wchar_t is refused, so
  // `&text[0]` below points at real room.
  if (::RegGetValueW(Services().machineRoot, key.c_str(), name.c_str(), flags, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t))
    return {};
  std::wstring text(size / sizeof(wchar_t), L'\0');
  // A value that grew between the two calls no longer fits and gives empty text, not a cut one.
  if (::RegGetValueW(Services().machineRoot, key.c_str(), name.c_str(), flags, nullptr, &text[0], &size) !=
      ERROR_SUCCESS)
    return {};
  // Drops the terminating zero that the size included: "C:\A" comes as 10 bytes, makes 5
  // characters and is cut to 4.
  text.resize(::wcsnlen(text.c_str(), text.size()));
  return text;
}

void DeleteMachineValue(const std::string& subKey, const std::string& valueName) {
  HKEY raw = nullptr;
  // Opened, not created, so removing a value never leaves a new empty key behind.
  if (::RegOpenKeyExA(Services().machineRoot, subKey.c_str(), 0, KEY_SET_VALUE | kRegistryView32, &raw) !=
      ERROR_SUCCESS)
    return;
  unique_hkey key(raw);
  ::RegDeleteValueA(key.get(), valueName.c_str());
}

int SetRunOnceValue(const std::string& valueName, const std::string& text) {
  CMyRegKey key;
  if (key.Open(Services().machineRoot, kRunOnceKey, true) != ERROR_SUCCESS) return 0;
  // An existing value of the same name is overwritten, so one name holds one command.
  return key.WriteString(valueName, text) == ERROR_SUCCESS ? 1 : 0;
}

}  // namespace tavrix
