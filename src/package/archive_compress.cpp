// The compressing half of the archive adapter, in a file of its own: a
// program that only extracts (the setup) does not link it, nor the 7z
// writer and the LZMA encoder it reaches through RunArchiveCommand.
#include <string>
#include <vector>

#include "base/log.h"
#include "package/archive_arguments.h"
#include "package/archive_operator.h"
#include "package/sevenzip_engine.h"

namespace tavrix {

using namespace archive_arguments;

bool C7ZOperator::CompressFolder(const char* sourceFolder, const char* archive, const char* password) {
  ArchiveCommandRunner runner(this);
  return runner.Compress(sourceFolder, archive, password);
}

bool ArchiveCommandRunner::Compress(const char* sourceFolder, const char* archive, const char* password) {
  if (Missing(sourceFolder)) return false;
  std::vector<std::string> args;
  args.push_back(Entry("%s", env_.modulePath()));
  if (!Missing(password)) {
    args.push_back("a");
    args.push_back(Entry("%s", archive ? archive : ""));
    args.push_back(Entry("%s/*", sourceFolder));
    args.push_back(Entry("-p%s", password));
  } else {
    args.push_back("-mmt4");
    args.push_back("a");
    args.push_back(Entry("%s", archive ? archive : ""));
    args.push_back(Entry("%s/*", sourceFolder));
  }
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  WriteLog("begin run alonemain!");
  const int code = RunArchiveCommand(static_cast<int>(argv.size()), argv.data(), sink_, ErrorHook, PercentHook);
  WriteLog("end run alonemain!");
  return code == kExitOk;
}

}  // namespace tavrix
