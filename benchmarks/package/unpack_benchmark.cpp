// package_unpack_benchmark <setup.exe> <program folder> <road> [threads]:
// one unpack run on the chosen road (decoder threads: as the machine allows,
// or the number given); prints its wall time, the process's peak memory and
// the engine's block plan as "key=value" lines for run_benchmark.py.
// Roads:
//   buffer       UnpackSetupPackage, the payload read into memory
//   file         UnpackSetupPackage, decoded straight from the setup file
//   today        unpack straight into the program folder, replaced files
//                moved into <folder>\InstallerBackup, those backups
//                discarded after
//   transaction  the setup's install: InstallTransaction::Begin, unpack into
//                its staging folder, SwapIn, Commit, Finish
// On the last two the folder must exist: empty (a fresh install) or holding
// an earlier unpack (an upgrade). Their steps' times are printed too.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "base/log.h"
#include "base/no_follow.h"
#include "package/install_transaction.h"
#include "package/package_unpack.h"
#include "package/unpack_journal.h"

namespace {
// The engine's plan line: "7z: B solid blocks, N decoder threads."
int PrintPlan(const char* text) {
  unsigned blocks = 0;
  int threads = 0;
  if (std::sscanf(text, "7z: %u solid blocks, %d decoder threads.", &blocks, &threads) == 2)
    std::printf("blocks=%u\nthreads=%d\n", blocks, threads);
  return 0;
}

using Clock = std::chrono::steady_clock;

// Seconds since `start`, printed as "<step>_seconds=..."; `start` moves on.
void Step(const char* step, Clock::time_point* start) {
  const Clock::time_point now = Clock::now();
  std::printf("%s_seconds=%.3f\n", step, std::chrono::duration<double>(now - *start).count());
  *start = now;
}

HRESULT Today(const wchar_t* setup, const std::wstring& folder, const tavrix::UnpackOptions& base) {
  tavrix::UnpackJournal journal;
  journal.backupFolder = folder + L"\\InstallerBackup";
  tavrix::UnpackOptions options = base;
  options.journal = &journal;
  Clock::time_point start = Clock::now();
  const HRESULT result = tavrix::UnpackSetupPackage(setup, nullptr, folder.c_str(), true, true, options).status;
  Step("unpack", &start);
  if (result != S_OK) return result;
  std::printf("replaced=%zu\n", journal.replacedFiles.size());
  tavrix::DiscardUnpackBackups(journal);
  Step("discard", &start);
  return S_OK;
}

HRESULT Transaction(const wchar_t* setup, const std::wstring& folder, const tavrix::UnpackOptions& options) {
  tavrix::JournalHead head;
  head.keyName = "Bench";
  head.version = "1.0";
  head.fresh = ::GetFileAttributesW((folder + L"\\uninstall.exe").c_str()) == INVALID_FILE_ATTRIBUTES;
  Clock::time_point start = Clock::now();
  std::wstring why;
  // Held as the install holds it: no rename of the folder while the run works in it.
  tavrix::LevelOptions hold;
  hold.forChanges = false;
  hold.denyRename = true;
  const tavrix::unique_file program = tavrix::OpenFolderLevels(folder, hold).folder;
  std::unique_ptr<tavrix::InstallTransaction> run =
      program ? tavrix::InstallTransaction::Begin(program.get(), folder, head, &why) : nullptr;
  if (!run) {
    std::fprintf(stderr, "Begin: %ls\n", why.c_str());
    return E_FAIL;
  }
  Step("begin", &start);
  const HRESULT result =
      tavrix::UnpackSetupPackage(setup, nullptr, run->stagingFolder().c_str(), true, true, options).status;
  Step("unpack", &start);
  if (result != S_OK) {
    run->RollBack();
    return result;
  }
  if (!run->SwapIn(&why)) {
    std::fprintf(stderr, "SwapIn: %ls\n", why.c_str());
    run->RollBack();
    return E_FAIL;
  }
  std::printf("placed=%zu\n", run->state().placed.size());
  Step("swap", &start);
  if (!run->Commit()) {
    std::fprintf(stderr, "Commit: the record could not be written\n");
    return E_FAIL;
  }
  Step("commit", &start);
  run->Finish();
  Step("finish", &start);
  return S_OK;
}

// Whether the commit's volume flush does anything here (Wine may refuse
// it): one more, after the timed road, made the way the commit makes it.
void NoteVolumeFlush(const std::wstring& folder) {
  const std::wstring volume = L"\\\\.\\" + folder.substr(0, 2);
  HANDLE handle = ::CreateFileW(volume.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    std::printf("volume_flush=cannot open %ls (error %lu)\n", volume.c_str(), ::GetLastError());
  } else {
    const bool flushed = ::FlushFileBuffers(handle) != FALSE;
    std::printf("volume_flush=%s (error %lu)\n", flushed ? "done" : "failed", flushed ? 0ul : ::GetLastError());
    ::CloseHandle(handle);
  }
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring road = argc >= 4 ? argv[3] : L"";
  if ((argc != 4 && argc != 5) ||
      (road != L"buffer" && road != L"file" && road != L"today" && road != L"transaction")) {
    std::fprintf(stderr,
                 "usage: package_unpack_benchmark <setup.exe> <program folder> <buffer|file|today|transaction> "
                 "[threads]\n");
    return 2;
  }
  tavrix::UnpackOptions options;
  if (road == L"file") options.largePayloadLimit = 0;
  if (argc == 5) options.threads = _wtoi(argv[4]);
  tavrix::GetLog().SetObserver(&PrintPlan);
  const auto start = Clock::now();
  HRESULT result;
  if (road == L"today")
    result = Today(argv[1], argv[2], options);
  else if (road == L"transaction")
    result = Transaction(argv[1], argv[2], options);
  else
    result = tavrix::UnpackSetupPackage(argv[1], nullptr, argv[2], true, true, options).status;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (road == L"transaction" && result == S_OK) NoteVolumeFlush(argv[2]);
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  std::printf("result=%ld\nseconds=%.3f\npeak_working_set_mb=%.1f\npeak_private_mb=%.1f\n", static_cast<long>(result),
              seconds, counters.PeakWorkingSetSize / 1048576.0, counters.PeakPagefileUsage / 1048576.0);
  return result == S_OK ? 0 : 1;
}
