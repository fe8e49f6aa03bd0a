/*
 * Turns a port's name into a path, follows links to the device and looks up the adapter from that
 * device. The link check later compares the stored path and device. The search by serial number
 * resolves listed ports the same way until one matches.
 */
#include "link/resolved_port.h"

#include <sys/stat.h>

#include <system_error>
#include <vector>

#include "link/port_list.h"

namespace zel {

std::string pathOf(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    std::string path = "/dev/";
    path += name;
    return path;
}

ResolvedPort resolvePort(const std::string& name, const std::filesystem::path& sysfsRoot)
{
    ResolvedPort port(name);
    if (name.empty())
        return port;
    port.path = pathOf(name);
    std::error_code failed;
    const auto device = std::filesystem::weakly_canonical(port.path, failed);
    // A path that does not exist is no failure here; a loop of links is.
    port.device = failed ? port.path : device.string();
    port.adapter = adapterOfDevice(port.device, sysfsRoot);
    return port;
}

bool linkLeadsToDevice(const ResolvedPort& port)
{
    // Equal texts return true even when the device is gone.
    if (port.path == port.device)
        return true;
    struct stat linked { };
    struct stat node { };
    // stat follows links, so a vanished link or node gives false.
    return stat(port.path.c_str(), &linked) == 0 && stat(port.device.c_str(), &node) == 0
        && linked.st_dev == node.st_dev && linked.st_ino == node.st_ino;
}

std::optional<ResolvedPort> portOfAdapter(const std::string& serial, const std::filesystem::path& sysfsRoot)
{
    if (serial.empty())
        return std::nullopt;
    std::vector<std::string> ports;
    enumComPorts(ports, sysfsRoot);
    for (const auto& name : ports) {
        ResolvedPort port = resolvePort(name, sysfsRoot);
        if (port.adapter.serial == serial)
            return port;
    }
    return std::nullopt;
}

} // namespace zel
