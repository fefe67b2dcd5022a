// MD5 (RFC 1321) over the LZMA SDK's implementation. Part of the portable core
// the Linux packaging tool shares with the setup.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrix {

using Md5Digest = std::array<uint8_t, 16>;

// Incremental hashing: any number of Update calls, then one Final. Final
// leaves the object ready for a new message.
class Md5Hasher {
 public:
  Md5Hasher();
  ~Md5Hasher();
  Md5Hasher(const Md5Hasher&) = delete;
  Md5Hasher& operator=(const Md5Hasher&) = delete;

  void Update(const void* data, size_t size);
  Md5Digest Final();

 private:
  struct State;
  State* state_;
};

Md5Digest Md5Of(const void* data, size_t size);
// The digest as 32 lower-case hex digits.
std::string Md5Hex(const void* data, size_t size);
std::string Md5Hex(const Md5Digest& digest);

}  // namespace tavrix
