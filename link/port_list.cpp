/*
 * Lists the serial ports bound to the logger's driver in sysfs, as paths under /dev.
 */
#include "link/port_list.h"

#include <system_error>

namespace zel {
namespace {

constexpr const char* kLoggerDriver = "ftdi_sio";

bool boundToLoggerDriver(const std::filesystem::path& tty)
{
    std::error_code error;
    // The link's last part is the driver's name; a tty without this link, such as a virtual
    // console, sets error and is left out.
    const auto driver = std::filesystem::read_symlink(tty / "device" / "driver", error);
    return !error && driver.filename() == kLoggerDriver;
}

} // namespace

void enumComPorts(std::vector<std::string>& list, const std::filesystem::path& sysfsRoot)
{
    // Cleared first, so a tree that can't be opened gives an empty list, not the old one.
    list.clear();
    std::error_code error;
    for (const auto& tty : std::filesystem::directory_iterator(sysfsRoot / "class" / "tty", error)) {
        if (boundToLoggerDriver(tty.path()))
            list.push_back("/dev/" + tty.path().filename().string());
    }
}

} // namespace zel
