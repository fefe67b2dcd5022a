/*
 * Pins the values that the product configuration hands out, and the helpers that turn them into
 * lists, folder pieces and masks. The value tests build TavrixProductConfig directly from fixed
 * web settings. One test swaps the held configuration through ProductConfigHolder, checks the free
 * accessor functions against it and puts the original back. The last one changes environment
 * variables. Both of these touch state shared with other tests in the process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "product/product_config.h"

namespace tavrix {
namespace {

const ProductWebSettings kWeb{"tavrix.example", "https://www.tavrix.example",
                              "https://app-api-c1.tavrix.example/api/common_json_post/", "https://brand.example"};

TEST(ProductConfig, ValuesOfThisProduct) {
  TavrixProductConfig c(kWeb);
  struct Row {
    const char* what;
    std::string actual, expected;
  };
  // Several rows compare one getter with another, so they state that two variants agree; the
  // values themselves are pinned by the rows for the plain and the download-mode thank-you page.
  // Joining the two related addresses and expecting nothing shows that both are empty.
  const Row rows[] = {
      {"company", c.GetCompanyName(), "Tavrix"},
      {"product", c.GetProductName(), "Tavrix"},
      {"product ex", c.GetProductNameEx(), "Tavrix"},
      {"install folder", c.GetInstallFolderName(), "Tavrix"},
      {"data folder", c.GetDataFolderName(), "Tavrix"},
      {"store name", c.GetStoreDisplayName(), "Tavrix"},
      {"id", c.GetProductId(), "1063"},
      {"id64", c.GetProductId64(), "1063"},
      {"uninstall key", c.GetUninstallKeyName(), ""},
      {"exe", c.GetMainExeName(), "Tavrix.exe"},
      {"exe64", c.GetMainExeName64(), "Tavrix64.exe"},
      {"files to remove", c.GetFilesToRemove(), ""},
      {"key", c.GetProductKey(), "tavrix"},
      {"domain", c.GetWebDomain(), "tavrix.example"},
      {"stats", c.GetStatsApiUrl(), "https://app-api-c1.tavrix.example/api/common_json_post/"},
      {"site name", c.GetWebSiteName(), "tavrix.example"},
      {"privacy", c.GetPrivacyPolicyUrl(), "https://www.tavrix.example/privacy-policy?s=downloader&v="},
      {"terms", c.GetTermsOfUseUrl(), "https://www.tavrix.example/terms-of-use?s=downloader&v="},
      {"home", c.GetHomePageUrl(), "https://www.tavrix.example?soft=downloader_client&ad=downloader_client&v="},
      {"publisher", c.GetPublisherName(), "tavrix.example"},
      {"related", c.GetRelatedProductName(), ""},
      {"thank you dm", c.GetThankYouUrlDownloadMode(),
       "https://www.tavrix.example/thanks-for-installing-tavrix?soft=tavrix_client&ad=tavrix_client_thankyou&"
       "downloadmode=1&v="},
      {"thank you", c.GetThankYouUrl(),
       "https://www.tavrix.example/thanks-for-installing-tavrix?soft=tavrix_client&ad=tavrix_client_thankyou&v="},
      {"thank you 64", c.GetThankYouUrl64(), c.GetThankYouUrl()},
      {"silent thank you", c.GetSilentThankYouUrl(), c.GetThankYouUrl()},
      {"silent thank you 64", c.GetSilentThankYouUrl64(), c.GetThankYouUrl64()},
      {"thank you dm 64", c.GetThankYouUrlDownloadMode64(), c.GetThankYouUrlDownloadMode()},
      {"related thank you", c.GetRelatedThankYouUrl() + c.GetRelatedThankYouUrl64(), ""},
      {"uninstall page", c.GetUninstallPageUrl(), ""},
  };
  for (const Row& row : rows) EXPECT_EQ(row.actual, row.expected) << row.what;
  EXPECT_EQ(c.GetArchitectureMode(), 16);
  EXPECT_EQ(c.GetSupportedOsMask(), 255);
  EXPECT_FALSE(c.IsWideUninstallLayout());
  EXPECT_EQ(c.GetProcessList(),
            "Tavrix.exe,Tavrix64.exe,SoundPullProcess.exe,SoundPullService.exe,TavrixReport.exe,FileWork.exe,"
            "TavrixUpdate.exe,SecureFetcher.exe,WebPaneSecure.exe,WebPane.exe");
}

TEST(ProductConfig, ListsAndColours) {
  TavrixProductConfig c(kWeb);
  auto reasons = c.GetUninstallReasons();
  // Fatal, because the loop below indexes seven entries.
  ASSERT_EQ(reasons.size(), 7u);
  // Columns are flags, reasonTextId, followUpTextId and buttonTextId. In these rows the flags 6
  // and 3, which contain the bit with value 2, go with a follow-up id, while 1 and 0 go with -1.
  const int expected[7][4] = {{6, 63, 71, 57}, {1, 64, -1, 57}, {3, 65, 73, 57}, {0, 66, -1, 57},
                              {3, 67, 74, 57}, {1, 68, -1, 57}, {1, 62, -1, 57}};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(reasons[i].flags, expected[i][0]);
    EXPECT_EQ(reasons[i].reasonTextId, expected[i][1]);
    EXPECT_EQ(reasons[i].followUpTextId, expected[i][2]);
    EXPECT_EQ(reasons[i].buttonTextId, expected[i][3]);
    EXPECT_EQ(reasons[i].buttonUrl, "https://brand.example");
    EXPECT_EQ(reasons[i].last, -1);
  }
  auto products = c.GetRecommendedProducts();
  ASSERT_EQ(products.size(), 3u);
  EXPECT_EQ(products[0].name, L"Halvorix");
  EXPECT_EQ(products[1].descriptionTextId, 85);
  EXPECT_EQ(products[2].pictureId, 132);
  EXPECT_TRUE(products[2].link.empty());

  ButtonColors own = c.GetButtonColors();
  // The qualified name calls the base version without virtual dispatch, so the override can be
  // compared with what it replaces.
  ButtonColors base = c.ProductConfigBase::GetButtonColors();
  EXPECT_EQ(own.colors[4], 0xC7EDFFu);
  EXPECT_EQ(base.colors[4], 0x048FF1u);
  for (int i = 0; i < 12; ++i) {
    // Index 4 is the single colour that differs from the base; the other 11 of the 12 have to
    // agree.
    if (i != 4) {
      EXPECT_EQ(own.colors[i], base.colors[i]) << i;
    }
  }
  EXPECT_EQ(own.colors[11], 0xD700D7u);
  PageColors page = c.GetPageColors();
  EXPECT_EQ(page.colors[0], 0xE58C19u);
  EXPECT_EQ(page.colors[3], 0x373737u);

  UninstallReason fresh;
  EXPECT_EQ(fresh.flags, 0);
  // Four ids at -1 add up to -4, so one sum stands for the four defaults.
  EXPECT_EQ(fresh.reasonTextId + fresh.followUpTextId + fresh.buttonTextId + fresh.last, -4);
}

TEST(ProductConfig, OsMaskCases) {
  // 255 passes whole. In the other cases bit 0x80 is dropped where set and the lower seven bits
  // stay: 0xC5 becomes 0x45, and 0x80 alone becomes 0.
  const std::pair<int, int> cases[] = {{255, 255}, {0xC5, 0x45}, {0xBF, 0x3F}, {0x80, 0}, {0x7F, 0x7F}, {0x3F, 0x3F}};
  for (auto [value, mask] : cases) EXPECT_EQ(NormalizeOsMask(value), mask) << std::hex << value;
}

TEST(ProductConfig, ListSplitting) {
  using V = std::vector<std::wstring>;
  EXPECT_EQ(SplitList(L""), V{});
  EXPECT_EQ(SplitList(L"a.exe"), V{L"a.exe"});
  // The parentheses keep the commas inside the braces from splitting the macro's arguments. An
  // empty piece between two commas is kept, while a comma at the end adds none: "a,b," gives two
  // pieces and "," gives one empty piece. Blanks are not trimmed.
  EXPECT_EQ(SplitList(L"a,,b"), (V{L"a", L"", L"b"}));
  EXPECT_EQ(SplitList(L"a,b,"), (V{L"a", L"b"}));
  EXPECT_EQ(SplitList(L" a , b"), (V{L" a ", L" b"}));
  EXPECT_EQ(SplitList(L","), V{L""});
}

TEST(ProductConfig, DataFolderPiece) {
  EXPECT_EQ(DataFolderPiece("Tavrix", "Tavrix"), "Tavrix\\Tavrix");
  // With no company the separator goes too, so the piece does not start with a backslash.
  EXPECT_EQ(DataFolderPiece("", "Data"), "Data");
}

// A product whose architecture mode and OS mask differ, held in place of the default.
class OtherProduct : public TavrixProductConfig {
 public:
  OtherProduct(int mode, int mask) : TavrixProductConfig(kWeb), mode_(mode), mask_(mask) {}
  int32_t GetArchitectureMode() const override { return mode_; }
  int32_t GetSupportedOsMask() const override { return mask_; }
  // Empty, so that the data folder piece shrinks to the folder name.
  std::string GetCompanyName() const override { return ""; }
  std::string GetFilesToRemove() const override { return "a.dll,b.dll"; }

 private:
  int mode_, mask_;
};

TEST(ProductConfig, HolderAccessorsFollowTheHeldConfiguration) {
  // Kept so that it can be put back near the end. The checks in between are non-fatal, so a failed
  // one does not skip the restoring call.
  auto original = ProductConfigHolder::Get();
  // Pairs of mode and expected answer: 17 gives 2 and 16 gives 1, while 0 and 18 both give 0.
  const std::tuple<int, int> cases[] = {{17, 2}, {16, 1}, {0, 0}, {18, 0}};
  for (auto [mode, check] : cases) {
    ProductConfigHolder::Set(std::make_shared<OtherProduct>(mode, 0xC5));
    EXPECT_EQ(CheckArchitectureMode(), check) << mode;
  }
  // The last product of the loop is still held; the accessor returns its mask 0xC5 in normalized
  // form.
  EXPECT_EQ(GetSupportedOsMaskValue(), 0x45);
  EXPECT_EQ(GetDataFolderPiece(), "Tavrix");
  EXPECT_EQ(GetFilesToRemoveW(), (std::vector<std::wstring>{L"a.dll", L"b.dll"}));
  EXPECT_EQ(GetThankYouUrlPair(false), Product().GetThankYouUrl());
  EXPECT_EQ(GetThankYouUrlPair(true), Product().GetThankYouUrlDownloadMode());
  EXPECT_EQ(GetRelatedThankYouUrlPair(false), "");
  ProductConfigHolder::Set(original);
  EXPECT_EQ(GetDataFolderPieceW(), L"Tavrix\\Tavrix");
  EXPECT_EQ(GetProcessListW().size(), 10u);
  EXPECT_EQ(GetMainExeName64W(), L"Tavrix64.exe");
}

TEST(ProductConfig, WebSettingsComeFromTheEnvironment) {
  // In the Microsoft runtime a name with nothing after the equals sign removes the variable, so
  // the defaults apply.
  _putenv("TAVRIX_WEB_DOMAIN=");
  _putenv("TAVRIX_SITE_URL=");
  ProductWebSettings defaults = ProductWebSettings::FromEnvironment();
  EXPECT_EQ(defaults.siteUrl, "https://www." + defaults.webDomain);
  EXPECT_EQ(defaults.statsApiUrl, "https://app-api-c1." + defaults.webDomain + "/api/common_json_post/");
  _putenv("TAVRIX_SITE_URL=https://127.0.0.1:8443");
  EXPECT_EQ(ProductWebSettings::FromEnvironment().siteUrl, "https://127.0.0.1:8443");
  // Removed again, as the variable would otherwise stay set for later tests in the process.
  _putenv("TAVRIX_SITE_URL=");
}

}  // namespace
}  // namespace tavrix
