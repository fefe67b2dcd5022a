// A separate process that holds something for a test until told to let go,
// so that the sharing rules between processes apply as they would to a virus
// scanner, the running product or a standard user's program:
//   holder <signals> file <path>      keeps the file open with no sharing;
//   holder <signals> locks <product>  makes every one-run lock name of the
//                                     product the way a standard process
//                                     would squat it.
// Once it holds, it writes "<signals>\ready"; it lets go and ends when
// "<signals>\release" appears (or when it is ended). Exit 0, or 2 when the
// arguments are wrong and 3 when it could not take hold.
#include <windows.h>

#include <string>
#include <vector>

#include "base/handles.h"
#include "entry/single_run.h"
#include "support/test_env.h"

namespace {

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace tavrix;
  if (argc != 4) return 2;
  const std::wstring signals = argv[1], mode = argv[2], target = argv[3];
  unique_file file;
  std::vector<unique_handle> locks;
  if (mode == L"file") {
    file.reset(::CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 3;
  } else if (mode == L"locks") {
    for (int index = 0; index < kSingleRunLockNames; ++index) {
      locks.push_back(test::MakeSquattingMutex(SingleRunLockName(target, index)));
      if (!locks.back()) return 3;
    }
  } else {
    return 2;
  }
  unique_file ready(::CreateFileW((signals + L"\\ready").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!ready) return 3;
  ready.reset();
  while (!Exists(signals + L"\\release")) ::Sleep(50);
  return 0;
}
