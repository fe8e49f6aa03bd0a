// zel-ble-dfu: programs a radio module of bootloader kind 5 over Nordic's
// Secure DFU serial protocol, through the logger's pass-through. The updater
// writes this program and the package into a private temporary folder and
// runs it as
//
//   zel-ble-dfu --zel -cd 0 -p PORT -pkg PACKAGE
//
// (options in tool_options.h). Every line goes to standard output, ended by
// CR LF and flushed at once, because the updater reads the lines through a
// pipe while the tool runs: information lines, progress as "done/total"
// (firmware bytes confirmed by the module / firmware size), and on failure one
// "Error: <text>". Standard error is not used; the updater doesn't read it.
//
// Exit status: 0 the module took the firmware, 1 the transfer failed, 2 the
// command line is wrong.

#include <cstdio>
#include <string>
#include <vector>

#include "link/clock.h"
#include "tools/ble-dfu/dfu_tool.h"

namespace {

void printLine(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = zel::dfu::parseToolOptions(args);
    if (!parsed.options) {
        printLine("Error: " + parsed.error);
        printLine(zel::dfu::kToolUsage);
        return zel::dfu::kExitUsage;
    }
    return zel::dfu::runDfuTool(*parsed.options, zel::systemClock(), zel::dfu::toolTimings(*parsed.options), printLine);
}
