/*
 * Points the http and https open commands at the recording program for the lifetime of one object
 * and reads back what that program wrote. The constructor saves each old command before it writes
 * its own, and the destructor works from that saved list. Urls and WaitForUrls both build on
 * CommandLines, which reads the record file afresh at each call.
 */
#include "support/url_recorder.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include "base/handles.h"
#include "base/text_convert.h"

namespace tavrix::test {
namespace {

// Wine reads URL handlers from the classes root only (per-user classes are
// not merged in), so the machine's handler is replaced and put back.
const HKEY kRoot = HKEY_CLASSES_ROOT;

bool ReadDefault(const std::wstring& keyPath, std::wstring* value) {
  unique_hkey key;
  if (::RegOpenKeyExW(kRoot, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return false;
  wchar_t buffer[2048] = {};
  // One character is held back so that the zeroed buffer still ends in a terminator when the
  // stored value has none.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  if (::RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
    return false;
  *value = buffer;
  return true;
}

bool WriteDefault(const std::wstring& keyPath, const std::wstring& value) {
  unique_hkey key;
  if (::RegCreateKeyExW(kRoot, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) !=
      ERROR_SUCCESS)
    return false;
  // The size is in bytes and counts the terminator, as REG_SZ data requires.
  return ::RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace

std::wstring UrlRecorderPath() { return BuildPath("tests/support/url_recorder.exe"); }

ScopedUrlRecorder::ScopedUrlRecorder() : recordPath_(dir_ / L"opened.txt") {
  // The shell replaces %1 with the address, so the address is the last argument, which Urls relies
  // on.
  const std::wstring command = L"\"" + UrlRecorderPath() + L"\" \"" + recordPath_ + L"\" \"%1\"";
  installed_ = ::GetFileAttributesW(UrlRecorderPath().c_str()) != INVALID_FILE_ATTRIBUTES;
  EXPECT_TRUE(installed_) << "the recording program is not built";
  for (const wchar_t* scheme : {L"http", L"https"}) {
    if (!installed_) break;
    SavedHandler saved;
    saved.keyPath = std::wstring(scheme) + L"\\shell\\open\\command";
    saved.existed = ReadDefault(saved.keyPath, &saved.value);
    // Saved before the write, so the destructor also covers a scheme whose write failed.
    saved_.push_back(saved);
    installed_ = WriteDefault(saved.keyPath, command);
  }
  EXPECT_TRUE(installed_) << "the http/https handlers could not be set";
}

ScopedUrlRecorder::~ScopedUrlRecorder() {
  for (const SavedHandler& saved : saved_) {
    if (saved.existed) {
      WriteDefault(saved.keyPath, saved.value);
    } else {
      // Our keys only: the command key, then "open" and "shell" when empty.
      std::wstring path = saved.keyPath;
      for (int level = 0; level < 3; ++level) {
        // RegDeleteKeyW fails on a key that still has subkeys, which ends the climb. For http it
        // tries http\shell\open\command, http\shell\open and http\shell, and leaves http itself.
        if (::RegDeleteKeyW(kRoot, path.c_str()) != ERROR_SUCCESS) break;
        path = path.substr(0, path.find_last_of(L'\\'));
      }
    }
  }
}

std::vector<std::string> ScopedUrlRecorder::CommandLines() const {
  std::vector<std::string> lines;
  if (::GetFileAttributesW(recordPath_.c_str()) == INVALID_FILE_ATTRIBUTES) return lines;
  std::string text = ReadFileBytes(recordPath_);
  size_t start = 0;
  // Only lines closed by a newline count: "a\nb" gives just "a", so a half-written line is not
  // returned.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::vector<std::string> ScopedUrlRecorder::Urls() const {
  std::vector<std::string> urls;
  for (const std::string& line : CommandLines()) {
    int count = 0;
    LPWSTR* args = ::CommandLineToArgvW(Utf8ToWide(line).c_str(), &count);
    // A line that cannot be split still adds an empty string, so the list keeps one item per
    // start.
    urls.push_back(args && count > 0 ? WideToUtf8(args[count - 1]) : std::string());
    if (args) ::LocalFree(args);
  }
  return urls;
}

bool ScopedUrlRecorder::WaitForUrls(size_t count, DWORD timeoutMs) const {
  return WaitFor([&] { return CommandLines().size() >= count; }, timeoutMs);
}

}  // namespace tavrix::test
