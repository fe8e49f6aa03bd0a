#include "link/adapter_info.h"

#include <fstream>
#include <system_error>

#include "catalogue/wire_text.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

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

AdapterInfo adapterOfDevice(const std::string& device, const std::filesystem::path& sysfsRoot)
{
    // The tty's name in sysfs is the device's own.
    const std::string name = fs::path(device).filename().string();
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

} // namespace zel
