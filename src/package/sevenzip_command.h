// What the 7z engine's two halves share (sevenzip_engine.cpp extracts,
// sevenzip_compress.cpp compresses): the parsed argument vector, the
// caller's hooks and the guard that keeps exceptions inside the engine.
// Compression lives in a file of its own so that a program which only
// extracts (the setup) links neither it nor the 7z writer and the LZMA
// encoder behind it.
#pragma once

#include <new>
#include <string>
#include <vector>

#include "package/sevenzip_engine.h"

namespace tavrix::sevenzip_command {

// Reports to the caller's hooks; both do nothing when absent.
struct Hooks {
  void* context;
  ArchiveErrorHook error;
  ArchivePercentHook percent;
  void Error(int code) const {
    if (error) error(context, code);
  }
  void Percent(uint32_t value) const {
    if (percent && value) percent(context, value, 0);
  }
};

struct ParsedCommand {
  std::string command;
  std::vector<std::string> paths;  // archive, then sources
  std::string outputFolder;
  bool hasPassword = false;
  std::string password;
  int threads = 1;
  int level = 5;
};

// Parses as the 7-Zip console does: the first free argument is the command,
// then the archive, then (for "a") the sources; "--" ends the switches.
bool ParseCommand(int argc, const char* const* argv, ParsedCommand& out);

// Forward slashes turned into backslashes.
std::wstring ToBackslashes(std::wstring path);

// Runs `body`; nothing thrown leaves the engine: it becomes the error road.
template <typename Body>
int Guarded(const Hooks& hooks, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    hooks.Error(kEngineNoMemory);
    return kExitNoMemory;
  } catch (...) {
    hooks.Error(kEngineOtherError);
    return kExitFatal;
  }
}

}  // namespace tavrix::sevenzip_command
