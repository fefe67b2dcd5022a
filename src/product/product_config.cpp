/*
 * Answers what the rest of the program asks about the product: names, ids, web addresses,
 * uninstall reasons and colours. ProductConfigBase supplies neutral defaults and
 * TavrixProductConfig the concrete values, with addresses built from a ProductWebSettings it
 * holds. ProductConfigHolder keeps one shared configuration behind a mutex and creates the Tavrix
 * one on first use unless another was set before. The free functions at the end read through
 * Product() on each call and convert, split or normalise what they get, so a replaced
 * configuration shows in the next call.
 */
#include "product/product_config.h"

#include <cstdlib>
#include <mutex>

#include "base/paths.h"
#include "base/test_mode.h"
#include "base/text_convert.h"

namespace tavrix {

// ---- ProductConfigBase -------------------------------------------------

std::string ProductConfigBase::GetStoreDisplayName() const { return GetProductName(); }
std::string ProductConfigBase::GetUninstallKeyName() const { return {}; }
// The empty default makes GetFilesToRemoveW return an empty list, not a list with one empty name.
std::string ProductConfigBase::GetFilesToRemove() const { return {}; }
std::string ProductConfigBase::GetRelatedProductName() const { return {}; }
std::string ProductConfigBase::GetRelatedThankYouUrlDownloadMode() const { return {}; }
std::string ProductConfigBase::GetRelatedThankYouUrlDownloadMode64() const { return {}; }
std::string ProductConfigBase::GetRelatedThankYouUrl() const { return {}; }
std::string ProductConfigBase::GetRelatedThankYouUrl64() const { return {}; }
std::string ProductConfigBase::GetUninstallPageUrl() const { return {}; }
bool ProductConfigBase::IsWideUninstallLayout() const { return false; }
std::vector<UninstallReason> ProductConfigBase::GetUninstallReasons() const { return {}; }

// The twelve values are matched by position, so their order must not change.
ButtonColors ProductConfigBase::GetButtonColors() const {
  return {{0x048FF1, 0xFFFFFF, 0xFFFFFF, 0xD7D7D7,  //
           0x048FF1, 0x048FF1, 0x048FF1, 0x048FF1,  //
           0xC7EDFF, 0x048FF1, 0x048FF1, 0xD700D7}};
}

PageColors ProductConfigBase::GetPageColors() const { return {{0xE58C19, 0xBFBFBF, 0x373737, 0x373737}}; }

// ---- deployment settings -------------------------------------------------

ProductWebSettings ProductWebSettings::FromEnvironment() {
  ProductWebSettings s;
  // Compiled-in addresses; the test-hook build lets the environment replace them.
  s.webDomain = TestHookOr(TestHook::kWebDomain, "tavrix.com");
  // The domain has to be settled first: this address and the statistics address below are built
  // from it, so a replaced domain carries over to both unless they are replaced themselves. The
  // brand site does not depend on it.
  s.siteUrl = TestHookOr(TestHook::kSiteUrl, "https://www." + s.webDomain);
  s.statsApiUrl = TestHookOr(TestHook::kStatsApiUrl, "https://app-api-c1." + s.webDomain + "/api/common_json_post/");
  s.brandSiteUrl = TestHookOr(TestHook::kBrandSiteUrl, "https://www.norvane.com");
  return s;
}

// ---- TavrixProductConfig -------------------------------------------------

TavrixProductConfig::TavrixProductConfig() : web_(ProductWebSettings::FromEnvironment()) {}
// Takes finished settings as they are and does not consult the environment.
TavrixProductConfig::TavrixProductConfig(ProductWebSettings web) : web_(std::move(web)) {}

std::string TavrixProductConfig::GetCompanyName() const { return "Tavrix"; }
std::string TavrixProductConfig::GetProductName() const { return "Tavrix"; }
std::string TavrixProductConfig::GetProductNameEx() const { return GetProductName(); }
std::string TavrixProductConfig::GetInstallFolderName() const { return "Tavrix"; }
std::string TavrixProductConfig::GetDataFolderName() const { return "Tavrix"; }
std::string TavrixProductConfig::GetProductId() const { return "1063"; }
std::string TavrixProductConfig::GetProductId64() const { return "1063"; }
std::string TavrixProductConfig::GetMainExeName() const { return "Tavrix.exe"; }
std::string TavrixProductConfig::GetMainExeName64() const { return "Tavrix64.exe"; }
int32_t TavrixProductConfig::GetArchitectureMode() const { return 16; }
// 255 passes through NormalizeOsMask unchanged; it is handled there before the bits are masked.
int32_t TavrixProductConfig::GetSupportedOsMask() const { return 255; }

std::string TavrixProductConfig::GetProcessList() const {
  return "Tavrix.exe,Tavrix64.exe,SoundPullProcess.exe,SoundPullService.exe,TavrixReport.exe,"
         "FileWork.exe,TavrixUpdate.exe,SecureFetcher.exe,WebPaneSecure.exe,WebPane.exe";
}

std::string TavrixProductConfig::GetProductKey() const { return "tavrix"; }
std::string TavrixProductConfig::GetWebDomain() const { return web_.webDomain; }
std::string TavrixProductConfig::GetStatsApiUrl() const { return web_.statsApiUrl; }
std::string TavrixProductConfig::GetWebSiteName() const { return web_.webDomain; }
// The address ends in "v=" without a value, so text appended directly to it becomes that
// parameter's value.
std::string TavrixProductConfig::GetPrivacyPolicyUrl() const {
  return web_.siteUrl + "/privacy-policy?s=downloader&v=";
}
std::string TavrixProductConfig::GetTermsOfUseUrl() const { return web_.siteUrl + "/terms-of-use?s=downloader&v="; }
std::string TavrixProductConfig::GetHomePageUrl() const {
  return web_.siteUrl + "?soft=downloader_client&ad=downloader_client&v=";
}
std::string TavrixProductConfig::GetPublisherName() const { return web_.webDomain; }
std::string TavrixProductConfig::GetThankYouUrlDownloadMode() const {
  return web_.siteUrl + "/thanks-for-installing-tavrix?soft=tavrix_client&ad=tavrix_client_thankyou&downloadmode=1&v=";
}
std::string TavrixProductConfig::GetThankYouUrlDownloadMode64() const { return GetThankYouUrlDownloadMode(); }
std::string TavrixProductConfig::GetThankYouUrl() const {
  return web_.siteUrl + "/thanks-for-installing-tavrix?soft=tavrix_client&ad=tavrix_client_thankyou&v=";
}
std::string TavrixProductConfig::GetThankYouUrl64() const { return GetThankYouUrl(); }
// Forwards like the 64 variants do, so a change to GetThankYouUrl reaches the silent addresses as
// well.
std::string TavrixProductConfig::GetSilentThankYouUrl() const { return GetThankYouUrl(); }
std::string TavrixProductConfig::GetSilentThankYouUrl64() const { return GetThankYouUrl64(); }

std::vector<UninstallReason> TavrixProductConfig::GetUninstallReasons() const {
  struct Row {
    int32_t flags, reason, followUp, button;
  };
  // The columns follow Row: flags, reason, followUp, button. The last three are text ids; a
  // followUp of -1 lies outside the table range, and GetText would answer "UnKnow" for it, so it
  // must be tested before a lookup. The row order is the order of the returned list.
  static const Row kRows[] = {{6, 63, 71, 57}, {1, 64, -1, 57}, {3, 65, 73, 57}, {0, 66, -1, 57},
                              {3, 67, 74, 57}, {1, 68, -1, 57}, {1, 62, -1, 57}};
  std::vector<UninstallReason> reasons;
  for (const Row& row : kRows) {
    UninstallReason r;
    r.flags = row.flags;
    r.reasonTextId = row.reason;
    r.followUpTextId = row.followUp;
    r.buttonTextId = row.button;
    // Filled in here and not in the static table, because the table is shared by all instances
    // while the address belongs to this one.
    r.buttonUrl = web_.brandSiteUrl;
    reasons.push_back(r);
  }
  return reasons;
}

std::vector<RecommendedProduct> TavrixProductConfig::GetRecommendedProducts() const {
  return {{L"Halvorix", L"", 84, 132}, {L"Tessaleen", L"", 85, 132}, {L"Brightmesh", L"", 86, 132}};
}

// Differs from the base palette only in the fifth value, 0xC7EDFF in place of 0x048FF1.
ButtonColors TavrixProductConfig::GetButtonColors() const {
  return {{0x048FF1, 0xFFFFFF, 0xFFFFFF, 0xD7D7D7,  //
           0xC7EDFF, 0x048FF1, 0x048FF1, 0x048FF1,  //
           0xC7EDFF, 0x048FF1, 0x048FF1, 0xD700D7}};
}

// ---- holder and accessors -------------------------------------------------

namespace {

std::mutex& HolderLock() {
  static std::mutex lock;
  return lock;
}

// Returns a reference to the slot itself, so callers must hold HolderLock for as long as they use
// it.
std::shared_ptr<IProductConfig>& HeldConfig() {
  static std::shared_ptr<IProductConfig> config;
  return config;
}

}  // namespace

// Hands out a shared owner, so the caller's object survives a later Set. Creation happens under
// the lock, which gives simultaneous first callers the same instance.
std::shared_ptr<IProductConfig> ProductConfigHolder::Get() {
  std::lock_guard<std::mutex> guard(HolderLock());
  auto& config = HeldConfig();
  if (!config) config = std::make_shared<TavrixProductConfig>();
  return config;
}

// Passing null empties the slot, and the next Get creates the Tavrix configuration again. The old
// object may be destroyed while the lock is held, so its destructor must not call back into the
// holder.
void ProductConfigHolder::Set(std::shared_ptr<IProductConfig> config) {
  std::lock_guard<std::mutex> guard(HolderLock());
  HeldConfig() = std::move(config);
}

const IProductConfig& Product() {
  // The holder keeps the object alive until it is replaced; the start-up
  // thread creates it before any other thread exists.
  return *ProductConfigHolder::Get();
}

// Joins "Tavrix" and "Tavrix" to "Tavrix\Tavrix"; an empty company gives the folder alone, without
// a leading backslash.
std::string DataFolderPiece(const std::string& company, const std::string& dataFolder) {
  return company.empty() ? dataFolder : company + "\\" + dataFolder;
}

// Keeps the low seven bits, except that 255 stays whole: 0xC1 becomes 0x41 and 0x80 becomes 0.
// Without the first test 255 would shrink to 127.
int NormalizeOsMask(int value) {
  if (value == 255) return 255;
  if (value & 0x40) return (value & 0x3F) | 0x40;
  return value & 0x3F;
}

// An empty list gives no names. Empty pieces between commas are kept, but a trailing comma adds
// none: "a,,b" gives "a", "" and "b", while "a," gives just "a".
std::vector<std::wstring> SplitList(const std::wstring& list) {
  std::vector<std::wstring> names;
  size_t start = 0;
  while (start < list.size()) {
    size_t comma = list.find(L',', start);
    if (comma == std::wstring::npos) comma = list.size();
    names.push_back(list.substr(start, comma - start));
    // For the last name comma equals the list's size, so start moves past the end and the loop
    // stops.
    start = comma + 1;
  }
  return names;
}

std::string GetDataFolderPiece() { return DataFolderPiece(Product().GetCompanyName(), Product().GetDataFolderName()); }
std::wstring GetDataFolderPieceW() { return AnsiToWide(GetDataFolderPiece()); }
std::wstring GetCompanyNameW() { return AnsiToWide(Product().GetCompanyName()); }
std::wstring GetProductNameW() { return AnsiToWide(Product().GetProductName()); }
std::wstring GetInstallFolderNameW() { return AnsiToWide(Product().GetInstallFolderName()); }
std::wstring GetDataFolderNameW() { return AnsiToWide(Product().GetDataFolderName()); }
std::wstring GetStoreDisplayNameW() { return AnsiToWide(Product().GetStoreDisplayName()); }
std::wstring GetMainExeNameW() { return AnsiToWide(Product().GetMainExeName()); }
std::wstring GetMainExeName64W() { return AnsiToWide(Product().GetMainExeName64()); }
std::wstring GetWebSiteNameW() { return AnsiToWide(Product().GetWebSiteName()); }
std::vector<std::wstring> GetProcessListW() { return SplitList(AnsiToWide(Product().GetProcessList())); }
std::vector<std::wstring> GetFilesToRemoveW() { return SplitList(AnsiToWide(Product().GetFilesToRemove())); }

int CheckArchitectureMode() {
  int mode = Product().GetArchitectureMode();
  // Mode 16, which TavrixProductConfig reports, gives 1; a mode other than 16 or 17 gives 0.
  return mode == 17 ? 2 : mode == 16 ? 1 : 0;
}

int GetSupportedOsMaskValue() { return NormalizeOsMask(Product().GetSupportedOsMask()); }

std::string GetThankYouUrlPair(bool first) {
  return first ? Product().GetThankYouUrlDownloadMode() : Product().GetThankYouUrl();
}
std::string GetThankYouUrl64Pair(bool first) {
  return first ? Product().GetThankYouUrlDownloadMode64() : Product().GetThankYouUrl64();
}
// The base defaults behind both choices are empty strings, so callers must expect an empty
// address.
std::string GetRelatedThankYouUrlPair(bool first) {
  return first ? Product().GetRelatedThankYouUrlDownloadMode() : Product().GetRelatedThankYouUrl();
}
std::string GetRelatedThankYouUrl64Pair(bool first) {
  return first ? Product().GetRelatedThankYouUrlDownloadMode64() : Product().GetRelatedThankYouUrl64();
}

}  // namespace tavrix
