/*
 * Keeps one counted entry per device behind a mutex. A holder's first claim makes the entry, its
 * further claims raise the count, and the release that brings the count to zero erases it.
 */
#include "station/port_claims.h"

#include <filesystem>
#include <system_error>

#include "link/serial_port.h"

namespace zel {
// A /dev/serial/by-id link and /dev/ttyUSB0 are one logger.
std::string PortClaims::deviceOf(const std::string& port)
{
    const std::string path = portDevicePath(port);
    std::error_code failed;
    const auto device = std::filesystem::weakly_canonical(path, failed);
    return failed ? path : device.string();
}

std::optional<std::string> PortClaims::claim(
    const std::string& device, const void* holder, const std::string& busyReason)
{
    const std::lock_guard lock(mutex_);
    // An entry that exists stays untouched, so another holder gets the first one's reason; a new
    // one starts at 0 and is counted below.
    Claim& held = claims_.try_emplace(device, Claim{holder, busyReason, 0}).first->second;
    if (held.holder != holder)
        return held.busyReason;
    ++held.runs;
    return std::nullopt;
}

void PortClaims::release(const std::string& device, const void* holder)
{
    const std::lock_guard lock(mutex_);
    const auto found = claims_.find(device);
    if (found != claims_.end() && found->second.holder == holder && --found->second.runs == 0)
        claims_.erase(found);
}

} // namespace zel
