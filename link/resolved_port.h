#pragma once
// A logger port as a run knows it from its start to its end: resolved once,
// where the run starts (the station), into the name the technician gave, the
// device it stood for then and the USB adapter behind it. Everything below
// (the claims, the record, the worker, the serial port) takes this value and
// never looks the name up again: a by-id link that vanishes when the logger
// is unplugged changes nothing a run says, claims or releases. It only tells
// that the port it named is gone (linkLeadsToDevice).
//
// Naming: a name with a '/' is a path used as it stands; otherwise it is
// looked up in /dev ("ttyUSB0" is "/dev/ttyUSB0"). The device is that path
// with every link followed; "ttyUSB0", "/dev/ttyUSB0" and a
// /dev/serial/by-id link to it are one device.

#include <filesystem>
#include <optional>
#include <string>

#include "link/adapter_info.h"

namespace zel {

struct ResolvedPort {
    ResolvedPort() = default;
    // A port as a front end names it, not resolved yet: the station resolves
    // it where its run starts (resolvePort), and nothing opens it before.
    explicit ResolvedPort(std::string portName)
        : name(std::move(portName))
    {
    }
    ResolvedPort& operator=(std::string portName) { return *this = ResolvedPort(std::move(portName)); }

    std::string name; // as the technician named it: what the records and the run's lines keep
    std::string path; // the name as a path ("/dev/ttyUSB0" for "ttyUSB0"): what the advice on the port says
    std::string device; // the tty itself, links followed, at the start: what is opened and claimed
    AdapterInfo adapter; // the tty's USB adapter at the start; empty where it has none

    bool operator==(const ResolvedPort&) const = default;
};

// The name as a path, by the naming rule above: "/dev/ttyUSB0" for "ttyUSB0".
std::string pathOf(const std::string& name);

// Resolves `name` (see above) and finds its adapter in `sysfsRoot`/class/tty
// ("/sys" except in tests, which pass a fixture tree). A name that is no
// device here keeps its path as its device: opening it then says why.
ResolvedPort resolvePort(const std::string& name, const std::filesystem::path& sysfsRoot = "/sys");

// Whether the port still is what its name stood for at the start: true for a
// port not named by a link; for one that was (a /dev/serial/by-id link),
// whether the link still leads to the same device node. udev removes such a
// link with its converter, and by then the device's name may belong to
// another converter or pseudo-terminal.
bool linkLeadsToDevice(const ResolvedPort& port);

// The logger port (link/port_list.h) whose USB adapter has the serial number
// `serial`, or none. A converter plugged in again while its old name is still
// held open comes back under a new one ("/dev/ttyUSB1" for "/dev/ttyUSB0"):
// its serial number is what stays. An empty serial number is nobody's.
std::optional<ResolvedPort> portOfAdapter(const std::string& serial, const std::filesystem::path& sysfsRoot = "/sys");

} // namespace zel
