// Writes archives of the fixture tree with our engine's "a" command and our
// writer's options, for check_with_7zz.sh to test with the real 7-Zip.
// usage: package_fixture_writer <fixtures dir (Windows path)>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text_convert.h"
#include "package/folder_listing.h"
#include "package/sevenzip_engine.h"
#include "portable/sevenzip_writer.h"

namespace {
int g_errors = 0;
void OnError(void*, int code) {
  std::fprintf(stderr, "engine error %d\n", code);
  ++g_errors;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::wstring dir = argv[1];
  const std::wstring tree = dir + L"\\tree";
  const std::wstring ours = dir + L"\\ours";
  ::CreateDirectoryW(ours.c_str(), nullptr);
  const std::string tree8 = tavrix::WideToAnsi(tree);
  // Through the command line, as the adapter's compression runs it.
  for (const char* level : {"-mx0", "-mx1", "-mx5", "-mx9"}) {
    const std::string archive = tavrix::WideToAnsi(ours) + "\\level" + std::string(level + 3) + ".7z";
    std::vector<const char*> args = {"7z", "-mmt4", level, "a", archive.c_str(), nullptr};
    const std::string source = tree8 + "/*";
    args[5] = source.c_str();
    if (tavrix::RunArchiveCommand(6, args.data(), nullptr, OnError, nullptr) != 0) return 1;
  }
  // Small solid blocks (many folders, executables in their own) and one thread.
  std::vector<tavrix::sevenzip::ArchiveEntry> entries;
  std::string error;
  if (!tavrix::sevenzip::ListFolder(tree, entries, error)) return 1;
  tavrix::sevenzip::WriteOptions options;
  options.solidBlockSize = 64 * 1024;
  options.threads = 1;
  if (!tavrix::sevenzip::WriteArchive(ours + L"\\blocks.7z", entries, options, nullptr, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  options.branchFilter = false;
  if (!tavrix::sevenzip::WriteArchive(ours + L"\\nofilter.7z", entries, options, nullptr, error)) return 1;
  return g_errors ? 1 : 0;
}
