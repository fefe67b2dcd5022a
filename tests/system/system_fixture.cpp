/*
 * Supplies the system tests with collision-free names, shell folders under a temporary root,
 * captured log text, filled package records and registry clean-up. Log text travels from the
 * global log through a plain function into one process-wide list under a mutex, so LogCapture
 * objects hold no lines themselves and a new one empties what an earlier one gathered. Folder
 * lookups are answered from the temporary root for four ids and from the real system for the rest.
 */
#include "system_fixture.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>

#include "base/jfile.h"
#include "base/log.h"

namespace tavrix::test {
namespace {

std::mutex& CaptureLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& Captured() {
  static std::vector<std::string> lines;
  return lines;
}

// Gets nothing but the text, with no pointer to a LogCapture, which is why the list it appends to
// has to be global.
int Observe(const char* text) {
  std::lock_guard<std::mutex> guard(CaptureLock());
  Captured().push_back(text);
  return 0;
}

// Zeroes the field, then copies at most width - 1 bytes, so the text is cut if need be and stays
// terminated: a width of 4 keeps "abc" of "abcdef". The width must be at least 1, since width - 1
// is unsigned.
void Copy(char* field, size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// Adds a folder before its contents, with paths relative to root. A folder that can't be opened
// adds nothing below it.
void ListTree(const std::wstring& root, const std::wstring& relative, std::vector<std::wstring>* out) {
  WIN32_FIND_DATAW data;
  std::wstring base = relative.empty() ? root : root + L"\\" + relative;
  HANDLE find = ::FindFirstFileW((base + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = data.cFileName;
    // Following these two entries would make the recursion revisit the same folders without end.
    if (name == L"." || name == L"..") continue;
    std::wstring child = relative.empty() ? name : relative + L"\\" + name;
    out->push_back(child);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ListTree(root, child, out);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
}

}  // namespace

std::string UniqueName(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  return prefix + std::to_string(::GetCurrentProcessId()) + "x" + std::to_string(counter++);
}

RedirectedShellFolders::RedirectedShellFolders() : root_(L"shell") {
  for (const wchar_t* name : {L"AppData", L"Programs", L"CommonPrograms", L"Desktop"}) {
    ::CreateDirectoryW((root_ / name).c_str(), nullptr);
  }
}

std::wstring RedirectedShellFolders::Folder(int csidl) const {
  switch (csidl) {
    case CSIDL_APPDATA:
      return root_ / L"AppData";
    case CSIDL_PROGRAMS:
      return root_ / L"Programs";
    case CSIDL_COMMON_PROGRAMS:
      return root_ / L"CommonPrograms";
    case CSIDL_DESKTOPDIRECTORY:
      return root_ / L"Desktop";
    default:
      return RealSystemServices().shellFolder(csidl);
  }
}

std::vector<std::wstring> RedirectedShellFolders::Tree() const {
  std::vector<std::wstring> entries;
  ListTree(root_.path(), L"", &entries);
  // The order in which Windows lists files depends on the file system; sorting lets tests compare
  // whole lists.
  std::sort(entries.begin(), entries.end());
  return entries;
}

LogCapture::LogCapture() {
  {
    // Emptied before the observer is installed, so that lines logged from then on are kept. The
    // inner block frees the lock before SetObserver is called.
    std::lock_guard<std::mutex> guard(CaptureLock());
    Captured().clear();
  }
  GetLog().SetObserver(Observe);
}

LogCapture::~LogCapture() { GetLog().SetObserver(nullptr); }

bool LogCapture::Contains(const std::string& text) const {
  std::lock_guard<std::mutex> guard(CaptureLock());
  for (const std::string& line : Captured()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

const std::vector<std::string>& LogCapture::lines() const { return Captured(); }

PackageFields MakeFields(const std::string& productName, bool is64Bit, const std::string& version,
                         const std::string& date, const std::string& web) {
  return PackageFields{productName, version, date, web, is64Bit};
}

PackageHeader MakeHeader(const std::string& productName, bool is64Bit, const std::string& version,
                         const std::string& date, const std::string& web) {
  PackageHeader header;
  Copy(header.productName, sizeof header.productName, productName);
  Copy(header.programFolder, sizeof header.programFolder, productName);
  Copy(header.version, sizeof header.version, version);
  Copy(header.packageDate, sizeof header.packageDate, date);
  Copy(header.webAddress, sizeof header.webAddress, web);
  header.is64Bit = is64Bit ? 1 : 0;
  return header;
}

void DeleteMachineKeyTree(const std::string& path) {
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    HKEY key = nullptr;
    // A view without the key is skipped. RegDeleteTreeA with a null sub-key empties the opened key
    // but leaves the key itself, hence the separate delete by path in the same view.
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
      ::RegDeleteTreeA(key, nullptr);
      ::RegCloseKey(key);
      ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
    }
  }
}

}  // namespace tavrix::test
