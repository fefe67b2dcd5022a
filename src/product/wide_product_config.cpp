/*
 * Reuses the base configuration's recommended products with other pictures and links, and can put
 * this configuration into ProductConfigHolder when a test hook asks for it.
 */
#include "product/wide_product_config.h"

#include <cwctype>
#include <memory>

#include "base/paths.h"
#include "base/test_mode.h"
#include "base/text_convert.h"

namespace tavrix {

bool TavrixWideProductConfig::IsWideUninstallLayout() const { return true; }

std::vector<RecommendedProduct> TavrixWideProductConfig::GetRecommendedProducts() const {
  std::vector<RecommendedProduct> products = TavrixProductConfig::GetRecommendedProducts();
  const std::wstring site = AnsiToWide(web().brandSiteUrl);
  int32_t picture = 309;  // the tile icons of this configuration: 309 to 311
  for (RecommendedProduct& product : products) {
    product.pictureId = picture++;
    std::wstring page;
    for (wchar_t c : product.name) page += static_cast<wchar_t>(std::towlower(c));
    // The slash is added here, so the site address is expected without one at its end; a product
    // named "Abc" gets the page /abc/.
    product.link = site + L"/" + page + L"/";
  }
  return products;
}

bool SelectWideLayoutForTestRun() {
  if (TestHookOr(TestHook::kWideLayout, 0) != 1) return false;
  ProductConfigHolder::Set(std::make_shared<TavrixWideProductConfig>());
  return true;
}

}  // namespace tavrix
