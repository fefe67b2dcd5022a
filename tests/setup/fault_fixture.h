// The fault tables' fixture: the test-hook setup run to its end, ended at a
// crash point (as a kill would end it) or held at a pause point and killed
// from outside or let go; the program folder's files with digests of their
// bytes; the machine's records of pending installs; and a helper process
// that holds a file open or squats the lock names until it is let go.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flow_fixture.h"

namespace tavrix::test {

// Relative name → size and digest of the bytes; the sample program's own
// record of its starts is left out.
using Files = std::map<std::wstring, std::string>;
Files Tree(const std::wstring& root);
std::string Names(const Files& files);
// `under` with every file of `over` laid over it (an upgrade keeps the
// earlier files the new payload does not carry).
Files Merged(Files under, const Files& over);

// The program folders the product's pending-install records name
// ("Software\Tavrix\Tavrix\PendingInstalls\<run>" values "Folder", 32-bit view).
std::vector<std::wstring> PendingRecordFolders();
// True while "Software\Tavrix" is in either registry view; and its removal.
bool ProductKeyLeft();
void RemoveProductKeys();

// tests/support/holder.exe, started for the life of this object: "file"
// holds `target` open with no sharing, "locks" squats every one-run lock
// name of the product `target`. Ended (if still running) on destruction.
class Holder {
 public:
  Holder(const std::wstring& mode, const std::wstring& target);
  bool holding() const { return holding_; }
  // Lets go and waits for the holder to end.
  void Release();

 private:
  TempDir signals_;
  std::unique_ptr<ChildProcess> process_;
  bool holding_ = false;
};

class FaultTest : public FlowTest {
 protected:
  void SetUp() override;

  // Starts `setup /install /silent <arguments>`; with `crashAt` it ends
  // itself there; with `pauseAt` it waits there (in `pauses_`) for Go.
  unique_handle StartInstall(const std::wstring& setup, const std::wstring& arguments = L"",
                             const std::string& crashAt = "", const std::string& pauseAt = "");
  // The install run to its end (or its crash point); its exit code.
  DWORD Install(const std::wstring& setup, const std::string& crashAt = "", const std::wstring& arguments = L"");
  // The install killed from outside (TerminateProcess, 9) while it waits at `point`.
  DWORD InstallKilledAt(const std::wstring& setup, const std::string& point, const std::wstring& arguments = L"");
  // True once the run waits at the pause point `point`; false when it
  // ended without reaching it.
  bool Reached(const std::string& point, HANDLE process);
  // Lets a run go on from the pause point it waits at.
  void Go(const std::string& point);
  // Waits for the process to end; its exit code (~0 when it did not end).
  DWORD Finish(HANDLE process);

  // The entry's quiet uninstall: 0, and nothing of the product left.
  void QuietUninstall(const std::wstring& folder);
  // The product as a run of `setup` installs it whole (then removed again).
  Files Reference(const std::wstring& setup, std::wstring* folder);

  TempDir pauses_{L"faults-pause"};
};

}  // namespace tavrix::test
