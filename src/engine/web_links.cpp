/*
 * Builds the query of a web page address in stages and hands finished addresses to the desktop
 * user's browser. Each stage swaps every '?' for a block that itself starts with '?', so the next
 * stage finds the same spot and its block lands in front. The builders work on strings alone; the
 * one shared state is the result of the latest attempt to open a page, kept for a later query.
 */
#include "engine/web_links.h"

#include <windows.h>

#include <atomic>

#include "base/log.h"
#include "base/text_convert.h"
#include "stats/base64.h"
#include "system/process_control.h"

namespace tavrix {
namespace {

// Shared by the builder that writes the token and the redaction that cuts it out, so the two
// cannot drift apart. The leading '&' fits because client_m always precedes the token.
constexpr char kClientTokenMarker[] = "&client_t=";

// Atomic, so one thread may read it while another is opening a page.
std::atomic<int> lastWebPageResult{kNoWebPageResult};

// Replaces every '?' of `url` by `replacement`; the search resumes after the
// inserted text, so a '?' inside the replacement is never replaced again.
std::string ReplaceQuestionMarks(const std::string& url, const std::string& replacement) {
  std::string out;
  out.reserve(url.size() + replacement.size());
  for (char c : url) {
    if (c == '?') {
      out += replacement;
    } else {
      out += c;
    }
  }
  return out;
}

bool HasQuery(const std::string& url) { return url.find('?') != std::string::npos; }

// The scheme matches in any letter case, and the size test demands at least one character after
// it.
bool IsHttpsAddress(const std::string& url) { return url.size() > 8 && _strnicmp(url.c_str(), "https://", 8) == 0; }

}  // namespace

std::string UrlEscape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned, because a byte above 0x7F held as a negative char would give c >> 4 a negative index
  // into kHex.
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                c == '.' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string AddClientParams(const std::string& url, const LinkContext& context) {
  std::string block = "client_m=" + UrlEscape(Base64Encode(context.machineId));
  // The token is escaped too: a '?' in it would otherwise be rewritten by
  // the later builders, and a quote or blank could leak out of the browser's
  // command line.
  if (!context.webToken.empty()) block += kClientTokenMarker + UrlEscape(context.webToken);
  if (!HasQuery(url)) return url + "?" + block;
  return ReplaceQuestionMarks(url, "?" + block + "&");
}

std::string AddCampaignParams(const std::string& url, bool popup, int kind, const LinkContext& context) {
  std::string result = url;
  if (!HasQuery(result)) result += "?";
  std::string block = "?c_bm=" + context.companyWord + "&c_app=" + context.productKey +
                      "&c_sys=" + (context.package64 ? "x64" : "x86") + (popup ? "&c_dt=popup" : "&c_dt=click") +
                      (context.installMode ? "&c_wh=install" : "&c_wh=uninstall");
  // In BuildPageUrl the client block already stands before the url's own query, so "p?c_ad=x"
  // arrives as "p?client_m=...&c_ad=x" and is recognised here.
  if (result.find("&c_ad=") == std::string::npos) {
    block += "&c_ad=" + context.companyWord + "_" + context.productKey;
    if (kind == 1) {
      block += "_thankyou";
    } else if (kind == 2) {
      block += "_intsall_old";
    }
  }
  std::string version;
  for (char c : context.version) {
    if (c != '.') version += c;
  }
  block += "&c_ver=" + version + "&";
  return ReplaceQuestionMarks(result, block);
}

std::string AddChannelParam(const std::string& url, const LinkContext& context) {
  if (context.channel.empty()) return url;
  // The channel comes from the command line: escaped, so it stays one value.
  std::string block = "?c_app_from=" + UrlEscape(context.channel);
  if (!HasQuery(url)) return url + block;
  return ReplaceQuestionMarks(url, block + "&");
}

std::string BuildPageUrl(const std::string& url, bool popup, int kind, const LinkContext& context) {
  // With a channel, "p?a=1" ends as "p?c_app_from=...&c_bm=...&client_m=...&a=1".
  std::string result = AddClientParams(url, context);
  result = AddCampaignParams(result, popup, kind, context);
  return AddChannelParam(result, context);
}

std::string RedactWebToken(const std::string& url) {
  const std::string marker = kClientTokenMarker;
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t at = url.find(marker, from);
    if (at == std::string::npos) break;
    size_t valueStart = at + marker.size();
    out.append(url, from, valueStart - from);
    size_t valueEnd = url.find('&', valueStart);
    if (valueEnd == std::string::npos) return out;
    // Resumes on the '&' itself, so it is copied out and can also begin another marker.
    from = valueEnd;
  }
  out.append(url, from, std::string::npos);
  return out;
}

int OpenWebPage(const std::string& url) {
  int value = kWebPageOpened;
  if (!IsHttpsAddress(url)) {
    WriteLog("Web page not opened: not an https address.");
    value = kWebPageRefused;
  } else if (!OpenUrlAsDesktopUser(AnsiToWide(url))) {
    WriteLog("Web page not opened: no desktop user to open it for.");
    value = kWebPageNotOpened;
  }
  // Refusals and failures are stored too, replacing an earlier success.
  lastWebPageResult = value;
  return value;
}

int LastWebPageResult() { return lastWebPageResult.load(); }

}  // namespace tavrix
