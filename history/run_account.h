#pragma once
// What a record says of who ran an update and why (history/run_record.h
// RunAccount), taken as a run starts.

#include <optional>
#include <string>

#include "history/run_record.h"

namespace zel {

// What the technician gave: their name (typed, or a badge scanned) and the
// reason for the update (a work order number or a short text); none where
// not given.
struct RunPurpose {
    std::optional<std::string> operatorName;
    std::optional<std::string> reason;

    bool operator==(const RunPurpose&) const = default;
};

// The account of a run that starts now: this user's login name, `purpose`,
// the state of the bench's clock and this program's version.
RunAccount accountOfNow(const RunPurpose& purpose);

// The login name of the user this program runs as; their user number where
// the system names none.
std::string loginName();

// "synchronised" while the kernel says the clock is kept in step (NTP),
// "not synchronised" where it says it is not; none where it does not say.
std::optional<std::string> clockState();

} // namespace zel
