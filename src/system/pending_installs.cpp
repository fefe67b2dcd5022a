/*
 * Keeps one registry key per unfinished install and reads them back for a later run.
 * WritePendingRecord makes the key, the two Note functions change a key that must already exist,
 * PendingRecords collects the complete ones, and ClearPendingRecord removes one together with
 * parents left empty. Every access starts at Services().machineRoot in the 32-bit view, so a
 * 32-bit and a 64-bit build find the same keys. The functions that write values report success
 * only after a flush.
 */
#include "system/pending_installs.h"

#include <windows.h>

#include "base/handles.h"
#include "base/text_convert.h"
#include "product/product_config.h"
#include "system/platform_view.h"
#include "system/services.h"

namespace tavrix {
namespace {

// These names are the stored format: a later run looks for exactly them, so renaming one hides
// what is already written.
const wchar_t kRecordsName[] = L"PendingInstalls";
const wchar_t kFolderValue[] = L"Folder";
const wchar_t kHeadValue[] = L"Head";
const wchar_t kRightsValue[] = L"RightsKept";
const wchar_t kShortcutsValue[] = L"Shortcuts";
const wchar_t kEarlierValue[] = L"EarlierRemoval";
const wchar_t kLegacyValue[] = L"PendingInstallFolder";

std::wstring CompanyKey() { return L"Software\\" + Utf8ToWide(Product().GetCompanyName()); }
std::wstring ProductKey() { return CompanyKey() + L"\\" + Utf8ToWide(Product().GetProductName()); }
std::wstring RecordsKey() { return ProductKey() + L"\\" + kRecordsName; }
// An empty run id would name no run but the records key with a trailing backslash, so
// WritePendingRecord and ClearPendingRecord test for it first.
std::wstring RecordKey(const std::string& runId) { return RecordsKey() + L"\\" + Utf8ToWide(runId); }

// Never creates a key; any failure gives an empty handle, which callers treat as a missing key.
unique_hkey OpenKey(const std::wstring& path, REGSAM access) {
  unique_hkey key;
  if (::RegOpenKeyExW(Services().machineRoot, path.c_str(), 0, access | kRegistryView32, key.put()) != ERROR_SUCCESS)
    return {};
  return key;
}

// The size is in bytes and counts the terminator: "ab" is (2 + 1) * 2 = 6. A multi-string whose
// last item already ends in a null gets its closing second null this way.
bool SetText(HKEY key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
  return ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool SetNumber(HKEY key, const wchar_t* name, DWORD value) {
  return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

// REG_SZ or REG_MULTI_SZ as stored (a multi-string keeps its inner nulls).
std::wstring GetText(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  // This call asks only for type and size; values of another type or above 1 MiB read as empty.
  if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_MULTI_SZ) || size < sizeof(wchar_t) || size > (1u << 20))
    return {};
  // Stored text need not end in a null, so the nulls are stripped below instead of assuming one. A
  // value that grew between the two calls fails the second and reads as empty.
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &size) != ERROR_SUCCESS)
    return {};
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// A missing value or one of another type reads as 0, so a flag that was never written counts as
// not set.
DWORD GetNumber(HKEY key, const wchar_t* name) {
  DWORD type = 0, value = 0, size = sizeof value;
  if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return 0;
  return value;
}

// Empty pieces are dropped. "a", null, "b" gives "a" at 0 to 1 and "b" at 2 to 3, then start is 4
// and the loop ends.
std::vector<std::wstring> SplitMulti(const std::wstring& text) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\0', start);
    if (end == std::wstring::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Deletes the key at `path` when nothing is in it: no value, no subkey.
bool DeleteIfEmpty(const std::wstring& path) {
  unique_hkey key = OpenKey(path, KEY_READ);
  // A key that does not open counts as gone, so that the caller goes on to its parent.
  if (!key) return true;
  DWORD subkeys = 0, values = 0;
  if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS ||
      subkeys != 0 || values != 0)
    return false;
  // Closed before the delete, because a deleted key lingers until its last handle closes and would
  // keep its parent from going.
  key.reset();
  return ::RegDeleteKeyExW(Services().machineRoot, path.c_str(), kRegistryView32, 0) == ERROR_SUCCESS;
}

// The records' keys, the product's and the company's, each only when empty:
// the company key may hold what the product itself keeps there.
void DeleteEmptyParents() {
  // Innermost first, as RegDeleteKeyExW refuses a key with subkeys; the chain stops at the first
  // key still in use.
  if (DeleteIfEmpty(RecordsKey()) && DeleteIfEmpty(ProductKey())) DeleteIfEmpty(CompanyKey());
}

}  // namespace

bool WritePendingRecord(const PendingRecord& record) {
  unique_hkey key;
  if (record.runId.empty() ||
      ::RegCreateKeyExW(Services().machineRoot, RecordKey(record.runId).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_QUERY_VALUE | kRegistryView32, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
    return false;
  std::wstring shortcuts;
  for (const std::wstring& name : record.shortcuts) shortcuts += name + L'\0';
  // Stops at the first failure and may leave a partial key; PendingRecords passes over one that
  // lacks folder or head.
  const bool written = SetText(key.get(), kFolderValue, record.folder) &&
                       SetText(key.get(), kHeadValue, Utf8ToWide(record.head)) &&
                       SetNumber(key.get(), kRightsValue, record.rightsKept ? 1 : 0) &&
                       SetText(key.get(), kShortcutsValue, shortcuts, REG_MULTI_SZ) &&
                       SetNumber(key.get(), kEarlierValue, record.earlierRemoval ? 1 : 0);
  return written && ::RegFlushKey(key.get()) == ERROR_SUCCESS;
}

bool NotePendingShortcut(const std::string& runId, const std::wstring& name) {
  unique_hkey key = OpenKey(RecordKey(runId), KEY_SET_VALUE | KEY_QUERY_VALUE);
  if (!key) return false;
  std::wstring shortcuts = GetText(key.get(), kShortcutsValue);
  // GetText stripped the closing nulls, so the separator is put back before the new name; an empty
  // list gets none, as a leading null would end the multi-string at once.
  if (!shortcuts.empty()) shortcuts += L'\0';
  shortcuts += name + L'\0';
  return SetText(key.get(), kShortcutsValue, shortcuts, REG_MULTI_SZ) && ::RegFlushKey(key.get()) == ERROR_SUCCESS;
}

bool NotePendingEarlierRemoval(const std::string& runId) {
  unique_hkey key = OpenKey(RecordKey(runId), KEY_SET_VALUE);
  return key && SetNumber(key.get(), kEarlierValue, 1) && ::RegFlushKey(key.get()) == ERROR_SUCCESS;
}

void ClearPendingRecord(const std::string& runId) {
  if (!runId.empty()) ::RegDeleteKeyExW(Services().machineRoot, RecordKey(runId).c_str(), kRegistryView32, 0);
  // Runs for an empty run id too, so that empty keys left behind still go.
  DeleteEmptyParents();
}

std::vector<PendingRecord> PendingRecords() {
  std::vector<PendingRecord> records;
  unique_hkey all = OpenKey(RecordsKey(), KEY_READ);
  if (!all) return records;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD length = 256;
    // Key names have at most 255 characters, so the buffer holds each with its null. Any error,
    // not just the end of the list, stops the enumeration.
    if (::RegEnumKeyExW(all.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    unique_hkey key = OpenKey(RecordsKey() + L"\\" + name, KEY_READ);
    if (!key) continue;
    PendingRecord record;
    record.runId = WideToUtf8(name);
    record.folder = GetText(key.get(), kFolderValue);
    record.head = WideToUtf8(GetText(key.get(), kHeadValue));
    record.rightsKept = GetNumber(key.get(), kRightsValue) != 0;
    record.shortcuts = SplitMulti(GetText(key.get(), kShortcutsValue));
    record.earlierRemoval = GetNumber(key.get(), kEarlierValue) != 0;
    if (!record.folder.empty() && !record.head.empty()) records.push_back(std::move(record));
  }
  return records;
}

std::wstring LegacyPendingFolder() {
  unique_hkey key = OpenKey(ProductKey(), KEY_QUERY_VALUE);
  return key ? GetText(key.get(), kLegacyValue) : std::wstring();
}

void ClearLegacyPendingFolder() {
  // Only the one value is deleted; the product key itself goes only if nothing else is in it.
  if (unique_hkey key = OpenKey(ProductKey(), KEY_SET_VALUE)) ::RegDeleteValueW(key.get(), kLegacyValue);
  DeleteEmptyParents();
}

}  // namespace tavrix
