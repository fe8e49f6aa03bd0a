/*
 * Turns a failed open, a short write, a shared line or a failed serial call into one line of
 * advice for the user. portAdvice picks the text by the kind of error; for some kinds it first
 * looks at the system: the device node's group, the ports present, or the processes that hold the
 * device. That last search, deviceHolders, also serves sharedPortAdvice, where an empty text means
 * that no holder was found. The functions keep no state, so each call describes the system as it
 * is at that moment.
 */
#include "link/port_advice.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "link/port_list.h"
#include "catalogue/wire_text.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using Kind = PortError::Kind;

constexpr const char* kCheckCable = "the adapter may have been unplugged; check the USB cable and the logger's power.";

std::string errorText(int error)
{
    return std::generic_category().message(error);
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The name of the group that owns the device node, as text; empty when unknown.
std::string deviceGroup(const std::string& device, gid_t& gid)
{
    struct stat info { };
    if (stat(device.c_str(), &info) != 0)
        return {};
    // Set before the name is looked up, so the caller can tell root's group by its number. When
    // stat fails, the caller's own value stays.
    gid = info.st_gid;
    group entry{};
    group* found = nullptr;
    // The strings of the group entry lie in this buffer, so the name has to be copied out before
    // the function returns. An entry too large for it makes the lookup fail, and the group counts
    // as unknown.
    std::array<char, 4096> buffer{};
    // A group that does not exist is no error to getgrgid_r: it returns 0 and leaves `found` null,
    // hence both tests.
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    return wireText(found->gr_name);
}

std::string permissionAdvice(const std::string& device)
{
    gid_t gid = 0;
    const std::string group = deviceGroup(device, gid);
    // Joining root's group is no advice to give; the administrator decides.
    if (group.empty() || gid == 0)
        return "No permission to open " + device + ": ask the administrator for access to the serial ports.";
    return "No permission to open " + device + " (group " + group + "): join the group with \"sudo usermod -aG " + group
        + " $USER\", then log out and in again.";
}

bool isProcessId(const std::string& name)
{
    // "4242" passes, while "self" or "meminfo" does not. The test for empty is needed because
    // all_of is true for an empty range.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool holdsDevice(const fs::path& process, const std::vector<fs::path>& names)
{
    std::error_code error;
    // If the directory can't be opened, as with another user's process or one that has just ended,
    // the error code leaves an empty range and the process counts as not holding the device.
    for (const auto& fd : fs::directory_iterator(process / "fd", error)) {
        // An entry is a symbolic link to the open file. The process may close it between the
        // listing and this read, so a failed read just skips the entry.
        std::error_code linkError;
        const fs::path target = fs::read_symlink(fd.path(), linkError);
        if (!linkError && std::find(names.begin(), names.end(), target) != names.end())
            return true;
    }
    return false;
}

// A process names itself (prctl, the name it was started with): any bytes,
// made text here.
std::string programName(const fs::path& process)
{
    std::ifstream comm(process / "comm");
    std::string name;
    std::getline(comm, name);
    // The name is empty when the process ended before its file was read; the message then still
    // reads as a sentence.
    return name.empty() ? "a program" : wireText(name);
}

// The parent's process id from /proc/PID/stat ("4242 (name) S 4200 ..."),
// read after the name's closing parenthesis, since a name may hold anything.
std::string parentId(const fs::path& process)
{
    std::ifstream in(process / "stat");
    std::string stat;
    std::getline(in, stat);
    // The last parenthesis, not the first: in "4242 (a) b) S 4200" the name is "a) b"... the rest
    // is then " S 4200", which gives state "S" and parent "4200".
    const auto nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return {};
    std::istringstream rest(stat.substr(nameEnd + 1));
    std::string state, parent;
    rest >> state >> parent;
    return parent;
}

// "minicom (process 4242)" for every other process with the device open.
// This program's own children are not others: a DFU tool it started holds its
// port by design, and a child being started holds copies of every descriptor
// for the moment until it runs its program.
std::vector<std::string> deviceHolders(const ResolvedPort& port, const fs::path& procRoot)
{
    // The links under /proc name the opened file by one path, so both the chosen path and the
    // device behind it are compared; when they are equal one entry is enough.
    std::vector<fs::path> names{port.path};
    if (port.device != port.path)
        names.push_back(port.device);
    std::error_code error;
    const std::string self = std::to_string(getpid());
    std::vector<std::string> holders;
    for (const auto& process : fs::directory_iterator(procRoot, error)) {
        const std::string pid = process.path().filename().string();
        // The parent is looked up last, so its file is read only for a process that holds the
        // device. Only direct children are left out: a child's own child has another parent and is
        // listed. An unreadable parent gives an empty text, which differs from `self`, so that
        // process is listed too.
        if (isProcessId(pid) && pid != self && holdsDevice(process.path(), names) && parentId(process.path()) != self)
            holders.push_back(programName(process.path()) + " (process " + pid + ")");
    }
    return holders;
}

std::string inUseBy(const std::string& device, const std::vector<std::string>& holders)
{
    return device + " is in use by " + joined(holders) + ": close that program and try again.";
}

std::string busyAdvice(const ResolvedPort& port, const fs::path& procRoot)
{
    const auto holders = deviceHolders(port, procRoot);
    // No holder found does not mean the port is free: the open was refused as busy, and the holder
    // may be a process whose descriptors this user can't read.
    if (holders.empty())
        return port.path + " is in use by another program: close that program and try again.";
    return inUseBy(port.path, holders);
}

std::string noSuchPortAdvice(const std::string& device, const fs::path& sysfsRoot)
{
    std::vector<std::string> ports;
    enumComPorts(ports, sysfsRoot);
    if (ports.empty())
        return "There is no port " + device
            + " and no logger is plugged in: connect the logger by USB, switch it on and try again.";
    return "There is no port " + device + "; logger ports present now: " + joined(ports) + ". Choose one of them.";
}

} // namespace

std::string portAdvice(const ResolvedPort& port, const PortError& error, const std::filesystem::path& sysfsRoot,
    const std::filesystem::path& procRoot)
{
    const std::string& device = port.path;
    // Kind::Other leaves the switch for the general text at the end, which names the system's
    // error since nothing more particular is known.
    switch (error.kind) {
    case Kind::None:
        return {};
    case Kind::NoName:
        return "No port was chosen: choose the port the logger is plugged into.";
    case Kind::NoSuchPort:
        return noSuchPortAdvice(device, sysfsRoot);
    case Kind::PermissionDenied:
        return permissionAdvice(device);
    case Kind::Busy:
        return busyAdvice(port, procRoot);
    case Kind::NotSerial:
        return device + " is not a serial device: choose the port the logger is plugged into.";
    case Kind::Settings:
        return device + " refused the line settings (" + errorText(error.error)
            + "): unplug the logger's USB cable, plug it in again and try again.";
    case Kind::Other:
        break;
    }
    return "Could not open " + device + " (" + errorText(error.error) + "): check the port and try again.";
}

std::string shortWriteAdvice(const ResolvedPort& port, std::size_t written, std::size_t total)
{
    return "Only " + std::to_string(written) + " of " + std::to_string(total) + " bytes could be written to "
        + port.path + ": " + kCheckCable;
}

std::string sharedPortAdvice(const ResolvedPort& port, const std::filesystem::path& procRoot)
{
    const auto holders = deviceHolders(port, procRoot);
    // The empty text has to stay distinct from a found holder, so here, unlike in busyAdvice,
    // nothing is said of an unknown program.
    return holders.empty() ? std::string() : inUseBy(port.path, holders);
}

std::string portIoAdvice(const ResolvedPort& port, const char* call, int error)
{
    const std::string& device = port.path;
    // A hung-up line needs the adapter plugged in again and a new start; for other errors the
    // unplugged cable is only a possibility, and the text says so.
    if (portHungUp(error))
        return "The logger's USB adapter on " + device + " is gone (the serial call " + call
            + " failed: " + errorText(error)
            + "): it was unplugged or lost its power. Plug the logger in again and start the "
              "update once more.";
    return "The serial call " + std::string(call) + " on " + device + " failed (" + errorText(error)
        + "): " + kCheckCable;
}

} // namespace zel
