#include "stats/token_redaction.h"

#include <cctype>

namespace tavrix {

namespace {

constexpr char kMask[] = "***";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The index just past the string literal that opens at `open` (a quote), or text.size().
size_t EndOfString(const std::string& text, size_t open) {
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

size_t SkipSpace(const std::string& text, size_t i) {
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i;
}

bool NamesToken(const std::string& key) {
  std::string lower;
  for (char c : key) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("token") != std::string::npos;
}

bool StartsNumber(char c) { return c == '-' || std::isdigit(static_cast<unsigned char>(c)); }

size_t EndOfNumber(const std::string& text, size_t i) {
  while (i < text.size() && (StartsNumber(text[i]) || text[i] == '.' || text[i] == 'e' || text[i] == 'E' ||
                             text[i] == '+')) {
    ++i;
  }
  return i;
}

// Appends the value that starts at `i` to `out`, masked; returns the index after it.
size_t MaskValue(const std::string& text, size_t i, std::string& out) {
  if (i >= text.size()) return i;
  char c = text[i];
  if (c == '"') {
    out += '"';
    out += kMask;
    out += '"';
    return EndOfString(text, i);
  }
  if (StartsNumber(c)) {
    out += kMask;
    return EndOfNumber(text, i);
  }
  if (c != '[' && c != '{') return i;
  // A container: mask every text and number in it, keep names and structure.
  int depth = 0;
  while (i < text.size()) {
    c = text[i];
    if (c == '"') {
      size_t end = EndOfString(text, i);
      size_t next = SkipSpace(text, end);
      if (next < text.size() && text[next] == ':') {
        out.append(text, i, end - i);  // a member name
      } else {
        out += '"';
        out += kMask;
        out += '"';
      }
      i = end;
      continue;
    }
    if (StartsNumber(c)) {
      out += kMask;
      i = EndOfNumber(text, i);
      continue;
    }
    out += c;
    ++i;
    if (c == '[' || c == '{') ++depth;
    if ((c == ']' || c == '}') && --depth == 0) break;
  }
  return i;
}

}  // namespace

std::string HideTokens(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out += text[i++];
      continue;
    }
    size_t end = EndOfString(text, i);
    out.append(text, i, end - i);
    size_t next = SkipSpace(text, end);
    bool isName = next < text.size() && text[next] == ':';
    if (!isName || end - i < 2 || !NamesToken(text.substr(i + 1, end - i - 2))) {
      i = end;
      continue;
    }
    out.append(text, end, next + 1 - end);  // blanks and the colon
    size_t value = SkipSpace(text, next + 1);
    out.append(text, next + 1, value - next - 1);
    i = MaskValue(text, value, out);
  }
  return out;
}

std::string ScrubSecret(const std::string& text, const std::string& secret) {
  if (secret.size() < kMinScrubLength) return text;
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(secret, from)) != std::string::npos; from = at + secret.size()) {
    out.append(text, from, at - from);
    out += kMask;
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace tavrix
