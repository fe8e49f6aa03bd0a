/*
 * Judges a firmware image from front to back and returns the first fault found as text. The header
 * check comes first because the segment walk needs its minimum size and segment count. The walk
 * then hands the end offset and the running checksum to the trailer check through SegmentWalk.
 * Each stage relies on bounds proved by the stage before it, so their order must stay.
 */
#include "tools/logger-sim/esp32_image.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "tools/ble-dfu/dfu_protocol.h"

namespace zel::sim {
namespace {

constexpr std::uint8_t kMagic = 0xE9;
constexpr std::size_t kHeadersSize = 24;
constexpr std::size_t kSegmentHeaderSize = 8;
constexpr std::size_t kMaxSegments = 16;
constexpr std::size_t kDigestSize = 32;
constexpr std::uint8_t kChecksumSeed = 0xEF;

bool allBytesAre(std::span<const std::uint8_t> bytes, std::uint8_t value)
{
    return std::ranges::all_of(bytes, [value](std::uint8_t byte) { return byte == value; });
}

std::string headerFault(std::span<const std::uint8_t> image)
{
    // The size test has to come first, since the tests below index up to byte 23.
    if (image.size() < kHeadersSize)
        return "shorter than the image headers";
    if (image[0] != kMagic)
        return "no application image: magic byte " + std::to_string(image[0]);
    if (const std::uint16_t chip = dfu::getLe16(image, 12); chip != 0)
        return "built for chip " + std::to_string(chip) + ", not the ESP32";
    if (image[1] == 0 || image[1] > kMaxSegments)
        return std::to_string(image[1]) + " segments";
    if (image[23] != 1)
        return "no SHA-256 digest appended";
    return {};
}

struct SegmentWalk {
    std::size_t end = kHeadersSize; // offset after the last segment
    std::uint8_t checksum = kChecksumSeed;
};

std::string walkSegments(std::span<const std::uint8_t> image, SegmentWalk& walk)
{
    for (int segment = 0; segment < image[1]; ++segment) {
        // walk.end never exceeds image.size(): it starts at 24, which headerFault has ensured, and
        // moves only past lengths checked below. The unsigned subtraction therefore cannot wrap.
        if (image.size() - walk.end < kSegmentHeaderSize)
            return "segment " + std::to_string(segment) + " starts past the end";
        const std::size_t length = dfu::getLe32(image, walk.end + 4);
        const std::size_t data = walk.end + kSegmentHeaderSize;
        if (length % 4 != 0)
            return "segment " + std::to_string(segment) + " length " + std::to_string(length) + " is no multiple of 4";
        // Compared with the bytes left rather than as data + length, so that a huge length cannot
        // overflow a sum.
        if (length > image.size() - data)
            return "segment " + std::to_string(segment) + " runs past the end";
        for (const auto byte : image.subspan(data, length))
            walk.checksum ^= byte;
        walk.end = data + length;
    }
    return {};
}

std::array<std::uint8_t, kDigestSize> sha256(std::span<const std::uint8_t> bytes)
{
    std::array<std::uint8_t, kDigestSize> digest{};
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
    return digest;
}

std::string trailerFault(std::span<const std::uint8_t> image, const SegmentWalk& walk)
{
    // The end is a multiple of 4, so 3, 7, 11 or 15 padding bytes precede the checksum. One
    // segment of 4 bytes ends at 36: 36 | 15 = 47 is the checksum's place, 36 to 46 must be zero,
    // and the digest fills 48 to 79.
    const std::size_t checksumAt = walk.end | 15; // the last byte of its 16-byte block
    const std::size_t digestEnd = checksumAt + 1 + kDigestSize;
    if (digestEnd > image.size())
        return "ends before its checksum and digest";
    if (!allBytesAre(image.subspan(walk.end, checksumAt - walk.end), 0x00))
        return "padding before the checksum is not zero";
    if (image[checksumAt] != walk.checksum)
        return "checksum " + std::to_string(image[checksumAt]) + ", computed " + std::to_string(walk.checksum);
    if (!std::ranges::equal(image.subspan(checksumAt + 1, kDigestSize), sha256(image.first(checksumAt + 1))))
        return "SHA-256 digest does not match";
    // An image that stops right after its digest leaves an empty span here, which passes.
    if (!allBytesAre(image.subspan(digestEnd), 0xFF))
        return "bytes after the digest are not erased flash";
    return {};
}

} // namespace

std::string esp32ImageFault(std::span<const std::uint8_t> image)
{
    if (auto fault = headerFault(image); !fault.empty())
        return fault;
    SegmentWalk walk;
    if (auto fault = walkSegments(image, walk); !fault.empty())
        return fault;
    return trailerFault(image, walk);
}

} // namespace zel::sim
