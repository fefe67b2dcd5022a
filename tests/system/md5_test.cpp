/*
 * Checks the MD5 code in three ways: one call over a whole message, a hasher fed in pieces, and
 * raw digest bytes with lengths near a block edge. The first two tests share one table, so both
 * routes must give the same text.
 */
#include <gtest/gtest.h>

#include <string>

#include "portable/md5.h"

namespace tavrix {
namespace {

struct Md5Case {
  const char* message;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Md5Case kRfc1321Cases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(SystemMd5, MatchesRfc1321Vectors) {
  for (const Md5Case& c : kRfc1321Cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Md5Hex(c.message, std::string(c.message).size()), c.digest);
  }
}

TEST(SystemMd5, IncrementalUpdatesEqualOneShotAndHasherIsReusable) {
  Md5Hasher hasher;
  for (const Md5Case& c : kRfc1321Cases) {
    SCOPED_TRACE(c.message);
    std::string message = c.message;
    // Uneven pieces cross the 64-byte block boundary at different places.
    size_t step = 1;
    // The offset moves by the old step before the step changes: 1, 4, 7, 3, 6, 9 and so on. In the
    // 80-byte message the 9-byte piece at offset 63 spans the block edge.
    for (size_t at = 0; at < message.size(); at += step, step = step % 7 + 3) {
      hasher.Update(message.data() + at, std::min(step, message.size() - at));
    }
    // Final must leave the hasher ready for the next case; the empty message gets here without an
    // Update.
    EXPECT_EQ(Md5Hex(hasher.Final()), c.digest);
  }
}

TEST(SystemMd5, DigestBytesAreRawAndLengthsAroundBlockEdgesDiffer) {
  Md5Digest empty = Md5Of("", 0);
  EXPECT_EQ(empty[0], 0xd4);
  EXPECT_EQ(empty[15], 0x7e);
  // 55, 56 and 64 bytes: the padding needs one or two blocks.
  std::string a55(55, 'a'), a56(56, 'a'), a64(64, 'a');
  // 55 bytes, one marker byte and the 8-byte length fill 64 exactly; from 56 on, the length needs
  // a second block.
  EXPECT_EQ(Md5Hex(a55.data(), a55.size()), "ef1772b6dff9a122358552954ad0df65");
  EXPECT_EQ(Md5Hex(a56.data(), a56.size()), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(Md5Hex(a64.data(), a64.size()), "014842d480b571495a4a0363793f7367");
}

}  // namespace
}  // namespace tavrix
