#include "tests/sim/test_image.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <array>

#include "tests/sim/client_frames.h"

namespace zel::test {

std::vector<std::uint8_t> tinyEsp32Image()
{
    constexpr std::uint32_t kEntry = 0x40080000;
    constexpr std::uint32_t kLoadAddress = 0x3FFB0000;
    constexpr std::size_t kDataLength = TinyImage::kPadding - TinyImage::kSegmentData;
    // Header: magic, segments, SPI mode and speed, entry; extended header: WP
    // pin unused, chip id 0 (ESP32), a SHA-256 digest appended.
    std::vector<std::uint8_t> image{0xE9, 1, 0x02, 0x20};
    appendLe32(image, kEntry);
    image.insert(image.end(), {0xEE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    appendLe32(image, kLoadAddress);
    appendLe32(image, kDataLength);
    std::uint8_t checksum = 0xEF;
    for (std::size_t i = 0; i < kDataLength; ++i) {
        image.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        checksum ^= image.back();
    }
    image.resize(TinyImage::kChecksum, 0x00);
    image.push_back(checksum);
    std::array<std::uint8_t, 32> digest{};
    EVP_Digest(image.data(), image.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
    image.insert(image.end(), digest.begin(), digest.end());
    image.resize(TinyImage::kSize, 0xFF);
    return image;
}

std::vector<std::uint8_t> zlibStream(std::span<const std::uint8_t> bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> stream(size);
    compress2(stream.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION);
    stream.resize(size);
    return stream;
}

} // namespace zel::test
