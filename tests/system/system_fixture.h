// Shared pieces of the system tests: a product configuration with per-test
// names, redirected shell folders and a log observer.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "portable/package_header.h"
#include "product/product_config.h"
#include "support/test_env.h"
#include "system/package_fields.h"
#include "system/services.h"

namespace tavrix::test {

// The product's configuration with the facts a test needs to vary.
class TestProductConfig : public TavrixProductConfig {
 public:
  std::string company = "Tavrix";
  std::string product = "Tavrix";
  std::string uninstallKey;  // empty: the header's product name is used
  int32_t architectureMode = 16;
  std::string processList = "Tavrix.exe";
  std::string filesToRemove;

  std::string GetCompanyName() const override { return company; }
  std::string GetProductName() const override { return product; }
  std::string GetStoreDisplayName() const override { return product + " Store"; }
  std::string GetDataFolderName() const override { return product; }
  std::string GetUninstallKeyName() const override { return uninstallKey; }
  int32_t GetArchitectureMode() const override { return architectureMode; }
  std::string GetProcessList() const override { return processList; }
  std::string GetFilesToRemove() const override { return filesToRemove; }
};

// Installs a TestProductConfig for the life of the object.
class ScopedProductConfig {
 public:
  ScopedProductConfig() : config_(std::make_shared<TestProductConfig>()) { ProductConfigHolder::Set(config_); }
  ~ScopedProductConfig() { ProductConfigHolder::Set(nullptr); }
  TestProductConfig* operator->() { return config_.get(); }

 private:
  std::shared_ptr<TestProductConfig> config_;
};

// A name no other test (or earlier run) uses: "<prefix><pid>x<counter>".
std::string UniqueName(const std::string& prefix);

// Shell folders of the user and the machine redirected into a temporary
// folder ("AppData", "Programs", "CommonPrograms", "Desktop", all created).
class RedirectedShellFolders {
 public:
  RedirectedShellFolders();
  std::wstring Folder(int csidl) const;
  const TempDir& root() const { return root_; }
  // Every file and folder below the root, relative, sorted.
  std::vector<std::wstring> Tree() const;

 private:
  TempDir root_;
};

// Collects what WriteLog writes while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  bool Contains(const std::string& text) const;
  const std::vector<std::string>& lines() const;
};

// The package facts the system layer takes, and a package header carrying them.
PackageFields MakeFields(const std::string& productName, bool is64Bit, const std::string& version = "3.1.4",
                         const std::string& date = "2024-05-17", const std::string& web = "https://www.tavrix.com/");
PackageHeader MakeHeader(const std::string& productName, bool is64Bit, const std::string& version = "3.1.4",
                         const std::string& date = "2024-05-17", const std::string& web = "https://www.tavrix.com/");

// Deletes a machine key (and its sub-keys) in both registry views.
void DeleteMachineKeyTree(const std::string& path);

}  // namespace tavrix::test
