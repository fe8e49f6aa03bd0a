#pragma once
// The logger ports this program's stations are updating, so that two of them
// (the main window's and the bench's) never start runs on one logger: a
// station that wants a port another one holds is refused with the holder's
// own words, whichever of the two came first. A port is known by its device
// as its run resolved it at the start (link/resolved_port.h), so "ttyUSB0",
// "/dev/ttyUSB0" and a link to it are one port, and a run whose link is gone
// by its end releases the device it claimed. Thread-safe: each station claims
// from its own thread.

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zel {

class PortClaims {
public:
    // Claims `device` for a run of `holder`. When another holder has it,
    // nothing changes and the answer is what that holder says of it.
    std::optional<std::string> claim(const std::string& device, const void* holder, const std::string& busyReason);
    // A run of `holder` on `device` has ended.
    void release(const std::string& device, const void* holder);

private:
    struct Claim {
        const void* holder;
        std::string busyReason;
        int runs; // the holder's runs on the device (under two names, say)
    };

    std::mutex mutex_;
    std::map<std::string, Claim> claims_; // by device path
};

} // namespace zel
