#pragma once
// The command line of zel-ble-dfu, as the updater starts it:
//
//   zel-ble-dfu --zel -cd 0 -p PORT -pkg PATH
//
// in any order:
//   --zel     the module sits behind a logger's pass-through. The tool reaches
//             the bootloader only that way: it doesn't toggle DTR or RTS to
//             enter a bootloader and leaves the modem lines as the port layer
//             sets them. Required, so that nobody runs the tool expecting
//             another way of reaching a module.
//   -cd N     connect delay: whole seconds (0-10) to wait after opening the
//             port before the first request, for a bootloader that is still
//             starting. The updater passes 0.
//   -p PORT   the serial port (a path, or a name under /dev)
//   -pkg PATH the DFU package (dfu_package.h)

#include <optional>
#include <span>
#include <string>

namespace zel::dfu {

inline constexpr int kMaxConnectDelaySeconds = 10;

struct ToolOptions {
    std::string port;
    std::string package;
    int connectDelaySeconds = 0;
};

struct ParsedOptions {
    std::optional<ToolOptions> options; // nothing on a bad command line...
    std::string error; // ...and then why
};

// The arguments without the program name.
ParsedOptions parseToolOptions(std::span<const std::string> args);

inline constexpr const char* kToolUsage = "Usage: zel-ble-dfu --zel -cd SECONDS -p PORT -pkg PACKAGE";

} // namespace zel::dfu
