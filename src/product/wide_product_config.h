// A second configuration of the product that selects the wide uninstall
// layout: the 750 x 568 uninstall dialog with the survey of the seven
// uninstall reasons and three tiles of the maker's other products. The
// shipped setup never uses it; tests install it through ProductConfigHolder
// and a test-mode run may choose it for a demonstration.
#pragma once

#include "product/product_config.h"

namespace tavrix {

class TavrixWideProductConfig : public TavrixProductConfig {
 public:
  using TavrixProductConfig::TavrixProductConfig;

  bool IsWideUninstallLayout() const override;
  // The three products, each with its own icon and its page on the maker's brand
  // site.
  std::vector<RecommendedProduct> GetRecommendedProducts() const override;
};

// Holds a TavrixWideProductConfig when a test-hook build runs in test mode and
// the debug file sets "setup_test_wide_layout" to 1 (base/test_mode.h);
// otherwise leaves the holder alone.
// Called by the entry before anything reads the configuration. True when the
// wide configuration was chosen.
bool SelectWideLayoutForTestRun();

}  // namespace tavrix
