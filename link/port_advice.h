#pragma once
// What the technician is told when the logger's port can't be used: one line
// in plain words that says what went wrong and what to do about it. The texts
// look at the machine as it is now: the device's group, the program that holds
// the port, the logger ports that are plugged in.

#include <cstddef>
#include <filesystem>
#include <string>

#include "link/resolved_port.h"
#include "link/serial_port.h"

namespace zel {

// Each names the port by its path as the technician gave it (ResolvedPort::path).

// Why `port` could not be opened (openResolvedPort), and what to do. `sysfsRoot` and
// `procRoot` are "/sys" and "/proc" except in tests, which pass fixture trees.
// Empty for PortError::Kind::None.
std::string portAdvice(const ResolvedPort& port, const PortError& error,
    const std::filesystem::path& sysfsRoot = "/sys", const std::filesystem::path& procRoot = "/proc");

// Other processes that have `port` open (its path or its device), with or without a lock, named
// as the busy port's advice names them ("... is in use by minicom (process
// 4242): close that program and try again."); empty when none does, or none
// this user may see. This program and its own children are not counted.
std::string sharedPortAdvice(const ResolvedPort& port, const std::filesystem::path& procRoot = "/proc");

// A write that left only `written` of `total` bytes within its time-out.
std::string shortWriteAdvice(const ResolvedPort& port, std::size_t written, std::size_t total);

// A serial call (`call`: "read", "write", ...) that failed with errno `error`
// during an exchange; a tty that hung up (portHungUp) is the adapter gone.
std::string portIoAdvice(const ResolvedPort& port, const char* call, int error);

} // namespace zel
