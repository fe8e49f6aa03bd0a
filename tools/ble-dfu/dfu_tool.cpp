#include "tools/ble-dfu/dfu_tool.h"

#include <filesystem>

#include "link/resolved_port.h"
#include "link/serial_port.h"
#include "tools/ble-dfu/dfu_error.h"
#include "tools/ble-dfu/serial_stream.h"

namespace zel::dfu {

namespace {

class PortGuard {
public:
    // The tool's run starts here: its port (-p) is resolved once.
    explicit PortGuard(const std::string& name)
        : port_(openComPort(resolvePort(name).device, kDfuBaud))
    {
        if (port_ == kInvalidPort)
            throw DfuError("can't open port " + name + " at " + std::to_string(kDfuBaud) + " baud");
    }
    ~PortGuard() { closeComPort(port_); }
    PortGuard(const PortGuard&) = delete;
    PortGuard& operator=(const PortGuard&) = delete;

    PortHandle get() const { return port_; }

private:
    PortHandle port_;
};

void transfer(const ToolOptions& options, Clock& clock, const DfuTimings& timings, const LineSink& out)
{
    // Read before the port is opened, so a bad package fails without touching the line.
    const DfuPackage package = readDfuPackage(options.package);
    out("Package " + std::filesystem::path(options.package).filename().string() + ": init packet "
        + std::to_string(package.initPacket.size()) + " bytes, firmware " + std::to_string(package.firmware.size())
        + " bytes");
    const PortGuard port(options.port);
    // Whatever the logger or the module sent before the tool took the line
    // belongs to nobody.
    purgeComm(port.get());
    clock.sleepMs(static_cast<std::uint32_t>(options.connectDelaySeconds) * 1000);
    SerialStream stream(port.get(), clock);
    DfuClient(stream, clock, timings, out).run(package);
}

} // namespace

DfuTimings toolTimings(const ToolOptions& options)
{
    DfuTimings timings;
    // A delay of 5 seconds leaves 55000 - 1000 - 5000 = 49000 ms. The arithmetic is unsigned, so
    // the delay must not exceed 54 seconds.
    timings.deadlineMs
        = kToolDeadlineMs - kToolReserveMs - static_cast<std::uint32_t>(options.connectDelaySeconds) * 1000;
    return timings;
}

int runDfuTool(const ToolOptions& options, Clock& clock, const DfuTimings& timings, const LineSink& out)
{
    try {
        transfer(options, clock, timings, out);
        return kExitSuccess;
    } catch (const std::exception& error) {
        // A DfuError, or out of memory and the like: one line and a failed status.
        out(std::string("Error: ") + error.what());
    }
    return kExitFailure;
}

} // namespace zel::dfu
