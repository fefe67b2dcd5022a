// End-to-end runs of the real setup under Wine: a setup file packed from the
// sample product with the packaging tool, the setup started as its own
// process, and readers for what it leaves behind (the uninstall entry, the
// program folder, the desktop shortcut, the sample program's start records,
// the setup log). Web reports go to the local stand-in.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/handles.h"
#include "net/endpoints.h"
#include "stand_in_client.h"
#include "support/test_env.h"
#include "support/url_recorder.h"

namespace tavrix::test {

constexpr wchar_t kEntryName[] = L"Tavrix (x64)";

// Packs the sample product (64-bit) plus `extraFiles` (name → content) into
// `<folder>\TavrixSetup.exe` with the Windows packaging tool, on the stub of
// the given setup build (the test-hook build reads the stand-in's addresses),
// as product version `version`.
std::wstring PackSampleSetup(const TempDir& folder,
                             const std::vector<std::pair<std::wstring, std::string>>& extraFiles = {},
                             SetupBuild stub = SetupBuild::kTestHooks, const std::wstring& version = L"8.1.0.5");

// The setup's process environment: every web address on the stand-in
// (`mainBase` for the statistics service and the product site), trusting
// its authority.
void UseStandInForWebServices(const std::string& mainBase, const WebEndpoints& endpoints);

// Starts a program (quoted by the caller) and returns its process handle.
unique_handle StartProgram(const std::wstring& commandLine);

// A value of the product's uninstall entry (32-bit view), empty when missing.
std::wstring EntryValue(const std::wstring& name);
bool EntryExists();

// The sample program's start records (oldest first): each the argument list
// after the program path.
std::vector<std::vector<std::wstring>> LaunchRecords();
void ClearLaunchRecords();

// The setup log and its length now (to read what a run adds).
std::wstring SetupLogPath();
std::string SetupLogSince(size_t offset);
size_t SetupLogSize();
// True when `lines` appear in `log` in this order.
bool InOrder(const std::string& log, const std::vector<std::string>& lines);

// The debug file in Documents: test mode on with extra keys, or removed.
void WriteDebugConfig(const std::string& extraKeys);
void RemoveDebugConfig();

// Desktop shortcut files (.lnk) whose name starts with "Tavrix", and the
// target a shortcut file resolves to through the shell's link object.
std::vector<std::wstring> DesktopShortcuts();
std::wstring ShortcutTarget(const std::wstring& linkPath);

// Removes whatever an earlier run left: the entry, the program folders, the
// product's data folders, shortcuts.
void RemoveSampleInstallation();

// Waits for a message box of the process (a visible top-level dialog other
// than the setup dialog itself) and answers it with its first button; its
// window text is returned through `title` ("ERROR" for the system box of a
// failed unpack, empty for the skinned boxes). False when none came.
bool AnswerMessageBox(DWORD processId, DWORD timeoutMs, std::wstring* title = nullptr);

// The user's roaming application-data folder.
std::wstring AppDataFolder();

// A clean start for every flow test: web services on the stand-in, pages to
// the recorder, no earlier installation, debug file or start records; the
// log is read from where it ended before the test.
class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  StandInSession standIn_;
  ScopedUrlRecorder pages_;
  size_t logStart_ = 0;
};

}  // namespace tavrix::test
