/*
 * Walks the argument list once, storing each value as it comes, and checks for the required
 * options only after the loop, which is why their order doesn't matter. The first problem met ends
 * the parse through failure(), and an option given twice keeps its last value.
 */
#include "tools/ble-dfu/tool_options.h"

#include <charconv>

namespace zel::dfu {

namespace {

std::optional<int> parseDelay(const std::string& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so comparing the end refuses "5s"; an empty text is
    // an error, and "-1" parses but fails the range check.
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > kMaxConnectDelaySeconds)
        return std::nullopt;
    return value;
}

ParsedOptions failure(std::string why)
{
    return {std::nullopt, std::move(why)};
}

} // namespace

ParsedOptions parseToolOptions(std::span<const std::string> args)
{
    ToolOptions options;
    bool zel = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--zel") {
            zel = true;
            continue;
        }
        if (option != "-cd" && option != "-p" && option != "-pkg")
            return failure("unknown option " + option);
        if (i + 1 == args.size())
            return failure("option " + option + " needs a value");
        // Taken as the value whatever it looks like: "-p -cd 0" makes "-cd" the port and then
        // fails on "0".
        const std::string& value = args[++i];
        if (option == "-p") {
            options.port = value;
        } else if (option == "-pkg") {
            options.package = value;
        } else {
            const auto delay = parseDelay(value);
            if (!delay)
                return failure("connect delay must be a whole number of seconds from 0 to "
                    + std::to_string(kMaxConnectDelaySeconds));
            options.connectDelaySeconds = *delay;
        }
    }
    if (!zel)
        return failure("--zel is required: the module is reached through the logger's pass-through only");
    if (options.port.empty())
        return failure("no port given (-p)");
    if (options.package.empty())
        return failure("no package given (-pkg)");
    return {options, {}};
}

} // namespace zel::dfu
