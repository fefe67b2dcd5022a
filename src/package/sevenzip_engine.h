// The in-process 7z engine: takes an argument vector as the 7-Zip console
// would ("x" with "-o"/"-p", "a" with "-mmt"/"-mx"/"-p") and runs the command
// synchronously on the caller's thread. It never waits for input: a password
// request is answered with an empty password (code 260) and existing files are
// replaced. Extraction uses the LZMA SDK decoder; compression our own writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "package/sevenzip_source.h"

namespace tavrix {

// Codes passed to ErrorHook.
enum ArchiveEngineCode : int {
  kEngineOtherError = 2,      // any other error (item or system error); the command goes on or ends
  kEngineNoMemory = 8,        // memory cannot be allocated; the command ends
  kEngineCommandLine = 255,   // the argument vector was rejected; the command ends
  kEnginePassword = 260,      // the archive asks for a password; an empty one is used
  kEngineDataError = 261,     // an item ends with a data (or CRC) error
  kEngineArchiveError = 262,  // at the end: the archive could not be opened or had errors
  kAdapterFileError = 263,    // raised by the adapter, never by the engine
};

// Exit codes of RunArchiveCommand, as the 7-Zip console's.
enum ArchiveExitCode : int {
  kExitOk = 0,
  kExitFatal = 2,
  kExitCommandLine = 7,
  kExitNoMemory = 8,
  kExitUserStopped = 255,  // the run was cancelled through its token
};

// Both hooks are called on the caller's thread, during the command; the
// context given to RunArchiveCommand is handed back unchanged.
using ArchiveErrorHook = void (*)(void* context, int code);
// value: percent done (1..100) when the total is known, else MiB done; high: 0.
using ArchivePercentHook = void (*)(void* context, uint32_t value, uint32_t high);

// argv entries are narrow texts in the ANSI code page; argv[0] is the program.
// One command runs at a time per process (callers serialise).
int RunArchiveCommand(int argc, const char* const* argv, void* context, ArchiveErrorHook errorHook,
                      ArchivePercentHook percentHook);
// RunArchiveCommand for extraction only: "a" is refused as a bad command
// line. The setup extracts through this one, so that a program that never
// compresses does not carry the 7z writer and the LZMA encoder.
int RunExtractCommand(int argc, const char* const* argv, void* context, ArchiveErrorHook errorHook,
                      ArchivePercentHook percentHook);

struct UnpackJournal;

// What a caller may add to an extraction.
struct ExtractControl {
  // Checked before each file; once set, nothing more is written and the
  // extraction ends with kExitUserStopped (no error hook is called).
  const std::atomic<bool>* cancel = nullptr;
  // Receives every file and folder the extraction creates or replaces.
  UnpackJournal* journal = nullptr;
  // Decoder threads; 0: min(cores, blocks, what memory allows).
  int threads = 0;
  // Largest block or header size believed; 0: 1 GiB or half the physical memory.
  uint64_t blockLimit = 0;
  // A password was given: encrypted items are still refused, with another message.
  bool hasPassword = false;
  // Receives the system error of the first file or folder the extraction
  // could not create, replace or write (left alone while none failed). Such
  // a run ends as one with item errors; once the disk is full
  // (ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL) nothing more is written.
  unsigned long* writeError = nullptr;
};

// Whether a system error says the disk has no room left.
bool IsDiskFullError(unsigned long error);

// Extracts the 7z archive at `source` into `outputFolder` (created when
// missing), as the "x" command does with a path. The hooks are called on
// the caller's thread.
int ExtractArchive(const ArchiveSource& source, const std::wstring& outputFolder, void* context,
                   ArchiveErrorHook errorHook, ArchivePercentHook percentHook, const ExtractControl& control = {});

}  // namespace tavrix
