/*
 * Checks an archive entry name part by part and rebuilds it as a relative path. ResolveEntryPath
 * collects characters until a separator, hands each finished part to its `flush` step, and joins
 * the accepted parts only after the whole name has passed. A refusal therefore leaves `relative`
 * empty.
 */
#include "portable/archive_paths.h"

#include <vector>

namespace tavrix::sevenzip {
namespace {

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Case does not matter: "nul .txt" is cut to "nul" and matches NUL. "COM10" has five characters
// and passes.
bool IsReservedDeviceName(const std::u16string& part) {
  // The device name is what comes before the first dot, trailing blanks ignored.
  std::u16string base = part.substr(0, part.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.pop_back();
  for (auto& c : base) c = Upper(c);
  static const char16_t* const kNames[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
  for (const char16_t* n : kNames)
    if (base == n) return true;
  if (base.size() == 4 && (base.compare(0, 3, u"COM") == 0 || base.compare(0, 3, u"LPT") == 0)) {
    const char16_t d = base[3];
    // Digits, and the superscript digits Windows also maps to devices.
    return (d >= u'0' && d <= u'9') || d == u'\u00B9' || d == u'\u00B2' || d == u'\u00B3';
  }
  return false;
}

}  // namespace

// With '\' as separator, "bin/./x//a.dll" becomes the parts bin, x and a.dll, joined as
// "bin\x\a.dll". `why` is set only on refusal.
bool ResolveEntryPath(const std::u16string& name, char16_t separator, std::u16string& relative,
                      std::string& why) {
  relative.clear();
  if (name.empty()) {
    why = "empty name";
    return false;
  }
  if (name[0] == u'/' || name[0] == u'\\') {
    why = "absolute path";
    return false;
  }
  std::vector<std::u16string> parts;
  std::u16string part;
  auto flush = [&]() -> bool {
    // Must come before the trailing-dot rule, which would otherwise refuse a plain ".".
    if (part.empty() || part == u".") {
      part.clear();
      return true;
    }
    if (part == u"..") {
      why = "parent folder reference";
      return false;
    }
    if (part.back() == u'.' || part.back() == u' ') {
      why = "name part ends with a dot or blank";
      return false;
    }
    if (IsReservedDeviceName(part)) {
      why = "reserved device name";
      return false;
    }
    parts.push_back(part);
    part.clear();
    return true;
  };
  for (char16_t c : name) {
    if (c == u'/' || c == u'\\') {
      if (!flush()) return false;
      continue;
    }
    if (c == u':') {
      why = "drive letter or alternate data stream";
      return false;
    }
    if (c < 0x20 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*') {
      why = "character not allowed in file names";
      return false;
    }
    part.push_back(c);
  }
  // The last part has no separator after it, so it is checked here; this catches the ".." in
  // "a/..".
  if (!flush()) return false;
  // Names such as "." or "./" get this far but leave no part to write to.
  if (parts.empty()) {
    why = "empty name";
    return false;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) relative.push_back(separator);
    relative += parts[i];
  }
  return true;
}

}  // namespace tavrix::sevenzip
