#pragma once
// A small valid ESP32 application image. The layout is fixed, so that tests
// can damage a chosen part.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zel::test {

// One segment of 64 data bytes, zero padding, the checksum, the SHA-256
// digest and 16 bytes of erased flash.
struct TinyImage {
    static constexpr std::size_t kSegmentLengthField = 28;
    static constexpr std::size_t kSegmentData = 32;
    static constexpr std::size_t kPadding = 96;
    static constexpr std::size_t kChecksum = 111;
    static constexpr std::size_t kDigest = 112;
    static constexpr std::size_t kErased = 144;
    static constexpr std::size_t kSize = 160;
};

std::vector<std::uint8_t> tinyEsp32Image();

// A valid image of one segment that holds `segmentData` (its length a
// multiple of 4), laid out as the tiny one.
std::vector<std::uint8_t> esp32Image(std::span<const std::uint8_t> segmentData);

} // namespace zel::test
