// Shared pieces of the statistics tests: a log callback that keeps the
// lines, and short helpers over cJSON documents.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace tavrix::test {

// printf-style callback with WriteLog's signature; lines are kept in memory.
void CaptureLog(const char* format, ...);
std::vector<std::string> CapturedLog();
void ClearCapturedLog();
bool LogMentions(const std::string& text);

// The narrow text of a wide path (test paths are ASCII).
std::string Narrow(const std::wstring& text);

// "YYYY-Mon-DD" of today's local date moved by `days`.
std::string LocalDateShifted(int days);

// A member of a JSON document as text: a string as it is, a number as "#N";
// `path` names the nested objects, dot-separated ("app", "data.user_info").
std::string Member(const std::string& json, const std::string& path, const std::string& name);

}  // namespace tavrix::test
