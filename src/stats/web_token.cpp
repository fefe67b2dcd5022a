#include "stats/web_token.h"

#include <mutex>

namespace tavrix {

namespace {

std::mutex tokenLock;
std::string& HeldToken() {
  static std::string token;
  return token;
}

}  // namespace

std::string GetWebToken() {
  std::lock_guard<std::mutex> guard(tokenLock);
  return HeldToken();
}

void SetWebToken(const std::string& token) {
  std::lock_guard<std::mutex> guard(tokenLock);
  HeldToken() = token;
}

}  // namespace tavrix
