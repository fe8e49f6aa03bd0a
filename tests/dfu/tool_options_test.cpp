// The command line of zel-ble-dfu.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ble-dfu/tool_options.h"

namespace zel::dfu {
namespace {

using Args = std::vector<std::string>;

TEST(ToolOptions, TakesTheUpdatersCommandLineInAnyOrder)
{
    // The third line leaves out -cd and must still give a delay of 0, so 0 is also the default.
    // The blank in the package path shows that an argument is taken whole and never split.
    const Args lines[] = {
        {"--zel", "-cd", "0", "-p", "ttyUSB0", "-pkg", "/tmp/a b/zel_data.zip"},
        {"-pkg", "/tmp/a b/zel_data.zip", "-p", "ttyUSB0", "--zel", "-cd", "0"},
        {"-p", "ttyUSB0", "--zel", "-pkg", "/tmp/a b/zel_data.zip"},
    };
    for (const auto& args : lines) {
        const ParsedOptions parsed = parseToolOptions(args);
        // Stops the test here when the line was refused, since the checks below dereference the
        // optional.
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        EXPECT_EQ(parsed.options->port, "ttyUSB0");
        EXPECT_EQ(parsed.options->package, "/tmp/a b/zel_data.zip");
        EXPECT_EQ(parsed.options->connectDelaySeconds, 0);
    }
}

TEST(ToolOptions, TakesAConnectDelay)
{
    // 10 is the largest delay taken: 11 is refused in the table below.
    const ParsedOptions parsed = parseToolOptions(Args{"--zel", "-cd", "10", "-p", "p", "-pkg", "k"});
    ASSERT_TRUE(parsed.options.has_value());
    EXPECT_EQ(parsed.options->connectDelaySeconds, 10);
}

TEST(ToolOptions, RefusesBadCommandLines)
{
    struct Case {
        Args args;
        std::string error;
    };
    // The last four cases bound the delay: no number, above 10, below 0, and digits followed by
    // other text. "-1" is read as the value of -cd, not as an unknown option.
    const Case cases[] = {
        {{"-cd", "0", "-p", "p", "-pkg", "k"}, "--zel is required"},
        {{"--zel", "-cd", "0", "-pkg", "k"}, "no port given"},
        {{"--zel", "-cd", "0", "-p", "p"}, "no package given"},
        {{"--zel", "-p", "p", "-pkg", "k", "-v"}, "unknown option -v"},
        {{"--zel", "-p", "p", "-pkg"}, "option -pkg needs a value"},
        {{"--zel", "-cd", "x", "-p", "p", "-pkg", "k"}, "connect delay must be"},
        {{"--zel", "-cd", "11", "-p", "p", "-pkg", "k"}, "connect delay must be"},
        {{"--zel", "-cd", "-1", "-p", "p", "-pkg", "k"}, "connect delay must be"},
        {{"--zel", "-cd", "1s", "-p", "p", "-pkg", "k"}, "connect delay must be"},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parseToolOptions(c.args);
        EXPECT_FALSE(parsed.options.has_value());
        // With start position 0, rfind gives 0 only if the message begins with the expected text,
        // so the rest of its wording may vary.
        EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << parsed.error;
    }
}

} // namespace
} // namespace zel::dfu
