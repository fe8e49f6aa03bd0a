#include "tests/sim/test_image.h"

#include <openssl/evp.h>

#include <array>

#include "tools/ble-dfu/dfu_protocol.h"

namespace zel::test {

std::vector<std::uint8_t> esp32Image(std::span<const std::uint8_t> segmentData)
{
    constexpr std::uint32_t kEntry = 0x40080000;
    constexpr std::uint32_t kLoadAddress = 0x3FFB0000;
    constexpr std::size_t kErasedTail = 16;
    // Header: magic, segments, SPI mode and speed, entry; extended header: WP
    // pin unused, chip id 0 (ESP32), a SHA-256 digest appended.
    std::vector<std::uint8_t> image{0xE9, 1, 0x02, 0x20};
    dfu::putLe32(image, kEntry);
    image.insert(image.end(), {0xEE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    dfu::putLe32(image, kLoadAddress);
    dfu::putLe32(image, static_cast<std::uint32_t>(segmentData.size()));
    std::uint8_t checksum = 0xEF;
    for (const std::uint8_t b : segmentData) {
        image.push_back(b);
        checksum ^= b;
    }
    // Zero padding up to the last byte of a 16-byte block, which holds the checksum.
    image.resize(image.size() | 15U, 0x00);
    image.push_back(checksum);
    std::array<std::uint8_t, 32> digest{};
    EVP_Digest(image.data(), image.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
    image.insert(image.end(), digest.begin(), digest.end());
    image.resize(image.size() + kErasedTail, 0xFF);
    return image;
}

std::vector<std::uint8_t> tinyEsp32Image()
{
    std::vector<std::uint8_t> data(TinyImage::kPadding - TinyImage::kSegmentData);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return esp32Image(data);
}

} // namespace zel::test
