// The dialog's web pages: the finish page, the page links and the page opened
// when the uninstall dialog closes on its last page.
#include <cctype>

#include "base/log.h"
#include "base/options.h"
#include "product/product_config.h"
#include "setup/setup_dlg.h"
#include "stats/web_token.h"
#include "system/os_info.h"

namespace tavrix {
namespace {

std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

LinkContext SetupDlg::MakeLinkContext() const {
  LinkContext context;
  context.machineId = GetMachineId();
  context.webToken = GetWebToken();
  context.companyWord = LowerAscii(Product().GetCompanyName());
  context.productKey = LowerAscii(Product().GetProductKey());
  context.version = HeaderField(packageHeader_.version);
  context.channel = channel_;
  context.package64 = packageHeader_.is64Bit != 0;
  context.installMode = isInstallMode_ != 0;
  return context;
}

void SetupDlg::OpenLinkPage(const std::string& base, const std::string& suffix, bool popup, int kind) {
  OpenWebPage(BuildPageUrl(base + suffix, popup, kind, MakeLinkContext()));
}

void SetupDlg::OpenVersionedPage(const std::string& base) {
  LinkContext context = MakeLinkContext();
  OpenWebPage(BuildPageUrl(base, false, 0, context) + "&v=" + context.version);
}

int SetupDlg::ShowFinishWebPage(bool newInstall, bool relatedPresent) {
  if (run_->options().showThankYou() == 0) return 0;
  WriteLog("ShowFinishWebPage bNewFlag(%d)", newInstall ? 1 : 0);
  if (!newInstall) return 0;

  const IProductConfig& product = Product();
  const bool package64 = packageHeader_.is64Bit != 0;
  std::string base;
  if (relatedPresent && silent_) {
    base = package64 ? product.GetSilentThankYouUrl64() : product.GetSilentThankYouUrl();
  } else if (relatedPresent) {
    base = package64 ? product.GetRelatedThankYouUrl64() : product.GetRelatedThankYouUrl();
  } else {
    base = package64 ? product.GetThankYouUrl64() : product.GetThankYouUrl();
  }
  LinkContext context = MakeLinkContext();
  std::string url = base + context.version;
  WriteLog("ShowFinishWebPage : bNewFlag.\n");

  url = BuildPageUrl(url, true, relatedPresent ? 2 : 1, context);
  // The user's web token never reaches the log.
  WriteLog("thankyou url: %s\n", RedactWebToken(url).c_str());
  int result = run_->services().shellOpen(url);  // on the install worker
  WriteLog("ShellExecute return : %d\n", result);
  return 1;
}

}  // namespace tavrix
