// The 7z engine's "a" command: compression through our 7z writer, and
// RunArchiveCommand, which runs it or hands any other command to the
// extraction (RunExtractCommand).
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/text_convert.h"
#include "package/folder_listing.h"
#include "package/sevenzip_command.h"
#include "package/sevenzip_engine.h"
#include "portable/sevenzip_writer.h"

namespace tavrix {
namespace {

using sevenzip_command::Hooks;
using sevenzip_command::ParsedCommand;
using sevenzip_command::ToBackslashes;

// Gathers entries from paths[1] onward, then writes them to paths[0]; ParseCommand has made sure
// "a" comes with at least two paths. A source that cannot be listed ends the command before the
// archive is written.
int Compress(const Hooks& hooks, const ParsedCommand& command) {
  if (command.hasPassword) {
    WriteLog("7z: encrypted archives are not supported.\n");
    hooks.Error(kEngineOtherError);
    return kExitFatal;
  }
  std::vector<sevenzip::ArchiveEntry> entries;
  for (size_t i = 1; i < command.paths.size(); ++i) {
    std::wstring source = ToBackslashes(AnsiToWide(command.paths[i]));
    std::wstring prefix;  // name of the folder itself when it is added, not its content
    // "C:\out\app\*" adds only the content, so prefix stays empty. "C:\out\app" gives the prefix
    // "app", and its files are stored as "app/...".
    if (source.size() >= 2 && source.compare(source.size() - 2, 2, L"\\*") == 0) {
      source.resize(source.size() - 2);
    } else {
      while (source.size() > 1 && source.back() == L'\\') source.pop_back();
      const size_t slash = source.find_last_of(L'\\');
      prefix = slash == std::wstring::npos ? source : source.substr(slash + 1);
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Only a plain file is added here. A folder, a "\*" source or a path whose attributes cannot
    // be read goes on to ListFolder, and its error ends the command.
    if (!prefix.empty() && ::GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &data) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      sevenzip::ArchiveEntry entry;
      entry.name = std::u16string(prefix.begin(), prefix.end());
      entry.source = source;
      // A high part of 1 and a low part of 0 make 4294967296 bytes; without the cast the shift
      // would lose the high part.
      entry.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      entry.attrib = sevenzip::kAttribArchive;
      entries.push_back(std::move(entry));
      continue;
    }
    std::vector<sevenzip::ArchiveEntry> found;
    std::string error;
    if (!sevenzip::ListFolder(source, found, error)) {
      WriteLog("7z: %s.\n", error.c_str());
      hooks.Error(kEngineOtherError);
      return kExitFatal;
    }
    if (!prefix.empty()) {
      sevenzip::ArchiveEntry top;
      top.name = std::u16string(prefix.begin(), prefix.end());
      top.isDir = true;
      top.attrib = sevenzip::kAttribDirectory;
      // Copied, not moved: top.name is still needed to prefix the names below.
      entries.push_back(top);
      for (auto& e : found) e.name = top.name + u"/" + e.name;
    }
    for (auto& e : found) entries.push_back(std::move(e));
  }
  sevenzip::WriteOptions options;
  options.level = command.level;
  options.threads = command.threads;
  std::string error;
  uint32_t lastPercent = 0;
  const auto progress = [&](const sevenzip::WriteProgressInfo& info) {
    // 50 of 200 bytes gives 25. An empty total gives 0 instead of dividing by zero, and an
    // unchanged value is not reported again.
    const uint32_t percent = info.bytesTotal ? static_cast<uint32_t>(info.bytesDone * 100 / info.bytesTotal) : 0;
    if (percent != lastPercent) {
      lastPercent = percent;
      hooks.Percent(percent);
    }
  };
  const std::wstring archive = ToBackslashes(AnsiToWide(command.paths[0]));
  if (!sevenzip::WriteArchive(archive, std::move(entries), options, nullptr, error, progress)) {
    WriteLog("7z: %s.\n", error.c_str());
    // The error text alone tells the two failures apart: "memory" anywhere in it selects the
    // out-of-memory code.
    const bool memory = error.find("memory") != std::string::npos;
    hooks.Error(memory ? kEngineNoMemory : kEngineOtherError);
    return memory ? kExitNoMemory : kExitFatal;
  }
  return kExitOk;
}

}  // namespace

int RunArchiveCommand(int argc, const char* const* argv, void* context, ArchiveErrorHook errorHook,
                      ArchivePercentHook percentHook) {
  const Hooks hooks{context, errorHook, percentHook};
  return sevenzip_command::Guarded(hooks, [&] {
    ParsedCommand command;
    // The argc and argv tests come first because ParseCommand reads argv. Whatever is not a valid
    // "a" command, even an unparsable line, goes to RunExtractCommand, which parses it afresh and
    // reports kEngineCommandLine if it is bad.
    if (argc >= 1 && argv && sevenzip_command::ParseCommand(argc, argv, command) && command.command == "a") {
      return Compress(hooks, command);
    }
    return RunExtractCommand(argc, argv, context, errorHook, percentHook);
  });
}

}  // namespace tavrix
