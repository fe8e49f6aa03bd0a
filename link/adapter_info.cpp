#include "link/adapter_info.h"

#include <fstream>
#include <system_error>

#include "catalogue/wire_text.h"
#include "link/port_list.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// The tty's name in sysfs: the last element of the port's path once every link
// in it is followed. A path that does not resolve (no such device here) is
// taken as it stands.
std::string ttyName(const std::string& port)
{
    const fs::path path = port.find('/') == std::string::npos ? fs::path("/dev") / port : fs::path(port);
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    return (error ? path : resolved).filename().string();
}

// A sysfs attribute's value without its line end, as text; empty when it is
// missing. The serial number is the device's own string descriptor, any
// characters an adapter chose.
std::string attribute(const fs::path& file)
{
    std::ifstream in(file);
    std::string value;
    if (!in || !std::getline(in, value))
        return {};
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    return wireText(value);
}

bool isUsbDevice(const fs::path& folder)
{
    std::error_code error;
    return fs::is_regular_file(folder / "idVendor", error) && fs::is_regular_file(folder / "idProduct", error);
}

} // namespace

AdapterInfo adapterInfo(const std::string& port, const std::filesystem::path& sysfsRoot)
{
    const std::string name = ttyName(port);
    if (name.empty() || name == "." || name == "..")
        return {};
    std::error_code error;
    const fs::path root = fs::canonical(sysfsRoot, error);
    if (error)
        return {};
    fs::path folder = fs::canonical(sysfsRoot / "class" / "tty" / name / "device", error);
    if (error)
        return {};
    // Up from the tty's device (the USB-serial port or the USB interface) to
    // the USB device, never above the sysfs root.
    for (; folder != folder.parent_path() && folder != root; folder = folder.parent_path()) {
        if (isUsbDevice(folder))
            return {attribute(folder / "serial"), attribute(folder / "idVendor"), attribute(folder / "idProduct")};
    }
    return {};
}

std::optional<std::string> portOfAdapter(const std::string& serial, const std::filesystem::path& sysfsRoot)
{
    if (serial.empty())
        return std::nullopt;
    std::vector<std::string> ports;
    enumComPorts(ports, sysfsRoot);
    for (const auto& port : ports) {
        if (adapterInfo(port, sysfsRoot).serial == serial)
            return port;
    }
    return std::nullopt;
}

} // namespace zel
