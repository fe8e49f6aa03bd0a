// The fingerprint of an image's stored bytes.

#include "catalogue/image_digest.h"

#include <gtest/gtest.h>

#include <vector>

namespace zel {
namespace {

// The SHA-256 test vectors of FIPS 180-2: "abc", one million times 'a', and nothing.
TEST(ImageDigest, HashesAreLowerCaseHex)
{
    const std::vector<std::uint8_t> abc{'a', 'b', 'c'};
    const std::vector<std::uint8_t> millionA(1000000, 'a');
    EXPECT_EQ(sha256Hex(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(millionA), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

} // namespace
} // namespace zel
