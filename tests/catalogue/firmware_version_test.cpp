// A version word written the one way records and machine-readable output use.

#include "catalogue/firmware_version.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

TEST(FirmwareVersion, TheMinorNumberAlwaysHasTwoDigits)
{
    const struct {
        std::uint16_t word;
        const char* text;
    } cases[] = {{0x010A, "1.10"}, {0x0205, "2.05"}, {0x0000, "0.00"}, {0xFFFF, "255.255"}, {0x0C63, "12.99"}};
    for (const auto& c : cases)
        EXPECT_EQ(versionText(c.word), c.text) << c.word;
}

// The module reports the low bytes of the header's major and minor parts.
TEST(FirmwareVersion, AnImageNamesTheWordTheModuleReportsAfterwards)
{
    TBl3FileHeader header;
    header.zel_verH = 1;
    header.zel_verL = 10;
    EXPECT_EQ(versionWord(header), 0x010A);
    header.zel_verH = 0x0102;
    header.zel_verL = 0x0305;
    EXPECT_EQ(versionWord(header), 0x0205);
}

} // namespace
} // namespace zel
