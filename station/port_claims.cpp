/*
 * Counts the runs of one holder per device: the first claim sets the holder and its words, and the
 * last release frees the device.
 */
#include "station/port_claims.h"

namespace zel {

std::optional<std::string> PortClaims::claim(
    const std::string& device, const void* holder, const std::string& busyReason)
{
    const std::lock_guard lock(mutex_);
    // An existing claim stays as it is; a new one starts at 0 runs and is counted below.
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
    // The holder is compared before the count drops, so a release by another changes nothing; from
    // 2 runs, the first release leaves 1 and the claim stays.
    if (found != claims_.end() && found->second.holder == holder && --found->second.runs == 0)
        claims_.erase(found);
}

} // namespace zel
