// The fleet overview as text: README.md shows a fleet of three loggers and
// one image, and that example must be what the program prints for them.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/fleet_report.h"
#include "tests/support/readme_block.h"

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
    Fleet fleet;
    fleet.loggers = {
        {"FT4XYZ12", "1.10", 0, "Update WLAN ZEL5x0R2 V1.10 succesfully completed.", "north",
            "2026-12-16T09:02:14.120Z"},
        {"FT4XYZ77", "1.09", 100, "Update was not successfull!", "south", "2026-12-16T10:40:02.511Z"},
        {"FT4XYZ93", "1.10", std::nullopt, std::nullopt, "south", "2026-12-16T11:12:45.870Z"},
    };
    fleet.images = {{26153, "1.10", "cdc76e5c9914a1b2", 14, 11, {{45, 1}, {100, 2}}}};
    const std::string example = test::readmeBlock(ZEL_README, "its runs, successes and failures by code:");
    ASSERT_FALSE(example.empty()) << "README.md holds the example";
    EXPECT_EQ(printed(fleet), example);
}

} // namespace
} // namespace zel::cli
