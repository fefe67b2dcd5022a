// The dialog's web pages: the page links and the page opened when the
// uninstall dialog closes on its last page (the finish page is the run's).
#include "setup/setup_dlg.h"

namespace tavrix {

void SetupDlg::OpenLinkPage(const std::string& base, const std::string& suffix, bool popup, int kind) {
  OpenWebPage(BuildPageUrl(base + suffix, popup, kind, run_->MakeLinkContext()));
}

void SetupDlg::OpenVersionedPage(const std::string& base) {
  LinkContext context = run_->MakeLinkContext();
  OpenWebPage(BuildPageUrl(base, false, 0, context) + "&v=" + context.version);
}

}  // namespace tavrix
