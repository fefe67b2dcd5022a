// The query builders every web page of the setup goes through, and the one
// place that opens a page in the user's browser.
#pragma once

#include <string>

namespace tavrix {

// Inputs of the builders, gathered by the dialog.
struct LinkContext {
  std::string machineId;    // machine identity text
  std::string webToken;     // user token of the web statistics service; may be empty
  std::string companyWord;  // company name, lower case
  std::string productKey;   // product key, lower case
  std::string version;      // package version text with dots
  std::string channel;      // installation channel; may be empty
  bool package64 = false;
  bool installMode = true;
};

// URL escaping: ASCII letters, digits and "-_.~" stay, a blank becomes "+",
// every other byte "%XX" with upper-case hex digits.
std::string UrlEscape(const std::string& text);

// Each builder puts its block where every "?" of the url stands (a url
// without "?" gets one first), in front of the blocks of the builders before
// it; text it inserts is never searched again. Values that come from outside
// the product's own configuration (machine id, web token, channel) are
// escaped.
// Adds "client_m=" (escaped base64 of the machine id) and "&client_t=" (the
// token, when there is one).
std::string AddClientParams(const std::string& url, const LinkContext& context);
// Adds c_bm, c_app, c_sys, c_dt, c_wh, c_ad (unless the url has "&c_ad=")
// and c_ver (the version without dots).
// kind 0: plain link, 1: thank-you page, 2: thank-you page over a related product.
std::string AddCampaignParams(const std::string& url, bool popup, int kind, const LinkContext& context);
// Adds "c_app_from=" + channel; the url is unchanged when the channel is empty.
std::string AddChannelParam(const std::string& url, const LinkContext& context);
// AddClientParams, AddCampaignParams and AddChannelParam in that order.
std::string BuildPageUrl(const std::string& url, bool popup, int kind, const LinkContext& context);
// The url with every value after "&client_t=" (up to the next "&") left out,
// for the log.
std::string RedactWebToken(const std::string& url);

// Opens the url (ANSI text) in the user's browser, never elevated: only an
// https address, and through the desktop user's token where the setup runs
// elevated (OpenUrlAsDesktopUser of system/process_control.h); with no
// desktop user (a SYSTEM run) no page is opened. Returns a result in the
// shell's manner and keeps it as the last web page result of the process:
// kWebPageOpened (above 32), kWebPageRefused (not https) or
// kWebPageNotOpened. Runs on the calling thread.
constexpr int kWebPageOpened = 42;
constexpr int kWebPageRefused = 5;     // the shell's "access denied"
constexpr int kWebPageNotOpened = 31;  // the shell's "no association"
int OpenWebPage(const std::string& url);
// The result of the last OpenWebPage, or kNoWebPageResult when no page has
// been opened in this process (the report then leaves it out).
constexpr int kNoWebPageResult = -1;
int LastWebPageResult();

}  // namespace tavrix
