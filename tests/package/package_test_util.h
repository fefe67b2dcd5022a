// Helpers of the package tests: fixture paths, tree comparison, capture of
// log lines and of the engine's hooks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "package/archive_operator.h"
#include "portable/package_builder.h"
#include "portable/sevenzip_writer.h"

namespace tavrix::test {

// <build>/package-fixtures/..., made on the Linux side (make_fixtures.py).
std::wstring FixturePath(const std::string& relative);
// The product tree every fixture archive holds.
std::wstring FixtureTree();

// "" when both folders hold the same files (same bytes) and folders, else
// a description of the first differences.
std::string CompareTrees(const std::wstring& expected, const std::wstring& actual);
// Relative names of everything below `folder` ('\\' separated, sorted).
std::vector<std::wstring> ListTree(const std::wstring& folder);

// Writes an archive of `entries` given as (name, content) with our writer;
// a name ending in '/' is a folder. Level 0 stores the bytes as they are;
// `blockBytes` caps the solid blocks (1: a block per file).
void WriteCraftedArchive(const std::wstring& archive,
                         const std::vector<std::pair<std::u16string, std::string>>& entries, int level = 0,
                         uint64_t blockBytes = 64ull << 20);

// Records the messages of WriteLog while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  const std::vector<std::string>& lines() const;
  bool Contains(const std::string& line) const;
};

// Records the (event, value, extra) calls of an UnpackCallback.
using Event = std::tuple<int, int, int>;
struct EventLog {
  std::vector<Event> events;
  UnpackCallback callback() {
    return [this](int e, int v, int x) {
      events.emplace_back(e, v, x);
      return 0;
    };
  }
  // The values sent with `event`, in order.
  std::vector<int> Values(int event) const {
    std::vector<int> values;
    for (const auto& [e, v, x] : events)
      if (e == event) values.push_back(v);
    return values;
  }
  // Every call but the percent events.
  std::vector<Event> WithoutPercent() const {
    std::vector<Event> out;
    for (const auto& e : events)
      if (std::get<0>(e) != kUnpackPercent) out.push_back(e);
    return out;
  }
};

// Records what the engine reports through its hooks.
struct HookRecorder {
  std::vector<int> errors;
  std::vector<uint32_t> percents;
  static void Error(void* context, int code) { static_cast<HookRecorder*>(context)->errors.push_back(code); }
  static void Percent(void* context, uint32_t value, uint32_t) {
    static_cast<HookRecorder*>(context)->percents.push_back(value);
  }
  int Run(const std::vector<std::string>& args);
};

std::string Narrow(const std::wstring& text);  // ANSI, as the engine's argument vector

// A small "MZ" image standing in for the setup executable.
std::vector<uint8_t> FakeStub(size_t size = 3000);

// A 7z archive whose one stored block of `packed` bytes declares `unpacked`
// bytes: the block of the file "big.bin", or, with `encodedHeader`, the
// block the header itself is packed in.
std::string ArchiveDeclaring(uint64_t unpacked, bool encodedHeader, size_t packed = 256);

// The process's peak private bytes so far.
uint64_t PeakPrivateBytes();

}  // namespace tavrix::test
