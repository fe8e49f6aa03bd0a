// The fleet overview as text: README.md shows a fleet of four loggers, one
// of them on a port without an adapter's serial number, and one image, and
// that example must be what the program prints for them; a failure's reason
// stands beside its code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "catalogue/embedded_image.h"
#include "catalogue/image_digest.h"
#include "cli/fleet_report.h"
#include "tests/support/readme_block.h"
#include "tests/support/terminal_bytes.h"

namespace zel::cli {
namespace {

std::string printed(const Fleet& fleet)
{
    std::FILE* out = std::tmpfile();
    printFleet(fleet, false, out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(out);
    return text;
}

TEST(FleetReport, TheReadmesExampleIsWhatTheProgramPrints)
{
    const EmbeddedImage& image = embeddedImages()[0];
    Fleet fleet;
    fleet.loggers = {
        {"FT4XYZ12", "/dev/ttyUSB0", "1.10", 0, "Update WLAN ZEL5x0R2 V1.10 succesfully completed.", std::nullopt,
            "north", "2026-12-16T09:02:14.120Z"},
        {"FT4XYZ77", "/dev/ttyUSB1", "1.09", 45, "Update was not successfull!",
            "After its restart the module reports class 26153 V1.09 instead of the image's 26153 V1.10: the new "
            "firmware did not take. Start the update again.",
            "south", "2026-12-16T10:40:02.511Z"},
        {"FT4XYZ93", "/dev/ttyUSB0", "1.10", std::nullopt, std::nullopt, std::nullopt, "south",
            "2026-12-16T11:12:45.870Z"},
        {"", "/dev/pts/4", "1.10", 0, "Update WLAN ZEL5x0R2 V1.10 succesfully completed.", std::nullopt, "lab",
            "2026-12-16T11:30:05.004Z"},
    };
    fleet.images = {{26153, "1.10", sha256Hex({image.storedBytes, static_cast<std::size_t>(image.storedSize)}), 14, 11,
        {{45, std::nullopt, 1}, {100, std::nullopt, 2}}}};
    const std::string example = test::readmeBlock(ZEL_README, "The loggers with a serial number come first:");
    ASSERT_FALSE(example.empty()) << "README.md holds the example";
    EXPECT_EQ(printed(fleet), example);
}

// A record of an older program names no reason: the code's own stands in.
TEST(FleetReport, AFailureWithoutAReasonOfItsOwnGetsItsCodesReason)
{
    Fleet fleet;
    fleet.loggers = {{"FTB", "/dev/ttyUSB1", "1.09", 100, "cEX_KE_TIMEOUT", std::nullopt, "south", "2026-12-03"}};
    const std::string text = printed(fleet);
    EXPECT_NE(text.find("   100 No answer from the module's bootloader within 10 s. \u2014 cEX_KE_TIMEOUT\n"),
        std::string::npos)
        << text;
}

// What other benches wrote to the server: every text field is made text, so
// nothing in it breaks a line or acts on the terminal.
TEST(FleetReport, EveryLoggerAndImageIsOneLineWhateverTheirTextHolds)
{
    const std::string hostile = "\x1B]0;title\x07\r\nFT4XYZ99         1.10\x80\xFF";
    Fleet fleet;
    fleet.loggers = {
        {"FT4XYZ12" + hostile, "/dev/ttyUSB0" + hostile, "1.10" + hostile, 100, "Update was not successfull!" + hostile,
            "The module said no." + hostile, "north" + hostile, "2026-12-16T09:02:14.120Z" + hostile}};
    fleet.images = {{26153, "1.10" + hostile, "\x1B[2J" + hostile, 1, 0, {{100, "The module said no." + hostile, 1}}}};
    const std::string text = printed(fleet);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << "two headers, a logger, a blank, an image: " << text;
    EXPECT_EQ(test::terminalTrouble(text), "") << text;
    EXPECT_NE(text.find("FT4XYZ12\\x1B]0;title\\x07\\x0D\\x0AFT4XYZ99"), std::string::npos) << text;
}

} // namespace
} // namespace zel::cli
