#include "catalogue/image_digest.h"

#include <nettle/sha2.h>

namespace zel {

// Nettle's SHA-256 is a plain function of its input. OpenSSL's EVP digests
// first set up the library's providers and configuration, which kept some
// 2.5 MB resident in every process that only ever hashed one image.
std::string sha256Hex(std::span<const std::uint8_t> bytes)
{
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), bytes.data());
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * sizeof digest);
    for (const std::uint8_t byte : digest) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0F]);
    }
    return text;
}

} // namespace zel
