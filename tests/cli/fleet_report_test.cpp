// The fleet overview as text: README.md shows a fleet of four loggers, one
// of them on a port without an adapter's serial number, and one image, and
// that example must be what the program prints for them; a failure's reason
// stands beside its code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// An image's failures say what their records say: runs cancelled after the
// module was touched are not told as cancelled before it, and each reason
// stands on its own line with its runs; a record without a reason gets its
// code's.
TEST(FleetReport, AnImagesFailuresGiveTheReasonsTheirRecordsGive)
{
    Fleet fleet;
    fleet.images = {{26153, "1.10", std::string(64, 'a'), 6, 1,
        {{20, "The update was cancelled while the image went to the module.", 3},
            {20,
                "The update was cancelled after the logger passed the line to the module, before any of the image "
                "reached it.",
                1},
            {100, std::nullopt, 1}}}};
    const std::string text = printed(fleet);
    EXPECT_NE(text.find("  20: 3   The update was cancelled while the image went to the module.\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\n" + std::string(53, ' ')
                  + "20: 1   The update was cancelled after the logger passed the line to the module, before any of "
                    "the image reached it.\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\n" + std::string(53, ' ') + "100: 1  No answer from the module's bootloader within 10 s.\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("before the module was touched"), std::string::npos) << text;

    std::FILE* out = std::tmpfile();
    printFleet(fleet, true, out);
    std::rewind(out);
    char line[4096];
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    std::fclose(out);
    const auto image = nlohmann::json::parse(line);
    EXPECT_EQ(image.at("failures"), nlohmann::json({{"20", 4}, {"100", 1}}));
    EXPECT_EQ(image.at("failure_reasons"),
        nlohmann::json({{"20", "The update was cancelled while the image went to the module."},
            {"100", "No answer from the module's bootloader within 10 s."}}))
        << "each code's reason that of most of its runs";
}

// The columns stay in line whatever the records hold: a port or a bench
// longer than its column widens the column for every row.
TEST(FleetReport, TheColumnsStayInLineWithLongNames)
{
    const std::string longPort = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3QZ1-if00-port0";
    Fleet fleet;
    fleet.loggers = {{"", longPort, "1.10", 0, "Update WLAN ZEL5x0R2 V1.10 succesfully completed.", std::nullopt,
                         "the bench by the north window", "2026-12-16T09:02:14.120Z"},
        {"FT4XYZ12", "/dev/ttyUSB0", "1.09", std::nullopt, std::nullopt, std::nullopt, "south",
            "2026-12-16T10:40:02.511Z"}};
    fleet.images = {{26153, "1.10", std::string(64, 'a'), 1, 1, {}},
        {26153, "12345.10", std::string(64, 'b'), 123456789, 0, {{45, std::nullopt, 123456789}}}};
    const std::string text = printed(fleet);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), 7U) << text;
    const std::size_t module = lines[0].find("module");
    const std::size_t bench = lines[0].find("bench");
    const std::size_t result = lines[0].find("result");
    EXPECT_EQ(lines[1].substr(0, longPort.size() + 1), longPort + " ");
    EXPECT_EQ(lines[1].substr(module, 5), "1.10 ") << text;
    EXPECT_EQ(lines[2].substr(module, 5), "1.09 ") << text;
    EXPECT_EQ(lines[1].substr(bench, 30), "the bench by the north window ") << text;
    EXPECT_EQ(lines[2].substr(bench, 6), "south ") << text;
    EXPECT_EQ(lines[1].substr(result), "0 Update WLAN ZEL5x0R2 V1.10 succesfully completed.") << text;
    EXPECT_EQ(lines[2].substr(result), "unfinished") << text;

    const std::size_t runsEnd = lines[4].find("runs") + 4;
    const std::size_t failures = lines[4].find("failures by code");
    EXPECT_EQ(lines[5].substr(runsEnd - 2, 2), " 1") << text;
    EXPECT_EQ(lines[6].substr(runsEnd - 9, 9), "123456789") << text;
    EXPECT_EQ(lines[5].substr(failures), "-") << text;
    EXPECT_EQ(lines[6].substr(failures),
        "45: 123456789 The module still reports its old firmware after its restart: "
        "the new firmware did not take. Start the update again.")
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
