// The in-process 7z engine: takes an argument vector as the 7-Zip console
// would ("x" with "-o"/"-p", "a" with "-mmt"/"-mx"/"-p") and runs the command
// synchronously on the caller's thread. It never waits for input: a password
// request is answered with an empty password (code 260) and existing files are
// replaced. Extraction uses the LZMA SDK decoder; compression our own writer.
#pragma once

#include <cstdint>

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

}  // namespace tavrix
