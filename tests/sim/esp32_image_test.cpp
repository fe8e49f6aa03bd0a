// The ESP32 application image check the simulated module applies before it
// starts an image.

#include "tools/logger-sim/esp32_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/sim/test_image.h"

namespace zel::sim {
namespace {

using test::TinyImage;
using Image = std::vector<std::uint8_t>;

// An empty string means no fault. The damage cases start from this same image, so their reasons
// mean something only while this test passes.
TEST(Esp32Image, ABuiltImageIsValid)
{
    EXPECT_EQ(esp32ImageFault(test::tinyEsp32Image()), "");
}

struct Damage {
    // Matched as a substring, so the report may say more around it.
    const char* reason; // part of what the check must report
    std::function<void(Image&)> apply;
};

TEST(Esp32Image, DamageIsFoundAndNamed)
{
    // Most edits also break the digest, so expecting the more specific reason fixes the order:
    // structure first, digest later. Numbers in reasons are decimal: 0xE8 reads as 232. Setting
    // byte 3 of the little-endian segment length to 1 adds 16,777,216 bytes, still a multiple of
    // 4, so only the overrun is left to report. Cutting to 30 bytes leaves 6 of the 8 bytes of a
    // segment header behind the 24-byte image header.
    const Damage cases[] = {
        {"shorter than the image headers", [](Image& i) { i.resize(23); }},
        {"magic byte 232", [](Image& i) { i[0] = 0xE8; }},
        {"built for chip 2, not the ESP32", [](Image& i) { i[12] = 2; }},
        {"0 segments", [](Image& i) { i[1] = 0; }},
        {"17 segments", [](Image& i) { i[1] = 17; }},
        {"no SHA-256 digest appended", [](Image& i) { i[23] = 0; }},
        {"segment 0 length 62 is no multiple of 4", [](Image& i) { i[TinyImage::kSegmentLengthField] = 62; }},
        {"segment 0 runs past the end", [](Image& i) { i[TinyImage::kSegmentLengthField + 3] = 1; }},
        {"segment 0 starts past the end", [](Image& i) { i.resize(30); }},
        {"ends before its checksum and digest", [](Image& i) { i.resize(TinyImage::kErased - 1); }},
        {"padding before the checksum is not zero", [](Image& i) { i[TinyImage::kPadding + 3] = 1; }},
        {"checksum", [](Image& i) { i[TinyImage::kSegmentData + 5] ^= 0x10; }},
        {"checksum", [](Image& i) { i[TinyImage::kChecksum] ^= 0x01; }},
        {"SHA-256 digest does not match", [](Image& i) { i[2] = 0x03; }},
        {"SHA-256 digest does not match", [](Image& i) { i[TinyImage::kDigest + 31] ^= 0x80; }},
        {"bytes after the digest are not erased flash", [](Image& i) { i[TinyImage::kSize - 1] = 0xFE; }},
    };
    for (const auto& c : cases) {
        // A fresh image for each case, so damage never adds up.
        Image image = test::tinyEsp32Image();
        c.apply(image);
        EXPECT_THAT(esp32ImageFault(image), testing::HasSubstr(c.reason));
    }
}

} // namespace
} // namespace zel::sim
