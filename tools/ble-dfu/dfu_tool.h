#pragma once
// One run of zel-ble-dfu: read the package, open the port at the DFU baud
// rate, wait the connect delay, transfer, close the port. Every line of
// output, information, progress ("done/total") and the closing
// "Error: <text>" of a failed run, goes to `out`.

#include "link/clock.h"
#include "tools/ble-dfu/dfu_client.h"
#include "tools/ble-dfu/tool_options.h"

namespace zel::dfu {

// Exit statuses of the tool.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The tool must end within a minute, the updater's limit for its run; the
// deadline leaves room for starting and ending the process.
inline constexpr std::uint32_t kToolDeadlineMs = 55000;
// Of the tool's time, what the transfer leaves for reading the package,
// opening and closing the port, and the last wait for the line, which the
// port layer ends only at its 200 ms read time-out.
inline constexpr std::uint32_t kToolReserveMs = 1000;

// kExitSuccess when the module took the firmware, kExitFailure otherwise.
int runDfuTool(const ToolOptions& options, Clock& clock, const DfuTimings& timings, const LineSink& out);

// The timings of a run that starts with the connect delay: the delay and the
// reserve count against the tool's deadline.
DfuTimings toolTimings(const ToolOptions& options);

} // namespace zel::dfu
