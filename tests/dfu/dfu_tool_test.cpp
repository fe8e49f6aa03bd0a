// One run of the DFU tool in this process, on its real serial line to the
// simulated module bootloader on a pseudo-terminal, with a clock whose tick
// count runs five times faster than real time: the tool's waits and its
// deadline pass in a fifth of their time.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/dfu/package_files.h"
#include "tests/dfu/pty_dfu_target.h"
#include "tests/sim/dfu_requests.h"
#include "tests/support/fast_clock.h"
#include "tools/ble-dfu/dfu_tool.h"

namespace zel::dfu {
namespace {

constexpr std::uint32_t kTickSpeedUp = 5;

struct ToolRun {
    int status;
    std::vector<std::string> lines;
    std::uint32_t elapsedMs; // on the tool's clock
};

ToolRun runTool(test::PtyDfuTarget& target)
{
    const test::TempDir dir;
    const test::Bytes firmware = test::testFirmware(10000);
    writeDfuPackage(dir.file("zel_data.zip"), test::initPacketFor(firmware), firmware);
    const ToolOptions options{target.portPath(), dir.file("zel_data.zip"), 0};
    test::FastClock clock(kTickSpeedUp);
    ToolRun run{};
    const std::uint32_t start = clock.tickMs();
    run.status
        = runDfuTool(options, clock, toolTimings(options), [&](const std::string& line) { run.lines.push_back(line); });
    run.elapsedMs = ticksSince(clock, start);
    return run;
}

TEST(DfuTool, ATargetThatFallsSilentEndsTheRunWithOneErrorLineWithinTheDeadline)
{
    struct Case {
        const char* what;
        sim::DfuFaults faults;
        std::string error;
        std::uint32_t atLeastMs; // the waits the tool gave the target
    };
    constexpr DfuTimings kWaits;
    const Case cases[] = {
        {"from the first request", {.silentFromRequest = 1}, "Error: no response to the protocol version request",
            kRequestAttempts * kWaits.responseTimeoutMs},
        {"from the create of data object 2", {.silentAtDataObject = 2}, "Error: no response to the create request",
            kWaits.createTimeoutMs},
    };
    for (const auto& c : cases) {
        test::PtyDfuTarget target(test::kModuleHwVersion, c.faults);
        const ToolRun run = runTool(target);
        EXPECT_EQ(run.status, kExitFailure) << c.what;
        ASSERT_FALSE(run.lines.empty()) << c.what;
        EXPECT_EQ(run.lines.back(), c.error) << c.what;
        EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                      [](const std::string& line) { return line.rfind("Error: ", 0) == 0; }),
            1)
            << c.what;
        EXPECT_GE(run.elapsedMs, c.atLeastMs) << c.what;
        EXPECT_LT(run.elapsedMs, kToolDeadlineMs) << c.what;
        EXPECT_FALSE(target.accepted()) << c.what;
    }
}

} // namespace
} // namespace zel::dfu
