// `tavrix-pack verify` over whole setup files: the header offset, tag and
// fields, the regions, the signature layouts, the uninstaller's MD5, the
// payload's 7z header and a full decode of it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "setup_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The checker reads a file, as verify does: one per process, rewritten,
  // removed when the run ends.
  static const struct Scratch {
    std::string path = "/tmp/tavrix-fuzz-verify-" + std::to_string(getpid()) + ".exe";
    ~Scratch() { unlink(path.c_str()); }
  } scratch;
  const std::string& path = scratch.path;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return 0;
  tavrix::pack::SetupFileReport report;
  tavrix::pack::CheckSetupFile(path, true, report);
  return 0;
}
