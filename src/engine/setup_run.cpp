#include "engine/setup_run.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/log.h"
#include "base/path_join.h"
#include "base/text_convert.h"
#include "engine/install_recovery.h"
#include "net/endpoints.h"
#include "package/package_unpack.h"
#include "system/uninstall_entry.h"

namespace tavrix {
namespace {

// The reports of a run end at the latest this long after the dialog closes
// (with the process's own end, within 5 s of the run's work); a transfer
// started then may last no longer, and the dialog ends at the deadline
// whatever a report is still waiting for.
constexpr uint32_t kReportBudgetMs = 4000;
constexpr uint32_t kReportDeadlineGraceMs = 300;

}  // namespace

SetupRun::SetupRun(SetupOptions options) : options_(std::move(options)) {}

void SetupRun::OpenPackage() {
  setupFilePath_ = options_.filePath();
  if (!installMode()) {
    const std::wstring copy = headerCopyPath_.empty() ? setupFilePath_ + L".bin" : headerCopyPath_;
    if (SUCCEEDED(ReadHeaderCopy(copy.c_str(), &header_))) return;
    header_ = PackageHeader();
    RegisteredProduct product;
    if (FindEntryOfFolder(ParentFolderOf(setupFilePath_), &product)) {
      const size_t length = std::min(product.productName.size(), sizeof header_.productName - 1);
      std::memcpy(header_.productName, product.productName.data(), length);
      header_.is64Bit = product.is64Bit ? 1 : 0;
      WriteLog("No header copy (%s): the product is the entry %s, which names the uninstaller's folder",
               WideToOem(copy).c_str(), product.keyName.c_str());
    } else {
      WriteLog("No header copy (%s) and no entry names the uninstaller's folder", WideToOem(copy).c_str());
    }
    return;
  }
  if (OpenSetupFileToInstall(setupFilePath_.c_str(), setupFile_)) {
    ReadPackageHeader(setupFile_, &header_);
    services_.unpack = FlowServices::HeldFileUnpacker(setupFile_);
    return;
  }
  // Nothing is unpacked from a file that was not opened and held.
  WriteLog("Setup file not held (error %d): %s", setupFile_.lastError(), WideToOem(setupFilePath_).c_str());
  services_.unpack = [](const std::wstring&, const std::wstring&, const UnpackCallback&, const UnpackOptions&) {
    return UnpackOutcome{-1, kUnpackOpenFileError, "OpenFileError"};
  };
}

void SetupRun::RunStartChecks() {
  // An install of this product that ended before it could finish (killed,
  // the power cut) is taken back or finished before anything reads its folder.
  if (installMode() && recoverAtStart_) RecoverInterruptedInstall(std::wstring());
  OpenPackage();
}

PackageHeader SetupRun::PeekHeader() const {
  PackageHeader header;
  if (FAILED(ReadPackageHeader(options_.filePath().c_str(), &header))) header = PackageHeader();
  return header;
}

unsigned SetupRun::ArmReportDeadline() {
  reportDeadline_.Arm(kReportBudgetMs);
  TransferLimits limits = CurrentTransferLimits();
  limits.maxTotalSeconds = std::min<long>(limits.maxTotalSeconds, kReportBudgetMs / 1000);
  SetTransferLimits(limits);
  return kReportBudgetMs + kReportDeadlineGraceMs;
}

}  // namespace tavrix
