// The compiled-in facts of the product being installed, behind one interface
// of forty operations whose slot order is part of the design. The rest of the
// program never holds a literal product fact.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrix {

// One entry of the uninstall survey list.
struct UninstallReason {
  int32_t flags = 0;
  int32_t reasonTextId = -1;
  int32_t followUpTextId = -1;  // −1 = none
  int32_t buttonTextId = -1;    // −1 = none
  std::string buttonUrl;
  int32_t last = -1;
};

struct RecommendedProduct {
  std::wstring name;
  std::wstring link;
  int32_t descriptionTextId = -1;
  int32_t pictureId = -1;
};

// Twelve 0x00BBGGRR colours, three groups of four, in the order the main
// action button's three four-colour setters take them.
struct ButtonColors {
  uint32_t colors[12];
};

struct PageColors {
  uint32_t colors[4];
};

class IProductConfig {
 public:
  virtual ~IProductConfig() = default;
  virtual std::string GetCompanyName() const = 0;                              // 0
  virtual std::string GetProductName() const = 0;                              // 1
  virtual std::string GetProductNameEx() const = 0;                            // 2
  virtual std::string GetInstallFolderName() const = 0;                        // 3
  virtual std::string GetDataFolderName() const = 0;                           // 4
  virtual std::string GetStoreDisplayName() const = 0;                         // 5
  virtual std::string GetProductId() const = 0;                                // 6
  virtual std::string GetProductId64() const = 0;                              // 7
  virtual std::string GetUninstallKeyName() const = 0;                         // 8
  virtual std::string GetMainExeName() const = 0;                              // 9
  virtual std::string GetMainExeName64() const = 0;                            // 10
  virtual int32_t GetArchitectureMode() const = 0;                             // 11
  virtual int32_t GetSupportedOsMask() const = 0;                              // 12
  virtual std::string GetProcessList() const = 0;                              // 13
  virtual std::string GetFilesToRemove() const = 0;                            // 14
  virtual std::string GetProductKey() const = 0;                               // 15
  virtual std::string GetWebDomain() const = 0;                                // 16
  virtual std::string GetStatsApiUrl() const = 0;                              // 17
  virtual std::string GetWebSiteName() const = 0;                              // 18
  virtual std::string GetPrivacyPolicyUrl() const = 0;                         // 19
  virtual std::string GetTermsOfUseUrl() const = 0;                            // 20
  virtual std::string GetHomePageUrl() const = 0;                              // 21
  virtual std::string GetPublisherName() const = 0;                            // 22
  virtual std::string GetRelatedProductName() const = 0;                       // 23
  virtual std::string GetThankYouUrlDownloadMode() const = 0;                  // 24
  virtual std::string GetThankYouUrlDownloadMode64() const = 0;                // 25
  virtual std::string GetRelatedThankYouUrlDownloadMode() const = 0;           // 26
  virtual std::string GetRelatedThankYouUrlDownloadMode64() const = 0;         // 27
  virtual std::string GetThankYouUrl() const = 0;                              // 28
  virtual std::string GetThankYouUrl64() const = 0;                            // 29
  virtual std::string GetSilentThankYouUrl() const = 0;                        // 30
  virtual std::string GetSilentThankYouUrl64() const = 0;                      // 31
  virtual std::string GetRelatedThankYouUrl() const = 0;                       // 32
  virtual std::string GetRelatedThankYouUrl64() const = 0;                     // 33
  virtual std::string GetUninstallPageUrl() const = 0;                         // 34
  virtual bool IsWideUninstallLayout() const = 0;                              // 35
  virtual std::vector<UninstallReason> GetUninstallReasons() const = 0;        // 36
  virtual std::vector<RecommendedProduct> GetRecommendedProducts() const = 0;  // 37
  virtual ButtonColors GetButtonColors() const = 0;                            // 38
  virtual PageColors GetPageColors() const = 0;                                // 39
};

// Values most products share.
class ProductConfigBase : public IProductConfig {
 public:
  std::string GetStoreDisplayName() const override;
  std::string GetUninstallKeyName() const override;
  std::string GetFilesToRemove() const override;
  std::string GetRelatedProductName() const override;
  std::string GetRelatedThankYouUrlDownloadMode() const override;
  std::string GetRelatedThankYouUrlDownloadMode64() const override;
  std::string GetRelatedThankYouUrl() const override;
  std::string GetRelatedThankYouUrl64() const override;
  std::string GetUninstallPageUrl() const override;
  bool IsWideUninstallLayout() const override;
  std::vector<UninstallReason> GetUninstallReasons() const override;
  ButtonColors GetButtonColors() const override;
  PageColors GetPageColors() const override;
};

// Deployment addresses of the product's web services. Production values by
// default; each can be overridden at run time through an environment variable
// (see README) so tests and the demo talk to a local server.
struct ProductWebSettings {
  std::string webDomain;     // TAVRIX_WEB_DOMAIN
  std::string siteUrl;       // TAVRIX_SITE_URL: https address of the product web site
  std::string statsApiUrl;   // TAVRIX_STATS_API_URL: the JSON post endpoint
  std::string brandSiteUrl;  // TAVRIX_BRAND_SITE_URL: the maker's brand site
  static ProductWebSettings FromEnvironment();
};

class TavrixProductConfig : public ProductConfigBase {
 public:
  TavrixProductConfig();
  explicit TavrixProductConfig(ProductWebSettings web);

  std::string GetCompanyName() const override;
  std::string GetProductName() const override;
  std::string GetProductNameEx() const override;
  std::string GetInstallFolderName() const override;
  std::string GetDataFolderName() const override;
  std::string GetProductId() const override;
  std::string GetProductId64() const override;
  std::string GetMainExeName() const override;
  std::string GetMainExeName64() const override;
  int32_t GetArchitectureMode() const override;
  int32_t GetSupportedOsMask() const override;
  std::string GetProcessList() const override;
  std::string GetProductKey() const override;
  std::string GetWebDomain() const override;
  std::string GetStatsApiUrl() const override;
  std::string GetWebSiteName() const override;
  std::string GetPrivacyPolicyUrl() const override;
  std::string GetTermsOfUseUrl() const override;
  std::string GetHomePageUrl() const override;
  std::string GetPublisherName() const override;
  std::string GetThankYouUrlDownloadMode() const override;
  std::string GetThankYouUrlDownloadMode64() const override;
  std::string GetThankYouUrl() const override;
  std::string GetThankYouUrl64() const override;
  std::string GetSilentThankYouUrl() const override;
  std::string GetSilentThankYouUrl64() const override;
  std::vector<UninstallReason> GetUninstallReasons() const override;
  std::vector<RecommendedProduct> GetRecommendedProducts() const override;
  ButtonColors GetButtonColors() const override;

  const ProductWebSettings& web() const { return web_; }

 private:
  ProductWebSettings web_;
};

// The one process-wide configuration, created on first use.
class ProductConfigHolder {
 public:
  static std::shared_ptr<IProductConfig> Get();
  // Replaces the held configuration (another product's build, or a test).
  static void Set(std::shared_ptr<IProductConfig> config);
};

const IProductConfig& Product();

// Accessors over the held configuration.
std::string GetDataFolderPiece();  // "<company>\<data folder>" or "<data folder>"
std::wstring GetDataFolderPieceW();
std::wstring GetCompanyNameW();
std::wstring GetProductNameW();
std::wstring GetInstallFolderNameW();
std::wstring GetDataFolderNameW();
std::wstring GetStoreDisplayNameW();
std::wstring GetMainExeNameW();
std::wstring GetMainExeName64W();
std::wstring GetWebSiteNameW();
std::vector<std::wstring> GetProcessListW();
std::vector<std::wstring> GetFilesToRemoveW();
// 2 for architecture mode 17, 1 for 16, else 0; only 2 adds " (x64)".
int CheckArchitectureMode();
int GetSupportedOsMaskValue();
// Paired URL accessors: the first of each pair when `first` is true.
std::string GetThankYouUrlPair(bool first);           // (24, 28)
std::string GetThankYouUrl64Pair(bool first);         // (25, 29)
std::string GetRelatedThankYouUrlPair(bool first);    // (26, 32)
std::string GetRelatedThankYouUrl64Pair(bool first);  // (27, 33)

// Pure helpers behind the accessors.
int NormalizeOsMask(int value);
std::vector<std::wstring> SplitList(const std::wstring& list);
std::string DataFolderPiece(const std::string& company, const std::string& dataFolder);

}  // namespace tavrix
