/*
 * Keeps the log lines of a test in one process-wide list and reads dates and JSON members for the
 * assertions. Writing, copying and clearing take the same lock, and a search walks a copy, so it
 * runs without holding that lock. The list outlives a test, so each fixture has to clear it.
 */
#include "stats_test_util.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "stats/json_object.h"
#include "stats/web_stats_manager.h"

namespace tavrix::test {

namespace {

std::mutex logLock;
std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace

void CaptureLog(const char* format, ...) {
  // vsnprintf cuts a longer line to 12999 characters plus the terminator.
  char text[13000];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(logLock);
  Lines().push_back(text);
}

std::vector<std::string> CapturedLog() {
  std::lock_guard<std::mutex> guard(logLock);
  return Lines();
}

void ClearCapturedLog() {
  std::lock_guard<std::mutex> guard(logLock);
  Lines().clear();
}

bool LogMentions(const std::string& text) {
  for (const std::string& line : CapturedLog()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string LocalDateShifted(int days) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  FILETIME file;
  ::SystemTimeToFileTime(&now, &file);
  ULARGE_INTEGER value;
  value.LowPart = file.dwLowDateTime;
  value.HighPart = file.dwHighDateTime;
  // FILETIME counts units of 100 ns, so one day is 24 * 3600 * 10000000 of them; a negative `days`
  // moves back.
  value.QuadPart += static_cast<long long>(days) * 24 * 3600 * 10000000LL;
  file.dwLowDateTime = value.LowPart;
  file.dwHighDateTime = value.HighPart;
  SYSTEMTIME shifted;
  ::FileTimeToSystemTime(&file, &shifted);
  return FormatStatsDate(shifted.wYear, shifted.wMonth, shifted.wDay);
}

std::string Member(const std::string& json, const std::string& path, const std::string& name) {
  CJsonObject object(json);
  std::string rest = path;
  // Each round enters one object: "data.user_info" opens data, then user_info, and an empty path
  // stays at the root.
  while (!rest.empty()) {
    size_t dot = rest.find('.');
    CJsonObject inner;
    object.GetChild(rest.substr(0, dot), inner);
    object = inner;
    rest = dot == std::string::npos ? "" : rest.substr(dot + 1);
  }
  std::string text;
  int number = 0;
  if (object.GetString(name, text)) return text;
  if (object.GetInt(name, number)) return "#" + std::to_string(number);
  return "<missing>";
}

}  // namespace tavrix::test
