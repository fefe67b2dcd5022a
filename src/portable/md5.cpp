/*
 * Wraps the SDK's MD5 context in a hasher that restarts itself after each digest, with one-call
 * helpers for a buffer's digest and its hex text.
 */
#include "portable/md5.h"

#include "Md5.h"

namespace tavrix {

// The SDK's context wants 16-byte alignment for its state words.
struct alignas(64) Md5Hasher::State {
  CMd5 context;
};

Md5Hasher::Md5Hasher() : state_(new State) { Md5_Init(&state_->context); }

Md5Hasher::~Md5Hasher() { delete state_; }

void Md5Hasher::Update(const void* data, size_t size) {
  // An empty update is skipped, so `data` may be null when `size` is 0.
  if (size > 0) Md5_Update(&state_->context, static_cast<const Byte*>(data), size);
}

Md5Digest Md5Hasher::Final() {
  Md5Digest digest{};
  Md5_Final(&state_->context, digest.data());
  // Starts the next message; without it, later updates would continue from the finished state.
  Md5_Init(&state_->context);
  return digest;
}

Md5Digest Md5Of(const void* data, size_t size) {
  Md5Hasher hasher;
  hasher.Update(data, size);
  return hasher.Final();
}

std::string Md5Hex(const Md5Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (uint8_t byte : digest) {
    // High half first: 0xA5 becomes "a5".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::string Md5Hex(const void* data, size_t size) { return Md5Hex(Md5Of(data, size)); }

}  // namespace tavrix
