#include "link/port_name.h"

#include <string_view>

namespace zel {
namespace {

constexpr std::string_view kDevices = "/dev/";
constexpr std::string_view kPseudoTerminals = "/dev/pts/";
constexpr std::string_view kUsbPrefix = "usb-";
constexpr std::string_view kInterface = "-if";

// The serial number in the name udev gives a by-id link, or nothing where the
// name is not of that shape. A copy of such a link elsewhere keeps its name.
std::string_view adapterSerial(std::string_view name)
{
    if (!name.starts_with(kUsbPrefix))
        return {};
    const auto interface = name.rfind(kInterface);
    if (interface == std::string_view::npos || interface < kUsbPrefix.size())
        return {};
    const std::string_view id = name.substr(kUsbPrefix.size(), interface - kUsbPrefix.size());
    const auto lastPart = id.rfind('_');
    return lastPart == std::string_view::npos ? std::string_view() : id.substr(lastPart + 1);
}

} // namespace

std::string shortPortName(const std::string& path)
{
    const std::string_view whole(path);
    const auto slash = whole.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
    if (name.empty())
        return path;
    // A pseudo-terminal's number alone says nothing: "pts/3", as ps and tty name it.
    if (whole.starts_with(kPseudoTerminals))
        return std::string(whole.substr(kDevices.size()));
    const std::string_view serial = adapterSerial(name);
    return std::string(serial.empty() ? name : serial);
}

} // namespace zel
